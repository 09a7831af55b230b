// zelmbatch as a user runs it, on Zelm directories laid out by the packet
// builder: the whole report compared byte for byte, the exit code, and every
// packet it converts compared with what zelmconv makes of a copy of the tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <functional>
#include <csignal>
#include <thread>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "harness/compare.h"
#include "support/dos_literal.h"
#include "support/version.h"

namespace zelm::test::batch {
namespace {

using namespace packet;

// The reason of a packet whose test file is missing, behind "PACKETS.n/NAME.TST: ":
// which file, that the other tests can be read and printed, and what brings it in.
std::string MissingTestReason(const std::string& zelm, const std::string& directory, const std::string& name,
                              int slot, int test) {
  // The slot goes into the file name and the test number into the parentheses, two separate
  // parameters, though the calls in these tests pass them equal. Slot 2 of BIOLOGY in PACKETS.1
  // gives "PACKETS.1/BIOLOGY.2 (тест 2)".
  const std::string file = name + "." + std::to_string(slot);
  // The text ends without a line break: the callers add "\n" for a text report, and the JSON
  // report takes it as it is between quotes. The command in it names the packet by its full path
  // below `zelm`, while the missing file is named relative to the Zelm directory.
  return "нет файла теста " + directory + "/" + file + " (тест " + std::to_string(test) +
         "); остальные тесты можно прочитать и напечатать: zelmview --html " + zelm + "/" + directory + "/" + name +
         ".TST > " + name + ".html; чтобы сконвертировать пакет, положите " + file +
         " рядом с остальными его файлами и запустите zelmbatch снова";
}

// The line of the conversion phase that reports a packet.
std::string ResultLine(const std::string& out, const std::string& packet) {
  // The search begins at the heading of the conversion phase because the plan above it names the
  // same packets: a search from the top would return the plan's line. Without the heading the
  // result is an empty string, which then differs visibly from the line a test expects.
  const std::size_t phase = out.find("Конвертация:\n");
  if (phase == std::string::npos) return {};
  std::size_t start = phase;
  // A match counts only when the packet's name ends there. In this phase a name is followed by ":"
  // (refused, failed, skipped, interrupted) or by " " (before "->"), so "PACKETS.1/BIG.TST" is not
  // found inside a longer name. The compare position is at most the length of `out`, since the
  // match itself lies within it, so compare() cannot throw.
  do start = out.find(": " + packet, start + 1);
  while (start != std::string::npos && out.compare(start + 2 + packet.size(), 1, ":") != 0 &&
         out.compare(start + 2 + packet.size(), 1, " ") != 0);
  // Every match was rejected or there was none; this has to be settled before `start` is used as a
  // position below.
  if (start == std::string::npos) return {};
  const std::size_t begin = out.rfind('\n', start) + 1;
  // The line is returned with its line break, because the expected texts hold one too. Were the
  // last line without a break, find() + 1 would wrap to 0, the length to a huge number, and
  // substr() would then take what is left of the text.
  return out.substr(begin, out.find('\n', start) + 1 - begin);
}

// Every entry of the batch's tree is one that zelmconv makes in `reference`
// (a tree where it converted every packet), with the same bytes.
void ExpectOnlyWholeFiles(const ZelmTree& batch, const TreeSnapshot& reference) {
  // The comparison goes one way only: a file that `reference` has and the batch's tree has not is
  // no failure. That is what runs cut short need, where a packet may be half done but each file
  // present must be complete. A test that also wants nothing missing has to compare the whole
  // trees.
  for (const auto& [path, entry] : batch.tree().Snapshot()) {
    const auto made = reference.find(path);
    // The assertion has to stand before `made` is dereferenced. In a helper it ends only the
    // helper, at the first foreign path; the calling test goes on with its next statement.
    ASSERT_NE(made, reference.end()) << path << " is not a file zelmconv makes";
    EXPECT_EQ(entry, made->second) << path;
  }
}

// This is for runs that say nothing on standard error. A run that had to wait for the lock writes
// its waiting line there, so the tests of such runs check the exit code and the error text by
// themselves.
void ExpectExit(const RunResult& run, int code) {
  EXPECT_EQ(run.exitCode, code);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.err, "");
}

// Waits, at most ten seconds, until a process waits for the lock of the
// file; the waiters counted then (a reading of /proc/locks may miss a line
// while other processes change it, so the count that ended the wait is it).
int WaitForALockWaiter(const struct stat& file) {
  // The steady clock keeps the limit at ten seconds even when the system time is changed
  // meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int waiters = 0;
  // The count is read before the clock is asked, so there is at least one reading and the last one
  // read is the one returned. When time runs out the result is 0, and it is the caller who turns
  // that into a failure by expecting 1.
  while ((waiters = LockWaiters(file.st_dev, file.st_ino)) < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // More than one waiter is returned as such, so that a caller expecting exactly 1 also notices a
  // second process queueing for the same lock.
  return waiters;
}

// Packets in the three forms, one of them two levels down, one test without marks.
std::vector<OldPacket> ThreeForms() {
  // The totals in the expected reports follow from these arguments: PHYSICS and CHEMIST have two
  // tests of the default three questions, so 6 each, and HISTORY one test of five. CHEMIST leaves
  // slot 2 out, so that the numbering has a gap.
  return {SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2}), SamplePacket("PACKETS.2", "CHEMIST", {1, 3}),
          SamplePacket("OLD/SUB.3", "HISTORY", {4}, {}, 5)};
}

// The packets are laid in the order PACKETS.1, PACKETS.2, OLD/SUB.3, but the report is expected
// sorted by path with OLD/SUB.3 first, in the plan and in the results alike. Only test 2 of
// PHYSICS lacks marks, so only its lines speak of MARKS.ZL.
TEST_F(BatchBesideZelmconv, ConvertsPacketsOfThreeFormsAsZelmconvDoes) {
  LayBothWithMarks(ThreeForms());
  const std::string zelm = batch.tree().Path("zelm");

  // No arguments: the batch takes the directory it is started in as the Zelm directory and finds
  // the packets below it by itself.
  const RunResult run = RunBatch(batch, {});

  // The text is compared whole, so a line too many, a line missing or another order fails. "оценок
  // 2" is the number of marks SampleMarks() holds.
  EXPECT_TRUE(SameBytes(
      "Каталог Zelm: " + zelm + "\n"
      "MARKS.ZL: " + zelm + "/MARKS.ZL, оценок 2\n"
      "Пакетов: 3. План:\n"
      "  конвертировать: OLD/SUB.3/HISTORY.TST -> PACKETS/HISTORY/HISTORY.TST (тестов 1, вопросов 5)\n"
      "  конвертировать: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST "
      "(тестов 2, вопросов 6; оценки из MARKS.ZL для теста 2)\n"
      "  конвертировать: PACKETS.2/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST (тестов 2, вопросов 6)\n"
      "Конвертация:\n"
      "конвертирован и проверен: OLD/SUB.3/HISTORY.TST -> PACKETS/HISTORY/HISTORY.TST: тестов 1, вопросов 5\n"
      "конвертирован и проверен: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST: "
      "тестов 2, вопросов 6; оценки из MARKS.ZL для теста 2\n"
      "конвертирован и проверен: PACKETS.2/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST: тестов 2, вопросов 6\n"
      "Итого: пакетов 3, конвертировано 3, пропущено 0, не конвертировано 0.\n",
      run.out));
  ExpectExit(run, 0);
  // Only now does zelmconv run, in the other tree. The paths must name every packet the batch
  // converted, or the two trees would differ by the ones left out.
  ExpectSameAsZelmconv({"OLD/SUB.3/HISTORY.TST", "PACKETS.1/PHYSICS.TST", "PACKETS.2/CHEMIST.TST"});
}

// Six packets in one run, four of them refused for four different reasons and two converted. It
// shows that a refusal is known at planning time, is repeated word for word among the results, and
// does not keep the other packets from being converted.
TEST_F(BatchBesideZelmconv, RefusesPacketsThatWouldFailAndConvertsTheRestAReadOnlyOneFromACopy) {
  OldPacket missing = SamplePacket("PACKETS.1", "BIOLOGY", {1, 2});
  // The packet file still lists two tests; only the file of slot 2 is not laid out.
  missing.testFiles.erase(2);
  OldPacket damagedTest = SamplePacket("PACKETS.1", "GEOGRAPH", {1});
  // The file can be read up to its question list, whose type number is that of a mark list. This
  // gives a damage in the middle of a file of full structure, other than the file cut short
  // further down.
  damagedTest.testFiles[1] = TestFileBytes(
      {.header = {}, .texts = {}, .questions = {.typeNumber = kMarkListType}}, Layout::k20x);
  OldPacket cutPacket = SamplePacket("PACKETS.2", "ALGEBRA", {1, 2});
  const OldPacket readOnly = SamplePacket("PACKETS.2", "DRAWING", {1});
  // LITERATURE has ten letters, two more than the eight that the expected reason allows. Nothing
  // else is wrong with this packet.
  const OldPacket longName = SamplePacket("PACKETS.3", "LITERATURE", {1});
  const OldPacket good = SamplePacket("PACKETS.3", "MUSIC", {1});
  LayBoth({missing, damagedTest, cutPacket, readOnly, longName, good}, [](ZelmTree& z) {
    // The packet file ends 10 bytes into its second test, which starts behind
    // the header, the texts ("Пакет ALGEBRA" and two empty), the list's
    // type and words and the first test: at 60 + 16 + 8 + 54 = 138.
    const std::string cut = "zelm/PACKETS.2/ALGEBRA.TST";
    // 138 + 10 = 148, which is the size the expected line names ("в нём всего 148 байт"). Should
    // the builder change the layout of the header or the texts, both numbers have to be worked out
    // again.
    z.tree().Write(cut, z.tree().Read(cut).substr(0, 138 + 10));
    // The mode is changed after the files are laid, and in both trees, as the callback is called
    // for each.
    z.tree().Chmod("zelm/PACKETS.2/DRAWING.1", 0444);
  });
  // Taken before the run, to show at the end that the batch's tree did change.
  const TreeSnapshot before = batch.tree().Snapshot();

  const RunResult run = RunBatch(batch, {});

  const std::string zelm = batch.tree().Path("zelm");
  // The damage where it is and what it is, and what the teacher can do.
  const std::string cutPacketLine =
      "PACKETS.2/ALGEBRA.TST: повреждён файл пакета: тест 2, заголовок: файл обрезан (в нём всего 148 байт); "
      "положите на его место целую копию (со старого диска или из архива) и запустите zelmbatch снова\n";
  // Each of these reasons stands twice in the report, behind "  не конвертировать: " in the plan
  // and behind "не конвертирован: " in the results. Building it once keeps the two places the same
  // in the expected text.
  const std::string damagedLine =
      "PACKETS.1/GEOGRAPH.TST: повреждён файл теста PACKETS.1/GEOGRAPH.1: тест 1, список вопросов: на его месте "
      "записан список оценок; положите на его место целую копию (со старого диска или из архива) и запустите "
      "zelmbatch снова\n";
  const std::string missingLine = "PACKETS.1/BIOLOGY.TST: " + MissingTestReason(zelm, "PACKETS.1", "BIOLOGY", 2, 2) + "\n";
  EXPECT_TRUE(SameBytes(
      "Каталог Zelm: " + zelm + "\n"
      "MARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n"
      "Пакетов: 6. План:\n"
      "  не конвертировать: " + missingLine +
      "  не конвертировать: " + damagedLine +
      "  не конвертировать: " + cutPacketLine +
      "  конвертировать: PACKETS.2/DRAWING.TST -> PACKETS/DRAWING/DRAWING.TST (тестов 1, вопросов 3)\n"
      "  не конвертировать: PACKETS.3/LITERATURE.TST: имя длиннее 8 символов: так файлы его тестов не назвать\n"
      "  конвертировать: PACKETS.3/MUSIC.TST -> PACKETS/MUSIC/MUSIC.TST (тестов 1, вопросов 3)\n"
      "Конвертация:\n"
      "не конвертирован: " + missingLine +
      "не конвертирован: " + damagedLine +
      "не конвертирован: " + cutPacketLine +
      "конвертирован и проверен: PACKETS.2/DRAWING.TST -> PACKETS/DRAWING/DRAWING.TST: тестов 1, вопросов 3\n"
      "не конвертирован: PACKETS.3/LITERATURE.TST: имя длиннее 8 символов: так файлы его тестов не назвать\n"
      "конвертирован и проверен: PACKETS.3/MUSIC.TST -> PACKETS/MUSIC/MUSIC.TST: тестов 1, вопросов 3\n"
      "Итого: пакетов 6, конвертировано 2, пропущено 0, не конвертировано 4.\n",
      run.out));
  // Packets that were refused make the exit code 1 even though two others were converted.
  ExpectExit(run, 1);
  // Only the good packets were written, and exactly as zelmconv writes
  // them: the read-only one (from a copy) as zelmconv writes it while it can
  // be written; its own files stay as they were.
  single.tree().Chmod("zelm/PACKETS.2/DRAWING.1", 0644);
  // zelmconv converts DRAWING here while its test file can be written. The call is apart from the
  // one for MUSIC because the mode has to be changed before and after it.
  ConvertEach(single, {"PACKETS.2/DRAWING.TST"});
  // The batch's tree still has this file with 0444, so the mode goes back before the two trees are
  // compared.
  single.tree().Chmod("zelm/PACKETS.2/DRAWING.1", 0444);
  // zelmconv converts only MUSIC in this call, but the comparison covers the whole trees, DRAWING
  // from above included.
  ExpectSameAsZelmconv({"PACKETS.3/MUSIC.TST"});
  EXPECT_FALSE(SameTree(before, batch.tree().Snapshot()));

  // Each refused packet is one that zelmconv would stop on.
  for (const char* packet :
       {"PACKETS.1/BIOLOGY.TST", "PACKETS.1/GEOGRAPH.TST", "PACKETS.2/ALGEBRA.TST", "PACKETS.3/LITERATURE.TST"})
    EXPECT_EQ(single.Run({packet}).exitCode, 1) << packet;
}

