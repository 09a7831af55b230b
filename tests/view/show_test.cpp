// zelmview showing files as a person reads them: whole outputs compared
// byte for byte, the layout found from the file, the parts left out on
// request, and a packet's test files found as a conversion finds them,
// without a file written or opened for writing.
// (The lock test takes a directory lock itself: POSIX headers.)
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "harness/compare.h"
#include "support/version.h"
#include "view/view_support.h"

namespace zelm::test {
namespace {

using namespace packet;

// Each test gets its own tree with the small packet, its two tests and MARKS.ZL all at the root,
// so the files are named without a directory. The three methods return the expected text of
// SMALL.1, cut where --questions and --marks cut it, and the tests put the pieces together again.
class ViewShow : public ::testing::Test {
 protected:
  void SetUp() override { LaySmallPacket(tree, small, "", ""); }

  // The lines of SMALL.1 in the {2.0x} layout, in three parts.
  std::string FirstHead() const {
    // The size is worked out by encoding small.first again, which is why this method needs the
    // object while the other two are static.
    return "SMALL.1: test file, " + std::to_string(TestFileBytes(small.first, Layout::k20x).size()) +
           " bytes, layout {2.0x}\n"
           "  header\n"
           "    block   " + HexOf(Block(1)) + "\n"
           "    word51  0x3305\n"
           "  headerTexts\n"
           "    text1  Дроби\n"
           "    text2  Сложение\n"
           "    text3\n";
  }
  static std::string FirstQuestions() {
    // A question's eight texts are listed even when empty, and an empty one ends at its label with
    // no blanks behind it; a stray space would fail the byte comparison.
    return "  questionList  2 questions (count 2, limit 2, delta 1)\n"
           "    question 1  word1 0x0101\n"
           "      text1  1/2 + 1/4 =\n"
           "      text2  3/4\n"
           "      text3  2/6\n"
           "      text4\n      text5\n      text6\n      text7\n      text8\n"
           "    question 2  word1 0x0202\n"
           "      text1  2/3 - 1/3 =\n"
           "      text2\n      text3\n      text4\n      text5\n      text6\n      text7\n      text8\n";
  }
  static std::string FirstMarks() {
    // In a mark's line text2 comes before text1, unlike the order in a question.
    return "  markList  2 marks (count 2, limit 2, delta 2, duplicatesAllowed 1)\n"
           "    mark 1  text2 0  text1 Плохо\n"
           "    mark 2  text2 60  text1 Хорошо\n";
  }

  TempTree tree;
  SmallPacket small = MakeSmallPacket();
};

TEST_F(ViewShow, PacketWithItsHeaderTextsAndEntries) {
  const RunResult run = View(tree, {"--details", "SMALL.TST"});
  EXPECT_EQ(run.exitCode, 0);
  // The entry number is the place in the list and the slot is the file's extension, so entry 2 is
  // slot 3, SMALL.3. The length 5 takes SMALL out of the eight name bytes; the three 78 behind it,
  // the letter x, show in the bytes alone. Without --with-tests the output ends with the entries.
  EXPECT_TRUE(SameBytes(
      "SMALL.TST: packet file, " + std::to_string(PacketFileBytes(small.packet, Layout::k20x).size()) +
          " bytes, layout {2.0x}\n"
          "  packetHeader\n"
          "    block       " + HexOf(Block(100)) + "\n"
          "    packetName  SMALL  (length 5, bytes 53 4d 41 4c 4c 78 78 78)\n"
          "  headerTexts\n"
          "    text1  Алгебра\n"
          "    text2\n"
          "    text3  Проверка \"кавычек\"\n"
          "  testList  2 tests (count 2, limit 2, delta 1)\n"
          "    entry 1  slot 1  SMALL.1\n"
          "      block   " + HexOf(Block(1)) + "\n"
          "      word51  0x3305\n"
          "    entry 2  slot 3  SMALL.3\n"
          "      block   " + HexOf(Block(2)) + "\n"
          "      word51  0x3400\n",
      run.out));
  EXPECT_EQ(run.err, "");
}

// Naming no part gives both, naming one leaves out the other, and the head is shown in each case.
// The last case names the marks first and still expects the questions first: the order is that of
// the file, not of the options.
TEST_F(ViewShow, TestFileWholeOrInTheChosenParts) {
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"--details", "SMALL.1"}, FirstHead() + FirstQuestions() + FirstMarks()},
      {{"--details", "--questions", "SMALL.1"}, FirstHead() + FirstQuestions()},
      {{"--details", "--marks", "SMALL.1"}, FirstHead() + FirstMarks()},
      {{"--details", "--marks", "--questions", "SMALL.1"}, FirstHead() + FirstQuestions() + FirstMarks()},
  };
  for (const auto& c : cases) {
    const RunResult run = View(tree, c.args);
    EXPECT_EQ(run.exitCode, 0) << c.args[0];
    EXPECT_TRUE(SameBytes(c.expected, run.out)) << c.args[0];
  }
}

