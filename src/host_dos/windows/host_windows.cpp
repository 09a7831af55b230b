// The host calls of the DOS layer on a Windows host, through the wide (UTF-16)
// calls only. Host paths arrive as UTF-8 with '/' between names ("C:/WORK/A")
// and go to Windows as "\\?\C:\WORK\A": the names are taken as they are, so
// nothing is dropped from them or read as a device on the way.
#include "host_dos/windows/wide.h"  // first: <windows.h>, lean

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#undef WriteConsole  // the seam's own name, not the header's macro

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <atomic>
#include <bit>
#include <mutex>
#include <string>
#include <vector>

#include "host_dos/host.h"

// A build of the fault tests puts these calls below a wrapper of its own.
#ifdef ZELM_HOST_WRAPPED
namespace zelm::dos::host::wrapped {
#else
namespace zelm::dos::host {
#endif

namespace {

Failure FromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return Failure::kNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return Failure::kNotDirectory;
    case ERROR_TOO_MANY_OPEN_FILES: return Failure::kTooManyOpen;
    case ERROR_INVALID_HANDLE: return Failure::kBadHandle;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case 1295:  // the disk quota is exceeded
      return Failure::kDiskFull;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES: return Failure::kNoMemory;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED: return Failure::kUnsupported;
    default: return Failure::kDenied;  // denied, sharing, exists, read-only, ...
  }
}

Failure LastFailure() { return FromError(::GetLastError()); }

HANDLE Handle(File file) { return reinterpret_cast<HANDLE>(file); }

using windows::Utf8;
using windows::Wide;

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A host path as Windows takes it: backslashes, and a path on a drive behind
// the prefix that turns off Windows' own reading of names.
std::wstring ToWindows(const std::string& path) {
  std::wstring wide = Wide(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  if (wide.size() >= 2 && IsDriveLetter(wide[0]) && wide[1] == L':') {
    if (wide.size() == 2) wide += L'\\';
    return L"\\\\?\\" + wide;
  }
  return wide;
}

// A path from Windows as a host path: '/' between names, the drive letter a
// capital, without the long-path prefix.
std::string FromWindows(std::wstring path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() >= 6 && path[5] == L':') path.erase(0, 4);
  for (wchar_t& c : path)
    if (c == L'\\') c = L'/';
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') {
    if (path[0] >= L'a') path[0] = static_cast<wchar_t>(path[0] - L'a' + L'A');
    while (path.size() > 3 && path.back() == L'/') path.pop_back();
  }
  return Utf8(path);
}

// The attributes a file made over another takes from it: Windows has no
// permission bits, and a read-only file is never made over.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

void Describe(DWORD attributes, std::int64_t size, Info& info) {
  info.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.regular = !info.directory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
  info.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.size = size;
  info.permissions = attributes & kKeptAttributes;
}

Failure DescribeHandle(HANDLE handle, Info& info) {
  BY_HANDLE_FILE_INFORMATION about;
  if (!::GetFileInformationByHandle(handle, &about)) return LastFailure();
  Describe(about.dwFileAttributes,
           static_cast<std::int64_t>((static_cast<std::uint64_t>(about.nFileSizeHigh) << 32) | about.nFileSizeLow),
           info);
  info.identity = {about.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(about.nFileIndexHigh) << 32) | about.nFileIndexLow};
  return Failure::kNone;
}

// Opened to be looked at only: no access to the bytes, every sharing allowed,
// directories too.
HANDLE OpenToLook(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool SetAllocation(HANDLE handle, std::int64_t size) {
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = size;
  return ::SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation) != 0;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// Whether an ASCII name is, letter case aside, one of the names that Windows
// takes for a device wherever it stands.
bool IsDeviceName(std::string_view base) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  std::string name;
  for (char c : base) name += upper(c);
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
  return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) && name[3] >= '1' &&
         name[3] <= '9';
}

// Whether argc and argv hold the words that the C run-time made from the
// command line (main gets a copy of them, not the same array).
bool IsRuntimeArgv(int argc, char** argv) {
  if (argv == nullptr || argc != __argc) return false;
  for (int i = 0; i < argc; ++i)
    if (std::strcmp(argv[i], __argv[i]) != 0) return false;
  return true;
}