// The report and the files are the same whatever the number of workers:
// packets converted, skipped, refused by the checks and failed in their
// conversion, each line in the plan's order, as text and as JSON.
TEST(Batch, TheReportAndTheFilesAreTheSameWhateverTheJobs) {
  // The sizes vary so that packets of different length are under way together: packet i has 1 + i
  // % 7 tests of 5 + i % 11 questions. P007 has 1 test of 12 questions, P011 has 5 tests of 5.
  // Every third, from P000 on, goes into PACKETS.2.
  std::vector<OldPacket> packets;
  for (int i = 0; i < 40; ++i) {
    // Eight characters and the closing zero, the longest name a packet may have; "P%03d" fills
    // four of them.
    char name[9];
    std::snprintf(name, sizeof name, "P%03d", i);
    std::vector<int> slots;
    for (int slot = 1; slot <= 1 + i % 7; ++slot) slots.push_back(slot);
    packets.push_back(SamplePacket(i % 3 == 0 ? "PACKETS.2" : "PACKETS.1", name, slots, {}, 5 + i % 11));
  }
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    // Index 0 holds the run with one worker, index 1 the run with four.
    std::string reports[2];
    TreeSnapshot trees[2];
    for (const int jobs : {1, 4}) {
      // Each run gets a fresh tree, because a run changes it: a second one in the same tree would
      // find its packets converted and skip them.
      ZelmTree z;
      Lay(z, packets);
      z.tree().Write("zelm/MARKS.ZL", MarksFileBytes(SampleMarks()));
      // A plain file stands where the directory PACKETS/P007 has to be made. The packet's own
      // files are in order, so it passes the checks and the failure comes only when a worker
      // starts on it.
      z.tree().Write("zelm/PACKETS/P007", "in the way");                 // fails in its conversion
      // The packet file at the target is what makes a packet count as converted; its contents are
      // no real packet, and the packet is still skipped.
      z.tree().Write("zelm/PACKETS/P011/P011.TST", "converted before");  // skipped
      z.tree().Write("zelm/PACKETS.1/BROKEN.TST", "not a packet");       // refused by the checks
      std::vector<std::string> args = {"-j", std::to_string(jobs)};
      if (json) args.push_back("--json");
      const RunResult run = RunBatch(z, args);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, "");
      std::string& report = reports[jobs == 1 ? 0 : 1];
      report = run.out;
      const std::string root = z.tree().Path("");
      // The two trees lie in different places and the reports name full paths, so the tree's root
      // is replaced by the same word in both before they are compared. The search starts from the
      // top each time and ends when no root is left.
      for (std::size_t at; (at = report.find(root)) != std::string::npos;) report.replace(at, root.size(), "ROOT/");
      trees[jobs == 1 ? 0 : 1] = z.tree().Snapshot();
    }
    // One comparison covers the wording, the order and the counts. With four workers the packets
    // end in an order that changes from run to run, so equal reports mean that the lines are put
    // in order before they are printed.
    EXPECT_TRUE(SameBytes(reports[0], reports[1]));
    EXPECT_TRUE(SameTree(trees[0], trees[1]));
    // These lines are looked for only in the text report, since the JSON report has other words
    // for the same things. The "\n" in front ties each to the start of a line, where a plan line
    // has two blanks.
    if (!json) {
      // The four kinds of line, each where the plan puts it.
      for (const std::string line : {"конвертирован и проверен: PACKETS.1/P001.TST", "не конвертирован: PACKETS.1/P007.TST",
                                     "пропущен: PACKETS.1/P011.TST", "не конвертирован: PACKETS.1/BROKEN.TST"})
        EXPECT_NE(reports[1].find("\n" + line), std::string::npos) << line;
      // 41 packets are the 40 of the loop and BROKEN. P011 is skipped, P007 and BROKEN are not
      // converted, which leaves 41 - 1 - 2 = 38.
      EXPECT_NE(reports[1].find("Итого: пакетов 41, конвертировано 38, пропущено 1, не конвертировано 2.\n"),
                std::string::npos)
          << reports[1];
    }
  }
}

// ALGEBRA comes first in the plan and fails while its files are written; the two packets behind it
// must still be converted.
TEST_F(BatchBesideZelmconv, AConversionThatFailsEndsOnlyItsOwnPacket) {
  LayBoth({SamplePacket("PACKETS.1", "ALGEBRA", {1, 2}, {2}), SamplePacket("PACKETS.1", "BIOLOGY", {1, 5}, {5}),
           SamplePacket("PACKETS.2", "CHEMIST", {2})},
          [](ZelmTree& z) {
            // The marks let BIOLOGY's test 5 be filled, so the packet after the failed one shows
            // that MARKS.ZL is still read as it should be.
            z.tree().Write("zelm/MARKS.ZL", MarksFileBytes(SampleMarks()));
            // A file where the first packet's directory belongs: its new test files cannot be made.
            z.tree().Write("zelm/PACKETS/ALGEBRA", "in the way");
          });

  // By default several packets may be converted at once, so the order of the lines below does not
  // depend on ALGEBRA being the first to end.
  const RunResult run = RunBatch(batch, {});

  // Only the part from the results on is compared; the plan is the subject of other tests. Were
  // the heading missing, find() would give npos and substr() would throw, which fails the test as
  // well.
  EXPECT_TRUE(SameBytes(
      "Конвертация:\n"
      "не конвертирован: PACKETS.1/ALGEBRA.TST: Ошибка при записи файла! (PACKETS/ALGEBRA/ALGEBRA.1)\n"
      "конвертирован и проверен: PACKETS.1/BIOLOGY.TST -> PACKETS/BIOLOGY/BIOLOGY.TST: "
      "тестов 2, вопросов 6; оценки из MARKS.ZL для теста 5\n"
      "конвертирован и проверен: PACKETS.2/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST: тестов 1, вопросов 3\n"
      "Итого: пакетов 3, конвертировано 2, пропущено 0, не конвертировано 1.\n",
      run.out.substr(run.out.find("Конвертация:"))));
  ExpectExit(run, 1);
  // What zelmconv leaves of each, the failed one included.
  EXPECT_EQ(single.Run({"PACKETS.1/ALGEBRA.TST"}).exitCode, 1);
  // zelmconv has been run on the packet that fails as well, outside this call because ConvertEach
  // expects success. The whole trees are then compared, and with them whatever the failed
  // conversion left.
  ExpectSameAsZelmconv({"PACKETS.1/BIOLOGY.TST", "PACKETS.2/CHEMIST.TST"});
}

// One worker or several: the packets under way when the interrupt comes
// finish, whole, and the rest are named, the lines in the plan's order.
TEST(Batch, AnInterruptLetsThePacketsBeingConvertedFinishAndNamesTheRest) {
  // Eight packets of 120 tests with 20 questions each, 2400 questions to a packet. The size keeps
  // the run going long enough for the interrupt to come while packets are still waiting their
  // turn.
  std::vector<OldPacket> packets;
  std::vector<int> slots;
  for (int slot = 1; slot <= 120; ++slot) slots.push_back(slot);
  for (const char* name : {"ALGEBRA", "BIOLOGY", "CHEMIST", "DRAWING", "ECONOMY", "FRENCH", "GERMAN", "HISTORY"})
    packets.push_back(SamplePacket("PACKETS.1", name, slots, {}, 20));
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    ZelmTree batch, single;
    // `single` is laid out alike and stays untouched until it is known which packets the batch
    // converted.
    for (ZelmTree* z : {&batch, &single}) Lay(*z, packets);
    // Sent once a packet's directory is there: that packet is under way.
    std::vector<std::string> begun;
    // The callback runs beside the batch and is given its process. It watches the tree and not the
    // output, since the directory of a packet appears as soon as its conversion writes.
    const RunResult run = RunBatchBeside(batch, {"-j", jobs}, [&](pid_t pid) {
      // A limit, so that a batch that never starts converting ends in a failed assertion and not
      // in an endless loop.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (begun.empty() && std::chrono::steady_clock::now() < until) {
        // The pass goes through the whole list and does not stop at the first hit. With three
        // workers several directories may be there already, and each packet seen in this pass must
        // finish.
        for (const OldPacket& old : packets)
          if (batch.tree().Exists("zelm/PACKETS/" + old.name)) begun.push_back(old.name);
        if (begun.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      // The signal is sent even when the limit ran out, so that the batch ends in either case; the
      // empty list is reported after it.
      kill(pid, SIGINT);
    });

    ASSERT_FALSE(begun.empty());
    // The batch finishes its packets and prints its summary, and still ends by the signal itself.
    // A shell that started it can thus tell an interrupt from an ordinary end.
    EXPECT_EQ(run.signal, SIGINT);
    const std::string results = run.out.substr(run.out.find("Конвертация:\n") + std::string("Конвертация:\n").size());
    // Which packets were finished depends on the moment of the signal, so the expected text is put
    // together from what the run reports. The order is that of `packets`, which is the plan's
    // order, as the names are sorted and the directory is one.
    std::string expected;
    std::vector<std::string> converted;
    int interrupted = 0;
    for (const OldPacket& old : packets) {
      const std::string line = "конвертирован и проверен: " + old.Path() + " -> PACKETS/" + old.name + "/" + old.name +
                               ".TST: тестов 120, вопросов 2400\n";
      // A packet is either reported converted, with its full line, or expected as interrupted. If
      // it is reported in any other way, the interrupted line added here does not match and the
      // comparison of the whole text fails.
      if (results.find(line) != std::string::npos) {
        expected += line;
        converted.push_back(old.Path());
      } else {
        expected += "прерван: " + old.Path() + ": конвертация не закончена, файлы целы; запустите снова\n";
        ++interrupted;
        // An interrupted packet must not even have been started: it has no directory. The check
        // below adds that it was not among those seen under way before the signal.
        EXPECT_FALSE(batch.tree().Exists("zelm/PACKETS/" + old.name)) << old.name;
        EXPECT_EQ(std::find(begun.begin(), begun.end(), old.name), begun.end()) << old.name << " was under way";
      }
    }
    // Had all eight been converted, the run would say nothing about an interrupt. At most three
    // are under way at once, so some should still be waiting when the first directory appears.
    EXPECT_GE(interrupted, 1);
    // The two counts must add up to the eight packets: with 3 converted the line says 3 and
    // "прервано 5". A packet stopped by the interrupt is not counted as failed.
    expected += "Итого: пакетов 8, конвертировано " + std::to_string(8 - interrupted) +
                ", пропущено 0, не конвертировано 0, прервано " + std::to_string(interrupted) + ".\n";
    EXPECT_TRUE(SameBytes(expected, results));
    // What was converted is whole: the same as zelmconv makes of it.
    ConvertEach(single, converted);
    EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
  }
}

// The signal has to arrive at a known point, before the first check. The lock gives that point:
// the batch stands still in front of it for as long as this test holds it.
TEST(Batch, AnInterruptBeforeTheChecksEndSaysWhatWasCheckedAndConvertsNothing) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    ZelmTree z;
    Lay(z, {SamplePacket("PACKETS.1", "ALGEBRA", {1}), SamplePacket("PACKETS.2", "BIOLOGY", {1})});
    // A leftover makes the batch take the lock before its checks: held here,
    // the batch waits for it when the interrupt comes.
    z.tree().Write("zelm/PACKETS/CHEMIST/CHEMIST.TST", "converted before");
    // The copy has no packet file, so it counts as not whole and is to be removed. CHEMIST itself
    // has a packet file at its place and no old packet, so it does not appear among the packets.
    z.tree().Write("zelm/PACKETS/.ZELMBATCH-CHEMIST/CHEMIST.1", "a conversion cut short");
    // The lock is a flock() on the Zelm directory itself and not on a file in it, hence a
    // descriptor of the directory.
    const int held = open(z.tree().Path("zelm").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    struct stat info {};
    // Device and inode are what identifies the directory when the processes waiting for its lock
    // are counted.
    ASSERT_EQ(fstat(held, &info), 0);

    const std::vector<std::string> args = json ? std::vector<std::string>{"--json"} : std::vector<std::string>{};
    // The order matters. The batch must be waiting before the signal is sent, and the signal must
    // have been taken before the lock is let go. Otherwise the batch could get the lock first and
    // check a packet or two, and the report would say something other than "0 из 2".
    const RunResult run = RunBatchBeside(z, args, [&](pid_t pid) {
      WaitForALockWaiter(info);
      kill(pid, SIGINT);
      WaitUntilTaken(pid, SIGINT);
      // LOCK_UN frees the lock for good. Closing alone would leave it held if another process had
      // inherited the descriptor.
      flock(held, LOCK_UN);
      close(held);
    });

    EXPECT_EQ(run.signal, SIGINT);
    const std::string zelm = z.tree().Path("zelm");
    // What a packet that was never checked looks like in JSON: no form, no target, all counts zero
    // and the status "interrupted". Both packets end alike, so the tail is written once.
    const std::string unchecked = "\"form\": 0, \"target\": null, \"action\": \"unchecked\", \"status\": \"interrupted\", "
                                  "\"message\": null, \"file\": null, \"verified\": null, \"command\": null, \"tests\": 0, \"questions\": 0, "
                                  "\"marks_from_marks_file\": [], \"marks_empty\": []}";
    // The leftover is reported as removed although the run was interrupted: it is put right under
    // the lock before the checks, and an interrupt does not keep it from being done. The exit code
    // in the JSON is 1, while the process itself ends by the signal.
    EXPECT_TRUE(SameBytes(
        json ? "{\n"
               "  \"zelm_directory\": \"" + zelm + "\",\n"
               "  \"dry_run\": false,\n"
               "  \"checks_interrupted\": true,\n"
               "  \"marks_file\": {\"path\": \"" + zelm + "/MARKS.ZL\", \"present\": false, \"marks\": 0, \"damage\": null},\n"
               "  \"leftovers\": [\n"
               "    {\"path\": \"PACKETS/.ZELMBATCH-CHEMIST\", \"whole\": false, \"action\": \"removed\", "
               "\"target\": \"PACKETS/CHEMIST\", \"carried\": [], \"why\": null}\n"
               "  ],\n"
               "  \"packets\": [\n"
               "    {\"packet\": \"PACKETS.1/ALGEBRA.TST\", " + unchecked + ",\n"
               "    {\"packet\": \"PACKETS.2/BIOLOGY.TST\", " + unchecked + "\n"
               "  ],\n"
               "  \"summary\": {\"packets\": 2, \"converted\": 0, \"skipped\": 0, \"failed\": 0, \"interrupted\": 2, "
               "\"planned\": 0},\n"
               "  \"exit_code\": 1\n"
               "}\n"
             : "Каталог Zelm: " + zelm + "\n"
               "MARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n"
               "Остаток прерванной замены: PACKETS/.ZELMBATCH-CHEMIST (неполная копия пакета): удалён\n"
               "Пакетов: 2. План:\n"
               "  не проверен: PACKETS.1/ALGEBRA.TST: проверки прерваны\n"
               "  не проверен: PACKETS.2/BIOLOGY.TST: проверки прерваны\n"
               "Проверки прерваны: проверено пакетов 0 из 2, ничего не конвертировано; запустите снова.\n"
               "Итого: пакетов 2, конвертировано 0, пропущено 0, не конвертировано 0, прервано 2.\n",
        run.out));
    // The tree has to agree with the report: the leftover is gone, and no packet was converted
    // after the interrupt.
    EXPECT_FALSE(z.tree().Exists("zelm/PACKETS/.ZELMBATCH-CHEMIST"));
    EXPECT_FALSE(z.tree().Exists("zelm/PACKETS/ALGEBRA"));
  }
}

