// DOS services on a POSIX host. See host_dos.h for the mapping.
#include "platform/host_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/host_errors.h"

namespace zelm::dos {

namespace {

constexpr std::size_t kLongestPath = 254;  // a path text of 255 bytes is a cut join
constexpr Handle kFirstFileHandle = 5;     // 0..4 are the standard devices

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// Whether two characters differ at most in letter case.
bool SameLetter(char a, char b) {
  return codepage::UpperCase(static_cast<unsigned char>(a)) == codepage::UpperCase(static_cast<unsigned char>(b));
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
    if (pattern[i] != '?' && !SameLetter(pattern[i], part[i])) return false;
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
  bool usedKnownDirectory = false;
  std::string dosDirectory;   // the entry's DOS path below the root, host names
  struct stat info {};
};

HostDos::HostDos(HostDosConfig config) : config_(std::move(config)), terminal_(::isatty(1) == 1) {}

HostDos::~HostDos() { CloseAll(); }

HostDosConfig HostDos::ForProcess(int argc, char** argv) {
  ::signal(SIGXFSZ, SIG_IGN);  // a file size limit is a full disk, not the end
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);  // takes fd
  HostDosConfig config;
  config.drives.try_emplace('C', 1, '/');  // the host root is drive C:
  char cwd[PATH_MAX];
  std::string below;
  if (::getcwd(cwd, sizeof cwd) != nullptr && DosFormBelow("/", cwd, below))
    config.currentDirectories['C'] = below;
  for (int i = 1; i < argc; ++i) config.arguments.emplace_back(argv[i]);
  return config;
}

namespace {

// A DOS name with every letter as a capital: names equal in this form differ
// only in letter case.
std::string Folded(std::string_view dosName) {
  std::string folded(dosName);
  for (char& c : folded) c = static_cast<char>(codepage::UpperCase(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

bool HostDos::FindHostName(const std::string& directory, std::string_view dosName, std::string& hostName,
                           struct stat& info, bool& directoryGone) const {
  const std::string exact = codepage::ToUtf8(dosName);
  if (StatPath(Join(directory, exact), info)) {
    hostName = exact;
    return true;
  }
  DIR* entries = ::opendir(directory.c_str());
  if (entries == nullptr) {
    directoryGone = true;
    return false;
  }
  const std::string folded = Folded(dosName);
  bool found = false;
  std::string dosForm;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || (found && name >= hostName)) continue;
    if (codepage::TryFromUtf8(name, dosForm) && Folded(dosForm) == folded) {
      hostName = name;
      found = true;
    }
  }
  ::closedir(entries);
  return found && StatPath(Join(directory, hostName), info);
}

HostDos::Resolved HostDos::Resolve(std::string_view path, bool wildcardLast) const {
  Resolved r = ResolveOnce(path, wildcardLast);
  // A directory remembered on the way may have been moved since: look again.
  if (r.error != kOk && !r.lastMissing && r.usedKnownDirectory) {
    directories_.clear();
    r = ResolveOnce(path, wildcardLast);
  }
  return r;
}

HostDos::Resolved HostDos::ResolveOnce(std::string_view path, bool wildcardLast) const {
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
  std::string directoryKey(1, r.drive);  // the drive and the directories so far, as given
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
    if (!last) {
      directoryKey += '\\';
      directoryKey += name;
      if (const auto known = directories_.find(directoryKey); known != directories_.end()) {
        r.host = known->second.host;
        r.dosDirectory = known->second.dos;
        r.usedKnownDirectory = true;
        start = end + 1;
        continue;
      }
    }
    std::string hostName;
    bool directoryGone = false;
    if (!FindHostName(r.host, name, hostName, r.info, directoryGone)) {
      if (last && !directoryGone) {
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
    directories_.emplace(directoryKey, KnownDirectory{r.host, r.dosDirectory});
    start = end + 1;
  }
  if (r.trailingBackslash && !S_ISDIR(r.info.st_mode)) r.error = kPathNotFound;
  return r;
}

FileShare* HostDos::FindShare(dev_t device, ino_t inode) {
  const auto found = shares_.find({device, inode});
  return found == shares_.end() ? nullptr : found->second.get();
}

Error HostDos::Adopt(int fd, bool writable, Handle& handle) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return FromErrno(error);
  }
  std::size_t slot = kFirstFileHandle;
  while (slot < files_.size() && files_[slot]) ++slot;
  if (slot > SHRT_MAX) {
    ::close(fd);
    return kTooManyOpenFiles;
  }
  if (slot >= files_.size()) files_.resize(slot + 1);
  std::unique_ptr<FileShare>& share = shares_[{info.st_dev, info.st_ino}];
  if (!share) {
    share = std::make_unique<FileShare>();
    share->device = info.st_dev;
    share->inode = info.st_ino;
    share->size = info.st_size;
  }
  files_[slot] = std::make_unique<HostFile>(fd, writable, *share, windows_);
  handle = static_cast<Handle>(slot);
  return kOk;
}

HostFile* HostDos::File(Handle handle) const {
  if (handle < kFirstFileHandle || static_cast<std::size_t>(handle) >= files_.size()) return nullptr;
  return files_[static_cast<std::size_t>(handle)].get();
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
    // Handles still open on the file write out what waits before it is cut.
    FileShare* share = FindShare(r.info.st_dev, r.info.st_ino);
    if (share != nullptr)
      for (HostFile* file : share->files) file->FlushWrites();
    fd = ::open(r.host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    if (fd >= 0 && share != nullptr) {
      share->size = 0;
      for (HostFile* file : share->files) file->DropWindow();
    }
  }
  if (fd < 0) return FromErrno(errno);
  return Adopt(fd, true, handle);
}

Error HostDos::Open(std::string_view path, Access access, Handle& handle) {
  const Resolved r = Resolve(path, false);
  if (r.error != kOk) return r.error;
  if (r.isRoot || !S_ISREG(r.info.st_mode)) return kAccessDenied;
  if (access != kRead && IsReadOnly(r.info)) return kAccessDenied;
  const int flags = access == kRead ? O_RDONLY : access == kWrite ? O_WRONLY : O_RDWR;
  const int fd = ::open(r.host.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  return Adopt(fd, access != kRead, handle);
}

Error HostDos::Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  HostFile* file = File(handle);
  return file == nullptr ? kInvalidHandle : file->Read(buffer, count, done);
}

Error HostDos::Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  HostFile* file = File(handle);
  return file == nullptr ? kInvalidHandle : file->Write(buffer, count, done);
}

Error HostDos::Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) {
  HostFile* file = File(handle);
  return file == nullptr ? kInvalidHandle : file->Seek(origin, offset, position);
}

