// Whole conversions as a user runs them: an old packet with its test files
// in a PACKETS.n directory below the Zelm directory, converted to
// PACKETS\NEW\NEW.*. Each test compares everything the run prints and the
// whole tree afterwards (every new file byte for byte, the old files
// unchanged, nothing else written) with what the packet builder renders.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <locale.h>    // newlocale: whether a locale is installed
#include <sys/stat.h>  // mkfifo
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packet/packet_builder.h"
#include "encoding/codepage.h"
#include "harness/compare.h"
#include "harness/console_texts.h"
#include "support/dos_literal.h"
#include "harness/zelm_tree.h"

namespace zelm::test {
namespace {

using namespace console;
using namespace packet;

// ---------------------------------------------------------------------------
// What the converter makes of old records. The tables below spell the
// important numbers out; these helpers carry them over to whole files.

// The header the converter gives a test: word51 from the old header's byte
// 52 minus 50, word53 the form minus 1, word55 2, word57 3.
TestHeader NewHeader(const TestHeader& old, int form) {
  TestHeader header = old;
  // The cast wraps results below zero into 16 bits: byte 52 = 57 gives 7, but 48 gives -2, stored
  // as 0xFFFE, and 0 gives 0xFFCE. The shift drops the low byte, so byte 51 has no effect, and the
  // block copied from the old header stays as it is.
  header.word51 = static_cast<std::uint16_t>((old.word51 >> 8) - 50);
  header.word53 = static_cast<std::uint16_t>(form - 1);
  header.word55 = 2;
  header.word57 = 3;
  return header;
}

// A question after conversion: word1's high byte grows by word51 + 2, and
// word2 holds the form in its high byte and 1 in its low byte.
Question NewQuestion(Question question, std::uint16_t word51, int form) {
  // The sum is taken in int and then cut to 16 bits, so a carry out of the high byte is lost and
  // the low byte never changes. With word51 = 0, 0xFF34 becomes 0x10134 and is stored as 0x0134;
  // with word51 = 0xFFFE the addend is 0x1000000, which leaves word1 as it was.
  question.word1 = static_cast<std::uint16_t>(question.word1 + (word51 + 2) * 256);
  // For example, form 2 gives 0x0201.
  question.word2 = static_cast<std::uint16_t>(form * 256 + 1);
  return question;
}

// A whole new test file: the entry's new header, the old file's texts and
// questions, and its marks or, when it has none, `marksFromFile`.
Bytes NewTestBytes(const TestFile& old, const TestHeader& newHeader, int form,
                   const std::optional<MarkList>& marksFromFile = std::nullopt) {
  TestFile test = old;
  // The header comes from the packet's entry, not from the old test file. Tests fill the file's
  // own header with 0xEE bytes, so a converter that carried it over would fail the comparison.
  test.header = newHeader;
  for (Question& question : test.questions.items)
    question = NewQuestion(question, newHeader.word51, form);
  // With neither marks of its own nor `marksFromFile` the test stays without a list, and the bytes
  // end behind the questions. The test of the MARKS.ZL variants relies on that and appends the
  // expected list as raw bytes.
  if (!test.marks) test.marks = marksFromFile;
  return TestFileBytes(test, Layout::k210);
}

// The new packet file: the name field takes `name` over the old bytes, and
// every entry its new header.
Bytes NewPacketBytes(Packet packet, std::string_view name, int form) {
  // The length byte counts the new name alone, while the field behind it keeps what the name
  // doesn't cover: XY over ABCDEFGH gives length 2 and the bytes XYCDEFGH. `name` must already be
  // in DOS bytes and no longer than the field, or the replacement would lengthen the header.
  packet.header.nameLength = static_cast<std::uint8_t>(name.size());
  packet.header.name.replace(0, name.size(), name);
  // Only the headers change here. An entry's slot is rendered as the caller set it, so a test
  // whose entries start with slot 0 has to fill in the assigned slots before it calls this.
  for (TestEntry& entry : packet.tests.items)
    entry.header = NewHeader(entry.header, form);
  return PacketFileBytes(packet, Layout::k210);
}

// The empty marks list a test gets when MARKS.ZL cannot be read.
MarkList EmptyMarks() { return {.limit = 2, .delta = 2, .duplicatesAllowed = 1}; }

// 53 bytes of an old test file's own header, which the converter skips.
TestHeader SkippedHeader() { return {.block = std::string(51, '\xEE'), .word51 = 0xEEEE}; }

// A test header with a recognisable block and the given byte 52.
TestHeader Header(int seed, int byte52, int byte51 = 0x5A) {
  // The old word51 is put together from its two bytes, byte 52 being the high one: Header(1, 57,
  // 0xAB) has word51 = 0x39AB. Different seeds keep the headers of two entries apart, so a mix-up
  // between them shows in the files.
  return {.block = Block(seed),
          .word51 = static_cast<std::uint16_t>(byte52 << 8 | byte51)};
}

// A test of a few questions with texts in every position and its own marks.
TestFile SampleTest(int seed) {
  // The seed goes into the texts, so a test file written under the wrong slot doesn't compare
  // equal. The three questions have eight texts, one and none, and the word1 values 0x0103, 0xFF00
  // and 0x7F7F; 0xFF00 makes the high byte wrap, for example to 0x0100 when byte 52 is 50.
  const std::string n = std::to_string(seed);
  return {
      .header = SkippedHeader(),
      .texts = {.text1 = "Тема " + n, .text2 = "", .text3 = "Составил: Иванов"},
      .questions = {.items = {{.texts = {"Сколько будет 2+" + n + "?", "1", "2",
                                         "3", "4", "", "ответ ■", "Ё"},
                               .word1 = 0x0103},
                              {.texts = {"Вопрос без ответов"}, .word1 = 0xFF00},
                              {.word1 = 0x7F7F}},
                    .limit = 4, .delta = 2},
      .marks = MarkList{.items = {{.text1 = "отлично", .text2 = "90"},
                                  {.text1 = "хорошо", .text2 = "75"}},
                        .limit = 2, .delta = 2},
  };
}

// The count is in repetitions, not bytes. Repeat("Я", 255) yields 255 letters, which are 255 bytes
// in code page 866 and so the longest text that a one-byte length can describe.
std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Works on a copy, so the caller's test keeps its marks. A test without marks is not the same as
// one with MarkList{.missing = true}: the first ends behind its questions and sends the converter
// to MARKS.ZL, the second stores the word 0 and counts as having its own list.
TestFile WithoutMarks(TestFile test) {
  test.marks.reset();
  return test;
}

// ---------------------------------------------------------------------------
// One conversion run: an old packet OLD in `oldDir`, converted to NEW.

enum class Marks { kOwn, kFromMarksFile, kEmpty };

// What the converter is expected to print for one test: `slot` is the extension of its old and new
// files, and `marks` decides whether a line about the marks stands between the two file lines.
// kOwn stands for no such line.
struct TestRun {
  int slot;
  Marks marks;
};

// Holds the set-up of a run and renders what it should print and leave behind. A test first
// adjusts the public fields, then writes the old files, calls Run() and only then uses Expected(),
// which builds on the snapshot that Run() takes. The text methods depend on the fields alone, so
// the fields must describe the run before any expected text is built.
class PacketRun {
 public:
  // The digit at the end of `oldDir` matters beyond the path: the converter takes the question
  // form from it, so PACKETS.1 gives form 1. Tests in another directory must pass that form to the
  // helpers or spell its values out.
  explicit PacketRun(std::string oldDir = "zelm/PACKETS.1",
                     std::string oldName = "OLD")
      : oldDir_(std::move(oldDir)), oldName_(std::move(oldName)) {}

  ZelmTree z;
  // An empty vector leaves parameter 2 out, and the new files then take the old packet's name. The
  // host paths below are not derived from this field, so a test that changes it must set `newDir`
  // and `newFiles` to match.
  std::vector<std::string> args2 = {"NEW"};  // parameters behind the packet's
  // The converter looks for MARKS.ZL in its current directory, so this field also decides which
  // MARKS.ZL counts.
  std::string cwd = "zelm";
  std::string newDir = "zelm/PACKETS/NEW";  // on the host
  std::string newFiles = "NEW";             // base name of the new files
  // Each flag steers two expectations at once: the line printed for the directory check, and
  // whether Expected() adds the directory to the tree. Both must be cleared when a test puts
  // something into the target directory beforehand.
  bool packetsMissing = true, newDirMissing = true;
  std::string packetParameter;  // parameter 1; default: the old packet's path

