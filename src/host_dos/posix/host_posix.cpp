// The host calls of the DOS layer on a POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>  // renameat2
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <thread>

#include "host_dos/host.h"

// A build of the fault tests puts these calls below a wrapper of its own.
#ifdef ZELM_HOST_WRAPPED
namespace zelm::dos::host::wrapped {
#else
namespace zelm::dos::host {
#endif

namespace {

Failure FromErrno(int error) {
  switch (error) {
    case ENOENT: return Failure::kNotFound;
    case ENOTDIR: return Failure::kNotDirectory;
    case EMFILE:
    case ENFILE: return Failure::kTooManyOpen;
    case EBADF: return Failure::kBadHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Failure::kDiskFull;
    case ENOMEM: return Failure::kNoMemory;
    case EOPNOTSUPP:
    case ENOSYS:
    case ENOLCK: return Failure::kUnsupported;
    case EWOULDBLOCK: return Failure::kBusy;
    default: return Failure::kDenied;
  }
}

int Descriptor(File file) { return static_cast<int>(file); }

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

void Describe(const struct stat& status, Info& info) {
  info.directory = S_ISDIR(status.st_mode);
  info.regular = S_ISREG(status.st_mode);
  info.readOnly = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  info.size = status.st_size;
  info.block = status.st_blksize;
  info.modified = Nanoseconds(status.st_mtim);
  info.changed = Nanoseconds(status.st_ctim);
  info.identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  info.permissions = status.st_mode & 07777;
}

// Puts what the host holds of an open file or directory on the disk: for a
// file's bytes (`bytesOnly`) only what is needed to read them back, where
// the host can tell that apart; a directory's entries need all of it.
// EINVAL: a file system that has nothing to put there (or cannot).
Failure Synchronize(int fd, bool bytesOnly) {
  int result;
  do {
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    result = bytesOnly ? ::fdatasync(fd) : ::fsync(fd);
#else
    result = ((void)bytesOnly, ::fsync(fd));
#endif
  } while (result != 0 && errno == EINTR);
  if (result == 0) return Failure::kNone;
  return errno == EINVAL ? Failure::kUnsupported : FromErrno(errno);
}

std::int64_t Limit(int resource) {
  struct rlimit limit;
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  return static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
}

// Whether the character set of the locale that the environment names
// (LC_ALL, then LC_CTYPE, then LANG, as the C library reads them) is UTF-8.
// A locale that is not installed is the C library's "C", as setlocale makes
// it. Read once; the process's own locale is never changed.
bool LocaleIsUtf8() {
  static const bool utf8 = [] {
    const locale_t named = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (named == static_cast<locale_t>(0)) return false;
    const std::string_view codeset = ::nl_langinfo_l(CODESET, named);
    const bool result = codeset == "UTF-8";
    ::freelocale(named);
    return result;
  }();
  return utf8;
}

// The files that a signal removes or names: lists that the handler can
// walk at any moment. The process changes them by single stores of atomic
// pointers, each leaving a whole list, and frees a node only once no
// pointer of its list leads to it; the handler never returns to the code it
// interrupted. While other threads share the process, each change is made
// under `listsBusy`, which the handler takes too: the signals go to the
// main thread alone, which holds them off while it changes a list itself.
struct Removal {
  std::atomic<Removal*> next;
  Removal* previous;
  std::atomic<Removal*>* list;  // the list that holds it
  std::uint64_t order;          // a naming's place among the others
  std::size_t targetAt;         // a naming's target and directory, after the path
  std::size_t directoryAt;
  char path[1];  // as long as the paths need, closing zeros included
};
std::atomic<Removal*> removals = nullptr;
std::atomic<Removal*> namings = nullptr;
std::uint64_t lastOrder = 0;
std::atomic_flag listsBusy;
std::atomic<bool> threadsShare = false;
thread_local bool signalsLeft = false;  // this thread never takes the ending signals

static_assert(std::atomic<Removal*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the list");

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

// A change of the lists: while threads share the process, made by one
// thread at a time, and on the main thread with the signals held off.
class ListsChange {
 public:
  ListsChange() : shared_(threadsShare.load()) {
    if (!shared_) return;
    if (!signalsLeft) {
      const sigset_t ending = EndingSignals();
      pthread_sigmask(SIG_BLOCK, &ending, &before_);
    }
    while (listsBusy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~ListsChange() {
    if (!shared_) return;
    listsBusy.clear(std::memory_order_release);
    if (!signalsLeft) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  ListsChange(const ListsChange&) = delete;
  ListsChange& operator=(const ListsChange&) = delete;

 private:
  const bool shared_;
  sigset_t before_{};
};

// Async-signal-safe: the next naming in order after `after`, or null.
const Removal* NextNaming(std::uint64_t after) {
  const Removal* next = nullptr;
  for (const Removal* naming = namings.load(); naming != nullptr; naming = naming->next.load())
    if (naming->order > after && (next == nullptr || naming->order < next->order)) next = naming;
  return next;
}

// Async-signal-safe: puts a file or directory on the disk; true when it is
// (or the file system cannot tell).
bool SyncPath(const char* path, int flags, bool bytesOnly) {
  const int fd = ::open(path, flags | O_CLOEXEC);
  if (fd < 0) return false;
  const int result = bytesOnly ? ::fdatasync(fd) : ::fsync(fd);
  const bool synced = result == 0 || errno == EINVAL;
  ::close(fd);
  return synced;
}

// What GatherConsole holds for standard output: the bytes below the length
// are whole, so that a signal's handler can write them.
char gathered[4096];
std::atomic<std::size_t> gatheredLength = 0;
std::atomic<bool> flushingGathered = false;
static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads them");

// Async-signal-safe: one write; a failure is not reported.
void WriteOut(int fd, const char* bytes, std::size_t count) {
  [[maybe_unused]] const ssize_t ignored = ::write(fd, bytes, count);
}

// Async-signal-safe: gives the listed files their names, their bytes on the
// disk first and the names after them (a file whose bytes cannot be put
// there keeps its temporary name, removed by the next run), and removes the
// other listed files.
void SeeToListedFiles() {
  // The lists are left as a change of another thread leaves them; it is
  // never one of this thread's, which holds the signals off for them. From
  // here on no other thread changes them.
  const bool threads = threadsShare.load();
  if (threads)
    while (listsBusy.test_and_set(std::memory_order_acquire)) {
    }
  for (const Removal* naming = NextNaming(0); naming != nullptr; naming = NextNaming(naming->order))
    if (SyncPath(naming->path, O_RDONLY, true)) ::rename(naming->path, naming->path + naming->targetAt);
  for (const Removal* naming = NextNaming(0); naming != nullptr; naming = NextNaming(naming->order))
    SyncPath(naming->path + naming->directoryAt, O_RDONLY | O_DIRECTORY, false);
  for (const Removal* removal = removals.load(); removal != nullptr; removal = removal->next.load())
    ::unlink(removal->path);
  if (!threads) return;
  // A thread that listed a file just before may be making it only now:
  // removed once more a moment later.
  const timespec moment{0, 20'000'000};
  ::nanosleep(&moment, nullptr);
  for (const Removal* removal = removals.load(); removal != nullptr; removal = removal->next.load())
    ::unlink(removal->path);
}

// Async-signal-safe: sees to the listed files, then lets the signal end the
// process by its default action.
void EndBySignal(int signal) {
  SeeToListedFiles();
  // What the run printed before the signal is seen, as if it were not
  // gathered; written once the files are seen to, since a reader that does
  // not read may hold this write.
  if (const std::size_t held = flushingGathered.load() ? 0 : gatheredLength.exchange(0); held > 0)
    WriteOut(1, gathered, held);
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // only if the default action did not end the process
}

// Puts a node holding `paths` (each with its closing zero) at the head of a list.
RemovalToken List(std::atomic<Removal*>& list, std::initializer_list<std::string_view> paths) {
  std::size_t size = 0;
  for (const std::string_view path : paths) size += path.size() + 1;
  auto* removal = static_cast<Removal*>(::operator new(sizeof(Removal) + size));
  std::size_t at = 0;
  std::size_t starts[3] = {};
  std::size_t index = 0;
  for (const std::string_view path : paths) {
    starts[index++] = at;
    std::memcpy(removal->path + at, path.data(), path.size());
    removal->path[at + path.size()] = '\0';
    at += path.size() + 1;
  }
  // Nothing is taken from memory in the change: an end for want of it sees
  // to the lists.
  const ListsChange change;
  removal->previous = nullptr;
  removal->list = &list;
  removal->order = ++lastOrder;
  removal->targetAt = starts[1];
  removal->directoryAt = starts[2];
  Removal* const first = list.load();
  new (&removal->next) std::atomic<Removal*>(first);
  if (first != nullptr) first->previous = removal;
  list.store(removal);  // the whole node is in the list from here on
  return reinterpret_cast<RemovalToken>(removal);
}

}  // namespace

void StartProcess() {
  ::signal(SIGXFSZ, SIG_IGN);  // a file size limit is a full disk, not the end
  ::signal(SIGPIPE, SIG_IGN);  // a reader that went away: the console write fails, the run goes on
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);  // takes fd
  struct sigaction action {};
  action.sa_handler = EndBySignal;
  action.sa_mask = EndingSignals();
  for (const int signal : kEndingSignals) {
    struct sigaction before {};
    // A signal ignored by whoever started the process stays ignored.
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

bool StartedAlone() { return false; }  // a terminal's window outlives its programs

Failure Stat(const std::string& path, Info& info) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return FromErrno(errno);
  Describe(status, info);
  return Failure::kNone;
}

Failure StatEntry(const std::string& path, Info& info) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return FromErrno(errno);
  Describe(status, info);
  return Failure::kNone;
}

Failure Open(const std::string& path, Mode mode, File& file) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kWrite: flags |= O_WRONLY; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kCutOrCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::kCut: flags |= O_RDWR | O_TRUNC; break;
    case Mode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    file = kNoFile;
    return FromErrno(errno);
  }
  file = fd;
  return Failure::kNone;
}

Failure StatFile(File file, Info& info) {
  struct stat status;
  if (::fstat(Descriptor(file), &status) != 0) return FromErrno(errno);
  Describe(status, info);
  return Failure::kNone;
}

Failure Close(File file) { return ::close(Descriptor(file)) == 0 ? Failure::kNone : FromErrno(errno); }

Failure ReadAt(File file, void* buffer, std::size_t count, std::int64_t offset, std::size_t& got) {
  got = 0;
  ssize_t read;
  do {
    read = ::pread(Descriptor(file), buffer, count, offset);
  } while (read < 0 && errno == EINTR);
  if (read < 0) return FromErrno(errno);
  got = static_cast<std::size_t>(read);
  return Failure::kNone;
}

Failure WriteAt(File file, const void* bytes, std::size_t count, std::int64_t offset, std::size_t& put) {
  put = 0;
  ssize_t written;
  do {
    written = ::pwrite(Descriptor(file), bytes, count, offset);
  } while (written < 0 && errno == EINTR);
  if (written < 0) return FromErrno(errno);
  put = static_cast<std::size_t>(written);
  return Failure::kNone;
}

Failure Reserve(File file, std::int64_t from, std::int64_t to) {
#if defined(FALLOC_FL_KEEP_SIZE) && !defined(__EMSCRIPTEN__)  // emscripten declares it, has none
  if (::fallocate(Descriptor(file), FALLOC_FL_KEEP_SIZE, from, to - from) == 0) return Failure::kNone;
  return FromErrno(errno);
#else
  (void)file, (void)from, (void)to;
  return Failure::kUnsupported;
#endif
}

// A file made longer by ftruncate has a hole there, not space.
Failure ReserveByEnd(File, std::int64_t) { return Failure::kUnsupported; }

bool ReserveFills(File file) {
#ifdef __linux__
  struct statfs volume;
  return ::fstatfs(Descriptor(file), &volume) == 0 && volume.f_type == TMPFS_MAGIC;
#else
  (void)file;
  return false;
#endif
}

Failure NextData(File file, std::int64_t from, std::int64_t& start, std::int64_t& end) {
  struct stat status {};
  if (::fstat(Descriptor(file), &status) != 0) return FromErrno(errno);
  const std::int64_t size = status.st_size;
  start = end = size;
  if (from >= size) return Failure::kNone;
#ifdef SEEK_DATA
  const off_t data = ::lseek(Descriptor(file), from, SEEK_DATA);
  if (data < 0 && errno == ENXIO) return Failure::kNone;  // a hole to the end
  if (data >= 0) {
    const off_t hole = ::lseek(Descriptor(file), data, SEEK_HOLE);
    start = std::min<std::int64_t>(data, size);
    end = hole < 0 ? size : std::min<std::int64_t>(hole, size);
    return Failure::kNone;
  }
  if (errno != EINVAL && errno != EOPNOTSUPP) return FromErrno(errno);
#endif
  start = from;  // the file system keeps no holes
  return Failure::kNone;
}

Failure Cut(File file, std::int64_t size) {
  return ::ftruncate(Descriptor(file), size) == 0 ? Failure::kNone : FromErrno(errno);
}

Failure Flush(File file) { return Synchronize(Descriptor(file), true); }

Failure FlushDirectory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  const Failure failure = Synchronize(fd, false);
  ::close(fd);
  return failure;
}

Failure StartFlush(File file) {
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)  // emscripten declares it, has none
  return ::sync_file_range(Descriptor(file), 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ? Failure::kNone : FromErrno(errno);
#else
  (void)file;
  return Failure::kUnsupported;
#endif
}

Failure FlushVolume(const std::string& path) {
#ifdef __linux__
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  const int result = ::syncfs(fd);
  const Failure failure = result == 0 ? Failure::kNone : FromErrno(errno);
  ::close(fd);
  return failure;
#else
  (void)path;
  return Failure::kUnsupported;
#endif
}

bool NamesAtClose() { return false; }

Failure SetPermissions(File file, std::uint32_t permissions) {
  return ::fchmod(Descriptor(file), static_cast<mode_t>(permissions & 07777)) == 0 ? Failure::kNone
                                                                                   : FromErrno(errno);
}

Failure Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? Failure::kNone : FromErrno(errno);
}

Failure Exchange(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE) && !defined(__EMSCRIPTEN__)
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return Failure::kNone;
  return errno == EINVAL || errno == ENOSYS || errno == ENOTSUP ? Failure::kUnsupported : FromErrno(errno);
#else
  (void)a;
  (void)b;
  return Failure::kUnsupported;
#endif
}

