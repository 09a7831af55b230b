// Scenes, runs and the invariants of a hardened run; see hardening_support.h.
#include "hardening/hardening_support.h"

#include <filesystem>
#include <mutex>
#include <sstream>

#include "harness/compare.h"
#include "harness/console_texts.h"
#include "support/dos_literal.h"

namespace zelm::test::hardening {

namespace fs = std::filesystem;
using namespace console;

// Lays a scene out in a temporary tree, runs the converter over it and judges the outcome. A test
// calls Lay, takes a snapshot, calls RunScene, takes a second snapshot and hands both to CheckRun
// or CheckFaultedRun. CheckRun demands one exact result, while CheckFaultedRun accepts a run that
// stopped early, as long as what it left is the beginning of the clean run. Both gather their
// findings in a Problems object, which also feeds the shared tallies printed when the test program
// ends.
const std::string kNoAccess = std::string("Нет доступа к файлу!"_dos);
const std::string kReadError = std::string("Ошибка при чтении файла!"_dos);
const std::string kWriteError = std::string("Ошибка при записи файла!"_dos);
const std::string kNotCreated = std::string("Не создан!"_dos);
const std::string kNotFound = std::string("Такой файл не найден!"_dos);

namespace {

struct Count {
  int checked = 0;
  int failed = 0;
};

// Guards the map behind Tallies(); Tally holds it for the lookup and for both increments.
std::mutex tallyMutex;
// The map is a local static, so it is built at first use and does not depend on the order in which
// globals are initialized.
std::map<std::string, Count>& Tallies() {
  static std::map<std::string, Count> tallies;
  return tallies;
}

// Prints every invariant's results when the test program ends.
class TallyReport : public ::testing::Environment {
 public:
  // Prints nothing if no invariant was checked. The map keeps the lines sorted by the invariant's
  // text.
  void TearDown() override {
    if (Tallies().empty()) return;
    std::printf("\nInvariants checked in this run:\n");
    for (const auto& [invariant, count] : Tallies())
      std::printf("  %6d checked, %4d failed: %s\n", count.checked, count.failed, invariant.c_str());
  }
};
// The initializer does the work: it registers the report before main runs the tests. GoogleTest
// owns the object from then on, so it must not be deleted here.
const auto* const kReport = ::testing::AddGlobalTestEnvironment(new TallyReport);

// The slash check keeps a sibling with a longer name out: zelm/PACKETS/NEWER is not below
// zelm/PACKETS/NEW. A directory is not below itself either.
bool Below(const std::string& path, const std::string& directory) {
  return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

// A prefix longer than the other text gives false, because substr stops at the end; an empty
// prefix gives true.
bool IsPrefix(std::string_view prefix, std::string_view of) { return of.substr(0, prefix.size()) == prefix; }

// A run-time error ends with its message and its number as exit code.
bool RuntimeError(const RunResult& run) {
  // The number is padded to three digits, so exit code 2 must come with "Runtime error 002". Codes
  // 0 and 1 are excluded whatever the output says.
  char message[48];
  std::snprintf(message, sizeof message, "Runtime error %03d at 0000:0000.\r\n", run.exitCode);
  return run.exitCode > 1 && run.out.ends_with(message);
}

// Standard error without the fault runner's own report lines.
std::string ForeignErrorOutput(const std::string& err) {
  // Callers only ask whether the result is empty. A blank line counts as foreign output, since its
  // newline is added back.
  std::string out;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("fired ") && !line.starts_with("calls ")) out += line + "\n";
  return out;
}

std::string Without(std::string text, const std::string& part) {
  // The search restarts from the beginning after each erasure, so a part formed by joining the two
  // sides is removed as well. An empty part is skipped, because it would be found forever.
  for (std::size_t at; !part.empty() && (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
  return text;
}

class Problems {
 public:
  // Tallies the invariant whether or not it held, but keeps the detail only for a failure. Checks
  // do not stop at the first problem, so one result can list several.
  void Check(const std::string& invariant, bool held, const std::string& detail) {
    Tally(invariant, held);
    if (!held) out_ << "- " << invariant << ": " << detail << "\n";
  }
  ::testing::AssertionResult Result() const {
    // An empty stream means success, because each failed check writes at least its own line.
    if (out_.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << out_.str();
  }

 private:
  std::ostringstream out_;
};

void CheckEnding(Problems& problems, const RunResult& run) {
  // This accepts a run-time error as an ending; whether the run was allowed to end so is decided
  // by the later checks on output and exit code.
  const bool ended = !run.timedOut && run.signal == 0 && (run.exitCode == 0 || run.exitCode == 1 || RuntimeError(run));
  problems.Check("ends by itself: exit code 0, 1 or a run-time error's number; no signal, no hang", ended,
                 "exit code " + std::to_string(run.exitCode) + ", signal " + std::to_string(run.signal) +
                     (run.timedOut ? ", timed out" : ""));
}

// The old packet's files as they were; nothing new but the new packet's
// directory and files and, in the old directory, made test files that
// `madeOk` accepts.
template <class MadeOk>
void CheckTree(Problems& problems, const Scene& scene, const TreeSnapshot& before, const TreeSnapshot& after,
               MadeOk madeOk) {
  const std::string packets = "zelm/PACKETS";
  std::string changed;
  // Walks the first snapshot, so it finds removed and changed paths; added paths are left to the
  // second loop.
  for (const auto& [path, entry] : before) {
    const auto found = after.find(path);
    if (found == after.end()) {
      changed += " removed " + path;
    } else if (!(found->second == entry)) {
      changed += " changed " + path;
    }
  }
  problems.Check("the old packet's files are byte-identical afterwards", changed.empty(), changed);

  std::string outside;
  for (const auto& [path, entry] : after) {
    if (before.contains(path)) continue;
    // The PACKETS directory and the new packet's directory are allowed as such, and so is anything
    // below the latter; the contents there are judged through NewFilesIn.
    if (path == packets || path == scene.NewDir() || Below(path, scene.NewDir())) continue;
    bool made = false;
    const std::string oldPrefix = scene.OldFile("");
    if (path.starts_with(oldPrefix)) {
      const std::string slot = path.substr(oldPrefix.size());
      // The emptiness test is needed: an empty suffix would pass the digit search and then make
      // stoi throw. OLD.12 gives slot 12, while a suffix with a letter is reported as written
      // outside.
      made = !slot.empty() && slot.find_first_not_of("0123456789") == std::string::npos &&
             madeOk(std::stoi(slot), entry.bytes);
    }
    if (!made) outside += " " + path;
  }
  problems.Check("nothing is written outside PACKETS\\NEW\\ but empty test files for slot 0", outside.empty(),
                 "new:" + outside);
}

std::map<std::string, std::string> NewFilesIn(const Scene& scene, const TreeSnapshot& after) {
  std::map<std::string, std::string> files;
  // Files named as expected are keyed by extension, such as TST or 1. Anything else below the
  // directory gets a key starting with a question mark, so it cannot match an expected file and
  // shows up as a difference.
  const std::string prefix = scene.NewDir() + "/" + scene.NewFilesName() + ".";
  for (const auto& [path, entry] : after)
    if (Below(path, scene.NewDir()))
      files[path.starts_with(prefix) ? path.substr(prefix.size()) : "?" + path] = entry.bytes;
  return files;
}

// The names of the files that differ, with the first differing offset.
std::string Differences(const std::map<std::string, std::string>& actual,
                        const std::map<std::string, std::string>& expected) {
  std::string out;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      out += " " + name + " missing";
    } else if (found->second != bytes) {
      // If one file is the beginning of the other, the offset ends up as the shorter length: 4096
      // bytes against the first 4096 of a longer file reports offset 4096.
      std::size_t at = 0;
      while (at < bytes.size() && at < found->second.size() && bytes[at] == found->second[at]) ++at;
      out += " " + name + " differs from offset " + std::to_string(at) + " (" + std::to_string(found->second.size()) +
             " bytes, expected " + std::to_string(bytes.size()) + ")";
    }
  }
  // The first loop visits only expected names, so surplus files need this second pass.
  for (const auto& [name, bytes] : actual)
    if (!expected.contains(name)) out += " " + name + " not expected";
  return out;
}

}  // namespace

void Tally(const std::string& invariant, bool held) {
  // The lock also covers operator[], which inserts a zero count for an invariant seen for the
  // first time.
  const std::lock_guard lock(tallyMutex);
  Count& count = Tallies()[invariant];
  ++count.checked;
  if (!held) ++count.failed;
}

// Slots run from 1 to tests and are stored in one byte, so tests must not exceed 255. The callback
// is asked once per slot, in rising order.
Scene PacketOfTests(int tests, const std::function<packet::TestFile(int slot)>& testFile) {
  Scene scene;
  packet::Packet packet;
  packet.header = packet::PacketHeader::Named("OLD");
  packet.texts = {"Пакет", "", ""};
  for (int slot = 1; slot <= tests; ++slot) {
    packet::TestHeader header;
    header.block = packet::Block(slot);
    // A high byte of 51 is what Expect lowers by 50, so these tests get the new word 1.
    header.word51 = static_cast<std::uint16_t>(51 << 8);
    packet.tests.items.push_back({header, static_cast<std::uint8_t>(slot)});
    scene.testFiles[slot] = {OldTestFile::Kind::kFile, packet::TestFileBytes(testFile(slot), packet::Layout::k20x)};
  }
  scene.packetFile = packet::PacketFileBytes(packet, packet::Layout::k20x);
  scene.marksFile = packet::MarksFileBytes({.items = {{"зачёт", "60"}}});
  return scene;
}

void Lay(TempTree& tree, const Scene& scene) {
  tree.Write(scene.OldFile("TST"), scene.packetFile);
  for (const auto& [slot, file] : scene.testFiles) {
    const std::string path = scene.OldFile(std::to_string(slot));
    // For a directory the scene's bytes are ignored.
    if (file.kind == OldTestFile::Kind::kDirectory) {
      tree.MakeDir(path);
    } else {
      tree.Write(path, file.bytes);
      // The mode is changed only after the content is written, since the file is read-only from
      // then on.
      if (file.kind == OldTestFile::Kind::kReadOnly) tree.Chmod(path, 0444);
    }
  }
  if (scene.marksFile) tree.Write("zelm/MARKS.ZL", *scene.marksFile);
}

void Clear(ZelmTree& z) {
  // The names are collected before anything is removed, because changing a directory while
  // iterating over it leaves open which entries the iterator still shows.
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(z.tree().Path(z.zelmDir()))) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  for (const std::string& name : names)
    if (name != TempTree::ProgramFileName()) z.tree().Remove(z.zelmDir() + "/" + name);
}

std::vector<std::string> Parameters(ZelmTree& z, const Scene& scene) {
  std::vector<std::string> parameters = {z.tree().Path(scene.OldFile("TST"))};
  // An empty new name is left out altogether instead of being passed as an empty argument.
  if (!scene.newName.empty()) parameters.push_back(scene.newName);
  return parameters;
}

// The part of the output printed before ExpectedRun::out begins; callers put the two together to
// get the whole expected text.
std::string ChecksOutput(ZelmTree& z, const Scene& scene) {
  const std::string packets = z.ZelmDos() + "PACKETS";
  const std::string name = AsciiUpper(scene.NewFilesName());
  return Banner() + WorkingLine() + ParametersHead(z.ZelmDos(), z.Dos(scene.OldFile("TST"))) +
         NewPacketEcho(packets + "\\" + name, name) + DirectoryCheck(packets, true) +
         DirectoryCheck(packets + "\\" + name, true) + GroupDone();
}

// Turns a scene into the input of Expect. The new name is cut to 8 characters, and only the
// directory part is uppercased: the name new gives PACKETS\NEW\new.
OldPacket ModelOf(ZelmTree& z, const Scene& scene) {
  OldPacket packet;
  packet.packetFile = scene.packetFile;
  packet.testFiles = scene.testFiles;
  packet.marksFile = scene.marksFile;
  packet.form = scene.form;
  packet.newName = scene.NewFilesName().substr(0, 8);
  packet.oldBase = z.Dos(scene.OldDir() + "/" + scene.oldName);
  packet.newBase = z.ZelmDos() + "PACKETS\\" + AsciiUpper(packet.newName) + "\\" + packet.newName;
  return packet;
}

RunResult RunScene(ZelmTree& z, const Scene& scene, const std::string& program,
                   const std::vector<std::string>& runnerArgs, const Limits& limits) {
  std::vector<std::string> args = runnerArgs;
  // The separator is added only when there are runner arguments, and it keeps them apart from the
  // converter's own parameters.
  if (!runnerArgs.empty()) args.push_back("--");
  for (const std::string& parameter : Parameters(z, scene)) args.push_back(parameter);
  RunOptions options;
  options.maxFileSize = limits.fileSize;
  const std::string cwd = z.tree().Path(z.zelmDir());
  // A negative openFiles means no limit, and the program is started without a shell.
  if (limits.openFiles < 0) return RunProgram(program, args, cwd, options);
  // The shell sets the limit and then becomes the program.
  std::vector<std::string> shell = {"-c", "ulimit -n " + std::to_string(limits.openFiles) + " && exec \"$0\" \"$@\"",
                                    program};
  shell.insert(shell.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", shell, cwd, options);
}

std::string InstallFaultRunner(ZelmTree& z) {
  // Overwrites the tree's program, so later runs of z.program() in this tree use the fault runner
  // too.
  fs::copy_file(ZELM_FAULT_RUNNER, z.program(), fs::copy_options::overwrite_existing);
  return z.program();
}

::testing::AssertionResult CheckRun(ZelmTree& z, const Scene& scene, const ExpectedRun& expected,
                                    const RunResult& run, const TreeSnapshot& before, const TreeSnapshot& after) {
  Problems problems;
  CheckEnding(problems, run);
  const std::string expectedOut = ChecksOutput(z, scene) + expected.out;
  const bool sameOut = run.out == expectedOut && run.exitCode == expected.exitCode;
  problems.Check("output and exit code are the expected ones, byte for byte", sameOut,
                 "exit code " + std::to_string(run.exitCode) + ", expected " + std::to_string(expected.exitCode) +
                     "; " + std::string(SameBytes(expectedOut, run.out).message()));
  // Tallied only for runs meant to fail, so the count in the report is the number of expected
  // failures, not of runs.
  if (expected.exitCode == 1)
    problems.Check("every failure is the framed message named for it", sameOut && run.exitCode == 1,
                   "the run did not fail with the expected framed message");
  problems.Check("no sanitizer report (nothing on standard error)", ForeignErrorOutput(run.err).empty(),
                 run.err.substr(0, 3000));
#ifdef ZELM_HARDENING_SANITIZED
  if (run.exitCode == 0)
    problems.Check("a successful run leaves no leak under LeakSanitizer",
                   run.err.find("LeakSanitizer") == std::string::npos, run.err.substr(0, 3000));
#endif
  // A made test file must match completely here; CheckFaultedRun also accepts a cut one.
  CheckTree(problems, scene, before, after, [&](int slot, const std::string& bytes) {
    const auto made = expected.madeTestFiles.find(slot);
    return made != expected.madeTestFiles.end() && made->second == bytes;
  });
  // CheckTree looks only at files that exist, so a made file that never appeared is caught here:
  // it enters the map as "(missing)" and differs from the expected bytes.
  std::map<std::string, std::string> made;
  for (const auto& [slot, bytes] : expected.madeTestFiles) {
    const auto found = after.find(scene.OldFile(std::to_string(slot)));
    made[std::to_string(slot)] = found == after.end() ? "(missing)" : found->second.bytes;
  }
  std::map<std::string, std::string> expectedMade;
  for (const auto& [slot, bytes] : expected.madeTestFiles) expectedMade[std::to_string(slot)] = bytes;
  const std::map<std::string, std::string> newFiles = NewFilesIn(scene, after);
  problems.Check("the new packet's files are the expected ones, byte for byte",
                 newFiles == expected.newFiles && made == expectedMade,
                 "new files:" + Differences(newFiles, expected.newFiles) + "; made:" + Differences(made, expectedMade));
  return problems.Result();
}

::testing::AssertionResult CheckFaultedRun(const Scene& scene, const RunResult& run, const TreeSnapshot& before,
                                           const TreeSnapshot& after, const std::vector<std::string>& messages,
                                           const WellEnding& clean, const std::optional<WellEnding>& wellEnding,
                                           const std::map<int, std::string>& madeTestFiles) {
  Problems problems;
  CheckEnding(problems, run);
  const std::map<std::string, std::string> newFiles = NewFilesIn(scene, after);
  const std::string& cleanOut = clean.out;
  const std::map<std::string, std::string>& cleanFiles = clean.newFiles;
  // Without a wellEnding, exit code 0 is itself the failure, because the fault had to end the run.
  if (run.exitCode == 0) {
    problems.Check("a faulted run that ends well is the run the fault allows, byte for byte",
                   wellEnding && run.out == wellEnding->out && newFiles == wellEnding->newFiles,
                   !wellEnding ? std::string("this fault must end the run with a framed message")
                               : std::string(SameBytes(wellEnding->out, run.out).message()) + "; new files:" +
                                     Differences(newFiles, wellEnding->newFiles));
  } else {
    // The box stays empty if no allowed message ends the output, and the next check then fails.
    // That check also requires exit code 1, so a run-time error passes CheckEnding but not this.
    std::string box;
    for (const std::string& message : messages)
      if (run.out.ends_with(ErrorBox(message))) box = ErrorBox(message);
    std::string message = "the output ends otherwise:\n" + Readable(run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0));
    problems.Check("every failure is the framed message named for it", run.exitCode == 1 && !box.empty(), message);
    // Up to the box, the run printed what the run without the fault prints,
    // apart from the lines of a marks fallback.
    const std::string fallback[] = {MarksFallback(true), MarksFallback(false)};
    std::string printed = run.out.substr(0, run.out.size() - box.size());
    std::string cleanPrinted = cleanOut;
    // Both variants are removed from both texts, because a fault can add such lines or change
    // which of them is printed. A test with its own marks prints none in the clean run, but does
    // once its reading fails early.
    for (const std::string& lines : fallback) {
      printed = Without(printed, lines);
      cleanPrinted = Without(cleanPrinted, lines);
    }
    problems.Check("a failed run printed the clean run's lines up to its failure", IsPrefix(printed, cleanPrinted),
                   std::string(SameBytes(cleanPrinted.substr(0, printed.size()), printed).message()));
    std::string wrong;
    // A file may be cut anywhere, even to nothing, but a name the clean run does not write is
    // reported, as is a byte that differs from the clean file.
    for (const auto& [name, bytes] : newFiles) {
      const auto cleanFile = cleanFiles.find(name);
      if (cleanFile == cleanFiles.end() || !IsPrefix(bytes, cleanFile->second)) wrong += " " + name;
    }
    problems.Check("a failed run leaves only new files of the clean run, the last perhaps cut", wrong.empty(),
                   "other files:" + wrong);
  }
  problems.Check("no sanitizer report (nothing on standard error)", ForeignErrorOutput(run.err).empty(),
                 run.err.substr(0, 3000));
  // A prefix is enough for a made file, since the fault may have struck while it was being
  // written.
  CheckTree(problems, scene, before, after, [&](int slot, const std::string& bytes) {
    const auto made = madeTestFiles.find(slot);
    return made != madeTestFiles.end() && IsPrefix(bytes, made->second);
  });
  return problems.Result();
}

}  // namespace zelm::test::hardening