  // Paths are relative to the root of the test tree and use the host's slashes. The extension is
  // TST for the packet or the slot number for a test.
  std::string OldFile(std::string_view extension) const {
    return oldDir_ + "/" + oldName_ + "." + std::string(extension);
  }
  std::string NewFile(std::string_view extension) const {
    return newDir + "/" + newFiles + "." + std::string(extension);
  }
  void WritePacket(const Packet& packet) {
    // Old files are rendered in the k20x layout and the expected new ones in k210. Swapping the
    // two would test a conversion of files that are already new.
    z.tree().Write(OldFile("TST"), PacketFileBytes(packet, Layout::k20x));
  }
  void WriteTest(int slot, const TestFile& test) {
    // The extension is the slot in plain decimal without leading zeros, so slot 9 is OLD.9 and
    // slot 255 is OLD.255.
    z.tree().Write(OldFile(std::to_string(slot)), TestFileBytes(test, Layout::k20x));
  }

  // The old and new packets' bases as the converter prints them.
  std::string OldBase() const { return z.Dos(oldDir_ + "/" + oldName_); }
  std::string NewBase() const {
    // The directory is printed in upper case and the file name as typed: parameter `new` gives
    // PACKETS\NEW\new. Cyrillic letters are left alone in both places, since the case change
    // covers ASCII only.
    return z.ZelmDos() + "PACKETS\\" + AsciiUpper(Dos(newFiles)) + "\\" +
           Dos(newFiles);
  }

  // Everything the command line prints before the packet is read.
  std::string Checks() const {
    const std::string packets = z.ZelmDos() + "PACKETS";
    const std::string newName = AsciiUpper(Dos(newFiles));
    // The echo shows parameter 1 as a DOS path, whichever of the two sources it comes from. Run()
    // makes the same choice for the argument it passes, and the two must stay in step.
    const std::string echo =
        packetParameter.empty() ? z.Dos(OldFile("TST")) : z.Dos(packetParameter);
    // The pieces are joined in the order in which the run prints them. Since the output is
    // compared byte for byte, the check of PACKETS has to come before the check of the directory
    // inside it.
    return Banner() + WorkingLine() + ParametersHead(z.ZelmDos(), echo) +
           NewPacketEcho(packets + "\\" + newName, newName) +
           DirectoryCheck(packets, packetsMissing) +
           DirectoryCheck(packets + "\\" + newName, newDirMissing) + GroupDone();
  }

  // Everything up to the line of the old packet file.
  std::string UpToPacketLine() const {
    // The common start of each run here that gets past the command line, successful or not.
    // Failure tests append the progress lines they expect and the error box.
    return Checks() + PacketStart(OldBase() + ".TST");
  }

  // The lines of one test up to its new file's line.
  std::string TestLines(bool first, const TestRun& test) const {
    // `first` is true for the first test of a run alone, because TestStart renders that line
    // differently from the later ones.
    const std::string slot = std::to_string(test.slot);
    std::string out = TestStart(first, OldBase() + "." + slot);
    // The line about MARKS.ZL stands after the old file's line and before the new file's, because
    // the converter finds the marks missing only while it reads the old test.
    if (test.marks != Marks::kOwn)
      out += MarksFallback(test.marks == Marks::kFromMarksFile);
    return out + NewTestFile(NewBase() + "." + slot);
  }

  // The whole output of a successful run over `tests`.
  std::string Success(const std::vector<TestRun>& tests) const {
    std::string out = UpToPacketLine();
    // The order of `tests` is the order of the packet's entries, not of the slots: entries in
    // slots 3, 1 and 2 print in that order. Without tests the new packet's line follows the old
    // packet's line directly.
    for (std::size_t i = 0; i < tests.size(); ++i) out += TestLines(i == 0, tests[i]);
    return out + NewPacketFile(NewBase() + ".TST") + GroupDone() + FinishedLine();
  }

  RunResult Run(const RunOptions& options = {}) {
    // The snapshot has to come after all set-up and before the program starts. Anything written
    // later would look like the converter's work, and without the snapshot Expected() would start
    // from an empty tree.
    before = z.tree().Snapshot();
    // Parameter 1 is passed as a full host path, so it names the same file whatever `cwd` is. The
    // parameters in `args2` follow it.
    std::vector<std::string> args = {
        z.tree().Path(packetParameter.empty() ? OldFile("TST") : packetParameter)};
    args.insert(args.end(), args2.begin(), args2.end());
    return z.Run(args, cwd, options);
  }

  // The tree before the run with the target directories it makes and the
  // files it writes.
  TreeSnapshot Expected(const std::map<std::string, Bytes>& written) const {
    TreeSnapshot expected = before;
    // Cuts the last part off `newDir`: zelm/PACKETS/NEW gives zelm/PACKETS. The two directories
    // are added even when `written` is empty, because the converter makes them during the command
    // line checks, before it opens the old packet.
    const std::string packets = newDir.substr(0, newDir.rfind('/'));
    if (packetsMissing) expected[packets] = NewDirectory();
    if (newDirMissing) expected[newDir] = NewDirectory();
    // The namespace must be spelled out, since inside the class NewFile is the member that builds
    // a path. An entry that already existed is replaced whole, including its mode, so a test that
    // overwrites an old target file has to put the mode back.
    for (const auto& [path, bytes] : written) expected[path] = zelm::test::NewFile(bytes);
    return expected;
  }

  // Empty until Run() fills it; calls of Expected() belong after that.
  TreeSnapshot before;

 private:
  std::string oldDir_;
  std::string oldName_;
};

// The checks don't stop at the first mismatch, so a wrong output is reported together with the
// exit code and signal that may explain it. An empty `err` means that everything the converter
// says goes to standard output.
void ExpectSuccess(const RunResult& run, std::string_view expectedOut) {
  EXPECT_TRUE(SameBytes(expectedOut, run.out));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.signal, 0);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.err, "");
}

// A refused conversion must still end in an orderly way: exit code 1, no signal and no timeout
// tell it apart from a crash or a hang. The error box is part of standard output, so `err` is
// empty here too.
void ExpectFailure(const RunResult& run, std::string_view expectedOut) {
  EXPECT_TRUE(SameBytes(expectedOut, run.out));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.signal, 0);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.err, "");
}

// Which message appears depends on the stage. An old file that cannot be opened gives kNoAccess
// and one with damaged contents kReadError, while a new file gives kWriteError both when it cannot
// be created and when it cannot be finished.
const std::string kNoAccess = std::string("Нет доступа к файлу!"_dos);
const std::string kReadError = std::string("Ошибка при чтении файла!"_dos);
const std::string kWriteError = std::string("Ошибка при записи файла!"_dos);

// ---------------------------------------------------------------------------
// Successful conversions

TEST(Conversion, TwoTestsInSlotsOneAndThreeTheSecondWithoutMarks) {
  PacketRun r;
  // The new name is shorter than the old one, so NEW replaces only OLD and the field goes on with
  // PACK. The bytes 52 of the two entries, 57 and 50, become word51 = 7 and 0.
  const Packet packet{
      .header = PacketHeader::Named("OLDPACK", '\xFF'),
      .texts = {.text1 = "Пакет по физике", .text2 = "", .text3 = Repeat("Я", 255)},
      .tests = {.items = {{.header = Header(1, 57, 0xAB), .slot = 1},
                          {.header = Header(2, 50, 0x11), .slot = 3}},
                .limit = 4, .delta = 2},
  };
  // This list differs from the marks of SampleTest in its third entry and in both words, so the
  // new file of slot 3 shows which source its marks came from.
  const MarkList marksFile{.items = {{.text1 = "отлично", .text2 = "90"},
                                     {.text1 = "хорошо", .text2 = "75"},
                                     {.text1 = "удовл.", .text2 = "50"}},
                           .limit = 3, .delta = 1};
  r.WritePacket(packet);
  r.WriteTest(1, SampleTest(1));
  r.WriteTest(3, WithoutMarks(SampleTest(3)));
  // The default current directory is the Zelm directory, which is why this MARKS.ZL is found.
  r.z.tree().Write("zelm/MARKS.ZL", MarksFileBytes(marksFile));

  const RunResult run = r.Run();

  ExpectSuccess(run, r.Success({{1, Marks::kOwn}, {3, Marks::kFromMarksFile}}));
  EXPECT_TRUE(SameTree(
      r.Expected({
          {r.NewFile("TST"), NewPacketBytes(packet, "NEW", 1)},
          {r.NewFile("1"), NewTestBytes(SampleTest(1), NewHeader(Header(1, 57, 0xAB), 1), 1)},
          {r.NewFile("3"), NewTestBytes(WithoutMarks(SampleTest(3)),
                                        NewHeader(Header(2, 50, 0x11), 1), 1, marksFile)},
      }),
      r.z.tree().Snapshot()));
}

