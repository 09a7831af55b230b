// zelmbatch ZELMDIR SOURCE... as a user runs it on a CD: the packets of a
// read-only directory anywhere, converted with exactly the bytes that
// zelmconv gives for the same packet copied into the Zelm directory, the
// source byte- and time-unchanged; and the names of zelmbatch's own.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_fixture.h"
#include "encoding/codepage.h"
#include "harness/compare.h"
#include "support/dos_literal.h"

namespace fs = std::filesystem;

namespace zelm::test::batch {
namespace {

using namespace packet;

// Writes the packets below a tree directory, outside the Zelm directory.
void LayAt(ZelmTree& z, const std::string& root, const std::vector<OldPacket>& packets) {
  // The packet file and its test files share one base path and differ only in the extension, so a
  // test file of the packet is found by its name alone.
  for (const OldPacket& old : packets) {
    const std::string base = root + "/" + old.directory + "/" + old.name;
    z.tree().Write(base + ".TST", PacketFileBytes(old.packet, Layout::k20x));
    // The slot number is the extension: PHYSICS with the slots 1 and 2 gives PHYSICS.1 and
    // PHYSICS.2 beside PHYSICS.TST.
    for (const auto& [slot, bytes] : old.testFiles) z.tree().Write(base + "." + std::to_string(slot), bytes);
  }
}

// chmod -R a-w (or u+w, `writable`) on a tree directory.
void ChmodTree(const ZelmTree& z, const std::string& root, bool writable) {
  // The two directions do not mirror each other: write permission is taken from owner, group and
  // others but given back to the owner alone. That is enough to remove the tree, but the earlier
  // modes do not come back, so a snapshot that counts must be taken before the tree is made
  // writable.
  const fs::path top = z.tree().Path(root);
  const auto change = [writable](const fs::path& path) {
    if (writable) {
      fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    } else {
      fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
  };
  // The recursive iterator yields what lies below `top` but not `top` itself, so the directory
  // needs its own call, here or behind the loop.
  if (writable) change(top);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) change(entry.path());
  if (!writable) change(top);
}

// Every entry below a tree directory with its modification time, in nanoseconds.
std::map<std::string, long long> Times(const ZelmTree& z, const std::string& root) {
  // Directories are in the map beside the files, and this matters: a file that is created in a
  // source directory and removed again leaves no trace in a listing, but it does move the
  // directory's modification time.
  std::map<std::string, long long> times;
  const std::string top = z.tree().Path(root);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
    struct stat info {};
    // lstat looks at a link itself and not at its target. An entry that cannot be read gets no
    // key, so it shows up as a difference when two maps are compared. Seconds and nanoseconds
    // become one number: 2 s and 5 ns give 2000000005.
    if (lstat(entry.path().c_str(), &info) == 0)
      times[entry.path().string()] = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
  }
  // The iterator leaves out the top directory, so it is added by hand. Its key is there with 0
  // even when lstat fails.
  times[top] = 0;
  struct stat info {};
  if (lstat(top.c_str(), &info) == 0) times[top] = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
  return times;
}

// A packet of a source as zelmconv converts it once copied, with write
// permission, into PACKETS.n of the Zelm directory (which has none before).
struct Copied {
  std::string directory;  // tree path of the packet's directory
  std::string name;       // the packet file's name without ".TST"
  // The n of PACKETS.n that the copy is laid into, which is how zelmconv learns the form of the
  // questions. For a packet from a directory that names no form, it has to be the number the batch
  // is given with --form.
  int form;
  std::string newName = {};
};

// What zelmconv makes of each copy, run from `marks` (a tree path: MARKS.ZL
// is read there), the copies then removed: the tree that a batch on the
// source must leave.
void ConvertCopies(ZelmTree& z, const std::vector<Copied>& packets, const std::string& marks = "zelm") {
  // The packets go one at a time: lay the copy, convert it, remove it. Two packets of the same
  // form thus find no PACKETS.n left from the one before, which the check below insists on.
  for (const Copied& packet : packets) {
    const std::string form = "PACKETS." + std::to_string(packet.form);
    // The directory is removed whole at the end, so one that the tree had before would be lost
    // with the copies. The assertion stops this helper only; the calling test goes on and fails.
    ASSERT_FALSE(z.tree().Exists("zelm/" + form));
    // Only the packet's own directory is searched, not those below it: a packet and its test files
    // lie side by side.
    for (const fs::directory_entry& entry : fs::directory_iterator(z.tree().Path(packet.directory))) {
      const std::string file = entry.path().filename().string();
      // The dot belongs to the prefix: "PHYSICS." takes PHYSICS.TST and PHYSICS.1 but leaves a
      // PHYSICS2.TST alone. Contents are read and written anew, not copied with their attributes,
      // so the copy does not inherit the source's read-only mode.
      if (file.starts_with(packet.name + "."))
        z.tree().Write("zelm/" + form + "/" + file, z.tree().Read(packet.directory + "/" + file));
    }
    // Without a new name zelmconv gets the path alone and keeps the old name; with one, the name
    // follows as a second argument.
    std::vector<std::string> args = {z.tree().Path("zelm/" + form + "/" + packet.name + ".TST")};
    if (!packet.newName.empty()) args.push_back(packet.newName);
    EXPECT_EQ(z.Run(args, marks).exitCode, 0) << packet.name;
    // The batch leaves no copy behind either, so a copy left here would appear as a difference
    // between the two trees.
    z.tree().Remove("zelm/" + form);
  }
}

// For runs that got as far as a report. Standard error has to be empty for exit code 1 too:
// packets that could not be converted are told in the report on standard output, while a wrong
// command line ends with 2 and writes to standard error, and is checked separately.
void ExpectExit(const RunResult& run, int code) {
  EXPECT_EQ(run.exitCode, code);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.err, "");
}

// The CD of an old installation: packets in the three forms, one two levels
// down, one test without marks, one entry whose test file the converter
// makes (its slot stored as 0), and files that are no packets.
std::vector<OldPacket> Cd() {
  // CHEMIST's packet lists two tests, but the file for slot 0 is taken away again. The report
  // therefore counts two tests and only 3 questions for it, where PHYSICS with two test files has
  // 6.
  OldPacket chemist = SamplePacket("ZELM/PACKETS.2", "CHEMIST", {1, 0});
  chemist.testFiles.erase(0);
  return {SamplePacket("ZELM/PACKETS.1", "PHYSICS", {1, 2}, {2}), chemist,
          SamplePacket("ARCHIVE/1998/OLD.3", "HISTORY", {4}, {}, 5)};
}

// Must agree with Cd(): the same three packets, with the tree path the CD is laid under and the
// form that their directory's extension gives. A packet added there needs a line here and in
// CdReport.
const std::vector<Copied> kCdCopies = {{"cd/ARCHIVE/1998/OLD.3", "HISTORY", 3},
                                       {"cd/ZELM/PACKETS.1", "PHYSICS", 1},
                                       {"cd/ZELM/PACKETS.2", "CHEMIST", 2}};

std::string CdReport(const std::string& zelm, const std::string& cd) {
  const std::string plan =
      "Каталог Zelm: " + zelm + "\n"
      "MARKS.ZL: " + zelm + "/MARKS.ZL, оценок 2\n"
      "Пакетов: 3. План:\n"
      "  конвертировать: " + cd + "/ARCHIVE/1998/OLD.3/HISTORY.TST -> PACKETS/HISTORY/HISTORY.TST "
      "(тестов 1, вопросов 5)\n"
      "  конвертировать: " + cd + "/ZELM/PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST "
      "(тестов 2, вопросов 6; оценки из MARKS.ZL для теста 2)\n"
      "  конвертировать: " + cd + "/ZELM/PACKETS.2/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST "
      "(тестов 2, вопросов 3)\n";
  return plan +
         "Конвертация:\n"
         "конвертирован и проверен: " + cd + "/ARCHIVE/1998/OLD.3/HISTORY.TST -> PACKETS/HISTORY/HISTORY.TST: "
         "тестов 1, вопросов 5\n"
         "конвертирован и проверен: " + cd + "/ZELM/PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST: "
         "тестов 2, вопросов 6; оценки из MARKS.ZL для теста 2\n"
         "конвертирован и проверен: " + cd + "/ZELM/PACKETS.2/CHEMIST.TST -> PACKETS/CHEMIST/CHEMIST.TST: "
         "тестов 2, вопросов 3\n"
         "Итого: пакетов 3, конвертировано 3, пропущено 0, не конвертировано 0.\n";
}

// Lays the CD in both trees, the Zelm directory's MARKS.ZL beside.
void LayCd(ZelmTree& batch, ZelmTree& single) {
  // Both trees get the CD, although only the batch reads it in place, because whole trees are
  // compared at the end. README.TXT lies among the packets and must not change the count of 3.
  for (ZelmTree* z : {&batch, &single}) {
    LayAt(*z, "cd", Cd());
    z->tree().Write("cd/ZELM/README.TXT", "not a packet");
    z->tree().Write("zelm/MARKS.ZL", MarksFileBytes(SampleMarks()));
  }
}