// The moment at which the signal meets the checks cannot be set, so a full dry run first gives the
// line of every packet. An interrupted run must then show a beginning of those lines, and name all
// the other packets as not checked.
TEST(Batch, AnInterruptDuringTheChecksPrintsThePacketsCheckedAndNamesTheRest) {
  ZelmTree z;
  std::vector<OldPacket> packets;
  std::vector<int> slots;
  for (int slot = 1; slot <= 20; ++slot) slots.push_back(slot);
  for (int i = 0; i < 120; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "P%03d", i);
    packets.push_back(SamplePacket("PACKETS.1", name, slots, {}, 10));
  }
  Lay(z, packets);
  // This run is the measure for all attempts below. It changes nothing in the tree, so the later
  // runs see the same packets.
  const RunResult full = RunBatch(z, {"--dry-run"});
  ASSERT_EQ(full.exitCode, 0);
  // Everything before this position is the head of the report, which an interrupted run must print
  // in the same words.
  const std::size_t planStart = full.out.find("План:\n") + std::string("План:\n").size();
  std::vector<std::string> lines;
  // Cuts the plan into lines, each with its line break, up to the summary. The step leads to the
  // character behind the next break, so the last line ends exactly where "Итого" starts.
  for (std::size_t at = planStart; at < full.out.find("Итого"); at = full.out.find('\n', at) + 1)
    lines.push_back(full.out.substr(at, full.out.find('\n', at) + 1 - at));
  // One line for each packet, in the order of `packets`. The loops below rely on it: line i and
  // packets[i] are the same packet.
  ASSERT_EQ(lines.size(), packets.size());

  // An interrupt some time into the checks: the run tells how many it got
  // to. One that comes before the first or after the last tells nothing, and
  // is tried again sooner or later.
  std::chrono::microseconds delay(20000);
  // The delay starts at 20 ms and is doubled when the signal came too early, halved when it came
  // too late. The twelfth attempt is not repeated: whatever it gives goes through all the checks.
  for (int attempt = 1; attempt <= 12; ++attempt) {
    // A dry run, so that a run that got past its checks changes nothing for the next.
    const RunResult run = RunBatchBeside(z, {"--dry-run"}, [&](pid_t pid) {
      std::this_thread::sleep_for(delay);
      kill(pid, SIGINT);
    });
    // Both an early and a late signal end the run this way, so this holds for every attempt, those
    // that are repeated too.
    ASSERT_EQ(run.signal, SIGINT);
    const std::size_t shown = run.out.find("План:\n");
    // Without the plan's heading the batch was ended before it printed anything. On the last
    // attempt the assertion below reports this.
    if (shown == std::string::npos && attempt < 12) {  // it came before the batch took interrupts over
      delay *= 2;
      continue;
    }
    ASSERT_NE(shown, std::string::npos);
    std::size_t checked = 0;
    // Counts how many of the known lines the report starts with. Each step moves `at` by the
    // length of the line just matched, then takes the next one. It stops at the first line that
    // differs, which in an interrupted run is the first "не проверен".
    for (std::size_t at = shown + std::string("План:\n").size();
         checked < lines.size() && run.out.compare(at, lines[checked].size(), lines[checked]) == 0;
         at += lines[checked++].size()) {
    }
    // All 120 lines are there, so the signal found the checks done. Half the delay brings the next
    // one closer to their middle.
    if (checked == lines.size() && attempt < 12) {  // the checks were over when it came
      delay /= 2;
      continue;
    }
    // The whole report is rebuilt from the number of checked packets. With 37 checked it has the
    // head, the first 37 known lines, 83 lines "не проверен" and the count "37 из 120".
    std::string expected = full.out.substr(0, planStart);
    for (std::size_t i = 0; i < checked; ++i) expected += lines[i];
    for (std::size_t i = checked; i < packets.size(); ++i)
      expected += "  не проверен: " + packets[i].Path() + ": проверки прерваны\n";
    expected += "Проверки прерваны: проверено пакетов " + std::to_string(checked) + " из 120, ничего не конвертировано; "
                "запустите снова.\n"
                "Итого: пакетов 120; пробный прогон, ничего не записано.\n";
    EXPECT_TRUE(SameBytes(expected, run.out));
    // Neither the dry run nor its interrupt may have made the directory of the converted packets.
    EXPECT_FALSE(z.tree().Exists("zelm/PACKETS"));
    // A run stopped before its first check has passed the comparison above but shows nothing about
    // a plan half done, so a later moment is tried. On the last attempt it is accepted.
    if (checked == 0 && attempt < 12) {
      delay *= 2;
      continue;
    }
    // Shows in the test's log how far into the checks the interrupt came; nothing depends on it.
    std::printf("interrupted after %zu of 120 checks\n", checked);
    break;
  }
}

TEST_F(BatchBesideZelmconv, NoAccessNamesTheTestFileThatDidNotOpenNotThePreviousOne) {
  // Under a limit of open files the checks, one file at a time, pass, but the
  // converter, which holds every test file open, cannot open them all.
#ifdef ZELM_BATCH_SANITIZED
  // UndefinedBehaviorSanitizer's type checks need handles of their own, and
  // with none left it reports objects of the right type as wrong.
  GTEST_SKIP() << "too few handles for the sanitizer's own type check";
#endif
  // The slots run from 1 to 150 without a gap, so the n-th test of the packet lies in BIG.n. The
  // number of the file that did not open is worked out from this below.
  std::vector<int> slots;
  for (int slot = 1; slot <= 150; ++slot) slots.push_back(slot);
  LayBoth({SamplePacket("PACKETS.1", "BIG", slots)});
  // The shell lowers its own limit and then becomes the program by exec, so the limit holds for
  // the program and the exit code is the program's own. The words behind the script are its $0 and
  // $1: they reach the program as they are, whatever characters their paths hold.
  const auto limited = [](const std::string& program, const std::string& packet) {
    return std::vector<std::string>{"-c", "ulimit -n 64 && exec \"$0\" \"$@\"", program, packet};
  };

  // Both programs run under the same limit on the same packet, each in its own tree, so zelmconv's
  // output can tell which file the batch must name.
  const RunResult run = RunProgram("/bin/sh", limited(ZELMBATCH_BINARY, "PACKETS.1/BIG.TST"), batch.tree().Path("zelm"));
  const RunResult reference = RunProgram("/bin/sh", limited(single.program(), "PACKETS.1/BIG.TST"), single.tree().Path("zelm"));

  // If zelmconv came through, the limit would not have been reached and the comparison below would
  // have no meaning.
  ASSERT_EQ(reference.exitCode, 1);
  // zelmconv prints the message under the last test it got to; the one that
  // did not open is the next.
  int printed = 0;
  // zelmconv prints in the DOS code page, so the text looked for is turned into those bytes. Each
  // find is one test reached.
  for (std::size_t at = 0; (at = reference.out.find("Файл теста: "_dos, at)) != std::string::npos; ++at) ++printed;
  // At least one test was reached and not all of them, so that there is a next file to name. With
  // 50 printed, the batch has to name BIG.51.
  ASSERT_GT(printed, 0);
  ASSERT_LT(printed, 150);
  EXPECT_TRUE(SameBytes("не конвертирован: PACKETS.1/BIG.TST: Нет доступа к файлу! (PACKETS.1/BIG." +
                            std::to_string(printed + 1) + ")\n",
                        ResultLine(run.out, "PACKETS.1/BIG.TST")));
  ExpectExit(run, 1);
  // Both conversions failed at the same point, so what each left behind has to be the same too.
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
}

// The first interrupt lets the packets under way finish, the second does not. What has to hold
// then is less: no summary, but also no file half written. A packet may be left incomplete, a file
// may not.
TEST(Batch, ASecondInterruptEndsAtOnceAndEveryFileLeftIsWhole) {
  std::vector<OldPacket> packets;
  std::vector<int> slots;
  for (int slot = 1; slot <= 200; ++slot) slots.push_back(slot);
  // Packets large enough that the second signal, sent as soon as the first
  // is taken, mostly finds the packets under way still being converted. On a
  // loaded machine the packet may still end first, and the batch then ends
  // as for one interrupt, with its summary: that run tells nothing, and the
  // next one is tried. A batch that never ends at the second signal fails
  // every one.
  for (const char* name : {"ALGEBRA", "BIOLOGY", "CHEMIST", "DRAWING"})
    packets.push_back(SamplePacket("PACKETS.1", name, slots, {}, 80));
  // Attempts for each number of workers. On the last one a run that still printed its summary is
  // not passed over, and the checks then fail.
  constexpr int kAttempts = 8;
  for (const int jobs : {1, 3}) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      SCOPED_TRACE("-j " + std::to_string(jobs));
      // The trees are made anew for each attempt, because the one before may have converted
      // everything.
      ZelmTree batch, single;
      for (ZelmTree* z : {&batch, &single}) Lay(*z, packets);
      // The signals come once a packet's directory is there: that packet is under way.
      const RunResult run = RunBatchBeside(batch, {"-j", std::to_string(jobs)}, [&](pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto begun = [&] {
          for (const OldPacket& old : packets)
            if (batch.tree().Exists("zelm/PACKETS/" + old.name)) return true;
          return false;
        };
        // Waits for the directory of any packet, with the same limit of sixty seconds as the
        // variable above sets.
        while (!begun() && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(pid, SIGINT);
        // Two signals of the same kind that are pending at once become one. Without this wait the
        // second kill() could be swallowed, and the batch would see a single interrupt.
        WaitUntilTaken(pid, SIGINT);
        kill(pid, SIGINT);
      });
      // The summary is there, so the packets ended before the second signal had any effect. Such
      // an attempt says nothing and is repeated while attempts are left.
      if (run.out.find("Итого") != std::string::npos && attempt < kAttempts) continue;

      EXPECT_EQ(run.signal, SIGINT) << "attempt " << attempt;
      EXPECT_EQ(run.out.find("Итого"), std::string::npos) << "cut short: no summary";
      // Whatever is there is whole: each file as zelmconv writes it, no file
      // being made left behind, and the packet cut short has no packet file.
      std::vector<std::string> all;
      for (const OldPacket& old : packets) all.push_back(old.Path());
      // zelmconv converts all four packets, since any of them may have been started. The result
      // holds every file that may appear in the batch's tree, and the comparison does not ask for
      // those that are missing.
      ConvertEach(single, all);
      ExpectOnlyWholeFiles(batch, single.tree().Snapshot());
      // Counts the packets whose directory exists without its packet file. Finished packets have
      // one, and packets not started have no directory.
      int cut = 0;
      for (const OldPacket& old : packets)
        if (batch.tree().Exists("zelm/PACKETS/" + old.name) &&
            !batch.tree().Exists("zelm/PACKETS/" + old.name + "/" + old.name + ".TST"))
          ++cut;
      // each worker may have had its packet under way
      EXPECT_LE(cut, jobs);
      // One attempt that met the right moment is enough for this number of workers.
      break;
    }
  }
}

// Memory that runs out in a conversion ends that packet with the converter's
// run-time error; in the batch's own work, the batch. Never a crash, and
// every file left is whole.
TEST(Batch, TooLittleMemoryEndsAPacketOrTheBatchNeverACrash) {
#ifdef ZELM_BATCH_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than any limit here allows";
#endif
  // Few packets, as the run is repeated for many memory limits, but tests of 60 questions, so that
  // the conversions need memory of their own.
  const std::vector<OldPacket> packets = {SamplePacket("PACKETS.1", "ALGEBRA", {1, 2, 3}, {}, 60),
                                          SamplePacket("PACKETS.2", "BIOLOGY", {1, 2}, {}, 60)};
  ZelmTree single;
  Lay(single, packets);
  ConvertEach(single, {"PACKETS.1/ALGEBRA.TST", "PACKETS.2/BIOLOGY.TST"});
  // What a run with enough memory must leave. The same snapshot serves every limit and both
  // numbers of workers.
  const TreeSnapshot reference = single.tree().Snapshot();
  // One thread, and two side by side, whose stacks take address space of
  // their own: those limits are walked in longer steps, 200 at the most.
  for (const int jobs : {1, 2}) {
    SCOPED_TRACE("-j " + std::to_string(jobs));
    // One run under a limit of `bytes`, in a tree of its own so that no run finds packets
    // converted by the one before. Files are compared only when `after` is given; the search for
    // the bounds needs the result of the run alone.
    const auto runWith = [&](long bytes, TreeSnapshot* after = nullptr) {
      ZelmTree batch;
      Lay(batch, packets);
      RunResult run = RunBatch(batch, {"-j", std::to_string(jobs)}, {}, {.maxAddressSpace = bytes});
      if (after != nullptr) {
        ExpectOnlyWholeFiles(batch, reference);
        *after = batch.tree().Snapshot();
      }
      return run;
    };
    // Finds the two ends of the walk by trying limits. The walk then covers all that lies between
    // a program that barely starts and one that converts everything.
    const AddressSpaceBounds bounds = FindAddressSpaceBounds([&](long bytes) { return runWith(bytes); });
    ASSERT_GT(bounds.converts, 0);
    const long starts = bounds.starts, converts = bounds.converts;
    ASSERT_LT(starts, converts);

    int inAConversion = 0, inTheBatch = 0;
    // One worker is walked in steps of 8 KiB. With two the step is a 200th of the distance but at
    // least 64 KiB: a distance of 20,000,000 bytes gives steps of 100,000, one of 10,000,000 would
    // give 50,000 and is raised to 65,536.
    const long step = jobs == 1 ? 8 << 10 : std::max(64L << 10, (converts - starts) / 200);
    // The walk goes 64 KiB beyond the limit at which the conversion succeeded, so that it also
    // covers limits that should be enough.
    for (long bytes = starts; bytes <= converts + (64 << 10); bytes += step) {
      SCOPED_TRACE(bytes);
      TreeSnapshot after;
      const RunResult run = runWith(bytes, &after);
      // A run in which the program did not even load tells nothing about the batch. It is accepted
      // only close to the lower end; further up it would mean that the walk skips what it is to
      // test.
      if (!Loads(run)) {
        EXPECT_LT(bytes, starts + (64 << 10)) << "the loader's floor moves only a little from run to run";
        continue;
      }
      EXPECT_EQ(run.signal, 0);
      // Exit code 203 stands for memory that ran out in the batch's own work. The message must
      // then be the only thing on standard error, and the last 200 bytes of the report are shown
      // if it is not.
      if (run.exitCode == 203) {
        ++inTheBatch;
        EXPECT_EQ(run.err, "zelmbatch: не хватило памяти\n") << run.out.substr(run.out.size() > 200 ? run.out.size() - 200 : 0);
      } else if (run.exitCode == 1) {
        // With exit code 1 the batch itself lived on, and the report has to carry the converter's
        // error behind the name of a packet.
        ++inAConversion;
        EXPECT_NE(run.out.find(".TST: Runtime error 203 at 0000:0000."), std::string::npos) << run.out;
      } else {
        // Any other end must be a full success, with the same files as the reference and none
        // missing. A signal is already ruled out above.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(after, reference);
      }
    }
    // If no limit made the memory run out, the loop would have passed without testing anything.
    EXPECT_GT(inAConversion + inTheBatch, 0);
    std::printf("-j %d, between %ld and %ld bytes: %d runs ran out in a conversion, %d in the batch's own work\n", jobs,
                starts, converts, inAConversion, inTheBatch);
  }
}

