// fork/exec with pipes on standard output and standard error; see process.h.
// It includes POSIX headers: the tests run the real binary as a user runs it,
// under a terminal or with host limits and signals.
#include "harness/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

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
    execv(program.c_str(), argv.data());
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

}  // namespace zelm::test