TEST(BatchSource, AReadOnlyCdIsConvertedAsZelmconvConvertsItsCopyAndStaysUnchanged) {
  ZelmTree batch, single;
  LayCd(batch, single);
  // Both trees lose write permission, since the snapshots compared at the end hold the modes as
  // well. This has to come before the first snapshot, or the change of mode itself would count as
  // a difference.
  for (ZelmTree* z : {&batch, &single}) ChmodTree(*z, "cd", false);
  const TreeSnapshot cdBefore = batch.tree().Snapshot();
  const auto timesBefore = Times(batch, "cd");

  // As she types it, from her home directory: zelmbatch ~/zelm /media/cdrom;
  // a dry run first, which writes nothing, not even a copy.
  const RunResult dryRun = RunBatch(batch, {"--dry-run", "zelm", "cd"}, ".");
  // Taken between the two runs: once the real run has written its packets, nothing could tell what
  // the dry run left behind.
  const TreeSnapshot afterDryRun = batch.tree().Snapshot();
  const RunResult run = RunBatch(batch, {"zelm", "cd"}, ".");

  const std::string report = CdReport(batch.tree().Path("zelm"), batch.tree().Path("cd"));
  // The expected text is cut from the full report, so plan and dry run cannot drift apart:
  // everything before "Конвертация:" and then the dry run's own total line.
  EXPECT_TRUE(SameBytes(report.substr(0, report.find("Конвертация:\n")) +
                            "Итого: пакетов 3; пробный прогон, ничего не записано.\n",
                        dryRun.out));
  ExpectExit(dryRun, 0);
  EXPECT_TRUE(SameTree(cdBefore, afterDryRun));
  EXPECT_TRUE(SameBytes(report, run.out));
  ExpectExit(run, 0);
  // Compared apart from the snapshots: a file rewritten with the same bytes would pass a
  // comparison of contents but not one of times.
  EXPECT_EQ(Times(batch, "cd"), timesBefore);
  ConvertCopies(single, kCdCopies);
  // The same files, byte for byte; the CD as it was (its modes too); no copy left.
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
  const TreeSnapshot after = batch.tree().Snapshot();
  // The comparison above sets this CD against the one in the other tree; this loop sets it against
  // its own state before the runs. at() throws for an entry that is gone, which fails the test as
  // well.
  for (const auto& [path, entry] : cdBefore) {
    if (path.starts_with("cd")) {
      EXPECT_EQ(after.at(path), entry) << path;
    }
  }
  for (ZelmTree* z : {&batch, &single}) ChmodTree(*z, "cd", true);  // so that the tree can be removed
}

// Mounts the tree's cd at media/cdrom, read-only; why it could not, if it
// could not. The mount is this test process's own (and its children's): it
// goes with it.
std::string MountCdReadOnly(ZelmTree& batch) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("no mount namespace of its own here (needs CAP_SYS_ADMIN): ") + std::strerror(errno);
  batch.tree().MakeDir("media/cdrom");
  const std::string cd = batch.tree().Path("media/cdrom");
  if (mount(batch.tree().Path("cd").c_str(), cd.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, cd.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return std::string("a read-only bind mount is not allowed here: ") + std::strerror(errno);
  return {};
}

// After a batch from the CD that MountCdReadOnly mounted: the CD's times as
// they were; and once it is unmounted, the batch's tree is zelmconv's of
// copies of the CD's packets, byte for byte.
void ExpectTheMountedCdUnchangedAndTheCopiesConverted(ZelmTree& batch, ZelmTree& single,
                                                      const std::map<std::string, long long>& timesBefore) {
  EXPECT_EQ(Times(batch, "media/cdrom"), timesBefore);
  ASSERT_EQ(umount(batch.tree().Path("media/cdrom").c_str()), 0);
  batch.tree().Remove("media");
  ConvertCopies(single, kCdCopies);
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
}

TEST(BatchSource, AReadOnlyBindMountIsConvertedAsZelmconvConvertsItsCopy) {
  ZelmTree batch, single;
  LayCd(batch, single);
  const std::string cd = batch.tree().Path("media/cdrom");
  if (const std::string why = MountCdReadOnly(batch); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NE(access((cd + "/ZELM/PACKETS.1/PHYSICS.1").c_str(), W_OK), 0) << "the mount is read-only";
  const auto timesBefore = Times(batch, "media/cdrom");

  // The CD taken for the Zelm directory says what to type instead.
  const RunResult mistaken = RunBatch(batch, {cd}, ".");
  const RunResult run = RunBatch(batch, {"zelm", cd}, ".");

  EXPECT_EQ(mistaken.exitCode, 2);
  EXPECT_EQ(mistaken.out, "");
  EXPECT_TRUE(StartsWithBytes("zelmbatch: каталог Zelm " + cd + " только для чтения (компакт-диск?); конвертируйте "
                              "из него в свой каталог Zelm: zelmbatch КАТАЛОГ_ZELM " + cd + "\nВызов: zelmbatch",
                              mistaken.err));
  EXPECT_TRUE(SameBytes(CdReport(batch.tree().Path("zelm"), cd), run.out));
  ExpectExit(run, 0);
  ExpectTheMountedCdUnchangedAndTheCopiesConverted(batch, single, timesBefore);
}

// A CD's packets that the conversion only reads are read where they lie:
// no private copy is made or opened for them (CHEMIST, beside which the
// conversion makes a test file, has one), every old file is opened for
// reading only, and the new packets are zelmconv's of a copy, byte for byte.
TEST(BatchSource, AReadOnlyBindMountIsReadWhereItLiesWithNoCopy) {
  ZelmTree batch, single;
  LayCd(batch, single);
  const std::string cd = batch.tree().Path("media/cdrom");
  if (const std::string why = MountCdReadOnly(batch); !why.empty()) GTEST_SKIP() << why;
  const auto timesBefore = Times(batch, "media/cdrom");

  RunResult run;
  std::vector<std::string> lines;
  if (!RunBatchTraced(batch, {"zelm", cd}, ".", "openat,mkdir", run, lines)) GTEST_SKIP() << "strace is not installed";

  EXPECT_TRUE(SameBytes(CdReport(batch.tree().Path("zelm"), cd), run.out));
  ExpectExit(run, 0);
  int oldFilesOpened = 0, copied = 0;
  for (const std::string& line : lines) {
    for (const char* readOnly : {"PACKETS.1/PHYSICS", "PACKETS.3/HISTORY"})
      EXPECT_EQ(line.find(std::string(".ZELMBATCH-SOURCE/") + readOnly), std::string::npos) << line;
    copied += line.find(".ZELMBATCH-SOURCE/PACKETS.2/CHEMIST.TST\"") != std::string::npos &&
                      line.find("O_CREAT") != std::string::npos
                  ? 1
                  : 0;
    if (line.find("openat(") == std::string::npos || line.find("\"" + cd + "/") == std::string::npos) continue;
    ++oldFilesOpened;
    EXPECT_NE(line.find("O_RDONLY"), std::string::npos) << line;
  }
  EXPECT_GT(oldFilesOpened, 0);
  EXPECT_EQ(copied, 1);
  ExpectTheMountedCdUnchangedAndTheCopiesConverted(batch, single, timesBefore);
}

// A file system of its own, mounted on a tree directory for the test
// process (and its children) alone, unmounted when it goes.
class SmallDisk {
 public:
  // Empty `why` when a tmpfs of `size` (as mount takes it: "1m") is mounted on `at`.
  SmallDisk(const std::string& at, const std::string& size) : at_(at) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      why = std::string("no mount namespace of its own here (needs CAP_SYS_ADMIN): ") + std::strerror(errno);
    else if (mount("zelm-test", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
      why = std::string("no tmpfs here: ") + std::strerror(errno);
    else
      mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) umount(at_.c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  std::uint64_t Free() const { return fs::space(at_).available; }
  std::string why;

 private:
  std::string at_;
  bool mounted_ = false;
};

// A packet with a test of no slot and no file, whose file the conversion
// makes beside the old packet: a CD's such packet is converted from a copy.
OldPacket WithTestToMake(OldPacket old) {
  old.packet.tests.items.push_back({.header = old.packet.tests.items.front().header, .slot = 0});
  return old;
}

// A CD's packet whose test file holds 2 MiB of bytes behind its objects,
// converted from a copy.
void LayLargeCdPacket(ZelmTree& z) {
  LayAt(z, "cd", {WithTestToMake(SamplePacket("PACKETS.1", "PHYSICS", {1}))});
  z.tree().Write("cd/PACKETS.1/PHYSICS.1", z.tree().Read("cd/PACKETS.1/PHYSICS.1") + std::string(2 << 20, 'x'));
  ChmodTree(z, "cd", false);
}

// A CD without Rock Ridge, as Linux shows it: every name in small letters.
// Its folders, packets and --marks typed as the CD's label shows them (in
// capitals) are found as the converter finds names, letter case ignored,
// and the report names each as it stands on the disk.
TEST(BatchSource, ACdInSmallLettersIsTakenByNamesInCapitals) {
  ZelmTree z;
  LayAt(z, "media/cdrom", {SamplePacket("packets.3", "chem", {1}, {1})});
  fs::rename(z.tree().Path("media/cdrom/packets.3/chem.TST"), z.tree().Path("media/cdrom/packets.3/chem.tst"));
  z.tree().Write("media/cdrom/marks.zl", MarksFileBytes(SampleMarks()));
  ChmodTree(z, "media", false);
  const std::string cd = z.tree().Path("media/cdrom");
  const std::string zelm = z.tree().Path("zelm");
  const std::string packet = cd + "/packets.3/chem.tst";
  const auto report = [&](const std::string& marks) {
    return "Каталог Zelm: " + zelm + "\nMARKS.ZL: " + marks + ", оценок 2\nПакетов: 1. План:\n"
           "  конвертировать: " + packet + " -> PACKETS/CHEM/CHEM.TST (тестов 1, вопросов 3; оценки из MARKS.ZL для "
           "теста 1)\nКонвертация:\nконвертирован и проверен: " + packet + " -> PACKETS/CHEM/CHEM.TST: тестов 1, вопросов 3; "
           "оценки из MARKS.ZL для теста 1\nИтого: пакетов 1, конвертировано 1, пропущено 0, не конвертировано 0.\n";
  };
  const struct {
    std::vector<std::string> args;
    std::string marks;  // the MARKS.ZL that the report names
  } cases[] = {
      {{"zelm", "media/cdrom/PACKETS.3"}, cd + "/marks.zl"},
      {{"zelm", "media/CDROM"}, cd + "/marks.zl"},
      {{"zelm", "media/cdrom/PACKETS.3/CHEM.TST"}, cd + "/marks.zl"},
      {{"zelm", "media/CDROM/packets.3/Chem.Tst"}, cd + "/marks.zl"},
      {{"--marks", "MEDIA/CDROM", "zelm", cd + "/PACKETS.3"}, cd + "/marks.zl"},
  };
  for (const auto& c : cases) {
    const RunResult run = RunBatch(z, c.args, ".");
    EXPECT_TRUE(SameBytes(report(c.marks), run.out)) << c.args[1];
    ExpectExit(run, 0);
    z.tree().Remove("zelm/PACKETS");
  }
  // A name in no letter case is still not there.
  const RunResult missing = RunBatch(z, {"zelm", "media/cdrom/PACKETS.4"}, ".");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(StartsWithBytes("zelmbatch: нет каталога media/cdrom/PACKETS.4\n", missing.err));
  ChmodTree(z, "media", true);
}

// A number as the report writes it: four digits together, longer ones in
// threes with blanks between (1 048 576).
std::string Grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() <= 4) return digits;
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), " ");
  return digits;
}

