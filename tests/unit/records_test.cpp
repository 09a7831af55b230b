// The records and lists of a test file in both layouts: header texts,
// questions with one word or two, marks ordered by their number, and whole
// test files as the converter reads and writes them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/format_level.h"
#include "model/layouts.h"
#include "model/lists.h"
#include "model/records.h"
#include "streams/file_stream.h"
#include "support/dos_literal.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

using unit::Hex;
using unit::SameBytes;

using Records = unit::StreamWorld;

TEST(FormatLevel, LayoutTest) {
  // FormatLevel is a global that other code reads at each load and store, so the test puts it back
  // at the end.
  const std::uint16_t saved = FormatLevel;
  // The border lies between 0x10FF and 0x1100. 0x8000 and 0xFFFF count as new only if the level is
  // compared without a sign; as signed words both would be negative and fall below the border.
  const struct {
    std::uint16_t level;
    bool newLayout;
  } cases[] = {
      {0x102F, false}, {0x10FF, false}, {0x1100, true}, {0x110F, true},
      {0xFFFF, true},  {0x0000, false}, {0x1000, false}, {0x8000, true},
  };
  for (const auto& c : cases) {
    FormatLevel = c.level;
    EXPECT_EQ(LayoutTest(), c.newLayout) << std::hex << c.level;
  }
  FormatLevel = saved;
  // The value saved is that of the start only as long as tests run earlier in the same process
  // restore the level they change.
  EXPECT_EQ(saved, LevelNew) << "the level at start-up is that of {2.10 beta 2}";
}

TEST_F(Records, QuestionRecordStoresWord2OnlyInTheNewLayout) {
  QuestionRecord question;
  question.word1 = 0x1234;
  question.word2 = 0x5678;
  // The two inner levels are the neighbours of the border, so the choice depends on the range and
  // not on the two usual values. Word2 is left out entirely in the old layout, not written as 0.
  const struct {
    std::uint16_t level;
    std::string bytes;
  } cases[] = {
      {0x110F, Hex("00 00 00 00 00 00 00 00 34 12 78 56")},
      {0x1100, Hex("00 00 00 00 00 00 00 00 34 12 78 56")},
      {0x102F, Hex("00 00 00 00 00 00 00 00 34 12")},
      {0x10FF, Hex("00 00 00 00 00 00 00 00 34 12")},
  };
  for (const auto& c : cases) {
    FormatLevel = c.level;
    EXPECT_TRUE(SameBytes(c.bytes, Written([&](ObjectStream& s) { question.StoreTo(s); }))) << std::hex << c.level;
  }
}

TEST_F(Records, QuestionRecordLoadsTheLayoutInForce) {
  // The eight texts take 2 + 1 + 3 + 5 = 11 bytes and each word 2, so the old layout ends at 13
  // and the new one at 15. Nothing in the bytes tells which layout they are in; with the wrong
  // level the next record would be read from the wrong place.
  const std::string bytes = Hex("01 41 00 02 42 43 00 00 00 00 00 34 12 78 56");
  FormatLevel = LevelOld;
  auto oldStream = Reading(bytes);
  auto old = QuestionRecord::LoadFrom(*oldStream);
  EXPECT_EQ(old->texts[0].view(), "A");
  EXPECT_TRUE(old->texts[1].none());
  EXPECT_EQ(old->texts[2].view(), "BC");
  for (int i = 3; i < 8; ++i) EXPECT_TRUE(old->texts[i].none()) << i;
  EXPECT_EQ(old->word1, 0x1234);
  // The bytes 78 56 are there but stay unread; word2 is 0 because the old layout has none.
  EXPECT_EQ(old->word2, 0);
  EXPECT_EQ(oldStream->Position(), 13);

  FormatLevel = LevelNew;
  auto newStream = Reading(bytes);
  auto current = QuestionRecord::LoadFrom(*newStream);
  EXPECT_EQ(current->word1, 0x1234);
  EXPECT_EQ(current->word2, 0x5678);
  EXPECT_EQ(newStream->Position(), 15);
  EXPECT_EQ(newStream->status, StatusOk);

  // Loaded as {2.0x}, stored as {2.10 beta 2}: the layout is chosen at each store.
  EXPECT_TRUE(SameBytes(Hex("01 41 00 02 42 43 00 00 00 00 00 34 12 00 00"),
                        Written([&](ObjectStream& s) { old->StoreTo(s); })));
}

