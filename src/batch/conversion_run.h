// One conversion inside this process, exactly as a zelmconv run makes it: the
// converter runs on a DOS of its own that hands it a command line, keeps
// nothing of what it prints but a run-time error's line, and turns the end
// of the run into a return, so that the next packet can be converted by the
// same process. What the run did comes back as the driver's record.
#pragma once

#include <functional>
#include <string>

#include "driver/run_outcome.h"
#include "host_dos/host_dos.h"

namespace zelm::batch {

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
  // Told each new test file begun, with how many have been begun: the run's
  // progress, as it goes; may be empty.
  std::function<void(int begun)> testBegun;
};

struct ConversionOutcome {
  int exitCode = 0;
  // What the run did. A run that ended in a run-time error has that error's
  // line (code page 866, no line end) as its message.
  RunOutcome run;
};

ConversionOutcome RunConversion(const ConversionRequest& request);

}  // namespace zelm::batch