// The private copy of a CD's packet that does not fit on the Zelm
// directory's disk says so, with what it needs and what is free; past the
// file size limit of the process it says which file is too large. Nothing
// of the copy is left either way.
TEST(BatchSource, ACopyThatCannotBeMadeSaysWhy) {
  ZelmTree z;
  LayLargeCdPacket(z);
  const std::string packet = z.tree().Path("cd/PACKETS.1/PHYSICS.TST");
  const std::uint64_t testSize = fs::file_size(z.tree().Path("cd/PACKETS.1/PHYSICS.1"));
  const std::uint64_t needed = fs::file_size(packet) + testSize;
  const std::string failed = "не конвертирован: " + packet + ": не сделана копия пакета в каталоге Zelm: ";

  RunOptions limited;
  limited.maxFileSize = 1 << 20;
  const RunResult tooLarge = RunBatch(z, {"zelm", "cd"}, ".", limited);
  EXPECT_NE(tooLarge.out.find(failed + "файл PHYSICS.1 больше допустимого: в нём " + Grouped(testSize) +
                              " байт, а этой программе можно писать файлы до 1 048 576 байт (ulimit -f)\n"),
            std::string::npos)
      << tooLarge.out;
  ExpectExit(tooLarge, 1);
  EXPECT_FALSE(z.tree().Exists("zelm/.ZELMBATCH-SOURCE"));

  const SmallDisk disk(z.tree().Path("zelm"), "1m");
  if (!disk.why.empty()) {
    ChmodTree(z, "cd", true);
    GTEST_SKIP() << disk.why;
  }
  const std::uint64_t free = disk.Free();
  const RunResult full = RunBatch(z, {"zelm", "cd"}, ".");
  EXPECT_NE(full.out.find(failed + "на диске каталога Zelm нет места: пакету нужно " + Grouped(needed) +
                          " байт, а свободно " + Grouped(free) + "\n"),
            std::string::npos)
      << full.out;
  ExpectExit(full, 1);
  EXPECT_FALSE(z.tree().Exists("zelm/.ZELMBATCH-SOURCE"));
  EXPECT_EQ(disk.Free(), free);
  ChmodTree(z, "cd", true);
}

// A packet file with a sparse tail of 5 GiB copies as it is, holes and all:
// its copy fits on a disk of 4 MiB, and the packet converts.
TEST(BatchSource, ASparsePacketFileCopiesWithItsHoles) {
  ZelmTree z;
  LayAt(z, "cd", {WithTestToMake(SamplePacket("PACKETS.1", "PHYSICS", {1}))});
  fs::resize_file(z.tree().Path("cd/PACKETS.1/PHYSICS.TST"), std::uint64_t{5} << 30);
  ChmodTree(z, "cd", false);
  const SmallDisk disk(z.tree().Path("zelm"), "4m");
  if (!disk.why.empty()) {
    ChmodTree(z, "cd", true);
    GTEST_SKIP() << disk.why;
  }
  const std::string packet = z.tree().Path("cd/PACKETS.1/PHYSICS.TST");
  const RunResult run = RunBatch(z, {"zelm", "cd"}, ".");
  EXPECT_NE(run.out.find("\nконвертирован и проверен: " + packet + " -> PACKETS/PHYSICS/PHYSICS.TST: тестов 2, вопросов 3\n"),
            std::string::npos)
      << run.out;
  ExpectExit(run, 0);
  EXPECT_FALSE(z.tree().Exists("zelm/.ZELMBATCH-SOURCE"));
  ChmodTree(z, "cd", true);
}

TEST(BatchSource, APacketFileOutsideAFormDirectoryIsRefusedUnlessGivenAForm) {
  ZelmTree batch, single;
  for (ZelmTree* z : {&batch, &single}) {
    LayAt(*z, "cd", {SamplePacket("LOOSE", "PHYSICS", {1, 2}), SamplePacket("NOTES.4", "CHEMIST", {1})});
    ChmodTree(*z, "cd", false);
  }
  const std::string physics = batch.tree().Path("cd/LOOSE/PHYSICS.TST");
  const std::string chemist = batch.tree().Path("cd/NOTES.4/CHEMIST.TST");
  const std::string zelm = batch.tree().Path("zelm");
  // Beside the PACKETS.n directories there is no MARKS.ZL either: both places are named.
  const std::string head = "Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL, " +
                           batch.tree().Path("cd/MARKS.ZL") + ")\nПакетов: 2. План:\n";
  const std::string physicsLine =
      physics + ": каталог пакета не называет форму вопросов (расширение .1, .2 или .3); задайте её ключом --form N\n";
  const std::string chemistLine =
      chemist +
      ": каталог пакета не называет форму вопросов (расширение .1, .2 или .3, а не .4); задайте её ключом --form N\n";
  const TreeSnapshot before = batch.tree().Snapshot();

  const RunResult refused = RunBatch(batch, {"zelm", "cd/LOOSE/PHYSICS.TST", "cd/NOTES.4/CHEMIST.TST"}, ".");
  const TreeSnapshot afterRefusal = batch.tree().Snapshot();
  const RunResult given = RunBatch(batch, {"--form", "2", "zelm", "cd/LOOSE/PHYSICS.TST", "cd/NOTES.4/CHEMIST.TST"}, ".");

  EXPECT_TRUE(SameBytes(head + "  не конвертировать: " + physicsLine + "  не конвертировать: " + chemistLine +
                            "Конвертация:\n"
                            "не конвертирован: " + physicsLine + "не конвертирован: " + chemistLine +
                            "Итого: пакетов 2, конвертировано 0, пропущено 0, не конвертировано 2.\n",
                        refused.out));
  ExpectExit(refused, 1);
  EXPECT_TRUE(SameBytes(head +
                            "  конвертировать: " + physics + " -> PACKETS/PHYSICS/PHYSICS.TST (тестов 2, вопросов 6)\n"
                            "  конвертировать: " + chemist + " -> PACKETS/CHEMIST/CHEMIST.TST (тестов 1, вопросов 3)\n"
                            "Конвертация:\n"
                            "конвертирован и проверен: " + physics + " -> PACKETS/PHYSICS/PHYSICS.TST: тестов 2, вопросов 6\n"
                            "конвертирован и проверен: " + chemist + " -> PACKETS/CHEMIST/CHEMIST.TST: тестов 1, вопросов 3\n"
                            "Итого: пакетов 2, конвертировано 2, пропущено 0, не конвертировано 0.\n",
                        given.out));
  ExpectExit(given, 0);
  EXPECT_TRUE(SameTree(before, afterRefusal));
  ConvertCopies(single, {{"cd/LOOSE", "PHYSICS", 2}, {"cd/NOTES.4", "CHEMIST", 2}});
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
  for (ZelmTree* z : {&batch, &single}) ChmodTree(*z, "cd", true);
}

TEST(BatchNames, NameGivesAPacketTheNameZelmconvGivesItWhicheverWayItsPathIsWritten) {
  struct Case {
    std::string cwd;      // a tree path
    std::string zelm;     // the Zelm directory from there
    std::string oldPath;  // OLDPATH as typed
  };
  const Case cases[] = {
      {"zelm", ".", "PACKETS.2/PHYSICS.TST"},     // as the report shows it
      {"zelm", ".", "packets.2/physics"},         // letter case and .TST do not count
      {".", "zelm", "zelm/PACKETS.2/PHYSICS.TST"},  // a path from the current directory
      {".", "zelm", "PACKETS.2/Physics.tst"},     // the report's form from elsewhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldPath);
    ZelmTree batch, single;
    for (ZelmTree* z : {&batch, &single})
      Lay(*z, {SamplePacket("PACKETS.1", "PHYSICS", {1}), SamplePacket("PACKETS.2", "PHYSICS", {2, 3})});

    const RunResult run = RunBatch(batch, {"--name", c.oldPath + "=phys2", c.zelm}, c.cwd);

    EXPECT_TRUE(SameBytes(
        "  конвертировать: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST (тестов 1, вопросов 3)\n"
        "  конвертировать: PACKETS.2/PHYSICS.TST -> PACKETS/PHYS2/PHYS2.TST (тестов 2, вопросов 6)\n"
        "Конвертация:\n"
        "конвертирован и проверен: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST: тестов 1, вопросов 3\n"
        "конвертирован и проверен: PACKETS.2/PHYSICS.TST -> PACKETS/PHYS2/PHYS2.TST: тестов 2, вопросов 6\n"
        "Итого: пакетов 2, конвертировано 2, пропущено 0, не конвертировано 0.\n",
        run.out.substr(run.out.find("План:\n") + std::string("План:\n").size())));
    ExpectExit(run, 0);
    // The name in capitals, as DOS names are: zelmconv's directory and files agree then.
    ConvertEach(single, {"PACKETS.1/PHYSICS.TST"});
    EXPECT_EQ(single.Run({"PACKETS.2/PHYSICS.TST", "PHYS2"}).exitCode, 0);
    EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
  }
}

