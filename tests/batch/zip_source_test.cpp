// zelmbatch ZELMDIR ARCHIVE.zip: the packets of a zip archive from a
// colleague converted as those of a CD are, its names read in code page 866
// where the entry does not say UTF-8; and every hostile or damaged archive
// met before anything is written for it, outside the batch's own directory
// or past the free space of the disk.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "harness/compare.h"
#include "harness/zip_writer.h"
#include "support/dos_literal.h"

namespace fs = std::filesystem;

namespace zelm::test::batch {
namespace {

using namespace packet;

// The entries of the packets, below `root` of the archive (names as given:
// code page 866 bytes, or UTF-8 with the flag).
void AddPackets(std::vector<ZipEntry>& entries, const std::string& root, const std::vector<OldPacket>& packets,
                bool utf8) {
  for (const OldPacket& old : packets) {
    const std::string base = root + old.directory + "/" + old.name;
    entries.push_back({.name = base + ".TST", .data = PacketFileBytes(old.packet, Layout::k20x), .utf8 = utf8});
    for (const auto& [slot, bytes] : old.testFiles)
      entries.push_back({.name = base + "." + std::to_string(slot), .data = bytes, .utf8 = utf8});
  }
}

// Writes the packets below a tree directory, as a CD holds them.
void LayAt(ZelmTree& z, const std::string& root, const std::vector<OldPacket>& packets) {
  for (const OldPacket& old : packets) {
    const std::string base = root + "/" + old.directory + "/" + old.name;
    z.tree().Write(base + ".TST", PacketFileBytes(old.packet, Layout::k20x));
    for (const auto& [slot, bytes] : old.testFiles) z.tree().Write(base + "." + std::to_string(slot), bytes);
  }
}

// The entries of a snapshot below a directory of the tree.
TreeSnapshot Below(const TreeSnapshot& snapshot, const std::string& directory) {
  TreeSnapshot below;
  for (const auto& [path, entry] : snapshot)
    if (path.starts_with(directory + "/")) below[path] = entry;
  return below;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// Two physics packets in a Cyrillic folder whose names are code page 866
// bytes (a DOS archiver's), one chemistry packet whose entries say UTF-8.
const std::vector<OldPacket> kDos = {SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2})};
const std::vector<OldPacket> kUtf8 = {SamplePacket("PACKETS.2", "CHEMIST", {1, 3})};

TEST(BatchZip, ACp866ZipIsConvertedAsTheSameFolderOnADiskIs) {
  ZelmTree fromZip, fromDisk;
  std::vector<ZipEntry> entries;
  AddPackets(entries, std::string("ФИЗИКА"_dos) + "/", kDos, false);
  AddPackets(entries, "ХИМИЯ/", kUtf8, true);
  entries.push_back({.name = std::string("ФИЗИКА/MARKS.ZL"_dos), .data = MarksFileBytes(SampleMarks())});
  const std::string zip = ZipBytes(entries);
  fromZip.tree().Write("packets.zip", zip);
  fromZip.tree().MakeDir("zelm");
  // The same folders unpacked with their names in UTF-8, as a disk of today holds them.
  LayAt(fromDisk, "cd/ФИЗИКА", kDos);
  LayAt(fromDisk, "cd/ХИМИЯ", kUtf8);
  fromDisk.tree().Write("cd/ФИЗИКА/MARKS.ZL", MarksFileBytes(SampleMarks()));
  fromDisk.tree().MakeDir("zelm");

  const TreeSnapshot before = fromZip.tree().Snapshot();
  const RunResult dryRun = RunBatch(fromZip, {"--dry-run", "zelm", "packets.zip"}, ".");
  const TreeSnapshot afterDryRun = fromZip.tree().Snapshot();
  const RunResult run = RunBatch(fromZip, {"zelm", "packets.zip"}, ".");
  const RunResult reference = RunBatch(fromDisk, {"zelm", "cd"}, ".");

  ASSERT_EQ(reference.exitCode, 0) << reference.out << reference.err;
  EXPECT_NE(reference.out.find("конвертирован и проверен: " + fromDisk.tree().Path("cd") + "/ФИЗИКА/PACKETS.1/PHYSICS.TST"),
            std::string::npos)
      << reference.out;
  // The report names the archive where the other names the folder, and nothing else differs.
  const std::string expected = Replaced(Replaced(reference.out, fromDisk.tree().Path("cd"), fromZip.tree().Path("packets.zip")),
                                        fromDisk.tree().Path("zelm"), fromZip.tree().Path("zelm"));
  EXPECT_TRUE(SameBytes(expected, run.out));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameBytes(expected.substr(0, expected.find("Конвертация:\n")) +
                            "Итого: пакетов 2; пробный прогон, ничего не записано.\n",
                        dryRun.out));
  // A dry run writes nothing in the Zelm directory; the run leaves the
  // packets and nothing of the archive; the archive is as it was.
  EXPECT_TRUE(SameTree(before, afterDryRun));
  const TreeSnapshot after = fromZip.tree().Snapshot();
  EXPECT_TRUE(SameTree(Below(fromDisk.tree().Snapshot(), "zelm"), Below(after, "zelm")));
  EXPECT_EQ(fromZip.tree().Read("packets.zip"), zip);
  EXPECT_FALSE(fs::exists(fromZip.tree().Path("zelm/.ZELMBATCH-ZIP")));
}

