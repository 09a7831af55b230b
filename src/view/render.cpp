// The plain renderings of a file for its reader and in detail, the JSON
// rendering, and the lines of a check.
#include "view/render.h"

#include <cstdio>
#include <string>

namespace zelm::view {

namespace {

// Writes a file's contents out in four ways: a Russian text for its reader, a detailed text, a
// JSON document and the verdict of a check. RenderContents works from a prepared FileContents; the
// other three take a FileView and ask first whether it opened, then whether a reading was chosen,
// before they use that reading. The helpers keep no state between calls and write to Output in the
// order of the result, so moving a call moves its text. The JSON helpers leave some commas and
// braces to their callers.
std::string_view Block(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

// Four upper-case hex digits, padded with zeros: 255 gives 0x00FF. With the closing zero that is
// seven characters, which fit in the array of eight.
std::string Word(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string_view PacketName(const PacketHeader& header) {
  // The name is a length byte followed by a field of kNameCapacity bytes. The byte may claim more
  // than the field holds, so it is cut to the capacity, or the view would run past the field. The
  // view points into `header` and lasts no longer than it does.
  const std::size_t length = std::min<std::size_t>(header.bytes[PacketHeader::kNameAt], PacketHeader::kNameCapacity);
  return Block(header.bytes + PacketHeader::kNameAt + 1, length);
}

const char* KindTitle(FileKind kind) {
  switch (kind) {
    case FileKind::kPacket: return "packet file";
    case FileKind::kTest: return "test file";
    case FileKind::kMarks: return "marks file";
  }
  // Reached only by a value outside the enumeration. With no default case, compilers can warn when
  // a new kind is left out of the switch.
  return "";
}

const char* KindInRussian(FileKind kind) {
  switch (kind) {
    case FileKind::kPacket: return "файл пакета";
    case FileKind::kTest: return "файл теста";
    case FileKind::kMarks: return "файл оценок";
  }
  return "";
}

std::string TrailingBytes(std::uint64_t count) {
  return Counted(count, "лишний байт", "лишних байта", "лишних байт");
}

// Needs a chosen reading unless `both` is set; RenderDetails has returned before this when there
// is none. The bytes left behind are those of the other layout: if it consumed 990 of 1,000, the
// line names 10.
std::string LayoutLine(const FileView& view) {
  if (view.both) return "layouts {2.0x} and {2.10 beta 2} (reads the same in both)";
  std::string line = std::string("layout ") + LayoutLabel(view.chosen->layout);
  if (const Reading* other = view.alsoReads())
    line += std::string(" (also reads as ") + LayoutLabel(other->layout) + ", leaving " +
            Grouped(view.size - other->consumed) + " bytes behind)";
  return line;
}

// ---- plain text ----

void TextLine(Output& out, std::string_view indent, std::string_view label, const OptionalString& text) {
  out << indent << label;
  // A text that is none leaves the label alone on its line; an empty text that is not none still
  // puts two spaces behind it, which tells the two apart.
  if (!text.none()) {
    out << "  ";
    out.Text(text.view());
  }
  out << "\n";
}

void TextTestHeader(Output& out, std::string_view indent, const TestHeader& header, Layout layout) {
  out << indent << "block   ";
  out.Hex(Block(header.bytes, TestHeader::kWord51At));
  out << "\n" << indent << "word51  " << Word(header.Word51());
  if (layout == Layout::kNew)
    out << "  word53  " << Word(header.Word53()) << "  word55  " << Word(header.Word55()) << "  word57  "
        << Word(header.Word57());
  out << "\n";
}

void TextHeaderTexts(Output& out, const HeaderTexts& texts) {
  out << "  headerTexts\n";
  TextLine(out, "    ", "text1", texts.text1);
  TextLine(out, "    ", "text2", texts.text2);
  TextLine(out, "    ", "text3", texts.text3);
}

std::string ListWords(const Collection& list) {
  return "count " + std::to_string(list.count) + ", limit " + std::to_string(list.limit) + ", delta " +
         std::to_string(list.delta);
}

void TextPacket(const FileView& view, const Reading& reading, Output& out) {
  out << "  packetHeader\n    block       ";
  out.Hex(Block(reading.packetHeader.bytes, PacketHeader::kNameAt));
  out << "\n    packetName  ";
  out.Text(PacketName(reading.packetHeader));
  // The length byte goes out as stored, even where PacketName cut it, and the name field goes out
  // whole, so bytes behind the end of the name are seen too.
  out << "  (length " << static_cast<long long>(reading.packetHeader.bytes[PacketHeader::kNameAt])
      << ", bytes ";
  out.Hex(Block(reading.packetHeader.bytes + PacketHeader::kNameAt + 1, PacketHeader::kNameCapacity), " ");
  out << ")\n";
  TextHeaderTexts(out, *reading.texts);
  if (reading.tests == nullptr) {
    out << "  testList  none (stored as the word 0)\n";
    return;
  }
  const StoredTestList& tests = *reading.tests;
  out << "  testList  " << static_cast<long long>(tests.count) << (tests.count == 1 ? " test" : " tests") << " ("
      << ListWords(tests) << ")\n";
  // Runs in parallel with the list: the reference at i is taken for entry i, so there must be one
  // for each entry, in list order.
  const std::vector<TestFileRef> files = TestFilesOf(view);
  for (std::int16_t i = 0; i < tests.count; ++i) {
    const TestFileRef& file = files[static_cast<std::size_t>(i)];
    out << "    entry " << static_cast<long long>(i + 1) << "  ";
    // storedSlot is what the entry holds, slot what it ends up with. Stored 0 and slot 3 give
    // "slot 0 (a conversion gives it slot 3)" and then the file name; with both 0 no name follows.
    if (file.storedSlot != 0) {
      out << "slot " << static_cast<long long>(file.storedSlot);
    } else if (file.slot != 0) {
      out << "slot 0 (a conversion gives it slot " << static_cast<long long>(file.slot) << ")";
    } else {
      out << "slot 0 (no slot is free)";
    }
    if (file.slot != 0) out << "  " << file.shown;
    out << "\n";
    TextTestHeader(out, "      ", tests.At(i)->header, reading.layout);
  }
}

void TextMarks(Output& out, const MarkList* marks) {
  if (marks == nullptr) {
    out << "  markList  none (stored as the word 0)\n";
    return;
  }
  out << "  markList  " << static_cast<long long>(marks->count) << (marks->count == 1 ? " mark" : " marks") << " ("
      << ListWords(*marks) << ", duplicatesAllowed " << static_cast<long long>(marks->duplicatesAllowed) << ")\n";
  for (std::int16_t i = 0; i < marks->count; ++i) {
    const auto& mark = *static_cast<const MarkEntry*>(marks->ItemAt(i));
    out << "    mark " << static_cast<long long>(i + 1) << "  text2 ";
    out.Text(mark.text2.view());
    out << "  text1 ";
    out.Text(mark.text1.view());
    out << "\n";
  }
}

// What `parts` turns off vanishes without a line, while a list that the file lacks is reported as
// such. The header and its texts do not depend on `parts`.
void TextTest(const Reading& reading, Output& out, TextParts parts) {
  out << "  header\n";
  TextTestHeader(out, "    ", reading.testHeader, reading.layout);
  TextHeaderTexts(out, *reading.texts);
  if (parts.questions) {
    if (reading.questions == nullptr) {
      out << "  questionList  none (stored as the word 0)\n";
    } else {
      const QuestionList& questions = *reading.questions;
      out << "  questionList  " << static_cast<long long>(questions.count)
          << (questions.count == 1 ? " question" : " questions") << " (" << ListWords(questions) << ")\n";
      for (std::int16_t i = 0; i < questions.count; ++i) {
        const QuestionRecord& question = *questions.At(i);
        out << "    question " << static_cast<long long>(i + 1) << "  word1 " << Word(question.word1);
        if (reading.layout == Layout::kNew) out << "  word2 " << Word(question.word2);
        out << "\n";
        for (int t = 0; t < 8; ++t) TextLine(out, "      ", "text" + std::to_string(t + 1), question.texts[t]);
      }
    }
  }
  if (!parts.marks) return;
  // Asked before the pointer is passed on: TextMarks reports a null list as stored with the word
  // 0, which is untrue of a file that ends behind its questions.
  if (!reading.marksStored) {
    out << "  markList  not stored: the file ends behind its questions (a conversion takes MARKS.ZL)\n";
  } else {
    TextMarks(out, reading.marks.get());
  }
}

// ---- for the reader ----

void ContentsProblem(Output& out, std::string_view indent, const std::string& problem,
                     const std::vector<std::string>& lines) {
  out << indent << problem << "\n";
  for (const std::string& line : lines) out << indent << "  " << line << "\n";
}

void ContentsTexts(Output& out, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  out << "\n";
  for (const std::string& text : texts) out << "  " << text << "\n";
}

void ContentsTrailing(Output& out, std::uint64_t trailing) {
  if (trailing > 0)
    out << "\n  (в конце файла " << TrailingBytes(trailing) << "; конвертер их не берёт)\n";
}

void ContentsMarks(Output& out, const TestContents& test) {
  out << "\n";
  // Must come before the test for an empty list: marks that the file does not store are taken from
  // MARKS.ZL in a conversion, and "Оценок нет" would tell the reader otherwise.
  if (test.marksState == MarksState::kNotStored) {
    out << "  Оценки: в файле теста их нет, при конвертации они берутся из MARKS.ZL\n";
    return;
  }
  if (test.marks.empty()) {
    out << "  Оценок нет.\n";
    return;
  }
  out << "  Оценки:\n";
  for (const MarkContents& mark : test.marks) {
    out << "    " << (mark.name.empty() ? std::string_view("(без названия)") : std::string_view(mark.name));
    if (!mark.from.empty()) out << " — от " << mark.from;
    out << "\n";
  }
}

void ContentsTest(Output& out, const TestContents& test) {
  // A problem takes the place of everything else: texts, questions, marks and trailing bytes are
  // not shown for such a test.
  if (!test.problem.empty()) {
    ContentsProblem(out, "  ", test.problem, test.problemLines);
    return;
  }
  ContentsTexts(out, test.texts);
  if (test.withQuestions) {
    // Said only when questions are wanted; with withQuestions off, nothing is said about them
    // rather than that there are none.
    if (test.questions.empty()) out << "\n  Вопросов нет.\n";
    for (const QuestionContents& question : test.questions) {
      out << "\n  Вопрос " << static_cast<long long>(question.number) << ".";
      if (!question.text.empty()) out << " " << question.text;
      out << "\n";
      for (const AnswerContents& answer : question.answers)
        out << "    " << static_cast<long long>(answer.number) << ") " << answer.text << "\n";
    }
  }
  if (test.withMarks) ContentsMarks(out, test);
  ContentsTrailing(out, test.trailing);
}

// ---- JSON ----

// The keys of a question's texts, each with what goes before it.
constexpr std::string_view kJsonTextKeys[8] = {"\"text1\":",  ",\"text2\":", ",\"text3\":", ",\"text4\":",
                                               ",\"text5\":", ",\"text6\":", ",\"text7\":", ",\"text8\":"};

// Writes one member with no comma on either side and no braces around the whole, so the caller
// places them: JsonPacket writes "}," before it, JsonTest a comma.
void JsonHeaderTexts(Output& out, const HeaderTexts& texts) {
  out << "\"headerTexts\":{\"text1\":";
  out.JsonText(texts.text1.view());
  out << ",\"text2\":";
  out.JsonText(texts.text2.view());
  out << ",\"text3\":";
  out.JsonText(texts.text3.view());
  out << "}";
}

// Gives a whole object, to stand behind a key or "header": that the caller has written. In the old
// layout the keys word53 to word57 are absent, not null.
void JsonTestHeader(Output& out, const TestHeader& header, Layout layout) {
  out << "{\"block\":\"";
  out.Hex(Block(header.bytes, TestHeader::kWord51At));
  out << "\",\"word51\":" << static_cast<long long>(header.Word51());
  if (layout == Layout::kNew)
    out << ",\"word53\":" << static_cast<long long>(header.Word53()) << ",\"word55\":"
        << static_cast<long long>(header.Word55()) << ",\"word57\":" << static_cast<long long>(header.Word57());
  out << "}";
}

// No braces, so that callers can put duplicatesAllowed and items into the same object.
void JsonListWords(Output& out, const Collection& list) {
  out << "\"count\":" << static_cast<long long>(list.count) << ",\"limit\":" << static_cast<long long>(list.limit)
      << ",\"delta\":" << static_cast<long long>(list.delta);
}

// Begins with its key and no comma: JsonTest and RenderJson each put one in front.
void JsonMarks(Output& out, const MarkList* marks) {
  out << "\"markList\":";
  if (marks == nullptr) {
    out << "null";
    return;
  }
  out << "{";
  JsonListWords(out, *marks);
  out << ",\"duplicatesAllowed\":" << static_cast<long long>(marks->duplicatesAllowed) << ",\"items\":[";
  for (std::int16_t i = 0; i < marks->count; ++i) {
    const auto& mark = *static_cast<const MarkEntry*>(marks->ItemAt(i));
    out << (i == 0 ? "{\"text1\":" : ",{\"text1\":");
    out.JsonText(mark.text1.view());
    out << ",\"text2\":";
    out.JsonText(mark.text2.view());
    out << "}";
  }
  out << "]}";
}

// Continues the object that RenderJson opened, hence the comma at the start. RenderJson also
// writes the closing brace, so the early return on a missing list still leaves a complete
// document.
void JsonPacket(const FileView& view, const Reading& reading, Output& out, const NestedTest& nested) {
  out << ",\"packetHeader\":{\"block\":\"";
  out.Hex(Block(reading.packetHeader.bytes, PacketHeader::kNameAt));
  out << "\",\"packetNameLength\":" << static_cast<long long>(reading.packetHeader.bytes[PacketHeader::kNameAt])
      << ",\"packetName\":";
  out.JsonText(PacketName(reading.packetHeader));
  out << ",\"packetNameBytes\":\"";
  out.Hex(Block(reading.packetHeader.bytes + PacketHeader::kNameAt + 1, PacketHeader::kNameCapacity));
  out << "\"},";
  JsonHeaderTexts(out, *reading.texts);
  out << ",\"testList\":";
  if (reading.tests == nullptr) {
    out << "null";
    return;
  }
  const StoredTestList& tests = *reading.tests;
  out << "{";
  JsonListWords(out, tests);
  out << ",\"items\":[";
  const std::vector<TestFileRef> files = TestFilesOf(view);
  for (std::int16_t i = 0; i < tests.count; ++i) {
    const TestFileRef& file = files[static_cast<std::size_t>(i)];
    out << (i == 0 ? "{\"header\":" : ",{\"header\":");
    JsonTestHeader(out, tests.At(i)->header, reading.layout);
    out << ",\"storedSlot\":" << static_cast<long long>(file.storedSlot)
        << ",\"slot\":" << static_cast<long long>(file.slot) << ",\"file\":";
    // Slot 0 here means that the entry has no file, so there is neither a name nor a nested test.
    if (file.slot == 0) {
      out << "null";
    } else {
      out.JsonUtf8(file.shown);
    }
    // An empty `nested` counts as false and the key is left out. Once the key is written, the
    // function must write exactly one JSON value, or the document breaks.
    if (nested && file.slot != 0) {
      out << ",\"test\":";
      nested(file, out);
    }
    out << "}";
  }
  out << "]}";
}

void JsonTest(const Reading& reading, Output& out) {
  out << ",\"header\":";
  JsonTestHeader(out, reading.testHeader, reading.layout);
  out << ",";
  JsonHeaderTexts(out, *reading.texts);
  out << ",\"questionList\":";
  if (reading.questions == nullptr) {
    out << "null";
  } else {
    const QuestionList& questions = *reading.questions;
    out << "{";
    JsonListWords(out, questions);
    out << ",\"items\":[";
    for (std::int16_t i = 0; i < questions.count; ++i) {
      const QuestionRecord& question = *questions.At(i);
      out << (i == 0 ? "{" : ",{");
      for (int t = 0; t < 8; ++t) {
        // The keys bring their own commas, with none before text1, so nothing else goes between
        // the texts.
        out << kJsonTextKeys[t];
        out.JsonText(question.texts[t].view());
      }
      out << ",\"word1\":" << static_cast<long long>(question.word1);
      if (reading.layout == Layout::kNew) out << ",\"word2\":" << static_cast<long long>(question.word2);
      out << "}";
    }
    out << "]}";
  }
  // A null markList alone does not say whether a list was stored. marksStored does: with true and
  // null the file holds the word 0, with false it ends behind its questions.
  out << ",\"marksStored\":" << (reading.marksStored ? "true" : "false") << ",";
  JsonMarks(out, reading.marks.get());
}

}  // namespace

// Gives false for a directory, for contents with a problem, for a test that is not good, and for a
// packet with at least one such test.
bool RenderContents(const FileContents& contents, Output& out) {
  if (contents.directory) {
    out << contents.file << ": это каталог, а не файл пакета или теста\n";
    return false;
  }
  if (!contents.problem.empty()) {
    out << contents.file << ": " << KindInRussian(contents.kind) << "\n";
    ContentsProblem(out, "  ", contents.problem, contents.problemLines);
    return false;
  }
  switch (contents.kind) {
    case FileKind::kPacket: {
      const auto count = static_cast<long long>(contents.testFiles.size());
      out << PacketTitle(contents.packetName) << " — " << contents.file << ", " << contents.layout << ", "
          << (count == 0 ? std::string("тестов нет")
                         : Counted(static_cast<std::uint64_t>(count), "тест", "теста", "тестов"))
          << "\n";
      ContentsTexts(out, contents.texts);
      ContentsTrailing(out, contents.trailing);
      bool good = true;
      for (const TestFileRef& ref : contents.testFiles) {
        const TestContents test = TestOf(ref, contents.testLayout, contents.questions, contents.marks);
        out << "\nТест " << static_cast<long long>(test.number) << " из " << count;
        if (!test.file.empty()) out << " — " << test.file;
        out << "\n";
        ContentsTest(out, test);
        // The flag only gathers results: a bad test does not keep the ones after it from being
        // shown. Good, bad, good shows three tests and gives false.
        good = test.good && good;
      }
      return good;
    }
    case FileKind::kTest:
      out << "Тест — " << contents.file << ", " << contents.layout << "\n";
      ContentsTest(out, contents.test);
      return contents.test.good;
    case FileKind::kMarks:
      out << "Файл оценок — " << contents.file << ", " << contents.layout << "\n";
      // A marks file keeps its marks in contents.test, as a test does. Past the checks above it
      // counts as shown, whatever marks it has.
      ContentsMarks(out, contents.test);
      break;
  }
  return true;
}

void RenderDetails(const FileView& view, Output& out, TextParts parts) {
  out << view.shown << ": " << KindTitle(view.kind);
  if (!view.opened()) {
    out << ": " << view.openError << "\n";
    return;
  }
  out << ", " << Grouped(view.size) << " bytes, ";
  if (view.chosen == nullptr) {
    // One reading means that a single layout was tried, so it is named. In either case the lines
    // that follow give the offset and message of each failure.
    out << (view.readings.size() == 1 ? std::string("does not read in ") + LayoutLabel(view.readings[0].layout)
                                      : std::string("reads in neither layout"))
        << "\n";
    for (const Reading& reading : view.readings)
      out << "  " << LayoutLabel(reading.layout) << ": offset " << Grouped(reading.failure.offset) << ": "
          << reading.failure.message << "\n";
    return;
  }
  out << LayoutLine(view) << "\n";
  const Reading& reading = *view.chosen;
  switch (view.kind) {
    case FileKind::kPacket: TextPacket(view, reading, out); break;
    case FileKind::kTest: TextTest(reading, out, parts); break;
    case FileKind::kMarks: TextMarks(out, reading.marks.get()); break;
  }
  if (const std::uint64_t trailing = view.trailing(); trailing > 0) {
    out << "  trailing bytes  " << Grouped(trailing) << " from offset " << Grouped(reading.consumed) << ": ";
    // At most 32 bytes are shown: 40 trailing bytes give 32 pairs of digits and " ...", exactly 32
    // give no dots. The dots go by the full count, not by the length of the excerpt.
    out.Hex(view.trailingExcerpt().substr(0, 32), " ");
    out << (trailing > 32 ? " ...\n" : "\n");
  }
}

// Writes one object with no line end. For a file that did not open it closes after file, kind and
// error. If no layout fits, layout and trailing are null and the members of the kind are left out.
void RenderJson(const FileView& view, Output& out, const NestedTest& nested) {
  out << "{\"file\":";
  out.JsonUtf8(view.shown);
  out << ",\"kind\":\"" << KindName(view.kind) << "\",\"error\":";
  if (!view.opened()) {
    out.JsonUtf8(view.openError);
    out << "}";
    return;
  }
  out << "null,\"size\":" << static_cast<long long>(view.size) << ",\"layout\":";
  if (view.chosen == nullptr) {
    out << "null";
  } else {
    out << "\"" << (view.both ? "both" : LayoutKey(view.chosen->layout)) << "\"";
  }
  out << ",\"readsIn\":[";
  // The readings are filtered, so their position cannot tell whether a comma is due: if the first
  // failed and the second is good, the second opens the array. The flag is set again for the
  // failures.
  bool first = true;
  for (const Reading& reading : view.readings)
    if (reading.ok) {
      out << (first ? "\"" : ",\"") << LayoutKey(reading.layout) << "\"";
      first = false;
    }
  out << "],\"failures\":[";
  first = true;
  for (const Reading& reading : view.readings)
    if (!reading.ok) {
      out << (first ? "{\"layout\":\"" : ",{\"layout\":\"") << LayoutKey(reading.layout)
          << "\",\"offset\":" << static_cast<long long>(reading.failure.offset) << ",\"message\":";
      out.JsonUtf8(reading.failure.message);
      out << "}";
      first = false;
    }
  out << "],\"trailing\":";
  // The null test must stay first, so that trailing() is not asked without a chosen reading.
  if (view.chosen == nullptr || view.trailing() == 0) {
    out << "null";
  } else {
    out << "{\"offset\":" << static_cast<long long>(view.chosen->consumed)
        << ",\"size\":" << static_cast<long long>(view.trailing()) << ",\"bytes\":\"";
    out.Hex(view.trailingExcerpt());
    out << "\"}";
  }
  if (view.chosen != nullptr) {
    switch (view.kind) {
      case FileKind::kPacket: JsonPacket(view, *view.chosen, out, nested); break;
      case FileKind::kTest: JsonTest(*view.chosen, out); break;
      case FileKind::kMarks:
        out << ",";
        JsonMarks(out, view.chosen->marks.get());
        break;
    }
  }
  out << "}";
}

bool RenderCheck(const FileView& view, Output& out, int test) {
  if (!view.opened()) {
    out << view.shown << ": " << view.openError << "\n";
    return false;
  }
  if (view.chosen == nullptr) {
    // One line for each reading, so a file that was tried in two layouts and fits neither gives
    // two. With `test` 3 the message starts with "тест 3, "; with 0 nothing is added.
    for (const Reading& reading : view.readings)
      out << view.shown << ": " << LayoutLabel(reading.layout) << ": смещение " << Grouped(reading.failure.offset)
          << ": " << (test > 0 ? "тест " + std::to_string(test) + ", " : std::string()) << reading.failure.message
          << "\n";
    out << "  файл повреждён, конвертер его не возьмёт: положите на его место целую копию "
           "(со старого диска или из архива) и проверьте её снова\n";
    return false;
  }
  out << view.shown << ": в порядке, " << KindInRussian(view.kind) << ", ";
  if (view.both) {
    out << "форматы " << LayoutLabel(Layout::kOld) << " и " << LayoutLabel(Layout::kNew)
        << " (читается в обоих одинаково)";
  } else {
    out << "формат " << LayoutLabel(view.chosen->layout);
    if (const Reading* other = view.alsoReads())
      out << " (читается и как " << LayoutLabel(other->layout) << ", тогда в конце остаётся "
          << Counted(view.size - other->consumed, "байт", "байта", "байт") << ")";
  }
  // Trailing bytes are named but are no failure: the file still counts as well formed and the
  // result stays true.
  if (const std::uint64_t trailing = view.trailing(); trailing > 0)
    out << ", в конце " << TrailingBytes(trailing) << " со смещения " << Grouped(view.chosen->consumed);
  out << "\n";
  return true;
}

}  // namespace zelm::view
