// Old packets for the zelmbatch tests; see batch_fixture.h.
#include "batch/batch_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness/compare.h"

namespace zelm::test::batch {

using namespace packet;

// The seed goes into both the block and the title, so files made from different seeds can be told
// apart. Each question gets its own word1, 0x0100 for the first, 0x0101 for the second. Without
// marks, test.marks keeps its default.
TestFile SampleTest(int seed, int questions, bool withMarks) {
  TestFile test{.header = {.block = Block(seed), .word51 = 0xEEEE},
                .texts = {.text1 = "Тема " + std::to_string(seed), .text2 = "", .text3 = "Составил: Иванов"}};
  for (int i = 0; i < questions; ++i)
    test.questions.items.push_back(
        {.texts = {"Вопрос " + std::to_string(i + 1), "да", "нет"}, .word1 = static_cast<std::uint16_t>(0x0100 + i)});
  test.questions.delta = 2;
  if (withMarks) test.marks = MarkList{.items = {{.text1 = "отлично", .text2 = "90"}}, .limit = 1, .delta = 1};
  return test;
}

// Each slot yields two things that belong together: an entry in the packet's test list and the
// bytes of a 2.0x test file, keyed by the same number. A slot given twice makes two entries but
// only one file, as the second assignment replaces the first. Slots must fit a byte, since the
// entry stores them as one while the key stays an int.
OldPacket SamplePacket(std::string directory, std::string name, const std::vector<int>& slots,
                       const std::vector<int>& withoutMarks, int questions) {
  OldPacket old{.directory = std::move(directory), .name = std::move(name)};
  old.packet.header = PacketHeader::Named("OLD", '\x7F');
  // Reads old.name because the parameter has been moved from by now.
  old.packet.texts = {.text1 = "Пакет " + old.name, .text2 = "", .text3 = ""};
  for (int slot : slots) {
    // For slot 7 this gives Block(21) and word51 (52 + 2) << 8 = 0x3600. The header inside the
    // test file is built from Block(7) and 0xEEEE, so a result shows which of the two headers it
    // came from.
    TestHeader header{.block = Block(slot * 3), .word51 = static_cast<std::uint16_t>((52 + slot % 5) << 8)};
    old.packet.tests.items.push_back({.header = header, .slot = static_cast<std::uint8_t>(slot)});
    const bool marks = std::find(withoutMarks.begin(), withoutMarks.end(), slot) == withoutMarks.end();
    old.testFiles[slot] = TestFileBytes(SampleTest(slot, questions, marks), Layout::k20x);
  }
  return old;
}

MarkList SampleMarks() {
  return {.items = {{.text1 = "отлично", .text2 = "90"}, {.text1 = "хорошо", .text2 = "75"}},
          .limit = 2, .delta = 2};
}

// Paths are relative to the tree: slot 3 of packet P goes beside P.TST as P.3.
void Lay(ZelmTree& z, const std::vector<OldPacket>& packets) {
  for (const OldPacket& old : packets) {
    const std::string base = z.zelmDir() + "/" + old.directory + "/" + old.name;
    z.tree().Write(base + ".TST", PacketFileBytes(old.packet, Layout::k20x));
    for (const auto& [slot, bytes] : old.testFiles) z.tree().Write(base + "." + std::to_string(slot), bytes);
  }
}

// An empty cwd means the Zelm directory; any other is taken through the tree's Path.
RunResult RunBatch(const ZelmTree& z, const std::vector<std::string>& args, std::string_view cwd,
                   const RunOptions& options) {
  RunResult run = RunProgram(ZELMBATCH_BINARY, args,
                             z.tree().Path(cwd.empty() ? std::string_view(z.zelmDir()) : cwd), options);
  EXPECT_FALSE(run.timedOut);
  return run;
}

// Gives false before running anything when strace is not installed, leaving run and lines as they
// were.
bool RunBatchTraced(const ZelmTree& z, const std::vector<std::string>& args, std::string_view cwd,
                    const std::string& calls, RunResult& run, std::vector<std::string>& lines) {
  constexpr char kStrace[] = "/usr/bin/strace";
  if (!std::filesystem::exists(kStrace)) return false;
  const std::string log = z.tree().Path("strace.log");
  // Child processes are followed, descriptors are printed with their paths, and the large -s keeps
  // strings from being cut at strace's short default. Leak detection is switched off because
  // LeakSanitizer does not work under ptrace.
  std::vector<std::string> traced = {"-f", "-y", "-s", "100000", "-e", "trace=" + calls, "-o", log,
                                     "-E", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", ZELMBATCH_BINARY};
  traced.insert(traced.end(), args.begin(), args.end());
  run = RunProgram(kStrace, traced, z.tree().Path(cwd.empty() ? std::string_view(z.zelmDir()) : cwd),
                   {.timeout = std::chrono::seconds(120)});
  EXPECT_FALSE(run.timedOut);
  lines.clear();
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The log lies inside the tree, so it is removed once read and cannot turn up as an extra file
  // there.
  std::filesystem::remove(log);
  return true;
}

namespace {

// Whether a signal waits to be delivered to a process, from /proc/PID/status.
bool Pending(pid_t pid, int signal) {
  // SigPnd is the thread's mask and ShdPnd the whole process's, both in hex with signal n at bit n
  // - 1: SIGTERM, 15, is 0x4000. Both labels are seven characters long. If the process is gone, no
  // line is read and the answer is false.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  bool pending = false;
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
      pending = pending || ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
  return pending;
}

}  // namespace

void WaitUntilTaken(pid_t pid, int signal) {
  // A signal that the process keeps blocked would stay pending, so the wait ends after ten seconds
  // without reporting it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Pending(pid, signal) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

namespace {

// Starts zelmbatch in the Zelm directory, its standard output to a pipe;
// `started` runs beside it, given its process, and `chunk` is called with
// the output so far each time more arrives.
RunResult RunBatchReading(const ZelmTree& z, const std::vector<std::string>& args,
                          const std::function<void(pid_t)>& started,
                          const std::function<void(pid_t, const std::string&)>& chunk) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  // Built before the fork, so that the child need not allocate between fork and exec. The pointers
  // borrow from args, which outlives the call.
  std::vector<char*> argv = {const_cast<char*>("zelmbatch")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string cwd = z.tree().Path(z.zelmDir());
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // Exit code 126 means that the child's setup failed, 127 that exec did. _exit keeps the child
    // from flushing stdio buffers copied from the test process.
    if (dup2(out[1], 1) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    close(out[0]);
    close(out[1]);
    execv(ZELMBATCH_BINARY, argv.data());
    _exit(127);
  }
  // While the parent held this write end open, read would never report the end of the output.
  close(out[1]);
  std::thread beside([&] { started(pid); });
  RunResult result;
  char buffer[4096];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.out.append(buffer, static_cast<std::size_t>(got));
    chunk(pid, result.out);
  }
  close(out[0]);
  // Joined before waitpid: until it is reaped, an exited child keeps its pid, so a signal sent by
  // the callback cannot reach an unrelated process.
  beside.join();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace

RunResult RunBatchBeside(const ZelmTree& z, const std::vector<std::string>& args,
                         const std::function<void(pid_t)>& meanwhile) {
  return RunBatchReading(z, args, meanwhile, [](pid_t, const std::string&) {});
}

// The marker is sought in all the output so far, so one split between two reads is still found.
// The signal goes out once; if the marker never appears, the run simply finishes. The wait before
// a second signal happens inside the reading loop, so the pipe is not drained meanwhile.
RunResult RunBatchAndSignal(const ZelmTree& z, const std::vector<std::string>& args, std::string_view marker,
                            int signal, std::optional<std::chrono::milliseconds> again) {
  bool sent = false;
  return RunBatchReading(z, args, [](pid_t) {}, [&](pid_t pid, const std::string& out) {
    if (sent || out.find(marker) == std::string::npos) return;
    kill(pid, signal);
    sent = true;
    if (again) {
      // Two signals pending at once are one: the second waits until the
      // first has been taken.
      WaitUntilTaken(pid, signal);
      std::this_thread::sleep_for(*again);
      kill(pid, signal);
    }
  });
}

void ConvertEach(const ZelmTree& z, const std::vector<std::string>& packetPaths) {
  for (const std::string& path : packetPaths) {
    const RunResult run = z.Run({path});
    EXPECT_EQ(run.exitCode, 0) << path;
  }
}

// The extra step runs after the packets are laid, so it can add to or overwrite them, and it runs
// on both trees to keep their starting points alike.
void BatchBesideZelmconv::LayBoth(const std::vector<OldPacket>& packets, const std::function<void(ZelmTree&)>& also) {
  for (ZelmTree* z : {&batch, &single}) {
    Lay(*z, packets);
    if (also) also(*z);
  }
}

void BatchBesideZelmconv::LayBothWithMarks(const std::vector<OldPacket>& packets) {
  LayBoth(packets, [](ZelmTree& z) { z.tree().Write("zelm/MARKS.ZL", MarksFileBytes(SampleMarks())); });
}

// Converts only the single tree, one zelmconv run per packet in the order given; the batch tree
// must already have been converted by the caller.
void BatchBesideZelmconv::ExpectSameAsZelmconv(const std::vector<std::string>& packetPaths) {
  ConvertEach(single, packetPaths);
  EXPECT_TRUE(SameTree(single.tree().Snapshot(), batch.tree().Snapshot()));
}

}  // namespace zelm::test::batch