// The name the program was started by, as a host path: '/' between names,
// a drive alone ("D:zelmconv") read as that drive's current directory, and
// the file itself named as Windows found it ("zelmconv" started
// zelmconv.exe).
std::string StartedAs(std::string started) {
  for (char& c : started)
    if (c == '\\') c = '/';
  if (started.size() >= 2 && started[1] == ':' && (started.size() == 2 || started[2] != '/'))
    started.insert(2, "./");
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (length == 0) return started;
    if (length < module.size()) {
      module.resize(length);
      break;
    }
    module.resize(module.size() * 2);
  }
  const std::string file = Utf8(module.substr(module.find_last_of(L"\\/") + 1));
  const std::size_t slash = started.rfind('/');
  return slash == std::string::npos ? file : started.substr(0, slash + 1) + file;
}

// The files that an ending console event removes. Windows runs the
// handler on a thread of its own, so the list is guarded by a lock, which
// the handler keeps while the process ends.
std::mutex removalsLock;
std::vector<std::pair<RemovalToken, std::wstring>> removals;
RemovalToken lastToken = 0;

// Ctrl-C and Ctrl-Break end the run as an interrupt does (130), the
// console's close, a log-off and a shut-down as a hang-up (129): the
// unfinished files are removed first.
BOOL WINAPI EndByConsoleEvent(DWORD event) {
  UINT code;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: code = 128 + 2; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: code = 128 + 1; break;
    default: return FALSE;
  }
  removalsLock.lock();
  for (const auto& [token, path] : removals) ::DeleteFileW(path.c_str());
  ::ExitProcess(code);
}

// Whether the process was started alone on a console of its own: its
// standard input and output are that console, and no other process (a
// command window, a script) shares it. So Explorer starts a program by a
// double-click, and its window closes when the program ends.
bool startedAlone = false;

bool AloneOnConsole() {
  if (!IsConsole(::GetStdHandle(STD_INPUT_HANDLE)) || !IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE))) return false;
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;
}

// At the end of a process started alone: what its window shows stays there
// until a key is pressed. The prompt goes to the console itself, never to
// standard output.
void WaitForKey() {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out != INVALID_HANDLE_VALUE && in != INVALID_HANDLE_VALUE) {
    const std::wstring prompt = Wide("\r\nНажмите любую клавишу...");
    DWORD written = 0;
    ::WriteConsoleW(out, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
    ::FlushConsoleInputBuffer(in);  // a key pressed during the run does not count
    INPUT_RECORD record;
    DWORD read = 0;
    while (::ReadConsoleInputW(in, &record, 1, &read) && read == 1)
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
}

// The mode of the console of standard output before the process set its
// own: the cursor and erase sequences of a progress line ("\x1b[K") are
// obeyed, not shown, while the process runs (on the consoles that know
// them: Windows 10 and later).
DWORD consoleMode = 0;
bool erasesLines = false;  // the console obeys them

void RestoreConsoleMode() { ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), consoleMode); }

