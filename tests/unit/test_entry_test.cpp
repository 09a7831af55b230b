// Test entries read from a packet's test list: slot numbers taken from the
// slot table, test files opened, and the empty test file made for an entry
// stored without a slot, all on real files below C:\WORK.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/format_level.h"
#include "model/test_entry.h"
#include "streams/file_stream.h"
#include "support/bytes.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

namespace fs = std::filesystem;
using unit::Hex;
using unit::SameBytes;

// A header whose bytes show their offsets; `size` 53 for {2.0x}, 59 for {2.10 beta 2}.
std::string Header(std::size_t size, unsigned char seed = 0x10) {
  // The sum is cut to one byte, so seeds near 255 wrap to 0 instead of failing. With seed 0x40,
  // bytes 51 and 52 are 0x73 and 0x74.
  std::string header(size, '\0');
  for (std::size_t i = 0; i < size; ++i) header[i] = static_cast<char>(seed + i);
  return header;
}

// The slot byte directly follows the header, so an entry takes 54 bytes with a 53-byte header and
// 60 with a 59-byte one. Slot 0 stands for an entry stored without a slot.
std::string Entry(std::size_t headerSize, std::uint8_t slot, unsigned char seed = 0x10) {
  return Header(headerSize, seed) + std::string(1, static_cast<char>(slot));
}

// Three signed words in a row, six bytes in all, which is the 6 in the position checks below. The
// count is written as given, so a test can announce more entries than follow.
std::string ListHead(std::int16_t count, std::int16_t limit, std::int16_t delta) {
  std::string head(6, '\0');
  StoreSignedWord(reinterpret_cast<unsigned char*>(head.data()), count);
  StoreSignedWord(reinterpret_cast<unsigned char*>(head.data()) + 2, limit);
  StoreSignedWord(reinterpret_cast<unsigned char*>(head.data()) + 4, delta);
  return head;
}

// What an entry stored without a slot makes when its file is missing.
std::string EmptyTestFile(const std::string& header59) {
  // Twenty fixed bytes follow the header, 79 in all. A 53-byte header must be padded with six
  // zeros by the caller first.
  return header59 + Hex("00 00 00") + Hex("21 4E 00 00 00 00 01 00") + Hex("26 4E 00 00 00 00 01 00 01");
}

TestHeader MakeHeader(std::string_view bytes) {
  TestHeader header;
  // The smaller of the two sizes bounds the copy, so a longer text cannot run past the header's
  // bytes.
  std::memcpy(header.bytes, bytes.data(), std::min(bytes.size(), sizeof header.bytes));
  return header;
}

// The slot table and OldPacketBase are global, so both are set before each test and reset after
// it; otherwise slots taken in one test would shift the numbers expected in the next. The format
// level is also global, but the base fixture restores it.
class TestEntries : public unit::StreamWorld {
 protected:
  void SetUp() override {
    StreamWorld::SetUp();
    InitSlotTable();
    // Slot n's file is then C:\WORK\P.n, which the helpers can name as plain P.n because C:\WORK
    // is the current directory.
    OldPacketBase = MakeOptionalString("C:\\WORK\\P");
  }
  void TearDown() override {
    OldPacketBase.Release();
    InitSlotTable();
    StreamWorld::TearDown();
  }
  // Loads a TestList from the given bytes in the layout of `level`.
  std::unique_ptr<TestList> Load(std::string_view bytes, std::uint16_t level, std::int16_t* status = nullptr,
                                 std::int32_t* position = nullptr) {
    // The packet lies in the root, outside C:\WORK, so that WorkNames shows just the files that
    // entries have made or a test has put there.
    PutFile("C:\\PACKET.BIN", bytes);
    // The level must be set before LoadFrom, since it decides whether 53 or 59 header bytes are
    // read for an entry.
    FormatLevel = level;
    BufferedFileStream stream("C:\\PACKET.BIN", ModeOpenRead, 2048);
    EXPECT_EQ(stream.status, StatusOk);
    auto list = TestList::LoadFrom(stream);
    if (status != nullptr) *status = stream.status;
    if (position != nullptr) *position = stream.Position();
    return list;
  }
  // Leaves FormatLevel at the given level, which later loads or stores in the same test would see.
  std::string Stored(const TestList& list, std::uint16_t level) {
    FormatLevel = level;
    {
      // The inner block destroys the stream before the file is read back.
      FileStream stream("C:\\OUT.BIN", ModeCreate);
      list.StoreTo(stream);
      EXPECT_EQ(stream.status, StatusOk);
    }
    return FileBytes("C:\\OUT.BIN");
  }
  std::string TestFile(int slot) { return FileBytes("P." + std::to_string(slot)); }
};