TEST(BatchZip, EntriesThatLeadOutOrAreNoFilesAreLeftOutByNameAndTheRestIsConverted) {
  ZelmTree z;
  std::vector<ZipEntry> entries;
  AddPackets(entries, "", kDos, false);
  entries.push_back({.name = "MARKS.ZL", .data = MarksFileBytes(SampleMarks())});
  const struct {
    ZipEntry entry;
    std::string line;
  } hostile[] = {
      {{.name = "../../x.1", .data = "x"}, "../../x.1: имя ведёт за пределы архива"},
      {{.name = "/tmp/zelm-zip-abs.1", .data = "x"}, "/tmp/zelm-zip-abs.1: имя ведёт за пределы архива"},
      {{.name = "..\\..\\w.TST", .data = "x"}, "../../w.TST: имя ведёт за пределы архива"},
      {{.name = "PACKETS.1/../../../y.TST", .data = "x"}, "PACKETS.1/../../../y.TST: имя ведёт за пределы архива"},
      {{.name = "C:\\AUTOEXEC.BAT", .data = "x"}, "C:/AUTOEXEC.BAT: имя ведёт за пределы архива"},
      {{.name = "PACKETS.1/LINK.TST", .data = "/etc/passwd", .link = true}, "PACKETS.1/LINK.TST: ссылка, а не файл"},
      {{.name = "PACKETS.1/SECRET.TST", .data = "0123456789ab", .deflate = false, .encrypted = true},
       "PACKETS.1/SECRET.TST: зашифрован; распакуйте архив сами, с паролем"},
  };
  std::string err;
  for (const auto& [entry, line] : hostile) {
    entries.push_back(entry);
    err += "zelmbatch: в архиве packets.zip не распакован " + line + "\n";
  }
  z.tree().Write("packets.zip", ZipBytes(entries));
  z.tree().MakeDir("zelm");
  const TreeSnapshot before = z.tree().Snapshot();

  const RunResult run = RunBatch(z, {"zelm", "packets.zip"}, ".");

  EXPECT_TRUE(SameBytes(err, run.err));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("Итого: пакетов 1, конвертировано 1, пропущено 0, не конвертировано 0.\n"), std::string::npos)
      << run.out;
  // Outside the Zelm directory's packets nothing is new: not beside the
  // archive, not above the tree, not at the absolute name.
  TreeSnapshot after = z.tree().Snapshot();
  for (auto it = after.begin(); it != after.end();) it = it->first.starts_with("zelm/PACKETS/") ? after.erase(it) : ++it;
  after.erase("zelm/PACKETS");
  EXPECT_TRUE(SameTree(before, after));
  EXPECT_FALSE(fs::exists(fs::path(z.tree().Path(".")).parent_path() / "x.1"));
  EXPECT_FALSE(fs::exists("/tmp/zelm-zip-abs.1"));
}

