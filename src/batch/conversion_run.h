// One conversion inside this process, exactly as a zelmconv run makes it: the
// converter runs on a DOS of its own that hands it a command line, keeps
// what it prints, and turns the end of the run into a
// return, so that the next packet can be converted by the same process.
#pragma once

#include <string>

#include "platform/host_dos.h"

namespace zelm::batch {

struct ConversionRequest {
  // The DOS world of the run: its program started by a path in the Zelm
  // directory, whose lock the run takes; its current directory, where
  // MARKS.ZL is read.
  dos::HostDosConfig world;
  // The command line (code page 866): the old packet file, a new name maybe.
  std::string commandTail;
  // When set, the new packet's directory (`targetFrom`, an expanded DOS path)
  // is written at `targetTo` instead: every path at or below the one goes to
  // the other. The files written are the same.
  std::string targetFrom;
  std::string targetTo;
};

struct ConversionOutcome {
  int exitCode = 0;
  std::string console;  // every byte the converter printed, code page 866
  // The first file (DOS path) that the run tried to open and never opened:
  // what "no access" concerns. The console cannot tell it, since that
  // message follows the line of the test before. MARKS.ZL does not count.
  std::string firstUnopened;
};

ConversionOutcome RunConversion(const ConversionRequest& request);

// What a failed run's console says: the framed message (or the run-time
// error's line) and the file named on the last line the run opened. Code
// page 866; empty when the console holds none.
struct ConverterFailure {
  std::string message;
  std::string file;
};
ConverterFailure ReadFailure(std::string_view console);

}  // namespace zelm::batch
