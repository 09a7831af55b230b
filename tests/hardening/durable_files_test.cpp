// Files that stay whole past the end of the process: after a power cut a
// few seconds after a conversion, and with no more disk space than their
// bytes need after a kill -9 right behind the last close.
//
// The power cut is made on a real file system: an ext4 image on a loop
// device, mounted with commit=1 (names reach the journal within a second,
// while the bytes wait for the host's write-back, here minutes), the image
// file copied as it stands, and the copy mounted as the machine would mount
// the disk after the cut. The mounts live in a mount namespace of the test
// process's own, and `mount -o loop` makes loop devices that go with their
// mount, so nothing stays mounted or attached even when the test is killed;
// the image files of a killed test are removed by the next one. Needs root,
// /dev/loop-control, mkfs.ext4 (e2fsprogs) and mount (util-linux); skipped,
// saying why, where one of them is missing.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hardening/hardening_support.h"
#include "harness/compare.h"
#include "harness/console_texts.h"
#include "packet/packet_builder.h"
#include "support/dos_literal.h"

namespace zelm::test::hardening {
namespace {

namespace fs = std::filesystem;
namespace pb = zelm::packet;

constexpr std::string_view kWorkPrefix = "zelm-power-cut-";

// A small test file (`large` false: 20 short questions, some 2 KB) or a
// large one (255 questions of five texts of 240 bytes, some 300 KB).
pb::TestFile TestOf(int seed, bool large) {
  pb::TestFile test;
  test.header.block = pb::Block(seed);
  test.texts = {"Тема " + std::to_string(seed), "", "Составил: Петрова"};
  const int questions = large ? 255 : 20;
  const std::string text(large ? 240 : 60, static_cast<char>('a' + seed % 26));
  for (int q = 0; q < questions; ++q) {
    const std::string answer = large ? text : "да";
    test.questions.items.push_back(
        {{"Вопрос " + std::to_string(q) + ": " + text, answer, answer, answer, answer},
         static_cast<std::uint16_t>(0x0101 + q)});
  }
  test.questions.limit = static_cast<std::int16_t>(std::max(questions, 1));
  test.marks = pb::MarkList{.items = {{"отлично", "90"}}, .limit = 2, .delta = 2};
  return test;
}

// An old packet of `tests` tests in slots 1..tests, test `slot` large where `large(slot)`.
Scene PacketScene(int tests, const std::function<bool(int slot)>& large) {
  return PacketOfTests(tests, [&](int slot) { return TestOf(slot, large(slot)); });
}

// The files below a directory of the host whose names are "NEW.<extension>", by extension.
std::map<std::string, fs::path> NamedFiles(const fs::path& directory) {
  std::map<std::string, fs::path> files;
  if (!fs::is_directory(directory)) return files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("NEW.")) files[name.substr(4)] = entry.path();
  }
  return files;
}

// How many bytes of disk space a host file holds beyond what its size
// needs, with one block allowed for the host's own bookkeeping of a larger file.
std::int64_t HeldBeyondItsSize(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return -1;
  const std::int64_t block = status.st_blksize;
  const std::int64_t needs = (status.st_size + block - 1) / block * block + block;
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(status.st_blocks) * 512 - needs);
}

// How the run that wrote a directory ended.
enum class Ended {
  kThrough,   // every expected file is there
  kByKill,    // no new packet file: it takes its name last, at the end
  kBySignal,  // the new packet file only where the signal came after its
              // close, and then every other file with it
};

