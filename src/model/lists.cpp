// QuestionList and MarkList: their items travel bare, without type numbers.
#include "model/lists.h"

#include "streams/object_stream.h"
#include "support/text_module.h"

namespace zelm {

// Passes each item to its record class's own LoadFrom and StoreTo. The casts are unchecked, so a
// QuestionList may hold only QuestionRecord objects and a MarkList only MarkEntry objects.
std::unique_ptr<BaseObject> QuestionList::ReadItem(ObjectStream& stream) { return QuestionRecord::LoadFrom(stream); }

void QuestionList::WriteItem(ObjectStream& stream, const BaseObject* item) const {
  if (item != nullptr) static_cast<const QuestionRecord*>(item)->StoreTo(stream);
}

MarkList::MarkList(std::int16_t initialLimit, std::int16_t growBy) : SortedCollection(initialLimit, growBy) {
  // Compare returns 0 for different marks with the same number, and the list has to hold both.
  duplicatesAllowed = 1;
}

std::unique_ptr<BaseObject> MarkList::ReadItem(ObjectStream& stream) { return MarkEntry::LoadFrom(stream); }

void MarkList::WriteItem(ObjectStream& stream, const BaseObject* item) const {
  if (item != nullptr) static_cast<const MarkEntry*>(item)->StoreTo(stream);
}

std::int16_t MarkList::Compare(const BaseObject* key1, const BaseObject* key2) const {
  std::uint8_t unused;
  // Compared as numbers, "9" comes before "10"; as text it would come after.
  const std::int32_t first = TextToInt(OptionalToText(static_cast<const MarkEntry*>(key1)->text2), unused);
  const std::int32_t second = TextToInt(OptionalToText(static_cast<const MarkEntry*>(key2)->text2), unused);
  return first < second ? -1 : first > second ? 1 : 0;
}

}  // namespace zelm
