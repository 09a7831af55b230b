// Numbers to texts and back, runs of a character, texts cut at 255 bytes,
// and optional strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "support/dos_literal.h"
#include "support/text.h"
#include "support/text_module.h"

namespace zelm {
namespace {

TEST(IntToText, Decimal) {
  const struct {
    std::int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {100, "100"},
      {255, "255"},
      {std::numeric_limits<std::int32_t>::max(), "2147483647"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},  // 11 characters
  };
  for (const auto& c : cases) EXPECT_EQ(IntToText(c.value).view(), c.text) << c.value;
}

struct TextToIntCase {
  std::string text;
  std::int32_t value;
  int position;  // 0: accepted
};

const TextToIntCase kTextToIntCases[] = {
    {"7", 7, 0},
    {"+7", 7, 0},
    {" 7", 7, 0},
    {"   7", 7, 0},
    {"-7", -7, 0},
    {"007", 7, 0},
    {"$ff", 255, 0},
    {"$FF", 255, 0},
    {"$10", 16, 0},
    {"-$10", -16, 0},
    {"$FFFFFFFF", -1, 0},  // hexadecimal fills all 32 bits
    {"$80000000", std::numeric_limits<std::int32_t>::min(), 0},
    {"2147483647", std::numeric_limits<std::int32_t>::max(), 0},
    {"-2147483648", std::numeric_limits<std::int32_t>::min(), 0},
    {"", 0, 1},     // ends before the first digit: just past its end
    {"   ", 0, 4},
    {"-", 0, 2},
    {"+", 0, 2},
    {"$", 0, 2},
    {"12 ", 0, 3},  // nothing may follow the last digit
    {"7 ", 0, 2},
    {"1x", 0, 2},
    {"x", 0, 1},
    {"$fg", 0, 3},
    {"+-7", 0, 2},
    {"\t7", 0, 1},  // only character 32 is a blank
    {"0x10", 0, 2},
    {"1 2", 0, 2},
};

TEST(TextToInt, Cases) {
  for (const TextToIntCase& c : kTextToIntCases) {
    std::uint8_t position = 99;
    const std::int32_t value = TextToInt(c.text, position);
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(position, c.position) << '"' << c.text << '"';
  }
}

// A decimal value beyond the signed 32-bit range is refused at the digit that
// overflowed or just past the text.
TEST(TextToInt, DecimalOverflow) {
  const struct {
    std::string text;
    int overflowDigit;
  } cases[] = {
      {"2147483648", 10},
      {"-2147483649", 11},
      {"99999999999", 10},
      {"21474836470", 11},
      {"  4294967296", 12},
  };
  for (const auto& c : cases) {
    std::uint8_t position = 0;
    EXPECT_EQ(TextToInt(c.text, position), 0) << c.text;
    EXPECT_TRUE(position == c.overflowDigit || position == c.text.size() + 1)
        << c.text << " gave position " << int{position};
  }
}

TEST(CharRun, Counts) {
  EXPECT_TRUE(CharRun('=', 0).empty());
  EXPECT_EQ(CharRun('-', 5).view(), "-----");
  const Text full = CharRun('\xCD', 255);
  EXPECT_EQ(full.view(), std::string(255, '\xCD'));
}

TEST(Text, JoinsAreCutAt255) {
  EXPECT_EQ(Text(std::string(300, 'a')).size(), 255u);
  Text text(std::string(250, 'a'));
  text += "bcdefgh";
  EXPECT_EQ(text.view(), std::string(250, 'a') + "bcdef");
  text += "more";
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ((Text("ab") + "cd").view(), "abcd");
}

TEST(OptionalString, EmptyIsNoneAndTextRoundTrips) {
  EXPECT_TRUE(MakeOptionalString("").none());
  EXPECT_TRUE(OptionalToText(OptionalString{}).empty());

  OptionalString held = MakeOptionalString("Вопрос"_dos);
  ASSERT_FALSE(held.none());
  EXPECT_EQ(held.block()[0], 6);
  EXPECT_EQ(OptionalToText(held).view(), "Вопрос"_dos);

  FreeOptional(held);
  EXPECT_TRUE(held.none());
  FreeOptional(held);  // none: nothing happens
  EXPECT_TRUE(held.none());
}

// Blocks given back are kept and taken again for a text of the same length.
TEST(OptionalString, AFreedBlockServesTheNextTextOfItsLength) {
  OptionalString first = MakeOptionalString(std::string(201, 'a'));
  const unsigned char* block = first.block();
  first.Release();
  const OptionalString second = MakeOptionalString(std::string(201, 'b'));
  EXPECT_EQ(second.block(), block);
  EXPECT_EQ(second.view(), std::string(201, 'b'));
  const OptionalString other = MakeOptionalString(std::string(202, 'c'));
  EXPECT_NE(other.block(), block);
}

// Under AddressSanitizer the kept blocks are poisoned, so a text read after
// its block went back is caught as it would be with a plain allocator.
TEST(OptionalStringDeathTest, ReadingAFreedTextIsCaughtUnderTheSanitizer) {
#ifndef ZELM_UNIT_SANITIZED
  GTEST_SKIP() << "only a sanitizer build sees poisoned blocks";
#else
  EXPECT_DEATH(
      {
        OptionalString text = MakeOptionalString("freed");
        const volatile unsigned char* bytes = text.block();
        text.Release();
        std::printf("%d\n", bytes[1]);
      },
      "use-after-poison");
#endif
}

}  // namespace
}  // namespace zelm