// A packet of `tests` tests in slots 1 to `tests`, each with its marks, for
// a run under strace; the runs that the program's system calls.
struct TracedRun {
  RunResult run;
  std::vector<std::string> lines;  // the trace, a call a line
};
std::vector<TestRun> LayTracedPacket(PacketRun& r, int tests) {
  Packet packet{.header = PacketHeader::Named("OLDPACK", '\xFF'), .texts = {.text1 = "Пакет", .text2 = "", .text3 = ""}};
  std::vector<TestRun> runs;
  for (int slot = 1; slot <= tests; ++slot) {
    packet.tests.items.push_back({.header = Header(slot, 57, 0xAB), .slot = static_cast<std::uint8_t>(slot)});
    r.WriteTest(slot, SampleTest(slot));
    runs.push_back({slot, Marks::kOwn});
  }
  r.WritePacket(packet);
  return runs;
}
TracedRun RunTraced(PacketRun& r, const std::string& strace, const std::string& calls) {
  const std::string log = r.z.tree().Path("trace.log");
  // LeakSanitizer cannot run under a tracer; the sanitizer build's other
  // checks still do.
  TracedRun traced{RunProgram(strace, {"-f", "-qq", "-e", "trace=" + calls, "-e", "signal=none", "-o", log,
                                       "-E", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                                       r.z.program(), r.z.tree().Path(r.OldFile("TST")), "NEW"},
                              r.z.tree().Path(r.cwd)),
                   {}};
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line);) traced.lines.push_back(line);
  return traced;
}
int CountLines(const std::vector<std::string>& lines, std::string_view part) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [part](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// What the run prints between two of its calls on the files reaches standard
// output in one write, byte for byte as printed: a test costs two writes
// (the lines of its old file, the lines of its new one), not one for each
// text and name. The writes are counted by strace where it is installed.
TEST(Conversion, TheLinesBetweenTwoFileCallsGoOutInOneWrite) {
  const std::string strace = OnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "needs strace on the PATH (Debian: apt-get install strace)";
  PacketRun r;
  constexpr int kTests = 8;
  const std::vector<TestRun> tests = LayTracedPacket(r, kTests);
  const TracedRun traced = RunTraced(r, strace, "write");
  ExpectSuccess(traced.run, r.Success(tests));
  const int writes = CountLines(traced.lines, "write(1, ");
  // Before the tests: the banner and the checks, a dozen writes; after
  // them the packet file's lines and the closing ones.
  EXPECT_LE(writes, 2 * kTests + 12) << "writes to standard output";
  EXPECT_GE(writes, kTests) << "writes to standard output";
}

// A new file's name is not looked up on its own where the listing of the
// new directory, looked at anyway, shows it is not there (from the second
// file on: the first one's look-up lists the directory); the names given
// at the end cost two looks at the directory, not two for each.
TEST(Conversion, ANewDirectoryIsLookedAtTwiceForEachFileItGets) {
  const std::string strace = OnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "needs strace on the PATH (Debian: apt-get install strace)";
  PacketRun r;
  constexpr int kTests = 8;
  const std::vector<TestRun> tests = LayTracedPacket(r, kTests);
  const TracedRun traced = RunTraced(r, strace, "%%stat");
  ExpectSuccess(traced.run, r.Success(tests));
  const std::string newDirectory = r.z.tree().Path(r.newDir);
  // The first file's look-up lists the directory; from then on it tells.
  EXPECT_EQ(CountLines(traced.lines, "\"" + newDirectory + "/NEW.1\""), 1);
  for (int slot = 2; slot <= kTests; ++slot)
    EXPECT_EQ(CountLines(traced.lines, "\"" + newDirectory + "/NEW." + std::to_string(slot) + "\""), 0) << slot;
  EXPECT_EQ(CountLines(traced.lines, "\"" + newDirectory + "/NEW.TST\""), 0);
  // Each file: its look-up, and the listing's times after it is made; the
  // names at the end: once before and once after.
  const int files = kTests + 1;
  EXPECT_LE(CountLines(traced.lines, "\"" + newDirectory + "\""), 2 * files + 4);
}

TEST(Conversion, PacketWithoutTests) {
  struct Case {
    const char* name;
    TestList tests;
  };
  // Both lists have no entries but are stored differently: the empty list keeps its words, here
  // limit 5 and delta 3, while the missing one is the single word 0. The conversion must not turn
  // one into the other.
  const std::vector<Case> cases = {
      {"empty list", {.limit = 5, .delta = 3}},
      {"list stored as the word 0", {.missing = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketRun r;
    const Packet packet{.header = PacketHeader::Named("OLD"),
                        .texts = {.text2 = "Пусто"},
                        .tests = c.tests};
    r.WritePacket(packet);

    const RunResult run = r.Run();

    ExpectSuccess(run, r.Success({}));
    const Bytes newPacket = NewPacketBytes(packet, "NEW", 1);
    EXPECT_TRUE(SameTree(r.Expected({{r.NewFile("TST"), newPacket}}),
                         r.z.tree().Snapshot()));
    // The list is the last part of a packet file, so a missing one must show as two zero bytes at
    // its end. This checks the rendered expectation itself, independently of the comparison with
    // the converter's file.
    if (c.tests.missing) {
      EXPECT_EQ(newPacket.substr(newPacket.size() - 2), Raw({0, 0}));
    }
  }
}

TEST(Conversion, ListsStoredAsTheWordZeroStaySo) {
  PacketRun r;
  r.cwd = "work";
  const Packet packet{.tests = {.items = {{.header = Header(1, 52), .slot = 1},
                                          {.header = Header(2, 52), .slot = 2}}}};
  // The marks are present as the word 0, so the converter treats them as the test's own and
  // doesn't look at MARKS.ZL.
  const TestFile bothMissing{.header = SkippedHeader(),
                             .questions = {.missing = true},
                             .marks = MarkList{.missing = true}};
  // Here the file ends right behind the questions' word 0, so the marks come from MARKS.ZL. That
  // file holds the word 0 as well, and the converter accepts it as a readable list.
  const TestFile noMarks{.header = SkippedHeader(), .questions = {.missing = true}};
  r.WritePacket(packet);
  r.WriteTest(1, bothMissing);
  r.WriteTest(2, noMarks);
  r.z.tree().Write("work/MARKS.ZL", Raw({0, 0}));

  const RunResult run = r.Run();

  ExpectSuccess(run, r.Success({{1, Marks::kOwn}, {2, Marks::kFromMarksFile}}));
  // Spelled out by hand: the new header, one zero length byte for each of three empty texts, then
  // the word 0 for the questions and the word 0 for the marks. Both tests end up with this shape
  // although their marks come from different places.
  const auto newTest = [](const TestHeader& header) {
    return Encode(NewHeader(header, 1), Layout::k210) + Raw({0, 0, 0}) +
           Raw({0, 0}) + Raw({0, 0});
  };
  EXPECT_TRUE(SameTree(r.Expected({{r.NewFile("TST"), NewPacketBytes(packet, "NEW", 1)},
                                   {r.NewFile("1"), newTest(Header(1, 52))},
                                   {r.NewFile("2"), newTest(Header(2, 52))}}),
                       r.z.tree().Snapshot()));
}

// The expected values are written out as literals and do not go through NewHeader or NewQuestion,
// so this table also checks those helpers, on which most other tests rest.
TEST(Conversion, Word51ComesFromByte52AndMovesTheHighByteOfWord1) {
  struct Case {
    int byte52;
    std::uint16_t word51;
    std::uint16_t newWord1[3];  // of old word1 0x1234, 0xFF34, 0x0000
  };
  // The high byte of word1 grows by byte 52 minus 48, modulo 256. For 57 that is 9: 0x12 becomes
  // 0x1B and 0xFF wraps to 0x08. For 0 it is -48, the same as adding 0xD0: 0x12 becomes 0xE2. For
  // 48 nothing moves, though word51 itself wraps to 0xFFFE.
  const std::vector<Case> cases = {
      {48, 0xFFFE, {0x1234, 0xFF34, 0x0000}},
      {49, 0xFFFF, {0x1334, 0x0034, 0x0100}},
      {50, 0x0000, {0x1434, 0x0134, 0x0200}},
      {57, 0x0007, {0x1B34, 0x0834, 0x0900}},
      {0, 0xFFCE, {0xE234, 0xCF34, 0xD000}},
      {255, 0x00CD, {0xE134, 0xCE34, 0xCF00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte52);
    PacketRun r;
    // Byte 51, the old word51's low byte, plays no part.
    const TestHeader oldHeader = Header(7, c.byte52, 0xAB);
    const Packet packet{.tests = {.items = {{.header = oldHeader, .slot = 1}}}};
    const TestFile old{.header = SkippedHeader(),
                       .questions = {.items = {{.word1 = 0x1234}, {.word1 = 0xFF34},
                                               {.word1 = 0x0000}}},
                       .marks = MarkList{}};
    r.WritePacket(packet);
    r.WriteTest(1, old);

    const RunResult run = r.Run();

    ExpectSuccess(run, r.Success({{1, Marks::kOwn}}));
    const TestHeader newHeader{.block = Block(7), .word51 = c.word51,
                               .word53 = 0, .word55 = 2, .word57 = 3};
    Packet newPacket = packet;
    newPacket.header = PacketHeader::Named("NEW");
    // The converter changes the name field but not the block before it, so the old packet's block
    // is put back into the newly built header.
    newPacket.header.block = packet.header.block;
    newPacket.tests.items[0].header = newHeader;
    TestFile newTest = old;
    newTest.header = newHeader;
    for (int i = 0; i < 3; ++i)
      newTest.questions.items[i] = {.word1 = c.newWord1[i], .word2 = 0x0101};
    EXPECT_TRUE(SameTree(r.Expected({{r.NewFile("TST"), PacketFileBytes(newPacket, Layout::k210)},
                                     {r.NewFile("1"), TestFileBytes(newTest, Layout::k210)}}),
                         r.z.tree().Snapshot()));
  }
}

TEST(Conversion, QuestionFormGoesToWord53AndWord2) {
  struct Case {
    std::string oldDir;
    std::uint16_t word53, word2;
    int slot;  // test files are named with one to three digits
  };
  // The form comes from the digit behind the dot of the old directory's name, wherever that
  // directory lies: zelm/A/OLD.2 gives the same word53 = 1 and word2 = 0x0201 as PACKETS.2.
  const std::vector<Case> cases = {
      {"zelm/PACKETS.1", 0, 0x0101, 9},
      {"zelm/PACKETS.2", 1, 0x0201, 99},
      {"zelm/PACKETS.3", 2, 0x0301, 255},
      {"zelm/A/OLD.2", 1, 0x0201, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldDir);
    PacketRun r(c.oldDir);
    const Packet packet{.tests = {.items = {{.header = Header(5, 50), .slot = static_cast<std::uint8_t>(c.slot)}}}};
    const TestFile old{.header = SkippedHeader(),
                       .questions = {.items = {{.texts = {"Да?"}, .word1 = 0x0001}}},
                       .marks = MarkList{}};
    r.WritePacket(packet);
    r.WriteTest(c.slot, old);

    const RunResult run = r.Run();

    ExpectSuccess(run, r.Success({{c.slot, Marks::kOwn}}));
    const TestHeader newHeader{.block = Block(5), .word51 = 0,
                               .word53 = c.word53, .word55 = 2, .word57 = 3};
    TestFile newTest = old;
    newTest.header = newHeader;
    // Byte 52 is 50, so word51 is 0 and the high byte of word1 grows by 2: 0x0001 becomes 0x0201.
    // Only word2 varies with the form.
    newTest.questions.items[0] = {.texts = {"Да?"}, .word1 = 0x0201, .word2 = c.word2};
    Packet newPacket = packet;
    newPacket.header.nameLength = 3;
    // The five zero bytes are added as a counted string, because a literal with zeros in it would
    // end at the first one when converted to std::string. The field then has its full eight bytes.
    newPacket.header.name = std::string("NEW") + std::string(5, '\0');
    newPacket.tests.items[0].header = newHeader;
    EXPECT_TRUE(SameTree(r.Expected({{r.NewFile("TST"), PacketFileBytes(newPacket, Layout::k210)},
                                     {r.NewFile(std::to_string(c.slot)), TestFileBytes(newTest, Layout::k210)}}),
                         r.z.tree().Snapshot()));
  }
}

TEST(Conversion, NewNameGoesIntoThePacketNameField) {
  struct Case {
    std::string oldName;               // the old packet's file name
    std::vector<std::string> args2;    // parameter 2, if any
    PacketHeader oldHeader;
    std::string newDir, newFiles;      // where the new files go, on the host
    Bytes nameField;                   // bytes 51..59 of the new header
  };
  // Each field is the length byte and eight name bytes. The five letters of новый cover OLDNA in
  // OLDNAME1 and leave ME1. Without parameter 2 the new packet is called PACKET08 like the old
  // one, which fills the field completely. With `new` the directory is in upper case, but the file
  // and the field keep the lower case.
  const std::vector<Case> cases = {
      {"OLD", {"XY"}, PacketHeader::Named("ABCDEFGH"), "zelm/PACKETS/XY", "XY",
       Raw({2, 'X', 'Y', 'C', 'D', 'E', 'F', 'G', 'H'})},
      {"PACKET08", {}, PacketHeader::Named("Q", '\x01'), "zelm/PACKETS/PACKET08",
       "PACKET08", Raw({8, 'P', 'A', 'C', 'K', 'E', 'T', '0', '8'})},
      {"OLD", {"new"}, PacketHeader::Named("OLD", '\x00'), "zelm/PACKETS/NEW", "new",
       Raw({3, 'n', 'e', 'w', 0, 0, 0, 0, 0})},
      {"OLD", {"новый"}, PacketHeader::Named("OLDNAME1"), "zelm/PACKETS/новый", "новый",
       Raw({5}) + Dos("новый") + "ME1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newFiles);
    PacketRun r("zelm/PACKETS.1", c.oldName);
    r.args2 = c.args2;
    r.newDir = c.newDir;
    r.newFiles = c.newFiles;
    const Packet packet{.header = c.oldHeader,
                        .tests = {.items = {{.header = Header(4, 60), .slot = 2}}}};
    r.WritePacket(packet);
    r.WriteTest(2, SampleTest(2));

    const RunResult run = r.Run();

    ExpectSuccess(run, r.Success({{2, Marks::kOwn}}));
    // The name goes into the field in DOS bytes, where a Cyrillic letter takes one byte. In UTF-8
    // новый would take ten and overrun the field.
    const Bytes newPacket = NewPacketBytes(packet, Dos(c.newFiles), 1);
    EXPECT_EQ(newPacket.substr(0, 51), c.oldHeader.block);
    // The header starts with the 51-byte block, so the length byte is at 51 and the name at 52 to
    // 59. These two checks name the wrong part directly when the comparison of whole files would
    // show just a difference.
    EXPECT_EQ(newPacket.substr(51, 9), c.nameField);
    EXPECT_TRUE(SameTree(
        r.Expected({{r.NewFile("TST"), newPacket},
                    {r.NewFile("2"), NewTestBytes(SampleTest(2), NewHeader(Header(4, 60), 1), 1)}}),
        r.z.tree().Snapshot()));
  }
}

TEST(Conversion, OldFilesWithLowerCaseHostNames) {
  PacketRun r("zelm/packets.1", "old");
  const Packet packet{.tests = {.items = {{.header = Header(1, 51), .slot = 4}}}};
  r.WritePacket(packet);
  r.WriteTest(4, SampleTest(4));

  const RunResult run = r.Run();

  // The old names print as expanded: upper case.
  ExpectSuccess(run, r.Success({{4, Marks::kOwn}}));
  // Success() builds its paths from the lower-case host names. This line looks for the upper-case
  // path itself, so the test doesn't depend on how the harness converts case.
  EXPECT_NE(run.out.find(r.z.Dos("zelm/PACKETS.1/OLD.4")), std::string::npos);
  EXPECT_TRUE(SameTree(
      r.Expected({{r.NewFile("TST"), NewPacketBytes(packet, "NEW", 1)},
                  {r.NewFile("4"), NewTestBytes(SampleTest(4), NewHeader(Header(1, 51), 1), 1)}}),
      r.z.tree().Snapshot()));
}

TEST(Conversion, EntriesWithoutSlotTakeTheLowestFreeSlotsAndGetEmptyTestFiles) {
  PacketRun r;
  const TestEntry third{.header = Header(3, 52), .slot = 3};
  const TestEntry firstFree{.header = Header(10, 55), .slot = 0};
  const TestEntry secondFree{.header = Header(11, 60), .slot = 0};
  // The entry in slot 3 comes first, so the two entries with slot 0 get 1 and 2 in the order of
  // the list, and the run prints 3, 1, 2.
  const Packet packet{.tests = {.items = {third, firstFree, secondFree}}};
  r.WritePacket(packet);
  r.WriteTest(3, SampleTest(3));

  const RunResult run = r.Run();

  ExpectSuccess(run, r.Success({{3, Marks::kOwn}, {1, Marks::kOwn}, {2, Marks::kOwn}}));
  // The empty test file: the entry's header as read (word53..57 still 0),
  // three missing texts, an empty question list and an empty mark list.
  const auto emptyFile = [](const TestHeader& header) {
    // The converter creates these files in the old directory but in the new layout. Their 79 bytes
    // are a header of 59, three zero text lengths and 17 bytes for the two empty lists.
    return TestFileBytes({.header = header,
                          .questions = {.limit = 0, .delta = 1},
                          .marks = MarkList{.limit = 0, .delta = 1}},
                         Layout::k210);
  };
  // Read again from byte 53 of that 59-byte header, the file gives no
  // texts, and the words 0 where the two lists belong.
  const auto convertedEmpty = [](const TestHeader& header) {
    // An old header is 53 bytes, so the second reading starts inside the new one. Bytes 53 to 58
    // are the zero words word53 to word57, and byte 59 is the first text's zero length. Three of
    // these seven zeros serve as texts, two as the questions' word and two as the marks' word.
    // Because the marks' word is there, the test counts as having its own marks.
    return Encode(NewHeader(header, 1), Layout::k210) + Raw({0, 0, 0, 0, 0, 0, 0});
  };
  // Only the new packet file gets the assigned slots. The old one isn't in the list of written
  // files, so it must still hold the zeros.
  Packet slotted = packet;
  slotted.tests.items[1].slot = 1;
  slotted.tests.items[2].slot = 2;
  EXPECT_EQ(emptyFile(firstFree.header).size(), 79u);
  EXPECT_TRUE(SameTree(
      r.Expected({{r.OldFile("1"), emptyFile(firstFree.header)},
                  {r.OldFile("2"), emptyFile(secondFree.header)},
                  {r.NewFile("TST"), NewPacketBytes(slotted, "NEW", 1)},
                  {r.NewFile("3"), NewTestBytes(SampleTest(3), NewHeader(third.header, 1), 1)},
                  {r.NewFile("1"), convertedEmpty(firstFree.header)},
                  {r.NewFile("2"), convertedEmpty(secondFree.header)}}),
      r.z.tree().Snapshot()));
}

TEST(Conversion, EntryWithoutSlotUsesAnExistingFileAndSharesItsSlot) {
  PacketRun r;
  const TestEntry unslotted{.header = Header(20, 53), .slot = 0};
  const TestEntry slotOne{.header = Header(21, 54), .slot = 1};
  // The entry without a slot comes first and gets slot 1 although the later entry holds it. OLD.1
  // exists, so it is used as it is and not replaced by an empty test file.
  const Packet packet{.tests = {.items = {unslotted, slotOne}}};
  r.WritePacket(packet);
  r.WriteTest(1, SampleTest(1));

  const RunResult run = r.Run();

  ExpectSuccess(run, r.Success({{1, Marks::kOwn}, {1, Marks::kOwn}}));
  Packet slotted = packet;
  // The new packet has slot 1 in both entries, each with its own header: byte 52 is 53 and 54, so
  // word51 is 3 and 4. The shared NEW.1 must carry the second header.
  slotted.tests.items[0].slot = 1;
  // Both tests are converted from OLD.1; the second write of NEW.1 stays.
  EXPECT_TRUE(SameTree(
      r.Expected({{r.NewFile("TST"), NewPacketBytes(slotted, "NEW", 1)},
                  {r.NewFile("1"), NewTestBytes(SampleTest(1), NewHeader(slotOne.header, 1), 1)}}),
      r.z.tree().Snapshot()));
}

TEST(Conversion, MarksFromTheMarksFileOfTheCurrentDirectory) {
  const MarkList good{.items = {{.text1 = "зачёт", .text2 = "1"}, {.text1 = "", .text2 = "0"}},
                      .limit = 7, .delta = 3, .duplicatesAllowed = 0x2A};
  struct Case {
    const char* name;
    std::string path;                // where MARKS.ZL lies, "" for nowhere
    std::optional<Bytes> bytes;      // its content; none for a directory
    bool read;                       // whether the converter takes it
    Bytes newMarks;                  // the marks list of the new test file
  };
  // A list that is refused, for whatever reason, doesn't stop the run: the test gets the empty
  // list and the output says so. Bytes behind a good list do no harm, but the contents must be a
  // mark list, complete and with a count no greater than its limit. A MARKS.ZL in the Zelm
  // directory is not looked at when the run starts elsewhere.
  const std::vector<Case> cases = {
      {"absent", "", Bytes(), false, Encode(EmptyMarks())},
      {"only in the Zelm directory", "zelm/MARKS.ZL", MarksFileBytes(good), false,
       Encode(EmptyMarks())},
      {"good", "work/MARKS.ZL", MarksFileBytes(good), true, Encode(good)},
      {"lower-case host name", "work/marks.zl", MarksFileBytes(good), true, Encode(good)},
      {"bytes behind the list", "work/MARKS.ZL", MarksFileBytes(good) + "garbage", true,
       Encode(good)},
      {"list stored as the word 0", "work/MARKS.ZL", Raw({0, 0}), true, Raw({0, 0})},
      {"empty file", "work/MARKS.ZL", Bytes(), false, Encode(EmptyMarks())},
      {"truncated", "work/MARKS.ZL", MarksFileBytes(good).substr(0, 12), false,
       Encode(EmptyMarks())},
      // Lists of another class that would load whole: refused all the same.
      {"a question list", "work/MARKS.ZL",
       Encode(QuestionList{.items = {{.texts = {"x"}}}}, Layout::k20x), false,
       Encode(EmptyMarks())},
      {"a plain collection", "work/MARKS.ZL",
       Encode(MarkList{.typeNumber = kCollectionType}), false, Encode(EmptyMarks())},
      {"unregistered type", "work/MARKS.ZL",
       MarksFileBytes({.items = good.items, .limit = 7, .typeNumber = kMarkEntryType}),
       false, Encode(EmptyMarks())},
      {"count above limit", "work/MARKS.ZL",
       MarksFileBytes({.items = good.items, .limit = 1}), false, Encode(EmptyMarks())},
      {"a directory", "work/MARKS.ZL", std::nullopt, false, Encode(EmptyMarks())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketRun r;
    r.cwd = "work";
    // Needed because some cases put nothing into this directory, and the program has to be started
    // in it.
    r.z.tree().MakeDir("work");
    const Packet packet{.tests = {.items = {{.header = Header(8, 50), .slot = 1}}}};
    r.WritePacket(packet);
    r.WriteTest(1, WithoutMarks(SampleTest(1)));
    if (!c.path.empty()) {
      if (c.bytes) {
        r.z.tree().Write(c.path, *c.bytes);
      } else {
        r.z.tree().MakeDir(c.path);
      }
    }

    const RunResult run = r.Run();

    ExpectSuccess(run, r.Success({{1, c.read ? Marks::kFromMarksFile : Marks::kEmpty}}));
    // The test has no marks and none are passed in, so the rendered bytes end behind the
    // questions. The case's bytes are appended in the place of the list, which lets a case expect
    // the plain word 0 as well.
    const Bytes newTest =
        NewTestBytes(WithoutMarks(SampleTest(1)), NewHeader(Header(8, 50), 1), 1) +
        c.newMarks;
    EXPECT_TRUE(SameTree(r.Expected({{r.NewFile("TST"), NewPacketBytes(packet, "NEW", 1)},
                                     {r.NewFile("1"), newTest}}),
                         r.z.tree().Snapshot()));
  }
}

TEST(Conversion, EveryTestWithoutMarksReadsTheMarksFile) {
  PacketRun r;
  const MarkList marksFile{.items = {{.text1 = "5", .text2 = "90"}}, .limit = 1};
  // The slots run against the order of the entries: the first entry's header goes with OLD.2 and
  // the second's with OLD.1. Reading MARKS.ZL for the first test must not leave the second without
  // a list.
  const Packet packet{.tests = {.items = {{.header = Header(1, 50), .slot = 2},
                                          {.header = Header(2, 50), .slot = 1}}}};
  r.WritePacket(packet);
  r.WriteTest(1, WithoutMarks(SampleTest(1)));
  r.WriteTest(2, WithoutMarks(SampleTest(2)));
  r.z.tree().Write("zelm/MARKS.ZL", MarksFileBytes(marksFile));

  const RunResult run = r.Run();

  ExpectSuccess(run, r.Success({{2, Marks::kFromMarksFile}, {1, Marks::kFromMarksFile}}));
  EXPECT_TRUE(SameTree(
      r.Expected({{r.NewFile("TST"), NewPacketBytes(packet, "NEW", 1)},
                  {r.NewFile("2"), NewTestBytes(WithoutMarks(SampleTest(2)),
                                                NewHeader(Header(1, 50), 1), 1, marksFile)},
                  {r.NewFile("1"), NewTestBytes(WithoutMarks(SampleTest(1)),
                                                NewHeader(Header(2, 50), 1), 1, marksFile)}}),
      r.z.tree().Snapshot()));
}

TEST(Conversion, ListWordsComeBackAsStoredWithTheLimitKeptWithin0To255) {
  PacketRun r;
  const TestEntry entry{.header = Header(1, 50), .slot = 1};
  // The limits 300, 1000 and -3 lie outside the range and come back as 255, 255 and 0. The deltas
  // -1, 7 and 0 and the duplicates byte must come through unchanged.
  const Packet packet{.tests = {.items = {entry}, .limit = 300, .delta = -1}};
  TestFile old = SampleTest(1);
  old.questions.limit = 1000;
  old.questions.delta = 7;
  old.marks = MarkList{.limit = -3, .delta = 0, .duplicatesAllowed = 0};
  r.WritePacket(packet);
  r.WriteTest(1, old);

  const RunResult run = r.Run();

  ExpectSuccess(run, r.Success({{1, Marks::kOwn}}));
  Packet expectedPacket = packet;
  expectedPacket.tests.limit = 255;
  TestFile expectedTest = old;
  expectedTest.questions.limit = 255;
  // The list is empty, so a limit of 0 still covers its count.
  expectedTest.marks->limit = 0;
  EXPECT_TRUE(SameTree(
      r.Expected({{r.NewFile("TST"), NewPacketBytes(expectedPacket, "NEW", 1)},
                  {r.NewFile("1"), NewTestBytes(expectedTest, NewHeader(entry.header, 1), 1)}}),
      r.z.tree().Snapshot()));
}

TEST(Conversion, ExistingTargetDirectoriesAndAnOldNewTestFileAreReused) {
  PacketRun r;
  r.packetsMissing = r.newDirMissing = false;
  // Writing this file also makes both directories, which is why the two flags are cleared. Any x
  // left in NEW.1 after the run would show that the old contents were not fully replaced.
  r.z.tree().Write("zelm/PACKETS/NEW/NEW.1", std::string(500, 'x'));
  const Packet packet{.tests = {.items = {{.header = Header(1, 50), .slot = 1}}}};
  r.WritePacket(packet);
  r.WriteTest(1, SampleTest(1));

  const RunResult run = r.Run();

  ExpectSuccess(run, r.Success({{1, Marks::kOwn}}));
  TreeSnapshot expected =
      r.Expected({{r.NewFile("TST"), NewPacketBytes(packet, "NEW", 1)},
                  {r.NewFile("1"), NewTestBytes(SampleTest(1), NewHeader(Header(1, 50), 1), 1)}});
  // Expected() gives each written file the mode of a newly made one. NEW.1 existed before and
  // keeps its mode when it is overwritten, so the mode is taken from the snapshot before the run.
  expected[r.NewFile("1")].mode = r.before.at(r.NewFile("1")).mode;
  EXPECT_TRUE(SameTree(expected, r.z.tree().Snapshot()));
}

// ---------------------------------------------------------------------------
// Failures

TEST(ConversionFailure, OldPacketFileThatCannotBeOpened) {
  // A named pipe OLD.TST is an entry that the checks of the command line
  // find, but no file that the converter can open.
#if defined(_WIN32)
  GTEST_SKIP() << "named pipes in a directory are POSIX's";
#else
  PacketRun r;
  // mkfifo doesn't make missing directories, so the packet's directory must exist first.
  r.z.tree().MakeDir("zelm/PACKETS.1");
  // Without the pipe the run would meet a missing file instead, so the test stops here if it can't
  // be made. Opening a pipe that has no writer can block; ExpectFailure would report that as a
  // timeout.
  ASSERT_EQ(mkfifo(r.z.tree().Path(r.OldFile("TST")).c_str(), 0644), 0);

  const RunResult run = r.Run();

  ExpectFailure(run, r.UpToPacketLine() + ErrorBox(kNoAccess));
  // Even with nothing written, the tree gains PACKETS and PACKETS\NEW, which the command line
  // checks made before the packet was opened.
  EXPECT_TRUE(SameTree(r.Expected({}), r.z.tree().Snapshot()));
#endif
}

TEST(ConversionFailure, DamagedOldPacketFile) {
  // Every entry that a good read would build stands in slot 0 or in a slot
  // whose file exists, so a file made in the old directory shows an entry
  // built from a failed read.
  const TestEntry slot5{.header = Header(5, 50), .slot = 5};
  const TestEntry slot6{.header = Header(6, 50), .slot = 6};
  const TestEntry unslotted{.header = Header(7, 50), .slot = 0};
  const Packet good{.header = PacketHeader::Named("OLD"),
                    .texts = {.text1 = "Пакет"},
                    .tests = {.items = {slot5, slot6}}};
  const Bytes goodBytes = PacketFileBytes(good, Layout::k20x);
  const Bytes head = Encode(good.header) + Encode(good.texts);
  // Replaces only the list, so the header and texts in front of it are good and the failure can be
  // put down to the list.
  const auto with = [&](TestList tests) {
    Packet packet = good;
    packet.tests = std::move(tests);
    return PacketFileBytes(packet, Layout::k20x);
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The cuts follow the layout. The header takes 60 bytes, so 40 lies inside it. The texts take 8:
  // a length byte and five letters for Пакет, then two zero lengths; 63 cuts the first text. 60 +
  // 8 + 2 + 3 keeps the list's type word and one and a half of the words behind it.
  const std::vector<Case> cases = {
      {"cut inside the second entry", goodBytes.substr(0, goodBytes.size() - 20)},
      {"cut inside the header", goodBytes.substr(0, 40)},
      {"cut inside the texts", goodBytes.substr(0, 63)},
      {"cut inside the list's words", goodBytes.substr(0, 60 + 8 + 2 + 3)},
      {"count above the stored entries", with({.items = {slot5}, .count = 2, .limit = 2})},
      {"count above limit", with({.items = {unslotted, unslotted, unslotted}, .limit = 2})},
      {"negative count", with({.items = {}, .count = -1, .limit = 2})},
      {"count above 255", with({.items = {}, .count = 256, .limit = 300})},
      // Lists of another class that would load whole: refused all the same.
      {"plain collection", with({.items = {}, .typeNumber = kCollectionType})},
      {"question list", head + Encode(QuestionList{.items = {{.texts = {"x"}}}}, Layout::k20x)},
      {"mark list", head + Encode(MarkList{.items = {{.text1 = "5", .text2 = "90"}}})},
      {"unregistered 20003", with({.items = {unslotted}, .typeNumber = kQuestionRecordType})},
      {"unregistered 20004", with({.items = {unslotted}, .typeNumber = kHeaderTextsType})},
      {"unregistered 7", with({.items = {unslotted}, .typeNumber = 7})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketRun r;
    r.z.tree().Write(r.OldFile("TST"), c.bytes);
    // With slots 5 and 6 backed by files, the converter has no reason to create anything for the
    // good entries. A new OLD.1 could then come only from an entry with slot 0, and the tree
    // comparison would catch it.
    r.WriteTest(5, SampleTest(5));
    r.WriteTest(6, SampleTest(6));

    const RunResult run = r.Run();

    ExpectFailure(run, r.UpToPacketLine() + ErrorBox(kReadError));
    EXPECT_TRUE(SameTree(r.Expected({}), r.z.tree().Snapshot()));
  }
}

TEST(ConversionFailure, TestFileThatCannotBeOpenedStopsTheRunAtItsTurn) {
  const TestEntry slot1{.header = Header(1, 50), .slot = 1};
  const TestEntry slot2{.header = Header(2, 50), .slot = 2};
  const TestEntry unslotted{.header = Header(3, 50), .slot = 0};
  // The mode is changed after the file is written, since the harness could not fill a read-only
  // file. The converter refuses such an old test file although it could be read.
  const auto readOnly = [](PacketRun& r, int slot) {
    r.WriteTest(slot, SampleTest(slot));
    r.z.tree().Chmod(r.OldFile(std::to_string(slot)), 0444);
  };
  struct Case {
    const char* name;
    std::vector<TestEntry> entries;
    std::function<void(PacketRun&)> setUp;  // the old test files
    bool firstConverted;                    // the test in slot 1 comes first
  };
  // The entries are handled in packet order, and the run ends at the first that fails. With slot 2
  // in front, the good test in slot 1 is never reached. An entry with slot 0 is given slot 1 and
  // then fails on what lies there under the name OLD.1.
  const std::vector<Case> cases = {
      {"second file missing", {slot1, slot2},
       [](PacketRun& r) { r.WriteTest(1, SampleTest(1)); }, true},
      {"second file read-only", {slot1, slot2},
       [&](PacketRun& r) { r.WriteTest(1, SampleTest(1)); readOnly(r, 2); }, true},
      {"first file read-only", {slot2, slot1},
       [&](PacketRun& r) { r.WriteTest(1, SampleTest(1)); readOnly(r, 2); }, false},
      {"slot 0 on a read-only file", {unslotted}, [&](PacketRun& r) { readOnly(r, 1); }, false},
      {"slot 0 on a directory", {unslotted},
       [](PacketRun& r) { r.z.tree().MakeDir(r.OldFile("1")); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketRun r;
    r.WritePacket({.tests = {.items = c.entries}});
    c.setUp(r);

    const RunResult run = r.Run();

    // The failing test prints no line of its own: the error box follows the packet's line or the
    // lines of the test converted before it.
    std::string progress = r.UpToPacketLine();
    std::map<std::string, Bytes> written;
    if (c.firstConverted) {
      progress += r.TestLines(true, {1, Marks::kOwn});
      written[r.NewFile("1")] = NewTestBytes(SampleTest(1), NewHeader(slot1.header, 1), 1);
    }
    ExpectFailure(run, progress + ErrorBox(kNoAccess));
    // A test converted before the failure keeps its new file, but no new packet file is written.
    EXPECT_TRUE(SameTree(r.Expected(written), r.z.tree().Snapshot()));
  }
}

TEST(ConversionFailure, DamagedOldTestFile) {
  const TestFile good = SampleTest(1);
  const Bytes noMarks = TestFileBytes(WithoutMarks(good), Layout::k20x);
  const Bytes head = Encode(good.header, Layout::k20x) + Encode(good.texts);
  // The marks are left out, so the question list under test is the last thing in the file.
  const auto withQuestions = [&](QuestionList questions) {
    TestFile test = WithoutMarks(good);
    test.questions = std::move(questions);
    return TestFileBytes(test, Layout::k20x);
  };
  const auto withMarks = [&](MarkList marks) {
    TestFile test = good;
    test.marks = std::move(marks);
    return TestFileBytes(test, Layout::k20x);
  };
  const auto& questions = good.questions.items;
  const auto& marks = good.marks->items;
  struct Case {
    const char* name;
    Bytes bytes;
    bool fallback;   // the failed read ends where marks would begin
    bool marksFile;  // a readable MARKS.ZL in the current directory
  };
  // The first group fails up to the questions, and the reading then stands where marks would begin
  // with nothing left, so the converter falls back to MARKS.ZL before it reports the error. In the
  // second group the questions are good and something lies behind them, be it a single byte, so no
  // fallback is printed. The cut at 53 + 4 falls inside the first text, whose length byte and six
  // letters begin behind the 53-byte header.
  const std::vector<Case> cases = {
      {"cut inside the question list", noMarks.substr(0, noMarks.size() - 3), true, false},
      {"cut inside the question list, MARKS.ZL there",
       noMarks.substr(0, noMarks.size() - 3), true, true},
      {"cut inside the texts", noMarks.substr(0, 53 + 4), true, false},
      {"cut inside the skipped header", noMarks.substr(0, 30), true, false},
      {"question count above limit", withQuestions({.items = questions, .limit = 2}), true, false},
      {"negative question count", withQuestions({.count = -2}), true, false},
      // Lists of another class that would load whole: refused all the same.
      {"plain collection of questions",
       withQuestions({.items = {}, .typeNumber = kCollectionType}), true, false},
      {"mark list where the questions belong", head + Encode(*good.marks), true, false},
      {"unregistered question type",
       withQuestions({.items = questions, .typeNumber = kQuestionRecordType}), true, false},
      {"one stray byte behind the questions", noMarks + Raw({0x26}), false, false},
      {"mark list without its last byte",
       TestFileBytes(good, Layout::k20x).substr(0, TestFileBytes(good, Layout::k20x).size() - 1),
       false, false},
      {"question list where the marks belong",
       noMarks + Encode(QuestionList{.items = {{.texts = {"x"}}}}, Layout::k20x), false, false},
      {"plain collection where the marks belong",
       noMarks + Encode(MarkList{.typeNumber = kCollectionType}), false, false},
      {"mark count above limit", withMarks({.items = marks, .limit = 1}), false, false},
      {"unregistered mark type",
       withMarks({.items = marks, .typeNumber = kMarkEntryType}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketRun r;
    r.cwd = "work";
    r.z.tree().MakeDir("work");
    if (c.marksFile) r.z.tree().Write("work/MARKS.ZL", MarksFileBytes(EmptyMarks()));
    r.WritePacket({.tests = {.items = {{.header = Header(1, 50), .slot = 1}}}});
    r.z.tree().Write(r.OldFile("1"), c.bytes);

    const RunResult run = r.Run();

    std::string expected = r.UpToPacketLine() +
                           TestStart(true, r.OldBase() + ".1");
    // A good MARKS.ZL doesn't rescue a damaged test: it changes the fallback line, and the run
    // still ends with the read error. The new test file's line is never printed, because the old
    // test has to be read completely first.
    if (c.fallback) expected += MarksFallback(c.marksFile);
    ExpectFailure(run, expected + ErrorBox(kReadError));
    EXPECT_TRUE(SameTree(r.Expected({}), r.z.tree().Snapshot()));
  }
}

TEST(ConversionFailure, NewTestFileThatCannotBeCreated) {
  struct Case {
    const char* name;
    bool asDirectory;  // NEW.2 is a directory, else a read-only file
  };
  for (const Case& c : {Case{"directory", true}, Case{"read-only file", false}}) {
    SCOPED_TRACE(c.name);
    PacketRun r;
    // Placing NEW.2 makes the target directories before the run, so they count as present.
    r.packetsMissing = r.newDirMissing = false;
    if (c.asDirectory) {
      r.z.tree().MakeDir(r.NewFile("2"));
    } else {
      r.z.tree().Write(r.NewFile("2"), "kept");
      r.z.tree().Chmod(r.NewFile("2"), 0444);
    }
    const TestEntry slot1{.header = Header(1, 50), .slot = 1};
    r.WritePacket({.tests = {.items = {slot1, {.header = Header(2, 50), .slot = 2}}}});
    r.WriteTest(1, SampleTest(1));
    r.WriteTest(2, SampleTest(2));

    const RunResult run = r.Run();

    // The second test is read without trouble and the line of its new file is printed before the
    // file is created, so the error box comes after that line.
    ExpectFailure(run, r.UpToPacketLine() + r.TestLines(true, {1, Marks::kOwn}) +
                           r.TestLines(false, {2, Marks::kOwn}) + ErrorBox(kWriteError));
    // NEW.1 stays, and there is no NEW.TST. The obstacle itself, the directory or the file with
    // its text and mode, comes from the snapshot and must be unchanged.
    EXPECT_TRUE(SameTree(
        r.Expected({{r.NewFile("1"), NewTestBytes(SampleTest(1), NewHeader(slot1.header, 1), 1)}}),
        r.z.tree().Snapshot()));
  }
}

TEST(ConversionFailure, NewPacketFileThatCannotBeCreated) {
  PacketRun r;
  r.packetsMissing = r.newDirMissing = false;
  r.z.tree().MakeDir(r.NewFile("TST"));  // a directory passes the command line
  const TestEntry slot1{.header = Header(1, 50), .slot = 1};
  r.WritePacket({.tests = {.items = {slot1}}});
  r.WriteTest(1, SampleTest(1));

  const RunResult run = r.Run();

  // The packet file is the last to be written, so all lines of the tests are out and their new
  // files exist when it fails.
  ExpectFailure(run, r.UpToPacketLine() + r.TestLines(true, {1, Marks::kOwn}) +
                         NewPacketFile(r.NewBase() + ".TST") + ErrorBox(kWriteError));
  EXPECT_TRUE(SameTree(
      r.Expected({{r.NewFile("1"), NewTestBytes(SampleTest(1), NewHeader(slot1.header, 1), 1)}}),
      r.z.tree().Snapshot()));
}

TEST(ConversionFailure, NewPacketFileThatCannotBeWrittenToTheEnd) {
  if (!kHostLimitsFileSize) GTEST_SKIP() << "Windows sets no file size limit on a process";
  // Files may grow to 1000 bytes only, as on a nearly full disk; each new
  // test file stays below that. 30 tests make a new packet file of less than
  // one 2048-byte buffer, which reaches the disk only as the file is
  // finished; 40 tests fill the buffer once before the end.
  for (int tests : {30, 40}) {
    SCOPED_TRACE(tests);
    PacketRun r;
    Packet packet;
    std::vector<TestRun> runs;
    std::map<std::string, Bytes> written;
    for (int slot = 1; slot <= tests; ++slot) {
      // Each slot gets its own block and its own byte 52, so word51 in the new file equals the
      // slot number and no two entries are alike.
      const TestHeader header = Header(slot, 50 + slot);
      packet.tests.items.push_back({.header = header, .slot = static_cast<std::uint8_t>(slot)});
      r.WriteTest(slot, SampleTest(slot));
      runs.push_back({slot, Marks::kOwn});
      written[r.NewFile(std::to_string(slot))] =
          NewTestBytes(SampleTest(slot), NewHeader(header, 1), 1);
      // Each test file must fit under the limit, or the run would stop at a test and never reach
      // the packet file.
      ASSERT_LT(written[r.NewFile(std::to_string(slot))].size(), 1000u);
    }
    r.WritePacket(packet);
    const Bytes newPacket = NewPacketBytes(packet, "NEW", 1);
    // Checks that the two sizes really cover the two situations described above: more than the
    // limit but less than one buffer for 30 tests, and between one and two buffers for 40.
    ASSERT_GT(newPacket.size(), tests == 30 ? 1000u : 2048u);
    ASSERT_LT(newPacket.size(), tests == 30 ? 2048u : 4096u);

    // The limit applies to the converter's run. The old files were written before it and may be
    // larger.
    const RunResult run = r.Run({.maxFileSize = 1000});

    std::string expected = r.UpToPacketLine();
    for (std::size_t i = 0; i < runs.size(); ++i) expected += r.TestLines(i == 0, runs[i]);
    ExpectFailure(run, expected + NewPacketFile(r.NewBase() + ".TST") + ErrorBox(kWriteError));
    // The new packet file appears whole or not at all; the test files stay.
    EXPECT_TRUE(SameTree(r.Expected(written), r.z.tree().Snapshot()));
  }
}

TEST(ConversionFailure, NewTestFileThatCannotBeWrittenToTheEnd) {
  if (!kHostLimitsFileSize) GTEST_SKIP() << "Windows sets no file size limit on a process";
  // Files may grow to 1000 bytes only; the second test's new file would be
  // larger.
  PacketRun r;
  TestFile big = SampleTest(2);
  // Each added text has 16 times 15, that is 240 letters, which still fits a one-byte length. Five
  // of them make 1200 bytes, enough to pass the limit of 1000 on their own.
  for (int i = 0; i < 5; ++i)
    big.questions.items.push_back({.texts = {Repeat("Длинный текст. ", 16)}});
  // SampleTest has three questions and a limit of 4. With five more the count is 8, and a limit
  // below that would make the old file count as damaged, so the run would end with a read error
  // instead.
  big.questions.limit = 8;
  const TestEntry slot1{.header = Header(1, 50), .slot = 1};
  const TestEntry slot2{.header = Header(2, 50), .slot = 2};
  r.WritePacket({.tests = {.items = {slot1, slot2}}});
  r.WriteTest(1, SampleTest(1));
  r.WriteTest(2, big);
  const Bytes newBig = NewTestBytes(big, NewHeader(slot2.header, 1), 1);
  ASSERT_GT(newBig.size(), 1000u);

  const RunResult run = r.Run({.maxFileSize = 1000});

  ExpectFailure(run, r.UpToPacketLine() + r.TestLines(true, {1, Marks::kOwn}) +
                         r.TestLines(false, {2, Marks::kOwn}) + ErrorBox(kWriteError));
  // The cut test file is not left behind: a repeated run can simply start again.
  EXPECT_TRUE(SameTree(
      r.Expected({{r.NewFile("1"), NewTestBytes(SampleTest(1), NewHeader(slot1.header, 1), 1)}}),
      r.z.tree().Snapshot()));
}

// ---------------------------------------------------------------------------
// Redirected output in the host's character set: the texts of the C locale's
// code page 866 bytes, in UTF-8 where the locale's character set is UTF-8,
// the files written the same in every locale.

TEST(Console, RedirectedOutputFollowsTheLocale) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows goes by the console's code page; tools/windows-tests checks it";
#else
  // Each case names all three variables, so that the machine's own never count.
  struct Case {
    const char* name;
    std::optional<std::string> lcAll, lcCtype, lang;
    bool utf8;
  };
  // LC_ALL goes before LC_CTYPE and LC_CTYPE before LANG; an unset or empty variable passes the
  // choice on to the next. A name that isn't installed does not: it still wins over LANG and leads
  // to the C locale, so the output stays in DOS bytes.
  const std::vector<Case> cases = {
      {.name = "LANG=C.UTF-8", .lang = "C.UTF-8", .utf8 = true},
      {.name = "LANG=C.utf8, the same locale", .lang = "C.utf8", .utf8 = true},
      {.name = "LANG=ru_RU.UTF-8", .lang = "ru_RU.UTF-8", .utf8 = true},
      {.name = "LC_ALL=C over LANG=C.UTF-8", .lcAll = "C", .lang = "C.UTF-8", .utf8 = false},
      {.name = "LC_ALL=C over LC_CTYPE=C.UTF-8", .lcAll = "C", .lcCtype = "C.UTF-8", .utf8 = false},
      {.name = "LC_ALL=C.UTF-8 over LANG=C", .lcAll = "C.UTF-8", .lang = "C", .utf8 = true},
      {.name = "LC_CTYPE=C.UTF-8 over LANG=C", .lcCtype = "C.UTF-8", .lang = "C", .utf8 = true},
      {.name = "an empty LC_ALL counts as none", .lcAll = "", .lcCtype = "C.UTF-8", .utf8 = true},
      {.name = "none set: the C locale", .utf8 = false},
      {.name = "LANG=POSIX", .lang = "POSIX", .utf8 = false},
      // A locale that is not installed is the C locale, as setlocale makes it.
      {.name = "LC_ALL of no installed locale over LANG=C.UTF-8", .lcAll = "xx_XX.UTF-8", .lang = "C.UTF-8",
       .utf8 = false},
      {.name = "LC_CTYPE of no installed locale over LANG=C.UTF-8", .lcCtype = "xx_XX.UTF-8", .lang = "C.UTF-8",
       .utf8 = false},
  };
  // Whether the C library has every locale that a case names (the
  // uninstalled ones aside, which the case names for that).
  const auto installed = [](const Case& c) {
    for (const std::optional<std::string>& name : {c.lcAll, c.lcCtype, c.lang}) {
      // Unset and empty names need no installed locale, and the xx_ names must be missing for
      // their cases to mean anything.
      if (!name || name->empty() || name->starts_with("xx_")) continue;
      const locale_t locale = newlocale(LC_CTYPE_MASK, name->c_str(), static_cast<locale_t>(0));
      if (locale == static_cast<locale_t>(0)) return false;
      // newlocale allocates the locale, so the handle is released as soon as it has answered the
      // question.
      freelocale(locale);
    }
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!installed(c)) {
      // The message and `continue` leave out one case only. GTEST_SKIP would return from the test
      // and drop the remaining cases too.
      std::printf("a locale of \"%s\" is not installed here: that case is left out\n", c.name);
      continue;
    }
    // All three variables are listed even where a case leaves one empty-handed: a value of none
    // takes the variable out of the program's environment, which otherwise could carry over the
    // machine's setting.
    const RunOptions options{.environment = {{"LC_ALL", c.lcAll}, {"LC_CTYPE", c.lcCtype}, {"LANG", c.lang}}};
    // The harness renders expected texts in DOS bytes. Converting the finished text as a whole
    // covers the paths in it as well as the messages.
    const auto inLocale = [&](const std::string& dosBytes) { return c.utf8 ? codepage::ToUtf8(dosBytes) : dosBytes; };
    PacketRun r;
    const Packet packet{.header = PacketHeader::Named("OLD"),
                        .texts = {.text1 = "Пакет по физике"},
                        .tests = {.items = {{.header = Header(1, 50), .slot = 1}}}};
    r.WritePacket(packet);
    r.WriteTest(1, SampleTest(1));

    // Goes to ZelmTree directly, because PacketRun::Run always passes the packet's path. Started
    // without parameters, the program prints its help and ends with exit code 0.
    const RunResult help = r.z.Run({}, "zelm", options);
    EXPECT_TRUE(SameBytes(inLocale(Banner() + Help(r.z.ProgramDos())), help.out));
    EXPECT_EQ(help.exitCode, 0);
    const RunResult run = r.Run(options);
    ExpectSuccess(run, inLocale(r.Success({{1, Marks::kOwn}})));
    // The expected files do not go through `inLocale`: the locale changes the console texts, while
    // the packet and test files keep their DOS bytes.
    EXPECT_TRUE(SameTree(r.Expected({{r.NewFile("TST"), NewPacketBytes(packet, "NEW", 1)},
                                     {r.NewFile("1"), NewTestBytes(SampleTest(1), NewHeader(Header(1, 50), 1), 1)}}),
                         r.z.tree().Snapshot()));
  }
#endif
}

}  // namespace
}  // namespace zelm::test
