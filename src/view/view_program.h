// zelmview as a program: its command line, and the run over every file it
// names, written to two outputs. Callable in process (the exit code is the
// result), so that other programs can check packets without starting it;
// a program that wants the verdicts one by one reads a file with
// ReadFileView, finds a packet's test files with TestFilesOf and has
// RenderCheck write each line into an Output on a string.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "view/output.h"

namespace zelm::view {

// The arguments (UTF-8, without the program name); gives the exit code: 0
// all well, 1 a file not well formed, unreadable or different, 2 a usage error.
int RunView(const std::vector<std::string>& arguments, Output& out, Output& errors);

// zelmview --html FILE with, of a packet, only one part on the page: its
// title page (0) or its test `part`, so that a big packet is shown a test at
// a time. The exit code as RunView's.
int RunViewPart(const std::string& file, std::size_t part, Output& out, Output& errors);

}  // namespace zelm::view