TEST(BatchNames, ANameThatZelmconvWouldChangeOrIgnoreIsRefusedWithItsRule) {
  ZelmTree z;
  Lay(z, {SamplePacket("PACKETS.1", "PHYSICS", {1}), SamplePacket("PACKETS.2", "PHYSICS", {2})});
  const TreeSnapshot before = z.tree().Snapshot();
  const std::string bad = "zelmbatch: --name PACKETS.2/PHYSICS.TST=";
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  const Case cases[] = {
      {{"--name", "PACKETS.2/PHYSICS.TST=PHYSICS22"},
       bad + "PHYSICS22: новое имя не годится: длиннее 8 символов: zelmconv обрезал бы его до PHYSICS2\n"},
      {{"--name", "PACKETS.2/PHYSICS.TST=ФИЗИКАХИМИЯ"},
       bad + "ФИЗИКАХИМИЯ: новое имя не годится: длиннее 8 символов: zelmconv обрезал бы его до ФИЗИКАХИ\n"},
      {{"--name", "PACKETS.2/PHYSICS.TST=PHYS.2"},
       bad + "PHYS.2: новое имя не годится: в нём «.», «?» или «*»: такое имя zelmconv не берёт и оставляет старое\n"},
      {{"--name", "PACKETS.2/PHYSICS.TST=PHYS?"},
       bad + "PHYS?: новое имя не годится: в нём «.», «?» или «*»: такое имя zelmconv не берёт и оставляет старое\n"},
      {{"--name", "PACKETS.2/PHYSICS.TST=PHYS*"},
       bad + "PHYS*: новое имя не годится: в нём «.», «?» или «*»: такое имя zelmconv не берёт и оставляет старое\n"},
      {{"--name", "PACKETS.2/PHYSICS.TST=PH YS"},
       bad + "PH YS: новое имя не годится: в нём пробел: zelmconv взял бы только часть имени до него\n"},
      {{"--name", "PACKETS.2/PHYSICS.TST=PH/YS"}, bad + "PH/YS: новое имя не годится: в нём «/» или «\\»: это путь, а не имя\n"},
      {{"--name", "PACKETS.2/PHYSICS.TST="}, bad + ": новое имя не годится: оно пустое\n"},
      {{"--name", "PACKETS.2/PHYSICS.TST=PHYS€"},
       bad + "PHYS€: новое имя не годится: в нём знак, которого нет в кодовой странице 866\n"},
      {{"--name", "PACKETS.2/PHYSICS.TST=|"},
       bad + "|: новое имя не годится: в нём «|»: им пишется знак, которого нет в кодовой странице 866, и имя с "
             "ним ничего не называет\n"},
      {{"--name", "PACKETS.2/PHYSICS.TST=PH|YS"},
       bad + "PH|YS: новое имя не годится: в нём «|»: им пишется знак, которого нет в кодовой странице 866, и имя "
             "с ним ничего не называет\n"},
  };
  const std::string device = ": новое имя не годится: это имя устройства (CON, PRN, AUX, NUL, COM1–COM9, LPT1–LPT9, "
                             "с расширением или без): такой каталог DOS и Windows не сделают\n";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const char* name : {"PH:YS", "<PHYS", "PHYS>", "PH\"YS"})
    all.push_back({{"--name", std::string("PACKETS.2/PHYSICS.TST=") + name},
                   bad + name + ": новое имя не годится: в нём «:», «<», «>» или «\"»: такого имени не держат DOS и "
                                "Windows\n"});
  for (const char* name : {"CON", "con", "PRN", "Aux", "NUL", "NUL.TXT", "COM1", "com9", "LPT1", "LPT9", "CON.X"})
    all.push_back({{"--name", std::string("PACKETS.2/PHYSICS.TST=") + name}, bad + name + device});
  const Case more[] = {
      {{"--name", "PHYS2"}, "zelmbatch: после --name нужно СТАРЫЙ_ПУТЬ=НОВОЕ_ИМЯ, а не PHYS2\n"},
      {{"--name"}, "zelmbatch: после --name нужно СТАРЫЙ_ПУТЬ=НОВОЕ_ИМЯ\n"},
      {{"--name", "PACKETS.3/PHYSICS.TST=PHYS2"},
       "zelmbatch: --name PACKETS.3/PHYSICS.TST: такого пакета нет; путь пишите, как его показывает отчёт "
       "(PACKETS.2/ИМЯ.TST), или от текущего каталога\n"},
      {{"--name", "PACKETS.2/PHYSICS=PHYS2", "--name", "packets.2/physics.tst=PHYS3"},
       "zelmbatch: пакету PACKETS.2/PHYSICS.TST даны два имени: PHYS2 и PHYS3\n"},
      {{"--form", "4"}, "zelmbatch: после --form нужна форма вопросов: 1, 2 или 3\n"},
      // A control character is one, never taken for a blank, and shown as \xNN.
      {{"--name", "PACKETS.2/PHYSICS.TST=A\x01" "B"},
       bad + "A\\x01B: новое имя не годится: в нём управляющий знак: в имени файла такого не бывает\n"},
      {{"--name", "PACKETS.2/PHYSICS.TST=A\x1b[2J"},
       bad + "A\\x1b[2J: новое имя не годится: в нём управляющий знак: в имени файла такого не бывает\n"},
      // One form for the packets without one, as a packet has one name.
      {{"--form", "2", "--form", "3"},
       "zelmbatch: --form дан дважды: 2 и 3; форма вопросов для пакетов без неё одна на весь запуск\n"},
      {{"--form", "2", "--form", "2"},
       "zelmbatch: --form дан дважды: 2 и 2; форма вопросов для пакетов без неё одна на весь запуск\n"},
  };
  all.insert(all.end(), std::begin(more), std::end(more));
  // --dry-run plans nothing that the run itself would refuse.
  for (bool dryRun : {false, true}) {
    for (Case c : all) {
      if (dryRun) c.args.insert(c.args.begin(), "--dry-run");
      const RunResult run = RunBatch(z, c.args);
      EXPECT_EQ(run.exitCode, 2) << c.firstLine;
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(StartsWithBytes(c.firstLine + "Вызов: zelmbatch", run.err));
    }
  }
  EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
}

// A packet whose own name no DOS or Windows directory could take is refused
// before anything is made, with the rule and the way out: under a name given
// by --name it converts, unless zelmconv cannot even open it by its name.
TEST(BatchNames, APacketWhoseOwnNameNoDirectoryCanTakeIsRefusedWithItsRule) {
  const std::string device =
      "это имя устройства (CON, PRN, AUX, NUL, COM1–COM9, LPT1–LPT9, с расширением или без): такой каталог DOS и "
      "Windows не сделают; дайте пакету другое имя ключом --name";
  const std::string character = "в нём «:», «<», «>» или «\"»: такого имени не держат DOS и Windows";
  const std::string unopened = "; zelmconv не откроет пакет под этим именем: переименуйте его файлы";
  const struct {
    const char* name;
    std::string rule;
    bool renamed;  // converts under --name
  } cases[] = {
      {"CON", device, true},
      {"lpt3", device, true},
      {"PH\"YS", character + "; дайте пакету другое имя ключом --name", true},
      {"PH:YS", character + unopened, false},
      {"PH|YS",
       "в нём «|»: им пишется знак, которого нет в кодовой странице 866, и имя с ним ничего не называет" + unopened,
       false},
  };
  for (const auto& c : cases) {
    ZelmTree z;
    Lay(z, {SamplePacket("PACKETS.1", c.name, {1})});
    const TreeSnapshot before = z.tree().Snapshot();
    for (bool dryRun : {true, false}) {
      const RunResult run = RunBatch(z, dryRun ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{});
      const std::string upper = c.name == std::string("lpt3") ? "LPT3" : c.name;
      EXPECT_NE(run.out.find((dryRun ? "  не конвертировать: PACKETS.1/" : "не конвертирован: PACKETS.1/") + std::string(c.name) + ".TST: имя " + upper +
                             " не годится для каталога в PACKETS: " + c.rule + "\n"),
                std::string::npos)
          << run.out;
      ExpectExit(run, 1);
      EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
    }
    if (!c.renamed) continue;
    const RunResult named = RunBatch(z, {"--name", "PACKETS.1/" + std::string(c.name) + ".TST=PHYS"});
    ExpectExit(named, 0);
    EXPECT_TRUE(z.tree().Exists("zelm/PACKETS/PHYS/PHYS.TST")) << named.out;
  }
}

