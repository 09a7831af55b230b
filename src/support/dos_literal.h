// The `_dos` literal: a UTF-8 text in the source becomes its code page 866
// bytes at compile time ("Такой файл не найден!"_dos is a std::string_view
// of DOS bytes). A character without a code page 866 form does not compile.
#pragma once

#include <cstddef>
#include <string_view>

#include "encoding/codepage.h"

namespace zelm {

namespace detail {

template <std::size_t N>
struct Utf8Source {
  char text[N];
  consteval Utf8Source(const char (&source)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = source[i];
  }
};

template <std::size_t N>
struct DosBytes {
  char bytes[N] = {};
  std::size_t size = 0;
};

template <Utf8Source S>
consteval auto ConvertToDos() {
  DosBytes<sizeof S.text> out;
  const std::string_view utf8(S.text, sizeof S.text - 1);
  for (std::size_t pos = 0; pos < utf8.size();) {
    const int byte = codepage::FromUnicode(codepage::DecodeUtf8(utf8, pos));
    if (byte < 0) throw "a character of this text has no code page 866 form";
    out.bytes[out.size++] = static_cast<char>(byte);
  }
  return out;
}

template <Utf8Source S>
inline constexpr auto kDosBytes = ConvertToDos<S>();

}  // namespace detail

template <detail::Utf8Source S>
constexpr std::string_view operator""_dos() {
  return {detail::kDosBytes<S>.bytes, detail::kDosBytes<S>.size};
}

}  // namespace zelm
