// zelmview as a program: its command line, and the run over every file it
// names, written to two outputs. Callable in process (the exit code is the
// result), so that other programs can check packets without starting it.
#pragma once

#include <string>
#include <vector>

#include "view/output.h"

namespace zelm::view {

// The arguments (UTF-8, without the program name); gives the exit code: 0
// all well, 1 a file not well formed, unreadable or different, 2 a usage error.
int RunView(const std::vector<std::string>& arguments, Output& out, Output& errors);

}  // namespace zelm::view
