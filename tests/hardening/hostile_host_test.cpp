// The real zelmconv on a host that is not kind to it, each situation as a
// user meets it: a reader of the output that goes away, a deep current
// directory, a case twin of the Zelm directory, a packet name longer than
// 8.3, links where new files go, a Zelm directory without a code page 866
// form, two runs at once, signals and a full disk in the middle of a run, too
// little memory, old names in code page 866 bytes; and faults at the host
// seam itself (a rename, a removal or the lock refused).
#if !defined(_WIN32)  // links, the directory lock and signals, as a POSIX test makes them
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hardening/hardening_support.h"
#include "harness/compare.h"
#include "harness/console_texts.h"
#include "packet/packet_builder.h"
#include "encoding/codepage.h"
#include "support/dos_literal.h"

namespace zelm::test::hardening {
namespace {

namespace fs = std::filesystem;
namespace pb = zelm::packet;
using namespace console;

const std::string kWaitMessage = std::string("Ждём окончания другой конвертации в этом каталоге Zelm...\r\n"_dos);
const std::string kExists = std::string("Такой файл УЖЕ есть!"_dos);

// A test file of `questions` questions with texts long enough to take time.
pb::TestFile TestOf(int seed, int questions) {
  pb::TestFile test;
  test.header.block = pb::Block(seed);
  test.texts = {"Тема " + std::to_string(seed), "", "Составил: Петров"};
  for (int q = 0; q < questions; ++q)
    test.questions.items.push_back({{"Вопрос " + std::to_string(q) + ": " + std::string(60, 'x'), "да", "нет"},
                                    static_cast<std::uint16_t>(0x0101 + q)});
  test.questions.limit = static_cast<std::int16_t>(std::max(questions, 1));
  test.marks = pb::MarkList{.items = {{"отлично", "90"}}, .limit = 2, .delta = 2};
  return test;
}

// An old packet `oldName` of `tests` tests in slots 1..tests.
Scene PacketScene(int tests, int questions, const std::string& oldName = "OLD", int seed = 0) {
  Scene scene;
  scene.oldName = oldName;
  pb::Packet packet;
  packet.header = pb::PacketHeader::Named("OLD");  // the conversion puts the new name there
  packet.texts = {"Пакет " + std::to_string(seed), "", ""};
  for (int slot = 1; slot <= tests; ++slot) {
    pb::TestHeader header;
    header.block = pb::Block(seed + slot);
    header.word51 = static_cast<std::uint16_t>(51 << 8);
    packet.tests.items.push_back({header, static_cast<std::uint8_t>(slot)});
    scene.testFiles[slot] = {OldTestFile::Kind::kFile, pb::TestFileBytes(TestOf(seed + slot, questions), pb::Layout::k20x)};
  }
  scene.packetFile = pb::PacketFileBytes(packet, pb::Layout::k20x);
  scene.marksFile = pb::MarksFileBytes({.items = {{"зачёт", "60"}}});
  return scene;
}

// The files in the new packet's directory, by extension ("TST", "1", ...);
// anything there that is not a file of that name shows under its own name.
std::map<std::string, std::string> NewFilesIn(const TreeSnapshot& tree, const std::string& newDir,
                                              const std::string& base) {
  std::map<std::string, std::string> files;
  for (const auto& [path, entry] : tree) {
    if (!path.starts_with(newDir + "/")) continue;
    const std::string name = path.substr(newDir.size() + 1);
    const bool ours = name.starts_with(base + ".") && entry.kind == TreeEntry::Kind::kFile;
    files[ours ? name.substr(base.size() + 1) : "(other) " + name] = entry.bytes;
  }
  return files;
}

// Whether any entry of the tree has a name of the layer's temporary files.
std::vector<std::string> TemporaryFiles(const TreeSnapshot& tree) {
  std::vector<std::string> found;
  for (const auto& [path, entry] : tree)
    if (path.substr(path.rfind('/') + 1).starts_with(".~zc")) found.push_back(path);
  return found;
}

void ExpectCleanRun(ZelmTree& z, const Scene& scene, const RunResult& run, const TreeSnapshot& before) {
  EXPECT_TRUE(CheckRun(z, scene, Expect(ModelOf(z, scene)), run, before, z.tree().Snapshot()));
}

// ---------------------------------------------------------------------------
// 1. `zelmconv PACKETS.1/OLD | head`: the reader goes away after a few lines.

TEST(HostileHost, AReaderThatGoesAwayDoesNotEndTheRun) {
  ZelmTree z;
  const Scene scene = PacketScene(40, 5);
  Lay(z.tree(), scene);
  const ExpectedRun expected = Expect(ModelOf(z, scene));
  for (const long after : {1L, 300L, 2000L}) {
    SCOPED_TRACE(after);
    Clear(z);
    Lay(z.tree(), scene);
    RunOptions options;
    options.closeOutputAfter = after;
    const RunResult run = z.Run(Parameters(z, scene), "zelm", options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const std::string whole = ChecksOutput(z, scene) + expected.out;
    EXPECT_TRUE(StartsWithBytes(run.out, whole)) << "what the reader got is the start of the whole output";
    EXPECT_EQ(NewFilesIn(z.tree().Snapshot(), scene.NewDir(), "NEW"), expected.newFiles);
  }
}

// ---------------------------------------------------------------------------
// 2. From a current directory about 240 characters deep, "..\..\NAME_OTHER"
// is settled on the whole join: never a NAME that a cut join would leave.

TEST(HostileHost, DotsOfADeepCurrentDirectoryAreSettledBeforeTheCut) {
  ZelmTree z;
  const std::string packets = "zelm/PACKETS.1";
  // The current directory's DOS path is 241 characters: with "\..\..\PHYSICS_NEW"
  // the join is 259, and its cut at 255 would settle to PHYSICS.
  const std::size_t room = 241 - z.Dos(packets).size() - 2;
  ASSERT_GT(room, 20u) << "temporary directory too deep for this test";
  const std::string cwd = packets + "/" + std::string(room / 2, 'a') + "/" + std::string(room - room / 2, 'b');
  ASSERT_EQ(z.Dos(cwd).size(), 241u);
  z.tree().MakeDir(cwd);
  const Scene physics = PacketScene(1, 1, "PHYSICS");
  Lay(z.tree(), physics);
  const TreeSnapshot before = z.tree().Snapshot();

  const RunResult run = z.Run({"../../PHYSICS_NEW"}, cwd);

  EXPECT_TRUE(SameBytes(Banner() + WorkingLine() + ParametersHead(z.ZelmDos(), z.Dos(packets + "/PHYSICS_NEW.TST")) +
                            ErrorBox(kNotFound),
                        run.out));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
}

// ---------------------------------------------------------------------------
// 3. The Zelm directory "zelm" beside its case twin "ZELM", each with a
// packet OLD: the run converts its own directory's packet, the twin keeps
// everything.

TEST(HostileHost, TheZelmDirectoryIsNeverItsCaseTwin) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows holds no two names that differ only in letter case";
#else
  ZelmTree z;
  const Scene own = PacketScene(3, 2, "OLD", 0);
  Lay(z.tree(), own);
  // The twin's packet differs in every test.
  const Scene twin = PacketScene(2, 4, "OLD", 50);
  z.tree().Write("ZELM/PACKETS.1/OLD.TST", twin.packetFile);
  for (const auto& [slot, file] : twin.testFiles) z.tree().Write("ZELM/PACKETS.1/OLD." + std::to_string(slot), file.bytes);
  const TreeSnapshot before = z.tree().Snapshot();

  for (const char* cwd : {"zelm", "zelm/PACKETS.1"}) {
    SCOPED_TRACE(cwd);
    Clear(z);
    Lay(z.tree(), own);
    const RunResult run = z.Run(Parameters(z, own), cwd);
    ExpectCleanRun(z, own, run, before);
  }
#endif
}

// ---------------------------------------------------------------------------
// 4. The packet checked is the packet converted: LONGPACKETNAME is LONGPACK.TST.

TEST(HostileHost, ALongPacketNameIsCheckedAsTheFileThatIsConverted) {
  ZelmTree z;
  Scene shortName = PacketScene(2, 1, "LONGPACK", 0);
  shortName.newName = "";
  const Scene longName = PacketScene(3, 2, "LONGPACKETNAME", 20);
  const std::string echo = z.Dos("zelm/PACKETS.1/LONGPACKETNAME.TST");
  {
    SCOPED_TRACE("both present");
    Lay(z.tree(), shortName);
    Lay(z.tree(), longName);
    const RunResult run = z.Run({"PACKETS.1/LONGPACKETNAME"});
    const OldPacket model = ModelOf(z, shortName);
    const ExpectedRun expected = Expect(model);
    const std::string newDir = z.ZelmDos() + "PACKETS\\LONGPACK";
    EXPECT_TRUE(SameBytes(Banner() + WorkingLine() + ParametersHead(z.ZelmDos(), echo) +
                              NewPacketEcho(newDir, "LONGPACK") + DirectoryCheck(z.ZelmDos() + "PACKETS", true) +
                              DirectoryCheck(newDir, true) + GroupDone() + expected.out,
                          run.out));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(NewFilesIn(z.tree().Snapshot(), "zelm/PACKETS/LONGPACK", "LONGPACK"), expected.newFiles);
  }
  {
    SCOPED_TRACE("only the long name");
    Clear(z);
    Lay(z.tree(), longName);
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult run = z.Run({"PACKETS.1/LONGPACKETNAME"});
    EXPECT_TRUE(SameBytes(Banner() + WorkingLine() + ParametersHead(z.ZelmDos(), echo) + ErrorBox(kNotFound), run.out));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
  }
}

// ---------------------------------------------------------------------------
// 5. Links where the new files go: NEW.1 a symbolic link to a file of the
// user's, NEW.4 a hard link to the old packet's own test file. Creating
// replaces the name; the linked files keep their bytes; NEW.4 keeps the
// permission bits of the file it replaced.

TEST(HostileHost, CreatingReplacesALinkAndNeverWritesThroughIt) {
#if defined(_WIN32)
  GTEST_SKIP() << "symbolic and hard links as POSIX makes them";
#else
  ZelmTree z;
  const Scene scene = PacketScene(4, 2);
  Lay(z.tree(), scene);
  z.tree().Chmod(scene.OldFile("4"), 0640);
  z.tree().Write("mine.txt", "my own file");
  z.tree().MakeDir(scene.NewDir());
  ASSERT_EQ(symlink(z.tree().Path("mine.txt").c_str(), z.tree().Path(scene.NewDir() + "/NEW.1").c_str()), 0);
  ASSERT_EQ(link(z.tree().Path(scene.OldFile("4")).c_str(), z.tree().Path(scene.NewDir() + "/NEW.4").c_str()), 0);
  const ExpectedRun expected = Expect(ModelOf(z, scene));

  const RunResult run = z.Run(Parameters(z, scene));

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  const TreeSnapshot after = z.tree().Snapshot();
  EXPECT_EQ(after.at("mine.txt").bytes, "my own file");
  EXPECT_EQ(after.at(scene.OldFile("4")).bytes, scene.testFiles.at(4).bytes);
  EXPECT_EQ(NewFilesIn(after, scene.NewDir(), "NEW"), expected.newFiles);  // NEW.1 a file of its own now
  EXPECT_EQ(after.at(scene.NewDir() + "/NEW.4").mode, 0640u);
  struct stat info {};
  ASSERT_EQ(stat(z.tree().Path(scene.NewDir() + "/NEW.4").c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 1u);
#endif
}

// ---------------------------------------------------------------------------
// 6. A Zelm directory whose name has no code page 866 form shows with "?"
// and names nothing: no packet lies below it, nothing is made anywhere. A
// current directory of that kind is still returned to after a directory test.

TEST(HostileHost, ADirectoryWithoutACodePage866FormShowsWithQuestionMarksAndNamesNothing) {
  {
    ZelmTree z("home/u/Café/zelm");
    z.tree().Write("home/u/Café/zelm/PACKETS.1/OLD.TST", PacketScene(1, 1).packetFile);
    const bool rootHadPackets = fs::exists("/PACKETS");
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult run = z.Run({"PACKETS.1/OLD"}, "home/u/Café/zelm");
    const std::string zelm = AsciiUpper(DosPath(z.tree().root())) + "\\HOME\\U\\CAF?\\ZELM\\";
    EXPECT_TRUE(SameBytes(Banner() + WorkingLine() + ParametersHead(zelm, zelm + "PACKETS.1\\OLD.TST") +
                              ErrorBox(kNotFound),
                          run.out));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
    EXPECT_EQ(fs::exists("/PACKETS"), rootHadPackets);
  }
  {
    ZelmTree z;
    const Scene scene = PacketScene(2, 1);
    Lay(z.tree(), scene);
    z.tree().MakeDir("Café");
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult run = z.Run(Parameters(z, scene), "Café");
    ExpectCleanRun(z, scene, run, before);
  }
}

// ---------------------------------------------------------------------------
// 7. Two runs into one new name at once: one converts, the other waits, says
// so once on standard error, then finds the new packet there.

TEST(HostileHost, TwoRunsAtOnceNeverMixTheirPackets) {
#if defined(_WIN32)
  GTEST_SKIP() << "the test holds the lock with flock; on Windows it is a named mutex";
#else
  ZelmTree z;
  Scene first = PacketScene(6, 3, "FIRST", 0);
  Scene second = PacketScene(4, 2, "SECOND", 40);
  Lay(z.tree(), first);
  Lay(z.tree(), second);
  // This test holds the lock as a running conversion would, until both wait.
  const int held = open(z.tree().Path("zelm").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  struct stat info {};
  ASSERT_EQ(fstat(held, &info), 0);

  RunResult runs[2];
  std::thread one([&] { runs[0] = RunScene(z, first, z.program()); });
  std::thread two([&] { runs[1] = RunScene(z, second, z.program()); });
  // A reading of /proc/locks may miss a line while other processes change
  // it, so the count is the one that ended the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int waiters = 0;
  while ((waiters = LockWaiters(info.st_dev, info.st_ino)) < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(waiters, 2) << "both runs wait for the lock";
  flock(held, LOCK_UN);
  close(held);
  one.join();
  two.join();

  ASSERT_TRUE((runs[0].exitCode == 0) != (runs[1].exitCode == 0)) << runs[0].exitCode << " " << runs[1].exitCode;
  const int winner = runs[0].exitCode == 0 ? 0 : 1;
  const Scene& won = winner == 0 ? first : second;
  const Scene& lost = winner == 0 ? second : first;
  const ExpectedRun expected = Expect(ModelOf(z, won));
  EXPECT_TRUE(SameBytes(ChecksOutput(z, won) + expected.out, runs[winner].out));
  const std::string newDir = z.ZelmDos() + "PACKETS\\NEW";
  EXPECT_TRUE(SameBytes(Banner() + WorkingLine() + ParametersHead(z.ZelmDos(), z.Dos(lost.OldFile("TST"))) +
                            NewPacketEcho(newDir, "NEW") + ErrorBox(kExists),
                        runs[1 - winner].out));
  EXPECT_EQ(runs[1 - winner].exitCode, 1);
  for (const RunResult& run : runs) EXPECT_TRUE(SameBytes(kWaitMessage, run.err));
  EXPECT_EQ(NewFilesIn(z.tree().Snapshot(), "zelm/PACKETS/NEW", "NEW"), expected.newFiles);
#endif
}

// The tests above wait until /proc/locks shows the runs waiting. A file
// there is its device and inode together (another file system holds the same
// inode numbers), the device's numbers in hexadecimal.
TEST(HostileHost, LockWaitersAreCountedForOneFileOfOneDevice) {
#if defined(_WIN32)
  GTEST_SKIP() << "/proc/locks is Linux's";
#else
  const std::string locks =
      "1: FLOCK  ADVISORY  WRITE 100 fe:01:4242 0 EOF\n"
      "1: -> FLOCK  ADVISORY  WRITE 101 fe:01:4242 0 EOF\n"
      "1: -> FLOCK  ADVISORY  WRITE 102 fe:01:4242 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 200 00:2c:4242 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 201 00:2c:4242 0 EOF\n"
      "3: POSIX  ADVISORY  WRITE 300 103:0a:4242 0 EOF\n"
      "3: -> POSIX  ADVISORY  WRITE 301 103:0a:4242 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 400 fe:01:14242 0 EOF\n"
      "4: -> FLOCK  ADVISORY  WRITE 401 fe:01:14242 0 EOF\n"
      "5: FLOCK  ADVISORY  WRITE 500 fe:01:77 0 EOF\n";
  struct Case {
    unsigned major, minor;
    std::uint64_t inode;
    int waiters;
  };
  const std::vector<Case> cases = {
      {0xfe, 1, 4242, 2}, {0, 0x2c, 4242, 1}, {259, 10, 4242, 1}, {103, 10, 4242, 0},
      {0xfe, 1, 14242, 1}, {0xfe, 1, 424, 0}, {0xfe, 1, 77, 0},  // held, and nobody waits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor) + ":" + std::to_string(c.inode));
    EXPECT_EQ(LockWaiters(locks, c.major, c.minor, c.inode), c.waiters);
  }
#endif
}

// The notice of the wait is written as standard error takes it, by its own
// terminal test and the locale, whatever standard output is.
TEST(HostileHost, TheWaitNoticeFollowsStandardErrorAndTheLocale) {
#if defined(_WIN32)
  GTEST_SKIP() << "the test holds the lock with flock; on Windows it is a named mutex";
#else
  struct Case {
    const char* name;
    bool outputToTerminal;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    bool outUtf8, errUtf8;
  };
  const std::vector<Case> cases = {
      {"LC_ALL=C, standard output on a terminal", true, {}, true, false},
      {"LANG=C.UTF-8, both redirected", false, {{"LC_ALL", {}}, {"LC_CTYPE", {}}, {"LANG", "C.UTF-8"}}, true, true},
  };
  const auto inUtf8 = [](bool utf8, const std::string& dosBytes) {
    return utf8 ? codepage::ToUtf8(dosBytes) : dosBytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZelmTree z;
    const int held = open(z.tree().Path("zelm").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    struct stat info {};
    ASSERT_EQ(fstat(held, &info), 0);
    RunResult run;
    std::thread waiting(
        [&] { run = z.Run({"NONE"}, "zelm", {.outputToTerminal = c.outputToTerminal, .environment = c.environment}); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LockWaiters(info.st_dev, info.st_ino) < 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    flock(held, LOCK_UN);
    close(held);
    waiting.join();

    EXPECT_TRUE(SameBytes(inUtf8(c.errUtf8, kWaitMessage), run.err));
    EXPECT_TRUE(StartsWithBytes(inUtf8(c.outUtf8, Banner() + WorkingLine()), run.out));
    EXPECT_EQ(run.exitCode, 1);
  }
#endif
}

// The help text touches no file: it never waits for the lock.
TEST(HostileHost, TheHelpTextNeverWaitsForTheLock) {
#if defined(_WIN32)
  GTEST_SKIP() << "the test holds the lock with flock; on Windows it is a named mutex";
#else
  ZelmTree z;
  const int held = open(z.tree().Path("zelm").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunOptions options;
  options.timeout = std::chrono::seconds(5);
  const RunResult run = z.Run({"/?"}, "zelm", options);
  close(held);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(StartsWithBytes(Banner(), run.out));
#endif
}

// ---------------------------------------------------------------------------
// 8. Ctrl-C, SIGTERM or SIGHUP at several moments of a large conversion, and
// a disk that fills while NEW.TST is written: every file left is whole, the
// run ends by the signal, and a repeated run gives the full packet.

// The new files are a part of the expected ones, each whole; no temporary
// file is left anywhere.
void ExpectOnlyWholeFiles(ZelmTree& z, const Scene& scene, const ExpectedRun& expected) {
  const TreeSnapshot after = z.tree().Snapshot();
  for (const auto& [extension, bytes] : NewFilesIn(after, scene.NewDir(), "NEW")) {
    const auto whole = expected.newFiles.find(extension);
    ASSERT_NE(whole, expected.newFiles.end()) << extension;
    EXPECT_TRUE(whole->second == bytes) << "NEW." << extension << " is cut";
  }
  EXPECT_EQ(TemporaryFiles(after), std::vector<std::string>{});
  for (const auto& [slot, file] : scene.testFiles)
    EXPECT_EQ(after.at(scene.OldFile(std::to_string(slot))).bytes, file.bytes);
}

// `runnerArgs` as for RunScene: none for zelmconv, the fault runner's own
// (with no fault) where it stands in the Zelm directory.
void ExpectARepeatedRunGivesTheFullPacket(ZelmTree& z, const Scene& scene, const ExpectedRun& expected,
                                          const std::vector<std::string>& runnerArgs = {}) {
  // A signal that came after the new packet file took its name found the
  // packet whole: nothing to repeat.
  if (z.tree().Exists(scene.NewDir() + "/NEW.TST")) {
    EXPECT_EQ(NewFilesIn(z.tree().Snapshot(), scene.NewDir(), "NEW"), expected.newFiles);
    return;
  }
  const RunResult again = RunScene(z, scene, z.program(), runnerArgs);
  EXPECT_EQ(again.exitCode, 0) << Readable(again.out.substr(again.out.size() - std::min<std::size_t>(200, again.out.size())));
  EXPECT_EQ(NewFilesIn(z.tree().Snapshot(), scene.NewDir(), "NEW"), expected.newFiles);
}

TEST(HostileHost, ASignalLeavesOnlyWholeFilesAndEndsTheRunByItself) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX signals; wine gives the test no console to send Ctrl-C to";
#else
  ZelmTree z;
  const Scene scene = PacketScene(60, 60);
  Lay(z.tree(), scene);
  const ExpectedRun expected = Expect(ModelOf(z, scene));
  const std::string testLine = std::string(" ? Новый файл теста: "_dos);
  const std::string packetLine = std::string("? Новый файл пакета тестов: "_dos);
  const struct {
    std::string text;
    int count;
  } moments[] = {{testLine, 1}, {testLine, 7}, {testLine, 30}, {testLine, 60}, {packetLine, 1}};
  int endedBySignal = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const auto& moment : moments) {
      SCOPED_TRACE(testing::Message() << "signal " << signal << " at " << moment.count << " x "
                                      << Readable(moment.text));
      Clear(z);
      Lay(z.tree(), scene);
      RunOptions options;
      options.signalCue = RunOptions::Cue{signal, moment.text, moment.count};
      const RunResult run = z.Run(Parameters(z, scene), "zelm", options);
      // Ended by the signal itself (a shell shows 128 + the signal), unless
      // it had finished before the signal came.
      if (run.signal != 0) {
        EXPECT_EQ(run.signal, signal);
        ++endedBySignal;
      } else {
        EXPECT_EQ(run.exitCode, 0);
      }
      EXPECT_EQ(run.err, "");
      ExpectOnlyWholeFiles(z, scene, expected);
      ExpectARepeatedRunGivesTheFullPacket(z, scene, expected);
    }
  }
  EXPECT_GT(endedBySignal, 3) << "the signals came too late to test anything";
#endif
}

TEST(HostileHost, ADiskThatFillsWhileTheNewPacketIsWrittenLeavesNoCutPacket) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows sets no file size limit on a process";
#else
  ZelmTree z;
  const Scene scene = PacketScene(70, 1);
  Lay(z.tree(), scene);
  const ExpectedRun expected = Expect(ModelOf(z, scene));
  ASSERT_GT(expected.newFiles.at("TST").size(), 3000u);
  for (const long limit : {1000L, 2048L, 3000L}) {
    SCOPED_TRACE(limit);
    Clear(z);
    Lay(z.tree(), scene);
    const RunResult run = RunScene(z, scene, z.program(), {}, {.fileSize = limit});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.ends_with(NewPacketFile(ModelOf(z, scene).newBase + ".TST") + ErrorBox(kWriteError)));
    ExpectOnlyWholeFiles(z, scene, expected);
    EXPECT_FALSE(z.tree().Exists(scene.NewDir() + "/NEW.TST"));
    ExpectARepeatedRunGivesTheFullPacket(z, scene, expected);
  }
#endif
}

// ---------------------------------------------------------------------------
// 9. Too little memory (ulimit -v): below what the host's loader needs
// nothing runs; above it, every run is either the whole conversion or ends
// in run-time error 203, its files whole or not there.

TEST(HostileHost, TooLittleMemoryIsRunTimeError203) {
#if defined(_WIN32)
  GTEST_SKIP() << "ulimit -v has no counterpart here";
#else
#ifdef ZELM_HARDENING_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than any limit here allows";
#endif
  ZelmTree z;
  const Scene scene = PacketScene(20, 20);
  Lay(z.tree(), scene);
  const ExpectedRun expected = Expect(ModelOf(z, scene));
  const std::string clean = ChecksOutput(z, scene) + expected.out;
  const std::string runtimeError = "Runtime error 203 at 0000:0000.\r\n";
  const auto runWith = [&](long bytes) {
    Clear(z);
    Lay(z.tree(), scene);
    RunOptions options;
    options.maxAddressSpace = bytes;
    return z.Run(Parameters(z, scene), "zelm", options);
  };
  // The least address space that converts the packet, and the least in
  // which the program starts at all.
  const AddressSpaceBounds bounds = FindAddressSpaceBounds(runWith);
  ASSERT_GT(bounds.converts, 0);
  const long starts = bounds.starts, converts = bounds.converts;
  ASSERT_LT(starts, converts);

  int errors203 = 0;
  for (long bytes = starts; bytes <= converts + (64 << 10); bytes += 8 << 10) {
    SCOPED_TRACE(bytes);
    const RunResult run = runWith(bytes);
    if (!Loads(run)) {
      EXPECT_LT(bytes, starts + (64 << 10)) << "the loader's floor moves only a little from run to run";
      continue;
    }
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, "");
    if (run.exitCode == 203) {
      ++errors203;
      ASSERT_TRUE(run.out.ends_with(runtimeError)) << Readable(run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0));
      EXPECT_TRUE(StartsWithBytes(run.out.substr(0, run.out.size() - runtimeError.size()), clean));
      ExpectOnlyWholeFiles(z, scene, expected);
    } else {
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_TRUE(SameBytes(clean, run.out));
      EXPECT_EQ(NewFilesIn(z.tree().Snapshot(), scene.NewDir(), "NEW"), expected.newFiles);
    }
  }
  EXPECT_GT(errors203, 0);
#endif
}

// ---------------------------------------------------------------------------
// 10. An old packet whose host names are code page 866 bytes, as copied from
// a DOS disk: found by its DOS name, typed in UTF-8 or given as the raw name.

TEST(HostileHost, OldNamesInCodePage866BytesAreFoundByTheirDosNames) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows names are UTF-16: no name holds raw code page 866 bytes";
#else
  const std::string raw = "\x94\x88\x87\x88\x8a\x80";  // ФИЗИКА in code page 866
  for (const std::string& parameter : {std::string("PACKETS.1/ФИЗИКА"), "PACKETS.1/" + raw}) {
    SCOPED_TRACE(Readable(parameter));
    ZelmTree z;
    Scene scene = PacketScene(3, 2, raw);
    scene.newName = "";  // the new packet takes the old one's name
    Lay(z.tree(), scene);
    const ExpectedRun expected = Expect(ModelOf(z, scene));

    const RunResult run = z.Run({parameter});

    EXPECT_EQ(run.exitCode, 0) << Readable(run.out);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.ends_with(expected.out));
    std::map<std::string, std::string> made;
    for (const auto& [extension, bytes] : expected.newFiles) made[extension] = bytes;
    // New files and directories are made in UTF-8.
    EXPECT_EQ(NewFilesIn(z.tree().Snapshot(), "zelm/PACKETS/ФИЗИКА", "ФИЗИКА"), made);
    for (const auto& [slot, file] : scene.testFiles)
      EXPECT_EQ(z.tree().Read(scene.OldFile(std::to_string(slot))), file.bytes);
  }
#endif
}