TEST_F(Records, QuestionCounterNumbersEveryLoadModulo256) {
  FormatLevel = LevelOld;
  // The counter is shared by all loads of the program, not kept per list or stream, so it is set
  // to 0 to make the numbers below known.
  QuestionCounter = 0;
  const std::string record = Hex("00 00 00 00 00 00 00 00 01 00");
  // 200 questions in a list, then 57 loaded one by one from another file.
  std::string listBytes = Hex("C8 00 C8 00 01 00");
  for (int i = 0; i < 200; ++i) listBytes += record;
  auto listStream = Reading(listBytes);
  auto list = QuestionList::LoadFrom(*listStream);
  ASSERT_EQ(list->count, 200);
  EXPECT_EQ(list->At(0)->sequence, 1);
  EXPECT_EQ(list->At(199)->sequence, 200);

  std::string single;
  for (int i = 0; i < 57; ++i) single += record;
  PutFile("MORE.BIN", single);
  FileStream more("C:\\WORK\\MORE.BIN", ModeOpenRead);
  std::vector<int> sequences;
  // The list has used the numbers 1 to 200, so index i here is load 201 + i. Index 54 is load 255,
  // and load 256 wraps to 0.
  for (int i = 0; i < 57; ++i) sequences.push_back(QuestionRecord::LoadFrom(more)->sequence);
  EXPECT_EQ(sequences[54], 255);  // the 255th load
  EXPECT_EQ(sequences[55], 0);    // the 256th
  EXPECT_EQ(sequences[56], 1);    // the 257th

  // A record read from a failed stream still counts.
  auto failed = QuestionRecord::LoadFrom(more);
  EXPECT_NE(more.status, StatusOk);
  EXPECT_EQ(failed->sequence, 2);
  EXPECT_EQ(failed->word1, 0);
  EXPECT_TRUE(failed->texts[0].none());
}

TEST_F(Records, HeaderTexts) {
  const struct {
    std::string_view text1, text2, text3;
    std::string bytes;
  } cases[] = {
      {"", "", "", Hex("00 00 00")},
      {"", "abc", "", Hex("00 03 61 62 63 00")},
      {"AB", "", "", Hex("02 41 42 00 00")},
      {"Тест"_dos, "x", "yz", Hex("04 92 A5 E1 E2 01 78 02 79 7A")},
  };
  for (const auto& c : cases) {
    HeaderTexts texts;
    texts.text1 = MakeOptionalString(c.text1);
    texts.text2 = MakeOptionalString(c.text2);
    texts.text3 = MakeOptionalString(c.text3);
    // The header texts do not depend on the level, so the same bytes are expected in both layouts.
    for (const std::uint16_t level : {LevelOld, LevelNew}) {
      FormatLevel = level;
      EXPECT_TRUE(SameBytes(c.bytes, Written([&](ObjectStream& s) { texts.StoreTo(s); })));
      // The extra bytes behind the texts let a load that reads too far succeed, so that the
      // position checked below gives it away.
      auto stream = Reading(c.bytes + "tail");
      auto loaded = HeaderTexts::LoadFrom(*stream);
      EXPECT_EQ(loaded->text1.view(), c.text1);
      EXPECT_EQ(loaded->text2.view(), c.text2);
      EXPECT_EQ(loaded->text3.view(), c.text3);
      EXPECT_EQ(stream->Position(), static_cast<std::int32_t>(c.bytes.size()));
    }
  }
}

TEST_F(Records, MarkEntryIsTwoTexts) {
  MarkEntry mark;
  mark.text1 = MakeOptionalString("5");
  mark.text2 = MakeOptionalString("90");
  // An entry has no type number or length of its own: 2 + 3 = 5 bytes, and the count of the list
  // alone says how many follow.
  EXPECT_TRUE(SameBytes(Hex("01 35 02 39 30"), Written([&](ObjectStream& s) { mark.StoreTo(s); })));
  auto stream = Reading(Hex("01 35 02 39 30"));
  auto loaded = MarkEntry::LoadFrom(*stream);
  EXPECT_EQ(loaded->text1.view(), "5");
  EXPECT_EQ(loaded->text2.view(), "90");
}

