// Loading and storing the small records in either layout.
#include "model/records.h"

#include "model/format_level.h"
#include "streams/object_stream.h"
#include "streams/read_watch.h"
#include "support/bytes.h"

namespace zelm {

// Moves each record between memory and an ObjectStream field by field, with nothing written here
// to mark where a field or record begins, so each StoreTo must keep exactly the order its LoadFrom
// reads. FormatLevel, shared by the whole thread, is consulted at each question and must match the
// bytes being read.
constinit thread_local std::uint16_t FormatLevel = LevelNew;
constinit thread_local std::uint8_t QuestionCounter = 0;

namespace {

OptionalString ReadText(ObjectStream& stream, int number) {
  const ReadScope scope(stream, ReadPart::kText, number);
  return stream.ReadString();
}

std::uint16_t ReadWord(ObjectStream& stream, ReadPart part) {
  const ReadScope scope(stream, part);
  unsigned char bytes[2];
  stream.ReadBytes(bytes, 2);
  return LoadWord(bytes);
}

void WriteWord(ObjectStream& stream, std::uint16_t value) {
  unsigned char bytes[2];
  StoreWord(bytes, value);
  stream.WriteBytes(bytes, 2);
}

}  // namespace

std::unique_ptr<HeaderTexts> HeaderTexts::LoadFrom(ObjectStream& stream) {
  auto record = std::make_unique<HeaderTexts>();
  record->text1 = ReadText(stream, 1);
  record->text2 = ReadText(stream, 2);
  record->text3 = ReadText(stream, 3);
  return record;
}

void HeaderTexts::StoreTo(ObjectStream& stream) const {
  stream.WriteString(text1);
  stream.WriteString(text2);
  stream.WriteString(text3);
}

std::unique_ptr<MarkEntry> MarkEntry::LoadFrom(ObjectStream& stream) {
  auto record = std::make_unique<MarkEntry>();
  record->text1 = ReadText(stream, 1);
  record->text2 = ReadText(stream, 2);
  return record;
}

void MarkEntry::StoreTo(ObjectStream& stream) const {
  stream.WriteString(text1);
  stream.WriteString(text2);
}

std::unique_ptr<QuestionRecord> QuestionRecord::LoadFrom(ObjectStream& stream) {
  auto record = std::make_unique<QuestionRecord>();
  for (int i = 0; i < 8; ++i) record->texts[i] = ReadText(stream, i + 1);
  record->word1 = ReadWord(stream, ReadPart::kWord1);
  // In the {2.0x} layout no bytes are consumed here and word2 keeps its initial 0.
  if (LayoutTest()) record->word2 = ReadWord(stream, ReadPart::kWord2);
  // Counting from 0, the first question gets 1, the 255th 255 and the 256th wraps to 0, so numbers
  // can repeat.
  record->sequence = ++QuestionCounter;
  return record;
}

void QuestionRecord::StoreTo(ObjectStream& stream) const {
  for (const OptionalString& text : texts) stream.WriteString(text);
  WriteWord(stream, word1);
  // The level at store time decides, not the one at load: a question loaded at 0x102F and stored
  // at 0x110F grows by two bytes.
  if (LayoutTest()) WriteWord(stream, word2);
}

}  // namespace zelm