void ObeySequences() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsConsole(out) || !::GetConsoleMode(out, &consoleMode)) return;
  erasesLines = (consoleMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  if (erasesLines) return;
  erasesLines = ::SetConsoleMode(out, consoleMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  if (erasesLines) std::atexit(RestoreConsoleMode);
}

// How many bytes at the end of a UTF-8 text begin a character that the
// text does not finish.
std::size_t UnfinishedTail(std::string_view utf8) {
  for (std::size_t back = 1; back <= 3 && back <= utf8.size(); ++back) {
    const auto byte = static_cast<unsigned char>(utf8[utf8.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// The start of a character that the last console write to standard output
// or error left unfinished (a program's buffer cut it): it goes with the next.
std::string unfinished[2];

void WriteTo(DWORD which, std::string_view bytes) {
  const HANDLE out = ::GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  if (IsConsole(out)) {
    // The text came converted for a terminal (UTF-8); the console takes it
    // as UTF-16, whatever its code page.
    std::string& carried = unfinished[which == STD_ERROR_HANDLE];
    std::string text = carried + std::string(bytes);
    carried = text.substr(text.size() - UnfinishedTail(text));
    text.resize(text.size() - carried.size());
    const std::wstring wide = Wide(text);
    ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

void StartProcess() {
  // A drive without a disk fails its call instead of asking with a dialog.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ::SetConsoleCtrlHandler(EndByConsoleEvent, TRUE);
  // The C library's standard output and error pass bytes as they are, as
  // on POSIX: no "\n" becomes "\r\n".
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  ObeySequences();
  startedAlone = AloneOnConsole();
  if (startedAlone) std::atexit(WaitForKey);
}

bool StartedAlone() { return startedAlone; }

Failure Stat(const std::string& path, Info& info) {
  const std::wstring windows = ToWindows(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(windows.c_str(), GetFileExInfoStandard, &data)) return LastFailure();
  Info found;
  Describe(data.dwFileAttributes,
           static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow),
           found);
  // The identity needs the entry opened; an entry that cannot be opened
  // even to be looked at keeps none.
  const HANDLE handle = OpenToLook(windows);
  if (handle != INVALID_HANDLE_VALUE) {
    Info opened;
    if (DescribeHandle(handle, opened) == Failure::kNone) found.identity = opened.identity;
    ::CloseHandle(handle);
  }
  info = found;
  return Failure::kNone;
}

Failure StatEntry(const std::string& path, Info& info) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(ToWindows(path).c_str(), GetFileExInfoStandard, &data)) return LastFailure();
  Info found;
  Describe(data.dwFileAttributes,
           static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow),
           found);
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) found.directory = found.regular = false;
  info = found;
  return Failure::kNone;
}

Failure Open(const std::string& path, Mode mode, File& file) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::kRead: access = GENERIC_READ; break;
    case Mode::kWrite: access = GENERIC_WRITE; break;
    case Mode::kReadWrite: break;
    case Mode::kCutOrCreate: disposition = CREATE_ALWAYS; break;
    case Mode::kCut: disposition = TRUNCATE_EXISTING; break;
    case Mode::kCreateNew: disposition = CREATE_NEW; break;
  }
  const HANDLE handle =
      ::CreateFileW(ToWindows(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    file = kNoFile;
    return LastFailure();
  }
  file = reinterpret_cast<File>(handle);
  return Failure::kNone;
}

Failure StatFile(File file, Info& info) { return DescribeHandle(Handle(file), info); }

Failure Close(File file) { return ::CloseHandle(Handle(file)) ? Failure::kNone : LastFailure(); }


Failure ReadAt(File file, void* buffer, std::size_t count, std::int64_t offset, std::size_t& got) {
  got = 0;
  if (count > MAXDWORD) count = MAXDWORD;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD read = 0;
  if (!::ReadFile(Handle(file), buffer, static_cast<DWORD>(count), &read, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return Failure::kNone;
    // A file opened for writing only is, for reading, not open: as on POSIX.
    if (error == ERROR_ACCESS_DENIED) return Failure::kBadHandle;
    return FromError(error);
  }
  got = read;
  return Failure::kNone;
}

Failure WriteAt(File file, const void* bytes, std::size_t count, std::int64_t offset, std::size_t& put) {
  put = 0;
  const auto* from = static_cast<const char*>(bytes);
  while (put < count) {
    const std::size_t part = count - put > MAXDWORD ? MAXDWORD : count - put;
    const auto at64 = static_cast<std::uint64_t>(offset) + put;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(at64);
    at.OffsetHigh = static_cast<DWORD>(at64 >> 32);
    DWORD written = 0;
    if (!::WriteFile(Handle(file), from + put, static_cast<DWORD>(part), &written, &at)) {
      const Failure failure = LastFailure();
      return put > 0 && failure == Failure::kDiskFull ? Failure::kNone : failure;
    }
    if (written == 0) break;
    put += written;
  }
  return Failure::kNone;
}

Failure Reserve(File file, std::int64_t from, std::int64_t to) {
  (void)from;
  // The allocation is the whole file's: it must never go below the file's
  // size, which it would cut.
  FILE_STANDARD_INFO standard;
  if (!::GetFileInformationByHandleEx(Handle(file), FileStandardInfo, &standard, sizeof standard))
    return LastFailure();
  if (to <= standard.EndOfFile.QuadPart || to <= standard.AllocationSize.QuadPart) return Failure::kNone;
  if (SetAllocation(Handle(file), to)) return Failure::kNone;
  const DWORD error = ::GetLastError();
  // A file system (or wine) that does not take the call never will.
  if (error == ERROR_INVALID_PARAMETER) return Failure::kUnsupported;
  return FromError(error);
}

// A file's end moved further is space given to the file at once (on NTFS,
// FAT and the shares that take the call), or ERROR_DISK_FULL.
Failure ReserveByEnd(File file, std::int64_t to) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = to;
  return ::SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &end, sizeof end) ? Failure::kNone
                                                                                          : LastFailure();
}