// The test plays the other conversion by holding the lock itself. A dry run must come back while
// the lock is held; a real run must not start until it is let go.
TEST_F(BatchBesideZelmconv, ConversionsAndTheirChecksWaitForTheLockOfTheZelmDirectoryAndADryRunDoesNot) {
  LayBoth({SamplePacket("PACKETS.1", "PHYSICS", {1}), SamplePacket("PACKETS.2", "CHEMIST", {2})});
  // This test holds the lock as a running zelmconv would.
  const int held = open(batch.tree().Path("zelm").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  struct stat info {};
  ASSERT_EQ(fstat(held, &info), 0);

  // The lock is held by this very test, so a dry run that waited for it would never end. The limit
  // of five seconds turns that into a failure.
  const RunResult dryRun = RunBatch(batch, {"--dry-run"}, {}, {.timeout = std::chrono::seconds(5)});
  RunResult run;
  // RunBatch returns only when the batch has ended, which it cannot do before the lock is freed
  // below, so it runs in a thread. The thread writes `run`, and it may be read only after join().
  std::thread converting([&] { run = RunBatch(batch, {}); });
  // Exactly one waiter: the dry run is over by now, and the real run takes the lock from a single
  // process.
  EXPECT_EQ(WaitForALockWaiter(info), 1) << "zelmbatch waits for the lock";
  // Looked at while the batch is known to be waiting. Any earlier, the directory could be missing
  // just because the batch had not got that far.
  EXPECT_FALSE(batch.tree().Exists("zelm/PACKETS")) << "nothing is converted while another run holds the lock";
  flock(held, LOCK_UN);
  close(held);
  converting.join();

  // A busy directory is no error for a dry run: it says so in the report, leaves standard error
  // empty and ends with 0.
  ExpectExit(dryRun, 0);
  EXPECT_TRUE(StartsWithBytes("Каталог Zelm: " + Zelm() + "\n"
                              "Каталог Zelm занят: в нём идёт другая конвертация. План — по тому, что есть сейчас; "
                              "запуск без --dry-run дождётся её конца и проверит пакеты заново.\n"
                              "MARKS.ZL не найден (искали: " + Zelm() + "/MARKS.ZL)\n",
                              dryRun.out));
  // The real run got the lock before it printed its report, so the report goes straight from the
  // directory to MARKS.ZL, without the note about a conversion going on.
  EXPECT_TRUE(StartsWithBytes("Каталог Zelm: " + Zelm() + "\nMARKS.ZL не найден", run.out)) << "busy only while it is";
  // ExpectExit would fail here, since the line about waiting stands on standard error.
  EXPECT_EQ(run.exitCode, 0);
  // Said once, as zelmconv says it, though two packets were converted.
  EXPECT_TRUE(SameBytes("Ждём окончания другой конвертации в этом каталоге Zelm...\r\n"_dos, run.err));
  ExpectSameAsZelmconv({"PACKETS.1/PHYSICS.TST", "PACKETS.2/CHEMIST.TST"});
}

// Holds the lock of the Zelm directory as a running zelmconv would, runs
// zelmbatch until it waits for it (before its checks), then calls
// `meanwhile` and lets go.
RunResult RunBatchWhileLocked(const ZelmTree& z, const std::vector<std::string>& args,
                              const std::function<void()>& meanwhile) {
  // The checks in this function are EXPECT and not ASSERT, because an ASSERT can stand only in a
  // function that returns nothing, and this one returns the run.
  const int held = open(z.tree().Path("zelm").c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_GE(held, 0);
  EXPECT_EQ(flock(held, LOCK_EX), 0);
  struct stat info {};
  EXPECT_EQ(fstat(held, &info), 0);
  RunResult run;
  // The batch blocks on the lock held here, so it has to run beside this function. `run` is filled
  // by the thread and returned only after the join.
  std::thread converting([&] { run = RunBatch(z, args); });
  EXPECT_EQ(WaitForALockWaiter(info), 1) << "zelmbatch waits for the lock";
  // At this point the batch has been started but has not got the lock. What the callback changes
  // or reads is therefore the state before anything is done under the lock.
  meanwhile();
  flock(held, LOCK_UN);
  close(held);
  converting.join();
  return run;
}

TEST_F(BatchBesideZelmconv, TheChecksAreMadeUnderTheLockAndSeeWhatChangedWhileTheBatchWaited) {
  OldPacket chemist = SamplePacket("PACKETS.2", "CHEMIST", {1, 3});
  // Five questions where the laid file had three, so the new total of CHEMIST, 3 + 5 = 8, shows
  // which of the two files was checked.
  const std::string replacement = TestFileBytes(SampleTest(3, 5, false), Layout::k20x);
  LayBothWithMarks(
      {SamplePacket("PACKETS.1", "BIOLOGY", {1, 2}), SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2}), chemist});
  // While the batch waits for the lock: MARKS.ZL goes, a test file goes,
  // another is replaced by one of five questions without marks.
  const auto change = [&replacement](ZelmTree& z) {
    // The three changes touch the three things the plan depends on: the marks, the presence of a
    // test file and its contents. They are made in both trees by the same function, so that the
    // trees stay comparable.
    z.tree().Remove("zelm/MARKS.ZL");
    z.tree().Remove("zelm/PACKETS.1/BIOLOGY.2");
    z.tree().Write("zelm/PACKETS.2/CHEMIST.3", replacement);
  };

  const RunResult run = RunBatchWhileLocked(batch, {}, [&] { change(batch); });

  const std::string zelm = batch.tree().Path("zelm");
  // Everything here reflects the state after the change: no MARKS.ZL, BIOLOGY refused for its
  // missing file, CHEMIST with 8 questions. The plan says "будут пустые", the results "пустые",
  // and the summary is followed by a warning for each packet with empty marks.
  EXPECT_TRUE(SameBytes(
      "Каталог Zelm: " + zelm + "\n"
      "MARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n"
      "Пакетов: 3. План:\n"
      "  не конвертировать: PACKETS.1/BIOLOGY.TST: " + MissingTestReason(zelm, "PACKETS.1", "BIOLOGY", 2, 2) + "\n"
      "  конвертировать: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST "
      "(тестов 2, вопросов 6; оценки будут пустые (нет MARKS.ZL) у теста 2)\n"
      "  конвертировать: PACKETS.2/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST "
      "(тестов 2, вопросов 8; оценки будут пустые (нет MARKS.ZL) у теста 3)\n"
      "Конвертация:\n"
      "не конвертирован: PACKETS.1/BIOLOGY.TST: " + MissingTestReason(zelm, "PACKETS.1", "BIOLOGY", 2, 2) + "\n"
      "конвертирован и проверен: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST: "
      "тестов 2, вопросов 6; оценки пустые (нет MARKS.ZL) у теста 2\n"
      "конвертирован и проверен: PACKETS.2/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST: "
      "тестов 2, вопросов 8; оценки пустые (нет MARKS.ZL) у теста 3\n"
      "Итого: пакетов 3, конвертировано 2, пропущено 0, не конвертировано 1.\n"
      "Внимание: оценки пустые (нет MARKS.ZL): PACKETS.1/PHYSICS.TST, тест 2\n"
      "Внимание: оценки пустые (нет MARKS.ZL): PACKETS.2/CHEMIST.TST, тест 3\n",
      run.out));
  // 1 because of BIOLOGY. Standard error is not compared in this test, as the batch has written
  // there that it waits.
  EXPECT_EQ(run.exitCode, 1);
  change(single);  // BIOLOGY, refused by the checks, is never given to the converter
  ExpectSameAsZelmconv({"PACKETS.1/PHYSICS.TST", "PACKETS.2/CHEMIST.TST"});
}

// The three packets share one name, one of them in small letters, and would all go to
// PACKETS/PHYSICS. Laid in the order 2, 3, 1, the one of form 1 is still the one converted, so the
// form decides and not the order on the disk.
TEST_F(BatchBesideZelmconv, SameNameInTwoFormsConvertsTheLowestFormAndNamesTheCommandForTheOthers) {
  LayBoth({SamplePacket("PACKETS.2", "PHYSICS", {1}), SamplePacket("PACKETS.3", "PHYSICS", {2}),
           SamplePacket("PACKETS.1", "physics", {3})});

  // The dry run comes first, while there is no target yet; after the real run the first packet
  // would be planned as skipped.
  const RunResult run = RunBatch(batch, {"--dry-run"});
  const RunResult real = RunBatch(batch, {});

  const std::string zelm = batch.tree().Path("zelm");
  // The plan is expected in the same words from both runs. The name proposed for a refused packet
  // is the shared name with the number of its form, PHYSICS2 and PHYSICS3, so two refused packets
  // do not get the same proposal.
  const std::string plan =
      "Каталог Zelm: " + zelm + "\n"
      "MARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n"
      "Пакетов: 3. План:\n"
      "  конвертировать: PACKETS.1/physics.TST -> PACKETS/PHYSICS/PHYSICS.TST (тестов 1, вопросов 3)\n"
      "  не конвертировать: PACKETS.2/PHYSICS.TST: у этого пакета то же имя PHYSICS, что у PACKETS.1/physics.TST; "
      "дайте ему другое имя командой: zelmbatch --name PACKETS.2/PHYSICS.TST=PHYSICS2\n"
      "  не конвертировать: PACKETS.3/PHYSICS.TST: у этого пакета то же имя PHYSICS, что у PACKETS.1/physics.TST; "
      "дайте ему другое имя командой: zelmbatch --name PACKETS.3/PHYSICS.TST=PHYSICS3\n";
  EXPECT_TRUE(SameBytes(plan + "Итого: пакетов 3; пробный прогон, ничего не записано.\n", run.out));
  // A dry run too ends with 1 when it finds packets that would not be converted.
  ExpectExit(run, 1);
  EXPECT_TRUE(SameBytes(
      plan +
          "Конвертация:\n"
          "конвертирован и проверен: PACKETS.1/physics.TST -> PACKETS/PHYSICS/PHYSICS.TST: тестов 1, вопросов 3\n"
          "не конвертирован: PACKETS.2/PHYSICS.TST: у этого пакета то же имя PHYSICS, что у PACKETS.1/physics.TST; "
          "дайте ему другое имя командой: zelmbatch --name PACKETS.2/PHYSICS.TST=PHYSICS2\n"
          "не конвертирован: PACKETS.3/PHYSICS.TST: у этого пакета то же имя PHYSICS, что у PACKETS.1/physics.TST; "
          "дайте ему другое имя командой: zelmbatch --name PACKETS.3/PHYSICS.TST=PHYSICS3\n"
          "Итого: пакетов 3, конвертировано 1, пропущено 0, не конвертировано 2.\n",
      real.out));
  ExpectExit(real, 1);
  // The target is PHYSICS in capitals though the packet's file is named physics.TST, and zelmconv,
  // given the same path, has to make the same directory.
  ExpectSameAsZelmconv({"PACKETS.1/physics.TST"});

  // The command named converts the other packet under the name it gives, as
  // zelmconv does when given that name.
  const RunResult named = RunBatch(batch, {"--name", "PACKETS.2/PHYSICS.TST=PHYSICS2"});
  // Only the beginning of the results is compared. The packet of PACKETS.3 is still refused behind
  // it, as no name was given for it.
  EXPECT_TRUE(StartsWithBytes("Конвертация:\n"
                              "пропущен: PACKETS.1/physics.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
                              "конвертирован и проверен: PACKETS.2/PHYSICS.TST -> PACKETS/PHYSICS2/PHYSICS2.TST: "
                              "тестов 1, вопросов 3\n",
                              named.out.substr(named.out.find("Конвертация:\n"))));
  // zelmconv takes the new name as its second argument.
  EXPECT_EQ(single.Run({"PACKETS.2/PHYSICS.TST", "PHYSICS2"}).exitCode, 0);
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
}

// The same rule as for Latin letters, for names outside ASCII, where a comparison of bytes or of
// ASCII letters would see two names. The report has to add why the names count as one.
TEST(Batch, CyrillicNamesThatDifferOnlyInLetterCaseAreOneName) {
  ZelmTree z;
  Lay(z, {SamplePacket("PACKETS.2", "ФИЗИКА", {1}), SamplePacket("PACKETS.1", "физика", {1})});

  const RunResult run = RunBatch(z, {"--dry-run"});

  // The part between the plan's heading and the summary: the length is the position of "Итого"
  // minus the position behind the heading. Unlike the Latin name in the test before, the target
  // keeps the small letters.
  EXPECT_TRUE(SameBytes("  конвертировать: PACKETS.1/физика.TST -> PACKETS/физика/физика.TST (тестов 1, вопросов 3)\n"
                        "  не конвертировать: PACKETS.2/ФИЗИКА.TST: у этого пакета то же имя ФИЗИКА, что у PACKETS.1/физика.TST "
                        "(имена, разные лишь регистром букв, — одно имя); дайте ему другое имя "
                        "командой: zelmbatch --name PACKETS.2/ФИЗИКА.TST=ФИЗИКА2\n",
                        run.out.substr(run.out.find("План:\n") + std::string("План:\n").size(),
                                       run.out.find("Итого") - run.out.find("План:\n") -
                                           std::string("План:\n").size())));
  ExpectExit(run, 1);
}

TEST_F(BatchBesideZelmconv, OldNamesInCodePage866BytesAreFoundAndShownInUtf8) {
  // Six bytes, one for each letter, which are not valid UTF-8. A name on the disk is only bytes,
  // so the file can be made and found with them as they are.
  const std::string raw = "\x94\x88\x87\x88\x8a\x80";  // ФИЗИКА in code page 866, as copied from a DOS disk
  OldPacket old = SamplePacket("PACKETS.1", "FIZIKA", {1, 2});
  // The packet is built under a Latin name and renamed afterwards, so the bytes go only into the
  // names of its files and not into the texts inside the packet.
  old.name = raw;
  LayBoth({old});

  const RunResult run = RunBatch(batch, {});

  // The report names packet and target in UTF-8. The line is looked up under that name, so a
  // report holding the raw bytes would give an empty result here.
  EXPECT_TRUE(SameBytes("конвертирован и проверен: PACKETS.1/ФИЗИКА.TST -> PACKETS/ФИЗИКА/ФИЗИКА.TST: тестов 2, вопросов 6\n",
                        ResultLine(run.out, "PACKETS.1/ФИЗИКА.TST")));
  ExpectExit(run, 0);
  // zelmconv is given the name in UTF-8 as well and has to find the same files; the names both
  // programs make in PACKETS are part of the comparison.
  ExpectSameAsZelmconv({"PACKETS.1/ФИЗИКА.TST"});
}

// Three runs in one tree, in an order that matters: the skipped and the failed one must leave the
// earlier target as it is, so that the last one still has something to replace.
TEST_F(BatchBesideZelmconv, AnExistingTargetIsSkippedOrWithReplaceConvertedAnew) {
  LayBoth({SamplePacket("PACKETS.1", "PHYSICS", {1, 2})});
  // Only the batch's tree gets the earlier target. `single` has none, so at the end the trees can
  // be equal only if nothing of the earlier one is left, PHYSICS.7 included.
  batch.tree().Write("zelm/PACKETS/PHYSICS/PHYSICS.TST", "an earlier conversion");
  batch.tree().Write("zelm/PACKETS/PHYSICS/PHYSICS.7", "a test it had");
  const TreeSnapshot before = batch.tree().Snapshot();
  const std::string zelm = batch.tree().Path("zelm");
  // The beginning of the report is the same for all three runs; only the line of the plan and what
  // follows differ.
  const std::string head = "Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\nПакетов: 1. План:\n";

  const RunResult skipped = RunBatch(batch, {});

  EXPECT_TRUE(SameBytes(head +
                            "  пропустить: PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
                            "Конвертация:\n"
                            "пропущен: PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
                            "Итого: пакетов 1, конвертировано 0, пропущено 1, не конвертировано 0.\n",
                        skipped.out));
  // A packet skipped as already converted is no failure, so the exit code is 0.
  ExpectExit(skipped, 0);
  EXPECT_TRUE(SameTree(before, batch.tree().Snapshot()));

  // A replacement that cannot be written leaves the old target as it was.
  const RunResult failed = RunBatch(batch, {"--replace"}, {}, {.maxFileSize = 100});
  EXPECT_TRUE(SameBytes(head +
                            "  конвертировать заново: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST "
                            "(тестов 2, вопросов 6; прежний остаётся, пока новый не готов)\n"
                            "Конвертация:\n"
                            "не конвертирован: PACKETS.1/PHYSICS.TST: Ошибка при записи файла! "
                            "(PACKETS/PHYSICS/PHYSICS.1)\n"
                            "Итого: пакетов 1, конвертировано 0, пропущено 0, не конвертировано 1.\n",
                        failed.out));
  ExpectExit(failed, 1);
  EXPECT_TRUE(SameTree(before, batch.tree().Snapshot()));

  // The same command without the limit: the failed run before it must have left nothing that
  // stands in its way.
  const RunResult replaced = RunBatch(batch, {"--replace"});
  EXPECT_TRUE(SameBytes(head +
                            "  конвертировать заново: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST "
                            "(тестов 2, вопросов 6; прежний остаётся, пока новый не готов)\n"
                            "Конвертация:\n"
                            "конвертирован и проверен: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST: тестов 2, вопросов 6\n"
                            "Итого: пакетов 1, конвертировано 1, пропущено 0, не конвертировано 0.\n",
                        replaced.out));
  ExpectExit(replaced, 0);
  // The new target is what zelmconv makes where there was none; the old one is gone whole.
  ExpectSameAsZelmconv({"PACKETS.1/PHYSICS.TST"});
}

