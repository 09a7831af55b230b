// Temporary trees, file helpers and snapshots; see temp_tree.h. Only the
// standard library: the trees, their permission bits (on Windows the
// read-only attribute) and links are laid out the same way on every host.
#include "harness/temp_tree.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "encoding/codepage.h"

namespace fs = std::filesystem;

namespace zelm::test {

namespace {

// Paths are UTF-8 texts with '/' between names on every host. On Windows an
// absolute path goes to the host behind "\\?\", so that the deep trees of
// some tests are not held to the old limit of 260 characters.
fs::path HostPath(std::string_view utf8) {
  fs::path path(std::u8string(utf8.begin(), utf8.end()));
#if defined(_WIN32)
  if (utf8.size() >= 3 && utf8[1] == ':' && utf8[2] == '/')
    path = fs::path(L"\\\\?\\" + path.make_preferred().native());
#endif
  return path;
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  std::string utf8(text.begin(), text.end());
#if defined(_WIN32)
  if (utf8.rfind("\\\\?\\", 0) == 0) utf8.erase(0, 4);
  for (char& c : utf8)
    if (c == '\\') c = '/';
#endif
  return utf8;
}

// The real path of the system's temporary directory, so that the paths the
// tests expect are the ones the program finds for itself.
std::string CanonicalTempDir() { return Utf8(fs::canonical(fs::temp_directory_path())); }

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream in(HostPath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(HostPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void MakeDirs(const std::string& path) { fs::create_directories(HostPath(path)); }

std::string DosPath(std::string_view hostPath) {
  // A host path with a drive of its own (Windows) keeps it; on a host
  // without drives the root is C:.
  std::string out = "C:";
  if (hostPath.size() >= 2 && hostPath[1] == ':') {
    out[0] = codepage::AsciiUpper(hostPath[0]);
    hostPath.remove_prefix(2);
  }
  for (std::size_t start = 0; start < hostPath.size();) {
    const std::size_t end = std::min(hostPath.find('/', start), hostPath.size());
    const std::string_view name = hostPath.substr(start, end - start);
    out += codepage::IsValidUtf8(name) ? codepage::FromUtf8(name, '?') : std::string(name);
    if (end < hostPath.size()) out += '\\';
    start = end + 1;
  }
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

TreeEntry NewFile(std::string_view bytes) {
  return {TreeEntry::Kind::kFile, std::nullopt, std::string(bytes)};
}

TreeEntry NewDirectory() {
  return {TreeEntry::Kind::kDirectory, std::nullopt, {}};
}

TempTree::TempTree() {
  const std::string base = CanonicalTempDir() + "/zelm-e2e-";
  std::random_device seed;
  std::mt19937_64 random(seed());
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base;
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
    if (fs::create_directory(HostPath(name))) {
      root_ = name;
      return;
    }
  }
  throw std::runtime_error("no fresh temporary directory below " + base);
}

namespace {

// Read-only entries do not stop root from removing them on POSIX, but
// Windows refuses to remove a read-only file: every entry is made writable
// first, so that the removal works for any user on any host.
void RemoveWhole(const fs::path& top, std::error_code& error) {
  std::error_code ignored;
  if (!fs::is_symlink(top, ignored)) fs::permissions(top, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(top, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(top, error);
}

}  // namespace

TempTree::~TempTree() {
  std::error_code ignored;
  RemoveWhole(HostPath(root_), ignored);
}

void TempTree::Remove(std::string_view relative) {
  std::error_code error;
  RemoveWhole(HostPath(Path(relative)), error);
  if (error) throw std::system_error(error, Path(relative));
}

std::string TempTree::Path(std::string_view relative) const {
  return relative.empty() ? root_ : root_ + "/" + std::string(relative);
}

void TempTree::Write(std::string_view relative, std::string_view bytes) {
  const std::string path = Path(relative);
  fs::create_directories(HostPath(path).parent_path());
  WriteFile(path, bytes);
}

std::string TempTree::Read(std::string_view relative) const {
  return ReadFile(Path(relative));
}

void TempTree::MakeDir(std::string_view relative) { MakeDirs(Path(relative)); }

void TempTree::Chmod(std::string_view relative, unsigned mode) {
  // On Windows only the write bits count: none of them is the read-only attribute.
  fs::permissions(HostPath(Path(relative)), static_cast<fs::perms>(mode) & fs::perms::mask);
}

bool TempTree::Exists(std::string_view relative) const {
  std::error_code error;
  return fs::exists(fs::symlink_status(HostPath(Path(relative)), error));
}

std::string TempTree::ProgramFileName() { return "zelmconv" + fs::path(ZELMCONV_BINARY).extension().string(); }

std::string TempTree::InstallProgram(std::string_view directory) {
  MakeDir(directory);
  program_ = Path(directory) + "/" + ProgramFileName();
  fs::copy_file(ZELMCONV_BINARY, HostPath(program_), fs::copy_options::overwrite_existing);
  fs::permissions(HostPath(program_), fs::perms(0755));
  return program_;
}

TreeSnapshot TempTree::Snapshot() const {
  TreeSnapshot snapshot;
  for (auto it = fs::recursive_directory_iterator(HostPath(root_)); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = Utf8(it->path());
    const fs::file_status status = fs::symlink_status(it->path());
    TreeEntry entry;
    entry.mode = static_cast<unsigned>(status.permissions() & fs::perms::mask);
    if (status.type() == fs::file_type::directory) {
      entry.kind = TreeEntry::Kind::kDirectory;
    } else if (status.type() != fs::file_type::regular) {
      entry.kind = TreeEntry::Kind::kOther;
    } else if (path == program_) {
      entry.bytes = "(program, " + std::to_string(fs::file_size(it->path())) + " bytes)";
    } else {
      entry.bytes = ReadFile(path);
    }
    snapshot[path.substr(root_.size() + 1)] = entry;
  }
  return snapshot;
}

}  // namespace zelm::test
