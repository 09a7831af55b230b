// DOS services on a POSIX host. See host_dos.h for the mapping.
#include "platform/host_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/codepage.h"

namespace zelm::dos {

namespace {

constexpr std::size_t kLongestPath = 254;  // a path text of 255 bytes is a cut join
constexpr Handle kFirstFileHandle = 5;     // 0..4 are the standard devices

Error FromErrno(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EBADF: return kInvalidHandle;
    default: return kAccessDenied;  // denied, read-only, a directory, exists, ...
  }
}

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (codepage::UpperCase(static_cast<unsigned char>(a[i])) !=
        codepage::UpperCase(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool HasWildcard(std::string_view name) { return name.find_first_of("?*") != std::string_view::npos; }

// A name that no DOS path may hold: ".", "..", control characters, "/",
// the stand-in "|" for characters without a code page 866 form.
bool IsForbiddenName(std::string_view name, bool wildcardsAllowed) {
  if (name.empty() || name == "." || name == "..") return true;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || c == '/' || c == '|') return true;
    if (!wildcardsAllowed && (c == '?' || c == '*')) return true;
  }
  return false;
}

// One part (name or extension) of an 8.3 pattern against the same part of a
// name: "?" takes any character or none, "*" the whole rest.
bool MatchPart(std::string_view pattern, std::string_view part) {
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (i >= part.size()) {
      if (pattern[i] != '?') return false;
      continue;
    }
    if (pattern[i] != '?' && !SameLetters(pattern.substr(i, 1), part.substr(i, 1))) return false;
  }
  return part.size() <= pattern.size();
}

bool MatchPattern(std::string_view pattern, std::string_view name) {
  const auto split = [](std::string_view text) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return std::pair{text, std::string_view{}};
    return std::pair{text.substr(0, dot), text.substr(dot + 1)};
  };
  const auto [patternName, patternExtension] = split(pattern);
  const auto [baseName, extension] = split(name);
  return MatchPart(patternName, baseName) && MatchPart(patternExtension, extension);
}

std::string Join(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool StatPath(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

bool IsReadOnly(const struct stat& info) { return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The DOS form, below a drive's root, of a host path under that root.
bool DosFormBelow(const std::string& root, const std::string& hostPath, std::string& below) {
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string rest;
  if (base == "/") {
    if (hostPath.empty() || hostPath[0] != '/') return false;
    rest = hostPath.substr(1);
  } else if (hostPath == base) {
    rest.clear();
  } else if (hostPath.compare(0, base.size() + 1, base + "/") == 0) {
    rest = hostPath.substr(base.size() + 1);
  } else {
    return false;
  }
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find('\\') != std::string::npos) return false;
  if (!codepage::TryFromUtf8(rest, below)) return false;
  for (char& c : below)
    if (c == '/') c = '\\';
  return true;
}

// The host name in a directory that a DOS name selects: the exact name, or
// else the first (in byte order) that differs from it only in letter case.
bool FindHostName(const std::string& directory, std::string_view dosName, std::string& hostName) {
  const std::string exact = codepage::ToUtf8(dosName);
  struct stat info;
  if (::lstat(Join(directory, exact).c_str(), &info) == 0) {
    hostName = exact;
    return true;
  }
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  std::string dosForm;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!codepage::TryFromUtf8(name, dosForm) || !SameLetters(dosForm, dosName)) continue;
    if (!found || name < hostName) hostName = name;
    found = true;
  }
  ::closedir(listing);
  return found;
}

}  // namespace

struct HostDos::Resolved {
  Error error = kOk;          // kFileNotFound with lastMissing: only the last part is missing
  bool lastMissing = false;
  bool trailingBackslash = false;
  bool isRoot = false;
  char drive = 'C';
  std::string host;           // the entry's host path (or where a missing one would be)
  std::string parent;         // host path of the directory that holds it
  std::string pattern;        // a wildcard last part, when one was allowed and given
  std::string dosDirectory;   // the entry's DOS path below the root, host names
  struct stat info {};
};

HostDos::HostDos(HostDosConfig config) : config_(std::move(config)), terminal_(::isatty(1) == 1) {}

HostDos::~HostDos() {
  for (int fd : descriptors_)
    if (fd >= 0) ::close(fd);
}

HostDosConfig HostDos::ForProcess(int argc, char** argv) {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);  // takes fd
  HostDosConfig config;
  config.drives['C'] = "/";
  char cwd[PATH_MAX];
  std::string below;
  if (::getcwd(cwd, sizeof cwd) != nullptr && DosFormBelow("/", cwd, below))
    config.currentDirectories['C'] = below;
  for (int i = 1; i < argc; ++i) config.arguments.emplace_back(argv[i]);
  return config;
}