Error HostDos::Close(Handle handle) {
  HostFile* file = File(handle);
  if (file == nullptr) return kInvalidHandle;
  FileShare& share = file->share();
  const Error result = file->Close();
  files_[static_cast<std::size_t>(handle)].reset();
  if (share.files.empty()) shares_.erase({share.device, share.inode});
  return result;
}

void HostDos::CloseAll() {
  for (std::size_t handle = 0; handle < files_.size(); ++handle)
    if (files_[handle]) Close(static_cast<Handle>(handle));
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
  if (path.size() >= 2 && path[1] == ':' && config_.drives.count(AsciiUpper(path[0])) == 0) return kInvalidDrive;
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

std::string HostDos::DosToHost(std::string_view dosPath) const {
  const Resolved r = Resolve(dosPath, false);
  return r.error == kOk ? r.host : std::string();
}

bool StandardOutputIsTerminal() { return ::isatty(1) == 1; }

void HostDos::WriteStandardOutput(std::string_view bytes) {
  if (bytes.empty()) return;
  const std::string shown = terminal_ ? codepage::ToUtf8(bytes) : std::string(bytes);
  [[maybe_unused]] const ssize_t ignored = ::write(1, shown.data(), shown.size());
}

void HostDos::Exit(int code) {
  CloseAll();  // as DOS closes a program's files: what waits is written
  std::exit(code);
}

}  // namespace zelm::dos
