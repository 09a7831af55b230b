// The conversion of one test file: its questions adjusted, its marks taken
// from MARKS.ZL where it has none, the new file written beside the packet.
#include <memory>

#include "driver/console.h"
#include "driver/conversion.h"
#include "driver/driver_state.h"
#include "driver/run_outcome.h"
#include "model/conversion_rules.h"
#include "model/format_level.h"
#include "model/lists.h"
#include "support/dos_literal.h"

namespace zelm {

namespace {

// The marks of MARKS.ZL in the current directory, or an empty list; `source`
// says which.
std::unique_ptr<MarkList> MarksFromMarksFile(MarksSource& source) {
  ConsoleWrite("\r\n  ? Нет оценок, читаем из MARKS.ZL..."_dos);
  auto work = std::make_unique<FileStream>("MARKS.ZL", ModeOpenRead);
  const bool opened = work->status == StatusOk;
  std::unique_ptr<MarkList> marks = work->ReadObject<MarkList>();
  if (work->status != StatusOk) {
    marks = std::make_unique<MarkList>(2, 2);
    source = opened ? MarksSource::kMarksFileDamaged : MarksSource::kMarksFileMissing;
    ConsoleWrite("\r\n  > Нет MARKS.ZL, оценки будут пустые"_dos);
  } else {
    source = MarksSource::kMarksFile;
    ConsoleWrite("\t  ...Завершено"_dos);
  }
  return marks;
}

}  // namespace

void ConvertTestFile(TestEntry& entry) {
  FormatLevel = LevelOld;
  FileStream& old = *entry.stream;
  if (old.status != StatusOk) {
    NoteFile(TestFileName(entry.slot));  // the file that did not open, not the one printed last
    FatalError("Нет доступа к файлу!"_dos);
  }
  old.SeekTo(TestHeader::kOldSize);  // the packet holds the header that counts
  ConsoleWrite(AfterFirstTest ? "\r >" : "\r>");
  ConsoleWrite("\r\n ? Файл теста: "_dos);
  ConsoleWrite(TestFileName(entry.slot));
  NoteFile(TestFileName(entry.slot));

  std::unique_ptr<HeaderTexts> texts = HeaderTexts::LoadFrom(old);
  std::unique_ptr<QuestionList> questions = old.ReadObject<QuestionList>();
  std::unique_ptr<MarkList> marks;
  MarksSource marksSource = MarksSource::kOwn;
  const std::int32_t size = old.Size();
  if (size != old.Position()) {
    marks = old.ReadObject<MarkList>();
  } else {
    marks = MarksFromMarksFile(marksSource);
  }
  if (old.status != StatusOk) FatalError("Ошибка при чтении файла!"_dos);

  const std::int16_t count = questions ? questions->count : 0;
  for (std::int16_t i = 0; i < count; ++i) {
    QuestionRecord& question = *questions->At(i);
    const QuestionWords words = ConvertedQuestionWords(question.word1, entry.header, FormNumber);
    question.word1 = words.word1;
    question.word2 = words.word2;
  }

  FormatLevel = LevelNew;
  const Text newName(TestFileName(NewPacketBase.view(), entry.slot));
  ConsoleWrite("\r >\r\n ? Новый файл теста: "_dos);
  ConsoleWrite(newName);
  NoteFile(newName);
  NoteTestBegun();
  auto work = std::make_unique<FileStream>(newName, ModeCreate);
  work->WriteBytes(entry.header.bytes, TestHeader::kSize);
  texts->StoreTo(*work);
  work->WriteObject(questions.get());
  work->WriteObject(marks.get());
  work->Close();  // a file that cannot be closed was not written
  if (work->status != StatusOk) FatalError("Ошибка при записи файла!"_dos);
  work.reset();
  NoteTest(entry.slot, count, marksSource);
  questions.reset();
  marks.reset();
  texts.reset();
}

}  // namespace zelm