// Two packets with an earlier target and one without, in one run with --replace, so replacing and
// converting for the first time happen side by side.
TEST_F(BatchBesideZelmconv, ReplaceConvertsSeveralPacketsAnewInOneRun) {
  const std::vector<OldPacket> packets = {SamplePacket("PACKETS.1", "ALGEBRA", {1, 2}),
                                          SamplePacket("PACKETS.2", "BIOLOGY", {3}),
                                          SamplePacket("PACKETS.3", "CHEMIST", {1})};
  LayBoth(packets);
  // CHEMIST gets no earlier target. The .9 files belong to tests that the new packets do not have,
  // and the comparison of the trees fails if one of them stays.
  for (const char* name : {"ALGEBRA", "BIOLOGY"}) {
    batch.tree().Write(std::string("zelm/PACKETS/") + name + "/" + name + ".TST", "an earlier conversion");
    batch.tree().Write(std::string("zelm/PACKETS/") + name + "/" + name + ".9", "a test it had");
  }

  const RunResult run = RunBatch(batch, {"--replace"});

  EXPECT_TRUE(run.out.ends_with("Итого: пакетов 3, конвертировано 3, пропущено 0, не конвертировано 0.\n"))
      << run.out;
  ExpectExit(run, 0);
  // zelmconv converts all three in a tree where none had a target: a replaced packet and a new one
  // must look alike.
  ExpectSameAsZelmconv({"PACKETS.1/ALGEBRA.TST", "PACKETS.2/BIOLOGY.TST", "PACKETS.3/CHEMIST.TST"});
}

// The two ways a replacement takes its place: one exchange of the two
// directories, and two renames (a host without the exchange).
struct SwapWay {
  // Shown in the trace of a failed test, to tell which of the two ways it was.
  const char* name;
  // Settings of the form NAME=VALUE, put before the program for /usr/bin/env; an empty list leaves
  // the choice to zelmbatch.
  std::vector<std::string> environment;
};
// The exchange is what zelmbatch does when nothing is set. The two renames have to be asked for,
// as a host that has the exchange would otherwise never go that way.
const SwapWay kSwapWays[] = {{"exchange", {}}, {"two renames", {"ZELMBATCH_SWAP=renames"}}};

RunResult RunBatchIn(const ZelmTree& z, const SwapWay& way, std::vector<std::string> args) {
  // /usr/bin/env takes the settings first, then the program, then its arguments, so the three
  // parts have to be joined in this order.
  std::vector<std::string> command = way.environment;
  command.push_back(ZELMBATCH_BINARY);
  command.insert(command.end(), args.begin(), args.end());
  RunResult run = RunProgram("/usr/bin/env", command, z.tree().Path("zelm"));
  EXPECT_FALSE(run.timedOut);
  return run;
}

// What the teacher keeps beside a converted packet, and a test file that the
// new conversion no longer has, in PACKETS/PHYSICS.
// The end of a report whose one packet, PACKETS.1/PHYSICS.TST of two tests, is converted.
const std::string kPhysicsConvertedEnd =
    "Конвертация:\n"
    "конвертирован и проверен: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST: тестов 2, вопросов 6\n"
    "Итого: пакетов 1, конвертировано 1, пропущено 0, не конвертировано 0.\n";

void LayUsersFiles(ZelmTree& z) {
  // None of these entries belongs to the packet, though three of them look much like it. Only a
  // plain file whose number is one a test can have is the packet's own: .256 is beyond the last,
  // .07 has a zero in front, and PHYSICS.5 is a directory.
  z.tree().Write("zelm/PACKETS/PHYSICS/NOTES.TXT", "the teacher's notes");
  z.tree().Write("zelm/PACKETS/PHYSICS/scans/page 1.png", "a scan");
  z.tree().Write("zelm/PACKETS/PHYSICS/PHYSICS.5/inside", "a folder of the packet's name is the user's");
  z.tree().Write("zelm/PACKETS/PHYSICS/PHYSICS.256", "no test has this number");
  z.tree().Write("zelm/PACKETS/PHYSICS/PHYSICS.07", "nor this");
}

// Both ways of swapping must end in the same tree. The user's entries have to be moved into the
// new packet, whereas the old packet's files must not be.
TEST(Batch, ReplaceKeepsWhatIsTheUsersAndDropsTheOldPacketsOwnFiles) {
  for (const SwapWay& way : kSwapWays) {
    SCOPED_TRACE(way.name);
    ZelmTree batch, single;
    for (ZelmTree* z : {&batch, &single}) Lay(*z, {SamplePacket("PACKETS.1", "PHYSICS", {1, 2})});
    // The old packet's own files: the packet file, a test the new one has too, one in small
    // letters and the highest number, 255. Together with the user's PHYSICS.256 they show both
    // sides of the limit.
    batch.tree().Write("zelm/PACKETS/PHYSICS/PHYSICS.TST", "an earlier conversion");
    batch.tree().Write("zelm/PACKETS/PHYSICS/PHYSICS.1", "its test 1");
    batch.tree().Write("zelm/PACKETS/PHYSICS/physics.7", "a test it had, in small letters");
    batch.tree().Write("zelm/PACKETS/PHYSICS/PHYSICS.255", "and its last");
    LayUsersFiles(batch);

    const RunResult run = RunBatchIn(batch, way, {"--replace"});

    EXPECT_TRUE(run.out.ends_with(kPhysicsConvertedEnd)) << run.out;
    ExpectExit(run, 0);
    // What zelmconv makes where there was nothing, with the user's entries beside it, untouched.
    ConvertEach(single, {"PACKETS.1/PHYSICS.TST"});
    // Laid after the conversion and only as the expected state: zelmconv runs in a tree without an
    // earlier packet, and the user's entries are put beside its result.
    LayUsersFiles(single);
    EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
  }
}

// A batch that finds a copy being written waits for the lock of the Zelm
// directory before it touches it: the batch that writes it holds the lock.
TEST_F(BatchBesideZelmconv, ALeftoverIsTouchedOnlyUnderTheLock) {
  LayBoth({SamplePacket("PACKETS.1", "PHYSICS", {1, 2})});
  // The packet is converted beforehand, so its directory is whole and the copy beside it is of no
  // use to anyone; once the lock is free it is to be removed and the packet replaced.
  ConvertEach(batch, {"PACKETS.1/PHYSICS.TST"});
  batch.tree().Write("zelm/PACKETS/.ZELMBATCH-PHYSICS/PHYSICS.1", "being written by the batch that holds the lock");

  bool untouched = false;
  // The callback runs while the batch waits. The result is kept in a variable and checked after
  // the run, when the batch has ended.
  const RunResult run = RunBatchWhileLocked(batch, {"--replace"}, [&] {
    const std::string copy = "zelm/PACKETS/.ZELMBATCH-PHYSICS/PHYSICS.1";
    // The file is read only when it is there; a copy already removed gives false and not a failed
    // read.
    untouched = batch.tree().Exists(copy) && batch.tree().Read(copy) == "being written by the batch that holds the lock";
  });

  EXPECT_TRUE(untouched) << "the copy was touched before the lock was taken";
  const std::string zelm = batch.tree().Path("zelm");
  // The leftover is reported ahead of the plan because it is put right before the packets are
  // checked.
  EXPECT_TRUE(StartsWithBytes("Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n"
                              "Остаток прерванной замены: PACKETS/.ZELMBATCH-PHYSICS (неполная копия пакета): удалён\n"
                              "Пакетов: 1. План:\n",
                              run.out));
  EXPECT_TRUE(SameBytes("Ждём окончания другой конвертации в этом каталоге Zelm...\r\n"_dos, run.err));
  EXPECT_EQ(run.exitCode, 0);
  // The batch's tree must not show any trace of the leftover, since `single` never had one.
  ExpectSameAsZelmconv({"PACKETS.1/PHYSICS.TST"});
}

// With the exchange, a packet's directory is there at every moment of its
// replacement: a reader that looks all the time never misses it.
TEST(Batch, AReplacementNeverLeavesThePacketsDirectoryMissing) {
  // Thirty small packets give thirty replacements in one run, and with them many moments at which
  // a gap could be seen.
  ZelmTree z;
  std::vector<OldPacket> packets;
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "P%02d", i);
    names.push_back(name);
    packets.push_back(SamplePacket("PACKETS.1", name, {1}));
  }
  Lay(z, packets);
  // This first run makes the directories that the watcher looks for. Without it every look before
  // the first conversion would count as a miss.
  ASSERT_EQ(RunBatch(z, {}).exitCode, 0);

  // The three variables are shared with the watcher's thread, hence atomic.
  std::atomic<bool> done = false;
  std::atomic<int> looks = 0, missed = 0;
  std::thread watcher([&] {
    while (!done) {
      for (const std::string& name : names) {
        // stat() asks by name each time. That is how a reader sees the directory, and it would
        // fail in the gap between two renames.
        struct stat info {};
        if (stat(z.tree().Path("zelm/PACKETS/" + name).c_str(), &info) != 0) ++missed;
        ++looks;
      }
    }
  });
  const RunResult run = RunBatch(z, {"--replace"});
  // The watcher looks until the batch has ended, then finishes its round over the names. Only
  // after the join are the counts final.
  done = true;
  watcher.join();

  ExpectExit(run, 0);
  // Zero misses mean something only if the watcher did look.
  EXPECT_GT(looks, 0);
  EXPECT_EQ(missed, 0);
}

// The states that a replacement cut short (a kill, a power cut) can leave in
// PACKETS, put right by the next run before its checks: PACKETS/PHYSICS is
// never missing after it, a leftover goes only where it holds nothing of the
// user's, and a dry run only says what would be done.
TEST(Batch, WhatAReplacementCutShortLeftIsPutRightUnderTheLock) {
  // The two names a replacement may leave: the new copy while it is being made, and the old packet
  // once it has been moved aside.
  const std::string newFiles = "zelm/PACKETS/.ZELMBATCH-PHYSICS";
  const std::string oldFiles = "zelm/PACKETS/.ZELMBATCH-PHYSICS.old";
  // A whole packet directory: what zelmconv makes of the packet.
  ZelmTree reference;
  Lay(reference, {SamplePacket("PACKETS.1", "PHYSICS", {1, 2})});
  ConvertEach(reference, {"PACKETS.1/PHYSICS.TST"});
  const std::string packetFile = reference.tree().Read("zelm/PACKETS/PHYSICS/PHYSICS.TST");
  // Writes the three files of a finished packet into any directory. With the packet file among
  // them the batch takes the directory for a whole copy.
  const auto layWhole = [&](ZelmTree& z, const std::string& directory) {
    for (const char* name : {"PHYSICS.1", "PHYSICS.2", "PHYSICS.TST"})
      z.tree().Write(directory + "/" + name, reference.tree().Read(std::string("zelm/PACKETS/PHYSICS/") + name));
  };
  // Only the first test file and no packet file: a copy whose making was cut short.
  const auto layPartial = [&](ZelmTree& z, const std::string& directory) {
    z.tree().Write(directory + "/PHYSICS.1", reference.tree().Read("zelm/PACKETS/PHYSICS/PHYSICS.1"));
  };
  struct Case {
    // Names the case in the trace of a failed test.
    const char* what;
    // Lays out the state before the run, in a tree that has an empty PACKETS and no old packets.
    std::function<void(ZelmTree&)> lay;
    // The dry run speaks of what will be done ("будет удалён"), the real run of what was done
    // ("удалён"), so each case gives both texts.
    std::string dryRunLines;
    std::string runLines;
    // The same for the dry run and the real one: 1 where a leftover stays and the user has to look
    // at it, 0 otherwise.
    int exitCode;
    // What PACKETS holds after the run.
    std::function<void(ZelmTree&)> after;
  };
  const std::string head = "Остаток прерванной замены: PACKETS/.ZELMBATCH-PHYSICS";
  // The first four cases can be put right without loss and end with 0. In the last two either
  // choice could lose something of the user's or replace a directory that is not known to be good,
  // so everything stays.
  const Case cases[] = {
      {"killed while converting anew: a partial new copy",
       [&](ZelmTree& z) {
         // The packet is in its place and whole, so the partial copy beside it holds nothing that
         // is needed.
         layWhole(z, "zelm/PACKETS/PHYSICS");
         layPartial(z, newFiles);
       },
       head + " (неполная копия пакета): будет удалён\n", head + " (неполная копия пакета): удалён\n", 0,
       [&](ZelmTree& z) { layWhole(z, "zelm/PACKETS/PHYSICS"); }},
      {"killed between the two renames: the new copy goes back under the name",
       [&](ZelmTree& z) {
         // PACKETS/PHYSICS is missing and both copies are whole. The new one is preferred, and the
         // notes already moved into it come along; the old one is removed only as the second step,
         // once the name is taken again.
         layWhole(z, newFiles);
         z.tree().Write(newFiles + "/NOTES.TXT", "carried already");
         layWhole(z, oldFiles);
       },
       head + " (целая копия пакета): будет поставлен на место PACKETS/PHYSICS\n" + head +
           ".old (целая копия пакета): будет удалён\n",
       head + " (целая копия пакета): поставлен на место PACKETS/PHYSICS\n" + head +
           ".old (целая копия пакета): удалён\n",
       0,
       [&](ZelmTree& z) {
         layWhole(z, "zelm/PACKETS/PHYSICS");
         z.tree().Write("zelm/PACKETS/PHYSICS/NOTES.TXT", "carried already");
       }},
      {"only the old copy is whole: it goes back",
       [&](ZelmTree& z) {
         // The same gap, but here the new copy is not whole. The choice goes by whether a copy is
         // whole and not by which one is newer, and the report names the copy put in place first.
         layWhole(z, oldFiles);
         layPartial(z, newFiles);
       },
       head + ".old (целая копия пакета): будет поставлен на место PACKETS/PHYSICS\n" + head +
           " (неполная копия пакета): будет удалён\n",
       head + ".old (целая копия пакета): поставлен на место PACKETS/PHYSICS\n" + head +
           " (неполная копия пакета): удалён\n",
       0, [&](ZelmTree& z) { layWhole(z, "zelm/PACKETS/PHYSICS"); }},
      {"killed while carrying the user's files: they go back",
       [&](ZelmTree& z) {
         // The packet is in its place while the user's files are in the copy. They have to be
         // carried back before the copy is removed, a folder with its contents as one entry.
         layWhole(z, "zelm/PACKETS/PHYSICS");
         layWhole(z, newFiles);
         z.tree().Write(newFiles + "/NOTES.TXT", "the teacher's notes");
         z.tree().Write(newFiles + "/scans/a.png", "a scan");
       },
       head + " (целая копия пакета): будет удалён; файлы пользователя будут перенесены в PACKETS/PHYSICS: "
           "NOTES.TXT, scans\n",
       head + " (целая копия пакета): удалён; файлы пользователя перенесены в PACKETS/PHYSICS: NOTES.TXT, scans\n",
       0,
       [&](ZelmTree& z) {
         layWhole(z, "zelm/PACKETS/PHYSICS");
         z.tree().Write("zelm/PACKETS/PHYSICS/NOTES.TXT", "the teacher's notes");
         z.tree().Write("zelm/PACKETS/PHYSICS/scans/a.png", "a scan");
       }},
      {"a file of the user's that the directory has too: kept",
       [&](ZelmTree& z) {
         // notes.txt and NOTES.TXT count as the same name although the disk could hold both.
         // Carrying the file over would put one beside or over the other, so the whole copy is
         // kept.
         layWhole(z, "zelm/PACKETS/PHYSICS");
         z.tree().Write("zelm/PACKETS/PHYSICS/NOTES.TXT", "newer notes");
         layWhole(z, newFiles);
         z.tree().Write(newFiles + "/notes.txt", "older notes");
       },
       head + " (целая копия пакета): останется как есть: в PACKETS/PHYSICS уже есть notes.txt\n",
       head + " (целая копия пакета): оставлен как есть: в PACKETS/PHYSICS уже есть notes.txt\n", 1,
       [&](ZelmTree& z) {
         layWhole(z, "zelm/PACKETS/PHYSICS");
         z.tree().Write("zelm/PACKETS/PHYSICS/NOTES.TXT", "newer notes");
         layWhole(z, newFiles);
         z.tree().Write(newFiles + "/notes.txt", "older notes");
       }},
      {"a directory made since by zelmconv, not whole: never replaced, nothing removed",
       [&](ZelmTree& z) {
         // PACKETS/PHYSICS has no packet file, but it is there and may be the work of another
         // program. It is neither overwritten by the whole copy nor is the copy removed, since it
         // is the only whole one.
         layPartial(z, "zelm/PACKETS/PHYSICS");
         layWhole(z, newFiles);
       },
       head + " (целая копия пакета): останется как есть: PACKETS/PHYSICS не целый\n",
       head + " (целая копия пакета): оставлен как есть: PACKETS/PHYSICS не целый\n", 1,
       [&](ZelmTree& z) {
         layPartial(z, "zelm/PACKETS/PHYSICS");
         layWhole(z, newFiles);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZelmTree z, expected;
    // The packet itself is elsewhere: these runs have nothing to convert.
    z.tree().MakeDir("zelm/PACKETS");
    // Each case gets its own tree, so no case sees what another left.
    c.lay(z);
    const TreeSnapshot before = z.tree().Snapshot();
    const std::string zelm = z.tree().Path("zelm");
    const std::string top = "Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n";

    // The dry run goes first, because the real run does away with what it has to report. That it
    // changed nothing is checked in between, or the real run would start from another state.
    const RunResult dryRun = RunBatch(z, {"--dry-run"});

    // The tree holds no old packet, so the leftovers are the only thing that can decide the exit
    // code.
    EXPECT_TRUE(SameBytes(top + c.dryRunLines + "Пакетов формата {2.0x} не найдено.\n"
                          "Итого: пакетов 0; пробный прогон, ничего не записано.\n",
                          dryRun.out));
    ExpectExit(dryRun, c.exitCode);
    EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));

    const RunResult run = RunBatch(z, {});

    EXPECT_TRUE(SameBytes(top + c.runLines + "Пакетов формата {2.0x} не найдено.\n"
                          "Итого: пакетов 0, конвертировано 0, пропущено 0, не конвертировано 0.\n",
                          run.out));
    ExpectExit(run, c.exitCode);
    // The expected state is built in a second tree by the same helpers, and the two are compared
    // as wholes; a copy left behind or a directory too many shows up here.
    expected.tree().MakeDir("zelm/PACKETS");
    c.after(expected);
    EXPECT_TRUE(SameTree(expected.tree().Snapshot(), z.tree().Snapshot()));
  }
}