// An archive cut short, summed wrong, unpacking to more than it says, or
// no archive at all: nothing is converted and nothing written.
TEST(BatchZip, ADamagedArchiveIsRefusedWholeAndNothingIsWritten) {
  std::vector<ZipEntry> entries;
  AddPackets(entries, "", kDos, false);
  const std::string whole = ZipBytes(entries);
  std::string flipped = whole;
  // The packet file's data begins after its local header and name.
  flipped[30 + std::string("PACKETS.1/PHYSICS.TST").size() + 4] ^= 0x01;
  std::vector<ZipEntry> lying = entries;
  lying[1].declaredSize = 10;
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"a byte flipped", flipped, "повреждён или скачан не до конца: PACKETS.1/PHYSICS.TST (контрольная сумма не сходится)"},
      {"cut in half", whole.substr(0, whole.size() / 2), "повреждён или скачан не до конца (или это не zip-архив)"},
      {"more than declared", ZipBytes(lying), "повреждён или скачан не до конца: PACKETS.1/PHYSICS.1"},
      {"not an archive", "PK this is a letter, not an archive", "повреждён или скачан не до конца (или это не zip-архив)"},
  };
  for (const auto& [what, bytes, message] : cases) {
    SCOPED_TRACE(what);
    ZelmTree z;
    z.tree().Write("packets.zip", bytes);
    z.tree().MakeDir("zelm");
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult run = RunBatch(z, {"zelm", "packets.zip"}, ".");
    EXPECT_TRUE(SameBytes("zelmbatch: zip-архив packets.zip " + message + "\n", run.err));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
  }
}

// An archive's name and the names in it reach the terminal with their
// control characters as \xNN, as every name does.
TEST(BatchZip, TheNamesOfADamagedArchiveAreShownSafely) {
  std::vector<ZipEntry> entries;
  AddPackets(entries, "", kDos, false);
  entries[1].name = "PACKETS.1/P\x1b]0;T\a.1";
  entries[1].declaredSize = 10;
  ZelmTree z;
  z.tree().Write("x\x1b[2J.zip", ZipBytes(entries));
  z.tree().MakeDir("zelm");
  const RunResult run = RunBatch(z, {"zelm", "x\x1b[2J.zip"}, ".");
  EXPECT_TRUE(SameBytes("zelmbatch: zip-архив x\\x1b[2J.zip повреждён или скачан не до конца: "
                        "PACKETS.1/P\\x1b]0;T\\x07.1\n",
                        run.err));
  EXPECT_EQ(run.exitCode, 1);
}

TEST(BatchZip, AZipBombIsRefusedBeforeItFillsTheDisk) {
  // The small disk is this test process's own mount (and its children's).
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace of its own here (needs CAP_SYS_ADMIN): " << std::strerror(errno);
  ZelmTree z;
  z.tree().MakeDir("zelm");
  if (mount("tmpfs", z.tree().Path("zelm").c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
  std::vector<ZipEntry> entries;
  AddPackets(entries, "", kDos, false);
  // 64 MB of zeros, a few dozen kilobytes packed, on a disk of 4 MB; one
  // says its size, the other hides it behind a smaller one.
  entries.push_back({.name = "PACKETS.1/BOMB.1", .data = std::string(64 << 20, '\0')});
  std::vector<ZipEntry> hidden = entries;
  hidden.back().declaredSize = 1000;
  for (const auto& [what, archive] : {std::pair{"declared", ZipBytes(entries)}, std::pair{"hidden", ZipBytes(hidden)}}) {
    SCOPED_TRACE(what);
    z.tree().Write("bomb.zip", archive);
    ASSERT_LT(archive.size(), 1u << 20);
    const RunResult run = RunBatch(z, {"zelm", "bomb.zip"}, ".");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("zelmbatch: zip-архив bomb.zip распаковывается больше, чем есть места на диске "
                                    "каталога Zelm (свободно "))
        << run.err;
    EXPECT_NE(run.err.find("; PACKETS.1/BOMB.1 — уже "), std::string::npos) << run.err;
    // Nothing of it stays, and the disk is as empty as before.
    EXPECT_TRUE(fs::is_empty(z.tree().Path("zelm")));
    struct statvfs disk {};
    ASSERT_EQ(statvfs(z.tree().Path("zelm").c_str(), &disk), 0);
    EXPECT_EQ(disk.f_bfree, disk.f_blocks);
  }
}

}  // namespace
}  // namespace zelm::test::batch
