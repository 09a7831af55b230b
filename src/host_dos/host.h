// The host calls that the DOS layer makes, and nothing else: each host (POSIX
// today, Windows beside it) implements them in its own folder, and everything
// above this header stays the same on every host.
//
// Host paths and names are bytes with '/' between names: on POSIX the host's
// own bytes (normally UTF-8), on Windows the UTF-8 form of the UTF-16 names,
// which that host converts at each call. A call never retries on the caller's
// behalf except where the host itself was interrupted.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelm::dos::host {

// Why a host call failed; kNone is success. Every call below returns one.
enum class Failure : std::uint8_t {
  kNone,
  kNotFound,      // no such file or directory
  kNotDirectory,  // a part on the way is not a directory
  kTooManyOpen,   // the process or the system holds too many open files
  kBadHandle,     // the file is not open
  kDiskFull,      // no room left, a quota or the file size limit reached
  kNoMemory,      // the host ran out of memory for the call
  kUnsupported,   // the host or its file system never offers this call
  kBusy,          // another process holds the lock
  kDenied,        // refused, read-only, exists, is a directory, anything else
};

// The identity of a host file, the same through every name and open of it:
// device and inode on POSIX, volume serial and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What a host entry is.
struct Info {
  bool directory = false;
  bool regular = false;   // an ordinary file (not a directory, device, ...)
  bool readOnly = false;  // no write permission for anyone: DOS read-only
  std::int64_t size = 0;
  std::int64_t block = 0;  // the unit in which the host gives a file space (0: unknown)
  FileIdentity identity;
  std::uint32_t permissions = 0;  // the host's own permission bits, as SetPermissions takes them
  // When the entry's content and its entry were last changed, in nanoseconds
  // since 1970, as finely as the host keeps them (0: the host keeps none).
  std::int64_t modified = 0;
  std::int64_t changed = 0;
};

// An open host file; kNoFile is none.
using File = std::intptr_t;
inline constexpr File kNoFile = -1;

// How a file is opened.
enum class Mode : std::uint8_t {
  kRead,
  kWrite,
  kReadWrite,
  kCutOrCreate,  // read and write, made empty; created (normal attributes) when missing
  kCut,          // read and write, made empty; must exist
  kCreateNew,    // read and write, created (normal attributes); kDenied when the name exists
};

// Makes the process ready for the DOS layer, once at start-up: standard
// input, output and error are open (on the null device where they were
// closed); reaching the file size limit is a failed write and a reader of
// standard output that went away a failed console write, neither the end of
// the process; an interrupt, a termination request or a hang-up (on Windows
// Ctrl-C, Ctrl-Break, the console's close) first gives the files of
// NameOnSignal their names and removes the files named by RemoveOnSignal,
// then ends the process as that signal does by default. On Windows a
// process started alone (below) waits at its end, once every text is
// written, for a key ("Нажмите любую клавишу...", on the console itself),
// so that its window does not close before it has been read; an end by
// Ctrl-C or the window's close does not wait.
void StartProcess();
// Whether the process was started alone on a console of its own, with
// standard input and output on it and no other process there: on Windows a
// double-click in Explorer, never a command window, a script, a pipe or a
// file. Always false on POSIX. Known once StartProcess has run.
bool StartedAlone();