TEST_F(ViewShow, TestWithoutMarksAndTheMarksFile) {
  // Two files in one run follow each other without a blank line. --marks leaves out the questions
  // of SMALL.3, and the marks it lacks get a line saying so, so that a list not stored is not
  // taken for an empty one.
  const RunResult run = View(tree, {"--details", "--marks", "SMALL.3", "MARKS.ZL"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(SameBytes(
      "SMALL.3: test file, " + std::to_string(TestFileBytes(small.second, Layout::k20x).size()) +
          " bytes, layout {2.0x}\n"
          "  header\n"
          "    block   " + HexOf(Block(2)) + "\n"
          "    word51  0x3400\n"
          "  headerTexts\n"
          "    text1  Корни\n"
          "    text2\n"
          "    text3\n"
          "  markList  not stored: the file ends behind its questions (a conversion takes MARKS.ZL)\n"
          "MARKS.ZL: marks file, " + std::to_string(MarksFileBytes(small.marksFile).size()) +
          " bytes, layouts {2.0x} and {2.10 beta 2} (reads the same in both)\n"
          "  markList  1 mark (count 1, limit 1, delta 1, duplicatesAllowed 1)\n"
          "    mark 1  text2 50  text1 Зачёт\n",
      run.out));
}

TEST_F(ViewShow, PacketWithItsTestsInSlotOrderOfTheList) {
  const RunResult run = View(tree, {"--details", "--with-tests", "--marks", "SMALL.TST"});
  EXPECT_EQ(run.exitCode, 0);
  // The newline in front and ": test file" behind match the heading of a test, not the entry line
  // that also names SMALL.1.
  const std::size_t first = run.out.find("\nSMALL.1: test file");
  const std::size_t second = run.out.find("\nSMALL.3: test file");
  // These have to be ASSERTs: npos is the largest size_t, so with SMALL.3 nowhere in the output
  // first < second would still hold.
  ASSERT_NE(first, std::string::npos) << run.out;
  ASSERT_NE(second, std::string::npos) << run.out;
  EXPECT_LT(first, second);
  EXPECT_NE(run.out.find(FirstMarks()), std::string::npos);
}

// Entries stored without a slot are shown as such; their files are found as
// a conversion finds them, and the file a conversion would make is not made.
TEST(ViewSlots, EntriesWithoutSlotsChangeNothing) {
  TempTree tree;
  Packet packet;
  packet.header = PacketHeader::Named("P");
  // Slot 3 is taken and two entries have none. Entry 2 is to get slot 1 and entry 3 slot 2, in
  // list order. P.1 is on the disk already and its slot is still given out: a slot is used up by
  // an entry that holds it, not by a file of that name.
  packet.tests.items = {{{.block = Block(1)}, 3}, {{.block = Block(2)}, 0}, {{.block = Block(3)}, 0}};
  TestFile test;
  test.marks = MarkList{};
  tree.Write("P.TST", PacketFileBytes(packet, Layout::k20x));
  tree.Write("P.3", TestFileBytes(test, Layout::k20x));
  tree.Write("P.1", TestFileBytes(test, Layout::k20x));
  // Taken once the files are written, so that the comparison at the end shows what the viewer did.
  // There is no P.2 yet, so a viewer that made it would be caught there.
  const TreeSnapshot before = tree.Snapshot();

  const RunResult shown = View(tree, {"--details", "P.TST"});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.out.find("    entry 1  slot 3  P.3\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("    entry 2  slot 0 (a conversion gives it slot 1)  P.1\n"), std::string::npos);
  EXPECT_NE(shown.out.find("    entry 3  slot 0 (a conversion gives it slot 2)  P.2\n"), std::string::npos);

  const RunResult checked = View(tree, {"--check", "--with-tests", "P.TST"});
  // An absent P.2 is no error here, since its entry has no slot and a conversion would make the
  // file. A file named on the command line that is not there gives 1, as ViewCommandLine checks.
  EXPECT_EQ(checked.exitCode, 0);
  EXPECT_TRUE(SameBytes("P.TST: в порядке, файл пакета, формат {2.0x}\n"
                        "P.3: в порядке, файл теста, формат {2.0x}\n"
                        "P.1: в порядке, файл теста, формат {2.0x}\n"
                        "P.2: файла теста нет; при конвертации здесь будет пустой тест (тест 3 записан без номера файла)\n",
                        checked.out));
  EXPECT_EQ(View(tree, {"--json", "--with-tests", "P.TST"}).exitCode, 0);
  EXPECT_TRUE(SameTree(before, tree.Snapshot()));
}

// Files without any write permission bit are read-only to DOS, whoever runs:
// the viewer reads them in every mode, so it never opens them for writing.
TEST(ViewSlots, ReadOnlyFilesReadInEveryMode) {
  TempTree tree;
  const SmallPacket small = MakeSmallPacket();
  LaySmallPacket(tree, small, "OLD", "OLD");
  for (const char* name : {"OLD/SMALL.TST", "OLD/SMALL.1", "OLD/SMALL.3", "OLD/MARKS.ZL"}) tree.Chmod(name, 0444);
  // Taken behind the Chmod calls, so that a difference at the end can come from the viewer's runs
  // alone.
  const TreeSnapshot before = tree.Snapshot();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"OLD/SMALL.TST"}, {"--details", "--with-tests", "OLD/SMALL.TST"}, {"--html", "OLD/SMALL.TST"}, {"--check", "--with-tests", "OLD/SMALL.TST", "OLD/MARKS.ZL"},
           {"--json", "--with-tests", "OLD/SMALL.TST"}}) {
    const RunResult run = View(tree, args);
    EXPECT_EQ(run.exitCode, 0) << args[0] << "\n" << run.out << run.err;
  }
  EXPECT_TRUE(SameTree(before, tree.Snapshot()));
}