TEST(MarkList, CompareByTheNumberInText2) {
  // A leading space and a hexadecimal "$10", which is 16, are read as numbers, but a text that is
  // not a whole number counts as 0. The row with the two limits of 32 bits has a difference of
  // 4294967295, which does not fit a signed 32-bit number, so the order must not come from a plain
  // subtraction.
  const struct {
    std::string_view key1, key2;
    int result;
  } cases[] = {
      {"10", "9", 1},  // numeric order, not text order
      {"9", "10", -1},
      {"7", " 7", 0},
      {"", "0", 0},  // a missing text counts as 0
      {"abc", "-1", 1},
      {"$10", "15", 1},
      {"-5", "", -1},
      {"2147483647", "-2147483648", 1},
      {"12 ", "1", -1},  // not a whole number: 0
  };
  const MarkList list(0, 1);
  for (const auto& c : cases) {
    MarkEntry a, b;
    // Only one of the two entries gets a text1, so a comparison that looked at it would upset the
    // expected results.
    a.text1 = MakeOptionalString("ignored");
    a.text2 = MakeOptionalString(c.key1);
    b.text2 = MakeOptionalString(c.key2);
    EXPECT_EQ(list.Compare(&a, &b), c.result) << '"' << c.key1 << "\" against \"" << c.key2 << '"';
  }
}

TEST(MarkList, ConstructionAllowsDuplicatesAndAddSortsByNumber) {
  // The limit 0 leaves no room at the start, so the list has to grow by its delta of 1 as marks
  // are added.
  MarkList list(0, 1);
  EXPECT_EQ(list.duplicatesAllowed, 1);
  for (const char* value : {"10", "9", "100", "9"}) {
    auto mark = std::make_unique<MarkEntry>();
    mark->text2 = MakeOptionalString(value);
    // The list owns the mark from here on. Add chooses the place by number, so the order of the
    // calls does not matter, and the second 9 is kept because duplicates are allowed.
    list.Add(std::move(mark));
  }
  std::vector<std::string> order;
  for (std::int16_t i = 0; i < list.count; ++i)
    order.emplace_back(list.At(i)->text2.view());
  EXPECT_EQ(order, (std::vector<std::string>{"9", "9", "10", "100"}));
}

TEST_F(Records, MarkListStoredWithWriteObject) {
  const MarkList list(0, 1);
  // WriteObject puts the type number 26 4E in front of what StoreTo writes, as the next test shows
  // by calling StoreTo alone.
  EXPECT_TRUE(
      SameBytes(Hex("26 4E 00 00 00 00 01 00 01"), Written([&](ObjectStream& s) { s.WriteObject(&list); })));
}

TEST_F(Records, EmptyItemsWriteNothing) {
  QuestionList questions(2, 1);
  questions.Add(nullptr);
  MarkList marks(2, 1);
  marks.InsertAt(0, nullptr);
  // The empty item is counted, so the first word is 1, but no bytes stand for it. The marks still
  // end with their duplicatesAllowed byte.
  EXPECT_TRUE(SameBytes(Hex("01 00 02 00 01 00"), Written([&](ObjectStream& s) { questions.StoreTo(s); })));
  EXPECT_TRUE(SameBytes(Hex("01 00 02 00 01 00 01"), Written([&](ObjectStream& s) { marks.StoreTo(s); })));
}

// One test in both layouts: texts AB, one question Q with words 0x0501 and
// 0x0201, one mark 5 / 90.
std::string TestFileBody(bool newLayout) {
  return Hex("02 41 42 00 00") + Hex("21 4E 01 00 01 00 01 00") +
         Hex("01 51 00 00 00 00 00 00 00 01 05") + (newLayout ? Hex("01 02") : "") +
         Hex("26 4E 01 00 02 00 02 00") + Hex("01 35 02 39 30") + Hex("01");
}

std::string Header(std::size_t size) {
  std::string header(size, '\0');
  // Each byte has its own value, from 0xC0 up to 0xFA in the longer header, so a lost or moved
  // byte is noticed.
  for (std::size_t i = 0; i < size; ++i) header[i] = static_cast<char>(0xC0 + i);
  return header;
}

