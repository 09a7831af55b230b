// The comparison of an old packet with its converted packet.
#include "view/compare.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "model/conversion_rules.h"
#include "encoding/codepage.h"
#include "support/paths.h"
#include "view/contents.h"
#include "view/file_reading.h"
#include "view/test_files.h"

namespace zelm::view {

namespace {

// Checks a new packet against the result a conversion of the old one should give, and collects
// each mismatch as a Russian line under its file's name. ComparePackets reads both packets and
// stops if either fails; then it compares headers and texts, pairs the tests by file number and
// hands each test file to CompareTest. The expected header words are computed by the conversion
// rules, not copied from the old file. All checks write to one Differences, whose count decides
// the result; Totals only feeds the summary written on success.
std::string Hex16(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string Quoted(std::string_view dos) {
  std::string shown;
  {
    // The inner block ends the Output's life before the string is returned, so whatever its
    // destructor does to `shown` is done by then.
    Output out(shown);
    out << "\"";
    out.Text(dos);
    out << "\"";
  }
  return shown;
}

// The differences of one file.
struct FileDifferences {
  std::string file;
  std::vector<std::string> lines;
};

class Differences {
 public:
  void Add(const std::string& file, std::string line) {
    // Only the last group is looked at, so the lines stay in the order they were found. A packet's
    // line, a test's line and another packet line give three groups, the packet's name heading two
    // of them.
    if (files_.empty() || files_.back().file != file) files_.push_back({file, {}});
    files_.back().lines.push_back(std::move(line));
    ++count_;
  }
  int count() const { return count_; }
  void Write(Output& out) const {
    for (const FileDifferences& file : files_) {
      out << file.file << ":\n";
      for (const std::string& line : file.lines) out << "  " << line << "\n";
    }
  }

 private:
  std::vector<FileDifferences> files_;
  // Counts lines, not files; 0 is what makes the comparison a success.
  int count_ = 0;
};

// The question form: the digit of the old packet directory's extension
// (PACKETS.1 .. PACKETS.3), 0 when it has none.
int FormOf(std::string_view oldDos) {
  // Expanding first gives a bare file name its directory too. The directory part ends in a
  // separator, which is cut so that the last directory can be taken for a file name:
  // "C:\PACKETS.2\" becomes "C:\PACKETS.2", whose extension holds the 2.
  Text directory = PathPart(ExpandPath(oldDos), PathDirectory);
  if (directory.size() > 0) directory.Truncate(directory.size() - 1);
  return QuestionForm(PathPart(directory, PathExtension));
}

void SameText(Differences& d, const std::string& file, const std::string& what, const OptionalString& now,
              const OptionalString& was) {
  // Comparing views makes a text of none equal to an empty one. The bytes are compared as stored,
  // so letter case counts.
  if (now.view() != was.view())
    d.Add(file, what + ": " + Quoted(now.view()) + ", а в старом файле " + Quoted(was.view()));
}

void SameTexts(Differences& d, const std::string& file, const std::string& what, const HeaderTexts& now,
               const HeaderTexts& was) {
  SameText(d, file, what + " text1", now.text1, was.text1);
  SameText(d, file, what + " text2", now.text2, was.text2);
  SameText(d, file, what + " text3", now.text3, was.text3);
}

void SameWord(Differences& d, const std::string& file, const std::string& what, long now, long expected) {
  if (now != expected) d.Add(file, what + " " + std::to_string(now) + ", а должно быть " + std::to_string(expected));
}

// A list that one file stores and the other stores as the word 0 (`where`: "в старом файле").
void SameStored(Differences& d, const std::string& file, const std::string& what, bool nowStored,
                const std::string& where) {
  // Adds its line without a test: the caller has already found that exactly one of the two lists
  // is there.
  d.Add(file, what + (nowStored ? " есть, а " + where + " записан как слово 0"
                                : " записан как слово 0, а " + where + " он есть"));
}

// A list's count, limit and delta as the conversion writes them back.
void SameListWords(Differences& d, const std::string& file, const std::string& what, const Collection& now,
                   const Collection& was) {
  SameWord(d, file, what + " count", now.count, was.count);
  SameWord(d, file, what + " limit", now.limit, was.limit);
  SameWord(d, file, what + " delta", now.delta, was.delta);
}

void SameHeader(Differences& d, const std::string& file, const std::string& what, const TestHeader& now,
                const TestHeader& expected) {
  // The bytes before word51 are compared as a block, and only the first that differs is reported,
  // so one shifted field doesn't flood the list. The four words behind them are then checked one
  // by one, each with its own line.
  for (std::size_t i = 0; i < TestHeader::kWord51At; ++i)
    if (now.bytes[i] != expected.bytes[i]) {
      d.Add(file, what + " block: отличается байт " + std::to_string(i));
      break;
    }
  const auto word = [&](const char* name, std::uint16_t a, std::uint16_t b) {
    if (a != b) d.Add(file, what + " " + name + " " + Hex16(a) + ", а должно быть " + Hex16(b));
  };
  word("word51", now.Word51(), expected.Word51());
  word("word53", now.Word53(), expected.Word53());
  word("word55", now.Word55(), expected.Word55());
  word("word57", now.Word57(), expected.Word57());
}

// `where` says where the marks expected are: "в старом файле", "в MARKS.ZL".
void SameMarks(Differences& d, const std::string& file, const MarkList* now, const MarkList* expected,
               const std::string& where) {
  // A null list stands for one stored as the word 0. One null is a difference, two are equal, and
  // only past both tests may the lists be dereferenced.
  if ((now == nullptr) != (expected == nullptr)) {
    SameStored(d, file, "markList", now != nullptr, where);
    return;
  }
  if (now == nullptr) return;
  SameListWords(d, file, "markList", *now, *expected);
  SameWord(d, file, "markList duplicatesAllowed", now->duplicatesAllowed, expected->duplicatesAllowed);
  // Marks are compared up to the shorter list. With 5 against 7 marks, the count line above tells
  // of the missing two, and marks 1 to 5 are still compared.
  const std::int16_t shared = std::min(now->count, expected->count);
  for (std::int16_t i = 0; i < shared; ++i) {
    // ItemAt gives untyped items, so the cast relies on a MarkList holding nothing but MarkEntry
    // objects.
    const auto& a = *static_cast<const MarkEntry*>(now->ItemAt(i));
    const auto& b = *static_cast<const MarkEntry*>(expected->ItemAt(i));
    const std::string what = "mark " + std::to_string(i + 1);
    if (a.text1.view() != b.text1.view() || a.text2.view() != b.text2.view())
      d.Add(file, what + ": " + Quoted(a.text2.view()) + " " + Quoted(a.text1.view()) + ", а " + where + " " +
                      Quoted(b.text2.view()) + " " + Quoted(b.text1.view()));
  }
}

// A conversion writes nothing behind a new file's last object.
void SameEnd(Differences& d, const FileView& now) {
  // Needs a view that was read, since the message takes the end of the last object from `chosen`;
  // the callers return earlier when there is none.
  if (now.trailing() > 0)
    d.Add(now.shown, "лишние байты за последним объектом: " + Grouped(now.trailing()) + ", с байта " +
                         Grouped(now.chosen->consumed) + " (конвертация их не пишет)");
}

// The name that a conversion writes into the new packet's header: the new
// packet's own, as its file is named (letter case aside, as DOS names go).
void SameName(Differences& d, const std::string& file, const PacketHeader& now, std::string_view newDos) {
  const Text expected = PathPart(newDos, PathName);
  // The name is a length byte followed by its characters. The caller must have checked the length
  // against kNameCapacity, because this many bytes are read behind it.
  const std::size_t length = now.bytes[PacketHeader::kNameAt];
  // Unequal lengths end the loop before it starts, which keeps expected[i] inside the expected
  // name.
  bool same = length == expected.size();
  for (std::size_t i = 0; same && i < length; ++i)
    same = codepage::UpperCase(now.bytes[PacketHeader::kNameAt + 1 + i]) ==
           codepage::UpperCase(static_cast<unsigned char>(expected[i]));
  if (!same) {
    const std::string_view name(reinterpret_cast<const char*>(now.bytes + PacketHeader::kNameAt + 1), length);
    d.Add(file, "packetHeader packetName: " + Quoted(name) + ", а конвертация пишет имя нового пакета " +
                    Quoted(expected.view()));
  }
}

// What was compared, for the closing summary. `fromMarksFile` names the new tests whose old files
// store no marks, so that the summary can say where their marks came from.
struct Totals {
  int tests = 0, questions = 0, marks = 0;
  std::vector<std::string> fromMarksFile;
};

// Compares one old test file with its new one. `expectedHeader` is converted from the old packet's
// entry, not from the old test file's own header. `marksFile` is used only when the old test
// stores no marks, and may be null.
void CompareTest(Differences& d, Totals& totals, const TestFileRef& old, const std::string& newDos,
                 const std::string& newShown, const TestHeader& expectedHeader, int form, const MarkList* marksFile,
                 const std::string& marksWhere) {
  const FileView was = ReadFileView(old.shown, old.dosName, FileKind::kTest, Layout::kOld);
  const FileView now = ReadFileView(newShown, newDos, FileKind::kTest, Layout::kNew);
  bool readable = true;
  // Both files are looked at before giving up, so a pair that fails on both sides gives two lines.
  // A failed pair adds nothing to the totals.
  for (const FileView* view : {&was, &now}) {
    if (!view->opened()) {
      d.Add(view->shown, view->openError);
      readable = false;
    } else if (view->chosen == nullptr) {
      d.Add(view->shown, std::string("не читается в формате ") + LayoutLabel(view->readings[0].layout) + ": смещение " +
                             Grouped(view->readings[0].failure.offset) + ": " + view->readings[0].failure.message);
      readable = false;
    }
  }
  if (!readable) return;
  const Reading& a = *now.chosen;
  const Reading& b = *was.chosen;
  const std::string& file = now.shown;
  ++totals.tests;
  SameEnd(d, now);
  SameHeader(d, file, "header", a.testHeader, expectedHeader);
  SameTexts(d, file, "headerTexts", *a.texts, *b.texts);

  if ((a.questions == nullptr) != (b.questions == nullptr)) {
    SameStored(d, file, "questionList", a.questions != nullptr, "в старом файле");
  } else if (a.questions != nullptr) {
    SameListWords(d, file, "questionList", *a.questions, *b.questions);
    // Only the questions both lists have are compared and counted; a difference in number is
    // already reported with the list words.
    const std::int16_t shared = std::min(a.questions->count, b.questions->count);
    for (std::int16_t i = 0; i < shared; ++i) {
      const QuestionRecord& q = *a.questions->At(i);
      const QuestionRecord& p = *b.questions->At(i);
      const std::string what = "question " + std::to_string(i + 1);
      for (int t = 0; t < 8; ++t) SameText(d, file, what + " text" + std::to_string(t + 1), q.texts[t], p.texts[t]);
      // Both expected words follow from the old word1, the expected header and the form. The old
      // word2 isn't consulted, so a change in it is no difference.
      const QuestionWords words = ConvertedQuestionWords(p.word1, expectedHeader, form);
      if (q.word1 != words.word1)
        d.Add(file, what + " word1 " + Hex16(q.word1) + ", а должно быть " + Hex16(words.word1));
      if (q.word2 != words.word2)
        d.Add(file, what + " word2 " + Hex16(q.word2) + ", а должно быть " + Hex16(words.word2));
    }
    totals.questions += shared;
  }

  // A new test must store its marks, so a file that ends before them is a difference by itself.
  // Otherwise they are held against the old test's own marks or, if it stores none, against the
  // marks file's list.
  if (!a.marksStored) {
    d.Add(file, "markList не записан: файл кончается после вопросов");
  } else if (b.marksStored) {
    SameMarks(d, file, a.marks.get(), b.marks.get(), "в старом файле");
  } else {
    totals.fromMarksFile.push_back(now.shown);
    SameMarks(d, file, a.marks.get(), marksFile, marksWhere);
  }
  // The list can be null even when it is stored, namely as the word 0.
  if (a.marks) totals.marks += a.marks->count;
}

}  // namespace

bool ComparePackets(const CompareFiles& files, Output& out) {
  const FileView was = ReadFileView(files.oldShown, files.oldDos, FileKind::kPacket, Layout::kOld);
  const FileView now = ReadFileView(files.newShown, files.newDos, FileKind::kPacket, Layout::kNew);
  Differences d;
  for (const FileView* view : {&was, &now}) {
    if (!view->opened()) {
      d.Add(view->shown, view->openError);
    } else if (view->chosen == nullptr) {
      d.Add(view->shown, std::string("не читается в формате ") + LayoutLabel(view->readings[0].layout) + ": смещение " +
                             Grouped(view->readings[0].failure.offset) + ": " + view->readings[0].failure.message);
    }
  }
  // Everything below dereferences both readings, so a packet that can't be opened or read ends the
  // comparison here.
  if (d.count() > 0) {
    d.Write(out);
    return false;
  }
  // References into the two views, which must therefore live to the end of the function.
  const Reading& a = *now.chosen;
  const Reading& b = *was.chosen;
  const std::string& file = now.shown;

  int form = FormOf(files.oldDos);
  std::string formNote;
  if (form == 0) {
    // Not below a PACKETS.n directory any more: the new packet tells.
    form = a.tests && a.tests->count > 0 ? a.tests->At(0)->header.Word53() + 1 : 1;
    formNote = "форма вопросов " + std::to_string(form) +
               " взята из нового пакета (старый лежит не в каталоге PACKETS.n)";
  }

  for (std::size_t i = 0; i < PacketHeader::kNameAt; ++i)
    if (a.packetHeader.bytes[i] != b.packetHeader.bytes[i]) {
      d.Add(file, "packetHeader block: отличается байт " + std::to_string(i));
      break;
    }
  const std::size_t nameLength = a.packetHeader.bytes[PacketHeader::kNameAt];
  // Must come before SameName, which trusts this length when it reads the name.
  if (nameLength > PacketHeader::kNameCapacity) {
    d.Add(file, "packetHeader packetName: длина " + std::to_string(nameLength) + " больше 8");
  } else {
    SameName(d, file, a.packetHeader, files.newDos);
    // The name is replaced by a conversion, but the bytes behind it are expected to be the old
    // packet's. For a name of 3 characters, places 4 to 8 are compared.
    for (std::size_t i = nameLength; i < PacketHeader::kNameCapacity; ++i)
      if (a.packetHeader.bytes[PacketHeader::kNameAt + 1 + i] != b.packetHeader.bytes[PacketHeader::kNameAt + 1 + i]) {
        d.Add(file, "packetHeader packetName: отличается байт " + std::to_string(i + 1) + " после имени");
        break;
      }
  }
  SameTexts(d, file, "headerTexts", *a.texts, *b.texts);
  SameEnd(d, now);

  // MARKS.ZL as a conversion reads it: its list when it reads, else an empty one.
  const FileView marksView = ReadFileView(files.marksShown, files.marksDos, FileKind::kMarks, std::nullopt);
  // The numbers given here matter even without marks, because SameMarks compares the list's limit
  // and delta too.
  const MarkList emptyMarks(2, 2);
  // Points into marksView or at emptyMarks, so both must outlive the loop over the tests. It is
  // null when the marks file reads but holds no list.
  const MarkList* marksFile = marksView.chosen ? marksView.chosen->marks.get() : &emptyMarks;
  const std::string marksGone = " (" + files.marksShown + (marksView.opened() ? " не читается)" : " нет)");
  // The same source in two grammatical forms: this one follows "взяты из" in the summary, the next
  // one "а" in a difference.
  const std::string marksSource = marksView.chosen ? files.marksShown : "пустого списка" + marksGone;
  const std::string marksWhere = marksView.chosen ? "в " + files.marksShown : "в пустом списке" + marksGone;

  Totals totals;
  if ((a.tests == nullptr) != (b.tests == nullptr)) {
    SameStored(d, file, "testList", a.tests != nullptr, "в старом пакете");
  } else if (a.tests != nullptr) {
    SameListWords(d, file, "testList", *a.tests, *b.tests);
    const std::vector<TestFileRef> olds = TestFilesOf(was);
    const std::string newBase = PacketBase(files.newDos);
    // The shown name keeps the directory as it was given and takes the file name from the DOS
    // path: "out/NEW" leaves "out/". newBase opens the test files, newShownBase only names them in
    // messages.
    const std::size_t cut = files.newShown.find_last_of("/\\");
    const std::string newShownBase = (cut == std::string::npos ? "" : files.newShown.substr(0, cut + 1)) +
                                     codepage::ToUtf8(PathPart(files.newDos, PathName).view());
    // Marks new entries already paired, so two old entries with one file number take two different
    // new entries, in order.
    std::vector<bool> matched(static_cast<std::size_t>(a.tests->count), false);
    for (const TestFileRef& old : olds) {
      // Two entries of one slot read the same old test file; the new one is
      // converted at the last of them, and holds its header.
      const bool lastOfSlot = std::none_of(olds.begin() + old.entry, olds.end(),
                                           [&old](const TestFileRef& later) { return later.slot == old.slot; });
      int found = -1;
      // Takes the first unpaired new entry with the same file number. Slot 0 means no number, so
      // it matches nothing and is reported as absent.
      for (std::int16_t j = 0; j < a.tests->count && found < 0; ++j)
        if (!matched[static_cast<std::size_t>(j)] && old.slot != 0 && a.tests->At(j)->storedSlot == old.slot) found = j;
      const std::string what = "тест с файлом номер " + std::to_string(old.slot) + " (в старом пакете entry " +
                               std::to_string(old.entry) + ")";
      if (found < 0) {
        d.Add(file, what + ": в новом пакете его нет");
        continue;
      }
      matched[static_cast<std::size_t>(found)] = true;
      // A changed place is a difference, but the pair is still compared further.
      if (found + 1 != old.entry) d.Add(file, what + ": в новом пакете это entry " + std::to_string(found + 1));
      const TestHeader expected = ConvertedTestHeader(b.tests->At(static_cast<std::int16_t>(old.entry - 1))->header, form);
      // The header inside the packet is checked for every pair, even when the shared test file is
      // left to a later entry.
      SameHeader(d, file, "entry " + std::to_string(found + 1), a.tests->At(found)->header, expected);
      if (lastOfSlot)
        CompareTest(d, totals, old, TestFileName(newBase, old.slot), TestFileName(newShownBase, old.slot), expected,
                    form, marksFile, marksWhere);
    }
    // New entries still unpaired have no counterpart in the old packet.
    for (std::int16_t j = 0; j < a.tests->count; ++j)
      if (!matched[static_cast<std::size_t>(j)])
        d.Add(file, "entry " + std::to_string(j + 1) + ": slot " + std::to_string(a.tests->At(j)->storedSlot) +
                        ", а в старом пакете теста с таким номером файла нет");
  }

  // With any difference, the list and its count are all that is written; the totals and both notes
  // below appear only on success.
  if (d.count() > 0) {
    d.Write(out);
    out << Counted(static_cast<std::uint64_t>(d.count()), "различие", "различия", "различий") << "\n";
    return false;
  }
  out << "В " << files.newShown << " есть всё из " << files.oldShown << ": "
      << Counted(static_cast<std::uint64_t>(totals.tests), "тест", "теста", "тестов") << ", "
      << Counted(static_cast<std::uint64_t>(totals.questions), "вопрос", "вопроса", "вопросов") << ", "
      << Counted(static_cast<std::uint64_t>(totals.marks), "оценка", "оценки", "оценок") << "\n";
  if (!formNote.empty()) out << "  " << formNote << "\n";
  if (!totals.fromMarksFile.empty()) {
    out << "  в старых тестах нет оценок, они взяты из " << marksSource << ":";
    for (const std::string& name : totals.fromMarksFile) out << " " << name;
    out << "\n";
  }
  return true;
}

}  // namespace zelm::view