TEST(BatchNames, APacketConvertedBeforeUnderAnotherNameCountsAsDone) {
  ZelmTree batch, single;
  // The same old files in forms 2 and 3: what the form gives them tells the
  // converted packets apart.
  for (ZelmTree* z : {&batch, &single})
    Lay(*z, {SamplePacket("PACKETS.1", "PHYSICS", {1}), SamplePacket("PACKETS.2", "PHYSICS", {2}),
             SamplePacket("PACKETS.3", "PHYSICS", {2})});
  // She converted the second by hand, as the collision line once told her.
  ASSERT_EQ(batch.Run({"PACKETS.2/PHYSICS", "PHYSICS2"}).exitCode, 0);
  const std::string zelm = batch.tree().Path("zelm");
  const std::string head = "Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\nПакетов: 3. План:\n";
  const std::string shared = "у этого пакета то же имя PHYSICS, что у PACKETS.1/PHYSICS.TST; дайте ему другое имя ";

  const RunResult first = RunBatch(batch, {});

  EXPECT_TRUE(SameBytes(
      head +
          "  конвертировать: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST (тестов 1, вопросов 3)\n"
          "  пропустить: PACKETS.2/PHYSICS.TST: уже конвертирован как PHYSICS2 (PACKETS/PHYSICS2/PHYSICS2.TST)\n"
          "  не конвертировать: PACKETS.3/PHYSICS.TST: " + shared +
          "командой: zelmbatch --name PACKETS.3/PHYSICS.TST=PHYSICS3\n"
          "Конвертация:\n"
          "конвертирован и проверен: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST: тестов 1, вопросов 3\n"
          "пропущен: PACKETS.2/PHYSICS.TST: уже конвертирован как PHYSICS2 (PACKETS/PHYSICS2/PHYSICS2.TST)\n"
          "не конвертирован: PACKETS.3/PHYSICS.TST: " + shared +
          "командой: zelmbatch --name PACKETS.3/PHYSICS.TST=PHYSICS3\n"
          "Итого: пакетов 3, конвертировано 1, пропущено 1, не конвертировано 1.\n",
      first.out));
  ExpectExit(first, 1);

  // The command it names, then the batch as before: everything is done.
  const RunResult named = RunBatch(batch, {"--name", "PACKETS.3/PHYSICS.TST=PHYSICS3"});
  ExpectExit(named, 0);
  const RunResult again = RunBatch(batch, {});

  EXPECT_TRUE(SameBytes(
      head +
          "  пропустить: PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
          "  пропустить: PACKETS.2/PHYSICS.TST: уже конвертирован как PHYSICS2 (PACKETS/PHYSICS2/PHYSICS2.TST)\n"
          "  пропустить: PACKETS.3/PHYSICS.TST: уже конвертирован как PHYSICS3 (PACKETS/PHYSICS3/PHYSICS3.TST)\n"
          "Конвертация:\n"
          "пропущен: PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
          "пропущен: PACKETS.2/PHYSICS.TST: уже конвертирован как PHYSICS2 (PACKETS/PHYSICS2/PHYSICS2.TST)\n"
          "пропущен: PACKETS.3/PHYSICS.TST: уже конвертирован как PHYSICS3 (PACKETS/PHYSICS3/PHYSICS3.TST)\n"
          "Итого: пакетов 3, конвертировано 0, пропущено 3, не конвертировано 0.\n",
      again.out));
  ExpectExit(again, 0);
  ConvertEach(single, {"PACKETS.1/PHYSICS.TST"});
  EXPECT_EQ(single.Run({"PACKETS.2/PHYSICS.TST", "PHYSICS2"}).exitCode, 0);
  EXPECT_EQ(single.Run({"PACKETS.3/PHYSICS.TST", "PHYSICS3"}).exitCode, 0);
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
}

TEST(BatchNames, APacketGivenAloneWhoseNameHoldsAnotherPacketIsNotCalledDone) {
  ZelmTree batch, single;
  for (ZelmTree* z : {&batch, &single}) {
    Lay(*z, {SamplePacket("PACKETS.1", "PHYSICS", {1}), SamplePacket("PACKETS.2", "PHYSICS", {2})});
    LayAt(*z, "cd", {SamplePacket("LOOSE", "PHYSICS", {2})});
    ChmodTree(*z, "cd", false);
  }
  ASSERT_EQ(RunBatch(batch, {"PACKETS.1/PHYSICS.TST"}).exitCode, 0);
  const TreeSnapshot converted = batch.tree().Snapshot();
  const std::string zelm = batch.tree().Path("zelm");
  const std::string head = "Каталог Zelm: " + zelm + "\nMARKS.ZL не найден (искали: " + zelm + "/MARKS.ZL)\nПакетов: 1. План:\n";
  const std::string taken = "PACKETS.2/PHYSICS.TST: в PACKETS/PHYSICS уже другой пакет (или этот, но изменённый); дайте этому пакету другое имя "
                            "командой: zelmbatch --name PACKETS.2/PHYSICS.TST=PHYSICS2 ";

  // The form-2 packet alone, where PACKETS/PHYSICS holds the form-1 one:
  // not converted, --replace or not, and nothing replaced.
  for (const std::string& replace : {std::string(), std::string("--replace")}) {
    std::vector<std::string> args = {"PACKETS.2/PHYSICS.TST"};
    if (!replace.empty()) args.insert(args.begin(), replace);
    const std::string tail = replace.empty() ? "PACKETS.2/PHYSICS.TST\n" : "--replace PACKETS.2/PHYSICS.TST\n";
    const RunResult run = RunBatch(batch, args);
    EXPECT_TRUE(SameBytes(head + "  не конвертировать: " + taken + tail + "Конвертация:\nне конвертирован: " + taken +
                              tail + "Итого: пакетов 1, конвертировано 0, пропущено 0, не конвертировано 1.\n",
                          run.out))
        << replace;
    ExpectExit(run, 1);
    EXPECT_TRUE(SameTree(converted, batch.tree().Snapshot())) << replace;
  }

  // Scripts read it as a refusal, with the command.
  const RunResult json = RunBatch(batch, {"--json", "PACKETS.2/PHYSICS.TST"});
  EXPECT_NE(json.out.find("{\"packet\": \"PACKETS.2/PHYSICS.TST\", \"form\": 2, \"target\": "
                          "\"PACKETS/PHYSICS/PHYSICS.TST\", \"action\": \"refuse\", \"status\": \"failed\", "
                          "\"message\": \"в PACKETS/PHYSICS уже другой пакет (или этот, но изменённый); дайте этому пакету другое имя\", "
                          "\"file\": null, \"verified\": null, \"command\": \"zelmbatch --name PACKETS.2/PHYSICS.TST=PHYSICS2 --json "
                          "PACKETS.2/PHYSICS.TST\", "),
            std::string::npos)
      << json.out;
  ExpectExit(json, 1);

  // A name given to it that another packet holds: the command gives it a free one instead.
  const RunResult named = RunBatch(batch, {"--name", "PACKETS.2/PHYSICS.TST=PHYSICS", "PACKETS.2/PHYSICS.TST"});
  EXPECT_TRUE(named.out.ends_with("не конвертирован: " + taken + "PACKETS.2/PHYSICS.TST\n"
                                  "Итого: пакетов 1, конвертировано 0, пропущено 0, не конвертировано 1.\n"))
      << named.out;
  ExpectExit(named, 1);

  // The same from a read-only CD, with its form given.
  const std::string cd = batch.tree().Path("cd");
  const RunResult fromCd = RunBatch(batch, {"--form", "2", "zelm", "cd/LOOSE/PHYSICS.TST"}, ".");
  EXPECT_TRUE(fromCd.out.ends_with("не конвертирован: " + cd + "/LOOSE/PHYSICS.TST: в PACKETS/PHYSICS уже другой пакет "
                                   "(или этот, но изменённый); дайте этому пакету другое имя командой: zelmbatch --name " + cd +
                                   "/LOOSE/PHYSICS.TST=PHYSICS2 --form 2 zelm cd/LOOSE/PHYSICS.TST\n"
                                   "Итого: пакетов 1, конвертировано 0, пропущено 0, не конвертировано 1.\n"))
      << fromCd.out;
  ExpectExit(fromCd, 1);
  EXPECT_TRUE(SameTree(converted, batch.tree().Snapshot()));

  // The packet that is there is skipped as before; the command given converts the other.
  const RunResult same = RunBatch(batch, {"PACKETS.1/PHYSICS.TST"});
  EXPECT_TRUE(SameBytes(head + "  пропустить: PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
                               "Конвертация:\n"
                               "пропущен: PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
                               "Итого: пакетов 1, конвертировано 0, пропущено 1, не конвертировано 0.\n",
                        same.out));
  ExpectExit(same, 0);
  ExpectExit(RunBatch(batch, {"--name", "PACKETS.2/PHYSICS.TST=PHYSICS2", "PACKETS.2/PHYSICS.TST"}), 0);
  const RunResult again = RunBatch(batch, {"PACKETS.2/PHYSICS.TST"});
  EXPECT_TRUE(SameBytes(head + "  пропустить: PACKETS.2/PHYSICS.TST: уже конвертирован как PHYSICS2 "
                               "(PACKETS/PHYSICS2/PHYSICS2.TST)\n"
                               "Конвертация:\n"
                               "пропущен: PACKETS.2/PHYSICS.TST: уже конвертирован как PHYSICS2 "
                               "(PACKETS/PHYSICS2/PHYSICS2.TST)\n"
                               "Итого: пакетов 1, конвертировано 0, пропущено 1, не конвертировано 0.\n",
                        again.out));
  ExpectExit(again, 0);
  ConvertEach(single, {"PACKETS.1/PHYSICS.TST"});
  EXPECT_EQ(single.Run({"PACKETS.2/PHYSICS.TST", "PHYSICS2"}).exitCode, 0);
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
  for (ZelmTree* z : {&batch, &single}) ChmodTree(*z, "cd", true);
}

