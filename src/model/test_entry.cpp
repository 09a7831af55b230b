// Test entries, their slots and their test files.
#include "model/test_entry.h"

#include "model/conversion_rules.h"
#include "model/format_level.h"
#include "model/lists.h"
#include "streams/read_watch.h"
#include "support/paths.h"

namespace zelm {

thread_local OptionalString OldPacketBase;
thread_local SlotTable Slots;
const HeaderTexts EmptyHeaderTexts;

std::uint8_t SlotTable::LowestFree() const {
  for (int slot = 1; slot <= kSlots; ++slot)
    if (!taken_[slot - 1]) return static_cast<std::uint8_t>(slot);
  return 0;
}

std::uint8_t SlotTable::Give(std::uint8_t storedSlot) {
  const std::uint8_t slot = storedSlot != 0 ? storedSlot : LowestFree();
  if (slot != 0) Take(slot);
  return slot;
}

void SlotTable::FreeAll() {
  for (bool& flag : taken_) flag = false;
}

void InitSlotTable() { Slots.FreeAll(); }

Text TestFileName(std::uint8_t slot) { return Text(TestFileName(OldPacketBase.view(), slot)); }

namespace {

// The 79 bytes of a test with no texts, questions or marks.
void MakeEmptyTestFile(std::string_view name, const TestHeader& header) {
  FileStream file(name, ModeCreate);
  const QuestionList questions(0, 1);
  const MarkList marks(0, 1);
  file.WriteBytes(header.bytes, TestHeader::kSize);
  EmptyHeaderTexts.StoreTo(file);
  file.WriteObject(&questions);
  file.WriteObject(&marks);
}

}  // namespace

TestEntry::TestEntry(const TestHeader& storedHeader, std::uint8_t storedSlot) : header(storedHeader) {
  slot = Slots.Give(storedSlot);
  if (slot == 0) {
    // Every slot is taken (a list holds at most 255 entries, so this cannot
    // happen in a run): the entry has no file, and its turn reports that.
    stream = std::make_unique<FileStream>(dos::kTooManyOpenFiles);
    return;
  }
  const Text name = TestFileName(slot);
  // Only a missing file is made: one that is there but did not open is never cut.
  if (!CanOpenFile(name) && storedSlot == 0 && !EntryExists(name, FilesMask)) MakeEmptyTestFile(name, header);
  stream = std::make_unique<FileStream>(name, ModeOpenReadWrite);
}

TestEntry::~TestEntry() {
  if (slot != 0) Slots.Free(slot);
}

bool ReadStoredEntry(ObjectStream& stream, TestHeader& header, std::uint8_t& storedSlot) {
  {
    const ReadScope scope(stream, ReadPart::kEntryHeader);
    if (LayoutTest()) {
      stream.ReadBytes(header.bytes, TestHeader::kSize);
    } else {
      stream.ReadBytes(header.bytes, 51);
      stream.ReadBytes(header.bytes + 51, 2);
    }
  }
  const ReadScope scope(stream, ReadPart::kSlot);
  stream.ReadBytes(&storedSlot, 1);
  return stream.status == StatusOk;
}

namespace {

void WriteEntry(ObjectStream& stream, const TestHeader& header, std::uint8_t slot) {
  stream.WriteBytes(header.bytes, TestHeader::kSize);
  stream.WriteBytes(&slot, 1);
}

}  // namespace

std::unique_ptr<BaseObject> TestList::ReadItem(ObjectStream& stream) {
  TestHeader header;
  std::uint8_t storedSlot;
  // An entry read from a failed stream is zeros: it must not make or open files.
  if (!ReadStoredEntry(stream, header, storedSlot)) return nullptr;
  return std::make_unique<TestEntry>(header, storedSlot);
}

void TestList::WriteItem(ObjectStream& stream, const BaseObject* item) const {
  if (item == nullptr) return;
  const auto* entry = static_cast<const TestEntry*>(item);
  WriteEntry(stream, entry->header, entry->slot);
}

std::unique_ptr<BaseObject> StoredTestList::ReadItem(ObjectStream& stream) {
  auto entry = std::make_unique<StoredTestEntry>();
  if (!ReadStoredEntry(stream, entry->header, entry->storedSlot)) return nullptr;
  return entry;
}

void StoredTestList::WriteItem(ObjectStream& stream, const BaseObject* item) const {
  if (item == nullptr) return;
  const auto* entry = static_cast<const StoredTestEntry*>(item);
  WriteEntry(stream, entry->header, entry->storedSlot);
}

}  // namespace zelm