// Checks the new files in `directory` against a conversion's expected ones:
// each file under its own name whole and holding no more space than its
// bytes need, and the files there as the run's end lets them be.
::testing::AssertionResult WholeOrAbsent(const fs::path& directory, const ExpectedRun& expected, Ended ended) {
  const bool all = ended == Ended::kThrough || (ended == Ended::kBySignal && NamedFiles(directory).contains("TST"));
  const std::map<std::string, fs::path> found = NamedFiles(directory);
  std::string problems;
  for (const auto& [extension, path] : found) {
    const auto whole = expected.newFiles.find(extension);
    if (whole == expected.newFiles.end()) {
      problems += "NEW." + extension + " was never written; ";
      continue;
    }
    const std::string bytes = ReadFile(path.string());
    if (bytes != whole->second)
      problems += "NEW." + extension + " holds " + std::to_string(bytes.size()) + " bytes, not the " +
                  std::to_string(whole->second.size()) + " converted" +
                  (bytes.find_first_not_of('\0') == std::string::npos ? " (all zero)" : "") + "; ";
    if (const std::int64_t beyond = HeldBeyondItsSize(path); beyond != 0)
      problems += "NEW." + extension + " holds " + std::to_string(beyond) + " bytes of disk beyond its size; ";
  }
  if (all)
    for (const auto& [extension, bytes] : expected.newFiles)
      if (!found.contains(extension)) problems += "NEW." + extension + " is missing; ";
  if (ended == Ended::kByKill && found.contains("TST")) problems += "NEW.TST of a killed run; ";
  if (problems.empty()) return ::testing::AssertionSuccess() << found.size() << " files whole";
  return ::testing::AssertionFailure() << directory.string() << ": " << problems;
}

// A shell command, with the system's administration programs on its path;
// true when it succeeded. Its output goes to `output`.
bool Shell(const std::string& command, std::string& output) {
  const RunResult run = RunProgram("/bin/sh", {"-c", "PATH=/usr/sbin:/sbin:$PATH; " + command}, "/");
  output = run.out + run.err;
  return run.exitCode == 0;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Work directories of tests that were killed: nothing is mounted on them any
// more (their mounts went with their namespace), so they can simply go.
void RemoveKilledTestsWork() {
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kWorkPrefix)) continue;
    const int pid = std::atoi(name.c_str() + kWorkPrefix.size());
    if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM)) continue;  // its test still runs
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

