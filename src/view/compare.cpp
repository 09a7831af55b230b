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

// "0x", four digits and the closing zero take 7 bytes, so the buffer of 8 holds any 16-bit value;
// 10 gives "0x000A".
std::string Hex16(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string Quoted(std::string_view dos) {
  // The inner block destroys `out` before `shown` is returned, so nothing is written through the
  // reference after the string has been handed on.
  std::string shown;
  {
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

// Collects lines under file headings in the order they are found. Nothing is printed until Write,
// so the caller can first ask count() whether there is anything to tell.
class Differences {
 public:
  void Add(const std::string& file, std::string line) {
    // Only the newest group is looked at. Lines for A, then B, then A again make three groups, the
    // second A with a heading of its own; packet lines and test file lines can alternate this way.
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
  int count_ = 0;
};

// The question form: the digit of the old packet directory's extension
// (PACKETS.1 .. PACKETS.3), 0 when it has none.
int FormOf(std::string_view oldDos) {
  // The last byte of the directory part is cut so that the extension asked for is the directory's
  // own: a part ending in "PACKETS.2\" becomes one ending in "PACKETS.2", from whose extension
  // QuestionForm gets the form.
  Text directory = PathPart(ExpandPath(oldDos), PathDirectory);
  if (directory.size() > 0) directory.Truncate(directory.size() - 1);
  return QuestionForm(PathPart(directory, PathExtension));
}

// The lines name what a teacher knows: "тест 2", "вопрос 3", "ответ 2",
// "оценка 1"; the layout's own names are --details' alone.
constexpr const char kInOld[] = "в старом пакете";

// `what` makes the text's name, only where the texts differ: a packet
// read back has thousands of texts, and they are the same.
template <typename Name>
void SameText(Differences& d, const std::string& file, const Name& what, const OptionalString& now,
              const OptionalString& was) {
  // A none string and an empty text count as the same, because view() gives an empty view for
  // both.
  if (now.view() != was.view())
    d.Add(file, what() + ": " + Quoted(now.view()) + ", а " + kInOld + " " + Quoted(was.view()));
}

void SameTexts(Differences& d, const std::string& file, const std::string& what, const HeaderTexts& now,
               const HeaderTexts& was) {
  SameText(d, file, [&] { return what + ", текст 1"; }, now.text1, was.text1);
  SameText(d, file, [&] { return what + ", текст 2"; }, now.text2, was.text2);
  SameText(d, file, [&] { return what + ", текст 3"; }, now.text3, was.text3);
}

// "тест 2: оценок 4, а в старом пакете 0": `many` the word for many of them.
void SameCount(Differences& d, const std::string& file, const std::string& what, long now, long expected,
               const std::string& where, const char* many) {
  // Counts arrive as long, so one function serves the counts of tests, questions and marks.
  if (now != expected)
    d.Add(file, what + ": " + many + " " + std::to_string(now) + ", а " + where + " " + std::to_string(expected));
}

// A list that one file stores and the other does not hold at all (`where`: "в старом пакете").
void SameStored(Differences& d, const std::string& file, const std::string& what, bool nowStored,
                const std::string& where) {
  // Adds its line without comparing anything: the caller has already found that exactly one side
  // has the list. `nowStored` says which side, and so picks the sentence.
  d.Add(file, what + (nowStored ? " есть, а " + where + " их нет совсем (записано пустое место)"
                                : " не записаны совсем (пустое место), а " + where + " они есть"));
}

// What a list's room and growth are, as the conversion writes them back;
// where the counts differ already, the room follows them and is not said.
void SameRoom(Differences& d, const std::string& file, const std::string& what, const Collection& now,
              const Collection& was, const std::string& where) {
  if (now.count != was.count) return;
  if (now.limit != was.limit)
    d.Add(file, what + " записан с местом на " + std::to_string(now.limit) + ", а " + where + " на " +
                    std::to_string(was.limit) + " (служебное число)");
  if (now.delta != was.delta)
    d.Add(file, what + " записан с шагом роста " + std::to_string(now.delta) + ", а " + where + " " +
                    std::to_string(was.delta) + " (служебное число)");
}

// `what`: "тест 2" for the test file's header, "тест 2 в списке пакета" for its entry's.
void SameHeader(Differences& d, const std::string& file, const std::string& what, const TestHeader& now,
                const TestHeader& expected) {
  // One line covers all bytes before kWord51At: the loop stops at the first that differs, since
  // one shifted field could otherwise fill the report. The words from kWord51At on are compared
  // singly below, each with its own line.
  for (std::size_t i = 0; i < TestHeader::kWord51At; ++i)
    if (now.bytes[i] != expected.bytes[i]) {
      d.Add(file, what + ": заголовок теста отличается от старого с байта " + std::to_string(i));
      break;
    }
  const auto word = [&](const std::string& name, std::uint16_t a, std::uint16_t b) {
    if (a != b) d.Add(file, what + ": " + name + " " + Hex16(a) + ", а конвертация пишет " + Hex16(b));
  };
  word("служебное число 1 заголовка", now.Word51(), expected.Word51());
  // Word53 holds the question form less one, so a stored 1 is shown as form 2. ComparePackets adds
  // the same 1 when it takes the form from the new packet.
  if (now.Word53() != expected.Word53())
    d.Add(file, what + ": форма вопросов " + std::to_string(now.Word53() + 1) + ", а конвертация пишет " +
                    std::to_string(expected.Word53() + 1));
  word("служебное число 2 заголовка", now.Word55(), expected.Word55());
  word("служебное число 3 заголовка", now.Word57(), expected.Word57());
}

// `test`: "тест 2"; `where` says where the marks expected are: "в старом
// пакете", "в MARKS.ZL".
void SameMarks(Differences& d, const std::string& file, const std::string& test, const MarkList* now,
               const MarkList* expected, const std::string& where) {
  // A null pointer means a list that is not stored, which differs from a stored list with no
  // marks. Only when both are stored can counts and entries be compared.
  if ((now == nullptr) != (expected == nullptr)) {
    SameStored(d, file, test + ": оценки", now != nullptr, where);
    return;
  }
  // Both are null here, the case of just one having been reported above, so there is nothing left
  // to compare and `expected` may be dereferenced below.
  if (now == nullptr) return;
  SameCount(d, file, test, now->count, expected->count, where, "оценок");
  SameRoom(d, file, test + ": список оценок", *now, *expected, where);
  if (now->duplicatesAllowed != expected->duplicatesAllowed)
    d.Add(file, test + ": повторы в списке оценок " + (now->duplicatesAllowed ? "разрешены" : "запрещены") + ", а " +
                    where + " " + (expected->duplicatesAllowed ? "разрешены" : "запрещены"));
  // Entries are compared only as far as both lists reach. With 4 marks against 2, entries 0 and 1
  // are compared, and the line from SameCount stands for the other two.
  const std::int16_t shared = std::min(now->count, expected->count);
  for (std::int16_t i = 0; i < shared; ++i) {
    const auto& a = *static_cast<const MarkEntry*>(now->ItemAt(i));
    const auto& b = *static_cast<const MarkEntry*>(expected->ItemAt(i));
    // Both texts of a mark are told in one line, so a mark that differs in both still counts as
    // one difference.
    if (a.text1.view() != b.text1.view() || a.text2.view() != b.text2.view())
      d.Add(file, test + ", оценка " + std::to_string(i + 1) + ": " + Quoted(a.text1.view()) + " от " +
                      Quoted(a.text2.view()) + ", а " + where + " " + Quoted(b.text1.view()) + " от " +
                      Quoted(b.text2.view()));
  }
}

// A conversion writes nothing behind a new file's last object.
void SameEnd(Differences& d, const FileView& now) {
  // Needs a file that was read: `chosen` is dereferenced for the offset. Both callers return
  // earlier when it is null.
  if (now.trailing() > 0)
    d.Add(now.shown, "лишние байты за последним объектом: " + Grouped(now.trailing()) + ", с байта " +
                         Grouped(now.chosen->consumed) + " (конвертация их не пишет)");
}

// The name that a conversion writes into the new packet's header: the new
// packet's own, as its file is named (letter case aside, as DOS names go).
void SameName(Differences& d, const std::string& file, const PacketHeader& now, std::string_view newDos) {
  const Text expected = PathPart(newDos, PathName);
  // The name is a length byte at kNameAt followed by its characters. The length is used here as it
  // stands, so the caller must first check it against kNameCapacity, as ComparePackets does.
  const std::size_t length = now.bytes[PacketHeader::kNameAt];
  // Equal lengths are required before the loop, which keeps index i inside `expected` as well as
  // inside the header's name. Both sides are folded with the code page 866 rule, so "Zelm" matches
  // "ZELM".
  bool same = length == expected.size();
  for (std::size_t i = 0; same && i < length; ++i)
    same = codepage::UpperCase(now.bytes[PacketHeader::kNameAt + 1 + i]) ==
           codepage::UpperCase(static_cast<unsigned char>(expected[i]));
  if (!same) {
    const std::string_view name(reinterpret_cast<const char*>(now.bytes + PacketHeader::kNameAt + 1), length);
    d.Add(file, "пакет: имя в заголовке " + Quoted(name) + ", а конвертация пишет имя нового пакета " +
                    Quoted(expected.view()));
  }
}

// Sums kept across all CompareTest calls. The counts go into the closing message; the two lists
// explain where marks came from and decide whether the result can be called the same.
struct Totals {
  int tests = 0, questions = 0, marks = 0;
  std::vector<std::string> fromMarksFile;  // the new test files whose marks came from MARKS.ZL
  std::vector<int> unprovable;  // the tests whose marks came from a MARKS.ZL that is not found
};

// MARKS.ZL as a conversion read it, for the tests without marks of their own.
struct MarksSource {
  const MarkList* marks = nullptr;  // none: any MARKS.ZL's marks will do (not compared)
  bool found = false;               // a MARKS.ZL was found (it may not read)
  std::string where;                // "в /media/cdrom/MARKS.ZL", "в пустом списке (… не читается)"
};

std::string TestName(int entry) { return "тест " + std::to_string(entry); }

// Compares one old test file with its converted one, adding to `d` and `totals`. The expected
// header is made from the old packet's entry for the test, not from the old test file's own
// header; question words are worked out from that header too.
void CompareTest(Differences& d, Totals& totals, const TestFileRef& old, const std::string& newDos,
                 const std::string& newShown, const TestHeader& expectedHeader, int form, const MarksSource& marks) {
  const FileView was = ReadFileView(old.shown, old.dosName, FileKind::kTest, Layout::kOld);
  const FileView now = ReadFileView(newShown, newDos, FileKind::kTest, Layout::kNew);
  bool readable = true;
  // Both files are checked before returning, so if neither can be read the report names both. A
  // test that fails here adds nothing to the totals.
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
  // From here `a` is the new file and `b` the old one; in the question loop `q` is new and `p`
  // old. Messages name the new value first.
  const Reading& a = *now.chosen;
  const Reading& b = *was.chosen;
  const std::string& file = now.shown;
  const std::string test = TestName(old.entry);
  ++totals.tests;
  SameEnd(d, now);
  SameHeader(d, file, test, a.testHeader, expectedHeader);
  SameTexts(d, file, test, *a.texts, *b.texts);

  if ((a.questions == nullptr) != (b.questions == nullptr)) {
    SameStored(d, file, test + ": вопросы", a.questions != nullptr, kInOld);
  } else if (a.questions != nullptr) {
    SameCount(d, file, test, a.questions->count, b.questions->count, kInOld, "вопросов");
    SameRoom(d, file, test + ": список вопросов", *a.questions, *b.questions, kInOld);
    // Questions are paired by position, up to the shorter list. A question lost from the middle
    // therefore shows as differences in those after it as well as in the count.
    const std::int16_t shared = std::min(a.questions->count, b.questions->count);
    for (std::int16_t i = 0; i < shared; ++i) {
      const QuestionRecord& q = *a.questions->At(i);
      const QuestionRecord& p = *b.questions->At(i);
      // A lambda rather than a string, because SameText builds the name only when texts differ.
      const auto what = [&] { return test + ", вопрос " + std::to_string(i + 1); };
      SameText(d, file, what, q.texts[0], p.texts[0]);
      // texts[0] is the question itself and texts[1] to texts[7] are its answers, so index t is
      // also the answer's number in the message.
      for (int t = 1; t < 8; ++t)
        SameText(d, file, [&] { return what() + ", ответ " + std::to_string(t); }, q.texts[t], p.texts[t]);
      // Both expected words are computed from the old first word, the expected header and the
      // form. The old second word is not an input, so the new one is held against the computed
      // value, not the old one.
      const QuestionWords words = ConvertedQuestionWords(p.word1, expectedHeader, form);
      if (q.word1 != words.word1)
        d.Add(file, what() + ": служебное число 1 " + Hex16(q.word1) + ", а конвертация пишет " + Hex16(words.word1));
      if (q.word2 != words.word2)
        d.Add(file, what() + ": служебное число 2 " + Hex16(q.word2) + ", а конвертация пишет " + Hex16(words.word2));
    }
    totals.questions += shared;
  }

  // Three cases: the new file must store marks; if the old one stored them too, they are compared
  // directly; otherwise the new marks came from MARKS.ZL and `marks` says what to hold them
  // against.
  if (!a.marksStored) {
    d.Add(file, test + ": оценок нет: файл кончается после вопросов, а конвертация записывает оценки");
  } else if (b.marksStored) {
    SameMarks(d, file, test, a.marks.get(), b.marks.get(), kInOld);
  } else {
    totals.fromMarksFile.push_back(now.shown);
    // With no MARKS.ZL found, a list that has marks cannot be judged and the test is only noted. A
    // list without marks goes on to the next branch and is compared with the empty list.
    if (!marks.found && a.marks && a.marks->count > 0) {
      // Marks that only a MARKS.ZL not found here can have given.
      totals.unprovable.push_back(old.entry);
    } else if (marks.marks != nullptr) {
      // Skipped when marks.marks is null, which is how anyMarksFile asks for no comparison.
      SameMarks(d, file, test, a.marks.get(), marks.marks, marks.where);
    }
  }
  if (a.marks) totals.marks += a.marks->count;
}

// "теста 2", "тестов 2, 5".
std::string TestsNamed(const std::vector<int>& entries) {
  std::string text = entries.size() == 1 ? "теста" : "тестов";
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i == 0 ? " " : ", ") + std::to_string(entries[i]);
  return text;
}

}  // namespace

// Compares the packet files first, then each old test with its counterpart, and only then writes a
// verdict. True needs both no differences and no marks left unprovable; each false result comes
// with a message in `out`.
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
  // Only reading failures can be in `d` so far. Returning here guarantees that `chosen` is set in
  // both views, on which all the code below relies.
  if (d.count() > 0) {
    d.Write(out);
    return false;
  }
  const Reading& a = *now.chosen;
  const Reading& b = *was.chosen;
  const std::string& file = now.shown;

  int form = FormOf(files.oldDos);
  std::string formNote;
  // The first test's Word53 plus 1 gives the form: a stored 2 means form 3, and a packet without
  // tests gets 1. Since the new packet then supplies its own expected value, formNote tells the
  // reader so on success.
  if (form == 0) {
    // Not below a PACKETS.n directory any more: the new packet tells.
    form = a.tests && a.tests->count > 0 ? a.tests->At(0)->header.Word53() + 1 : 1;
    formNote = "форма вопросов " + std::to_string(form) +
               " взята из нового пакета (старый лежит не в каталоге PACKETS.n)";
  }

  for (std::size_t i = 0; i < PacketHeader::kNameAt; ++i)
    if (a.packetHeader.bytes[i] != b.packetHeader.bytes[i]) {
      d.Add(file, "пакет: заголовок пакета отличается от старого с байта " + std::to_string(i));
      break;
    }
  const std::size_t nameLength = a.packetHeader.bytes[PacketHeader::kNameAt];
  // The length byte can hold up to 255, so it is checked before SameName and the loop below use it
  // as an index into the header.
  if (nameLength > PacketHeader::kNameCapacity) {
    d.Add(file, "пакет: имя в заголовке длиной " + std::to_string(nameLength) + " знаков, а больше 8 не бывает");
  } else {
    SameName(d, file, a.packetHeader, files.newDos);
    // The bytes behind the name must equal the old packet's at the same places. For a name of 5
    // bytes the loop starts at i = 5, and a difference there is reported as byte 6.
    for (std::size_t i = nameLength; i < PacketHeader::kNameCapacity; ++i)
      if (a.packetHeader.bytes[PacketHeader::kNameAt + 1 + i] != b.packetHeader.bytes[PacketHeader::kNameAt + 1 + i]) {
        d.Add(file, "пакет: в заголовке за именем отличается байт " + std::to_string(i + 1));
        break;
      }
  }
  SameTexts(d, file, "пакет", *a.texts, *b.texts);
  SameEnd(d, now);

  // MARKS.ZL as a conversion reads it: its list when it reads, else an empty one.
  const FileView marksView = ReadFileView(files.marksShown, files.marksDos, FileKind::kMarks, std::nullopt);
  // Lives to the end of the function because `marks` keeps a bare pointer to it, or to the list
  // owned by marksView, through all the CompareTest calls.
  const MarkList emptyMarks(2, 2);
  MarksSource marks;
  marks.found = files.anyMarksFile || marksView.opened();
  // Null when any marks will do, the file's list when it reads, else the empty list. A MARKS.ZL
  // that opens but does not read counts as found, so marks in a new test are then differences, not
  // unprovable.
  marks.marks = files.anyMarksFile ? nullptr : marksView.chosen ? marksView.chosen->marks.get() : &emptyMarks;
  const std::string marksGone = " (" + files.marksShown + (marksView.opened() ? " не читается)" : " не найден)");
  const std::string lookedFor = files.marksLookedFor.empty() ? files.marksShown : files.marksLookedFor;
  marks.where = marksView.chosen ? "в " + files.marksShown : "в пустом списке" + marksGone;

  Totals totals;
  if ((a.tests == nullptr) != (b.tests == nullptr)) {
    SameStored(d, file, "пакет: тесты", a.tests != nullptr, kInOld);
  } else if (a.tests != nullptr) {
    SameCount(d, file, "пакет", a.tests->count, b.tests->count, kInOld, "тестов");
    SameRoom(d, file, "пакет: список тестов", *a.tests, *b.tests, kInOld);
    const std::vector<TestFileRef> olds = TestFilesOf(was);
    const std::string newBase = PacketBase(files.newDos);
    // Two bases are built, since a test file is opened by its DOS name but reported by its shown
    // one. For "out/ABC" the cut is at 3 and "out/" is kept, followed by the name from newDos in
    // UTF-8.
    const std::size_t cut = files.newShown.find_last_of("/\\");
    const std::string newShownBase = (cut == std::string::npos ? "" : files.newShown.substr(0, cut + 1)) +
                                     codepage::ToUtf8(PathPart(files.newDos, PathName).view());
    // Marks the new entries already paired, so each is used once. Two old entries of the same slot
    // take two new entries in turn, and whatever stays unmarked is reported as extra after the
    // loop.
    std::vector<bool> matched(static_cast<std::size_t>(a.tests->count), false);
    // Entry numbers start at 1, so olds.begin() + old.entry is the entry behind this one. If
    // entries 1 and 3 share a slot, entry 1 finds 3 behind it and only 3 has its test file
    // compared.
    for (const TestFileRef& old : olds) {
      // Two entries of one slot read the same old test file; the new one is
      // converted at the last of them, and holds its header.
      const bool lastOfSlot = std::none_of(olds.begin() + old.entry, olds.end(),
                                           [&old](const TestFileRef& later) { return later.slot == old.slot; });
      // Pairs by slot, not by position, taking the first free new entry; -1 means none. Slot 0
      // matches nothing, so an old entry with it is reported as absent from the new packet.
      int found = -1;
      for (std::int16_t j = 0; j < a.tests->count && found < 0; ++j)
        if (!matched[static_cast<std::size_t>(j)] && old.slot != 0 && a.tests->At(j)->storedSlot == old.slot) found = j;
      const std::string what = TestName(old.entry) + " (файл ." + std::to_string(old.slot) + ")";
      if (found < 0) {
        d.Add(file, what + ": в новом пакете его нет");
        continue;
      }
      matched[static_cast<std::size_t>(found)] = true;
      // `found` counts from 0 and old.entry from 1: old test 2 found at index 2 is reported as now
      // the 3rd. A moved test is still compared.
      if (found + 1 != old.entry) d.Add(file, what + ": в новом пакете он " + std::to_string(found + 1) + "-й");
      // The old header is converted once and serves twice: for the new packet's entry here and for
      // the header inside the new test file in CompareTest.
      const TestHeader expected = ConvertedTestHeader(b.tests->At(static_cast<std::int16_t>(old.entry - 1))->header, form);
      SameHeader(d, file, TestName(old.entry) + " в списке пакета", a.tests->At(found)->header, expected);
      if (lastOfSlot)
        CompareTest(d, totals, old, TestFileName(newBase, old.slot), TestFileName(newShownBase, old.slot), expected,
                    form, marks);
    }
    for (std::int16_t j = 0; j < a.tests->count; ++j)
      if (!matched[static_cast<std::size_t>(j)])
        d.Add(file, "в новом пакете " + std::to_string(j + 1) + "-й тест (файл ." +
                        std::to_string(a.tests->At(j)->storedSlot) + "), а в старом пакете теста с таким файлом нет");
  }

  // Marks from a MARKS.ZL that is not here: neither the same nor different.
  const std::string unprovable =
      totals.unprovable.empty()
          ? std::string()
          : "оценки " + TestsNamed(totals.unprovable) + " взяты при конвертации из MARKS.ZL; укажите его: --marks " +
                (files.marksHint.empty() ? std::string("КАТАЛОГ") : files.marksHint) + " (MARKS.ZL не найден, искали: " +
                lookedFor + ")\n";
  // Differences outrank unprovable marks, but both are written. The number given is of lines, not
  // of files.
  if (d.count() > 0) {
    d.Write(out);
    out << Counted(static_cast<std::uint64_t>(d.count()), "различие", "различия", "различий") << "\n";
    out << unprovable;
    return false;
  }
  // Nothing differs, yet some marks had nothing to be compared with, so the result is false and
  // the message asks for MARKS.ZL.
  if (!unprovable.empty()) {
    out << "В " << files.newShown << " всё из " << files.oldShown << ", кроме оценок, которые не с чем сравнить:\n"
        << unprovable;
    return false;
  }
  out << "В " << files.newShown << " есть всё из " << files.oldShown << ": "
      << Counted(static_cast<std::uint64_t>(totals.tests), "тест", "теста", "тестов") << ", "
      << Counted(static_cast<std::uint64_t>(totals.questions), "вопрос", "вопроса", "вопросов") << ", "
      << Counted(static_cast<std::uint64_t>(totals.marks), "оценка", "оценки", "оценок") << "\n";
  if (!formNote.empty()) out << "  " << formNote << "\n";
  // Lists the new test files whose marks were not in the old ones, with one of three reasons:
  // MARKS.ZL was read, it opened but did not read, or it was not found.
  if (!totals.fromMarksFile.empty()) {
    if (marksView.chosen != nullptr) {
      out << "  в старых тестах нет оценок, они взяты из " << files.marksShown << ":";
    } else if (marksView.opened()) {
      out << "  в старых тестах нет оценок, а " << files.marksShown << " не читается: оценки пустые, как их пишет "
          << "конвертация без MARKS.ZL:";
    } else {
      out << "  в старых тестах нет оценок, MARKS.ZL не найден (искали: " << lookedFor
          << "): оценки пустые, как их пишет конвертация без него:";
    }
    for (const std::string& name : totals.fromMarksFile) out << " " << name;
    out << "\n";
  }
  return true;
}

}  // namespace zelm::view
