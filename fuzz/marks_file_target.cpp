// Fuzz target: MARKS.ZL, read from the current directory as the marks
// fallback of a test reads it: one stored MarkList.
//
// Checks: a list that is kept is well formed, holds a mark in every place and
// adds up to the bytes it came from; its marks compare consistently by the
// numbers in their text2, whatever the text (each equal to itself, the
// order of a pair the reverse of the reversed pair);
// a refused list (another list's type number, a count no list can have) is
// refused before anything of it is used; the file
// stays as it was and is closed again.
#include <memory>

#include "fuzz_support.h"
#include "model/format_level.h"

namespace zelm::fuzz {
namespace {

void Run(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  PutFile("MARKS.ZL", bytes);

  FormatLevel = LevelOld;
  auto work = std::make_unique<FileStream>("MARKS.ZL", ModeOpenRead);
  ZELM_FUZZ_CHECK(work->status == StatusOk);
  std::unique_ptr<MarkList> marks = work->ReadObject<MarkList>();
  if (marks) ZELM_FUZZ_CHECK(WellFormed(*marks));
  if (work->status == StatusOk) {
    ZELM_FUZZ_CHECK(static_cast<std::size_t>(work->Position()) == StoredSize(marks.get()));
    for (std::int16_t i = 0; marks && i < marks->count; ++i) {
      const BaseObject* mark = marks->ItemAt(i);
      ZELM_FUZZ_CHECK(mark != nullptr);
      for (std::int16_t j = 0; j < marks->count && j < 8; ++j) {
        const std::int16_t c = marks->Compare(mark, marks->ItemAt(j));
        ZELM_FUZZ_CHECK(c >= -1 && c <= 1 && marks->Compare(marks->ItemAt(j), mark) == -c);
        if (i == j) ZELM_FUZZ_CHECK(c == 0);
      }
    }
  } else {
    switch (work->status) {
      case StatusUnregisteredType:
        ZELM_FUZZ_CHECK(marks == nullptr);
        ZELM_FUZZ_CHECK(static_cast<std::uint16_t>(work->errorDetail) != TypeMarkList);
        break;
      case StatusAccessFailed:  // a count no list can have: no mark is read
        ZELM_FUZZ_CHECK(work->errorDetail == 0);
        ZELM_FUZZ_CHECK(marks != nullptr && marks->count == 0);
        break;
      case StatusPastEnd:
        break;
      default:
        ZELM_FUZZ_CHECK(!"an unexpected failure");
    }
  }
  work.reset();
  marks.reset();
  CheckInputKeptAndClosed("MARKS.ZL", bytes);
}

}  // namespace
}  // namespace zelm::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelm::fuzz::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelm::fuzz::Run(data, size);
  return 0;
}
