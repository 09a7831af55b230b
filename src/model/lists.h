// The lists of a test file, QuestionList and MarkList, and the type numbers
// of the data model's classes on disk.
#pragma once

#include <cstdint>
#include <memory>

#include "model/records.h"
#include "streams/collection.h"

namespace zelm {

// Type numbers of the data model's classes.
inline constexpr std::uint16_t TypeCollection = 50;
inline constexpr std::uint16_t TypeQuestionList = 20001;
inline constexpr std::uint16_t TypeTestList = 20002;
inline constexpr std::uint16_t TypeQuestionRecord = 20003;
inline constexpr std::uint16_t TypeHeaderTexts = 20004;
inline constexpr std::uint16_t TypeMarkEntry = 20005;
inline constexpr std::uint16_t TypeMarkList = 20006;

class QuestionList : public Collection {
 public:
  using Collection::Collection;
  static std::unique_ptr<QuestionList> LoadFrom(ObjectStream& stream) { return LoadCollection<QuestionList>(stream); }

  std::unique_ptr<BaseObject> ReadItem(ObjectStream& stream) override;
  void WriteItem(ObjectStream& stream, const BaseObject* item) const override;

  QuestionRecord* At(std::int16_t index) const { return static_cast<QuestionRecord*>(ItemAt(index)); }
};

// Marks in ascending order of the number in their text2; equal numbers allowed.
class MarkList : public SortedCollection {
 public:
  MarkList(std::int16_t initialLimit, std::int16_t growBy);
  static std::unique_ptr<MarkList> LoadFrom(ObjectStream& stream) { return LoadCollection<MarkList>(stream); }

  std::unique_ptr<BaseObject> ReadItem(ObjectStream& stream) override;
  void WriteItem(ObjectStream& stream, const BaseObject* item) const override;
  std::int16_t Compare(const BaseObject* key1, const BaseObject* key2) const override;

  MarkEntry* At(std::int16_t index) const { return static_cast<MarkEntry*>(ItemAt(index)); }
};

}  // namespace zelm
