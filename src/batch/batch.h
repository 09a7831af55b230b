// zelmbatch as a whole: the command line, the plan, the conversion of every
// packet in this process, the report. Gives the process's exit code.
#pragma once

#include <string_view>

namespace zelm::batch {

// What the batch says on standard error when memory runs out; it then ends
// with exit code 203, the converter's run-time error for it.
inline constexpr std::string_view kOutOfMemory = "zelmbatch: не хватило памяти\n";

int RunBatch(int argc, char** argv);

}  // namespace zelm::batch
