// The plan of a batch: the old packets found below the Zelm directory (or
// given), and for each what will be done with it and why, decided by the same
// rules as the converter's own checks, before anything is written.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host_dos/host.h"
#include "host_dos/host_dos.h"

namespace zelm::batch {

// An entry of a directory as the walk for packets sees it: its host name,
// and whether it is a directory to walk into.
struct DirectoryEntry {
  std::string name;
  bool directory = false;
};

// Lists the entries of a directory (a host path); gives why it could not be
// read, or kNone. The walk for packets on the host file system lists with
// the host's calls; a program whose files lie elsewhere gives its own.
using ListEntries =
    std::function<dos::host::Failure(const std::string& directory, std::vector<DirectoryEntry>& entries)>;

// Where the batch works: host paths and their DOS forms (code page 866).
struct Places {
  std::string zelmHost;   // the Zelm directory, absolute
  std::string zelmDos;    // its DOS path, without a closing backslash
  std::string marksHost;  // the directory whose MARKS.ZL the tests without marks get
  std::string marksDos;
  std::string marksName = "MARKS.ZL";  // its MARKS.ZL's name as the host spells it
  // How the directories there are listed; by the host's calls when empty.
  ListEntries list;
  // Directories shown under another name: an archive unpacked into the
  // batch's private directory is shown as the archive (host path, shown).
  std::vector<std::pair<std::string, std::string>> shownAs;
  // The directories searched for a MARKS.ZL, in the order of the search
  // (host paths): the ones named when none was found.
  std::vector<std::string> marksSearched;
};

enum class Action {
  kConvert,   // converted into PACKETS/NAME
  kReplace,   // converted anew; the old target stays until the new one is whole
  kSkip,      // NAME.TST is there already
  kRefuse,    // cannot be converted as it is: `reason` says why
  kUnchecked, // an interrupt ended the checks before this packet
};

struct PlannedPacket {
  std::string host;    // host path of the packet file
  std::string shown;   // as the report names it: relative to the Zelm directory, UTF-8
  std::string dos;     // its DOS path; empty when it has none
  int form = 0;        // the question form, 1..3; 0 when its directory names none
  std::string newName;       // code page 866, at most 8 characters; empty when none can be made
  std::string targetShown;   // PACKETS/NAME/NAME.TST
  Action action = Action::kConvert;
  std::string reason;        // UTF-8: why it is skipped or refused
  std::string command;       // for a name shared with another packet: the command that converts it
  std::string proposedName;  // code page 866: the free name that command gives it
  std::string commandTail;   // code page 866: the packet as the converter is given it, from the Zelm directory
  int tests = 0;
  int questions = 0;
  std::vector<int> slotsWithoutMarks;  // tests that take their marks from MARKS.ZL
  // Converted from a private copy in the Zelm directory (a packet of a
  // source, read-only maybe): the host paths of the files copied.
  bool fromCopy = false;
  std::vector<std::string> copiedFiles;
  // Whether the conversion writes beside the old packet (a test file it
  // makes, or the form that only a copy's directory names): only then is
  // the copy made; otherwise the conversion reads the old files where they
  // lie, each opened for reading only.
  bool copyWritten = false;
  bool nameShared = false;   // refused: another packet of the run has its name
};



struct MarksFile {
  std::string shown;   // UTF-8 host path
  std::vector<std::string> searched;  // UTF-8 host paths of every MARKS.ZL looked for
  bool present = false;
  int marks = 0;
  std::string damage;  // zelmview --check's line; then every test without marks gets none
};

struct Plan {
  std::vector<PlannedPacket> packets;
  MarksFile marksFile;
};

// A packet to check: its host path, and what already keeps it from being
// read (UTF-8), such as a directory of packets that cannot be listed.
// What the command line gives it goes with it.
struct Candidate {
  std::string host;
  std::string problem;
  bool fromCopy = false;  // converted from a private copy, the source never written
  int form = 0;           // --form: the form when its directory names none
  std::string newName;    // --name, code page 866; empty for the packet's own
};

// Every entry NAME.TST (any letter case) in a directory with the extension
// .1, .2 or .3 at any depth below the Zelm directory (or a source), whatever
// it is, and every such directory that cannot be read, by path; the
// directories listed by `list`, by the host's calls when it is empty.
std::vector<Candidate> FindPackets(const std::string& zelmHost, const ListEntries& list = nullptr);

// Calls `check` with each number below `count`, on threads side by side in
// any order or one after another, each on a DOS of its own, installed, that
// is `host`; returns once every call has returned.
using CheckEach = std::function<void(std::size_t count,
                                     const std::function<void(std::size_t i, const dos::HostDos& host)>& check)>;

// Checks the packets on the process's DOS, or side by side through
// `checkEach`; once `stopped` says so, the packets after the last checked
// in the order given are not checked.
Plan MakePlan(const dos::HostDos& host, const Places& places, const std::vector<Candidate>& candidates,
              bool replace, const std::function<bool()>& stopped, const CheckEach& checkEach = nullptr);

// A host path as the report shows it: relative to the Zelm directory when below it.
std::string Shown(const Places& places, const std::string& host);

}  // namespace zelm::batch
