// Shared by the hardening tests: an old packet laid out in a Zelm tree, the
// run of the converter (or of the fault runner) over it, and the check of
// every run against the invariants of a hardened converter, each invariant's
// results counted for the report printed at the end.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hardening/expected_run.h"
#include "harness/process.h"
#include "harness/zelm_tree.h"
#include "packet/packet_builder.h"

namespace zelm::test::hardening {

// An old packet as the tests lay it out: PACKETS.<form>/<oldName>.TST and its
// test files below the Zelm directory "zelm", MARKS.ZL in "zelm", the run
// started in "zelm" with the new name as parameter 2 (none when empty).
struct Scene {
  int form = 1;
  std::string oldName = "OLD";
  std::string newName = "NEW";
  std::string packetFile;
  std::map<int, OldTestFile> testFiles;
  std::optional<std::string> marksFile;

  std::string OldDir() const { return "zelm/PACKETS." + std::to_string(form); }
  std::string OldFile(const std::string& extension) const { return OldDir() + "/" + oldName + "." + extension; }
  std::string NewFilesName() const { return newName.empty() ? oldName : newName; }
  std::string NewDir() const { return "zelm/PACKETS/" + NewFilesName(); }
};

// An old packet OLD of `tests` tests in slots 1..tests, each entry's header
// of level 1, the test file of `slot` made by `testFile`; MARKS.ZL holds one mark.
Scene PacketOfTests(int tests, const std::function<packet::TestFile(int slot)>& testFile);

// Writes the scene's files into the tree (read-only files without write
// bits, directories where a test file is one).
void Lay(TempTree& tree, const Scene& scene);
// Removes everything below the Zelm directory but the program.
void Clear(ZelmTree& z);

// The converter's parameters for the scene.
std::vector<std::string> Parameters(ZelmTree& z, const Scene& scene);
// What the command line part prints for the scene, up to the packet's line.
std::string ChecksOutput(ZelmTree& z, const Scene& scene);
// The scene as the expected run sees it.
OldPacket ModelOf(ZelmTree& z, const Scene& scene);

// Host limits for a run: open files (ulimit -n) and file size (ulimit -f, bytes).
struct Limits {
  int openFiles = -1;
  long fileSize = -1;
};
// Runs `program` (zelmconv, or the fault runner with `before` in front of
// "--") with the scene's parameters in "zelm".
RunResult RunScene(ZelmTree& z, const Scene& scene, const std::string& program,
                   const std::vector<std::string>& runnerArgs = {}, const Limits& limits = {});

// The host path of the fault runner, copied into the tree beside zelmconv.
std::string InstallFaultRunner(ZelmTree& z);

// Checks one run against every invariant and against the expected run:
// - it ended by itself, with exit code 0 or 1, no signal, no time-out;
// - its output is the expected one, byte for byte, a failure ending in the
//   framed message named for it;
// - nothing on standard error (no sanitizer report, no leak);
// - the old packet's files are as they were;
// - nothing was written outside PACKETS\NEW\ but the empty test files made
//   for entries stored with slot 0 whose file was missing;
// - the new packet's files are the expected ones, byte for byte.
::testing::AssertionResult CheckRun(ZelmTree& z, const Scene& scene, const ExpectedRun& expected,
                                    const RunResult& run, const TreeSnapshot& before, const TreeSnapshot& after);

// How a run with a fault may end well: its whole output and new files.
struct WellEnding {
  std::string out;
  std::map<std::string, std::string> newFiles;
};

// The invariants alone, for runs with a fault injected: a failed run must
// end in one of `messages`, print the clean run's lines up to there (marks
// fallback lines aside) and leave only new files of the clean run, the last
// perhaps cut; a run that ends well must be `wellEnding`, when there is one.
// Made test files may be cut or missing, never other than the clean run's.
::testing::AssertionResult CheckFaultedRun(const Scene& scene, const RunResult& run, const TreeSnapshot& before,
                                           const TreeSnapshot& after, const std::vector<std::string>& messages,
                                           const WellEnding& clean, const std::optional<WellEnding>& wellEnding,
                                           const std::map<int, std::string>& madeTestFiles);

// The framed messages of a conversion, in code page 866.
extern const std::string kNoAccess;
extern const std::string kReadError;
extern const std::string kWriteError;
extern const std::string kNotCreated;
extern const std::string kNotFound;

// Counts a result of a named invariant; the totals are printed when the test
// program ends.
void Tally(const std::string& invariant, bool held);

}  // namespace zelm::test::hardening
