// Real host conditions, with the real zelmconv: a file size limit (ulimit -f,
// which the DOS layer meets as a full disk) on the new test file and on each
// buffer of the new packet file, the last one included; too few file
// handles for a packet of 255 tests (ulimit -n); read-only old files; target
// directories that cannot be made or written into.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "hardening/hardening_support.h"
#include "packet/packet_builder.h"
#include "harness/compare.h"
#include "harness/console_texts.h"

namespace zelm::test::hardening {
namespace {

namespace pb = zelm::packet;
using namespace console;

pb::TestFile SmallTest(int seed, int questions, bool ownMarks = true) {
  pb::TestFile test;
  test.header.block = pb::Block(seed);
  test.texts = {"Тема " + std::to_string(seed), "", "Составил: Иванов"};
  for (int q = 0; q < questions; ++q)
    test.questions.items.push_back({{"Вопрос " + std::to_string(q) + ": " + std::string(40, 'x'), "да", "нет"},
                                    static_cast<std::uint16_t>(0x0101 + q)});
  if (ownMarks) test.marks = pb::MarkList{.items = {{"отлично", "90"}}, .limit = 2, .delta = 2};
  return test;
}

// `tests` tests in slots 1..tests; test `bigSlot` has `bigQuestions` questions.
Scene PacketOf(int tests, int bigSlot = 0, int bigQuestions = 0) {
  return PacketOfTests(tests, [&](int slot) { return SmallTest(slot, slot == bigSlot ? bigQuestions : 1); });
}

// The expected run when writing the new file `extension` stops short: everything up to that file's line, the write error, and the files
// written before it; the cut file itself is not left.
ExpectedRun CutAt(ExpectedRun run, const std::string& newBase, const std::string& extension) {
  const std::string line = extension == "TST" ? NewPacketFile(newBase + ".TST") : NewTestFile(newBase + "." + extension);
  run.out = run.out.substr(0, run.out.find(line) + line.size()) + ErrorBox(kWriteError);
  run.exitCode = 1;
  std::map<std::string, std::string> kept;
  for (const auto& [name, bytes] : run.newFiles) {
    if (name == extension) {
      continue;  // files appear whole or not at all
    } else if (extension == "TST" || (name != "TST" && std::stoi(name) < std::stoi(extension))) {
      kept[name] = bytes;  // written before it
    }
  }
  run.newFiles = kept;
  return run;
}

// Runs `scene` afresh under each file size limit: the run is `clean` when
// the limit holds all of the new file `extension`, else cut at the limit.
void RunUnderFileSizeLimits(ZelmTree& z, const Scene& scene, const ExpectedRun& clean, const std::string& extension,
                            std::initializer_list<std::size_t> limits) {
  const std::size_t whole = clean.newFiles.at(extension).size();
  for (const std::size_t limit : limits) {
    SCOPED_TRACE(limit);
    Clear(z);
    Lay(z.tree(), scene);
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult run = RunScene(z, scene, z.program(), {}, {.fileSize = static_cast<long>(limit)});
    Tally("host cases: file size limit", true);
    const ExpectedRun expected = limit >= whole ? clean : CutAt(clean, ModelOf(z, scene).newBase, extension);
    EXPECT_TRUE(CheckRun(z, scene, expected, run, before, z.tree().Snapshot()));
  }
}

TEST(HostConditions, FileSizeLimitOnTheNewTestFile) {
  if (!kHostLimitsFileSize) GTEST_SKIP() << "Windows sets no file size limit on a process";
  ZelmTree z;
  const Scene scene = PacketOf(3, 2, 20);
  const ExpectedRun clean = Expect(ModelOf(z, scene));
  const std::size_t big = clean.newFiles.at("2").size();
  ASSERT_GT(big, 1000u);
  for (const char* name : {"1", "3", "TST"}) ASSERT_LT(clean.newFiles.at(name).size(), 300u);
  // Inside the questions, in the marks, one byte short, just enough.
  RunUnderFileSizeLimits(z, scene, clean, "2",
                         {std::size_t{300}, std::size_t{301}, std::size_t{700}, big - 3, big - 1, big});
}

TEST(HostConditions, FileSizeLimitOnEachBufferOfTheNewPacketFile) {
  if (!kHostLimitsFileSize) GTEST_SKIP() << "Windows sets no file size limit on a process";
  ZelmTree z;
  const Scene scene = PacketOf(70);
  const ExpectedRun clean = Expect(ModelOf(z, scene));
  const std::size_t size = clean.newFiles.at("TST").size();
  ASSERT_GT(size, 2u * 2048);
  ASSERT_LT(size, 3u * 2048);  // two full buffers and a last one
  RunUnderFileSizeLimits(z, scene, clean, "TST",
                         {std::size_t{1000}, std::size_t{2048}, std::size_t{3000}, std::size_t{4096}, size - 1, size});
}

// A packet of 255 tests holds 256 files open at its peak. With 64 handles
// the run converts the tests whose files it could open and stops at the
// first one it could not; with enough handles it converts them all.
TEST(HostConditions, TooManyOpenFiles) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows sets no limit on the files a process holds open that a test could lower";
#endif
  ZelmTree z;
  const Scene scene = PacketOf(255);
  const OldPacket model = ModelOf(z, scene);
  const ExpectedRun clean = Expect(model);

