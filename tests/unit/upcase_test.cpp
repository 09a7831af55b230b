// Upper-casing of code page 866 letters, and its installation as the
// process's single-character upper-casing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/upcase.h"

namespace zelm {
namespace {

// One row of the mapping: every byte of a range and how it comes out.
struct UpCaseRange {
  int first, last;
  enum Rule { kSame, kMinus20, kMinus50, kClearBit0 } rule;
};

const UpCaseRange kUpCaseRanges[] = {
    {0x00, 0x60, UpCaseRange::kSame},       // controls, digits, A..Z, punctuation
    {0x61, 0x7A, UpCaseRange::kMinus20},    // a..z
    {0x7B, 0x9F, UpCaseRange::kSame},       // punctuation, DEL, А..Я
    {0xA0, 0xAF, UpCaseRange::kMinus20},    // а..п
    {0xB0, 0xDF, UpCaseRange::kSame},       // pseudo-graphics
    {0xE0, 0xEF, UpCaseRange::kMinus50},    // р..я
    {0xF0, 0xF7, UpCaseRange::kClearBit0},  // Ё ё Є є Ї ї Ў ў
    {0xF8, 0xFF, UpCaseRange::kSame},       // ° ∙ · √ № ¤ ■ and the no-break space
};

TEST(UpCaseChar, EveryByteByItsRange) {
  for (const UpCaseRange& range : kUpCaseRanges) {
    for (int code = range.first; code <= range.last; ++code) {
      int expected = code;
      if (range.rule == UpCaseRange::kMinus20) expected = code - 0x20;
      if (range.rule == UpCaseRange::kMinus50) expected = code - 0x50;
      if (range.rule == UpCaseRange::kClearBit0) expected = code & 0xFE;
      EXPECT_EQ(UpCaseChar(static_cast<unsigned char>(code)), expected) << "code 0x" << std::hex << code;
    }
  }
}

TEST(UpCaseChar, NamedLetters) {
  const struct {
    unsigned char in, out;
  } cases[] = {
      {0xA0, 0x80},  // а -> А
      {0xAF, 0x8F},  // п -> П
      {0xE0, 0x90},  // р -> Р
      {0xEF, 0x9F},  // я -> Я
      {0xF1, 0xF0},  // ё -> Ё
      {0xF7, 0xF6},  // ў -> Ў
      {0xF0, 0xF0},  // Ё stays
      {'z', 'Z'},
      {'{', '{'},
  };
  for (const auto& c : cases) EXPECT_EQ(UpCaseChar(c.in), c.out) << "code " << int{c.in};
}

// The standard upper-casing folds a..z only until InstallUpCase; from then on
// it is UpCaseChar. A fresh process of its own shows the state before.
TEST(UpCaseDeathTest, StandardUntilInstalledThenCodePage866) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto show = [](const char* when) {
          std::fprintf(stderr, "%s: %02X %02X %02X %02X;", when, static_cast<unsigned char>(UpCase('\xF1')),
                       static_cast<unsigned char>(UpCase('\xA0')), static_cast<unsigned char>(UpCase('q')),
                       static_cast<unsigned char>(UpCase('\xB0')));
        };
        show("before");
        InstallUpCase();
        show("after");
        std::fflush(stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "before: F1 A0 51 B0;after: F0 80 51 B0;");
}

}  // namespace
}  // namespace zelm