TEST_F(TestEntries, TestFileNames) {
  OldPacketBase = MakeOptionalString("C:\\X\\P");
  EXPECT_EQ(TestFileName(1).view(), "C:\\X\\P.1");
  EXPECT_EQ(TestFileName(10).view(), "C:\\X\\P.10");
  EXPECT_EQ(TestFileName(255).view(), "C:\\X\\P.255");
}

TEST_F(TestEntries, StoredSlotsAreKeptAndZeroTakesTheLowestFree) {
  // Entries are built in stored order: the first marks slot 3, so the two zeros then get 1 and 2.
  // Different seeds show which header went into which file.
  const std::string entries = Entry(53, 3, 0x10) + Entry(53, 0, 0x40) + Entry(53, 0, 0x70);
  std::int16_t status = 99;
  std::int32_t position = 0;
  auto list = Load(ListHead(3, 3, 1) + entries, LevelOld, &status, &position);
  EXPECT_EQ(status, StatusOk);
  EXPECT_EQ(position, 6 + 3 * 54);
  ASSERT_EQ(list->count, 3);
  EXPECT_EQ(list->At(0)->slot, 3);
  EXPECT_EQ(list->At(1)->slot, 1);
  EXPECT_EQ(list->At(2)->slot, 2);
  for (int slot = 1; slot <= 3; ++slot) EXPECT_TRUE(Slots.Taken(static_cast<std::uint8_t>(slot))) << slot;
  EXPECT_FALSE(Slots.Taken(4));

  // Only the entries stored without a slot make their files; the header is
  // the {2.10 beta 2} one, 59 bytes, with word53, word55 and word57 still 0.
  EXPECT_EQ(WorkNames(), (std::vector<std::string>{"P.1", "P.2"}));
  EXPECT_TRUE(SameBytes(EmptyTestFile(Header(53, 0x40) + std::string(6, '\0')), TestFile(1)));
  EXPECT_TRUE(SameBytes(EmptyTestFile(Header(53, 0x70) + std::string(6, '\0')), TestFile(2)));

  EXPECT_EQ(list->At(0)->stream->status, StatusOpenFailed) << "P.3 is missing and not made";
  EXPECT_EQ(list->At(0)->stream->errorDetail, dos::kFileNotFound);
  EXPECT_EQ(list->At(1)->stream->status, StatusOk);
  EXPECT_EQ(list->At(2)->stream->status, StatusOk);
  EXPECT_EQ(list->At(1)->header.Word53(), 0);
  EXPECT_EQ(list->At(1)->header.Word57(), 0);
  // Offsets 51 and 52 hold 0x40 + 51 = 0x73 and 0x40 + 52 = 0x74; read low byte first they give
  // 0x7473.
  EXPECT_EQ(list->At(1)->header.Word51(), 0x7473);  // header bytes 51 and 52 of the stored entry
}

TEST_F(TestEntries, AStoredSlotIsUsedEvenWhenTaken) {
  PutFile("P.1", "test one");
  // The first entry is given slot 1 as the lowest free one; the second names slot 1 itself and
  // keeps it, although it is already taken.
  auto list = Load(ListHead(2, 2, 1) + Entry(59, 0) + Entry(59, 1), LevelNew);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->At(0)->slot, 1);
  EXPECT_EQ(list->At(1)->slot, 1);
  EXPECT_EQ(WorkNames(), std::vector<std::string>{"P.1"});
  EXPECT_EQ(TestFile(1), "test one") << "the existing file is opened, nothing is made";
  // Both reads return the start of the file, so each entry's stream has a file position of its
  // own.
  for (std::int16_t i = 0; i < 2; ++i) {
    char bytes[4];
    list->At(i)->stream->ReadBytes(bytes, 4);
    EXPECT_EQ(std::string(bytes, 4), "test") << "both entries open the same file";
  }
}