  Lay(z.tree(), scene);
  TreeSnapshot before = z.tree().Snapshot();
  RunResult run = RunScene(z, scene, z.program(), {}, {.openFiles = 1024});
  Tally("host cases: open file limit", true);
  EXPECT_TRUE(CheckRun(z, scene, clean, run, before, z.tree().Snapshot()));

#ifdef ZELM_HARDENING_SANITIZED
  // UndefinedBehaviorSanitizer tests an object's dynamic type, the first
  // time it meets that pairing of types, by writing the head of the object's
  // virtual table into a pipe of its own (to learn whether it can be read):
  // with fewer than two handles left the pipe cannot be made, and it reports
  // an object of the right type as one with an invalid vptr, nor can it
  // print the object's memory. The run with too few handles is left to the
  // plain build; TooManyOpenFilesAtTheHostSeam takes the same path under the
  // sanitizers.
  GTEST_SKIP() << "too few handles for the sanitizer's own type check";
#endif
  Clear(z);
  Lay(z.tree(), scene);
  const Limits few = {.openFiles = 64};
  before = z.tree().Snapshot();
  run = RunScene(z, scene, z.program(), {}, few);
  Tally("host cases: open file limit", true);
  // The tests converted before the first file that did not open.
  int converted = 0;
  for (std::size_t at = 0; (at = run.out.find(NewTestFile(model.newBase + "."), at)) != std::string::npos; ++at)
    ++converted;
  std::printf("with 64 handles, %d of the 255 tests were converted before a file did not open\n", converted);
  EXPECT_GT(converted, 40);
  EXPECT_LT(converted, 64);
  // The same packet with the files from there on out of reach.
  Scene unreachable = scene;
  for (int slot = converted + 1; slot <= 255; ++slot) unreachable.testFiles.erase(slot);
  ExpectedRun expected = Expect(ModelOf(z, unreachable));
  EXPECT_TRUE(expected.out.ends_with(ErrorBox(kNoAccess)));
  EXPECT_TRUE(CheckRun(z, scene, expected, run, before, z.tree().Snapshot()));
}

// The stop of TooManyOpenFiles, with the handles found all taken at the
// host seam where test file 50 opens to be converted (its second open: the
// first only tries whether it opens), so that the sanitizers, which need
// handles of their own, check that path too.
TEST(HostConditions, TooManyOpenFilesAtTheHostSeam) {
  ZelmTree z;
  const std::string runner = InstallFaultRunner(z);
  const Scene scene = PacketOf(60);
  Lay(z.tree(), scene);
  const TreeSnapshot before = z.tree().Snapshot();
  const RunResult run = RunScene(z, scene, runner, {"host-open@PACKETS.1/OLD.50:2"});
  EXPECT_NE(run.err.find("fired host-open"), std::string::npos) << run.err;
  Scene unreachable = scene;
  for (int slot = 50; slot <= 60; ++slot) unreachable.testFiles.erase(slot);
  const ExpectedRun expected = Expect(ModelOf(z, unreachable));
  EXPECT_TRUE(expected.out.ends_with(ErrorBox(kNoAccess)));
  EXPECT_TRUE(CheckRun(z, scene, expected, run, before, z.tree().Snapshot()));
}

TEST(HostConditions, ReadOnlyOldFiles) {
  const struct {
    const char* name;
    std::function<void(Scene&)> change;
  } cases[] = {
      // A test file that cannot be opened for writing: the run stops at its turn.
      {"test file of a stored slot", [](Scene& s) { s.testFiles[2].kind = OldTestFile::Kind::kReadOnly; }},
      // Slot 0 finds the lowest free slot's file read-only: nothing is made, the file stays.
      {"test file that slot 0 finds",
       [](Scene& s) {
         s.testFiles[2].kind = OldTestFile::Kind::kReadOnly;
         s.packetFile[PacketFileBoundaries(s.packetFile).items.at(1) + 53] = 0;  // the second entry's slot
       }},
      // Read only: a packet file and MARKS.ZL are only ever read.
      {"packet file", [](Scene&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZelmTree z;
    Scene scene = PacketOf(3);
    scene.testFiles[3] = {OldTestFile::Kind::kFile, pb::TestFileBytes(SmallTest(3, 2, false), pb::Layout::k20x)};
    c.change(scene);
    Lay(z.tree(), scene);
    if (std::string(c.name) == "packet file") {
      z.tree().Chmod(scene.OldFile("TST"), 0444);
      z.tree().Chmod("zelm/MARKS.ZL", 0444);
    }
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult run = RunScene(z, scene, z.program());
    Tally("host cases: read-only old files", true);
    const ExpectedRun expected = Expect(ModelOf(z, scene));
    if (std::string(c.name) != "packet file") {
      EXPECT_TRUE(expected.out.ends_with(ErrorBox(kNoAccess)));
    }
    EXPECT_TRUE(CheckRun(z, scene, expected, run, before, z.tree().Snapshot()));
  }
}

// Target places that exist but cannot take the new packet. As root, a
// directory without write bits does not stop the program, so each is an
// entry of the wrong kind.
TEST(HostConditions, UnwritableTargets) {
  ZelmTree z;
  const Scene scene = PacketOf(2);
  const OldPacket model = ModelOf(z, scene);
  const ExpectedRun clean = Expect(model);
  const std::string packets = z.ZelmDos() + "PACKETS";
  const std::string head = Banner() + WorkingLine() + ParametersHead(z.ZelmDos(), z.Dos(scene.OldFile("TST"))) +
                           NewPacketEcho(packets + "\\NEW", "NEW");
  const struct {
    const char* name;
    std::string file;  // made a file (or, ending in '/', a directory) before the run
    std::string out;   // everything the run prints
    std::map<std::string, std::string> newFiles;
  } cases[] = {
      {"PACKETS is a file", "zelm/PACKETS",
       head + DirectoryCheck(packets, false) + DirectoryCheck(packets + "\\NEW", true, false) + ErrorBox(kNotCreated),
       {}},
      {"PACKETS\\NEW is a file", "zelm/PACKETS/NEW",
       head + DirectoryCheck(packets, false) + DirectoryCheck(packets + "\\NEW", false) + GroupDone() +
           PacketStart(model.oldBase + ".TST") + TestStart(true, model.oldBase + ".1") +
           NewTestFile(model.newBase + ".1") + ErrorBox(kWriteError),
       {}},
      {"the new test file is a directory", "zelm/PACKETS/NEW/NEW.2/",
       head + DirectoryCheck(packets, false) + DirectoryCheck(packets + "\\NEW", false) + GroupDone() +
           CutAt(clean, model.newBase, "2").out,
       {{"1", clean.newFiles.at("1")}}},
      {"the new packet file is a directory", "zelm/PACKETS/NEW/NEW.TST/",
       head + DirectoryCheck(packets, false) + DirectoryCheck(packets + "\\NEW", false) + GroupDone() +
           CutAt(clean, model.newBase, "TST").out,
       {{"1", clean.newFiles.at("1")}, {"2", clean.newFiles.at("2")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(z);
    Lay(z.tree(), scene);
    if (c.file.ends_with("/")) {
      z.tree().MakeDir(c.file.substr(0, c.file.size() - 1));
    } else {
      z.tree().Write(c.file, "not a directory");
    }
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult run = RunScene(z, scene, z.program());
    const TreeSnapshot after = z.tree().Snapshot();
    Tally("host cases: unwritable targets", true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(SameBytes(c.out, run.out));
    EXPECT_EQ(run.err, "");
    // Nothing changed but the new files.
    TreeSnapshot expected = before;
    for (const auto& [extension, bytes] : c.newFiles) expected["zelm/PACKETS/NEW/NEW." + extension] = NewFile(bytes);
    if (!before.contains("zelm/PACKETS")) expected["zelm/PACKETS"] = NewDirectory();
    EXPECT_TRUE(SameTree(expected, after));
  }
}

}  // namespace
}  // namespace zelm::test::hardening
