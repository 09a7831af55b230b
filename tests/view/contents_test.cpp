// zelmview's default view, as the teacher reads it: in Russian, a packet's
// texts, then each test with its texts, its questions with the answers that
// are not empty, and its marks. Whole outputs of the real binary compared
// byte for byte, on the shipped sample before and after its conversion and
// on small packets that show one case each.
#include <gtest/gtest.h>

#include "harness/compare.h"
#include "view/view_support.h"

namespace zelm::test {
namespace {

using namespace packet;

// The sample's tests as the default view shows them; `dir` is the test
// files' directory, `secondMarks` what the second test (stored without
// marks) shows of its marks.
std::string SampleTest1(const std::string& dir) {
  // Unlike the blocks of tests 2 and 3, this one starts without a blank line, because SampleHead
  // already ends with one. Joined in order, head, 1, 2, 3, the pieces have exactly one blank line
  // between them, which the byte comparison depends on.
  return "Тест 1 из 3 — " + dir + "PHYSICS.1\n"
         "\n"
         "  Механика\n"
         "  Равномерное и равноускоренное движение\n"
         "\n"
         "  Вопрос 1. Единица измерения скорости в СИ:\n"
         "    1) м/с\n"
         "    2) км/ч\n"
         "    3) м/(с·с)\n"
         "    4) узел\n"
         "\n"
         "  Вопрос 2. Тело падает без начальной скорости. Через 2 с его скорость (g = 10 м/(с·с)):\n"
         "    1) 20 м/с\n"
         "    2) 10 м/с\n"
         "    3) 5 м/с\n"
         "    4) 40 м/с\n"
         "\n"
         "  Вопрос 3. Второй закон Ньютона:\n"
         "    1) F = ma\n"
         "    2) F = mv\n"
         "    3) E = mgh\n"
         "    4) p = mv\n"
         "\n"
         "  Оценки:\n"
         "    Незачёт — от 0\n"
         "    Зачёт — от 60\n";
}

// The marks come in from the caller because they are the one part of the sample's text that a
// conversion changes: one sentence before it, a list of four marks after it. The string is
// appended as it is, so it has to bring its own indentation and its final line break.
std::string SampleTest2(const std::string& dir, const std::string& marks) {
  // The leading line break is the blank line after the previous test's marks.
  return "\n"
         "Тест 2 из 3 — " + dir + "PHYSICS.2\n"
         "\n"
         "  Оптика\n"
         "  Законы отражения и преломления\n"
         "  Время: 20 минут\n"
         "\n"
         "  Вопрос 1. Угол падения равен 30°. Угол отражения:\n"
         "    1) 30°\n"
         "    2) 60°\n"
         "    3) 90°\n"
         "    4) 15°\n"
         "\n"
         "  Вопрос 2. Показатель преломления воды:\n"
         "    1) 1,33\n"
         "    2) 1,00\n"
         "    3) 2,42\n"
         "    4) 0,75\n"
         "\n" + marks;
}

// The place in the packet and the number in the file name are separate: this is the third of three
// tests, yet its file is PHYSICS.4, because the extension follows the slot stored in the packet's
// entry. The test shows a single text, so just one line stands under the heading before the blank
// one.
std::string SampleTest3(const std::string& dir) {
  return "\n"
         "Тест 3 из 3 — " + dir + "PHYSICS.4\n"
         "\n"
         "  Электричество\n"
         "\n"
         "  Вопрос 1. Закон Ома для участка цепи:\n"
         "    1) I = U/R\n"
         "    2) U = I/R\n"
         "    3) R = UI\n"
         "    4) P = UI\n"
         "\n"
         "  Оценки:\n"
         "    Плохо — от 0\n"
         "    Средне — от 50\n"
         "    Хорошо — от 75\n";
}

// `file` is the path exactly as given on the command line, and `layout` brings its own braces. The
// closing blank line belongs to the head, so SampleTest1 must not add another.
std::string SampleHead(const std::string& file, const std::string& layout) {
  return "Пакет тестов PHYSICS — " + file + ", формат " + layout + ", 3 теста\n"
         "\n"
         "  Физика, 9 класс\n"
         "  Контрольные тесты за первое полугодие\n"
         "  Составил: Иванова Н. П.\n"
         "\n";
}

// Both views are taken after the conversion, so the first also shows that converting left the old
// packet in place and still readable in its old layout. Since the same helpers build both expected
// texts, a text lost on the way to the new packet would fail the second comparison.
TEST(ViewContents, TheSampleBeforeAndAfterItsConversion) {
  TempTree tree;
  // Setup steps use ASSERT: without the sample or its conversion, the comparisons below would only
  // repeat the same failure.
  ASSERT_EQ(RunProgram(ZELM_MAKE_PACKET, {"sample", tree.Path("zelm")}, tree.root()).exitCode, 0);
  const std::string converter = tree.InstallProgram("zelm");
  // The packet is named without .TST and relative to zelm, the working directory; the new packet
  // is then read from PACKETS/PHYSICS below it.
  ASSERT_EQ(RunProgram(converter, {"PACKETS.1/PHYSICS"}, tree.Path("zelm")).exitCode, 0);

  const RunResult old = View(tree, {"PACKETS.1/PHYSICS.TST"}, "zelm");
  EXPECT_EQ(old.exitCode, 0);
  EXPECT_EQ(old.err, "");
  // For the second test the view only says where a conversion would get the marks; it does not
  // list those of MARKS.ZL as if the file held them.
  EXPECT_TRUE(SameBytes(SampleHead("PACKETS.1/PHYSICS.TST", "{2.0x}") + SampleTest1("PACKETS.1/") +
                            SampleTest2("PACKETS.1/",
                                        "  Оценки: в файле теста их нет, при конвертации они берутся из MARKS.ZL\n") +
                            SampleTest3("PACKETS.1/"),
                        old.out));

  // Converted, the second test holds the marks of MARKS.ZL.
  const RunResult converted = View(tree, {"PACKETS/PHYSICS/PHYSICS.TST"}, "zelm");
  EXPECT_EQ(converted.exitCode, 0);
  // Apart from the directory and the layout in the head, only the second test's marks differ from
  // the old view.
  EXPECT_TRUE(SameBytes(SampleHead("PACKETS/PHYSICS/PHYSICS.TST", "{2.10 beta 2}") +
                            SampleTest1("PACKETS/PHYSICS/") +
                            SampleTest2("PACKETS/PHYSICS/",
                                        "  Оценки:\n"
                                        "    Неудовлетворительно — от 0\n"
                                        "    Удовлетворительно — от 50\n"
                                        "    Хорошо — от 70\n"
                                        "    Отлично — от 90\n") +
                            SampleTest3("PACKETS/PHYSICS/"),
                        converted.out));
}

// One case each: what a file holds and what the view makes of it.
TEST(ViewContents, OneCaseEach) {
  // Its two tests sit in slots 1 and 3, so the files are SMALL.1 and SMALL.3, with a gap the view
  // must not close up.
  const SmallPacket small = MakeSmallPacket();
  TestFile gaps;  // empty answers among full ones, a question without text, no marks at all
  gaps.texts = {"", "Только второй текст", ""};
  // The first string is the question and the rest are answers numbered by position. With "Б" at
  // index 2 and "Ж" at index 7, the view prints "2) Б" and "7) Ж" rather than 1 and 2. The second
  // question has no text but keeps its own number.
  gaps.questions.items = {{{"Что дальше?", "", "Б", "", "", "", "", "Ж"}, 0x0101}, {{"", "да", "нет"}, 0x0101}};
  // Each half of a mark may be empty: without a threshold the "от" part is dropped, and without a
  // name "(без названия)" stands in for it.
  gaps.marks = MarkList{.items = {{"Отлично", ""}, {"", "30"}}};
  TestFile bare;  // no texts, questions stored as the word 0, an empty mark list
  bare.questions.missing = true;
  // A list that is stored but empty gives "Оценок нет."; a test that stores no list, such as
  // SMALL.3 here, gives the sentence about MARKS.ZL instead.
  bare.marks = MarkList{};
  Packet nameless;  // no name, no texts, no tests
  // With no name and no tests the file reads in both layouts, so the expected heading names both.
  nameless.header = PacketHeader::Named("");
  Packet slotless;  // its one test stored without a slot, its file not made yet
  slotless.header = PacketHeader::Named("NEW");
  // Slot 0 means none was given yet. The view shows the slot a conversion would assign, here the
  // lowest, hence NEW.1. That file's absence is expected and the exit code stays 0, whereas a
  // missing file for a stored slot, like SMALL.3 below, gives 1.
  slotless.tests.items = {{{}, 0}};
  // Used whole and cut short below. Cut to 20 bytes it ends inside the header, so the error names
  // offset 0, where the header begins; cut to 60 it gets past the header and fails at text 2,
  // offset 60. Opened alone, the damaged file is reported for both layouts; opened through its
  // packet, only for the packet's layout.
  const Bytes first = TestFileBytes(small.first, Layout::k20x);
  // The small packet: an empty text left out, a test without marks.
  const std::vector<std::pair<std::string, Bytes>> smallFiles = {
      {"SMALL.TST", PacketFileBytes(small.packet, Layout::k20x)},
      {"SMALL.1", first},
      {"SMALL.3", TestFileBytes(small.second, Layout::k20x)}};
  // Shared by two cases, so naming the packet with or without .TST must give identical output,
  // down to the file name in the heading. Question 2 has no answers, so a blank line follows its
  // text directly.
  const std::string smallShown =
      "Пакет тестов SMALL — SMALL.TST, формат {2.0x}, 2 теста\n"
      "\n"
      "  Алгебра\n"
      "  Проверка \"кавычек\"\n"
      "\n"
      "Тест 1 из 2 — SMALL.1\n"
      "\n"
      "  Дроби\n"
      "  Сложение\n"
      "\n"
      "  Вопрос 1. 1/2 + 1/4 =\n"
      "    1) 3/4\n"
      "    2) 2/6\n"
      "\n"
      "  Вопрос 2. 2/3 - 1/3 =\n"
      "\n"
      "  Оценки:\n"
      "    Плохо — от 0\n"
      "    Хорошо — от 60\n"
      "\n"
      "Тест 2 из 2 — SMALL.3\n"
      "\n"
      "  Корни\n"
      "\n"
      "  Вопрос 1. Корень из 9:\n"
      "    1) 3\n"
      "\n"
      "  Оценки: в файле теста их нет, при конвертации они берутся из MARKS.ZL\n";

  const struct {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::string> args;
    std::string expected;
    // 0 when everything asked for could be shown, 1 when a file is damaged, missing or a
    // directory. Bytes left over at the end are mentioned but still give 0.
    int exitCode;
  } cases[] = {
      {"a small packet",
       smallFiles,
       {"SMALL.TST"},
       smallShown,
       0},
      {"the packet named without its extension, as the converter takes it",
       smallFiles,
       {"SMALL"},
       smallShown,
       0},
      {"the parts asked for, of a test file in the new layout",
       {{"SMALL.1", TestFileBytes(small.first, Layout::k210)}},
       {"--marks", "SMALL.1"},
       "Тест — SMALL.1, формат {2.10 beta 2}\n"
       "\n"
       "  Дроби\n"
       "  Сложение\n"
       "\n"
       "  Оценки:\n"
       "    Плохо — от 0\n"
       "    Хорошо — от 60\n",
       0},
      {"empty answers left out, the others keep their numbers",
       {{"GAPS.1", TestFileBytes(gaps, Layout::k20x)}},
       {"GAPS.1"},
       "Тест — GAPS.1, формат {2.0x}\n"
       "\n"
       "  Только второй текст\n"
       "\n"
       "  Вопрос 1. Что дальше?\n"
       "    2) Б\n"
       "    7) Ж\n"
       "\n"
       "  Вопрос 2.\n"
       "    1) да\n"
       "    2) нет\n"
       "\n"
       "  Оценки:\n"
       "    Отлично\n"
       "    (без названия) — от 30\n",
       0},
      {"no questions, no marks, bytes behind",
       {{"BARE.1", TestFileBytes(bare, Layout::k20x) + "xyz"}},
       {"BARE.1"},
       "Тест — BARE.1, формат {2.0x}\n"
       "\n"
       "  Вопросов нет.\n"
       "\n"
       "  Оценок нет.\n"
       "\n"
       "  (в конце файла 3 лишних байта; конвертер их не берёт)\n",
       0},
      {"the marks file, and a blank line between two files",
       {{"MARKS.ZL", MarksFileBytes(small.marksFile)}, {"SMALL.1", first}},
       {"MARKS.ZL", "--questions", "SMALL.1"},
       "Файл оценок — MARKS.ZL, форматы {2.0x} и {2.10 beta 2}\n"
       "\n"
       "  Оценки:\n"
       "    Зачёт — от 50\n"
       "\n"
       "Тест — SMALL.1, формат {2.0x}\n"
       "\n"
       "  Дроби\n"
       "  Сложение\n"
       "\n"
       "  Вопрос 1. 1/2 + 1/4 =\n"
       "    1) 3/4\n"
       "    2) 2/6\n"
       "\n"
       "  Вопрос 2. 2/3 - 1/3 =\n",
       0},
      {"a test stored without a slot, whose file a conversion makes",
       {{"NEW.TST", PacketFileBytes(slotless, Layout::k20x)}},
       {"NEW.TST"},
       "Пакет тестов NEW — NEW.TST, формат {2.0x}, 1 тест\n"
       "\n"
       "Тест 1 из 1 — NEW.1\n"
       "  файла теста нет: при конвертации здесь будет пустой тест\n",
       0},
      {"a damaged file",
       {{"T.1", first.substr(0, 20)}},
       {"T.1"},
       "T.1: файл теста\n"
       "  файл повреждён: не читается ни в одном формате\n"
       "    {2.0x}: смещение 0: заголовок теста: файл обрезан (в нём всего 20 байт)\n"
       "    {2.10 beta 2}: смещение 0: заголовок теста: файл обрезан (в нём всего 20 байт)\n",
       1},
      {"a packet whose test file is damaged, and one missing",
       {{"SMALL.TST", PacketFileBytes(small.packet, Layout::k20x)}, {"SMALL.1", first.substr(0, 60)}},
       {"SMALL.TST"},
       "Пакет тестов SMALL — SMALL.TST, формат {2.0x}, 2 теста\n"
       "\n"
       "  Алгебра\n"
       "  Проверка \"кавычек\"\n"
       "\n"
       "Тест 1 из 2 — SMALL.1\n"
       "  файл повреждён: не читается в формате {2.0x}\n"
       "    {2.0x}: смещение 60: тексты теста, текст 2: файл обрезан (в нём всего 60 байт)\n"
       "\n"
       "Тест 2 из 2 — SMALL.3\n"
       "  файл не читается: нет такого файла\n",
       1},
      {"a packet without a name: no blank where the name would be",
       {{"Z.TST", PacketFileBytes(nameless, Layout::k20x)}},
       {"Z.TST"},
       "Пакет тестов — Z.TST, форматы {2.0x} и {2.10 beta 2}, тестов нет\n",
       0},
      {"a directory: not called a file",
       {{"PACKETS.1/SMALL.TST", PacketFileBytes(small.packet, Layout::k20x)}},
       {"PACKETS.1"},
       "PACKETS.1: это каталог, а не файл пакета или теста\n",
       1},
      {"a file that is not there",
       {},
       {"NONE.TST"},
       "NONE.TST: файл пакета\n"
       "  файл не читается: нет такого файла\n",
       1},
  };
  for (const auto& c : cases) {
    // A fresh tree for each case: an SMALL.3 left from an earlier case would otherwise turn up in
    // the one that needs it missing.
    TempTree tree;
    for (const auto& [name, bytes] : c.files) tree.Write(name, bytes);
    // Taken after the files are laid and before the run, so the comparison at the end shows that
    // viewing changes nothing on disk, also when it fails.
    const TreeSnapshot before = tree.Snapshot();
    const RunResult run = View(tree, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
    EXPECT_TRUE(SameBytes(c.expected, run.out)) << c.what;
    // Holds for the cases with exit code 1 as well: damaged and missing files are reported in the
    // view itself, at the place where their content would stand.
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_TRUE(SameTree(before, tree.Snapshot())) << c.what;
  }
}

}  // namespace
}  // namespace zelm::test
