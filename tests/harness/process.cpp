// fork/exec with pipes on standard output and standard error; see process.h.
// It includes POSIX headers: the tests run the real binary as a user runs it,
// under a terminal or with host limits and signals.
#include "harness/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace zelm::test {

namespace {

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Reads what is available on `fd` into `sink`; false at end of file (for a
// terminal's master side: the error EIO once the program has closed it).
bool Drain(int fd, std::string& sink) {
  char chunk[4096];
  const ssize_t got = read(fd, chunk, sizeof chunk);
  if (got > 0) {
    sink.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

// The test's own environment with LC_ALL=C, then the changes of `options`,
// as "NAME=VALUE" words.
std::vector<std::string> Environment(const RunOptions& options) {
  std::vector<std::string> words;
  for (char** word = environ; *word != nullptr; ++word) words.emplace_back(*word);
  const auto set = [&](const std::string& name, const std::optional<std::string>& value) {
    std::erase_if(words, [&](const std::string& word) { return word.starts_with(name + "="); });
    if (value) words.push_back(name + "=" + *value);
  };
  set("LC_ALL", "C");
  for (const auto& [name, value] : options.environment) set(name, value);
  return words;
}

}  // namespace

RunResult RunProgram(const std::string& program,
                     const std::vector<std::string>& args,
                     const std::string& cwd, const RunOptions& options) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) Fail("pipe");
  if (pipe2(errPipe, O_CLOEXEC) != 0) Fail("pipe");
  // With a terminal, the program writes to its slave side and the test reads
  // the master side in place of the output pipe.
  int terminal[2] = {-1, -1};
  if (options.outputToTerminal) {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&terminal[0], &terminal[1], nullptr, &raw, nullptr) != 0)
      Fail("openpty");
    fcntl(terminal[0], F_SETFD, FD_CLOEXEC);
    fcntl(terminal[1], F_SETFD, FD_CLOEXEC);
  }
  const int childOut = options.outputToTerminal ? terminal[1] : outPipe[1];
  const int readOut = options.outputToTerminal ? terminal[0] : outPipe[0];

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = Environment(options);
  std::vector<char*> envp;
  for (std::string& word : environment) envp.push_back(word.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on.
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(childOut, 1) < 0 ||
        dup2(errPipe[1], 2) < 0 || chdir(cwd.c_str()) != 0)
      _exit(126);
    if (options.maxAddressSpace >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.maxAddressSpace),
                         static_cast<rlim_t>(options.maxAddressSpace)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.maxFileSize >= 0) {
      // A write past the limit then fails with EFBIG instead of a signal.
      const rlimit limit{static_cast<rlim_t>(options.maxFileSize),
                         static_cast<rlim_t>(options.maxFileSize)};
      if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0)
        _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (options.outputToTerminal) {
    close(terminal[1]);
    close(outPipe[0]);
  }

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{readOut, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int openPipes = 2;
  bool cueGiven = false;
  const auto cueReached = [&] {
    if (!options.signalCue || cueGiven) return false;
    int seen = 0;
    for (std::size_t at = result.out.find(options.signalCue->text); at != std::string::npos;
         at = result.out.find(options.signalCue->text, at + 1))
      ++seen;
    return seen >= options.signalCue->count;
  };
  while (openPipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) Fail("poll");
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const bool more = Drain(fds[i].fd, *sinks[i]);
      const bool readerGone = i == 0 && options.closeOutputAfter >= 0 &&
                              result.out.size() >= static_cast<std::size_t>(options.closeOutputAfter);
      if (!more || readerGone) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
    if (cueReached()) {
      cueGiven = true;
      kill(pid, options.signalCue->signal);
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) Fail("waitpid");
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "" : path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

int LockWaiters(std::uint64_t device, std::uint64_t inode) {
  std::ifstream file("/proc/locks");
  std::stringstream locks;
  locks << file.rdbuf();
  return LockWaiters(locks.str(), major(device), minor(device), inode);
}

int LockWaiters(std::string_view locks, unsigned deviceMajor, unsigned deviceMinor, std::uint64_t inode) {
  const auto number = [](std::string_view text, int base, auto& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
  };
  // A waiter's line: "2: -> FLOCK  ADVISORY  WRITE 4321 fe:01:123456 0 EOF".
  // Waiters are counted by process: /proc/locks is read in pieces, and while
  // other processes take and drop locks a piece may repeat lines of the last
  // one (or miss some), so a line seen twice is one waiter.
  std::set<std::string> waiters;
  std::istringstream lines{std::string(locks)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    bool waiting = false;
    std::string process;
    for (std::string word; words >> word; process = word) {
      waiting = waiting || word == "->";
      const std::string_view file = word;
      const std::size_t first = file.find(':');
      const std::size_t second = first == file.npos ? file.npos : file.find(':', first + 1);
      if (!waiting || second == file.npos) continue;
      unsigned fileMajor = 0, fileMinor = 0;
      std::uint64_t fileInode = 0;
      if (number(file.substr(0, first), 16, fileMajor) &&
          number(file.substr(first + 1, second - first - 1), 16, fileMinor) &&
          number(file.substr(second + 1), 10, fileInode) && fileMajor == deviceMajor && fileMinor == deviceMinor &&
          fileInode == inode)
        waiters.insert(process);
    }
  }
  return static_cast<int>(waiters.size());
}

AddressSpaceBounds FindAddressSpaceBounds(const std::function<RunResult(long bytes)>& runWith) {
  long low = 1 << 20, high = 256L << 20;
  if (runWith(high).exitCode != 0) return {};
  while (high - low > 4096) {
    const long middle = (low + high) / 2;
    (runWith(middle).exitCode == 0 ? high : low) = middle;
  }
  AddressSpaceBounds bounds;
  bounds.converts = high;
  low = 1 << 20;
  while (high - low > 4096) {
    const long middle = (low + high) / 2;
    (Loads(runWith(middle)) ? high : low) = middle;
  }
  bounds.starts = high;
  return bounds;
}

}  // namespace zelm::test