// The entry at a path, links followed. kNotFound, kNotDirectory or another
// failure when there is none; info is then unchanged.
Failure Stat(const std::string& path, Info& info);
// The entry at a path itself, a link not followed (a link is neither a
// directory nor a regular file); failures as for Stat.
Failure StatEntry(const std::string& path, Info& info);
// Opens or creates a file. On failure file is kNoFile.
Failure Open(const std::string& path, Mode mode, File& file);
// The entry of an open file. kBadHandle for a file not open, or the host's failure.
Failure StatFile(File file, Info& info);
// Closes a file; the host's failure, if any (the file is closed even then).
Failure Close(File file);
// Reads up to count bytes at offset; got is 0 at the end. On failure got is 0.
Failure ReadAt(File file, void* buffer, std::size_t count, std::int64_t offset, std::size_t& got);
// Writes up to count bytes at offset; put below count with kNone is a short
// write. kDiskFull when nothing more fits, another failure when the host refused.
Failure WriteAt(File file, const void* bytes, std::size_t count, std::int64_t offset, std::size_t& put);
// Holds disk space for [from, to) without changing the size. kUnsupported
// when the host never reserves, kDiskFull or another failure when it cannot now.
Failure Reserve(File file, std::int64_t from, std::int64_t to);
// Holds disk space for a file up to `to` by making the file that long, where
// Reserve cannot: for a file that only this process knows yet (a temporary
// file), whose end its writer cuts back before anyone else sees it.
// kUnsupported where a longer file gets no space of its own (POSIX: a hole),
// kDiskFull or another failure when the host cannot now.
Failure ReserveByEnd(File file, std::int64_t to);
// Whether space reserved for a file costs as much as writing it: the file
// system keeps its files in memory and fills every reserved byte at once.
// False when the host cannot tell.
bool ReserveFills(File file);
// The next stretch of a file's bytes at or after `from` that the host keeps
// on the disk, [start, end): the holes between stretches read as zeros and
// take no space. start and end are the file's size when only a hole, or
// nothing, is left. A host or file system that keeps no holes gives the rest
// of the file as one stretch.
Failure NextData(File file, std::int64_t from, std::int64_t& start, std::int64_t& end);
// Sets the size of a file, cutting or extending it. The host's failure, if any.
Failure Cut(File file, std::int64_t size);
// Returns once the file's bytes, and what the host needs to read them back
// (its size, where they lie), are on the disk itself, past every cache that
// a power cut or a crash of the host would lose. kUnsupported where the
// host or its file system cannot tell; the host's failure, if any.
Failure Flush(File file);
// Returns once the names given in a directory (entries made, renamed into
// it or removed) are on the disk as Flush puts bytes there. kUnsupported as
// for Flush; the host's failure, if any.
Failure FlushDirectory(const std::string& path);
// Starts writing a file's bytes to the disk without waiting for them, so
// that a later flush finds them written. kUnsupported where the host cannot.
Failure StartFlush(File file);
// Returns once every file's bytes on the file system that holds `path` are
// on the disk as Flush puts them there. kUnsupported as for Flush.
Failure FlushVolume(const std::string& path);
// Whether a created file takes its name at its close, flushed there one
// file at a time (the host writes each name through), rather than with the
// other names of the run at once.
bool NamesAtClose();
// Gives an open file permission bits taken from Info::permissions. The host's failure, if any.
Failure SetPermissions(File file, std::uint32_t permissions);

// Gives an entry another name in one step, replacing what that name held (a
// file, or a link itself: never what it points to). The host's failure, if
// any. On Windows the name is on the disk when the call returns.
Failure Rename(const std::string& from, const std::string& to);
// Swaps the entries at two paths (files, directories or links themselves)
// in one step: neither name is ever missing. kUnsupported where the host or
// the file system of both has no such step; the host's failure, if any.
Failure Exchange(const std::string& a, const std::string& b);
// Removes one name of a file (a link itself, never what it points to).
// kNotFound when there is none, or the host's failure.
Failure Remove(const std::string& path);
// Takes an exclusive advisory lock on a directory, held to the end of the
// process. kBusy when another process holds it and `wait` is false;
// kUnsupported where the host or the file system has no such lock.
Failure LockDirectory(const std::string& path, bool wait);
// Whether another process holds the lock of LockDirectory on a directory,
// asked without taking it: kBusy when one does, kNone when none does, or the
// host's failure (kUnsupported as for LockDirectory).
Failure DirectoryLockHeld(const std::string& path);

// Files that a signal must not leave behind: until Keep withdraws it, the
// file at `path` is removed when a signal of StartProcess ends the process.
// The token is never 0.
using RemovalToken = std::uintptr_t;
RemovalToken RemoveOnSignal(const std::string& path);
// Files that a signal must name: until Keep withdraws it, the closed file
// at `temporary` is flushed, takes the name `target` and its `directory`
// is flushed when a signal of StartProcess ends the process, before the
// files of RemoveOnSignal are removed; files named so take their names in
// the order they were given here.
RemovalToken NameOnSignal(const std::string& temporary, const std::string& target, const std::string& directory);
void KeepOnSignal(RemovalToken token);
// From here on the interrupts of StartProcess are held: the first that
// comes is only noted (HeldInterrupt), a second ends the process as
// StartProcess says. One that whoever started the process ignores stays
// ignored.
void HoldInterrupts();
// The interrupt noted since HoldInterrupts (a signal number); 0 when none came.
int HeldInterrupt();
// Ends the process by a held interrupt, as StartProcess says.
[[noreturn]] void EndByInterrupt(int interrupt);
// Ends the process at once with `code`, its listed files seen to as a
// signal of StartProcess sees to them: from any thread, whatever the others do.
[[noreturn]] void EndAtOnce(int code);
// A number that no other process running at the same time has.
std::uint64_t ProcessNumber();
// From here on, until called with false, other threads of the process
// create and name files too (each after LeaveSignalsToTheMainThread): the
// lists of RemoveOnSignal and NameOnSignal are changed by one thread at a
// time, and the interrupts and ending signals are taken by the main thread.
void ThreadsShareTheProcess(bool shared);
void LeaveSignalsToTheMainThread();
// How many processors the process may run on (at least 1).
int ProcessorsAvailable();

