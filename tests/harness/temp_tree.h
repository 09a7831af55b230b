// A temporary directory tree for one test: files written and read as raw
// bytes, a copy of the built converter placed where the test wants its Zelm
// directory, and snapshots of the whole tree to show what a run changed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zelm::test {

// Whole-file helpers on host paths; they throw on failure.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
void MakeDirs(const std::string& path);  // with every missing parent

// The DOS name under which the converter sees a host path: "C:" in front,
// "\" for "/", code page 866 for UTF-8 ("?" for a character without a
// form), a name that is not UTF-8 byte for byte, letter case unchanged.
std::string DosPath(std::string_view hostPath);

// ASCII letters a to z in upper case, every other byte unchanged.
std::string AsciiUpper(std::string_view text);

// One entry of a snapshot.
struct TreeEntry {
  enum class Kind { kFile, kDirectory, kOther } kind = Kind::kFile;
  // Permission bits; none in an expectation means "as a new file or
  // directory gets them": any mode with the owner's write bit.
  std::optional<unsigned> mode;
  std::string bytes;  // a file's content

  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

// Every entry below a root, by its path relative to the root ("a/b.txt").
using TreeSnapshot = std::map<std::string, TreeEntry>;

// Expectation helpers: a new file or directory as the program makes them.
TreeEntry NewFile(std::string_view bytes);
TreeEntry NewDirectory();

class TempTree {
 public:
  // A fresh, empty directory below the canonical temporary directory.
  TempTree();
  ~TempTree();  // removes the whole tree
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // The host path of `relative` below the root ("" for the root itself).
  std::string Path(std::string_view relative) const;

  void Write(std::string_view relative, std::string_view bytes);  // makes parents
  std::string Read(std::string_view relative) const;
  void MakeDir(std::string_view relative);  // with every missing parent
  void Chmod(std::string_view relative, unsigned mode);
  bool Exists(std::string_view relative) const;
  // Removes an entry with everything below it, read-only ones too.
  void Remove(std::string_view relative);

  // The file name of the installed converter: "zelmconv", or
  // "zelmconv.exe" where programs carry their extension.
  static std::string ProgramFileName();
  // Copies the built converter to `directory`/ProgramFileName() and gives its path.
  std::string InstallProgram(std::string_view directory);

  // Every entry of the tree. The content of the installed program is left
  // out (its size stands in), since no run may change it anyway.
  TreeSnapshot Snapshot() const;

 private:
  std::string root_;
  std::string program_;
};

}  // namespace zelm::test
