// The packet builder against byte examples of the two layouts, spelled out
// byte by byte: if these hold, the end-to-end tests' fixtures and
// expectations are the files the package really uses.
#include "packet/packet_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zelm::packet {
namespace {

// The old layout stores the block and word51 only, 51 + 2 = 53 bytes; the new one adds the other
// three words, 51 + 4 * 2 = 59 bytes. The sizes expected of whole files below rest on these two.
TestHeader SampleHeader() {
  // The two bytes of word51 differ, so a swapped byte order shows as 34 12 instead of 12 34. The
  // last three words differ from each other, so words stored in a wrong order show as well.
  return {.block = Block(3), .word51 = 0x3412, .word53 = 1, .word55 = 2, .word57 = 3};
}

// The test of the layout examples: header texts AB, one question Q with
// word1 0x0501 and word2 0x0201 in a list of limit 1, one mark 5 / 90 in a
// list of limit 2 and delta 2.
TestFile SampleTest() {
  // No count is given for either list: the builder takes it from the items, here 1 and 1. The
  // limit of the marks is 2, so that a count and a limit written in each other's place cannot give
  // the same bytes.
  return {
      .header = SampleHeader(),
      .texts = {.text1 = "AB"},
      .questions = {.items = {{.texts = {"Q"}, .word1 = 0x0501, .word2 = 0x0201}},
                    .limit = 1, .delta = 1},
      .marks = MarkList{.items = {{.text1 = "5", .text2 = "90"}},
                        .limit = 2, .delta = 2},
  };
}

TEST(PacketBuilder, NewTestFileIs99Bytes) {
  // The parts add up to 59 + 5 + 8 + 13 + 8 + 5 + 1 = 99 bytes. Each list begins with four
  // little-endian words: type number, count, limit and delta. The question is its text Q, seven
  // zero length bytes for the other texts and two words; the last byte of the file is
  // duplicatesAllowed of the marks.
  const Bytes expected =
      Encode(SampleHeader(), Layout::k210) +
      Raw({0x02, 0x41, 0x42, 0x00, 0x00}) +
      Raw({0x21, 0x4E, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00}) +
      Raw({0x01, 0x51, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x05, 0x01, 0x02}) +
      Raw({0x26, 0x4E, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00}) +
      Raw({0x01, 0x35, 0x02, 0x39, 0x30}) + Raw({0x01});
  const Bytes file = TestFileBytes(SampleTest(), Layout::k210);
  EXPECT_EQ(file.size(), 99u);
  EXPECT_EQ(file, expected);
}

TEST(PacketBuilder, OldTestFileIs91BytesWithoutWord2AndShortHeader) {
  // The same test takes 53 + 5 + 8 + 11 + 8 + 5 + 1 = 91 bytes: six are saved in the header and
  // two in the question, which loses word2. Nothing else depends on the layout.
  const Bytes expected =
      Encode(SampleHeader(), Layout::k20x) +
      Raw({0x02, 0x41, 0x42, 0x00, 0x00}) +
      Raw({0x21, 0x4E, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00}) +
      Raw({0x01, 0x51, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x05}) +
      Raw({0x26, 0x4E, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00}) +
      Raw({0x01, 0x35, 0x02, 0x39, 0x30}) + Raw({0x01});
  const Bytes file = TestFileBytes(SampleTest(), Layout::k20x);
  EXPECT_EQ(file.size(), 91u);
  EXPECT_EQ(file, expected);
}

TEST(PacketBuilder, TestHeaderLayouts) {
  const Bytes block = Block(3);
  EXPECT_EQ(Encode(SampleHeader(), Layout::k20x), block + Raw({0x12, 0x34}));
  // 0x3412 is stored low byte first, as 12 34, and the three words of the new layout follow it in
  // the same way.
  EXPECT_EQ(Encode(SampleHeader(), Layout::k210),
            block + Raw({0x12, 0x34, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}));
  // The block must have its full length of 51 bytes. A block of 5 is refused rather than filled
  // up, since everything behind it would otherwise move.
  EXPECT_THROW(Encode(TestHeader{.block = "short"}, Layout::k20x),
               std::invalid_argument);
}

TEST(PacketBuilder, EmptyTestFileIs79Bytes) {
  // Empty lists are still written, with their four words: 59 + 3 + 8 + 9 = 79 bytes, where the 9
  // are the words of the mark list and its duplicatesAllowed byte.
  const TestFile empty{.header = SampleHeader(),
                       .questions = {.limit = 0, .delta = 1},
                       .marks = MarkList{.limit = 0, .delta = 1}};
  const Bytes expected = Encode(SampleHeader(), Layout::k210) +
                         Raw({0, 0, 0}) +
                         Raw({0x21, 0x4E, 0, 0, 0, 0, 0x01, 0x00}) +
                         Raw({0x26, 0x4E, 0, 0, 0, 0, 0x01, 0x00, 0x01});
  EXPECT_EQ(TestFileBytes(empty, Layout::k210), expected);
  EXPECT_EQ(expected.size(), 79u);
}

TEST(PacketBuilder, MarkLists) {
  // A marks file is the list alone, with no header or texts in front of it. The limit is kept even
  // when there are no items.
  EXPECT_EQ(MarksFileBytes({.limit = 2, .delta = 2}),
            Raw({0x26, 0x4E, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x01}));
  EXPECT_EQ(Encode(MarkList{.limit = 0, .delta = 1}),
            Raw({0x26, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}));
  // The last byte follows duplicatesAllowed, and a limit that is not given is written as 0.
  EXPECT_EQ(Encode(MarkList{.delta = 3, .duplicatesAllowed = 0}),
            Raw({0x26, 0x4E, 0, 0, 0, 0, 0x03, 0x00, 0x00}));
  // A missing list is the word 0 alone, without the duplicatesAllowed byte.
  EXPECT_EQ(Encode(MarkList{.missing = true}), Raw({0, 0}));
}

TEST(PacketBuilder, QuestionRecordIs12BytesNewAnd10Old) {
  // The eight texts are left empty and take one zero byte each, so the record is 8 + 2 + 2 = 12
  // bytes, or 10 without word2.
  const Question question{.word1 = 0x1234, .word2 = 0x5678};
  EXPECT_EQ(Encode(question, Layout::k210),
            Raw({0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0x78, 0x56}));
  EXPECT_EQ(Encode(question, Layout::k20x),
            Raw({0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12}));
  // A record has places for eight texts and no count of them, so a ninth could not be told from
  // the words behind it and is refused.
  EXPECT_THROW(Encode(Question{.texts = std::vector<std::string>(9, "x")},
                      Layout::k210),
               std::invalid_argument);
}

TEST(PacketBuilder, TextsAreLengthPrefixedCodePage866) {
  // A missing text still takes its zero length byte; that keeps the position of the texts behind
  // it known.
  EXPECT_EQ(Encode(HeaderTexts{}), Raw({0, 0, 0}));
  EXPECT_EQ(Encode(HeaderTexts{.text2 = "abc"}),
            Raw({0x00, 0x03, 0x61, 0x62, 0x63, 0x00}));
  // The length counts characters of code page 866, not bytes of the UTF-8 source: these four
  // characters are 8 bytes in UTF-8, but 4 in the file.
  EXPECT_EQ(String("Да ■"), Raw({0x04, 0x84, 0xA0, 0x20, 0xFE}));
  // 255 is the longest text a single length byte can announce, which makes 1 + 255 = 256 bytes.
  // One character more throws instead of being cut.
  EXPECT_EQ(String(std::string(255, 'z')).size(), 256u);
  EXPECT_THROW(String(std::string(256, 'z')), std::length_error);
  // The euro sign has no place in code page 866, and it is refused rather than replaced by another
  // character.
  EXPECT_THROW(Dos("€"), std::invalid_argument);
}

TEST(PacketBuilder, MarkEntriesAreTwoBareTexts) {
  EXPECT_EQ(Encode(Mark{.text1 = "5", .text2 = "90"}),
            Raw({0x01, 0x35, 0x02, 0x39, 0x30}));
}

TEST(PacketBuilder, PacketHeaderHoldsBlockAndNameField) {
  // The filler takes the part of the name field that the name leaves free: 51 bytes of block, the
  // length 3, three letters and 8 - 3 = 5 times x make 60 bytes.
  const PacketHeader header = PacketHeader::Named("OLD", 'x');
  const Bytes bytes = Encode(header);
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(bytes.substr(0, 51), Block(100));
  EXPECT_EQ(bytes.substr(51), Raw({3, 'O', 'L', 'D', 'x', 'x', 'x', 'x', 'x'}));
  // Nine characters do not fit the eight of the field.
  EXPECT_THROW(PacketHeader::Named("NINECHARS"), std::length_error);
}

TEST(PacketBuilder, PacketFileEntriesAre54BytesOldAnd60New) {
  // The slots differ, 1 and 0, so the expected bytes also show that each slot byte stands behind
  // its own header and that the entries keep their order.
  const Packet packet{
      .header = PacketHeader::Named("P"),
      .texts = {.text3 = "z"},
      .tests = {.items = {{.header = SampleHeader(), .slot = 1},
                          {.header = SampleHeader(), .slot = 0}},
                .limit = 4, .delta = 2},
  };
  // This part is the same in both layouts: 60 bytes of packet header, 4 of texts and 8 of list
  // words.
  const Bytes head = Encode(packet.header) + Raw({0, 0, 1, 'z'}) +
                     Raw({0x22, 0x4E, 0x02, 0x00, 0x04, 0x00, 0x02, 0x00});
  EXPECT_EQ(PacketFileBytes(packet, Layout::k20x),
            head + Encode(SampleHeader(), Layout::k20x) + Raw({1}) +
                Encode(SampleHeader(), Layout::k20x) + Raw({0}));
  EXPECT_EQ(PacketFileBytes(packet, Layout::k210),
            head + Encode(SampleHeader(), Layout::k210) + Raw({1}) +
                Encode(SampleHeader(), Layout::k210) + Raw({0}));
  // An entry is a test header and one slot byte, 53 + 1 = 54 or 59 + 1 = 60 bytes, so two entries
  // differ by 12 in all.
  EXPECT_EQ(PacketFileBytes(packet, Layout::k210).size(),
            PacketFileBytes(packet, Layout::k20x).size() + 6 * 2);
}

TEST(PacketBuilder, DamagedForms) {
  // Stored words that disagree with the items, and another type number.
  EXPECT_EQ(Encode(QuestionList{.count = -1, .limit = 300, .delta = 0,
                                .typeNumber = kCollectionType},
                   Layout::k20x),
            Raw({0x32, 0x00, 0xFF, 0xFF, 0x2C, 0x01, 0x00, 0x00}));
  EXPECT_EQ(Encode(TestList{.missing = true}, Layout::k20x), Raw({0, 0}));
  EXPECT_EQ(Encode(QuestionList{.missing = true}, Layout::k210), Raw({0, 0}));
  // A test file without marks ends behind its question list.
  TestFile noMarks = SampleTest();
  // The marks are optional, and without them not even the word 0 of a missing list is written. The
  // 14 bytes cut from the 91 are 8 of list words, 5 of the mark and 1 for duplicatesAllowed.
  noMarks.marks.reset();
  EXPECT_EQ(TestFileBytes(noMarks, Layout::k20x),
            TestFileBytes(SampleTest(), Layout::k20x).substr(0, 91 - 14));
}

TEST(PacketBuilder, BlocksOfDifferentSeedsDiffer) {
  EXPECT_EQ(Block(0).size(), 51u);
  EXPECT_NE(Block(0), Block(1));
  // The bytes of a block are formed modulo 256, so a large seed wraps around instead of
  // overflowing.
  EXPECT_EQ(static_cast<unsigned char>(Block(250)[1]), 1u);  // 257 mod 256
}

}  // namespace
}  // namespace zelm::packet
