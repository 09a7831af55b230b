// What a stream is reading at the moment, for readers that say where a file
// went wrong: the loaders mark each part they read (a list's words, its
// items, a record's texts and words) on the stream's watch, when it has one.
// Without a watch a mark costs one test of a null pointer.
#pragma once

#include <cstdint>

#include "streams/object_stream.h"

namespace zelm {

enum class ReadPart : std::uint8_t {
  kTypeNumber,      // the 16-bit type number in front of an object
  kListWords,       // count, limit and delta of a list
  kItem,            // item `number` (1-based) of a list
  kText,            // text `number` (1-based) of a record
  kWord1,
  kWord2,
  kDuplicatesFlag,  // the duplicatesAllowed byte behind a sorted list
  kEntryHeader,     // the header of a test entry
  kSlot,            // the slot byte of a test entry
};

class ReadWatch {
 public:
  virtual void Enter(ReadPart part, int number) = 0;
  virtual void Leave() = 0;

 protected:
  ~ReadWatch() = default;
};

// Marks one part for as long as it lives.
class ReadScope {
 public:
  ReadScope(const ObjectStream& stream, ReadPart part, int number = 0) : watch_(stream.watch) {
    if (watch_ != nullptr) watch_->Enter(part, number);
  }
  ~ReadScope() {
    if (watch_ != nullptr) watch_->Leave();
  }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  ReadWatch* watch_;
};

}  // namespace zelm