// A replacement cut short at any point by a kill leaves nothing that the
// next run does not put right: PACKETS/PHYSICS is there, whole, with the
// user's files, and no copy is left beside it.
TEST(Batch, AReplacementKilledAnywhereIsPutRightByTheNextRun) {
  // 120 tests with 20 questions each make a replacement long enough for the kill to fall inside
  // it.
  std::vector<int> slots;
  for (int slot = 1; slot <= 120; ++slot) slots.push_back(slot);
  const std::vector<OldPacket> packets = {SamplePacket("PACKETS.1", "ALGEBRA", slots, {}, 20),
                                          SamplePacket("PACKETS.1", "PHYSICS", slots, {}, 20)};
  ZelmTree single;
  Lay(single, packets);
  ConvertEach(single, {"PACKETS.1/ALGEBRA.TST", "PACKETS.1/PHYSICS.TST"});
  // Two ways of swapping and two moments of the kill make four runs, each in a tree of its own.
  for (const SwapWay& way : kSwapWays) {
    // The first cue comes before any packet is done, so the kill hits the first replacement. The
    // second comes with the first packet's line, when the other packet's turn has come.
    for (const char* cue : {"Конвертация:\n", "конвертирован и проверен: PACKETS.1/ALGEBRA.TST"}) {
      SCOPED_TRACE(std::string(way.name) + ", killed after " + cue);
      ZelmTree batch;
      Lay(batch, packets);
      // Both packets are converted beforehand, so there is something to replace, and then each
      // gets a file of the user's that has to survive.
      ConvertEach(batch, {"PACKETS.1/ALGEBRA.TST", "PACKETS.1/PHYSICS.TST"});
      for (const char* name : {"ALGEBRA", "PHYSICS"})
        batch.tree().Write(std::string("zelm/PACKETS/") + name + "/NOTES.TXT", "notes");
      // The settings come before the program's name, as /usr/bin/env expects them.
      std::vector<std::string> args = way.environment;
      // One packet at a time, so that the second is still being replaced
      // when the first one's line comes.
      for (const char* arg : {ZELMBATCH_BINARY, "--replace", "-j", "1"}) args.push_back(arg);
      // SIGKILL cannot be caught, so the batch has no chance to tidy up, just as in a power cut.
      // It is sent when the cue's text appears in the output.
      const RunResult killed = RunProgram("/usr/bin/env", args, batch.tree().Path("zelm"),
                                          {.signalCue = RunOptions::Cue{.signal = SIGKILL, .text = cue}});
      EXPECT_EQ(killed.signal, SIGKILL);

      // An ordinary run without --replace. It has nothing to convert, since both packets are in
      // place or are put back, so all it does is put the leftovers right.
      const RunResult next = RunBatch(batch, {});

      EXPECT_EQ(next.exitCode, 0) << next.out;
      // The old packets did not change, so a replaced packet and the one before it have the same
      // bytes. The test therefore does not ask which of the two is in place, only that it is whole
      // and has its notes.
      TreeSnapshot expected = single.tree().Snapshot();
      for (const char* name : {"ALGEBRA", "PHYSICS"})
        expected[std::string("zelm/PACKETS/") + name + "/NOTES.TXT"] = NewFile("notes");
      EXPECT_TRUE(SameTree(expected, batch.tree().Snapshot()));
    }
  }
}

// Tests 1 and 3 hold no marks and there is no MARKS.ZL. This is told three times, in the plan, in
// the result and in a warning behind the summary, here with the plural "у тестов 1, 3"; other
// tests cover the singular.
TEST_F(BatchBesideZelmconv, WithoutMarksFileTheReportSaysWhichTestsGetEmptyMarks) {
  LayBoth({SamplePacket("PACKETS.1", "PHYSICS", {1, 2, 3}, {1, 3})});
  const std::string zelm = batch.tree().Path("zelm");

  const RunResult run = RunBatch(batch, {});

  EXPECT_TRUE(SameBytes(
      "Каталог Zelm: " + zelm + "\n"
      "MARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n"
      "Пакетов: 1. План:\n"
      "  конвертировать: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST "
      "(тестов 3, вопросов 9; оценки будут пустые (нет MARKS.ZL) у тестов 1, 3)\n"
      "Конвертация:\n"
      "конвертирован и проверен: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST: "
      "тестов 3, вопросов 9; оценки пустые (нет MARKS.ZL) у тестов 1, 3\n"
      "Итого: пакетов 1, конвертировано 1, пропущено 0, не конвертировано 0.\n"
      "Внимание: оценки пустые (нет MARKS.ZL): PACKETS.1/PHYSICS.TST, тесты 1, 3\n",
      run.out));
  // Empty marks are a warning and no failure.
  ExpectExit(run, 0);
  ExpectSameAsZelmconv({"PACKETS.1/PHYSICS.TST"});
}

TEST_F(BatchBesideZelmconv, ADamagedMarksFileIsNamedAndItsTestsGetEmptyMarks) {
  // Twelve bytes are enough for the file to begin like a list of marks and to break off inside the
  // first text of the first mark, which is the place the report has to name.
  LayBoth({SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2})},
          [](ZelmTree& z) { z.tree().Write("zelm/MARKS.ZL", MarksFileBytes(SampleMarks()).substr(0, 12)); });
  const std::string zelm = batch.tree().Path("zelm");

  const RunResult run = RunBatch(batch, {});

  // Only the part up to the plan is compared here and the warning at the end below. A damaged file
  // is worded otherwise than a missing one, in each of these places.
  EXPECT_TRUE(StartsWithBytes(
      "Каталог Zelm: " + zelm + "\n"
      "MARKS.ZL: повреждён (" + zelm + "/MARKS.ZL: оценка 1, текст 1: файл обрезан (в нём всего 12 байт)), "
      "оценки будут пустые; положите на его место целый или укажите другой: --marks КАТАЛОГ\n"
      "Пакетов: 1. План:\n"
      "  конвертировать: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST "
      "(тестов 2, вопросов 6; оценки будут пустые (MARKS.ZL повреждён) у теста 2)\n",
      run.out));
  EXPECT_TRUE(run.out.ends_with("Внимание: оценки пустые (MARKS.ZL повреждён): PACKETS.1/PHYSICS.TST, тест 2\n"));
  ExpectExit(run, 0);
  // zelmconv finds the same damaged file in its tree, and the marks it writes for test 2 have to
  // come out the same.
  ExpectSameAsZelmconv({"PACKETS.1/PHYSICS.TST"});
}

// Two files named MARKS.ZL, and the wrong one is in the Zelm directory, where it would be taken by
// default. It holds one mark and the right one two, so the count in the report already tells them
// apart, and the bytes of test 2 do so for certain.
TEST_F(BatchBesideZelmconv, MarksFromAnotherDirectoryAsZelmconvStartedThere) {
  LayBoth({SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2})}, [](ZelmTree& z) {
    z.tree().Write("marks/MARKS.ZL", MarksFileBytes(SampleMarks()));
    z.tree().Write("zelm/MARKS.ZL", MarksFileBytes({.items = {{.text1 = "не та", .text2 = "1"}}}));
  });

  // The directory is given to --marks, not the file.
  const RunResult run = RunBatch(batch, {"--marks", batch.tree().Path("marks")});

  EXPECT_TRUE(StartsWithBytes("Каталог Zelm: " + batch.tree().Path("zelm") + "\nMARKS.ZL: " +
                                  batch.tree().Path("marks") + "/MARKS.ZL, оценок 2\n",
                              run.out));
  ExpectExit(run, 0);
  // zelmconv has no part in --marks here: it is started in the directory of the marks and given
  // the packet's full path, which leads it to the same file.
  const RunResult reference = single.Run({single.tree().Path("zelm/PACKETS.1/PHYSICS.TST")}, "marks");
  EXPECT_EQ(reference.exitCode, 0);
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
}

// The entries of a snapshot below a directory of the tree.
TreeSnapshot Below(const TreeSnapshot& snapshot, const std::string& directory) {
  // The "/" behind the directory's name leaves out the directory itself and also its neighbours:
  // below "zelm/PACKETS" there is nothing of "zelm/PACKETS.1".
  TreeSnapshot below;
  for (const auto& [path, entry] : snapshot)
    if (path.starts_with(directory + "/")) below.emplace(path, entry);
  return below;
}

// MARKS.ZL in a directory of its own, the Zelm directory's path with a blank
// or without: the conversion reads that MARKS.ZL, and what it writes is what
// zelmconv writes with that MARKS.ZL beside it in the Zelm directory.
TEST(Batch, MarksFromAnotherDirectoryWhateverTheZelmDirectorysPathHolds) {
  // A plain path, one with a blank, and one with blanks in two nested directories. Both trees use
  // the same one.
  for (const std::string zelmDir : {"zelm", "my zelm", "a b/c d"}) {
    SCOPED_TRACE(zelmDir);
    ZelmTree batch(zelmDir), single(zelmDir);
    const OldPacket physics = SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2});
    Lay(batch, {physics});
    Lay(single, {physics});
    // The marks lie in a directory with a blank in its name too, and the file in the Zelm
    // directory is a wrong one with a single mark.
    batch.tree().Write("cd rom/MARKS.ZL", MarksFileBytes(SampleMarks()));
    batch.tree().Write(zelmDir + "/MARKS.ZL", MarksFileBytes({.items = {{.text1 = "не та", .text2 = "1"}}}));
    // For zelmconv the right marks lie in the Zelm directory itself. The trees therefore differ
    // outside PACKETS, and only what lies below PACKETS is compared.
    single.tree().Write(zelmDir + "/MARKS.ZL", MarksFileBytes(SampleMarks()));
    const std::string zelm = batch.tree().Path(zelmDir);
    const std::string marks = batch.tree().Path("cd rom");

    // The batch is started in the Zelm directory, whatever its path, and is given the directory of
    // the marks by its full path.
    const RunResult run = RunBatch(batch, {"--marks", marks});

    EXPECT_TRUE(SameBytes(
        "Каталог Zelm: " + zelm + "\n"
        "MARKS.ZL: " + marks + "/MARKS.ZL, оценок 2\n"
        "Пакетов: 1. План:\n"
        "  конвертировать: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST "
        "(тестов 2, вопросов 6; оценки из MARKS.ZL для теста 2)\n"
        "Конвертация:\n"
        "конвертирован и проверен: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST: "
        "тестов 2, вопросов 6; оценки из MARKS.ZL для теста 2\n"
        "Итого: пакетов 1, конвертировано 1, пропущено 0, не конвертировано 0.\n",
        run.out));
    ExpectExit(run, 0);
    ConvertEach(single, {"PACKETS.1/PHYSICS.TST"});
    // Two empty selections would be equal as well, so the number of entries is checked first: a
    // wrong prefix in Below() would show here.
    EXPECT_EQ(Below(single.tree().Snapshot(), zelmDir + "/PACKETS").size(), 4u);  // the directory and its three files
    EXPECT_TRUE(SameTree(Below(single.tree().Snapshot(), zelmDir + "/PACKETS"),
                         Below(batch.tree().Snapshot(), zelmDir + "/PACKETS")));
  }
}

// The report of a run in a Zelm directory without MARKS.ZL whose one packet,
// PACKETS.1/PHYSICS.TST, is converted already; `leftovers` its lines on them.
std::string SkippedPhysicsReport(const std::string& zelm, const std::string& leftovers = {}) {
  // `leftovers` stands between the line on MARKS.ZL and the plan, where the batch reports them,
  // and must bring its own line break. Left out, the report is that of a plain second run.
  return "Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n" + leftovers +
         "Пакетов: 1. План:\n"
         "  пропустить: PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
         "Конвертация:\n"
         "пропущен: PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
         "Итого: пакетов 1, конвертировано 0, пропущено 1, не конвертировано 0.\n";
}

// Copied from a CD after its conversion, say: a packet converted before is
// skipped as done, whatever its old files allow, and nothing is written.
TEST(Batch, APacketConvertedBeforeIsSkippedBeforeItsOldFilesAreAskedAnything) {
  // In the second case even the directory of the old packet is read-only, as on a copied CD. No
  // working copy can be made beside the files there, and none is needed.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"its test files read-only", {"zelm/PACKETS.1/PHYSICS.1", "zelm/PACKETS.1/PHYSICS.2"}},
      {"its files and their directory read-only",
       {"zelm/PACKETS.1/PHYSICS.TST", "zelm/PACKETS.1/PHYSICS.1", "zelm/PACKETS.1/PHYSICS.2", "zelm/PACKETS.1"}},
  };
  for (const auto& [what, readOnly] : cases) {
    SCOPED_TRACE(what);
    ZelmTree z;
    Lay(z, {SamplePacket("PACKETS.1", "PHYSICS", {1, 2})});
    // The packet is converted while its files can still be written; only then are the modes taken
    // away.
    ASSERT_EQ(RunBatch(z, {}).exitCode, 0);
    // The directory gets 0555, as it needs the right to be entered, the files 0444. The test by
    // the end of the path works because only the directory ends in "PACKETS.1"; its files end in
    // names of their own.
    for (const std::string& path : readOnly) z.tree().Chmod(path, path.ends_with("PACKETS.1") ? 0555 : 0444);
    const TreeSnapshot before = z.tree().Snapshot();
    const std::string zelm = z.tree().Path("zelm");

    const RunResult run = RunBatch(z, {});

    // The line is the usual one for a packet done before, with no word about the modes: the target
    // is looked at first, and the old files are not asked.
    EXPECT_TRUE(SameBytes(SkippedPhysicsReport(zelm), run.out));
    ExpectExit(run, 0);
    EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
    z.tree().Chmod("zelm/PACKETS.1", 0755);  // so that the tree can be removed
  }
}

