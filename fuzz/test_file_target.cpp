// Fuzz target: an old test file behind its 53-byte header. The input goes
// into a test file that is read as the conversion of a test reads it (the
// texts, the questions, the marks when bytes remain), then written anew in
// the {2.10 beta 2} layout as the conversion writes it.
//
// Checks: the readers never leave a list outside 0 <= count <= limit <= 255;
// a refused list is refused with its own kind of failure (a count no list
// can have: a read failure with detail 0; another type number: that number,
// never the list's own); after
// a failure Size and Position give -1; a good read is written back in exactly
// the size its parts add up to, with the texts' bytes unchanged; the old file
// stays as it was; every handle is closed again.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "model/format_level.h"

namespace zelm::fuzz {
namespace {

constexpr char kOldName[] = "C:\\OLD.1";
constexpr char kNewName[] = "C:\\NEW.1";

// Every failure the readers of a test file may record.
bool ReadFailure(const ObjectStream& stream) {
  switch (stream.status) {
    case StatusAccessFailed: return stream.errorDetail == 0;  // a list count no list can have
    case StatusPastEnd: return stream.errorDetail == 0;
    case StatusUnregisteredType: return true;
    default: return false;
  }
}

void Run(const std::uint8_t* data, std::size_t size) {
  // The old file's own header is skipped by the reader, whatever it holds.
  const std::string oldBytes = std::string(TestHeader::kOldSize, '\xA5') + std::string(reinterpret_cast<const char*>(data), size);
  PutFile(kOldName, oldBytes);

  FormatLevel = LevelOld;
  auto old = std::make_unique<FileStream>(kOldName, ModeOpenReadWrite);
  ZELM_FUZZ_CHECK(old->status == StatusOk);
  old->SeekTo(TestHeader::kOldSize);
  std::unique_ptr<HeaderTexts> texts = HeaderTexts::LoadFrom(*old);
  const bool textsRead = old->status == StatusOk;
  std::unique_ptr<QuestionList> questions = old->ReadObject<QuestionList>();
  if (textsRead && old->status == StatusUnregisteredType)
    ZELM_FUZZ_CHECK(static_cast<std::uint16_t>(old->errorDetail) != TypeQuestionList);
  const bool questionsRead = old->status == StatusOk;
  std::unique_ptr<MarkList> marks;
  const std::int32_t fileSize = old->Size();
  const std::int32_t position = old->Position();
  const bool ownMarks = fileSize != position;
  if (ownMarks) {
    marks = old->ReadObject<MarkList>();
    if (questionsRead && old->status == StatusUnregisteredType)
      ZELM_FUZZ_CHECK(static_cast<std::uint16_t>(old->errorDetail) != TypeMarkList);
  } else {
    // The conversion takes the marks from MARKS.ZL here; an empty list
    // stands in for them.
    marks = std::make_unique<MarkList>(2, 2);
  }

  ZELM_FUZZ_CHECK(texts != nullptr);
  if (questions) ZELM_FUZZ_CHECK(WellFormed(*questions));
  if (marks) ZELM_FUZZ_CHECK(WellFormed(*marks));

  if (old->status != StatusOk) {
    ZELM_FUZZ_CHECK(ReadFailure(*old));
    ZELM_FUZZ_CHECK(old->Size() == -1 && old->Position() == -1);
    // A failed read leaves zero fields, never items past the list's count.
    if (questions)
      for (std::int16_t i = 0; i < questions->count; ++i) ZELM_FUZZ_CHECK(questions->At(i) != nullptr);
  } else {
    ZELM_FUZZ_CHECK(position >= static_cast<std::int32_t>(TestHeader::kOldSize));
    const std::int32_t endOfLists = old->Position();
    ZELM_FUZZ_CHECK(endOfLists <= fileSize);
    // What was read adds up to the bytes it came from.
    const std::size_t consumed = StoredSize(*texts) + StoredSize(questions.get()) + (ownMarks ? StoredSize(marks.get()) : 0);
    ZELM_FUZZ_CHECK(consumed == static_cast<std::size_t>(endOfLists) - TestHeader::kOldSize);
    for (std::int16_t i = 0; questions && i < questions->count; ++i) {
      ZELM_FUZZ_CHECK(questions->At(i) != nullptr);
      ZELM_FUZZ_CHECK(questions->At(i)->word2 == 0);
    }
    for (std::int16_t i = 0; marks && i < marks->count; ++i) {
      ZELM_FUZZ_CHECK(marks->ItemAt(i) != nullptr);
      // The order of marks by the number in their text2: any text compares.
      const std::int16_t c = marks->Compare(marks->ItemAt(i), marks->ItemAt(0));
      ZELM_FUZZ_CHECK(c >= -1 && c <= 1);
      ZELM_FUZZ_CHECK(marks->Compare(marks->ItemAt(0), marks->ItemAt(i)) == -c);
    }

    // Written anew as the conversion writes it: 6 bytes more in the header,
    // 2 more per question.
    for (std::int16_t i = 0; questions && i < questions->count; ++i) {
      questions->At(i)->word1 = static_cast<std::uint16_t>(questions->At(i)->word1 + 0x0200);
      questions->At(i)->word2 = 0x0101;
    }
    FormatLevel = LevelNew;
    TestHeader header;
    {
      auto work = std::make_unique<FileStream>(kNewName, ModeCreate);
      work->WriteBytes(header.bytes, TestHeader::kSize);
      texts->StoreTo(*work);
      work->WriteObject(questions.get());
      work->WriteObject(marks.get());
      ZELM_FUZZ_CHECK(work->status == StatusOk);
    }
    const std::string written = FileBytes(kNewName);
    const std::size_t questionCount = questions ? static_cast<std::size_t>(questions->count) : 0;
    ZELM_FUZZ_CHECK(written.size() == TestHeader::kSize + StoredSize(*texts) + StoredSize(questions.get()) + StoredSize(marks.get()));
    ZELM_FUZZ_CHECK(written.size() == TestHeader::kSize + consumed + 2 * questionCount + (ownMarks ? 0 : 9));
    ZELM_FUZZ_CHECK(written.compare(TestHeader::kSize, StoredSize(*texts), oldBytes, TestHeader::kOldSize, StoredSize(*texts)) == 0);
  }

  old.reset();
  CheckInputKeptAndClosed(kOldName, oldBytes);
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