Failure Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? Failure::kNone : FromErrno(errno); }

Failure LockDirectory(const std::string& path, bool wait) {
  // The descriptor stays open, and the lock held, until the process ends.
  static int held = -1;
  if (held < 0) held = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (held < 0) return FromErrno(errno);
  int result;
  do {
    result = ::flock(held, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  if (result == 0) return Failure::kNone;
  const Failure failure = FromErrno(errno);
  if (failure != Failure::kBusy) {
    ::close(held);
    held = -1;
  }
  return failure;
}

Failure DirectoryLockHeld(const std::string& path) {
  // A shared lock is granted while no one holds the exclusive one; it is
  // let go at once.
  const int directory = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return FromErrno(errno);
  int result;
  do {
    result = ::flock(directory, LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  const Failure failure = result == 0 ? Failure::kNone : FromErrno(errno);
  ::close(directory);
  return failure;
}

RemovalToken RemoveOnSignal(const std::string& path) { return List(removals, {path}); }

RemovalToken NameOnSignal(const std::string& temporary, const std::string& target, const std::string& directory) {
  return List(namings, {temporary, target, directory});
}

void KeepOnSignal(RemovalToken token) {
  const ListsChange change;
  auto* removal = reinterpret_cast<Removal*>(token);
  Removal* const next = removal->next.load();
  if (removal->previous != nullptr) {
    removal->previous->next.store(next);
  } else {
    removal->list->store(next);
  }
  if (next != nullptr) next->previous = removal->previous;
  removal->next.~atomic();
  ::operator delete(removal);
}

std::uint64_t ProcessNumber() { return static_cast<std::uint64_t>(::getpid()); }

void ThreadsShareTheProcess(bool shared) { threadsShare.store(shared); }

void LeaveSignalsToTheMainThread() {
  const sigset_t ending = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signalsLeft = true;
}

int ProcessorsAvailable() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

std::atomic<int> heldInterrupt = 0;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets it");

void HoldInterrupt(int signal) {
  if (heldInterrupt != 0) EndBySignal(signal);
  heldInterrupt = signal;
}

}  // namespace

void HoldInterrupts() {
  struct sigaction action {};
  action.sa_handler = HoldInterrupt;
  action.sa_flags = SA_RESTART;
  for (const int signal : kEndingSignals) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

int HeldInterrupt() { return heldInterrupt; }

[[noreturn]] void EndAtOnce(int code) {
  SeeToListedFiles();
  ::_exit(code);
}

[[noreturn]] void EndByInterrupt(int interrupt) {
  EndBySignal(interrupt);
  ::_exit(128 + interrupt);  // not reached: the signal has ended the process
}

Failure ListDirectory(const std::string& path, const std::function<bool(std::string_view name)>& entry) {
  DIR* entries = ::opendir(path.c_str());
  if (entries == nullptr) return FromErrno(errno);
  while (const dirent* found = ::readdir(entries)) {
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    if (!entry(name)) break;
  }
  ::closedir(entries);
  return Failure::kNone;
}

Failure MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? Failure::kNone : FromErrno(errno);
}

std::vector<Drive> Drives() { return {Drive{'C', "/", WorkingDirectory()}}; }

bool WindowsConventions() { return false; }

bool NameAllowed(std::string_view) { return true; }

bool OnReadOnlyVolume(const std::string& path) {
  struct statvfs info {};
  return ::statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

std::vector<std::string> CommandLine(int argc, char** argv) { return {argv, argv + argc}; }

std::string WorkingDirectory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string();
}

namespace {

// The character set of the locale that the environment names, as
// LocaleIsUtf8 reads it, where it is neither UTF-8 nor ASCII: "KOI8-R",
// "CP1251"; empty otherwise.
const std::string& LocaleCharset() {
  static const std::string charset = [] {
    const locale_t named = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (named == static_cast<locale_t>(0)) return std::string();
    std::string codeset = ::nl_langinfo_l(CODESET, named);
    ::freelocale(named);
    if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII") codeset.clear();
    return codeset;
  }();
  return charset;
}

// How many bytes the UTF-8 character that starts with `lead` takes (1 for a
// byte that starts none).
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

}  // namespace

std::string InConsoleCharset(std::string_view utf8) {
  const std::string& charset = LocaleCharset();
  if (charset.empty() || std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; }))
    return std::string(utf8);
  static const iconv_t converter = ::iconv_open(charset.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);  // a set the C library cannot write
  std::string out;
  char buffer[1024];
  char* in = const_cast<char*>(utf8.data());
  std::size_t left = utf8.size();
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  while (left > 0) {
    char* to = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t done = ::iconv(converter, &in, &left, &to, &room);
    const int error = errno;
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    // A character without a form in the set (or bytes that are no UTF-8): "?".
    out += '?';
    const std::size_t skip = std::min(left, Utf8Length(static_cast<unsigned char>(*in)));
    in += skip;
    left -= skip;
  }
  return out;
}

std::string RealDirectory(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) == nullptr ? std::string() : std::string(resolved);
}

