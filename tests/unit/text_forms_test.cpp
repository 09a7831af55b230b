// The forms of code page 866 texts, sixteen bytes a step and a byte a step,
// against a plain reference: every byte value, and texts of every length up
// to 300 that mix ASCII, Cyrillic, box drawing, control bytes and the JSON
// escapes, so that both whole blocks and the bytes behind them are met.
#include "view/text_forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encoding/codepage.h"

namespace zelm::view {
namespace {

// One byte's form, the slow and obvious way.
std::string ReferenceForm(unsigned char c, Escape escape) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::string hex = {kDigits[c >> 4], kDigits[c & 15]};
  if (c < 0x20 || c == 0x7F) {
    if (escape == Escape::kJson) return "\\u00" + hex;
    if (c == '\r') return "\\r";
    if (c == '\n') return "\\n";
    if (c == '\t') return "\\t";
    return "\\x" + hex;
  }
  if (escape == Escape::kJson && (c == '"' || c == '\\')) return std::string("\\") + static_cast<char>(c);
  return codepage::ToUtf8(std::string(1, static_cast<char>(c)));
}

std::string Reference(std::string_view dos, Escape escape) {
  std::string out;
  for (char c : dos) out += ReferenceForm(static_cast<unsigned char>(c), escape);
  return out;
}

using Append = char* (*)(char*, std::string_view, Escape);

// The forms by `append`, of a text held in a block of exactly its size (so
// that a sanitizer sees a read past it), into exactly FormsRoom bytes
// followed by bytes that must stay as they are.
std::string Forms(Append append, std::string_view text, Escape escape) {
  const std::unique_ptr<char[]> held(new char[text.size()]);
  if (!text.empty()) std::memcpy(held.get(), text.data(), text.size());
  const std::size_t room = FormsRoom(text.size());
  constexpr std::size_t kGuard = 64;
  std::vector<char> out(room + kGuard, '~');
  char* const end = append(out.data(), std::string_view(held.get(), text.size()), escape);
  EXPECT_LE(end - out.data(), static_cast<std::ptrdiff_t>(room));
  EXPECT_EQ(std::string(out.data() + room, kGuard), std::string(kGuard, '~')) << "written past the room";
  return std::string(out.data(), end);
}

struct Way {
  const char* name;
  Append append;
};
const Way kWays[] = {{"AppendForms", AppendForms}, {"AppendFormsByteByByte", AppendFormsByteByByte}};
const Escape kEscapes[] = {Escape::kPlain, Escape::kJson};

void ExpectReference(std::string_view text, const std::string& what) {
  for (const Way& way : kWays)
    for (Escape escape : kEscapes)
      ASSERT_EQ(Forms(way.append, text, escape), Reference(text, escape))
          << way.name << (escape == Escape::kJson ? " json " : " plain ") << what;
}

TEST(TextForms, TheReferenceSpellsTheEscapes) {
  EXPECT_EQ(Reference(std::string("\t\r\n\x01\"\\\x7f", 7), Escape::kPlain), "\\t\\r\\n\\x01\"\\\\x7f");
  EXPECT_EQ(Reference(std::string("\t\x01\"\\\x7f", 5), Escape::kJson), "\\u0009\\u0001\\\"\\\\\\u007f");
  EXPECT_EQ(Reference("\x80\xAF\xE0\xEF\xF1\xB0\xFF", Escape::kJson), "Апряё░\u00A0");
}

TEST(TextForms, EveryByteAloneAndInARunOfItself) {
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    for (std::size_t length : {1, 15, 16, 17, 40})
      ExpectReference(std::string(length, byte), "byte " + std::to_string(c) + " x" + std::to_string(length));
  }
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  ExpectReference(every, "every byte in order");
  ExpectReference(std::string(every.rbegin(), every.rend()), "every byte backwards");
}

// Bytes of the kinds a real text mixes, each kind's block path and table
// path meeting at every offset of a block.
const std::vector<std::string> kKinds = {
    "Zelm 2.10: a test, ok",                                // ASCII
    "\x80\x81\x9f\xa0\xa7\xaf\xe0\xe5\xef",                 // Cyrillic of both cases
    "\xf0\xf1",                                             // Ё ё
    "\xb0\xb3\xc4\xc9\xcd\xbb\xdb\xdf",                     // shades and box drawing
    std::string("\x00\x01\t\n\r\x1f\x7f", 7),               // control bytes
    "\"\\",                                                 // the JSON escapes
    "\xf8\xfc\xfe\xff",                                     // ° № ■ and the no-break space
};

// A text of `length` bytes: runs of kinds chosen by a small generator.
std::string MixedText(std::size_t length, std::uint32_t seed) {
  std::string text;
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  while (text.size() < length) {
    const std::string& kind = kKinds[next() % kKinds.size()];
    const std::size_t run = 1 + next() % 24;
    for (std::size_t i = 0; i < run && text.size() < length; ++i) text += kind[next() % kind.size()];
  }
  return text;
}

TEST(TextForms, MixedTextsOfEveryLength) {
  for (std::size_t length = 0; length <= 300; ++length)
    for (std::uint32_t seed = 0; seed < 8; ++seed)
      ExpectReference(MixedText(length, seed), "length " + std::to_string(length) + " seed " + std::to_string(seed));
}

TEST(TextForms, OneKindThroughoutAtEveryLength) {
  for (const std::string& kind : kKinds)
    for (std::size_t length = 0; length <= 300; ++length) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += kind[i % kind.size()];
      ExpectReference(text, "length " + std::to_string(length) + " of " + Reference(kind, Escape::kJson));
    }
}

}  // namespace
}  // namespace zelm::view