// One packet of each kind: to be converted, refused, and converted before. Two dry runs show that
// --replace changes the line of the last one only.
TEST(Batch, DryRunChecksAndWritesNothing) {
  ZelmTree z;
  OldPacket missing = SamplePacket("PACKETS.2", "BIOLOGY", {1});
  // The packet lists one test whose file is not there.
  missing.testFiles.clear();
  Lay(z, {SamplePacket("PACKETS.1", "PHYSICS", {1}), SamplePacket("PACKETS.3", "CHEMIST", {1}), missing});
  z.tree().Write("zelm/PACKETS/CHEMIST/CHEMIST.TST", "converted before");
  const TreeSnapshot before = z.tree().Snapshot();
  const std::string zelm = z.tree().Path("zelm");
  // What both runs have in common, up to the packet that the option concerns. The refused packet
  // stands second because the plan goes by the path.
  const std::string head = "Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\nПакетов: 3. План:\n" +
                           "  конвертировать: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST (тестов 1, вопросов 3)\n" +
                           "  не конвертировать: PACKETS.2/BIOLOGY.TST: " +
                           MissingTestReason(zelm, "PACKETS.2", "BIOLOGY", 1, 1) + "\n";

  // Both runs come before any comparison, so the snapshot at the end covers the two of them.
  const RunResult plain = RunBatch(z, {"--dry-run"});
  const RunResult replace = RunBatch(z, {"--dry-run", "--replace"});

  EXPECT_TRUE(SameBytes(head +
                            "  пропустить: PACKETS.3/CHEMIST.TST: уже сконвертирован раньше (PACKETS/CHEMIST/CHEMIST.TST)\n"
                            "Итого: пакетов 3; пробный прогон, ничего не записано.\n",
                        plain.out));
  // A dry run gives 1 here because of BIOLOGY, so a script can learn beforehand that a packet
  // would be refused.
  ExpectExit(plain, 1);
  EXPECT_TRUE(SameBytes(head +
                            "  конвертировать заново: PACKETS.3/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST "
                            "(тестов 1, вопросов 3; прежний остаётся, пока новый не готов)\n"
                            "Итого: пакетов 3; пробный прогон, ничего не записано.\n",
                        replace.out));
  ExpectExit(replace, 1);
  EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
}

// One packet converted and one refused, to show which fields are filled for each. The whole text
// is compared, with its order of fields and its line breaks.
TEST(Batch, JsonGivesTheSameReportForScripts) {
  ZelmTree z;
  OldPacket missing = SamplePacket("PACKETS.2", "BIOLOGY", {1});
  missing.testFiles.clear();
  Lay(z, {SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2}), missing});
  const std::string zelm = z.tree().Path("zelm");

  const RunResult run = RunBatch(z, {"--json"});

  // "verified" is true only for the packet converted; the refused one has null, as there was
  // nothing to verify. It has 1 test and 0 questions: the packet file could be read and names the
  // test, but the test's file could not be counted.
  EXPECT_TRUE(SameBytes(
      "{\n"
      "  \"zelm_directory\": \"" + zelm + "\",\n"
      "  \"dry_run\": false,\n"
      "  \"checks_interrupted\": false,\n"
      "  \"marks_file\": {\"path\": \"" + zelm + "/MARKS.ZL\", \"present\": false, \"marks\": 0, \"damage\": null},\n"
      "  \"leftovers\": [],\n"
      "  \"packets\": [\n"
      "    {\"packet\": \"PACKETS.1/PHYSICS.TST\", \"form\": 1, \"target\": \"PACKETS/PHYSICS/PHYSICS.TST\", "
      "\"action\": \"convert\", \"status\": \"converted\", \"message\": null, \"file\": null, \"verified\": true, \"command\": null, "
      "\"tests\": 2, \"questions\": 6, \"marks_from_marks_file\": [], \"marks_empty\": [2]},\n"
      "    {\"packet\": \"PACKETS.2/BIOLOGY.TST\", \"form\": 2, \"target\": \"PACKETS/BIOLOGY/BIOLOGY.TST\", "
      "\"action\": \"refuse\", \"status\": \"failed\", \"message\": \"" +
      MissingTestReason(zelm, "PACKETS.2", "BIOLOGY", 1, 1) + "\", "
      "\"file\": null, \"verified\": null, \"command\": null, \"tests\": 1, \"questions\": 0, \"marks_from_marks_file\": [], "
      "\"marks_empty\": []}\n"
      "  ],\n"
      "  \"summary\": {\"packets\": 2, \"converted\": 1, \"skipped\": 0, \"failed\": 1, \"interrupted\": 0, "
      "\"planned\": 0},\n"
      "  \"exit_code\": 1\n"
      "}\n",
      run.out));
  ExpectExit(run, 1);
}

