// Faults injected through the DOS layer: the converter runs as the fault
// runner (the same driver on a DOS that fails chosen calls), first once to
// find every call a run makes, then once per call with that call failed (or,
// for a write, cut short as on a full disk). Each run must keep the
// invariants and end as the failing call's place in the run says: the framed
// message named for that failure, or, where the converter ignores the call's
// result, exactly the run without the fault.
#include <gtest/gtest.h>

#include <sstream>

#include "hardening/hardening_support.h"
#include "packet/packet_builder.h"
#include "harness/console_texts.h"

namespace zelm::test::hardening {
namespace {

namespace pb = zelm::packet;

pb::TestFile SmallTest(int seed, bool ownMarks) {
  const std::string n = std::to_string(seed);
  pb::TestFile test;
  test.header.block = pb::Block(seed);
  test.texts = {"Тема " + n, "", "Составил: Иванов"};
  test.questions.items = {{{"Вопрос " + n + "?", "да", "нет", "", "", "", "", "Ё"}, 0x0103},
                          {{"Без ответов"}, 0xFF00}};
  test.questions.limit = 3;
  if (ownMarks) test.marks = pb::MarkList{.items = {{"отлично", "90"}, {"плохо", "10"}}, .limit = 2, .delta = 2};
  return test;
}

pb::TestEntry Entry(int seed, std::uint8_t slot) {
  pb::TestHeader header;
  header.block = pb::Block(50 + seed);
  header.word51 = static_cast<std::uint16_t>((50 + seed) << 8 | 0x5A);
  return {header, slot};
}

// Four tests: slot 1 with its own marks; slot 0, which takes slot 2 and
// makes its missing file; slot 3 without marks, which reads MARKS.ZL; slot
// 0, which takes slot 4 and finds its file there.
Scene SweepScene() {
  Scene scene;
  pb::Packet packet;
  packet.header = pb::PacketHeader::Named("OLD");
  packet.texts = {"Пакет", "", "Составитель"};
  packet.tests.items = {Entry(1, 1), Entry(2, 0), Entry(3, 3), Entry(4, 0)};
  scene.packetFile = pb::PacketFileBytes(packet, pb::Layout::k20x);
  scene.testFiles[1] = {OldTestFile::Kind::kFile, pb::TestFileBytes(SmallTest(1, true), pb::Layout::k20x)};
  scene.testFiles[3] = {OldTestFile::Kind::kFile, pb::TestFileBytes(SmallTest(3, false), pb::Layout::k20x)};
  scene.testFiles[4] = {OldTestFile::Kind::kFile, pb::TestFileBytes(SmallTest(4, true), pb::Layout::k20x)};
  scene.marksFile = pb::MarksFileBytes({.items = {{"зачёт", "60"}}, .limit = 2, .delta = 2});
  return scene;
}

struct Call {
  std::string kind, name;
  int count = 0;
};

// The "calls KIND NAME COUNT" lines of the fault runner's report.
std::vector<Call> CallsOf(const std::string& report) {
  std::vector<Call> calls;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    // Calls at the host seam, below the DOS layer, are the hostile-host tests' own.
    if (!line.starts_with("calls ") || line.starts_with("calls host-")) continue;
    const std::size_t kindEnd = line.find(' ', 6);
    const std::size_t countStart = line.rfind(' ');
    calls.push_back({line.substr(6, kindEnd - 6), line.substr(kindEnd + 1, countStart - kindEnd - 1),
                     std::stoi(line.substr(countStart + 1))});
  }
  return calls;
}

// How a run must end when a call fails: the framed messages it may end in,
// and whether it may instead end well (then as the clean run, or as
// `alternative` where set).
struct Ending {
  std::vector<std::string> messages;
  bool mayEndWell = false;
  bool marksLost = false;        // it ends well as a run without MARKS.ZL
  bool madeFileCut = false;      // it may end well as a run over the cut file made for slot 2
  bool classified = true;
};

Ending EndingOf(const Call& call, const std::string& oldDir, const std::string& newDir) {
  const auto is = [&](const std::string& prefix) { return call.name.starts_with(prefix); };
  const std::string& k = call.kind;
  // A new file that cannot be closed was not written; any other close is
  // read by nobody but the probe of CanOpenFile.
  if (k == "close") return is(newDir + "\\") ? Ending{{kWriteError}} : Ending{{}, true};
  if (k == "mkdir") return {{kNotCreated}};
  if (call.name.ends_with("MARKS.ZL")) return {{}, true, true};
  if (is(oldDir + "\\OLD.TST")) {
    if (k == "find") return {{kNotFound}};
    if (k == "open") return {{kNoAccess}};
    if (k == "read") return {{kReadError}};
  } else if (is(oldDir + "\\OLD.")) {
    if (k == "open") return {{kNoAccess}, true};  // the probe's failure only makes slot 0 try to create
    if (k == "create") return {{kNoAccess}};
    if (k == "find") return {{}, true};  // asked only for a file that did not open: missing anyway
    if (k == "write") return {{kReadError, kNoAccess}, true, false, true};
    if (k == "read") return {{kReadError}};
    if (k == "seek") return {{kReadError}, true};  // Size ignores the first two moves' failures
  } else if (is(newDir + "\\")) {
    if (k == "find") return {{}, true};  // NEW.TST is not there anyway
    if (k == "create" || k == "write") return {{kWriteError}};
  } else if (k == "find") {
    return {{}, true};  // the target directories are missing anyway
  }
  return {{}, false, false, false, false};
}

TEST(Faults, EveryDosCallOfARunFailedInTurn) {
  ZelmTree z;
  const std::string runner = InstallFaultRunner(z);
  const Scene scene = SweepScene();
  const std::string oldDir = z.Dos(scene.OldDir());
  const std::string newDir = z.ZelmDos() + "PACKETS\\NEW";

  Lay(z.tree(), scene);
  TreeSnapshot before = z.tree().Snapshot();
  const RunResult counted = RunScene(z, scene, runner, {"--count"});
  const TreeSnapshot cleanTree = z.tree().Snapshot();
  const ExpectedRun expected = Expect(ModelOf(z, scene));
  ASSERT_TRUE(CheckRun(z, scene, expected, counted, before, cleanTree)) << counted.err;
  ASSERT_EQ(expected.madeTestFiles.size(), 1u);  // slot 2
  const WellEnding clean{ChecksOutput(z, scene) + expected.out, expected.newFiles};

  Scene withoutMarks = scene;
  withoutMarks.marksFile.reset();
  const ExpectedRun marksLost = Expect(ModelOf(z, withoutMarks));

  const std::vector<Call> calls = CallsOf(counted.err);
  ASSERT_GT(calls.size(), 10u);
  int cases = 0;
  for (const Call& call : calls) {
    const Ending ending = EndingOf(call, oldDir, newDir);
    ASSERT_TRUE(ending.classified) << "a call the test does not know: " << call.kind << " " << call.name;
    std::vector<int> nths;
    for (int n = 1; n <= call.count; ++n)
      if (call.count <= 12 || n <= 3 || n == call.count / 2 || n >= call.count - 1) nths.push_back(n);
    std::vector<std::string> variants = {""};
    if (call.kind == "write") variants = {"", ":short=0", ":short=1"};
    for (const int n : nths) {
      for (const std::string& variant : variants) {
        const std::string fault = call.kind + "@" + call.name + ":" + std::to_string(n) + variant;
        SCOPED_TRACE(fault);
        Clear(z);
        Lay(z.tree(), scene);
        before = z.tree().Snapshot();
        const RunResult run = RunScene(z, scene, runner, {fault});
        const TreeSnapshot after = z.tree().Snapshot();
        ++cases;
        Tally("fault cases: a " + call.kind + (variant.empty() ? " failed" : " cut short"), true);
        EXPECT_NE(run.err.find("fired "), std::string::npos) << "the fault did not strike";

        std::optional<WellEnding> wellEnding;
        if (ending.mayEndWell) wellEnding = clean;
        if (ending.marksLost) wellEnding = WellEnding{ChecksOutput(z, scene) + marksLost.out, marksLost.newFiles};
        if (ending.madeFileCut) {
          // The empty test made for slot 2 was cut short: the run goes on
          // over what reached the disk.
          Scene cut = scene;
          const auto made = after.find(scene.OldFile("2"));
          if (made != after.end()) cut.testFiles[2] = {OldTestFile::Kind::kFile, made->second.bytes};
          const ExpectedRun overCut = Expect(ModelOf(z, cut));
          wellEnding = WellEnding{ChecksOutput(z, scene) + overCut.out, overCut.newFiles};
        }
        EXPECT_TRUE(CheckFaultedRun(scene, run, before, after, ending.messages, clean, wellEnding,
                                    expected.madeTestFiles));
      }
    }
  }
  std::printf("%d fault cases over %zu kinds and names of calls\n", cases, calls.size());
}

// The probe that tells whether slot 0's file can be used opens and closes
// it; when either fails, the existing file must not be cut to an empty test.
TEST(Faults, SlotZeroNeverCutsAnExistingFileWhoseProbeFailed) {
  for (const std::string call : {"open", "close"}) {
    SCOPED_TRACE(call);
    ZelmTree z;
    const std::string runner = InstallFaultRunner(z);
    const Scene scene = SweepScene();
    Lay(z.tree(), scene);
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult run = RunScene(z, scene, runner, {call + "@" + z.Dos(scene.OldFile("4")) + ":1"});
    EXPECT_NE(run.err.find("fired "), std::string::npos);
    // The entry goes on to open the file for good, and the run is the clean one.
    EXPECT_TRUE(CheckRun(z, scene, Expect(ModelOf(z, scene)), run, before, z.tree().Snapshot()));
  }
}

// A read error in the middle of an old test file: the marks fallback lines
// come first (a failed stream's size and position are both -1), then the
// read error; nothing is written for that test.
TEST(Faults, ReadErrorInTheMiddleOfAnOldTestFile) {
  for (const int nth : {2, 5, 12, 19}) {
    SCOPED_TRACE(nth);
    ZelmTree z;
    const std::string runner = InstallFaultRunner(z);
    const Scene scene = SweepScene();
    Lay(z.tree(), scene);
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult run = RunScene(z, scene, runner, {"read@" + z.Dos(scene.OldFile("1")) + ":" + std::to_string(nth)});
    EXPECT_NE(run.err.find("fired "), std::string::npos);
    const OldPacket model = ModelOf(z, scene);
    const ExpectedRun clean = Expect(model);
    ExpectedRun expected;
    expected.out = console::PacketStart(model.oldBase + ".TST") + console::TestStart(true, model.oldBase + ".1") +
                   console::MarksFallback(true) + console::ErrorBox(kReadError);
    expected.exitCode = 1;
    expected.madeTestFiles = clean.madeTestFiles;  // made while the packet's list was read
    EXPECT_TRUE(CheckRun(z, scene, expected, run, before, z.tree().Snapshot()));
  }
}

// A packet whose new file takes three 2048-byte buffers: a failed or short
// write of any of them, the last included, ends in the write error, and
// what reached the disk is the new file up to that write.
TEST(Faults, NewPacketFileFailingInEachOfItsBuffers) {
  Scene scene;
  pb::Packet packet;
  packet.header = pb::PacketHeader::Named("OLD");
  packet.texts = {std::string(200, 'a'), std::string(200, 'b'), std::string(200, 'c')};
  for (int slot = 1; slot <= 60; ++slot) {
    packet.tests.items.push_back(Entry(slot, static_cast<std::uint8_t>(slot)));
    scene.testFiles[slot] = {OldTestFile::Kind::kFile, pb::TestFileBytes(SmallTest(slot, true), pb::Layout::k20x)};
  }
  scene.packetFile = pb::PacketFileBytes(packet, pb::Layout::k20x);
  ZelmTree z;
  const std::string runner = InstallFaultRunner(z);
  const ExpectedRun clean = Expect(ModelOf(z, scene));
  const std::string newPacket = clean.newFiles.at("TST");
  ASSERT_GT(newPacket.size(), 2u * 2048);
  ASSERT_LT(newPacket.size(), 3u * 2048);

  const struct {
    int buffer;
    std::string variant;
    std::size_t reached;  // bytes of the new packet file on disk afterwards
  } cases[] = {
      {1, "", 0},           {1, ":short=0", 0},       {1, ":short=100", 100},
      {2, "", 2048},        {2, ":short=0", 2048},    {2, ":short=2047", 4095},
      {3, "", 4096},        {3, ":short=0", 4096},    {3, ":short=7", 4103},
  };
  for (const auto& c : cases) {
    const std::string fault = "write@" + ModelOf(z, scene).newBase + ".TST:" + std::to_string(c.buffer) + c.variant;
    SCOPED_TRACE(fault);
    Clear(z);
    Lay(z.tree(), scene);
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult run = RunScene(z, scene, runner, {fault});
    Tally("fault cases: a buffer of the new packet file", true);
    EXPECT_NE(run.err.find("fired "), std::string::npos);
    ExpectedRun expected = clean;
    expected.out = expected.out.substr(0, expected.out.rfind(console::GroupDone())) + console::ErrorBox(kWriteError);
    expected.exitCode = 1;
    expected.newFiles["TST"] = newPacket.substr(0, c.reached);
    EXPECT_TRUE(CheckRun(z, scene, expected, run, before, z.tree().Snapshot()));
  }
}

}  // namespace
}  // namespace zelm::test::hardening