TEST_F(Records, WholeTestFileInBothLayouts) {
  HeaderTexts texts;
  texts.text1 = MakeOptionalString("AB");
  QuestionList questions(1, 1);
  auto question = std::make_unique<QuestionRecord>();
  question->texts[0] = MakeOptionalString("Q");
  question->word1 = 0x0501;
  question->word2 = 0x0201;
  questions.Add(std::move(question));
  MarkList marks(2, 2);
  auto mark = std::make_unique<MarkEntry>();
  mark->text1 = MakeOptionalString("5");
  mark->text2 = MakeOptionalString("90");
  marks.Add(std::move(mark));

  // The same objects are stored twice and only the level changes between the passes, so the
  // question must keep its word2 even when the old layout leaves it out.
  for (const bool newLayout : {true, false}) {
    FormatLevel = newLayout ? LevelNew : LevelOld;
    const std::string header = Header(newLayout ? TestHeader::kSize : TestHeader::kOldSize);
    const std::string file = Written([&](ObjectStream& s) {
      s.WriteBytes(header.data(), static_cast<std::uint16_t>(header.size()));
      texts.StoreTo(s);
      // Only the lists go through WriteObject and get a type number; the header and the texts have
      // fixed places and need none.
      s.WriteObject(&questions);
      s.WriteObject(&marks);
    });
    EXPECT_EQ(file.size(), newLayout ? 99u : 91u);
    EXPECT_TRUE(SameBytes(header + TestFileBody(newLayout), file));
  }

  // The old file read back as the converter reads it: past the 53 header bytes.
  FormatLevel = LevelOld;
  auto stream = Reading(Header(53) + TestFileBody(false));
  // The header is skipped and not parsed, so the loads depend on starting exactly behind it.
  stream->SeekTo(53);
  auto readTexts = HeaderTexts::LoadFrom(*stream);
  auto readQuestions = stream->ReadObject<QuestionList>();
  auto readMarks = stream->ReadObject<MarkList>();
  EXPECT_EQ(stream->status, StatusOk);
  // 91 is the length of the file: the three loads together have used every byte, and none of them
  // has read into the next part.
  EXPECT_EQ(stream->Position(), 91);
  EXPECT_EQ(readTexts->text1.view(), "AB");
  // The list is used through its pointer in the next lines, so a null must stop the test here.
  ASSERT_NE(readQuestions, nullptr);
  ASSERT_EQ(readQuestions->count, 1);
  EXPECT_EQ(readQuestions->At(0)->texts[0].view(), "Q");
  EXPECT_EQ(readQuestions->At(0)->word1, 0x0501);
  EXPECT_EQ(readQuestions->At(0)->word2, 0);
  ASSERT_NE(readMarks, nullptr);
  ASSERT_EQ(readMarks->count, 1);
  // The limit comes from the file and is not taken from the count, which is 1.
  EXPECT_EQ(readMarks->limit, 2);
  EXPECT_EQ(readMarks->At(0)->text2.view(), "90");
}

TEST_F(Records, MarksFileWithAnEmptyList) {
  // Such a file starts directly with the type number of the list. The limit 2 and the delta 2 must
  // survive loading and storing although there are no items.
  auto stream = Reading(Hex("26 4E 00 00 02 00 02 00 01"));
  auto marks = stream->ReadObject<MarkList>();
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(marks->count, 0);
  EXPECT_TRUE(SameBytes(Hex("26 4E 00 00 02 00 02 00 01"),
                        Written([&](ObjectStream& s) { s.WriteObject(marks.get()); })));
}

TEST_F(Records, OldTestFileWithoutMarksEndsBehindItsQuestions) {
  FormatLevel = LevelOld;
  // 53 + 3 + 8 = 64 bytes, and nothing follows the empty question list.
  auto stream = Reading(Header(53) + Hex("00 00 00") + Hex("21 4E 00 00 00 00 01 00"));
  stream->SeekTo(53);
  auto texts = HeaderTexts::LoadFrom(*stream);
  auto questions = stream->ReadObject<QuestionList>();
  // The status is checked before the marks are asked for, since it has to show that the parts that
  // are there were read without error.
  EXPECT_EQ(stream->status, StatusOk);
  ASSERT_NE(questions, nullptr);
  // At the end of the data ReadObject gives null, which is how a reader tells a file without marks
  // from one with an empty mark list.
  EXPECT_EQ(stream->ReadObject<MarkList>(), nullptr);
}

TEST(Layouts, PacketHeaderName) {
  PacketHeader header;
  // Each byte holds its own index, so any byte that SetPacketName changes beyond the length at 51
  // and the letters from 52 on is found.
  for (std::size_t i = 0; i < PacketHeader::kSize; ++i) header.bytes[i] = static_cast<unsigned char>(i);
  header.SetPacketName("ABC");
  EXPECT_EQ(header.bytes[51], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header.bytes + 52), 3), "ABC");
  // Three letters end at byte 54. The rest of the field is neither cleared nor filled, so a
  // shorter name leaves the bytes of an earlier one behind it, and only the length says where the
  // name ends.
  for (std::size_t i = 55; i < 60; ++i) EXPECT_EQ(header.bytes[i], i) << "copied as they were: " << i;
  for (std::size_t i = 0; i < 51; ++i) EXPECT_EQ(header.bytes[i], i);
}

}  // namespace
}  // namespace zelm
