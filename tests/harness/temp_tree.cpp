// Temporary trees, file helpers and snapshots; see temp_tree.h.
#include "harness/temp_tree.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/codepage.h"

namespace fs = std::filesystem;

namespace zelm::test {

namespace {

// The real path of the system's temporary directory, so that the paths the
// tests expect are the ones the program finds through /proc/self/exe.
std::string CanonicalTempDir() {
  const char* base = std::getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = "/tmp";
  char resolved[PATH_MAX];
  if (realpath(base, resolved) == nullptr)
    throw std::system_error(errno, std::generic_category(), base);
  return resolved;
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void MakeDirs(const std::string& path) { fs::create_directories(path); }

std::string DosPath(std::string_view hostPath) {
  std::string dos = "C:";
  for (char c : hostPath) dos += c == '/' ? '\\' : c;
  std::string out;
  if (!codepage::TryFromUtf8(dos, out))
    throw std::invalid_argument("host path without a code page 866 form");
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
  std::string pattern = CanonicalTempDir() + "/zelm-e2e-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  root_ = pattern;
}

TempTree::~TempTree() {
  std::error_code ignored;
  // Read-only entries do not stop root from removing them, but make every
  // directory writable first so that the removal works for any user.
  for (auto it = fs::recursive_directory_iterator(root_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
  fs::remove_all(root_, ignored);
}

std::string TempTree::Path(std::string_view relative) const {
  return relative.empty() ? root_ : root_ + "/" + std::string(relative);
}

void TempTree::Write(std::string_view relative, std::string_view bytes) {
  const std::string path = Path(relative);
  fs::create_directories(fs::path(path).parent_path());
  WriteFile(path, bytes);
}

std::string TempTree::Read(std::string_view relative) const {
  return ReadFile(Path(relative));
}

void TempTree::MakeDir(std::string_view relative) { MakeDirs(Path(relative)); }

void TempTree::Chmod(std::string_view relative, unsigned mode) {
  if (chmod(Path(relative).c_str(), mode) != 0)
    throw std::system_error(errno, std::generic_category(), "chmod");
}

bool TempTree::Exists(std::string_view relative) const {
  struct stat info;
  return lstat(Path(relative).c_str(), &info) == 0;
}

std::string TempTree::InstallProgram(std::string_view directory) {
  MakeDir(directory);
  program_ = Path(directory) + "/zelmconv";
  fs::copy_file(ZELMCONV_BINARY, program_, fs::copy_options::overwrite_existing);
  fs::permissions(program_, fs::perms(0755));
  return program_;
}

TreeSnapshot TempTree::Snapshot() const {
  TreeSnapshot snapshot;
  for (auto it = fs::recursive_directory_iterator(root_);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
      throw std::system_error(errno, std::generic_category(), path);
    TreeEntry entry;
    entry.mode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode)) {
      entry.kind = TreeEntry::Kind::kDirectory;
    } else if (!S_ISREG(info.st_mode)) {
      entry.kind = TreeEntry::Kind::kOther;
    } else if (path == program_) {
      entry.bytes = "(program, " + std::to_string(info.st_size) + " bytes)";
    } else {
      entry.bytes = ReadFile(path);
    }
    snapshot[path.substr(root_.size() + 1)] = entry;
  }
  return snapshot;
}

}  // namespace zelm::test