TEST(BatchNames, ThePacketConvertedBeforeWithOtherMarksFromMarksZlIsStillThisOne) {
  ZelmTree batch, single;
  for (ZelmTree* z : {&batch, &single}) Lay(*z, {SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2})});
  ASSERT_EQ(RunBatch(batch, {}).exitCode, 0);  // no MARKS.ZL: test 2 got empty marks
  for (ZelmTree* z : {&batch, &single}) z->tree().Write("zelm/MARKS.ZL", MarksFileBytes(SampleMarks()));
  const TreeSnapshot before = batch.tree().Snapshot();
  const std::string zelm = batch.tree().Path("zelm");
  const std::string head = "Каталог Zelm: " + zelm + "\nMARKS.ZL: " + zelm + "/MARKS.ZL, оценок 2\nПакетов: 1. План:\n";

  const RunResult skipped = RunBatch(batch, {});
  EXPECT_TRUE(SameBytes(head + "  пропустить: PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
                               "Конвертация:\n"
                               "пропущен: PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
                               "Итого: пакетов 1, конвертировано 0, пропущено 1, не конвертировано 0.\n",
                        skipped.out));
  ExpectExit(skipped, 0);
  EXPECT_TRUE(SameTree(before, batch.tree().Snapshot()));

  // --replace gives it MARKS.ZL's marks now.
  const RunResult replaced = RunBatch(batch, {"--replace"});
  EXPECT_TRUE(SameBytes(head +
                            "  конвертировать заново: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST "
                            "(тестов 2, вопросов 6; оценки из MARKS.ZL для теста 2; прежний остаётся, пока новый не готов)\n"
                            "Конвертация:\n"
                            "конвертирован и проверен: PACKETS.1/PHYSICS.TST -> PACKETS/PHYSICS/PHYSICS.TST: тестов 2, вопросов 6; "
                            "оценки из MARKS.ZL для теста 2\n"
                            "Итого: пакетов 1, конвертировано 1, пропущено 0, не конвертировано 0.\n",
                        replaced.out));
  ExpectExit(replaced, 0);
  ConvertEach(single, {"PACKETS.1/PHYSICS.TST"});
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
}

// Runs zelmbatch in the Zelm directory and kills it (SIGKILL) as soon as the
// tree path `appears` is there. The signal that ended it, 0 when it ended first.
int KillWhenThere(const ZelmTree& z, const std::vector<std::string>& args, const std::string& appears) {
  // execv wants pointers to non-const char and a null pointer at the end. The pointers refer to
  // the strings in `args`, which outlive the call.
  std::vector<char*> argv = {const_cast<char*>("zelmbatch")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Built before fork(), so that the child only makes system calls between fork() and execv().
  const std::string cwd = z.tree().Path(z.zelmDir());
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The child's report goes to /dev/null, its standard error stays visible. It leaves by _exit
    // and not exit, so that it neither flushes the test's buffered output a second time nor runs
    // its exit handlers.
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    execv(ZELMBATCH_BINARY, argv.data());
    _exit(127);
  }
  // When the time is up the loop ends like when the path appears, and the process is killed all
  // the same. SIGKILL as the result thus does not prove that the path was there; the caller has to
  // check it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (!z.tree().Exists(appears) && std::chrono::steady_clock::now() < deadline) {
    // A process that ended by itself is reaped here, so it must not be waited for or killed again:
    // its number may already belong to another.
    if (waitpid(pid, &status, WNOHANG) == pid) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  kill(pid, SIGKILL);
  // Waits until the killed process is really gone, since it could otherwise still be writing when
  // the test looks at the tree; a wait broken off by a signal is repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // If it ended between the last look and the kill, the status tells of a normal exit and the
  // result is 0, as for one that ended earlier.
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(BatchSource, TheCopyThatAKilledBatchLeftIsNeverTakenForAPacketAndTheNextRunRemovesIt) {
  std::vector<int> slots;
  for (int slot = 1; slot <= 200; ++slot) slots.push_back(slot);
  std::vector<OldPacket> cd;
  for (const char* name : {"ALGEBRA", "BIOLOGY"}) cd.push_back(SamplePacket("PACKETS.1", name, slots, {}, 80));
  cd[0] = WithTestToMake(cd[0]);  // ALGEBRA is converted from a copy
  ZelmTree batch, single;
  for (ZelmTree* z : {&batch, &single}) {
    LayAt(*z, "cd", cd);
    ChmodTree(*z, "cd", false);
  }
  const std::string source = batch.tree().Path("cd");

  // Killed while it converts the first packet from its copy.
  ASSERT_EQ(KillWhenThere(batch, {".", source}, "zelm/.ZELMBATCH-SOURCE/PACKETS.1/ALGEBRA.TST"), SIGKILL);
  ASSERT_TRUE(batch.tree().Exists("zelm/.ZELMBATCH-SOURCE/PACKETS.1/ALGEBRA.TST"));

  // The checks see no packet in it, nor does a dry run remove it; the next
  // run does, though it converts nothing.
  const std::string none = "Пакетов формата {2.0x} не найдено.\n";
  const RunResult dryRun = RunBatch(batch, {"--dry-run"});
  EXPECT_NE(dryRun.out.find(none), std::string::npos) << dryRun.out;
  EXPECT_TRUE(batch.tree().Exists("zelm/.ZELMBATCH-SOURCE"));
  const RunResult next = RunBatch(batch, {});
  EXPECT_NE(next.out.find(none), std::string::npos) << next.out;
  ExpectExit(next, 0);
  EXPECT_FALSE(batch.tree().Exists("zelm/.ZELMBATCH-SOURCE"));
  const RunResult run = RunBatch(batch, {".", source});

  EXPECT_TRUE(run.out.ends_with("Итого: пакетов 2, конвертировано 2, пропущено 0, не конвертировано 0.\n")) << run.out;
  ExpectExit(run, 0);
  ConvertCopies(single, {{"cd/PACKETS.1", "ALGEBRA", 1}, {"cd/PACKETS.1", "BIOLOGY", 1}});
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
  for (ZelmTree* z : {&batch, &single}) ChmodTree(*z, "cd", true);
}

// Copied from a CD into the Zelm directory (cp -r /media/cdrom/* ~/zelm/):
// converted from a copy as a CD's packet is, with not a word about write
// permission, the old files byte- and time-unchanged.
TEST(BatchSource, AReadOnlyPacketInTheZelmDirectoryIsConvertedFromACopy) {
  ZelmTree batch, single;
  for (ZelmTree* z : {&batch, &single}) {
    Lay(*z, {SamplePacket("PACKETS.2", "DRAWING", {1, 2}, {2})});
    z->tree().Write("zelm/MARKS.ZL", MarksFileBytes(SampleMarks()));
  }
  // The reference is converted while it can be written.
  ConvertEach(single, {"PACKETS.2/DRAWING.TST"});
  for (ZelmTree* z : {&batch, &single}) ChmodTree(*z, "zelm/PACKETS.2", false);
  const std::string zelm = batch.tree().Path("zelm");
  const auto timesBefore = Times(batch, "zelm/PACKETS.2");
  // zelmconv itself keeps its DOS behaviour on it.
  EXPECT_EQ(batch.Run({"PACKETS.2/DRAWING.TST"}).exitCode, 1);

  const RunResult run = RunBatch(batch, {});

  EXPECT_TRUE(SameBytes("Каталог Zelm: " + zelm + "\n"
                        "MARKS.ZL: " + zelm + "/MARKS.ZL, оценок 2\n"
                        "Пакетов: 1. План:\n"
                        "  конвертировать: PACKETS.2/DRAWING.TST -> PACKETS/DRAWING/DRAWING.TST "
                        "(тестов 2, вопросов 6; оценки из MARKS.ZL для теста 2)\n"
                        "Конвертация:\n"
                        "конвертирован и проверен: PACKETS.2/DRAWING.TST -> PACKETS/DRAWING/DRAWING.TST: "
                        "тестов 2, вопросов 6; оценки из MARKS.ZL для теста 2\n"
                        "Итого: пакетов 1, конвертировано 1, пропущено 0, не конвертировано 0.\n",
                        run.out));
  ExpectExit(run, 0);
  EXPECT_EQ(Times(batch, "zelm/PACKETS.2"), timesBefore);
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
  // The packet given by name, or its directory as a source, the same.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{zelm + "/PACKETS.2/DRAWING.TST"}, std::vector<std::string>{zelm, zelm + "/PACKETS.2"}}) {
    batch.tree().Remove("zelm/PACKETS");
    const RunResult again = RunBatch(batch, args);
    EXPECT_NE(again.out.find("конвертирован и проверен: "), std::string::npos) << again.out;
    ExpectExit(again, 0);
    EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
  }
  for (ZelmTree* z : {&batch, &single}) ChmodTree(*z, "zelm/PACKETS.2", true);
}