// A directory of the test's own for the image files, removed at the end.
class WorkDirectory {
 public:
  WorkDirectory() : path_(fs::temp_directory_path() / (std::string(kWorkPrefix) + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~WorkDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An ext4 image mounted through a loop device of its own, unmounted (and
// the loop device with it) when this ends.
class Mounted {
 public:
  // Empty `why` when it is mounted; otherwise what failed.
  Mounted(const fs::path& image, const fs::path& at, const std::string& options, std::string& why) : at_(at) {
    fs::create_directories(at);
    std::string output;
    if (!Shell("mount -t ext4 -o loop," + options + " " + Quoted(image) + " " + Quoted(at), output)) {
      why = "mount -o loop failed: " + output;
      return;
    }
    mounted_ = true;
  }
  ~Mounted() {
    if (mounted_ && ::umount2(at_.c_str(), 0) != 0) ::umount2(at_.c_str(), MNT_DETACH);
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Whether this test can mount file systems of its own; why not otherwise.
// From here on the process has a mount namespace of its own, whose mounts
// no other process sees and which go when the process ends.
bool TakeOwnMounts(std::string& why) {
  if (::geteuid() != 0) {
    why = "not root: no loop device can be set up";
    return false;
  }
  if (::access("/dev/loop-control", F_OK) != 0) {
    why = "no /dev/loop-control: this host gives no loop devices";
    return false;
  }
  std::string output;
  if (!Shell("command -v mkfs.ext4 && command -v mount", output)) {
    why = "mkfs.ext4 (e2fsprogs) or mount (util-linux) is missing";
    return false;
  }
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("no mount namespace of the test's own: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Puts what the host holds of a file system on its disk: the old packet and
// the program are there before the conversion starts.
void SyncFileSystem(const fs::path& at) {
  const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::syncfs(fd), 0);
  ::close(fd);
}

// 40 tests, every tenth one large (several full write buffers, a
// reservation that grows), the others small, the first of them reserving
// as much as the large file before it and giving most of it back.
Scene FortyTests() {
  return PacketScene(40, [](int slot) { return slot % 10 == 0; });
}

TEST(PowerCut, AfterTheCutEveryFileUnderItsNameIsWholeAndASuccessfulRunKeepsThemAll) {
  std::string why;
  if (!TakeOwnMounts(why)) GTEST_SKIP() << why;
  RemoveKilledTestsWork();
  const WorkDirectory work;
  const fs::path image = work.path() / "disk.img";
  const fs::path copy = work.path() / "disk-after-the-cut.img";
  { std::ofstream{image}; }
  fs::resize_file(image, 64 << 20);
  std::string output;
  if (!Shell("mkfs.ext4 -q -F -b 4096 -E lazy_itable_init=0,lazy_journal_init=0 " + Quoted(image), output))
    GTEST_SKIP() << "mkfs.ext4 failed: " << output;

  // The Zelm tree lies on the image, mounted over the tree's root (and
  // unmounted before the tree goes).
  ZelmTree z;
  const Mounted live(image, z.tree().root(), "commit=1", why);
  if (!live.mounted()) GTEST_SKIP() << why;
  z.tree().InstallProgram(z.zelmDir());
  const Scene scene = FortyTests();
  const ExpectedRun expected = Expect(ModelOf(z, scene));

  // A run killed half-way (its files moved aside), then a whole run.
  Lay(z.tree(), scene);
  SyncFileSystem(z.tree().root());
  RunOptions options;
  options.signalCue = RunOptions::Cue{SIGKILL, std::string(" ? Новый файл теста: "_dos), 25};
  const RunResult killed = z.Run(Parameters(z, scene), z.zelmDir(), options);
  ASSERT_EQ(killed.signal, SIGKILL) << "the run ended before the kill: " << Readable(killed.out);
  fs::rename(z.tree().Path("zelm/PACKETS"), z.tree().Path("killed"));
  // One ended by SIGTERM half-way: the files it closed take their names on
  // its way out, their bytes on the disk first.
  options.signalCue = RunOptions::Cue{SIGTERM, std::string(" ? Новый файл теста: "_dos), 25};
  const RunResult ended = z.Run(Parameters(z, scene), z.zelmDir(), options);
  ASSERT_EQ(ended.signal, SIGTERM) << "the run ended before the signal: " << Readable(ended.out);
  fs::rename(z.tree().Path("zelm/PACKETS"), z.tree().Path("ended"));
  const TreeSnapshot before = z.tree().Snapshot();
  const RunResult run = RunScene(z, scene, z.program());
  ASSERT_TRUE(CheckRun(z, scene, expected, run, before, z.tree().Snapshot()));

  // The journal takes the names within a second; the bytes are the host's
  // to write back when it likes. The cut comes now.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  fs::copy_file(image, copy);
  // Mounted as the disk would be after the cut: the journal replayed.
  const Mounted after(copy, work.path() / "after", "rw", why);
  ASSERT_TRUE(after.mounted()) << why;
  EXPECT_TRUE(WholeOrAbsent(work.path() / "after" / scene.NewDir(), expected, Ended::kThrough));
  EXPECT_TRUE(WholeOrAbsent(work.path() / "after" / "killed" / "NEW", expected, Ended::kByKill));
  EXPECT_TRUE(WholeOrAbsent(work.path() / "after" / "ended" / "NEW", expected, Ended::kBySignal));
  EXPECT_GE(NamedFiles(work.path() / "after" / "ended" / "NEW").size(), 24u);
}

// An ending signal after some test files were closed: they keep their
// names, whole; the file still open and every temporary file are gone.
TEST(SignalNames, FilesClosedBeforeAnEndingSignalTakeTheirNames) {
  ZelmTree z;
  const Scene scene = PacketScene(8, [](int slot) { return slot % 3 == 0; });
  const ExpectedRun expected = Expect(ModelOf(z, scene));
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    Clear(z);
    Lay(z.tree(), scene);
    RunOptions options;
    options.signalCue = RunOptions::Cue{signal, std::string(" ? Новый файл теста: "_dos), 4};
    const RunResult run = z.Run(Parameters(z, scene), z.zelmDir(), options);
    ASSERT_EQ(run.signal, signal) << "the run ended before the signal: " << Readable(run.out);
    const fs::path directory = z.tree().Path(scene.NewDir());
    EXPECT_TRUE(WholeOrAbsent(directory, expected, Ended::kBySignal));
    const std::map<std::string, fs::path> named = NamedFiles(directory);
    for (const std::string extension : {"1", "2", "3"}) EXPECT_TRUE(named.contains(extension)) << extension;
    for (const auto& entry : fs::directory_iterator(directory))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".~zc")) << entry.path();
  }
}

// A kill -9 right behind the last close finds the space reserved past each
// file's end already given back: the small files, which reserve as much as
// the large file before them, the new packet file (after a large test file)
// above all.
TEST(SpaceAtClose, AKillRightAfterTheLastCloseLeavesNoFileHoldingMoreThanItsBytes) {
  ZelmTree z;
  const Scene scene = PacketScene(12, [](int slot) { return slot % 2 == 0; });
  const ExpectedRun expected = Expect(ModelOf(z, scene));
  // The second "...Завершена": the conversion's own, behind the new packet file's close.
  const std::string done = std::string("\t...Завершена "_dos);
  int ran = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    Clear(z);
    Lay(z.tree(), scene);
    RunOptions options;
    options.signalCue = RunOptions::Cue{SIGKILL, done, 2};
    const RunResult run = z.Run(Parameters(z, scene), z.zelmDir(), options);
    if (run.signal == SIGKILL) ++ran;
    // Killed, it leaves its files under their temporary names (the next
    // run removes them); through, every file under its name.
    EXPECT_TRUE(WholeOrAbsent(z.tree().Path(scene.NewDir()), expected,
                              run.signal == SIGKILL ? Ended::kByKill : Ended::kThrough));
    for (const auto& left : fs::directory_iterator(z.tree().Path(scene.NewDir())))
      EXPECT_EQ(HeldBeyondItsSize(left.path()), 0) << left.path();
  }
  EXPECT_GT(ran, 0) << "every run ended before the kill";
}

// A flush that the host refuses, at the host seam: a file whose bytes are
// not on the disk never takes its name, and where the bytes, a name or the
// names themselves cannot be put there, at the run's very end, the run is
// no success (run-time error 101, a disk write error, after the last line).
TEST(FlushFaults, WhatCannotBeFlushedIsNeverReportedAsDone) {
  ZelmTree z;
  const std::string runner = InstallFaultRunner(z);
  const Scene scene = PacketScene(3, [](int) { return false; });
  const ExpectedRun expected = Expect(ModelOf(z, scene));
  const std::string whole = ChecksOutput(z, scene) + expected.out;
  const std::string failed = whole + "Runtime error 101 at 0000:0000.\r\n";
  // At the end the bytes of the files closed are flushed at once, then they
  // take their names, NEW.1 first and NEW.TST fourth, then the directory
  // itself is flushed.
  const struct {
    std::string fault;
    std::string out;
    int exitCode;
    std::vector<std::string> kept;
  } cases[] = {
      {"host-flush@/PACKETS/NEW:1", failed, 101, {}},
      {"host-rename@/PACKETS/NEW/:3", failed, 101, {"1", "2"}},
      {"host-flushdir@/PACKETS/NEW:1", failed, 101, {"1", "2", "3", "TST"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Clear(z);
    Lay(z.tree(), scene);
    const RunResult run = RunScene(z, scene, runner, {c.fault});
    EXPECT_NE(run.err.find("fired host-"), std::string::npos) << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(SameBytes(c.out, run.out));
    std::map<std::string, std::string> kept;
    for (const std::string& extension : c.kept) kept[extension] = expected.newFiles.at(extension);
    std::map<std::string, std::string> found;
    for (const auto& [extension, path] : NamedFiles(z.tree().Path(scene.NewDir())))
      found[extension] = ReadFile(path.string());
    EXPECT_EQ(found, kept);
  }
}

}  // namespace
}  // namespace zelm::test::hardening