// The layout comes from the file: the reading that has no failure, the one
// leaving fewer bytes behind when both read, "both" when they read the same.
TEST(ViewLayout, FoundFromTheFile) {
  const SmallPacket small = MakeSmallPacket();
  // A packet without entries has nothing in which the layouts differ, so both read it alike and
  // the check names both.
  Packet empty;
  empty.header = PacketHeader::Named("E");
  const Bytes oldTest = TestFileBytes(small.first, Layout::k20x);
  // Offset of the test list. Its entries start 8 bytes further on and take 54 bytes each in
  // {2.0x}, 60 in {2.10 beta 2}. Read as {2.10 beta 2}, the old packet has 2 * 54 = 108 bytes of
  // entries: the first takes 60, and the 48 left are too few for the second, which fails at
  // testList + 8 + 60.
  const std::size_t testList = 60 + Encode(small.packet.texts).size();
  // The other way round, two {2.10 beta 2} entries read as {2.0x} leave 2 * (60 - 54) = 12 bytes,
  // so {2.10 beta 2}, which leaves none, is chosen unless --layout says otherwise. Bytes behind
  // the content are reported but still give 0; a file that no layout tried can read gives 1, with
  // a line for each of these layouts and one hint below them.
  const struct {
    const char* name;
    Bytes bytes;
    std::vector<std::string> options;
    std::string expected;
    int exitCode;
  } cases[] = {
      {"A.TST", PacketFileBytes(small.packet, Layout::k20x), {}, "A.TST: в порядке, файл пакета, формат {2.0x}\n", 0},
      {"A.TST", PacketFileBytes(small.packet, Layout::k210), {},
       "A.TST: в порядке, файл пакета, формат {2.10 beta 2} (читается и как {2.0x}, тогда в конце остаётся 12 байт)\n", 0},
      {"A.TST", PacketFileBytes(empty, Layout::k20x), {},
       "A.TST: в порядке, файл пакета, форматы {2.0x} и {2.10 beta 2} (читается в обоих одинаково)\n", 0},
      {"A.1", TestFileBytes(small.first, Layout::k210), {}, "A.1: в порядке, файл теста, формат {2.10 beta 2}\n", 0},
      {"A.1", oldTest + "\x01\x02\x03", {},
       "A.1: в порядке, файл теста, формат {2.0x}, в конце 3 лишних байта со смещения " + std::to_string(oldTest.size()) +
           "\n",
       0},
      {"MARKS.ZL", MarksFileBytes(small.marksFile), {},
       "MARKS.ZL: в порядке, файл оценок, форматы {2.0x} и {2.10 beta 2} (читается в обоих одинаково)\n", 0},
      {"A.TST", PacketFileBytes(small.packet, Layout::k210), {"--layout", "2.0x"},
       "A.TST: в порядке, файл пакета, формат {2.0x}, в конце 12 лишних байт со смещения " +
           std::to_string(PacketFileBytes(small.packet, Layout::k210).size() - 12) + "\n",
       0},
      {"A.TST", PacketFileBytes(small.packet, Layout::k20x), {"--layout", "2.10"},
       "A.TST: {2.10 beta 2}: смещение " + std::to_string(testList + 8 + 60) +
           ": тест 2, заголовок: " + CutFile(testList + 8 + 2 * 54) + "\n" +
           "  файл повреждён, конвертер его не возьмёт: положите на его место целую копию (со старого диска или из архива) и проверьте её снова\n",
       1},
      {"A.1", oldTest.substr(0, 20), {},
       "A.1: {2.0x}: смещение 0: заголовок теста: файл обрезан (в нём всего 20 байт)\n"
       "A.1: {2.10 beta 2}: смещение 0: заголовок теста: файл обрезан (в нём всего 20 байт)\n"
       "  файл повреждён, конвертер его не возьмёт: положите на его место целую копию (со старого диска или из архива) и проверьте её снова\n",
       1},
      {"ODD.NAME", oldTest, {"--kind", "test"}, "ODD.NAME: в порядке, файл теста, формат {2.0x}\n", 0},
  };
  for (const auto& c : cases) {
    // The cases share names such as A.TST, so each gets a tree of its own.
    TempTree tree;
    tree.Write(c.name, c.bytes);
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "--check");
    args.push_back(c.name);
    const RunResult run = View(tree, args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.expected;
    EXPECT_TRUE(SameBytes(c.expected, run.out));
  }
}