TEST(BatchSource, AConverterMessageNamesTheFileOfTheSourceNotOfTheCopy) {
  // Under a limit of open files the converter, which holds every test file
  // open, cannot open them all: its message concerns a test file of the copy.
#ifdef ZELM_BATCH_SANITIZED
  GTEST_SKIP() << "too few handles for the sanitizer's own type check";
#endif
  ZelmTree batch, single;
  // 150 test files against a limit of 64 open files: the converter must run into the limit
  // partway.
  std::vector<int> slots;
  for (int slot = 1; slot <= 150; ++slot) slots.push_back(slot);
  for (ZelmTree* z : {&batch, &single}) LayAt(*z, "cd", {SamplePacket("PACKETS.1", "BIG", slots)});
  // ConvertCopies does not fit here, as it expects exit code 0 and removes the copies. The
  // reference has to fail, and its output is needed.
  single.tree().Write("zelm/PACKETS.1/BIG.TST", single.tree().Read("cd/PACKETS.1/BIG.TST"));
  for (int slot : slots) {
    const std::string file = "PACKETS.1/BIG." + std::to_string(slot);
    single.tree().Write("zelm/" + file, single.tree().Read("cd/" + file));
  }
  // The shell sets the limit for itself, and exec hands it on to the program. The program's path
  // arrives as $0 and its arguments as "$@", so blanks in them survive, and the exit code is the
  // program's own.
  const auto limited = [](const std::vector<std::string>& command) {
    std::vector<std::string> args = {"-c", "ulimit -n 64 && exec \"$0\" \"$@\""};
    args.insert(args.end(), command.begin(), command.end());
    return args;
  };
  const std::string cd = batch.tree().Path("cd");

  const RunResult run = RunProgram("/bin/sh", limited({ZELMBATCH_BINARY, ".", cd}), batch.tree().Path("zelm"));
  const RunResult reference = RunProgram("/bin/sh", limited({single.program(), "PACKETS.1/BIG.TST"}), single.tree().Path("zelm"));

  ASSERT_EQ(reference.exitCode, 1);
  int printed = 0;
  // Counts the test files that zelmconv names before it stops. Its output is in the DOS code page,
  // so the text sought has to be as well; ++at steps past a hit so that it is not found again.
  for (std::size_t at = 0; (at = reference.out.find("Файл теста: "_dos, at)) != std::string::npos; ++at) ++printed;
  ASSERT_GT(printed, 0);
  // 150 would mean that the limit was not reached, and the check below would then expect a file
  // that does not exist.
  ASSERT_LT(printed, 150);
  // The slots run from 1 without a gap, so the file that fails is the one after those named: after
  // 57 of them it is BIG.58. The batch has to fail at the same file, which it does only if it runs
  // the converter with no more files open than zelmconv has by itself.
  const std::string line = "не конвертирован: " + cd + "/PACKETS.1/BIG.TST: Нет доступа к файлу! (" + cd +
                           "/PACKETS.1/BIG." + std::to_string(printed + 1) + ")\n";
  EXPECT_NE(run.out.find("Конвертация:\n" + line), std::string::npos) << run.out;
  EXPECT_EQ(run.exitCode, 1);
  // The reference's copies go, and the trees must agree after the failure as well: the batch has
  // removed its own copy and left what zelmconv leaves.
  single.tree().Remove("zelm/PACKETS.1");
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
}

TEST(BatchSource, MarksComeFromTheZelmDirectoryElseFromBesideTheSourcesPackets) {
  struct Case {
    bool zelmHasMarks;
    std::string marksUsed;  // tree directory
  };
  // One mark, where SampleMarks() has two: the count in the report's second line shows which
  // MARKS.ZL was read.
  const MarkList zelmMarks = {.items = {{.text1 = "зачёт", .text2 = "50"}}, .limit = 1, .delta = 1};
  for (const Case& c : {Case{false, "cd/ZELM"}, Case{true, "zelm"}}) {
    SCOPED_TRACE(c.marksUsed);
    ZelmTree batch, single;
    for (ZelmTree* z : {&batch, &single}) {
      LayAt(*z, "cd", {SamplePacket("ZELM/PACKETS.1", "PHYSICS", {1, 2}, {2})});
      // The source has its MARKS.ZL in both cases, so the second shows that the Zelm directory's
      // own goes first when both are there.
      z->tree().Write("cd/ZELM/MARKS.ZL", MarksFileBytes(SampleMarks()));
      if (c.zelmHasMarks) z->tree().Write("zelm/MARKS.ZL", MarksFileBytes(zelmMarks));
      ChmodTree(*z, "cd", false);
    }

    const RunResult run = RunBatch(batch, {"zelm", "cd"}, ".");

    EXPECT_TRUE(StartsWithBytes("Каталог Zelm: " + batch.tree().Path("zelm") + "\nMARKS.ZL: " +
                                    batch.tree().Path(c.marksUsed) + "/MARKS.ZL, оценок " +
                                    (c.zelmHasMarks ? "1" : "2") + "\n",
                                run.out));
    ExpectExit(run, 0);
    // zelmconv reads MARKS.ZL from the directory it is run in, so the reference runs from the one
    // the batch should have chosen.
    ConvertCopies(single, {{"cd/ZELM/PACKETS.1", "PHYSICS", 1}}, c.marksUsed);
    EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
    for (ZelmTree* z : {&batch, &single}) ChmodTree(*z, "cd", true);
  }
}

// A host name holding terminal escapes (a directory on a CD) reaches the
// terminal as \xNN, in every line; a word of the --name command that holds
// them is in the shell's $'...' form, so that the command pasted does what it
// says.
TEST(BatchNames, NamesWithControlCharactersAreShownAsEscapesAndTheCommandStillWorks) {
  ZelmTree z;
  const std::string escapes = "x\x1b[2J\x1b]0;T\ay";
  const std::string shownEscapes = "x\\x1b[2J\\x1b]0;T\\x07y";
  LayAt(z, "cd/ok", {SamplePacket("PACKETS.1", "PHYSICS", {1}), SamplePacket("PACKETS.2", "PHYSICS", {1})});
  LayAt(z, "cd/" + escapes, {SamplePacket("PACKETS.1", "BIOLOGY", {1})});
  const std::string cd = z.tree().Path("cd");
  const std::string evilLine = "  не конвертировать: " + cd + "/" + shownEscapes +
                               "/PACKETS.1/BIOLOGY.TST: в пути есть управляющий знак (здесь он показан как \\xNN): "
                               "по такому пути конвертер ничего не откроет; переименуйте каталог или файл\n";
  const std::string command = "zelmbatch --name " + cd + "/ok/PACKETS.2/PHYSICS.TST=PHYSICS2 zelm cd/ok $'cd/" +
                              shownEscapes + "'";

  const RunResult run = RunBatch(z, {"--dry-run", "zelm", "cd/ok", "cd/" + escapes}, ".");
  ExpectExit(run, 1);
  EXPECT_EQ(run.out.find_first_of("\x1b\x07"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(evilLine), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("; дайте ему другое имя командой: " + command + "\n"), std::string::npos) << run.out;

  // The command as pasted into bash: the name taken, the escapes given back as the bytes they stand for.
  const RunResult pasted =
      RunProgram("/bin/bash", {"-c", ZELMBATCH_BINARY + command.substr(std::string("zelmbatch").size()) + " --dry-run"},
                 z.tree().Path("."));
  EXPECT_EQ(pasted.exitCode, 1);
  EXPECT_NE(pasted.out.find("  конвертировать: " + cd + "/ok/PACKETS.2/PHYSICS.TST -> PACKETS/PHYSICS2/PHYSICS2.TST"),
            std::string::npos)
      << pasted.out;
  EXPECT_NE(pasted.out.find(evilLine), std::string::npos) << pasted.out;
}

// A Zelm directory whose name is not UTF-8 (as copied from a DOS disk) is
// shown as code page 866 by the same rule in every line, and the JSON stays
// valid: its bytes never reach it raw.
TEST(BatchNames, ANameThatIsNotUtf8IsShownAsCodePage866EverywhereAndTheJsonStaysValid) {
  ZelmTree z;
  const std::string raw = "z\xff\xfe\x80";
  LayAt(z, raw, {SamplePacket("PACKETS.1", "PHYSICS", {1})});
  const std::string shown = z.tree().Path("z") + "\u00a0■А";

  const RunResult text = RunBatch(z, {"--dry-run", raw}, ".");
  const RunResult json = RunBatch(z, {"--dry-run", "--json", raw}, ".");
  ExpectExit(text, 0);
  EXPECT_TRUE(StartsWithBytes("Каталог Zelm: " + shown + "\nMARKS.ZL не найден (искали: " + shown + "/MARKS.ZL)\n", text.out));
  EXPECT_TRUE(codepage::IsValidUtf8(text.out)) << text.out;
  EXPECT_NE(json.out.find("  \"zelm_directory\": \"" + shown + "\",\n"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("  \"marks_file\": {\"path\": \"" + shown + "/MARKS.ZL\", "), std::string::npos) << json.out;
  EXPECT_TRUE(codepage::IsValidUtf8(json.out)) << json.out;
}

// The guide's check after a CD: zelmview --compare in the Zelm directory
// takes the MARKS.ZL that zelmbatch took (the CD's, beside its PACKETS.n),
// says which; where none is found, it says where the marks came from and
// how to name it, never that they differ.
TEST(BatchSource, TheCompareAfterACdTakesTheMarksTheConversionTook) {
  ZelmTree z;
  LayAt(z, "cd", {SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2})});
  z.tree().Write("cd/MARKS.ZL", MarksFileBytes(SampleMarks()));
  LayAt(z, "copy", {SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2})});
  ExpectExit(RunBatch(z, {z.tree().Path("zelm"), z.tree().Path("cd")}, "."), 0);
  const std::string cd = z.tree().Path("cd"), copy = z.tree().Path("copy");
  const std::string converted = "PACKETS/PHYSICS/PHYSICS.TST";
  const struct {
    std::string old;
    std::vector<std::string> more;
    int exitCode;
    std::string out;
  } cases[] = {
      {cd, {}, 0,
       "В " + converted + " есть всё из " + cd + "/PACKETS.1/PHYSICS.TST: 2 теста, 6 вопросов, 3 оценки\n"
       "  в старых тестах нет оценок, они взяты из " + cd + "/MARKS.ZL: PACKETS/PHYSICS/PHYSICS.2\n"},
      {copy, {}, 1,
       "В " + converted + " всё из " + copy + "/PACKETS.1/PHYSICS.TST, кроме оценок, которые не с чем сравнить:\n"
       "оценки теста 2 взяты при конвертации из MARKS.ZL; укажите его: --marks КАТАЛОГ "
       "(MARKS.ZL не найден, искали: MARKS.ZL, " + copy + "/MARKS.ZL)\n"},
      {copy, {"--marks", cd}, 0,
       "В " + converted + " есть всё из " + copy + "/PACKETS.1/PHYSICS.TST: 2 теста, 6 вопросов, 3 оценки\n"
       "  в старых тестах нет оценок, они взяты из " + cd + "/MARKS.ZL: PACKETS/PHYSICS/PHYSICS.2\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--compare", c.old + "/PACKETS.1/PHYSICS.TST", converted};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const RunResult run = RunProgram(ZELMVIEW_BINARY, args, z.tree().Path("zelm"));
    EXPECT_EQ(run.exitCode, c.exitCode) << c.old;
    EXPECT_TRUE(SameBytes(c.out, run.out)) << c.old;
    EXPECT_EQ(run.err, "");
  }
}

