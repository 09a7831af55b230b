// The small records of packet and test files: the three header texts, a
// question with its eight texts and two words, a mark with its two texts.
// Questions and marks are made by the hundred for every test, so they live
// in kept blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "streams/base_object.h"
#include "support/block_store.h"
#include "support/text.h"

namespace zelm {

class ObjectStream;

class HeaderTexts : public BaseObject {
 public:
  static std::unique_ptr<HeaderTexts> LoadFrom(ObjectStream& stream);
  void StoreTo(ObjectStream& stream) const;

  OptionalString text1, text2, text3;
};

class MarkEntry : public BaseObject, public KeptInBlocks {
 public:
  static std::unique_ptr<MarkEntry> LoadFrom(ObjectStream& stream);
  void StoreTo(ObjectStream& stream) const;

  OptionalString text1;
  OptionalString text2;  // a whole number in text form: the key of a MarkList
};

// Counts the questions loaded in this run, modulo 256.
extern constinit thread_local std::uint8_t QuestionCounter;

class QuestionRecord : public BaseObject, public KeptInBlocks {
 public:
  static std::unique_ptr<QuestionRecord> LoadFrom(ObjectStream& stream);
  void StoreTo(ObjectStream& stream) const;

  OptionalString texts[8];
  std::uint16_t word1 = 0;
  std::uint16_t word2 = 0;     // the {2.0x} layout has no word2
  std::uint8_t sequence = 0;   // load number, never stored
};

}  // namespace zelm
