// Code page 866 texts turned into what the viewer writes: UTF-8 on one line,
// control characters spelled out, or the inside of a JSON string.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelm::view {

enum class Escape {
  kPlain,  // \r \n \t for those, \xNN for the other control characters
  kJson,   // \u00NN for the control characters, \" and \\ for those two
};

// The longest form of a byte (JSON's \u00NN), and how far past the end of
// its forms AppendForms may write.
inline constexpr std::size_t kLongestForm = 6;
inline constexpr std::size_t kFormsSlack = 32;

// Room enough for the forms of a text of `size` bytes.
constexpr std::size_t FormsRoom(std::size_t size) { return size * kLongestForm + kFormsSlack; }

// Writes the forms of `dos` at `to`, which has FormsRoom(dos.size()) bytes;
// gives the end of the forms. Where the compiler offers SSE2, sixteen bytes
// that are all Cyrillic letters or all plain ASCII go in one step; the rest
// a byte a step.
char* AppendForms(char* to, std::string_view dos, Escape escape);

// The same a byte a step throughout: the way without SSE2.
char* AppendFormsByteByByte(char* to, std::string_view dos, Escape escape);

}  // namespace zelm::view
