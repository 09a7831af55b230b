// Conversions between numbers and texts, runs of one character, and the
// reading and freeing of optional strings.
#pragma once

#include <cstdint>

#include "support/text.h"

namespace zelm {

// Decimal digits, "-" first when negative; at most 11 characters.
Text IntToText(std::int32_t value);

// A whole number: blanks, an optional sign, decimal digits or "$" and hex
// digits, nothing behind. errorPosition is 0 on success; otherwise the result
// is 0 and errorPosition the 1-based place of the first unusable character.
std::int32_t TextToInt(std::string_view text, std::uint8_t& errorPosition);

// count copies of a character.
Text CharRun(char character, std::uint8_t count);

// The text of an optional string; empty for none.
Text OptionalToText(const OptionalString& string);

// Releases the string a variable holds and leaves none there.
void FreeOptional(OptionalString& string);

}  // namespace zelm