HostDos::Resolved HostDos::Resolve(std::string_view path, bool wildcardLast) const {
  Resolved r;
  if (path.size() > kLongestPath) {
    r.error = kPathNotFound;
    return r;
  }
  std::string_view rest = path;
  r.drive = config_.currentDrive;
  if (path.size() >= 2 && path[1] == ':') {
    r.drive = AsciiUpper(path[0]);
    rest = path.substr(2);
  }
  const auto root = config_.drives.find(r.drive);
  if (root == config_.drives.end()) {
    r.error = kPathNotFound;
    return r;
  }
  std::string full;
  if (rest.empty() || rest[0] != '\\') {
    const auto current = config_.currentDirectories.find(r.drive);
    if (current != config_.currentDirectories.end()) full = current->second;
    if (!full.empty() && !rest.empty()) full += '\\';
    full += rest;
  } else {
    full = rest.substr(1);
  }
  if (!full.empty() && full.back() == '\\') {
    full.pop_back();
    r.trailingBackslash = true;
  }

  r.host = root->second;
  r.isRoot = full.empty();
  if (r.isRoot) {
    if (!StatPath(r.host, r.info)) r.error = kPathNotFound;
    return r;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(full.find('\\', start), full.size());
    const std::string_view name = std::string_view(full).substr(start, end - start);
    const bool last = end == full.size();
    if (IsForbiddenName(name, wildcardLast && last)) {
      r.error = kPathNotFound;
      return r;
    }
    r.parent = r.host;
    if (last && HasWildcard(name)) {
      r.pattern = name;
      return r;
    }
    std::string hostName;
    if (!FindHostName(r.host, name, hostName) || !StatPath(Join(r.host, hostName), r.info)) {
      if (last) {
        r.lastMissing = true;
        r.error = kFileNotFound;
        r.host = Join(r.host, codepage::ToUtf8(name));
      } else {
        r.error = kPathNotFound;
      }
      return r;
    }
    r.host = Join(r.host, hostName);
    std::string dosName;
    codepage::TryFromUtf8(hostName, dosName);  // found by its code page 866 form
    if (!r.dosDirectory.empty()) r.dosDirectory += '\\';
    r.dosDirectory += dosName;
    if (last) break;
    if (!S_ISDIR(r.info.st_mode)) {
      r.error = kPathNotFound;
      return r;
    }
    start = end + 1;
  }
  if (r.trailingBackslash && !S_ISDIR(r.info.st_mode)) r.error = kPathNotFound;
  return r;
}

Error HostDos::Adopt(int fd, Handle& handle) {
  std::size_t slot = kFirstFileHandle;
  while (slot < descriptors_.size() && descriptors_[slot] >= 0) ++slot;
  if (slot > SHRT_MAX) {
    ::close(fd);
    return kTooManyOpenFiles;
  }
  if (slot >= descriptors_.size()) descriptors_.resize(slot + 1, -1);
  descriptors_[slot] = fd;
  handle = static_cast<Handle>(slot);
  return kOk;
}

int HostDos::HostDescriptor(Handle handle) const {
  if (handle < kFirstFileHandle || static_cast<std::size_t>(handle) >= descriptors_.size()) return -1;
  return descriptors_[static_cast<std::size_t>(handle)];
}

Error HostDos::Create(std::string_view path, Handle& handle) {
  const Resolved r = Resolve(path, false);
  int fd;
  if (r.lastMissing && !r.trailingBackslash) {
    fd = ::open(r.host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } else if (r.error != kOk) {
    return r.lastMissing ? kPathNotFound : r.error;
  } else if (r.isRoot || !S_ISREG(r.info.st_mode) || IsReadOnly(r.info)) {
    return kAccessDenied;
  } else {
    fd = ::open(r.host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  }
  if (fd < 0) return FromErrno(errno);
  return Adopt(fd, handle);
}

Error HostDos::Open(std::string_view path, Access access, Handle& handle) {
  const Resolved r = Resolve(path, false);
  if (r.error != kOk) return r.error;
  if (r.isRoot || !S_ISREG(r.info.st_mode)) return kAccessDenied;
  if (access != kRead && IsReadOnly(r.info)) return kAccessDenied;
  const int flags = access == kRead ? O_RDONLY : access == kWrite ? O_WRONLY : O_RDWR;
  const int fd = ::open(r.host.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  return Adopt(fd, handle);
}

Error HostDos::Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  const int fd = HostDescriptor(handle);
  if (fd < 0) return kInvalidHandle;
  auto* bytes = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t got = ::read(fd, bytes + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FromErrno(errno);
    if (got == 0) break;
    done = static_cast<std::uint16_t>(done + got);
  }
  return kOk;
}

Error HostDos::Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  const int fd = HostDescriptor(handle);
  if (fd < 0) return kInvalidHandle;
  if (count == 0) {
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(fd, position) != 0) return FromErrno(errno);
    return kOk;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t put = ::write(fd, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (IsDiskFull(errno) || done > 0)) break;  // a short write
    if (put < 0) return FromErrno(errno);
    if (put == 0) break;
    done = static_cast<std::uint16_t>(done + put);
  }
  return kOk;
}