// The table does not count holders: destroying the first entry clears the mark for slot 1 while
// the second still holds that number, so the third is given 1 as well.
TEST_F(TestEntries, DestroyingOneOfTwoSharersFreesTheSlot) {
  const TestHeader header = MakeHeader(Header(59));
  auto first = std::make_unique<TestEntry>(header, 0);
  auto second = std::make_unique<TestEntry>(header, 1);
  EXPECT_EQ(first->slot, 1);
  EXPECT_EQ(second->slot, 1);
  // Clears the calls made while the entries were built, so that the count covers just the
  // destruction of the first.
  counting().Reset();
  first.reset();
  EXPECT_FALSE(Slots.Taken(1));
  EXPECT_EQ(counting().closes, 1) << "its file is closed";
  auto third = std::make_unique<TestEntry>(header, 0);
  EXPECT_EQ(third->slot, 1);
}

TEST_F(TestEntries, NewLayoutHeaderIsKeptWhole) {
  const std::string header = Header(59, 0x21);
  std::int32_t position = 0;
  auto list = Load(ListHead(1, 1, 1) + Entry(59, 0, 0x21), LevelNew, nullptr, &position);
  EXPECT_EQ(position, 6 + 60);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list->At(0)->header.bytes), 59), header);
  EXPECT_TRUE(SameBytes(EmptyTestFile(header), TestFile(1)));
}

TEST_F(TestEntries, EntriesAreAlwaysWrittenWithTheir59ByteHeaderAndSlot) {
  // Limit 4 and delta 2 differ from the count, so a store that recomputed them would show. The
  // entry stored with slot 0 must come back with 1, the number it was given on loading.
  const std::string stored = ListHead(2, 4, 2) + Entry(53, 7, 0x10) + Entry(53, 0, 0x50);
  auto list = Load(stored, LevelOld);
  const std::string expected = ListHead(2, 4, 2) + Header(53, 0x10) + std::string(6, '\0') + "\x07" +
                               Header(53, 0x50) + std::string(6, '\0') + "\x01";
  for (const std::uint16_t level : {LevelOld, LevelNew}) EXPECT_TRUE(SameBytes(expected, Stored(*list, level)));

  // An empty item still counts in the head but writes no bytes of its own, so the whole output is
  // the six head bytes.
  TestList withEmpty(1, 1);
  withEmpty.Add(nullptr);
  EXPECT_TRUE(SameBytes(ListHead(1, 1, 1), Stored(withEmpty, LevelNew)));
}

TEST_F(TestEntries, ReadOnlyChosenFileIsNotMadeAndTheStreamFails) {
  PutFile("P.1", "read-only test");
  MakeReadOnly("P.1");
  const TestEntry entry(MakeHeader(Header(59)), 0);
  // The choice of slot depends on the table, not on the files present: slot 1 is free there even
  // though P.1 exists.
  EXPECT_EQ(entry.slot, 1);
  EXPECT_EQ(entry.stream->status, StatusOpenFailed);
  EXPECT_EQ(entry.stream->errorDetail, dos::kAccessDenied);
  EXPECT_EQ(TestFile(1), "read-only test");
}

TEST_F(TestEntries, StoredSlotWithoutAFileMakesNone) {
  // Unlike slot 0, a stored number never leads to a new file, so the failed open is the final
  // state.
  const TestEntry entry(MakeHeader(Header(59)), 9);
  EXPECT_EQ(entry.slot, 9);
  EXPECT_EQ(entry.stream->status, StatusOpenFailed);
  EXPECT_TRUE(WorkNames().empty());
}

TEST_F(TestEntries, AnEntryWhoseFileCannotBeMadeStillGetsAStream) {
  OldPacketBase = MakeOptionalString("C:\\NODIR\\P");
  const TestEntry entry(MakeHeader(Header(59)), 0);
  EXPECT_EQ(entry.slot, 1);
  // Construction does not report the failure itself; a user of the entry has to look at the
  // stream's status.
  ASSERT_NE(entry.stream, nullptr);
  EXPECT_EQ(entry.stream->status, StatusOpenFailed);
  EXPECT_EQ(entry.stream->errorDetail, dos::kPathNotFound);
}

