// Code page 866, the DOS code page of the program's texts and names, and its
// mapping to Unicode: used where DOS bytes meet the host (UTF-8 names, the
// terminal) and, at compile time, to turn the source's UTF-8 texts into DOS
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelm::codepage {

// Unicode code point of each byte 0x80..0xFF; bytes below 0x80 are ASCII.
inline constexpr char32_t kHighHalf[128] = {
    // 0x80..0x9F: А..Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // 0xA0..0xAF: а..п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0..0xDF: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0..0xEF: р..я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0..0xFF: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ and the no-break space
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// The capital of a Latin letter a..z; every other byte is its own.
inline constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// The capital of a Latin or Cyrillic letter of code page 866; every other
// byte (capitals, digits, punctuation, pseudo-graphics) is its own.
inline constexpr unsigned char UpperCase(unsigned char byte) {
  if (byte >= 0x61 && byte <= 0x7A) return byte - 0x20;  // a..z
  if (byte >= 0xA0 && byte <= 0xAF) return byte - 0x20;  // а..п
  if (byte >= 0xE0 && byte <= 0xEF) return byte - 0x50;  // р..я
  if (byte >= 0xF0 && byte <= 0xF7) return byte & 0xFE;  // ё є ї ў
  return byte;
}

inline constexpr char32_t ToUnicode(unsigned char byte) {
  return byte < 0x80 ? char32_t{byte} : kHighHalf[byte - 0x80];
}

// The code page 866 byte of a code point, or -1 when it has none.
inline constexpr int FromUnicode(char32_t code) {
  if (code < 0x80) return static_cast<int>(code);
  for (int i = 0; i < 128; ++i)
    if (kHighHalf[i] == code) return 0x80 + i;
  return -1;
}

// Decodes one UTF-8 sequence at text[pos], advancing pos; gives U+FFFD for a
// malformed one (which has no code page 866 form).
inline constexpr char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t code = lead & (0x3F >> extra);
  for (; extra > 0; --extra) {
    if (pos >= text.size()) return 0xFFFD;
    const auto next = static_cast<unsigned char>(text[pos]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (next & 0x3F);
    ++pos;
  }
  return code;
}

// Appends the UTF-8 form of `code` to `out` (a string, or anything that
// takes `+= char`; at compile time too).
template <class Out>
constexpr void AppendUtf8(Out& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Code page 866 bytes to UTF-8; every byte has a form.
inline std::string ToUtf8(std::string_view dos) {
  std::string out;
  out.reserve(dos.size() * 2);
  for (char c : dos) AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

// UTF-8 to code page 866; a character without a form becomes `missing`.
inline std::string FromUtf8(std::string_view utf8, char missing) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const int byte = FromUnicode(DecodeUtf8(utf8, pos));
    out += byte < 0 ? missing : static_cast<char>(byte);
  }
  return out;
}

// UTF-8 to code page 866, or false when a character has no form.
inline bool TryFromUtf8(std::string_view utf8, std::string& out) {
  out.clear();
  for (std::size_t pos = 0; pos < utf8.size();) {
    const int byte = FromUnicode(DecodeUtf8(utf8, pos));
    if (byte < 0) return false;
    out += static_cast<char>(byte);
  }
  return true;
}

// Whether bytes are valid UTF-8 as a whole: no stray or missing
// continuation byte, no overlong form, no surrogate, nothing past U+10FFFF.
inline constexpr bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    const int extra = lead >= 0xC2 && lead <= 0xDF   ? 1
                      : lead >= 0xE0 && lead <= 0xEF ? 2
                      : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                     : 0;
    if (extra == 0 || text.size() - pos <= static_cast<std::size_t>(extra)) return false;
    char32_t code = lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      const auto next = static_cast<unsigned char>(text[pos + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const bool overlongOrSurrogate = extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF));
    if (overlongOrSurrogate || (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) return false;
    pos += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// The DOS form of a host name: valid UTF-8 in code page 866, a character
// without a form as `missing`; any other bytes taken as code page 866
// already, as names copied from DOS disks and archives are.
inline std::string FromHostName(std::string_view name, char missing) {
  return IsValidUtf8(name) ? FromUtf8(name, missing) : std::string(name);
}

// A host name as every program shows it: valid UTF-8 as it is, any other
// bytes read as code page 866 (as FromHostName reads them); and the control
// characters (below 32, 127, and U+0080..U+009F) as \xNN of their bytes, as
// texts are shown, so that no name can move the cursor, clear the screen or
// set a window's title.
inline std::string ShownHostName(std::string_view name) {
  constexpr char kDigits[] = "0123456789abcdef";
  const std::string text = IsValidUtf8(name) ? std::string(name) : ToUtf8(name);
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char byte) {
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      escape(byte);
      escape(next);
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// A host path shown so, name by name (its separators kept as they are: "/",
// and on Windows "\\" too).
inline std::string ShownHostPath(std::string_view path) {
#if defined(_WIN32)
  constexpr std::string_view kSeparators = "/\\";
#else
  constexpr std::string_view kSeparators = "/";
#endif
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && kSeparators.find(path[i]) == std::string_view::npos) continue;
    out += ShownHostName(path.substr(start, i - start));
    if (i < path.size()) out += path[i];
    start = i + 1;
  }
  return out;
}

}  // namespace zelm::codepage