// No Windows file system fills the space it reserves for a file.
bool ReserveFills(File) { return false; }

// Sparse files are rare on Windows and never on a CD: the rest is one stretch.
Failure NextData(File file, std::int64_t from, std::int64_t& start, std::int64_t& end) {
  Info info;
  if (const Failure failure = DescribeHandle(Handle(file), info); failure != Failure::kNone) return failure;
  start = from < info.size ? from : info.size;
  end = info.size;
  return Failure::kNone;
}

Failure Cut(File file, std::int64_t size) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = size;
  if (!::SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &end, sizeof end)) return LastFailure();
  SetAllocation(Handle(file), size);  // space reserved beyond the end goes back; not every host takes it
  return Failure::kNone;
}

Failure Flush(File file) { return ::FlushFileBuffers(Handle(file)) ? Failure::kNone : LastFailure(); }

// Every name is written through by Rename itself: nothing is left to wait for.
Failure FlushDirectory(const std::string&) { return Failure::kNone; }

// Each file takes its name at its close, written through: nothing waits for a batch.
Failure StartFlush(File) { return Failure::kUnsupported; }

Failure FlushVolume(const std::string&) { return Failure::kUnsupported; }

bool NamesAtClose() { return true; }

Failure SetPermissions(File file, std::uint32_t permissions) {
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(Handle(file), FileBasicInfo, &basic, sizeof basic)) return LastFailure();
  const DWORD attributes = (basic.FileAttributes & ~kKeptAttributes) | (permissions & kKeptAttributes);
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return ::SetFileInformationByHandle(Handle(file), FileBasicInfo, &basic, sizeof basic) ? Failure::kNone
                                                                                         : LastFailure();
}

// A name that another handle holds open cannot be replaced on Windows, even
// where every handle allows deleting: the rename fails, and the caller
// keeps the name as it was.
Failure Rename(const std::string& from, const std::string& to) {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;  // on the disk at return
  return ::MoveFileExW(ToWindows(from).c_str(), ToWindows(to).c_str(), kFlags)
             ? Failure::kNone
             : LastFailure();
}

// Windows swaps no two names in one step.
Failure Exchange(const std::string&, const std::string&) { return Failure::kUnsupported; }

Failure Remove(const std::string& path) {
  return ::DeleteFileW(ToWindows(path).c_str()) ? Failure::kNone : LastFailure();
}

// A named mutex stands for the lock: its name is the directory's identity
// (volume serial number and file index), so every name of the directory
// takes the same one. Opening the directory exclusively or locking a range
// of it does not work there (wine refuses both). The mutex is the
// session's: runs in other sessions do not see it.
namespace {

// The name of the mutex that is a directory's lock: the same for every path
// of the directory (its volume and file index).
Failure LockName(const std::string& path, wchar_t (&name)[96]) {
  const HANDLE directory = OpenToLook(ToWindows(path));
  if (directory == INVALID_HANDLE_VALUE) return LastFailure();
  BY_HANDLE_FILE_INFORMATION about;
  const BOOL described = ::GetFileInformationByHandle(directory, &about);
  const DWORD error = ::GetLastError();
  ::CloseHandle(directory);
  if (!described) return FromError(error);
  std::swprintf(name, sizeof name / sizeof name[0], L"Local\\zelmconv-%08lx-%08lx%08lx",
                static_cast<unsigned long>(about.dwVolumeSerialNumber),
                static_cast<unsigned long>(about.nFileIndexHigh), static_cast<unsigned long>(about.nFileIndexLow));
  return Failure::kNone;
}

}  // namespace

