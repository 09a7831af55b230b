// The reading of a file as the viewer does it: a memory stream that fails
// exactly as a file stream on the same bytes fails, typed reads of a list
// by its own registration, and a packet's test list read without a slot
// taken or a file opened.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/registrations.h"
#include "model/test_entry.h"
#include "streams/memory_stream.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

using unit::Hex;

using MemoryStreamTest = unit::StreamWorld;

// One sequence of reads on both streams: after each, the same status,
// detail, bytes delivered, position and size.
TEST_F(MemoryStreamTest, ReadsAndFailsAsAFileStreamDoes) {
  const std::string bytes = "0123456789";
  const std::vector<std::vector<std::uint16_t>> sequences = {
      {4, 6}, {4, 7, 2}, {11}, {10, 0, 1}, {0}, {3, 3, 3, 3},
  };
  for (const std::vector<std::uint16_t>& reads : sequences) {
    std::unique_ptr<FileStream> file = Reading(bytes);
    MemoryStream memory(bytes);
    for (std::uint16_t count : reads) {
      std::string fromFile(count, '\x55'), fromMemory(count, '\x55');
      file->ReadBytes(fromFile.data(), count);
      memory.ReadBytes(fromMemory.data(), count);
      EXPECT_EQ(memory.status, file->status) << "read of " << count;
      EXPECT_EQ(memory.errorDetail, file->errorDetail);
      EXPECT_EQ(fromMemory, fromFile);
      EXPECT_EQ(memory.Position(), file->Position());
      EXPECT_EQ(memory.Size(), file->Size());
    }
  }
}

TEST_F(MemoryStreamTest, RefusesToWrite) {
  MemoryStream memory("abc");
  memory.WriteBytes("x", 1);
  EXPECT_EQ(memory.status, StatusAccessFailed);
  EXPECT_EQ(memory.errorDetail, dos::kAccessDenied);
  EXPECT_EQ(memory.bytes(), "abc");
}

// ReadObjectAs takes the list of one registration, registered or not, and
// refuses any other type number before reading anything more.
TEST_F(MemoryStreamTest, ReadsOneListByItsRegistration) {
  const struct {
    std::string bytes;
    bool object;
    std::int16_t status;
    std::int16_t detail;
    std::int32_t position;
  } cases[] = {
      {Hex("21 4E 00 00 00 00 01 00"), true, StatusOk, 0, 8},
      {Hex("00 00 FF FF"), false, StatusOk, 0, 2},
      {Hex("22 4E 00 00 00 00 01 00"), false, StatusUnregisteredType, 20002, -1},
      {Hex("23 4E 00 00"), false, StatusUnregisteredType, 20003, -1},
  };
  for (const auto& c : cases) {
    MemoryStream memory(c.bytes);
    const std::unique_ptr<BaseObject> list = memory.ReadObjectAs(QuestionListRegistration);
    EXPECT_EQ(list != nullptr, c.object) << unit::ShowHex(c.bytes);
    if (list) {
      EXPECT_NE(dynamic_cast<QuestionList*>(list.get()), nullptr);
    }
    EXPECT_EQ(memory.status, c.status);
    EXPECT_EQ(memory.errorDetail, c.detail);
    EXPECT_EQ(memory.Position(), c.position);
    if (c.status != StatusOk) {
      EXPECT_EQ(memory.lastReadOffset(), 0u);
    }
  }
}

// The entries of a test list as stored: slot 0 stays 0, nothing is opened,
// no slot is taken; the bytes are the 54 of each {2.0x} entry.
TEST_F(MemoryStreamTest, StoredTestListTakesNoSlotAndOpensNothing) {
  FormatLevel = LevelOld;
  std::string list = Hex("22 4E 03 00 03 00 01 00");
  for (int slot : {3, 0, 0}) {
    list += std::string(51, static_cast<char>('A' + slot)) + Hex("07 35");
    list += static_cast<char>(slot);
  }
  std::unique_ptr<FileStream> file = Reading(list);
  counting().Reset();
  const auto entries = std::unique_ptr<StoredTestList>(
      static_cast<StoredTestList*>(file->ReadObjectAs(StoredTestListRegistration).release()));
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(file->status, StatusOk);
  ASSERT_EQ(entries->count, 3);
  EXPECT_EQ(entries->At(0)->storedSlot, 3);
  EXPECT_EQ(entries->At(1)->storedSlot, 0);
  EXPECT_EQ(entries->At(2)->storedSlot, 0);
  EXPECT_EQ(entries->At(2)->header.Word51(), 0x3507);
  EXPECT_EQ(entries->At(2)->header.Word53(), 0);
  EXPECT_EQ(counting().opens, 0);
  for (std::uint8_t slot = 1; slot <= 3; ++slot) EXPECT_FALSE(Slots.Taken(slot));
  EXPECT_EQ(file->Position(), static_cast<std::int32_t>(list.size()));
}

}  // namespace
}  // namespace zelm
