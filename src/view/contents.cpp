// The contents of a packet, test or marks file, gathered for a person.
#include "view/contents.h"

#include <memory>

#include "compat/for_overwrite.h"
#include "view/text_forms.h"

namespace zelm::view {

namespace {

// Turns a file that was read, or failed to read, into plain UTF-8 data that a page can be made
// from. ContentsOf fills in a packet, a lone test or a marks file; for a packet it only lists the
// test files, and the caller passes each to TestOf with the contents' testLayout. Both go through
// Problem before they touch `chosen`, and both use FillTest for a test's parts.
std::string LayoutOf(const FileView& view) {
  if (view.chosen == nullptr) return "";
  if (view.both) return std::string("форматы ") + LayoutLabel(Layout::kOld) + " и " + LayoutLabel(Layout::kNew);
  return std::string("формат ") + LayoutLabel(view.chosen->layout);
}

// Why a file cannot be shown, and what failed in each layout; false when it can be.
bool Problem(const FileView& view, std::string& problem, std::vector<std::string>& lines) {
  // A file that didn't open has only its open error. One that opened but read in no layout gets a
  // line for each layout tried.
  if (!view.opened()) {
    problem = "файл не читается: " + view.openError;
    return true;
  }
  if (view.chosen != nullptr) return false;
  problem = view.readings.size() == 1
                ? std::string("файл повреждён: не читается в формате ") + LayoutLabel(view.readings[0].layout)
                : std::string("файл повреждён: не читается ни в одном формате");
  for (const Reading& reading : view.readings)
    lines.push_back(std::string(LayoutLabel(reading.layout)) + ": смещение " + Grouped(reading.failure.offset) + ": " +
                    reading.failure.message);
  return true;
}

std::vector<std::string> TextsOf(const HeaderTexts& texts) {
  std::vector<std::string> out;
  for (const OptionalString* text : {&texts.text1, &texts.text2, &texts.text3})
    if (!text->none()) out.push_back(Utf8Text(text->view()));
  return out;
}

std::vector<MarkContents> MarksOf(const MarkList* marks) {
  std::vector<MarkContents> out;
  if (marks == nullptr) return out;
  for (std::int16_t i = 0; i < marks->count; ++i) {
    const auto& mark = *static_cast<const MarkEntry*>(marks->ItemAt(i));
    out.push_back({Utf8Text(mark.text1.view()), Utf8Text(mark.text2.view())});
  }
  return out;
}

// The name and the wanted parts are set before the check, so a test that fails still carries them.
void FillTest(const FileView& view, TestContents& test, bool questions, bool marks) {
  test.file = view.shown;
  test.withQuestions = questions;
  test.withMarks = marks;
  if (Problem(view, test.problem, test.problemLines)) {
    test.good = false;
    return;
  }
  const Reading& reading = *view.chosen;
  test.trailing = view.trailing();
  if (reading.texts) test.texts = TextsOf(*reading.texts);
  if (questions && reading.questions != nullptr) {
    for (std::int16_t i = 0; i < reading.questions->count; ++i) {
      const QuestionRecord& record = *reading.questions->At(i);
      QuestionContents question;
      question.number = i + 1;
      question.text = Utf8Text(record.texts[0].view());
      // Text 0 is the question, so the index is the answer's number. Numbers keep their gaps: if
      // text 1 is empty, the first answer listed has number 2.
      for (int t = 1; t < 8; ++t)
        if (!record.texts[t].none()) question.answers.push_back({t, Utf8Text(record.texts[t].view())});
      test.questions.push_back(std::move(question));
    }
  }
  if (marks) {
    // Tells a file that ends before its marks from one whose list is empty; `marks` is empty in
    // both cases.
    test.marksState = reading.marksStored ? MarksState::kListed : MarksState::kNotStored;
    test.marks = MarksOf(reading.marks.get());
  }
}

}  // namespace

std::string Counted(std::uint64_t number, const char* one, const char* few, const char* many) {
  const std::uint64_t tens = number % 100, units = number % 10;
  // The last two digits go first, since 11 to 14 take the third form: 112 gives "тестов", though 2
  // and 22 give "теста", and 21 gives "тест".
  const char* word = (tens >= 11 && tens <= 14) ? many : units == 1 ? one : (units >= 2 && units <= 4) ? few : many;
  return Grouped(number) + " " + word;
}

std::string Utf8Text(std::string_view dos) {
  // FormsRoom gives the room for the text's written-out forms, and the buffer is left unset.
  // AppendForms returns the length used, and only that much is copied.
  const auto room = MakeForOverwrite<char[]>(FormsRoom(dos.size()));
  return std::string(room.get(), AppendForms(room.get(), dos, Escape::kPlain));
}

TestContents TestOf(const TestFileRef& ref, std::optional<Layout> layout, bool questions, bool marks) {
  TestContents test;
  test.number = ref.entry;
  test.file = ref.shown;
  // Without a number there is no file to read, so this comes before ReadFileView.
  if (ref.slot == 0) {
    test.problem = "нет свободного номера для файла теста";
    test.good = false;
    return test;
  }
  const FileView file = ReadFileView(ref.shown, ref.dosName, FileKind::kTest, layout);
  // An entry that stores no number and has no file is no fault: `good` stays true, though
  // `problem` says why nothing is shown. A missing file whose number is stored goes to FillTest
  // and is reported as unreadable.
  if (ref.storedSlot == 0 && !file.opened() && file.missing) {
    test.problem = "файла теста нет: при конвертации здесь будет пустой тест";
  } else {
    FillTest(file, test, questions, marks);
  }
  return test;
}

std::string PacketTitle(const std::string& packetName) {
  return packetName.empty() ? std::string("Пакет тестов") : "Пакет тестов " + packetName;
}

FileContents ContentsOf(const FileView& view, bool questions, bool marks) {
  FileContents contents;
  contents.directory = view.directory;
  contents.kind = view.kind;
  contents.file = view.shown;
  contents.layout = LayoutOf(view);
  contents.questions = questions;
  contents.marks = marks;
  if (Problem(view, contents.problem, contents.problemLines)) return contents;
  const Reading& reading = *view.chosen;
  contents.trailing = view.trailing();
  switch (view.kind) {
    case FileKind::kPacket: {
      const PacketHeader& header = reading.packetHeader;
      // The length byte comes from the file and may exceed the field: 200 is cut to kNameCapacity,
      // so nothing behind the name is read.
      const std::size_t length =
          std::min<std::size_t>(header.bytes[PacketHeader::kNameAt], PacketHeader::kNameCapacity);
      contents.packetName =
          Utf8Text({reinterpret_cast<const char*>(header.bytes + PacketHeader::kNameAt + 1), length});
      contents.texts = TextsOf(*reading.texts);
      contents.testFiles = TestFilesOf(view);
      // A packet that reads in both layouts doesn't settle the one for its tests, so testLayout
      // stays empty and either is tried.
      if (!view.both) contents.testLayout = reading.layout;
      break;
    }
    case FileKind::kTest:
      FillTest(view, contents.test, questions, marks);
      break;
    case FileKind::kMarks:
      // A marks file borrows the test's contents for its marks alone; the rest of `test` keeps its
      // defaults.
      contents.test.file = view.shown;
      contents.test.marks = MarksOf(reading.marks.get());
      break;
  }
  return contents;
}

}  // namespace zelm::view
