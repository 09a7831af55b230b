// The tests of a packet: each TestEntry holds the test's header, its slot
// number 1..255 and an open stream on its test file OLDBASE.<slot>. Reading
// a TestList takes the slots and opens every test file, first creating an
// empty one for an entry stored without a slot when no usable file is there.
#pragma once

#include <cstdint>
#include <memory>

#include "model/layouts.h"
#include "model/records.h"
#include "streams/collection.h"
#include "streams/file_stream.h"
#include "support/text.h"

namespace zelm {

// The old packet file's path without extension: the base of the test files.
extern thread_local OptionalString OldPacketBase;

// One flag per slot 1..255: taken or free.
class SlotTable {
 public:
  static constexpr int kSlots = 255;
  bool Taken(std::uint8_t slot) const { return slot != 0 && taken_[slot - 1]; }
  void Take(std::uint8_t slot) { taken_[slot - 1] = true; }
  void Free(std::uint8_t slot) { taken_[slot - 1] = false; }
  // The lowest free slot, or 0 when all are taken.
  std::uint8_t LowestFree() const;
  // The slot of an entry stored with `storedSlot`: its own, or the lowest
  // free one for a stored 0; taken. 0 when none is free.
  std::uint8_t Give(std::uint8_t storedSlot);
  void FreeAll();

 private:
  bool taken_[kSlots] = {};
};

extern thread_local SlotTable Slots;
// Start-up step: every slot free.
void InitSlotTable();

// OldPacketBase, ".", the slot in decimal.
Text TestFileName(std::uint8_t slot);

// Three missing texts: what a newly made test file holds behind its header.
extern const HeaderTexts EmptyHeaderTexts;

class TestEntry : public BaseObject {
 public:
  // Takes the slot (the lowest free one for a stored 0) and opens the test
  // file for reading and writing, first making an empty test where a stored
  // 0 finds no file that opens.
  TestEntry(const TestHeader& header, std::uint8_t storedSlot);
  ~TestEntry() override;  // frees the slot, closes the file

  TestHeader header;
  std::unique_ptr<FileStream> stream;
  std::uint8_t slot = 0;
};

class TestList : public Collection {
 public:
  using Collection::Collection;
  static std::unique_ptr<TestList> LoadFrom(ObjectStream& stream) { return LoadCollection<TestList>(stream); }

  // An entry in the layout in force (54 bytes in {2.0x}, 60 in {2.10 beta 2});
  // none once the stream has failed.
  std::unique_ptr<BaseObject> ReadItem(ObjectStream& stream) override;
  // Always the 59-byte header and the slot.
  void WriteItem(ObjectStream& stream, const BaseObject* item) const override;

  TestEntry* At(std::int16_t index) const { return static_cast<TestEntry*>(ItemAt(index)); }
};

// Reads one entry's header (in the layout in force) and its stored slot;
// false once the stream has failed.
bool ReadStoredEntry(ObjectStream& stream, TestHeader& header, std::uint8_t& storedSlot);

// A test entry as it is stored, for looking at a packet: no slot is taken
// and no file is opened or made.
class StoredTestEntry : public BaseObject {
 public:
  TestHeader header;
  std::uint8_t storedSlot = 0;  // 0: no slot given yet
};

// The tests of a packet as stored: the same bytes as a TestList, read into
// StoredTestEntry items.
class StoredTestList : public Collection {
 public:
  using Collection::Collection;
  static std::unique_ptr<StoredTestList> LoadFrom(ObjectStream& stream) {
    return LoadCollection<StoredTestList>(stream);
  }

  std::unique_ptr<BaseObject> ReadItem(ObjectStream& stream) override;
  void WriteItem(ObjectStream& stream, const BaseObject* item) const override;

  StoredTestEntry* At(std::int16_t index) const { return static_cast<StoredTestEntry*>(ItemAt(index)); }
};

}  // namespace zelm
