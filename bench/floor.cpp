// zelm_floor: the least that any program passing a packet's bytes through
// its own memory has to do. It reads every file of a directory once, through
// one buffer, and writes the same bytes to a file of the same name in another
// directory, made anew; like the converter, it keeps every file whole after
// a power cut: each file's write-back is started as it is closed, every
// file's bytes are flushed at once at the end (the whole file system, as
// the converter flushes its files before they take their names), then the
// names, once for each directory.
// The benchmark times it beside the converter and `cp -r`: the converter can
// come close to it, never below it.
//
//   zelm_floor FROM TO     TO is made; prints nothing, exit code 1 on a failure
//
// A POSIX host only, as the benchmark itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
char buffer[kBufferSize];

bool Fail(const std::string& what) {
  std::fprintf(stderr, "zelm_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

// Writes all of `count` bytes, however many calls that takes.
bool WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(fd, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

bool CopyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(from);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    return Fail(to);
  }
  bool good = true;
  while (good) {
    const ssize_t got = ::read(in, buffer, kBufferSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) good = Fail(from);
    if (got <= 0) break;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(got))) good = Fail(to);
  }
  ::close(in);
  if (good) ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);  // only a head start
  if (::close(out) != 0 && good) good = Fail(to);
  return good;
}

// Puts the names of a directory on the disk.
bool FlushDirectory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(path);
  const bool good = ::fsync(fd) == 0 || Fail(path);
  ::close(fd);
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelm_floor FROM TO\n");
    return 2;
  }
  const std::string from = argv[1];
  const std::string to = argv[2];
  if (::mkdir(to.c_str(), 0777) != 0) {
    Fail(to);
    return 1;
  }
  DIR* entries = ::opendir(from.c_str());
  if (entries == nullptr) {
    Fail(from);
    return 1;
  }
  bool good = true;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    good = CopyFile(from + '/' + name, to + '/' + name) && good;
  }
  ::closedir(entries);
  // The bytes of every file, then the names in the directory made, and its own name.
  const std::size_t slash = to.rfind('/');
  if (const int fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    if (::syncfs(fd) != 0) good = Fail(to);
    ::close(fd);
  } else {
    good = Fail(to);
  }
  good = FlushDirectory(to) && good;
  good = FlushDirectory(slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash)) && good;
  return good ? 0 : 1;
}
