// One run of the converter on the installed DOS: the start-up steps, the
// command line, the conversion. Ends the process.
#pragma once

#include <string_view>

#include "driver/run_outcome.h"
#include "support/dos_literal.h"

namespace zelm {

// What a run says once on the error console when another conversion holds
// its Zelm directory, before it waits for it: each program that runs the
// converter puts it in its host configuration (HostDosConfig::lockWait).
inline constexpr std::string_view kLockWait = "Ждём окончания другой конвертации в этом каталоге Zelm...\r\n"_dos;

// The run ends through the DOS's Exit. A DOS whose Exit throws lets a
// process run the converter again: each run starts from the same state.
// `outcome`, when given, receives what the run did.
[[noreturn]] void RunConverter(RunOutcome* outcome = nullptr);

// Puts everything that one run changes back as a process starts: the driver
// state, the registered stream types, the layout in force and the pending
// file-system error. The slot table is cleared by its own start-up step.
void ResetRunState();

}  // namespace zelm
