// The test files that a packet names, found as a conversion finds them:
// PACKET.<slot> beside the packet file, an entry stored with slot 0 taking
// the lowest slot that no entry before it has taken; and the layout of a
// packet that reads in both, decided by its test files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/file_reading.h"

namespace zelm::view {

struct TestFileRef {
  int entry = 0;                // 1-based place in the test list
  std::uint8_t storedSlot = 0;  // as stored; 0: none given yet
  std::uint8_t slot = 0;        // as a conversion gives it; 0 when none is free
  std::string dosName;          // the test file's DOS name
  std::string shown;            // the same as the user gave the packet's name
};

// One reference per entry of the chosen reading's test list, in list order.
// Nothing is opened.
std::vector<TestFileRef> TestFilesOf(const FileView& packet);

// Where a packet reads in both layouts, and differently (a {2.0x} packet with
// stray bytes behind its test list can read as {2.10 beta 2}), the reading
// is chosen whose test files read in its layout, as a conversion reads an
// old packet's: the one with more such files; on a tie the choice stays.
// Opens the test files of both readings, for reading only.
void ChooseByTestFiles(FileView& packet);

// The base of a packet's test files: its DOS name without the extension,
// the name part cut to 8 characters as DOS cuts it.
std::string PacketBase(std::string_view dosName);

}  // namespace zelm::view
