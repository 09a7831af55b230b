// One run of the converter on the installed DOS: the start-up steps, the
// command line, the conversion. Ends the process.
#pragma once

#include "driver/run_outcome.h"

namespace zelm {

// The run ends through the DOS's Exit. A DOS whose Exit throws lets a
// process run the converter again: each run starts from the same state.
// `outcome`, when given, receives what the run did.
[[noreturn]] void RunConverter(RunOutcome* outcome = nullptr);

// Puts everything that one run changes back as a process starts: the driver
// state, the registered stream types, the layout in force and the pending
// file-system error. The slot table is cleared by its own start-up step.
void ResetRunState();

}  // namespace zelm
