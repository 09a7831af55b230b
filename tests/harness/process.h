// Runs a program as a user would from a shell: in a chosen working
// directory, with chosen arguments, standard input from /dev/null, the
// test's own environment in the C locale, and every byte of its standard
// output and standard error captured.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelm::test {

struct RunResult {
  std::string out;        // all bytes written to standard output
  std::string err;        // all bytes written to standard error
  int exitCode = -1;      // the exit code when the program exited
  int signal = 0;         // the signal that ended it; 0 when it exited
  bool timedOut = false;  // killed because it ran past the time limit
};

struct RunOptions {
  // The program is killed when it runs longer.
  std::chrono::milliseconds timeout = std::chrono::seconds(20);
  // When set, no file that the program writes can grow beyond this many
  // bytes (a write past it is cut short, as on a full disk).
  long maxFileSize = -1;
  // Standard output goes to a terminal (a pseudo-terminal in raw mode, so
  // that it passes every byte unchanged) instead of a pipe.
  bool outputToTerminal = false;
  // When set, the reader of standard output goes away (closes the pipe, as
  // `head` does) once this many bytes have arrived.
  long closeOutputAfter = -1;
  // When set, the program may hold at most this many bytes of address space
  // (ulimit -v).
  long maxAddressSpace = -1;
  // When set, `signal` is sent to the program once its standard output holds
  // `count` copies of `text`.
  struct Cue {
    int signal = 0;
    std::string text;
    int count = 1;
  };
  std::optional<Cue> signalCue;
  // The program's environment is the test's own with LC_ALL=C, so that
  // redirected output holds the code page 866 bytes whatever the machine's
  // locale; these variables then change it: each set to its value, or
  // removed where it has none. POSIX only: on Windows the program gets no
  // console, and so no code page that would change those bytes.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

// Whether the host can hold a program's files below a size (RunOptions::
// maxFileSize): POSIX can, Windows sets no such limit on a process.
#if defined(_WIN32)
inline constexpr bool kHostLimitsFileSize = false;
#else
inline constexpr bool kHostLimitsFileSize = true;
#endif

// Whether a test can give a program a terminal for standard output
// (RunOptions::outputToTerminal): POSIX can, with a pseudo-terminal; wine
// gives a Windows test no console that it could read back.
#if defined(_WIN32)
inline constexpr bool kHostGivesTerminals = false;
#else
inline constexpr bool kHostGivesTerminals = true;
#endif

// Starts `program` (a host path; a relative one is taken from `cwd`) with
// argv[0] = `program` as given, as a shell passes a command typed as a path,
// followed by `args`, in the directory `cwd`, and waits for it.
RunResult RunProgram(const std::string& program,
                     const std::vector<std::string>& args,
                     const std::string& cwd, const RunOptions& options = {});

// The path of a program found on the PATH, or "" when there is none
// (always none on Windows: the checks that use one run on POSIX).
std::string OnPath(const std::string& name);

// How many processes wait for a lock on the file with this device and
// inode (st_dev and st_ino), from /proc/locks.
int LockWaiters(std::uint64_t device, std::uint64_t inode);
// The same count in a text of /proc/locks's form, whose lines name a file
// as MAJOR:MINOR:INODE (major and minor in hexadecimal).
int LockWaiters(std::string_view locks, unsigned deviceMajor, unsigned deviceMinor, std::uint64_t inode);

// Below the loader's floor a program never starts: exit code 127. Right at
// the floor the loader may die of a signal instead, before the program
// begins: nothing printed.
inline bool Loads(const RunResult& run) {
  return run.exitCode != 127 && !(run.signal != 0 && run.out.empty() && run.err.empty());
}

// The least address space (to 4 KiB) in which a run succeeds (exit code 0),
// and the least in which the program starts at all; `runWith` runs it
// under a limit of that many bytes. Both 0 when it fails even with 256 MiB.
struct AddressSpaceBounds {
  long starts = 0;
  long converts = 0;
};
AddressSpaceBounds FindAddressSpaceBounds(const std::function<RunResult(long bytes)>& runWith);

}  // namespace zelm::test
