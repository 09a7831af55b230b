// Conversions between numbers and texts, runs of one character, and the
// reading and freeing of optional strings.
#include "support/text_module.h"

#include <charconv>

namespace zelm {

// Converts 32-bit numbers to text and back, makes runs of a character and reads or frees optional
// strings. What IntToText writes, TextToInt reads back to the same value. The digit buffer holds
// the longest result, "-2147483648", and the length comes from the end pointer because to_chars
// writes no closing zero.
Text IntToText(std::int32_t value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return Text(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

std::int32_t TextToInt(std::string_view text, std::uint8_t& errorPosition) {
  const auto fail = [&errorPosition](std::size_t index) {
    errorPosition = static_cast<std::uint8_t>(index + 1);
    return 0;
  };
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hexadecimal = i < text.size() && text[i] == '$';
  if (hexadecimal) ++i;
  // Without a digit, as in "-" or "$", the text fails here, so the loop below sees at least one
  // character.
  if (i >= text.size()) return fail(text.size());

  std::uint32_t magnitude = 0;
  const std::uint32_t decimalLimit = negative ? 2147483648u : 2147483647u;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (hexadecimal && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else if (hexadecimal && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return fail(i);
    }
    if (hexadecimal) {
      // A ninth significant hex digit would push bits out; eight fit, so "$FFFFFFFF" gives -1.
      if (magnitude > 0x0FFFFFFFu) return fail(i);
      magnitude = magnitude << 4 | digit;
    } else {
      // Tested before multiplying, so nothing wraps: for the digit 8 the bound is (2147483647 - 8)
      // / 10 = 214748363, and "2147483648" fails at its 8, while "-2147483648" passes.
      if (magnitude > (decimalLimit - digit) / 10) return fail(i);
      magnitude = magnitude * 10 + digit;
    }
  }
  errorPosition = 0;
  return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

Text CharRun(char character, std::uint8_t count) {
  Text run;
  for (std::uint8_t i = 0; i < count; ++i) run.Append(std::string_view(&character, 1));
  return run;
}

Text OptionalToText(const OptionalString& string) { return Text(string.view()); }

void FreeOptional(OptionalString& string) { ReleaseOptionalString(string); }

}  // namespace zelm