void FlushConsole() {
  const std::size_t held = gatheredLength.load();
  if (held == 0) return;
  // While they are written, a signal's handler leaves them to this write.
  flushingGathered.store(true);
  WriteOut(1, gathered, held);
  gatheredLength.store(0);
  flushingGathered.store(false);
}

void WriteConsole(std::string_view bytes) {
  FlushConsole();
  WriteOut(1, bytes.data(), bytes.size());
}

void GatherConsole(std::string_view bytes) {
  if (gatheredLength.load() + bytes.size() > sizeof gathered) FlushConsole();
  if (bytes.size() > sizeof gathered) return WriteOut(1, bytes.data(), bytes.size());
  const std::size_t held = gatheredLength.load();
  std::memcpy(gathered + held, bytes.data(), bytes.size());
  gatheredLength.store(held + bytes.size());  // a signal from here on writes them too
}

bool ConsoleIsTerminal() { return ::isatty(1) == 1; }

bool ConsoleErasesLines() {
  const char* term = std::getenv("TERM");
  return ConsoleIsTerminal() && (term == nullptr || std::string_view(term) != "dumb");
}

bool ConsoleTakesUtf8() { return ConsoleIsTerminal() || LocaleIsUtf8() || !LocaleCharset().empty(); }

void WriteErrorConsole(std::string_view bytes) {
  FlushConsole();
  WriteOut(2, bytes.data(), bytes.size());
}

bool ErrorConsoleIsTerminal() { return ::isatty(2) == 1; }

bool ErrorConsoleTakesUtf8() { return ErrorConsoleIsTerminal() || LocaleIsUtf8() || !LocaleCharset().empty(); }

std::int64_t FileSizeLimit() { return Limit(RLIMIT_FSIZE); }

std::int64_t OpenFilesLimit() { return Limit(RLIMIT_NOFILE); }

void WithUtf8Characters(const std::function<void()>& work) {
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return work();
  const locale_t before = ::uselocale(utf8);
  work();
  ::uselocale(before);
  ::freelocale(utf8);
}

}  // namespace zelm::dos::host (or its wrapped form)
