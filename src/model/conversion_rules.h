// What a conversion does to an old packet's words, its question form and
// where it finds each test file, as one set of rules: the converter follows them, zelmview's
// compare checks a converted packet against them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/layouts.h"

namespace zelm {

// What the conversion puts in a test's header: word51 becomes the high byte
// of the old word51 less kWord51Lowering, word53 the form number less 1,
// word55 and word57 fixed values.
inline constexpr int kWord51Lowering = 50;
inline constexpr std::uint16_t kConvertedWord55 = 2;
inline constexpr std::uint16_t kConvertedWord57 = 3;

// The 59 header bytes that the conversion gives an old test entry, for
// question form `form` (1..3).
TestHeader ConvertedTestHeader(const TestHeader& old, int form);

// A question's two words after the conversion: word1 raised by the
// converted header's word51 + 2 in its high byte, word2 the form and 1.
struct QuestionWords {
  std::uint16_t word1 = 0;
  std::uint16_t word2 = 0;
};
QuestionWords ConvertedQuestionWords(std::uint16_t oldWord1, const TestHeader& converted, int form);

// The question form that the extension of an old packet's directory names
// (".1" for PACKETS.1): 1..3, 0 when it names none.
int QuestionForm(std::string_view directoryExtension);

// The test file of `slot`: the packet's path without extension, ".", the
// slot in decimal.
std::string TestFileName(std::string_view packetBase, unsigned slot);

}  // namespace zelm