TEST(ViewCommandLine, MistakesAreSaidAndGiveTheirExitCode) {
  TempTree tree;
  tree.Write("A.1", TestFileBytes(MakeSmallPacket().first, Layout::k20x));
  // DIR is given without --check and refused on stderr. D.1 has the name of a test file and is
  // given with --check, so it gets a result line on stdout instead.
  tree.Write("DIR/A.1", "a file in a directory");
  tree.Write("D.1/A.1", "a file in a directory named as a test file");
  // Exit code 2 is for a mistake in the call, 1 for a file that cannot be recognised or read, and
  // 0 for --version. A mistake in the call leaves stdout empty, even where A.1 would read well.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string errorStart;
    // Compared whole, unlike stderr. B.1 is not there, yet A.1 behind it is still checked; a name
    // without an extension, A, is taken as A.TST; and an option may follow the file, as --kind
    // does after A.0.
    std::string out;
  } cases[] = {
      {{}, 2, "zelmview: не указан файл\nВызов: ", ""},
      {{"--frobnicate", "A.1"}, 2, "zelmview: неизвестный параметр --frobnicate\n", ""},
      {{"--layout", "3.0", "A.1"}, 2, "zelmview: после --layout нужно 2.0x или 2.10, а не 3.0\n", ""},
      // What was typed is echoed with its control characters as \xNN, never raw.
      {{"--x\x1b[2J", "A.1"}, 2, "zelmview: неизвестный параметр --x\\x1b[2J\n", ""},
      {{"--layout", "\x1b]0;T\a", "A.1"}, 2, "zelmview: после --layout нужно 2.0x или 2.10, а не \\x1b]0;T\\x07\n", ""},
      {{"--kind", "packets", "A.1"}, 2, "zelmview: после --kind нужно packet, test или marks\n", ""},
      {{"--json", "--check", "A.1"}, 2, "zelmview: выберите что-то одно: --details, --json, --check, --html или --compare\n", ""},
      {{"--html", "--details", "A.1"}, 2, "zelmview: выберите что-то одно: --details, --json, --check, --html или --compare\n", ""},
      {{"--html", "A.1", "A.1"}, 2, "zelmview: для --html нужен один файл: страница показывает один пакет\n", ""},
      {{"--compare", "A.TST"}, 2, "zelmview: для --compare нужны старый и новый файлы пакета\n", ""},
      {{"README.TXT"}, 1, "README.TXT: по имени не понять, что это за файл (ИМЯ.TST, ИМЯ.1 .. ИМЯ.255 или MARKS.ZL); укажите --kind\n",
       ""},
      {{"--check", "B.1", "A.1"}, 1, "", "B.1: нет такого файла\nA.1: в порядке, файл теста, формат {2.0x}\n"},
      {{"--check", "A.0", "--kind", "test"}, 1, "", "A.0: нет такого файла\n"},
      {{"--check", "A"}, 1, "", "A.TST: нет такого файла\n"},
      {{"DIR"}, 1, "DIR: это каталог, а не файл пакета или теста\n", ""},
      {{"DIR/"}, 1, "DIR/: это каталог, а не файл пакета или теста\n", ""},
      {{"--check", "D.1"}, 1, "", "D.1: это каталог, а не файл\n"},
      {{"--version"}, 0, "", "zelmview " + std::string(kVersion) + "\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = View(tree, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.errorStart;
    EXPECT_TRUE(StartsWithBytes(c.errorStart, run.err));
    EXPECT_TRUE(SameBytes(c.out, run.out));
  }
}