TEST(BatchNames, TheCollisionLineOfACdGivesTheCommandThatConvertsTheRest) {
  // The CD mounted under a name with a blank: the command quotes it for the shell.
  ZelmTree batch, single;
  for (ZelmTree* z : {&batch, &single}) {
    LayAt(*z, "my cd", {SamplePacket("PACKETS.1", "PHYSICS", {1}), SamplePacket("PACKETS.2", "PHYSICS", {1, 2})});
    ChmodTree(*z, "my cd", false);
  }
  const std::string cd = batch.tree().Path("my cd");

  const RunResult first = RunBatch(batch, {"zelm", "my cd"}, ".");

  const std::string head = "не конвертирован: " + cd + "/PACKETS.2/PHYSICS.TST: у этого пакета то же имя PHYSICS, что у " + cd +
                           "/PACKETS.1/PHYSICS.TST; дайте ему другое имя командой: ";
  const std::string command = "zelmbatch --name '" + cd + "/PACKETS.2/PHYSICS.TST=PHYSICS2' zelm 'my cd'";
  EXPECT_NE(first.out.find("Конвертация:\n"), std::string::npos);
  EXPECT_NE(first.out.find(head + command + "\n"), std::string::npos) << first.out;
  ExpectExit(first, 1);

  // The command as she copies it from the line into her shell, where she ran the first.
  const RunResult named = RunProgram("/bin/sh", {"-c", "exec \"$0\" " + command.substr(command.find(' ')), ZELMBATCH_BINARY},
                                     batch.tree().Path("."));
  const RunResult again = RunBatch(batch, {"zelm", "my cd"}, ".");

  ExpectExit(named, 0);
  EXPECT_TRUE(again.out.ends_with("пропущен: " + cd + "/PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n"
                                  "пропущен: " + cd + "/PACKETS.2/PHYSICS.TST: уже конвертирован как PHYSICS2 "
                                  "(PACKETS/PHYSICS2/PHYSICS2.TST)\n"
                                  "Итого: пакетов 2, конвертировано 0, пропущено 2, не конвертировано 0.\n"))
      << again.out;
  ExpectExit(again, 0);
  ConvertCopies(single, {{"my cd/PACKETS.1", "PHYSICS", 1}, {"my cd/PACKETS.2", "PHYSICS", 2, "PHYSICS2"}});
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
  for (ZelmTree* z : {&batch, &single}) ChmodTree(*z, "my cd", true);
}

}  // namespace
}  // namespace zelm::test::batch

namespace zelm::test::batch {
namespace {

using namespace packet;

// The line of the conversion phase: the first one behind "Конвертация:".
std::string FirstResultLine(const std::string& out) {
  const std::size_t phase = out.find("Конвертация:\n");
  if (phase == std::string::npos) return {};
  const std::size_t start = phase + std::strlen("Конвертация:\n");
  return out.substr(start, out.find('\n', start) + 1 - start);
}

// Two batches started while the test holds the Zelm directory's lock (as a
// running zelmconv would); once both wait for it, it is let go, and they
// meet at it: the one that takes it second must see what the first wrote.
std::pair<RunResult, RunResult> TwoBatchesAtTheLock(const ZelmTree& z, const std::vector<std::string>& a,
                                                    const std::vector<std::string>& b) {
  const int held = open(z.tree().Path("zelm").c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_GE(held, 0);
  EXPECT_EQ(flock(held, LOCK_EX), 0);
  struct stat info {};
  EXPECT_EQ(fstat(held, &info), 0);
  RunResult first, second;
  std::thread one([&] { first = RunBatch(z, a, "."); });
  std::thread two([&] { second = RunBatch(z, b, "."); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int waiters = 0;
  while ((waiters = LockWaiters(info.st_dev, info.st_ino)) < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(waiters, 2) << "both batches wait for the lock";
  flock(held, LOCK_UN);
  close(held);
  one.join();
  two.join();
  return {first, second};
}

TEST(BatchLock, TheSameCdTwiceAtOnceIsConvertedOnceAndSkippedOnce) {
  ZelmTree z;
  z.tree().MakeDir("zelm");
  LayAt(z, "cd", {SamplePacket("PACKETS.1", "PHYSICS", {1, 2})});
  const std::string shown = z.tree().Path("cd") + "/PACKETS.1/PHYSICS.TST";

  const auto [a, b] = TwoBatchesAtTheLock(z, {"zelm", "cd"}, {"zelm", "cd"});

  const std::string converted =
      "конвертирован и проверен: " + shown + " -> PACKETS/PHYSICS/PHYSICS.TST: тестов 2, вопросов 6\n";
  const std::string skipped = "пропущен: " + shown + ": уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n";
  const bool aFirst = FirstResultLine(a.out) == converted;
  EXPECT_EQ(FirstResultLine(aFirst ? a.out : b.out), converted);
  EXPECT_EQ(FirstResultLine(aFirst ? b.out : a.out), skipped);
  EXPECT_EQ(a.exitCode, 0) << a.out;
  EXPECT_EQ(b.exitCode, 0) << b.out;
}

// With PACKETS/PHYSICS not there yet, or holding cd1's PHYSICS converted before.
void TwoPhysicsReplacedAtOnce(bool convertedBefore) {
  ZelmTree z;
  z.tree().MakeDir("zelm");
  LayAt(z, "cd1", {SamplePacket("PACKETS.1", "PHYSICS", {1, 2})});
  LayAt(z, "cd2", {SamplePacket("PACKETS.1", "PHYSICS", {3}, {}, 5)});
  if (convertedBefore) {
    ASSERT_EQ(RunBatch(z, {"zelm", "cd1"}, ".").exitCode, 0);
  }

  const auto [a, b] = TwoBatchesAtTheLock(z, {"--replace", "zelm", "cd1"}, {"--replace", "zelm", "cd2"});

  const std::string converted = "конвертирован и проверен: ";
  const bool aFirst = FirstResultLine(a.out).starts_with(converted);
  const RunResult& winner = aFirst ? a : b;
  const RunResult& other = aFirst ? b : a;
  const std::string winnerSource = aFirst ? "cd1" : "cd2";
  const std::string otherSource = aFirst ? "cd2" : "cd1";
  const std::string otherShown = z.tree().Path(otherSource) + "/PACKETS.1/PHYSICS.TST";
  EXPECT_TRUE(FirstResultLine(winner.out).starts_with(converted)) << winner.out;
  EXPECT_EQ(winner.exitCode, 0) << winner.out;
  EXPECT_EQ(FirstResultLine(other.out),
            "не конвертирован: " + otherShown +
                ": в PACKETS/PHYSICS уже другой пакет (или этот, но изменённый); дайте этому пакету другое имя "
                "командой: zelmbatch --name " + otherShown + "=PHYSICS1 --replace zelm " + otherSource + "\n")
      << other.out;
  EXPECT_EQ(other.exitCode, 1);
  // PACKETS/PHYSICS holds the winner's packet: a plain run of its source skips it.
  const RunResult again = RunBatch(z, {"zelm", winnerSource}, ".");
  EXPECT_EQ(FirstResultLine(again.out),
            "пропущен: " + z.tree().Path(winnerSource) + "/PACKETS.1/PHYSICS.TST: уже сконвертирован раньше (PACKETS/PHYSICS/PHYSICS.TST)\n");
  EXPECT_EQ(again.exitCode, 0);
  if (convertedBefore) {
    EXPECT_EQ(winnerSource, "cd1") << "cd2's packet is never put in the place of cd1's";
  }
}

TEST(BatchLock, TwoPacketsOfOneNameReplacedAtOnceReplaceNoOneSilently) {
  for (const bool convertedBefore : {false, true}) {
    SCOPED_TRACE(convertedBefore ? "cd1's packet converted before" : "no packet before");
    TwoPhysicsReplacedAtOnce(convertedBefore);
  }
}

}  // namespace
}  // namespace zelm::test::batch
