// Zelm directories of old packets for the zelmbatch tests: laid out by the
// packet builder, twice where a test compares zelmbatch with zelmconv, and
// the real zelmbatch run on them as a user runs it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packet/packet_builder.h"
#include "harness/process.h"
#include "harness/zelm_tree.h"

namespace zelm::test::batch {

// One old packet: NAME.TST and its test files in a directory below the Zelm
// directory. Test files are laid out as given; a slot left out is missing.
struct OldPacket {
  std::string directory;  // relative to the Zelm directory: "PACKETS.1"
  std::string name;       // the host name without ".TST"
  packet::Packet packet;
  std::map<int, packet::Bytes> testFiles;  // by slot

  std::string Path() const { return directory + "/" + name + ".TST"; }
};

// A test of `questions` questions (seed tells tests apart), with marks or not.
packet::TestFile SampleTest(int seed, int questions, bool withMarks);

// A packet whose tests sit in `slots`; the tests in `withoutMarks` hold none.
OldPacket SamplePacket(std::string directory, std::string name, const std::vector<int>& slots,
                       const std::vector<int>& withoutMarks = {}, int questions = 3);

// Two marks, as MARKS.ZL holds them.
packet::MarkList SampleMarks();

// Writes the packets below the tree's Zelm directory.
void Lay(ZelmTree& z, const std::vector<OldPacket>& packets);

// Runs the real zelmbatch in `cwd` (a tree path; the Zelm directory by default).
RunResult RunBatch(const ZelmTree& z, const std::vector<std::string>& args, std::string_view cwd = {},
                   const RunOptions& options = {});

// Runs zelmbatch as RunBatch does, under strace (following every process):
// `lines` are the calls traced, one a line, file descriptors shown with
// their paths and written bytes in full. False, with nothing run, where
// strace is not installed.
bool RunBatchTraced(const ZelmTree& z, const std::vector<std::string>& args, std::string_view cwd,
                    const std::string& calls, RunResult& run, std::vector<std::string>& lines);

// Runs zelmbatch in the Zelm directory and sends it `signal` as soon as its
// standard output holds `marker`, and once more `again` later when given.
RunResult RunBatchAndSignal(const ZelmTree& z, const std::vector<std::string>& args, std::string_view marker,
                            int signal, std::optional<std::chrono::milliseconds> again = std::nullopt);

// Runs zelmbatch in the Zelm directory with `meanwhile` beside it, given
// the batch's process, and reads its standard output to the end.
RunResult RunBatchBeside(const ZelmTree& z, const std::vector<std::string>& args,
                         const std::function<void(pid_t)>& meanwhile);

// Waits until a signal sent to the process is no longer pending: its handler has run.
void WaitUntilTaken(pid_t pid, int signal);

// Runs zelmconv in the Zelm directory on each packet path, as a user would,
// and expects each run to succeed.
void ConvertEach(const ZelmTree& z, const std::vector<std::string>& packetPaths);

// Two Zelm trees laid out alike: zelmbatch runs in `batch`, zelmconv packet
// by packet in `single`, and what the batch makes must be what zelmconv makes.
class BatchBesideZelmconv : public ::testing::Test {
 protected:
  // Lays the packets in both trees, then does `also` to each (a MARKS.ZL, say).
  void LayBoth(const std::vector<OldPacket>& packets, const std::function<void(ZelmTree&)>& also = {});
  // Lays the packets and SampleMarks() as the Zelm directory's MARKS.ZL in both trees.
  void LayBothWithMarks(const std::vector<OldPacket>& packets);
  // Runs zelmconv on each packet path in `single` (ConvertEach); then the two
  // trees must hold the same files, byte for byte.
  void ExpectSameAsZelmconv(const std::vector<std::string>& packetPaths);
  // The Zelm directory of `batch`, as its report names it.
  std::string Zelm() const { return batch.tree().Path("zelm"); }

  ZelmTree batch, single;
};

}  // namespace zelm::test::batch