TEST_F(TestEntries, TwoHundredFiftyFiveEntriesTakeEverySlot) {
  std::string stored = ListHead(255, 255, 1);
  // Entry i has seed i and gets slot i + 1, so the last, with seed 254, belongs to P.255. The list
  // is 6 + 255 * 54 = 13776 bytes, which takes the 2048-byte stream buffer through several
  // refills.
  for (int i = 0; i < 255; ++i) stored += Entry(53, 0, static_cast<unsigned char>(i));
  std::int16_t status = 99;
  auto list = Load(stored, LevelOld, &status);
  EXPECT_EQ(status, StatusOk);
  ASSERT_EQ(list->count, 255);
  for (std::int16_t i = 0; i < 255; ++i) EXPECT_EQ(list->At(i)->slot, i + 1);
  EXPECT_EQ(WorkNames().size(), 255u);
  EXPECT_TRUE(SameBytes(EmptyTestFile(Header(53, 254) + std::string(6, '\0')), TestFile(255)));
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would never
  // end.
  for (int slot = 1; slot <= 255; ++slot) EXPECT_TRUE(Slots.Taken(static_cast<std::uint8_t>(slot)));

  // With every slot taken an entry stored without one gets no slot and no file.
  const TestEntry extra(MakeHeader(Header(59)), 0);
  EXPECT_EQ(extra.slot, 0);
  ASSERT_NE(extra.stream, nullptr);
  EXPECT_NE(extra.stream->status, StatusOk);
  EXPECT_EQ(WorkNames().size(), 255u);
  EXPECT_FALSE(Exists("P.0"));
}

// Once the stream has failed, no entry is built: nothing is made or opened.
TEST_F(TestEntries, ATruncatedListMakesNoFile) {
  // The cuts fall inside a header, just before a slot byte, one byte short of a full header, and
  // right after the list head. In each case the list keeps the count from its head, with empty
  // items where no entry could be built.
  const struct {
    std::string bytes;
    std::vector<int> slots;  // of the items; 0 for an empty item
  } cases[] = {
      {ListHead(2, 2, 1) + Entry(53, 0) + Entry(53, 0).substr(0, 30), {1, 0}},
      {ListHead(3, 3, 1) + Entry(53, 0) + Entry(53, 0).substr(0, 53), {1, 0, 0}},  // its slot byte is missing
      {ListHead(1, 1, 1) + Entry(53, 0).substr(0, 52), {0}},
      {ListHead(2, 2, 1), {0, 0}},
  };
  for (const auto& c : cases) {
    // Each case expects numbering to start at 1 in an empty directory, so files and slots left by
    // the previous case must go first.
    ClearWork();
    InitSlotTable();
    counting().Reset();
    std::int16_t status = 0;
    auto list = Load(c.bytes, LevelOld, &status);
    EXPECT_EQ(status, StatusPastEnd);
    ASSERT_EQ(list->count, static_cast<std::int16_t>(c.slots.size()));
    std::vector<std::string> files;
    for (std::size_t i = 0; i < c.slots.size(); ++i) {
      const TestEntry* entry = list->At(static_cast<std::int16_t>(i));
      EXPECT_EQ(entry == nullptr ? 0 : entry->slot, c.slots[i]) << "item " << i;
      if (c.slots[i] != 0) files.push_back("P." + std::to_string(c.slots[i]));
    }
    EXPECT_EQ(WorkNames(), files);
    // Slot 1 is left out because the first two cases do take it; 2 and 3 must stay free, as an
    // entry that was not read in full may not use up a number.
    for (int slot = 2; slot <= 3; ++slot) EXPECT_FALSE(Slots.Taken(static_cast<std::uint8_t>(slot)));
  }
}

TEST_F(TestEntries, DestroyingTheListFreesEverySlotAndClosesEveryFile) {
  auto list = Load(ListHead(3, 3, 1) + Entry(59, 0) + Entry(59, 0) + Entry(59, 0), LevelNew);
  // Loading closes the packet's stream too, so the count starts afresh here and the three closes
  // are those of the entries' own files.
  counting().Reset();
  list.reset();
  EXPECT_EQ(counting().closes, 3);
  for (int slot = 1; slot <= 3; ++slot) EXPECT_FALSE(Slots.Taken(static_cast<std::uint8_t>(slot)));
}

TEST(EmptyHeaderTexts, HoldsNoText) {
  // None is the state that MakeOptionalString gives for an empty text.
  EXPECT_TRUE(EmptyHeaderTexts.text1.none());
  EXPECT_TRUE(EmptyHeaderTexts.text2.none());
  EXPECT_TRUE(EmptyHeaderTexts.text3.none());
}

}  // namespace
}  // namespace zelm
