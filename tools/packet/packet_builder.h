// Builds the bytes of ZELMORA packet files, test files and MARKS.ZL from a
// short description, in the {2.0x} layout that the converter reads and in the
// {2.10 beta 2} layout that it writes. Texts in a description are UTF-8 and
// go into the files in code page 866. A description can also ask for forms
// that no good file has: stored words that disagree with the items, a list
// stored as the word 0, another type number in place of the list's own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelm::packet {

// Raw file bytes.
using Bytes = std::string;

// The two layouts of the package's files.
enum class Layout {
  k20x,   // {2.0x}: 53-byte test headers, questions without word2
  k210,   // {2.10 beta 2}: 59-byte test headers, questions with word2
};

// Type numbers written in front of a stored list.
inline constexpr std::uint16_t kCollectionType = 50;
inline constexpr std::uint16_t kQuestionListType = 20001;
inline constexpr std::uint16_t kTestListType = 20002;
inline constexpr std::uint16_t kQuestionRecordType = 20003;
inline constexpr std::uint16_t kHeaderTextsType = 20004;
inline constexpr std::uint16_t kMarkEntryType = 20005;
inline constexpr std::uint16_t kMarkListType = 20006;

// UTF-8 text to its code page 866 bytes; throws std::invalid_argument for a
// character that has no code page 866 form.
std::string Dos(std::string_view utf8);

// Little-endian 16-bit word.
Bytes Word(std::uint16_t value);

// Bytes from a list of byte values, for spelling out short examples.
Bytes Raw(std::initializer_list<int> bytes);

// A length-prefixed text: its length byte and its code page 866 bytes; the
// empty text is the single byte 0. Throws std::length_error above 255 bytes.
Bytes String(std::string_view utf8);

// The three texts behind a packet or test header.
struct HeaderTexts {
  std::string text1, text2, text3;
};

// One question: up to eight texts (missing ones are empty) and its words.
struct Question {
  std::vector<std::string> texts;
  std::uint16_t word1 = 0;
  std::uint16_t word2 = 0;  // stored in the {2.10 beta 2} layout only
};

// One mark: a text and the number by which the marks are ordered.
struct Mark {
  std::string text1, text2;
};

// 51 bytes that the converter copies without looking at them: byte i is
// (seed + 7 * i) mod 256, so that two blocks of different seeds differ.
std::string Block(int seed);

// The header of a test. In the {2.0x} layout only block and word51 exist.
struct TestHeader {
  std::string block = Block(0);  // 51 bytes
  std::uint16_t word51 = 0;
  std::uint16_t word53 = 0, word55 = 0, word57 = 0;
};

// A test as the packet's test list holds it.
struct TestEntry {
  TestHeader header;
  std::uint8_t slot = 0;
};

// A list as it is stored: its type number, the three words count, limit and
// delta, its items bare, and for a MarkList the duplicatesAllowed byte.
template <class Item>
struct List {
  std::vector<Item> items;
  std::optional<std::int16_t> count;  // default: the number of items
  std::optional<std::int16_t> limit;  // default: the number of items
  std::int16_t delta = 1;
  std::uint8_t duplicatesAllowed = 1;  // written behind a MarkList's items only
  bool missing = false;                // stored as the word 0 alone
  std::optional<std::uint16_t> typeNumber;  // in place of the list's own
};

using QuestionList = List<Question>;
using MarkList = List<Mark>;
using TestList = List<TestEntry>;

// The 60-byte header of a packet file.
struct PacketHeader {
  std::string block = Block(100);  // 51 bytes
  std::uint8_t nameLength = 0;     // 0..8
  std::string name = std::string(8, '\0');  // 8 bytes, code page 866

  // A header whose name field holds `name` (ASCII, at most 8 characters)
  // followed by `filler` bytes.
  static PacketHeader Named(std::string_view name, char filler = '\0');
};

// A whole packet file.
struct Packet {
  PacketHeader header;
  HeaderTexts texts;
  TestList tests;
};

// A whole test file; without marks it ends behind its question list.
struct TestFile {
  TestHeader header;
  HeaderTexts texts;
  QuestionList questions;
  std::optional<MarkList> marks;
};

// Encodings of the parts, in the given layout where the layout matters.
Bytes Encode(const HeaderTexts& texts);
Bytes Encode(const Question& question, Layout layout);
Bytes Encode(const Mark& mark);
Bytes Encode(const TestHeader& header, Layout layout);
Bytes Encode(const TestEntry& entry, Layout layout);
Bytes Encode(const PacketHeader& header);
Bytes Encode(const QuestionList& list, Layout layout);  // with its type number
Bytes Encode(const MarkList& list);                     // with its type number
Bytes Encode(const TestList& list, Layout layout);      // with its type number

// Whole files.
Bytes PacketFileBytes(const Packet& packet, Layout layout);
Bytes TestFileBytes(const TestFile& test, Layout layout);
Bytes MarksFileBytes(const MarkList& marks);

}  // namespace zelm::packet
