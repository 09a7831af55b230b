// A DOS held wholly in memory: drives are trees of directories and files,
// names are DOS names (code page 866) matched as the host DOS matches them
// (the exact name first, then the first in byte order that differs only in
// letter case), with the same error codes and read-only rule. For tests and
// fuzzing of everything above the DOS layer, which then never touches a disk.
// No file grows past 16 MiB: a write there is short, as on a full disk.
// Standard output is kept as bytes; Exit writes them to the host's standard
// output and ends the process.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace zelm::dos {

class MemoryDos final : public Dos {
 public:
  // Drives by letter ('A'..'Z'), each an empty root directory; the first is
  // current, at its root.
  explicit MemoryDos(std::string_view driveLetters = "C");
  ~MemoryDos() override;
  MemoryDos(const MemoryDos&) = delete;
  MemoryDos& operator=(const MemoryDos&) = delete;

  Error Create(std::string_view path, Handle& handle) override;
  Error Open(std::string_view path, Access access, Handle& handle) override;
  Error Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Error Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Error Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) override;
  Error Close(Handle handle) override;

  char CurrentDrive() override { return currentDrive_; }
  void SelectDrive(char drive) override;
  Error CurrentDirectory(char drive, std::string& directory) override;
  Error ChangeDirectory(std::string_view path) override;
  Error MakeDirectory(std::string_view path) override;
  Error FindFirst(std::string_view path, std::uint8_t attributes) override;

  // A run in memory has no arguments and no program file: both are empty.
  std::string CommandTail() override { return {}; }
  std::string ProgramPath() override { return {}; }
  void WriteStandardOutput(std::string_view bytes) override { output_.append(bytes); }
  [[noreturn]] void Exit(int code) override;

  // What the world outside sets and sees, by DOS path. Each returns false (or
  // nothing) where the path does not lead to what it needs.
  const std::string& output() const { return output_; }
  // Makes a file (and the directories on its way), each by exactly the name
  // given, holding exactly `bytes`.
  bool PutFile(std::string_view path, std::string_view bytes);
  // Makes a directory and those on its way, by exactly the names given;
  // true when it is there.
  bool PutDirectory(std::string_view path);
  // Sets or clears the read-only attribute of a file.
  bool SetReadOnly(std::string_view path, bool readOnly);
  // Removes a file or a directory with everything below it; open handles
  // keep what they had.
  bool Remove(std::string_view path);
  std::optional<std::string> FileBytes(std::string_view path) const;
  // Whether a file has the read-only attribute; nothing where no file is.
  std::optional<bool> IsReadOnly(std::string_view path) const;
  // The names in a directory, in byte order.
  std::optional<std::vector<std::string>> Names(std::string_view path) const;
  // Handles open now.
  int OpenHandles() const;

 private:
  struct Node;
  struct OpenFile;
  struct Found;

  Found Find(std::string_view path, bool wildcardLast) const;
  OpenFile* File(Handle handle);
  Error Adopt(std::shared_ptr<Node> node, bool readable, bool writable, Handle& handle);

  std::map<char, std::shared_ptr<Node>> drives_;
  char currentDrive_ = 'C';
  std::map<char, std::string> currentDirectories_;
  std::vector<std::unique_ptr<OpenFile>> files_;  // by DOS handle; empty when free
  std::string output_;
};

}  // namespace zelm::dos
