// A packet converted anew takes the place of its old directory in PACKETS:
// what is the user's there is carried over, the two directories change
// places in one step where the host can (else by two renames that a later
// run can put right), and the change is flushed to the disk. A swap cut
// short (a kill, a power cut) is put right by the next run, under the lock
// of the Zelm directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelm::batch {

// Whether an entry of PACKETS/NAME is one of the packet's own files: a file
// NAME.TST or NAME.1 to NAME.255 (letter case ignored), or a file that a
// conversion left being made. `newName` is code page 866.
bool PacketOwnFile(const std::string& directory, std::string_view hostName, std::string_view newName);

// Puts `staging` (the new packet, whole) in the place of `target` (the old
// one): every entry of the target that is not the packet's own goes into
// the new directory first. On failure everything stays as it was and
// `message` (UTF-8) says why.
bool PutInPlace(const std::string& target, const std::string& staging, std::string_view newName,
                std::string& message);

// A directory that a swap cut short left in PACKETS, and what is (or in a
// dry run would be) done with it.
struct Leftover {
  enum class Action { kRestored, kRemoved, kKept };
  std::string shown;  // UTF-8, as the report names it: PACKETS/.ZELMBATCH-NAME
  bool whole = false;  // it holds its packet file, written last
  Action action = Action::kKept;
  std::string target;                // UTF-8: PACKETS/NAME
  std::vector<std::string> carried;  // UTF-8: the user's entries that go into the target first
  std::string why;                   // UTF-8: why it is kept
};

// Whether PACKETS holds a leftover of a swap at all.
bool HasLeftovers(const std::string& packetsHost);

// Finds the leftovers in PACKETS and, unless `dryRun`, puts them right: where
// the packet's directory is missing, a whole copy goes back under its name
// (the new one first); where the directory is whole, a leftover is removed
// once the user's entries in it have been carried into the directory; a
// leftover is kept in every other case. A directory that the packet's
// name holds is never replaced.
std::vector<Leftover> PutRightLeftovers(const std::string& packetsHost, bool dryRun);

// The name of the directory in PACKETS where a packet is converted anew
// before it takes the place of the old one (code page 866).
std::string StagingName(std::string_view newName);

}  // namespace zelm::batch
