// Encodings of the package's records, lists and files; see packet_builder.h.
#include "packet/packet_builder.h"

#include <stdexcept>

#include "encoding/codepage.h"

namespace zelm::packet {

namespace {

// The conversion keeps the bit pattern, so -1 is stored as FF FF.
Bytes SignedWord(std::int16_t value) {
  return Word(static_cast<std::uint16_t>(value));
}

// Type number, the three collection words, then the items as `encode` gives
// them; the word 0 alone for a missing list.
template <class Item, class EncodeItem>
Bytes EncodeList(const List<Item>& list, std::uint16_t ownType,
                 EncodeItem encode) {
  // A missing list ignores its other fields, even items that were filled in.
  if (list.missing) return Word(0);
  const auto items = static_cast<std::int16_t>(list.items.size());
  // Set values win over the derived ones, but the items are still all written: two items with
  // count 5 store the word 5 and then two items.
  Bytes out = Word(list.typeNumber.value_or(ownType));
  out += SignedWord(list.count.value_or(items));
  out += SignedWord(list.limit.value_or(items));
  out += SignedWord(list.delta);
  for (const Item& item : list.items) out += encode(item);
  return out;
}

// Fields behind this one are found by their offset, so a wrong width throws here instead of
// shifting them.
Bytes FixedWidth(std::string_view bytes, std::size_t width,
                 const char* what) {
  if (bytes.size() != width)
    throw std::invalid_argument(std::string(what) + " must have " +
                                std::to_string(width) + " bytes");
  return Bytes(bytes);
}

}  // namespace

std::string Dos(std::string_view utf8) {
  std::string out;
  if (!codepage::TryFromUtf8(utf8, out))
    throw std::invalid_argument("text without a code page 866 form");
  return out;
}

// Low byte first whatever the host's byte order: 0x3305 becomes 05 33.
Bytes Word(std::uint16_t value) {
  Bytes out;
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
  return out;
}

Bytes Raw(std::initializer_list<int> bytes) {
  Bytes out;
  for (int byte : bytes) out += static_cast<char>(byte);
  return out;
}

Bytes String(std::string_view utf8) {
  const std::string text = Dos(utf8);
  // The limit and the length byte count code page 866 bytes, not UTF-8 ones: "Дроби" is 10 bytes
  // in UTF-8 but is stored with length 5. Checking first keeps the length from wrapping in its
  // single byte.
  if (text.size() > 255) throw std::length_error("text over 255 bytes");
  return static_cast<char>(text.size()) + text;
}

std::string Block(int seed) {
  std::string out;
  // The mask wraps the sum: with seed 100, byte 22 is 254 and byte 23 is 261 - 256 = 5.
  for (int i = 0; i < 51; ++i) out += static_cast<char>((seed + 7 * i) & 0xFF);
  return out;
}

PacketHeader PacketHeader::Named(std::string_view name, char filler) {
  // This must come before the padding, where 8 - name.size() is unsigned and would wrap for a
  // longer name. The name is stored without conversion, so it has to be in code page 866 already.
  if (name.size() > 8) throw std::length_error("packet name over 8 bytes");
  PacketHeader header;
  header.nameLength = static_cast<std::uint8_t>(name.size());
  header.name = std::string(name) + std::string(8 - name.size(), filler);
  return header;
}

Bytes Encode(const HeaderTexts& texts) {
  return String(texts.text1) + String(texts.text2) + String(texts.text3);
}

Bytes Encode(const Question& question, Layout layout) {
  if (question.texts.size() > 8)
    throw std::invalid_argument("a question has at most 8 texts");
  Bytes out;
  // All eight texts are always stored, an absent one as a single 0 byte. A question with one text
  // of 11 characters takes 12 + 7 + 2 = 21 bytes in the {2.0x} layout.
  for (std::size_t i = 0; i < 8; ++i)
    out += String(i < question.texts.size() ? question.texts[i] : "");
  out += Word(question.word1);
  if (layout == Layout::k210) out += Word(question.word2);
  return out;
}

Bytes Encode(const Mark& mark) {
  return String(mark.text1) + String(mark.text2);
}

// 51 + 2 = 53 bytes, or 59 with the three further words of the {2.10 beta 2} layout.
Bytes Encode(const TestHeader& header, Layout layout) {
  Bytes out = FixedWidth(header.block, 51, "a test header's block");
  out += Word(header.word51);
  if (layout == Layout::k210)
    out += Word(header.word53) + Word(header.word55) + Word(header.word57);
  return out;
}

Bytes Encode(const TestEntry& entry, Layout layout) {
  return Encode(entry.header, layout) + static_cast<char>(entry.slot);
}

// 51 + 1 + 8 = 60 bytes; nameLength is written as it is set, without comparing it with the name.
Bytes Encode(const PacketHeader& header) {
  return FixedWidth(header.block, 51, "a packet header's block") +
         static_cast<char>(header.nameLength) +
         FixedWidth(header.name, 8, "a packet header's name field");
}

Bytes Encode(const QuestionList& list, Layout layout) {
  return EncodeList(list, kQuestionListType, [layout](const Question& q) {
    return Encode(q, layout);
  });
}

Bytes Encode(const MarkList& list) {
  Bytes out = EncodeList(list, kMarkListType,
                         [](const Mark& m) { return Encode(m); });
  // A missing list is the word 0 alone, so the flag byte must not follow it.
  if (!list.missing) out += static_cast<char>(list.duplicatesAllowed);
  return out;
}

Bytes Encode(const TestList& list, Layout layout) {
  return EncodeList(list, kTestListType, [layout](const TestEntry& e) {
    return Encode(e, layout);
  });
}

Bytes PacketFileBytes(const Packet& packet, Layout layout) {
  return Encode(packet.header) + Encode(packet.texts) +
         Encode(packet.tests, layout);
}

Bytes TestFileBytes(const TestFile& test, Layout layout) {
  Bytes out = Encode(test.header, layout) + Encode(test.texts) +
              Encode(test.questions, layout);
  // Unset marks add nothing, while a list marked missing adds the word 0, and an empty list adds
  // its type number, three words and flag, 9 bytes.
  if (test.marks) out += Encode(*test.marks);
  return out;
}

Bytes MarksFileBytes(const MarkList& marks) { return Encode(marks); }

}  // namespace zelm::packet