// ---------------------------------------------------------------------------
// Faults at the host seam: a rename that the host refuses loses the file,
// nothing cut left: on POSIX, where the names come at the run's end, that
// file and every one closed after it (run-time error 101); on Windows, where
// each file takes its name at its close, that one (a write error). A
// temporary file that cannot be removed
// is removed by the next run under the lock, a host without the lock runs
// without it.

TEST(HostileHost, HostSeamFaults) {
  ZelmTree z;
  const std::string runner = InstallFaultRunner(z);
  const Scene scene = PacketScene(3, 2);
  Lay(z.tree(), scene);
  const ExpectedRun expected = Expect(ModelOf(z, scene));
  const std::string checks = ChecksOutput(z, scene);
  const std::string base = ModelOf(z, scene).newBase;

  // The calls of a clean run.
  const RunResult counted = RunScene(z, scene, runner, {"--count"});
  ASSERT_EQ(counted.exitCode, 0);
  std::map<std::string, int> calls;
  std::istringstream lines(counted.err);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("calls host-")) ++calls[line.substr(11, line.find(' ', 11) - 11)];
  EXPECT_EQ(calls["rename"], 4) << counted.err;  // NEW.1, NEW.2, NEW.3, NEW.TST
  EXPECT_EQ(calls["lock"], 1);
  EXPECT_EQ(calls["remove"], 0);

  // Each rename refused in turn, and each file's host writes failing.
  const auto lineOf = [&](const std::string& extension) {
    return extension == "TST" ? NewPacketFile(base + ".TST") : NewTestFile(base + "." + extension);
  };
  const std::string whole = checks + expected.out;
  const std::vector<std::string> extensions = {"1", "2", "3", "TST"};
  for (std::size_t n = 0; n < extensions.size(); ++n) {
    const std::string& extension = extensions[n];
    const std::string upTo = whole.substr(0, whole.find(lineOf(extension)) + lineOf(extension).size());
    for (const std::string& fault :
         {"host-rename@/NEW." + extension + ":1", "host-write@/PACKETS/NEW/:" + std::to_string(n + 1) + ":full"}) {
      SCOPED_TRACE(fault);
      Clear(z);
      Lay(z.tree(), scene);
      const RunResult run = RunScene(z, scene, runner, {fault});
      EXPECT_NE(run.err.find("fired host-"), std::string::npos) << run.err;
#if defined(_WIN32)
      if (fault.starts_with("host-rename")) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(SameBytes(upTo + ErrorBox(kWriteError), run.out));
        EXPECT_FALSE(z.tree().Exists(scene.NewDir() + "/NEW." + extension));
      } else {
#else
      if (fault.starts_with("host-rename")) {
        // The names come at the end, in the order the files were closed.
        EXPECT_EQ(run.exitCode, 101);
        EXPECT_TRUE(SameBytes(whole + "Runtime error 101 at 0000:0000.\r\n", run.out));
        for (std::size_t later = n; later < extensions.size(); ++later)
          EXPECT_FALSE(z.tree().Exists(scene.NewDir() + "/NEW." + extensions[later]));
        for (std::size_t earlier = 0; earlier < n; ++earlier)
          EXPECT_TRUE(z.tree().Exists(scene.NewDir() + "/NEW." + extensions[earlier]));
      } else {
#endif
        EXPECT_EQ(run.exitCode, 1);
        // Where the host takes a file's bytes in one write at its close, the
        // n-th write is the n-th file's; elsewhere an earlier one's.
        ASSERT_TRUE(run.out.ends_with(ErrorBox(kWriteError))) << Readable(run.out);
        EXPECT_TRUE(StartsWithBytes(run.out.substr(0, run.out.size() - ErrorBox(kWriteError).size()), upTo));
      }
      ExpectOnlyWholeFiles(z, scene, expected);
    }
  }

  // A refused rename whose temporary file cannot be removed either: it is
  // left, never shown to DOS, and the next run removes it.
  Clear(z);
  Lay(z.tree(), scene);
  const RunResult stuck = RunScene(z, scene, runner, {"host-rename@/NEW.2:1", "host-remove@/.~zc:1"});
#if defined(_WIN32)
  EXPECT_EQ(stuck.exitCode, 1);
#else
  EXPECT_EQ(stuck.exitCode, 101);
#endif
  ASSERT_EQ(TemporaryFiles(z.tree().Snapshot()).size(), 1u);
  ExpectARepeatedRunGivesTheFullPacket(z, scene, expected, {"--count"});
  EXPECT_EQ(TemporaryFiles(z.tree().Snapshot()), std::vector<std::string>{});

  // No lock to be had: the run goes on without it.
  Clear(z);
  Lay(z.tree(), scene);
  const TreeSnapshot before = z.tree().Snapshot();
  const RunResult unlocked = RunScene(z, scene, runner, {"host-lock:1"});
  EXPECT_EQ(unlocked.exitCode, 0);
  EXPECT_TRUE(SameBytes(checks + expected.out, unlocked.out));
  EXPECT_EQ(NewFilesIn(z.tree().Snapshot(), scene.NewDir(), "NEW"), expected.newFiles);
}

}  // namespace
}  // namespace zelm::test::hardening