Error HostDos::Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) {
  const int fd = HostDescriptor(handle);
  if (fd < 0) return kInvalidHandle;
  const int whence = origin == kFromStart ? SEEK_SET : origin == kFromCurrent ? SEEK_CUR : SEEK_END;
  const off_t moved = ::lseek(fd, offset, whence);
  if (moved < 0) return FromErrno(errno);
  if (moved > INT32_MAX) return kAccessDenied;
  position = static_cast<std::int32_t>(moved);
  return kOk;
}

Error HostDos::Close(Handle handle) {
  const int fd = HostDescriptor(handle);
  if (fd < 0) return kInvalidHandle;
  descriptors_[static_cast<std::size_t>(handle)] = -1;
  return ::close(fd) == 0 ? kOk : FromErrno(errno);
}

char HostDos::CurrentDrive() { return config_.currentDrive; }

void HostDos::SelectDrive(char drive) {
  drive = AsciiUpper(drive);
  if (config_.drives.count(drive) != 0) config_.currentDrive = drive;
}

Error HostDos::CurrentDirectory(char drive, std::string& directory) {
  drive = AsciiUpper(drive);
  if (config_.drives.count(drive) == 0) return kInvalidDrive;
  const auto current = config_.currentDirectories.find(drive);
  directory = current == config_.currentDirectories.end() ? std::string() : current->second;
  return kOk;
}

Error HostDos::ChangeDirectory(std::string_view path) {
  const Resolved r = Resolve(path, false);
  if (r.error != kOk || !S_ISDIR(r.info.st_mode)) return kPathNotFound;
  config_.currentDirectories[r.drive] = r.dosDirectory;
  return kOk;
}

Error HostDos::MakeDirectory(std::string_view path) {
  const Resolved r = Resolve(path, false);
  if (r.error == kOk) return kAccessDenied;
  if (!r.lastMissing) return r.error;
  if (::mkdir(r.host.c_str(), 0777) != 0) return FromErrno(errno);
  return kOk;
}

Error HostDos::FindFirst(std::string_view path, std::uint8_t attributes) {
  const auto selected = [attributes](const struct stat& info) {
    return !S_ISDIR(info.st_mode) || (attributes & kAttrDirectory) != 0;
  };
  const Resolved r = Resolve(path, true);
  if (r.pattern.empty()) {
    if (r.error != kOk) return r.error;
    if (r.isRoot) return kFileNotFound;
    return selected(r.info) ? kOk : kFileNotFound;
  }
  DIR* listing = ::opendir(r.parent.c_str());
  if (listing == nullptr) return kPathNotFound;
  Error result = kNoMoreFiles;
  std::string dosForm;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!codepage::TryFromUtf8(name, dosForm) || !MatchPattern(r.pattern, dosForm)) continue;
    struct stat info;
    if (StatPath(Join(r.parent, name), info) && selected(info)) {
      result = kOk;
      break;
    }
  }
  ::closedir(listing);
  return result;
}

std::string HostDos::CommandTail() {
  std::string tail;
  for (const std::string& argument : config_.arguments) {
    if (!tail.empty()) tail += ' ';
    tail += codepage::FromUtf8(argument, '|');
  }
  for (char& c : tail)
    if (c == '/') c = '\\';
  return tail;
}

std::string HostDos::ProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return HostToDos(std::string(path, static_cast<std::size_t>(length)));
}

std::string HostDos::HostToDos(const std::string& hostPath) const {
  std::string best;
  std::size_t bestRoot = 0;
  for (const auto& [drive, root] : config_.drives) {
    std::string below;
    if (root.size() >= bestRoot && DosFormBelow(root, hostPath, below)) {
      best = std::string{drive, ':', '\\'} + below;
      bestRoot = root.size();
    }
  }
  return best;
}

void HostDos::WriteStandardOutput(std::string_view bytes) {
  if (bytes.empty()) return;
  const std::string shown = terminal_ ? codepage::ToUtf8(bytes) : std::string(bytes);
  [[maybe_unused]] const ssize_t ignored = ::write(1, shown.data(), shown.size());
}

void HostDos::Exit(int code) { std::exit(code); }

}  // namespace zelm::dos
