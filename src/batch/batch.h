// zelmbatch as a whole: the command line, the plan, the conversion of every
// packet in this process, the report. Gives the process's exit code.
#pragma once

namespace zelm::batch {

int RunBatch(int argc, char** argv);

}  // namespace zelm::batch
