// Slots and names of a packet's test files, without taking any slot.
#include "view/test_files.h"

#include "model/conversion_rules.h"
#include "encoding/codepage.h"
#include "support/paths.h"

namespace zelm::view {

std::string PacketBase(std::string_view dosName) {
  return std::string(PathPart(dosName, PathDirectory | PathName).view());
}

namespace {

std::vector<TestFileRef> TestFilesIn(const FileView& packet, const Reading* reading) {
  std::vector<TestFileRef> refs;
  if (reading == nullptr || reading->tests == nullptr) return refs;
  const StoredTestList& tests = *reading->tests;
  const std::string base = PacketBase(packet.dosName);
  // The name as shown: the user's directory part, then the DOS name part.
  const std::size_t cut = packet.shown.find_last_of("/\\");
  const std::string shownBase = (cut == std::string::npos ? "" : packet.shown.substr(0, cut + 1)) +
                                codepage::ToUtf8(PathPart(packet.dosName, PathName).view());
  SlotTable slots;
  for (std::int16_t i = 0; i < tests.count; ++i) {
    TestFileRef ref;
    ref.entry = i + 1;
    ref.storedSlot = tests.At(i)->storedSlot;
    ref.slot = slots.Give(ref.storedSlot);
    if (ref.slot != 0) {
      ref.dosName = TestFileName(base, ref.slot);
      ref.shown = TestFileName(shownBase, ref.slot);
    }
    refs.push_back(std::move(ref));
  }
  return refs;
}

// How many test files of a reading read in its layout.
int TestFilesReading(const FileView& packet, const Reading& reading) {
  int count = 0;
  for (const TestFileRef& ref : TestFilesIn(packet, &reading))
    if (ref.slot != 0 && ReadFileView(ref.shown, ref.dosName, FileKind::kTest, reading.layout).chosen != nullptr) ++count;
  return count;
}

}  // namespace

std::vector<TestFileRef> TestFilesOf(const FileView& packet) { return TestFilesIn(packet, packet.chosen); }

void ChooseByTestFiles(FileView& packet) {
  const Reading* other = packet.alsoReads();
  if (other == nullptr) return;
  if (TestFilesReading(packet, *other) > TestFilesReading(packet, *packet.chosen)) packet.chosen = other;
}

}  // namespace zelm::view
