// Readable byte and tree comparisons; see compare.h.
#include "harness/compare.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "encoding/codepage.h"

namespace zelm::test {

namespace {

// Compares byte strings and tree snapshots for the tests and turns a difference into a failure
// message. SameBytes and StartsWithBytes test for equality first; on failure FirstDifference gives
// the offset around which Excerpt cuts both sides, and Readable makes the bytes printable.
// SameTree walks both snapshots, gathers its findings in one stream and shows content in
// hexadecimal instead. The excerpts rely on an offset no greater than the length of either string,
// which FirstDifference guarantees.
std::string Excerpt(std::string_view bytes, std::size_t at) {
  // The test keeps the unsigned subtraction from wrapping when the difference lies within the
  // first 60 bytes.
  const std::size_t from = at > 60 ? at - 60 : 0;
  // With `at` 100 in 300 bytes, the excerpt covers bytes 40 to 159 and the bracket opens before
  // byte 100.
  const std::size_t to = std::min(bytes.size(), at + 60);
  std::string out = from > 0 ? "…" : "";
  out += Readable(bytes.substr(from, at - from));
  out += "⟦";
  // When the string ends at `at`, this piece is empty and the brackets close at once, which shows
  // that the other side goes on.
  out += Readable(bytes.substr(at, to - at));
  out += to < bytes.size() ? "⟧…" : "⟧";
  return out;
}

// Up to 24 bytes from `at` in hexadecimal, for binary files.
std::string HexExcerpt(std::string_view bytes, std::size_t at) {
  std::string out = at > 0 ? "… " : "";
  for (std::size_t i = at; i < bytes.size() && i < at + 24; ++i) {
    char hex[4];
    // Two digits, a blank and the terminating null fill the four bytes exactly. Without the cast,
    // a negative char would be widened to eight digits.
    std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(bytes[i]));
    out += hex;
  }
  if (at + 24 < bytes.size()) out += "…";
  return out;
}

// When one string is the start of the other, the result is the shorter length: "abc" against
// "abcd" gives 3.
std::size_t FirstDifference(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + common, b.begin()).first - a.begin());
}

const char* KindName(TreeEntry::Kind kind) {
  switch (kind) {
    case TreeEntry::Kind::kFile: return "file";
    case TreeEntry::Kind::kDirectory: return "directory";
    case TreeEntry::Kind::kOther: return "other";
  }
  return "?";
}

}  // namespace

std::string Readable(std::string_view dos) {
  std::string out;
  for (char c : dos) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      // Doubled, so that a real backslash can't be taken for the start of an escape.
      case '\\': out += "\\\\"; break;
      default:
        // The remaining control bytes and DEL become hexadecimal escapes: byte 0x1B is written as
        // \x1B.
        if (byte < 0x20 || byte == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          out += hex;
        } else {
          out += codepage::ToUtf8(std::string_view(&c, 1));
        }
    }
  }
  return out;
}

::testing::AssertionResult SameBytes(std::string_view expected,
                                     std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  const std::size_t at = FirstDifference(expected, actual);
  return ::testing::AssertionFailure()
         << "the bytes differ from offset " << at << " (expected "
         << expected.size() << " bytes, got " << actual.size() << ")\n"
         << "  expected: " << Excerpt(expected, at) << "\n"
         << "  actual:   " << Excerpt(actual, at);
}

::testing::AssertionResult StartsWithBytes(std::string_view prefix,
                                           std::string_view actual) {
  // substr stops at the end of `actual`, so an output shorter than the prefix compares unequal
  // instead of throwing.
  if (actual.substr(0, prefix.size()) == prefix)
    return ::testing::AssertionSuccess();
  const std::size_t at = FirstDifference(prefix, actual);
  return ::testing::AssertionFailure()
         << "the output does not begin as expected; first difference at "
         << at << "\n"
         << "  expected: " << Excerpt(prefix, at) << "\n"
         << "  actual:   " << Excerpt(actual, at);
}

::testing::AssertionResult SameTree(const TreeSnapshot& expected,
                                    const TreeSnapshot& actual) {
  // Problems are collected rather than returned at the first one, so a single failure lists them
  // all.
  std::ostringstream problems;
  for (const auto& [path, want] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      problems << "  missing " << KindName(want.kind) << ": " << path << "\n";
      continue;
    }
    const TreeEntry& got = found->second;
    if (got.kind != want.kind) {
      problems << "  " << path << ": a " << KindName(got.kind)
               << ", expected a " << KindName(want.kind) << "\n";
      // With different kinds, comparing mode and content would only add noise.
      continue;
    }
    const unsigned mode = got.mode.value_or(0);
    // An expected mode must match exactly. Without one, only the owner's write bit counts: 0644
    // passes, 0444 is reported. An actual entry without a mode counts as 0 here.
    if (want.mode ? mode != *want.mode : (mode & 0200) == 0) {
      char text[80];
      std::snprintf(text, sizeof text, "mode %04o, expected %s%04o", mode,
                    want.mode ? "" : "one with the owner's write bit, not ",
                    want.mode.value_or(mode));
      problems << "  " << path << ": " << text << "\n";
    }
    if (got.bytes != want.bytes) {
      const std::size_t at = FirstDifference(want.bytes, got.bytes);
      problems << "  " << path << ": content differs from offset " << at
               << " (expected " << want.bytes.size() << " bytes, got "
               << got.bytes.size() << ")\n"
               << "    expected: " << HexExcerpt(want.bytes, at) << "\n"
               << "    actual:   " << HexExcerpt(got.bytes, at) << "\n";
    }
  }
  // The first pass sees only expected paths, so extra entries need this second one.
  for (const auto& [path, got] : actual)
    if (!expected.contains(path))
      problems << "  unexpected " << KindName(got.kind) << ": " << path << "\n";
  if (problems.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the trees differ:\n"
                                       << problems.str();
}

}  // namespace zelm::test
