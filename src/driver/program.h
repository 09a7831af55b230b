// One run of the converter on the installed DOS: the start-up steps, the
// command line, the conversion. Ends the process.
#pragma once

namespace zelm {

[[noreturn]] void RunConverter();

}  // namespace zelm
