// The second half of a run: the old packet file read, every test file
// converted, the new packet file written.
#pragma once

#include "model/test_entry.h"

namespace zelm {

// Converts the packet that the command line found and ends the run.
[[noreturn]] void ConvertPacket();

// Converts the test file of one entry; its old file stays open.
void ConvertTestFile(TestEntry& entry);

}  // namespace zelm