// zelmbatch as a user who is not root runs it: root's overriding of
// permissions dropped, so that a directory without them cannot be read.
RunResult RunBatchWithoutOverride(const ZelmTree& z, const std::vector<std::string>& args) {
  // Any user but root is already bound by the permissions, so the batch is run as usual.
  if (geteuid() != 0) return RunBatch(z, args);
  // The two capabilities let root read whatever the modes say. Taken out of the bounding set, they
  // are not given to the program that setpriv then starts, while the user stays the same and still
  // owns the files.
  std::vector<std::string> command = {"--bounding-set", "-dac_override,-dac_read_search", ZELMBATCH_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  RunResult run = RunProgram("/usr/bin/setpriv", command, z.tree().Path("zelm"));
  EXPECT_FALSE(run.timedOut);
  return run;
}

// Four things that cannot be read as packets, each for another reason, and one good packet at the
// end that must be converted all the same.
TEST_F(BatchBesideZelmconv, APacketThatCannotBeReadIsNamedWithWhy) {
  LayBoth({SamplePacket("PACKETS.3", "GOOD", {1}), SamplePacket("PACKETS.2", "HIDDEN", {1})}, [](ZelmTree& z) {
    z.tree().MakeDir("zelm/PACKETS.1/FOLDER.TST");
    // Opening a pipe without a writer would block, so the batch has to learn what it is before it
    // opens it. A batch that did not would hang here.
    ASSERT_EQ(mkfifo(z.tree().Path("zelm/PACKETS.1/PIPE.TST").c_str(), 0644), 0);
    ASSERT_EQ(symlink("GONE.TST", z.tree().Path("zelm/PACKETS.1/LINK.TST").c_str()), 0);
    // Done last, since nothing could be laid into the directory afterwards by a user bound by its
    // mode.
    z.tree().Chmod("zelm/PACKETS.2", 0);
  });
  const std::string zelm = batch.tree().Path("zelm");
  const std::string folder = "PACKETS.1/FOLDER.TST: это каталог, а не файл пакета\n";
  const std::string link = "PACKETS.1/LINK.TST: ссылка, которая никуда не ведёт\n";
  const std::string pipe = "PACKETS.1/PIPE.TST: это не обычный файл (канал, устройство или сокет): его не прочитать\n";
  // The line names the directory and not HIDDEN.TST: what lies in a directory that cannot be read
  // is not known. It still counts as one of the five packets, so that the summary and the exit
  // code show that something was left out.
  const std::string hidden = "PACKETS.2: каталог не читается (нет доступа): пакеты в нём не проверены\n";

  // The dry run has to come first, while GOOD is still to be converted; after the other run it
  // would be skipped.
  const RunResult json = RunBatchWithoutOverride(batch, {"--dry-run", "--json"});
  const RunResult run = RunBatchWithoutOverride(batch, {});

  // The lines are sorted by path, the directory PACKETS.2 among the packets. The refusals stand in
  // the plan and in the results in the same words.
  EXPECT_TRUE(SameBytes(
      "Каталог Zelm: " + zelm + "\n"
      "MARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n"
      "Пакетов: 5. План:\n"
      "  не конвертировать: " + folder +
      "  не конвертировать: " + link +
      "  не конвертировать: " + pipe +
      "  не конвертировать: " + hidden +
      "  конвертировать: PACKETS.3/GOOD.TST -> PACKETS/GOOD/GOOD.TST (тестов 1, вопросов 3)\n"
      "Конвертация:\n"
      "не конвертирован: " + folder +
      "не конвертирован: " + link +
      "не конвертирован: " + pipe +
      "не конвертирован: " + hidden +
      "конвертирован и проверен: PACKETS.3/GOOD.TST -> PACKETS/GOOD/GOOD.TST: тестов 1, вопросов 3\n"
      "Итого: пакетов 5, конвертировано 1, пропущено 0, не конвертировано 4.\n",
      run.out));
  ExpectExit(run, 1);
  // `target` is put in as it is, so the caller passes either a name with its quotes or the bare
  // word null. Only the directory has null: without a packet's name there is no target to name.
  const auto refused = [](const std::string& packet, int form, const std::string& target, const std::string& why) {
    return "{\"packet\": \"" + packet + "\", \"form\": " + std::to_string(form) + ", \"target\": " + target +
           ", \"action\": \"refuse\", \"status\": \"failed\", \"message\": \"" + why +
           "\", \"file\": null, \"verified\": null, \"command\": null, \"tests\": 0, \"questions\": 0, \"marks_from_marks_file\": [], "
           "\"marks_empty\": []}";
  };
  // The dry run has a field "zelm_directory_busy" that the reports of real runs in the tests above
  // do not have, as those wait for the lock. GOOD is "planned" and not "converted", and the
  // summary counts it so.
  EXPECT_TRUE(SameBytes(
      "{\n"
      "  \"zelm_directory\": \"" + zelm + "\",\n"
      "  \"dry_run\": true,\n"
      "  \"zelm_directory_busy\": false,\n"
      "  \"checks_interrupted\": false,\n"
      "  \"marks_file\": {\"path\": \"" + zelm + "/MARKS.ZL\", \"present\": false, \"marks\": 0, \"damage\": null},\n"
      "  \"leftovers\": [],\n"
      "  \"packets\": [\n"
      "    " + refused("PACKETS.1/FOLDER.TST", 1, "\"PACKETS/FOLDER/FOLDER.TST\"", "это каталог, а не файл пакета") + ",\n"
      "    " + refused("PACKETS.1/LINK.TST", 1, "\"PACKETS/LINK/LINK.TST\"", "ссылка, которая никуда не ведёт") + ",\n"
      "    " + refused("PACKETS.1/PIPE.TST", 1, "\"PACKETS/PIPE/PIPE.TST\"",
                      "это не обычный файл (канал, устройство или сокет): его не прочитать") + ",\n"
      "    " + refused("PACKETS.2", 2, "null", "каталог не читается (нет доступа): пакеты в нём не проверены") + ",\n"
      "    {\"packet\": \"PACKETS.3/GOOD.TST\", \"form\": 3, \"target\": \"PACKETS/GOOD/GOOD.TST\", "
      "\"action\": \"convert\", \"status\": \"planned\", \"message\": null, \"file\": null, \"verified\": null, \"command\": null, "
      "\"tests\": 1, \"questions\": 3, \"marks_from_marks_file\": [], \"marks_empty\": []}\n"
      "  ],\n"
      "  \"summary\": {\"packets\": 5, \"converted\": 0, \"skipped\": 0, \"failed\": 4, \"interrupted\": 0, "
      "\"planned\": 1},\n"
      "  \"exit_code\": 1\n"
      "}\n",
      json.out));
  ExpectExit(json, 1);
  ConvertEach(single, {"PACKETS.3/GOOD.TST"});
  // Given back in both trees before they are compared: without the rights a snapshot taken by an
  // ordinary user could not look into the directory, and it could not be removed afterwards.
  for (ZelmTree* z : {&batch, &single}) z->tree().Chmod("zelm/PACKETS.2", 0755);
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
}

// A test file's name held by a pipe, a device or a directory: the reason
// says what it is, in the words of the packet file's own.
TEST(Batch, ATestFileThatIsNoFileIsSaidToBeWhatItIs) {
  ZelmTree z;
  // In each packet the file of a slot is left out when the tree is laid, so that its name is free
  // for something else. PIPED keeps its first test sound, so the check has to get as far as the
  // second.
  OldPacket piped = SamplePacket("PACKETS.1", "PIPED", {1, 2});
  piped.testFiles.erase(2);
  OldPacket device = SamplePacket("PACKETS.1", "DEVICE", {1});
  device.testFiles.clear();
  OldPacket folder = SamplePacket("PACKETS.1", "FOLDER", {1});
  folder.testFiles.clear();
  Lay(z, {piped, device, folder});
  ASSERT_EQ(mkfifo(z.tree().Path("zelm/PACKETS.1/PIPED.2").c_str(), 0644), 0);
  // The link leads to a device that exists, so the name can be followed and opened; what decides
  // is the kind of thing at its end.
  ASSERT_EQ(symlink("/dev/null", z.tree().Path("zelm/PACKETS.1/DEVICE.1").c_str()), 0);
  z.tree().MakeDir("zelm/PACKETS.1/FOLDER.1");
  const std::string zelm = z.tree().Path("zelm");
  // Pipe and device share one wording, so it is written once and put behind each file's name.
  const std::string notAFile = ": это не обычный файл (канал, устройство или сокет): его не прочитать\n";

  const RunResult run = RunBatch(z, {"--dry-run"});

  // Unlike a packet file of the wrong kind, a test file of the wrong kind is named behind its
  // packet. The directory's line says "а не файл теста" where the packet's own says "а не файл
  // пакета".
  EXPECT_TRUE(SameBytes("Каталог Zelm: " + zelm + "\n"
                        "MARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n"
                        "Пакетов: 3. План:\n"
                        "  не конвертировать: PACKETS.1/DEVICE.TST: PACKETS.1/DEVICE.1" + notAFile +
                        "  не конвертировать: PACKETS.1/FOLDER.TST: PACKETS.1/FOLDER.1: это каталог, а не файл теста\n"
                        "  не конвертировать: PACKETS.1/PIPED.TST: PACKETS.1/PIPED.2" + notAFile +
                        "Итого: пакетов 3; пробный прогон, ничего не записано.\n",
                        run.out));
  ExpectExit(run, 1);
}

TEST(Batch, ProgressLinesOnlyOnATerminal) {
  ZelmTree z;
  Lay(z, {SamplePacket("PACKETS.1", "PHYSICS", {1}), SamplePacket("PACKETS.2", "CHEMIST", {1})});
  const std::string zelm = z.tree().Path("zelm");
  // Both lines are 27 characters long. This is why one string of blanks, as long as the first, is
  // right for wiping out either of them.
  const std::string physics = "[1/2] PACKETS.1/PHYSICS.TST", chemist = "[2/2] PACKETS.2/CHEMIST.TST";
  // A terminal that erases a line takes "\x1b[K"; a dumb one gets blanks over the line instead.
  const struct {
    // The value of TERM, from which the batch learns whether the terminal can erase a line.
    const char* term;
    std::string start, end;  // around a line of n characters
  } cases[] = {
      {"xterm", "\r\x1b[K", "\r\x1b[K"},
      {"dumb", "\r", "\r" + std::string(physics.size(), ' ') + "\r"},
  };
  for (const auto& c : cases) {
    // The targets of the run before are removed, or the second round would skip both packets and
    // have no conversion to show.
    z.tree().Remove("zelm/PACKETS");
    // The batch writes progress only to a terminal, so its output must lead to one here. The other
    // tests read it otherwise and find no such lines in it.
    RunOptions options{.outputToTerminal = true};
    options.environment = {{"TERM", c.term}};
    const RunResult run = RunBatch(z, {}, {}, options);

    // Each progress line is wiped before the next thing is written, so on the screen only the
    // lines of the report stay. Wiping is part of the bytes compared, in front of the line and
    // behind it.
    EXPECT_TRUE(SameBytes(
        "Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\nПакетов: 2. План:\n"
        "  конвертировать: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST (тестов 1, вопросов 3)\n"
        "  конвертировать: PACKETS.2/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST (тестов 1, вопросов 3)\n"
        "Конвертация:\n" +
            c.start + physics + c.end + c.start + chemist + c.end +
            // the lines of a group of packets come once their names are on the disk
            "конвертирован и проверен: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST: тестов 1, вопросов 3\n"
            "конвертирован и проверен: PACKETS.2/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST: тестов 1, вопросов 3\n"
            "Итого: пакетов 2, конвертировано 2, пропущено 0, не конвертировано 0.\n",
        run.out))
        << c.term;
    ExpectExit(run, 0);
  }
}

TEST_F(BatchBesideZelmconv, PacketsGivenByNameFromAnotherDirectory) {
  LayBoth({SamplePacket("PACKETS.1", "PHYSICS", {1}), SamplePacket("PACKETS.2", "CHEMIST", {1})},
          [](ZelmTree& z) { z.tree().Write("elsewhere.1/OUTSIDE.TST", PacketFileBytes({}, Layout::k20x)); });
  const std::string zelm = batch.tree().Path("zelm");

  // The first argument is the Zelm directory, the others are packets, all relative to the tree's
  // root in which the batch is started. PHYSICS is not named and has to stay out of the plan: when
  // packets are given, only those are converted.
  const RunResult run = RunBatch(batch, {"zelm", "zelm/PACKETS.2/chemist.tst", "elsewhere.1/OUTSIDE.TST"}, ".");

  // The one outside the Zelm directory is converted from a copy; the one
  // typed in small letters is named as it stands on the disk.
  EXPECT_TRUE(SameBytes(
      "Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL, " +
      batch.tree().Path("MARKS.ZL") + ")\nПакетов: 2. План:\n"
      "  конвертировать: PACKETS.2/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST (тестов 1, вопросов 3)\n"
      "  конвертировать: " + batch.tree().Path("elsewhere.1/OUTSIDE.TST") +
      " -> PACKETS/OUTSIDE/OUTSIDE.TST (тестов 0, вопросов 0)\n"
      "Конвертация:\n"
      "конвертирован и проверен: PACKETS.2/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST: тестов 1, вопросов 3\n"
      "конвертирован и проверен: " + batch.tree().Path("elsewhere.1/OUTSIDE.TST") +
      " -> PACKETS/OUTSIDE/OUTSIDE.TST: тестов 0, вопросов 0\n"
      "Итого: пакетов 2, конвертировано 2, пропущено 0, не конвертировано 0.\n",
      run.out));
  ExpectExit(run, 0);
  // The trees must not show PHYSICS converted, so zelmconv gets only the packets that the batch
  // was given.
  ConvertEach(single, {"PACKETS.2/CHEMIST.TST"});
  // For zelmconv the packet is put into PACKETS.1, a directory of the same form, converted there
  // and taken away again. What remains is the target alone, as in the batch's tree.
  single.tree().Write("zelm/PACKETS.1/OUTSIDE.TST", single.tree().Read("elsewhere.1/OUTSIDE.TST"));
  ConvertEach(single, {"PACKETS.1/OUTSIDE.TST"});
  single.tree().Remove("zelm/PACKETS.1/OUTSIDE.TST");
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
}

TEST(Batch, HelpVersionAndADirectoryWithoutPackets) {
  ZelmTree z;
  // Neither file is a packet to be found: the extension .4 is no form of questions, and NOTES.TXT
  // does not end in .TST. So the run without arguments has nothing to do.
  z.tree().Write("zelm/PACKETS.4/PHYSICS.TST", "not a question form");
  z.tree().Write("zelm/PACKETS.1/NOTES.TXT", "not a packet");
  const std::string zelm = z.tree().Path("zelm");

  const RunResult help = RunBatch(z, {"--help"});
  const RunResult none = RunBatch(z, {});

  const RunResult version = RunBatch(z, {"--version"});

  // Only the start, two of the options and the examples at the end are fixed; the rest of the help
  // text may change without this test.
  EXPECT_TRUE(StartsWithBytes("Вызов: zelmbatch [--dry-run] [--replace] [--marks КАТАЛОГ] [--json]", help.out));
  // What --form is for, in the words of the directory's extension.
  EXPECT_NE(help.out.find("  --form N        форма вопросов (1, 2 или 3) для пакетов, у каталога которых нет\n"
                          "                  расширения .1, .2 или .3\n"),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("  -j N            конвертировать до N пакетов одновременно (по умолчанию столько,\n"
                          "                  сколько у компьютера процессоров); отчёт от этого не меняется\n"),
            std::string::npos)
      << help.out;
  // Its examples: a CD, and a zip archive, which this build reads.
  EXPECT_TRUE(help.out.ends_with("С компакт-диска: zelmbatch ~/zelm /media/cdrom\n"
                                 "Из zip-архива: zelmbatch ~/zelm packets.zip\n"))
      << help.out;
  ExpectExit(help, 0);
  // The version is taken from the same constant the program is built with, so the test need not be
  // changed with it.
  EXPECT_EQ(version.out, "zelmbatch " + std::string(kVersion) + "\n");
  ExpectExit(version, 0);
  EXPECT_TRUE(SameBytes("Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n"
                        "Пакетов формата {2.0x} не найдено.\n"
                        "Итого: пакетов 0, конвертировано 0, пропущено 0, не конвертировано 0.\n",
                        none.out));
  // A directory without packets is no error: the report says that there are none and the exit code
  // is 0.
  ExpectExit(none, 0);
}

// An error in the command line has a code of its own, 2, apart from the 1 of packets that were not
// converted, and it is found before anything is done.
TEST(Batch, CommandLineErrorsExitWithTwo) {
  ZelmTree z;
  struct Case {
    // What the batch is given, started in a tree with no packets.
    std::vector<std::string> args;
    // Standard error has to start with this line, and the call's syntax has to follow it directly.
    std::string firstLine;
  };
  // For -j both ends of the range 1 to 256 are tried from outside, 0 and 257, then a word and a
  // negative number; "-j257" also shows the number joined to its key. The last two cases tell a
  // missing source from a missing Zelm directory: with "." in front, the second argument is a
  // source.
  const Case cases[] = {
      {{"--frobnicate"}, "zelmbatch: неизвестный ключ --frobnicate\n"},
      {{"--marks"}, "zelmbatch: после --marks нужен каталог\n"},
      {{"-j"}, "zelmbatch: после -j нужно число пакетов, конвертируемых одновременно: от 1 до 256\n"},
      {{"-j", "0"}, "zelmbatch: после -j нужно число пакетов, конвертируемых одновременно: от 1 до 256\n"},
      {{"-j257"}, "zelmbatch: после -j нужно число пакетов, конвертируемых одновременно: от 1 до 256\n"},
      {{"-j", "two"}, "zelmbatch: после -j нужно число пакетов, конвертируемых одновременно: от 1 до 256\n"},
      {{"-j", "-1"}, "zelmbatch: после -j нужно число пакетов, конвертируемых одновременно: от 1 до 256\n"},
      {{".", "no-such-source"}, "zelmbatch: нет каталога no-such-source\n"},
      {{"no-such-directory"}, "zelmbatch: нет каталога Zelm no-such-directory\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunBatch(z, c.args);
    EXPECT_EQ(run.exitCode, 2) << c.firstLine;
    // Nothing goes to standard output, so a script that reads the report does not take an error
    // for one.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(StartsWithBytes(c.firstLine + "Вызов: zelmbatch", run.err));
  }
}

// PACKETS/NAME a link to the user's folder, on this file system or another:
// --replace refuses it before anything is written, saying it is a link and
// what to do, and a plain run then skips the packet as done.
TEST(BatchReplace, APacketFolderThatIsALinkIsRefusedBeforeAnythingIsWritten) {
  // An array and not a pointer, because mkdtemp() writes the directory's name over the six X.
  // /dev/shm is as a rule a file system in memory, other than the one the tree lies on.
  char shm[] = "/dev/shm/zelm-linked-XXXXXX";
  ASSERT_NE(mkdtemp(shm), nullptr);
  for (const bool otherFileSystem : {false, true}) {
    SCOPED_TRACE(otherFileSystem ? "a folder on another file system" : "a folder on this file system");
    ZelmTree z;
    Lay(z, {SamplePacket("PACKETS.1", "PHYSICS", {1, 2})});
    ASSERT_EQ(RunBatch(z, {}).exitCode, 0);
    // The folder that the link will lead to, either in memory or in the tree itself but outside
    // the Zelm directory.
    const std::string folder = otherFileSystem ? std::string(shm) + "/PHYSICS" : z.tree().Path("elsewhere/PHYSICS");
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
    // Copied and then removed, as a rename cannot lead to another file system. The copy takes the
    // plain files of the folder, and a packet just converted has nothing else.
    std::filesystem::copy(z.tree().Path("zelm/PACKETS/PHYSICS"), folder);
    std::filesystem::remove_all(z.tree().Path("zelm/PACKETS/PHYSICS"));
    // From here on PACKETS/PHYSICS is a link to a whole packet, and the notes written next go
    // through it into the folder.
    ASSERT_EQ(symlink(folder.c_str(), z.tree().Path("zelm/PACKETS/PHYSICS").c_str()), 0);
    z.tree().Write("zelm/PACKETS/PHYSICS/NOTES.TXT", "the teacher's notes");
    const TreeSnapshot before = z.tree().Snapshot();
    const std::string zelm = z.tree().Path("zelm");
    const std::string refusal =
        "PACKETS.1/PHYSICS.TST: PACKETS/PHYSICS — ссылка на другой каталог; заменить пакет за ссылкой zelmbatch не "
        "может: поставьте на место ссылки сам каталог (или дайте пакету другое имя ключом --name)\n";

    // The two runs follow each other in the same tree. That the second finds the packet whole
    // already shows that the first did not touch it.
    const RunResult replace = RunBatch(z, {"--replace"});
    const RunResult plain = RunBatch(z, {});

    // The refusal is made in the plan, and the same words stand among the results. It names two
    // ways out: put the directory itself there, or convert under another name.
    EXPECT_TRUE(SameBytes("Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\n"
                          "Пакетов: 1. План:\n"
                          "  не конвертировать: " + refusal +
                          "Конвертация:\n"
                          "не конвертирован: " + refusal +
                          "Итого: пакетов 1, конвертировано 0, пропущено 0, не конвертировано 1.\n",
                          replace.out));
    ExpectExit(replace, 1);
    EXPECT_TRUE(plain.out.ends_with("Конвертация:\n"
                                    "пропущен: PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
                                    "Итого: пакетов 1, конвертировано 0, пропущено 1, не конвертировано 0.\n"))
        << plain.out;
    // Without --replace the link does no harm: the packet behind it is there, so it is skipped as
    // done.
    ExpectExit(plain, 0);
    // One snapshot for both runs; the folder outside the tree is looked at through the notes
    // below.
    EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
    EXPECT_EQ(z.tree().Read("zelm/PACKETS/PHYSICS/NOTES.TXT"), "the teacher's notes");
    // The folder in memory does not go away with the tree, so it is removed in each round.
    std::filesystem::remove_all(folder);
  }
  std::filesystem::remove_all(shm);
}

// What a replacement through a link left before (a whole new copy beside a
// linked packet folder): the next plain run finds the packet whole, says so
// and ends with 0.
TEST(BatchReplace, AfterAReplacementThatFailedThePlainRunSaysWhatIsTrue) {
  ZelmTree z;
  Lay(z, {SamplePacket("PACKETS.1", "PHYSICS", {1, 2})});
  ASSERT_EQ(RunBatch(z, {}).exitCode, 0);
  // The packet's folder moves out of the Zelm directory, a link takes its place, and a copy of the
  // folder plays the new copy that could not be put in place.
  std::filesystem::rename(z.tree().Path("zelm/PACKETS/PHYSICS"), z.tree().Path("elsewhere"));
  ASSERT_EQ(symlink(z.tree().Path("elsewhere").c_str(), z.tree().Path("zelm/PACKETS/PHYSICS").c_str()), 0);
  std::filesystem::copy(z.tree().Path("elsewhere"), z.tree().Path("zelm/PACKETS/.ZELMBATCH-PHYSICS"));
  const std::string zelm = z.tree().Path("zelm");

  const RunResult run = RunBatch(z, {});

  // The copy is whole, but so is the packet behind the link, so the copy is removed and the packet
  // counts as done. The word "целая" tells this line from that of a copy cut short.
  EXPECT_TRUE(SameBytes(SkippedPhysicsReport(zelm, "Остаток прерванной замены: PACKETS/.ZELMBATCH-PHYSICS (целая "
                                                  "копия пакета): удалён\n"),
                        run.out));
  ExpectExit(run, 0);
  // The copy is gone, but what the link leads to must still be there: removing the one may not
  // reach into the other.
  EXPECT_FALSE(z.tree().Exists("zelm/PACKETS/.ZELMBATCH-PHYSICS"));
  EXPECT_TRUE(z.tree().Exists("elsewhere/PHYSICS.TST"));
}

// A read-only folder of the user's in PACKETS/NAME (copied from a CD), run
// as a user without root's overrides: it moves into the new packet folder
// with its mode as it was, and nothing is left for the next run.
TEST(BatchReplace, AReadOnlyFolderOfTheUsersMovesWithItsModeKept) {
  ZelmTree z, single;
  // Both trees get the same packet, the same folder and the same modes; only the first is given to
  // the batch. The packet is replaced by one with the same bytes, so the trees must be equal at
  // the end.
  for (ZelmTree* t : {&z, &single}) {
    Lay(*t, {SamplePacket("PACKETS.1", "PHYSICS", {1, 2})});
    ConvertEach(*t, {"PACKETS.1/PHYSICS.TST"});
    // The file has to be written before its folder becomes read-only, so the folder's mode is set
    // last.
    t->tree().Write("zelm/PACKETS/PHYSICS/scans/page 1.png", "a scan");
    t->tree().Chmod("zelm/PACKETS/PHYSICS/scans/page 1.png", 0444);
    t->tree().Chmod("zelm/PACKETS/PHYSICS/scans", 0555);
  }

  // Without root's overrides, as otherwise the modes would not matter. Moving a directory to
  // another parent can need the right to write in it, which this one does not give.
  const RunResult run = RunBatchWithoutOverride(z, {"--replace"});
  // The second run shows that the first left no copy behind: a leftover that could not be put
  // right would change its exit code.
  const RunResult again = RunBatchWithoutOverride(z, {});

  EXPECT_TRUE(run.out.ends_with(kPhysicsConvertedEnd)) << run.out;
  ExpectExit(run, 0);
  EXPECT_TRUE(again.out.ends_with("Итого: пакетов 1, конвертировано 0, пропущено 1, не конвертировано 0.\n"))
      << again.out;
  ExpectExit(again, 0);
  struct stat scans {};
  ASSERT_EQ(stat(z.tree().Path("zelm/PACKETS/PHYSICS/scans").c_str(), &scans), 0);
  // The mask keeps the permission bits and leaves out the file type that st_mode also holds.
  EXPECT_EQ(scans.st_mode & 07777, 0555u);
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), z.tree().Snapshot()));
  // Given back in both trees, because a folder without the right to write would keep its contents
  // from being removed with the tree.
  for (ZelmTree* t : {&z, &single}) t->tree().Chmod("zelm/PACKETS/PHYSICS/scans", 0755);
}

}  // namespace
}  // namespace zelm::test::batch
