// The host calls of the DOS layer on a POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "platform/host.h"

namespace zelm::dos::host {

namespace {

// Callers pass errno straight after the failing call, before another call can change it. EFBIG
// counts as a full disk because StartProcess ignores SIGXFSZ, so a write past the size limit fails
// with that error. Codes not listed, such as EACCES or EROFS, become kDenied.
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
    case ENOSYS: return Failure::kUnsupported;
    default: return Failure::kDenied;
  }
}

int Descriptor(File file) { return static_cast<int>(file); }

// readOnly needs all three write bits clear, whoever runs the process: mode 0444 is read-only,
// 0464 is not. Device and inode together form the identity, so two hard links to one file compare
// equal.
void Describe(const struct stat& status, Info& info) {
  info.directory = S_ISDIR(status.st_mode);
  info.regular = S_ISREG(status.st_mode);
  info.readOnly = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  info.size = status.st_size;
  info.identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// A failed query and an unlimited resource both give INT64_MAX, so callers need no special value
// for "no limit"; larger finite limits are cut to it.
std::int64_t Limit(int resource) {
  struct rlimit limit;
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  return static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
}

}  // namespace

void StartProcess() {
  ::signal(SIGXFSZ, SIG_IGN);  // a file size limit is a full disk, not the end
  // open takes the lowest free descriptor, so going upwards from 0 fills exactly the gap just
  // found. Left closed, descriptor 1 could go to a file opened later, and WriteConsole would write
  // into that file.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);  // takes fd
}

Failure Stat(const std::string& path, Info& info) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return FromErrno(errno);
  Describe(status, info);
  return Failure::kNone;
}

// Only kCutOrCreate makes a missing file; kCut empties one that must exist. The umask narrows the
// 0666 permissions, and on failure `file` is set to kNoFile.
Failure Open(const std::string& path, Mode mode, File& file) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kWrite: flags |= O_WRONLY; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kCutOrCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::kCut: flags |= O_RDWR | O_TRUNC; break;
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

// pread takes its own offset and leaves the descriptor's position alone. A call interrupted before
// it read anything is repeated. kNone with `got` below `count` is possible, and `got` 0 for a
// nonzero count means end of file.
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

// As in ReadAt, only an interrupted call is repeated. A partial write returns kNone with `put`
// below `count`, so the caller has to compare the two.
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

// Allocates blocks for the range from `from` up to `to` without changing the file's size; `to`
// must lie beyond `from`. For example, 4096 to 65536 asks for 61440 bytes. Where the flag is not
// defined the answer is kUnsupported, as it is when the file system refuses with EOPNOTSUPP.
Failure Reserve(File file, std::int64_t from, std::int64_t to) {
#ifdef FALLOC_FL_KEEP_SIZE
  if (::fallocate(Descriptor(file), FALLOC_FL_KEEP_SIZE, from, to - from) == 0) return Failure::kNone;
  return FromErrno(errno);
#else
  (void)file, (void)from, (void)to;
  return Failure::kUnsupported;
#endif
}

// SpaceReturns uses this to drop space held beyond the end. A size above the present one lengthens
// the file with zero bytes instead.
Failure Cut(File file, std::int64_t size) {
  return ::ftruncate(Descriptor(file), size) == 0 ? Failure::kNone : FromErrno(errno);
}

// Names arrive in the order the host yields them, unsorted. Each view points into the directory
// entry and holds only during the callback, which must copy a name it wants to keep. Returning
// false ends the listing early, still with kNone.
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

bool NameAllowed(std::string_view) { return true; }

std::vector<std::string> CommandLine(int argc, char** argv) { return {argv, argv + argc}; }

std::string WorkingDirectory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string();
}

// Symbolic links and dot parts are resolved by the host; a path that cannot be resolved gives an
// empty string.
std::string RealDirectory(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) == nullptr ? std::string() : std::string(resolved);
}

void WriteConsole(std::string_view bytes) {
  [[maybe_unused]] const ssize_t ignored = ::write(1, bytes.data(), bytes.size());
}

bool ConsoleIsTerminal() { return ::isatty(1) == 1; }

std::int64_t FileSizeLimit() { return Limit(RLIMIT_FSIZE); }

std::int64_t OpenFilesLimit() { return Limit(RLIMIT_NOFILE); }

}  // namespace zelm::dos::host
