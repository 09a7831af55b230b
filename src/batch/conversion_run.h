// One conversion inside this process, exactly as a zelmconv run makes it: the
// converter runs on a DOS of its own that hands it a command line, keeps
// nothing of what it prints but a run-time error's line, and turns the end
// of the run into a return, so that the next packet can be converted by the
// same process. What the run did comes back as the driver's record.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "driver/run_outcome.h"
#include "host_dos/host_dos.h"

namespace zelm::batch {

// The directories that the runs of one batch made, where runs go side by
// side: a run that makes a directory (PACKETS) that another run made since
// this one looked for it finds it made, as it would after that run.
struct DirectoriesMade {
  std::mutex lock;
  std::set<std::string> paths;  // as the runs named them, in capitals
};

struct ConversionRequest {
  // The DOS world of the run: its program started by a path in the Zelm
  // directory, whose lock the run takes, and run there.
  dos::HostDosConfig world;
  // The command line (code page 866): the old packet file, a new name maybe.
  std::string commandTail;
  // The MARKS.ZL that the run reads where it opens MARKS.ZL in its current
  // directory (an expanded DOS path, on any drive); empty for that one.
  std::string marksFile;
  // When set, the new packet's directory (`targetFrom`, an expanded DOS path)
  // is written at `targetTo` instead: every path at or below the one goes to
  // the other. The files written are the same.
  std::string targetFrom;
  std::string targetTo;
  // When set, the old packet's directory as the run names it (`oldFrom`, an
  // expanded DOS path) is read at `oldTo`, the one the packet lies in: as
  // for the target, every path at or below the one goes to the other.
  std::string oldFrom;
  std::string oldTo;
  // When set, the files at or below this expanded DOS path (the old
  // packet's directory, where it is read) are opened for reading only,
  // whatever access the run asks: the run never writes an old file.
  std::string readOnlyBelow;
  // Told each new test file begun, with how many have been begun: the run's
  // progress, as it goes; may be empty.
  std::function<void(int begun)> testBegun;
  // When set, a run that ends with code 0 gives its files no names: they
  // come back pending (closed under their temporary names), to be given
  // later with those of other runs.
  bool namesPending = false;
  // The batch's own DOS: the run keeps its listings of directories there
  // (the batch lists each directory once), and a run that ends the process
  // gives the names pended there first. May be empty.
  dos::HostDos* batch = nullptr;
  // Where runs go side by side, the directories they made (a run that ends
  // the process then ends it at once); empty otherwise.
  DirectoriesMade* made = nullptr;
};

struct ConversionOutcome {
  int exitCode = 0;
  // What the run did. A run that ended in a run-time error has that error's
  // line (code page 866, no line end) as its message.
  RunOutcome run;
  // With `namesPending`, those of a run that ended with code 0.
  dos::HostDos::PendingNames pending;
};

ConversionOutcome RunConversion(const ConversionRequest& request);

// Ends the batch at once, from any thread, where threads work side by side:
// `message` to standard error, then the files of every thread seen to as a
// signal sees to them (host::EndAtOnce). Once: a thread that comes later
// waits for the end.
[[noreturn]] void EndBatchAtOnce(std::string_view message, int code);

}  // namespace zelm::batch