Failure LockDirectory(const std::string& path, bool wait) {
  // A mutex is held by the thread that took it: once this process has it,
  // its other threads find it theirs too, as the process holds it to its end.
  static std::atomic<bool> taken = false;
  if (taken.load()) return Failure::kNone;
  static HANDLE held = nullptr;
  if (held == nullptr) {
    wchar_t name[96];
    if (const Failure failure = LockName(path, name); failure != Failure::kNone) return failure;
    held = ::CreateMutexW(nullptr, FALSE, name);
    if (held == nullptr) return LastFailure();
  }
  // A holder that ended without letting go (WAIT_ABANDONED) leaves it to us.
  switch (::WaitForSingleObject(held, wait ? INFINITE : 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: taken.store(true); return Failure::kNone;
    case WAIT_TIMEOUT: return Failure::kBusy;
    default: return LastFailure();
  }
}

Failure DirectoryLockHeld(const std::string& path) {
  wchar_t name[96];
  if (const Failure failure = LockName(path, name); failure != Failure::kNone) return failure;
  const HANDLE lock = ::OpenMutexW(SYNCHRONIZE, FALSE, name);
  if (lock == nullptr) return Failure::kNone;  // no process has it open
  // Taken at once only where no one holds it; let go at once.
  const DWORD waited = ::WaitForSingleObject(lock, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ::ReleaseMutex(lock);
  ::CloseHandle(lock);
  return waited == WAIT_TIMEOUT ? Failure::kBusy : Failure::kNone;
}

RemovalToken RemoveOnSignal(const std::string& path) {
  const std::lock_guard<std::mutex> guard(removalsLock);
  removals.emplace_back(++lastToken, ToWindows(path));
  return lastToken;
}

// Files take their names at their close here: none is ever left to a signal.
RemovalToken NameOnSignal(const std::string&, const std::string&, const std::string&) {
  const std::lock_guard<std::mutex> guard(removalsLock);
  return ++lastToken;
}

void KeepOnSignal(RemovalToken token) {
  const std::lock_guard<std::mutex> guard(removalsLock);
  for (auto it = removals.begin(); it != removals.end(); ++it) {
    if (it->first == token) {
      removals.erase(it);
      return;
    }
  }
}

std::uint64_t ProcessNumber() { return ::GetCurrentProcessId(); }

[[noreturn]] void EndAtOnce(int code) {
  removalsLock.lock();
  for (const auto& [token, path] : removals) ::DeleteFileW(path.c_str());
  ::ExitProcess(static_cast<UINT>(code));
}

[[noreturn]] void EndByInterrupt(int interrupt) {
  std::signal(interrupt, SIG_DFL);
  std::raise(interrupt);
  std::_Exit(128 + interrupt);  // only if the default action did not end the process
}

namespace {

// The interrupts that the C run-time gives as signals: Ctrl-C and a request to end.
constexpr int kHeldSignals[] = {SIGINT, SIGTERM};
std::atomic<int> heldInterrupt = 0;

void HoldInterrupt(int signal) {
  if (heldInterrupt != 0) EndByInterrupt(signal);
  heldInterrupt = signal;
}

}  // namespace

void HoldInterrupts() {
  for (const int signal : kHeldSignals)
    if (std::signal(signal, HoldInterrupt) == SIG_IGN) std::signal(signal, SIG_IGN);
}

int HeldInterrupt() { return heldInterrupt; }

// The lists of RemoveOnSignal are changed under their lock, which the
// console's handler takes too, on a thread of its own: nothing to do here.
void ThreadsShareTheProcess(bool) {}
void LeaveSignalsToTheMainThread() {}

int ProcessorsAvailable() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<std::uint64_t>(process));
  return 1;
}

Failure ListDirectory(const std::string& path, const std::function<bool(std::string_view name)>& entry) {
  std::wstring pattern = ToWindows(path);
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                          FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? Failure::kNone : FromError(error);
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (!entry(Utf8(name))) break;
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return Failure::kNone;
}

Failure MakeDirectory(const std::string& path) {
  if (::CreateDirectoryW(ToWindows(path).c_str(), nullptr)) return Failure::kNone;
  const DWORD error = ::GetLastError();
  // A missing parent: Windows says "path not found", the seam "not found".
  return error == ERROR_PATH_NOT_FOUND ? Failure::kNotFound : FromError(error);
}