// Calls `entry` with each name in a directory ("." and ".." left out), in the
// host's order, until it returns false. The failure when the directory cannot be read.
Failure ListDirectory(const std::string& path, const std::function<bool(std::string_view name)>& entry);
// Makes one directory. kNotFound for a missing parent, kDenied when the name exists.
Failure MakeDirectory(const std::string& path);

// A host drive, seen by DOS as the drive of the same letter.
struct Drive {
  char letter = 'C';
  std::string root;     // its host path: "/" on POSIX, "D:/" on Windows
  std::string current;  // the host's current directory on it, absolute; empty when the host has none
};
// Whether the host's users see paths as Windows shows them (a drive letter,
// "\" between names, shares as \\server\share) and type commands to cmd:
// true on Windows, false on POSIX.
bool WindowsConventions();
// The drives of the host: on POSIX the root alone, as C:; on Windows the
// host's own drives. Empty when the host cannot tell.
std::vector<Drive> Drives();
// Whether the host can hold an entry of this name at all (UTF-8, one name,
// already free of the names no DOS path may hold). Windows refuses device
// names, some characters and a closing dot or blank; POSIX takes any.
bool NameAllowed(std::string_view name);
// The program's name as it was started and its arguments, as UTF-8 words.
// Where argc and argv are the C run-time's own, the host's own command line
// (on Windows the wide one, never the ANSI argv); otherwise argv as given.
std::vector<std::string> CommandLine(int argc, char** argv);

// The host's working directory as an absolute path; empty when the host cannot tell.
std::string WorkingDirectory();
// The absolute host path of a directory (relative to the working directory
// when it is not absolute), with every link on its way resolved; empty when
// it cannot be resolved.
std::string RealDirectory(const std::string& path);
// One write of bytes to standard output; a failure is not reported. What
// GatherConsole holds goes first.
void WriteConsole(std::string_view bytes);
// Bytes for standard output that may wait, gathered with the next ones,
// for one write at FlushConsole, at any write to standard output or error
// and when a signal of StartProcess ends the process: they reach standard
// output whole and in their order. A host without gathering writes them at
// once.
void GatherConsole(std::string_view bytes);
// Writes what GatherConsole holds.
void FlushConsole();
// Whether standard output is a terminal (false when the host cannot tell).
bool ConsoleIsTerminal();
// Whether standard output is a terminal that obeys the erase sequence of a
// progress line ("\x1b[K"), rather than showing it: on POSIX a terminal but
// one whose TERM says "dumb"; on Windows a console that took the virtual
// terminal mode (Windows 10 and later; never on Windows 7 and 8.1).
bool ConsoleErasesLines();
// Whether texts go to standard output in UTF-8 rather than as code page 866
// bytes: on a terminal always; redirected, where the host's character set
// is UTF-8 (on POSIX the locale's, from LC_ALL, LC_CTYPE and LANG as the C
// library reads them; on Windows the console's output code page 65001) or
// one that InConsoleCharset writes in.
bool ConsoleTakesUtf8();
// A UTF-8 text as standard output and error take it. On POSIX, in a locale
// whose character set is neither UTF-8 nor ASCII (KOI8-R, CP1251,
// ISO-8859-5, IBM866), the text in that set, on a terminal and redirected
// alike, each character without a form there as "?"; anywhere else (and
// on Windows, which goes by its console) the text unchanged.
std::string InConsoleCharset(std::string_view utf8);
// One write of bytes to standard error, after what GatherConsole holds; a
// failure is not reported.
void WriteErrorConsole(std::string_view bytes);
// Whether standard error is a terminal (false when the host cannot tell).
bool ErrorConsoleIsTerminal();
// ConsoleTakesUtf8 for standard error, by its own terminal test.
bool ErrorConsoleTakesUtf8();

// Whether the file system that holds `path` takes no writes at all (mounted
// read-only, as a CD is). False when the host cannot tell.
bool OnReadOnlyVolume(const std::string& path);

// The largest size the host lets this process give a file (INT64_MAX for no limit).
std::int64_t FileSizeLimit();
// How many files the process may hold open at once (INT64_MAX for no limit).
std::int64_t OpenFilesLimit();

// Runs `work` with this thread's character set UTF-8, for a library that
// gives names in the caller's locale; the process's own locale stays as it is.
void WithUtf8Characters(const std::function<void()>& work);

}  // namespace zelm::dos::host