// Output that does not all go out is no success: on a full disk the viewer
// says so and gives 1; when its reader goes away (a pipe that `head` closed)
// it gives 1 without a word, since that reader has what it wanted.
TEST(ViewOutput, OutputThatCannotAllBeWrittenIsNoSuccess) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempTree tree;
  // Its JSON (some 200 KB) is more than a pipe holds.
  ASSERT_EQ(RunProgram(ZELM_MAKE_PACKET, {"typical", tree.Path("zelm")}, tree.root()).exitCode, 0);
  const std::vector<std::string> args = {"--json", "--with-tests", "PACKETS.1/TYPICAL.TST"};
  // The redirection needs a shell. exec puts the viewer in the shell's place, so the exit code is
  // the viewer's own, and the quotes keep a path with spaces in one piece.
  const std::string command = std::string("exec '") + ZELMVIEW_BINARY + "' --json --with-tests PACKETS.1/TYPICAL.TST";
  const RunResult full = RunProgram("/bin/sh", {"-c", command + " > /dev/full"}, tree.Path("zelm"));
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "zelmview: не удалось записать вывод\n");

  RunOptions early;
  // The reader leaves after 10 bytes. Output that fits into the pipe could be written in full
  // before that and give 0; this output does not fit, so a write has to fail.
  early.closeOutputAfter = 10;
  const RunResult gone = RunProgram(ZELMVIEW_BINARY, args, tree.Path("zelm"), early);
  // A write to a closed pipe raises SIGPIPE, which ends a process by default. Signal 0 shows that
  // the viewer came to its own exit instead.
  EXPECT_EQ(gone.signal, 0);
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(gone.err, "");

  // The same arguments with a reader that stays: this shows that the 1 above came from the output
  // and not from the files.
  const RunResult whole = View(tree, args, "zelm");
  EXPECT_EQ(whole.exitCode, 0) << "the same run, written out";
  EXPECT_EQ(whole.err, "");
  // Keeps the packet large enough for the early close above: a pipe holds 64 KB by default on
  // Linux, well below this.
  EXPECT_GT(whole.out.size(), 100000u);
}

}  // namespace
}  // namespace zelm::test

namespace zelm::test {
namespace {

// A conversion holds its Zelm directory's lock; zelmview placed in that
// directory only reads, so it neither waits for the lock nor takes it.
TEST(ViewLock, NeverWaitsForAConversion) {
#ifdef _WIN32
  GTEST_SKIP() << "the lock is taken here by flock; on Windows it is a named mutex";
#else
  TempTree tree;
  LaySmallPacket(tree, MakeSmallPacket(), "zelm/PACKETS.1", "zelm");
  const std::string viewer = tree.Path("zelm/zelmview");
  // The binary is copied so that the viewer runs from the very directory whose lock is held.
  std::filesystem::copy_file(ZELMVIEW_BINARY, viewer);
  const int directory = ::open(tree.Path("zelm").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  // flock ties the lock to this one open of the directory. A viewer that opened the directory
  // itself and asked for the lock would have to wait or be turned away, although this test started
  // it. LOCK_NB makes the test fail at once, rather than hang, if the lock cannot be had.
  ASSERT_EQ(::flock(directory, LOCK_EX | LOCK_NB), 0);
  RunOptions options;
  // A viewer that waits for the lock shows up as timedOut. Without a limit both sides would hang,
  // since the lock is let go after the run has returned.
  options.timeout = std::chrono::seconds(5);
  const RunResult run = RunProgram(viewer, {"--check", "--with-tests", "PACKETS.1/SMALL.TST"}, tree.Path("zelm"), options);
  ::close(directory);
  EXPECT_FALSE(run.timedOut);
  // Exit code 0 and an empty stderr also rule out a viewer that tried the lock, did not get it and
  // gave up with a message.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(StartsWithBytes("PACKETS.1/SMALL.TST: в порядке", run.out));
#endif
}

}  // namespace
}  // namespace zelm::test