std::vector<Drive> Drives() {
  std::vector<Drive> drives;
  const DWORD present = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((present & (1u << i)) == 0) continue;
    Drive drive;
    drive.letter = static_cast<char>('A' + i);
    drive.root = std::string{drive.letter, ':', '/'};
    // Windows keeps a current directory for each drive; "X:" alone is it.
    const wchar_t name[] = {static_cast<wchar_t>(L'A' + i), L':', L'\0'};
    wchar_t full[MAX_PATH];
    const DWORD length = ::GetFullPathNameW(name, MAX_PATH, full, nullptr);
    if (length > 0 && length < MAX_PATH) drive.current = FromWindows(std::wstring(full, length));
    drives.push_back(drive);
  }
  return drives;
}

bool WindowsConventions() { return true; }

// A CD's files carry the read-only attribute themselves; the volume is not asked.
bool OnReadOnlyVolume(const std::string&) { return false; }

bool NameAllowed(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
  }
  // "CON", "con.txt", "Com1 .dat": the part before the first dot, blanks
  // at its end aside.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return !IsDeviceName(base);
}

std::vector<std::string> CommandLine(int argc, char** argv) {
  if (!IsRuntimeArgv(argc, argv)) return {argv, argv + argc};
  std::vector<std::string> words;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  for (int i = 0; i < count; ++i) words.push_back(Utf8(wide[i]));
  ::LocalFree(wide);
  if (!words.empty()) words.front() = StartedAs(words.front());
  return words;
}

std::string WorkingDirectory() {
  const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring path(length, L'\0');
  const DWORD written = ::GetCurrentDirectoryW(length, path.data());
  if (written == 0 || written >= length) return {};
  path.resize(written);
  return FromWindows(path);
}

std::string RealDirectory(const std::string& path) {
  std::wstring given = Wide(path);
  for (wchar_t& c : given)
    if (c == L'/') c = L'\\';
  const DWORD length = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (length == 0) return {};
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(given.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return {};
  full.resize(written);
  const DWORD attributes = ::GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
  // A directory below no drive (a share, a volume path) stays as it was
  // named: its final path has no drive either (wine's would give its
  // place on a drive of wine's own).
  if (!(full.size() >= 2 && IsDriveLetter(full[0]) && full[1] == L':')) return FromWindows(full);
  // The links on the way resolved, where the host can tell.
  const HANDLE handle = OpenToLook(full);
  if (handle != INVALID_HANDLE_VALUE) {
    std::wstring final(MAX_PATH, L'\0');
    DWORD got = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
    if (got >= final.size()) {
      final.resize(got + 1);
      got = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
    }
    ::CloseHandle(handle);
    if (got > 0 && got < final.size()) {
      final.resize(got);
      if (final.rfind(L"\\\\?\\", 0) == 0 && final.size() >= 6 && final[5] == L':') return FromWindows(final);
    }
  }
  return FromWindows(full);
}

void WriteConsole(std::string_view bytes) { WriteTo(STD_OUTPUT_HANDLE, bytes); }

void GatherConsole(std::string_view bytes) { WriteConsole(bytes); }  // nothing waits

void FlushConsole() {}

bool ConsoleIsTerminal() { return IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE)); }

bool ConsoleErasesLines() { return ConsoleIsTerminal() && erasesLines; }

bool ConsoleTakesUtf8() { return ConsoleIsTerminal() || ::GetConsoleOutputCP() == CP_UTF8; }

std::string InConsoleCharset(std::string_view utf8) { return std::string(utf8); }  // the console's rule alone

void WriteErrorConsole(std::string_view bytes) { WriteTo(STD_ERROR_HANDLE, bytes); }

bool ErrorConsoleIsTerminal() { return IsConsole(::GetStdHandle(STD_ERROR_HANDLE)); }

bool ErrorConsoleTakesUtf8() { return ErrorConsoleIsTerminal() || ::GetConsoleOutputCP() == CP_UTF8; }

std::int64_t FileSizeLimit() { return INT64_MAX; }  // Windows sets a process none

std::int64_t OpenFilesLimit() { return INT64_MAX; }

// No library of the Windows build asks the locale for names.
void WithUtf8Characters(const std::function<void()>& work) { work(); }

}  // namespace zelm::dos::host (or its wrapped form)
