// The DOS services on a POSIX host: drives are host directories, DOS names
// are matched against host names component by component (exact first, then
// ignoring letter case), code page 866 on the DOS side and UTF-8 on the host.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace zelm::dos {

struct HostDosConfig {
  // Drive letter ('A'..'Z') to the host directory that is its root.
  std::map<char, std::string> drives;
  char currentDrive = 'C';
  // Current directory of a drive in DOS form, without drive and leading
  // backslash ("WORK\SUB"); a drive not listed starts at its root.
  std::map<char, std::string> currentDirectories;
  // The program's arguments, without the program name, as the host gave them.
  std::vector<std::string> arguments;
};

class HostDos final : public Dos {
 public:
  explicit HostDos(HostDosConfig config);
  ~HostDos() override;
  HostDos(const HostDos&) = delete;
  HostDos& operator=(const HostDos&) = delete;

  // The process's own DOS: the host root is drive C:, the host working
  // directory its current directory. Opens descriptors 0..2 on the null
  // device where they are closed, so no file ever takes their place.
  static HostDosConfig ForProcess(int argc, char** argv);

  Error Create(std::string_view path, Handle& handle) override;
  Error Open(std::string_view path, Access access, Handle& handle) override;
  Error Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Error Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Error Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) override;
  Error Close(Handle handle) override;

  char CurrentDrive() override;
  void SelectDrive(char drive) override;
  Error CurrentDirectory(char drive, std::string& directory) override;
  Error ChangeDirectory(std::string_view path) override;
  Error MakeDirectory(std::string_view path) override;
  Error FindFirst(std::string_view path, std::uint8_t attributes) override;

  std::string CommandTail() override;
  std::string ProgramPath() override;
  void WriteStandardOutput(std::string_view bytes) override;
  [[noreturn]] void Exit(int code) override;

  // The DOS form of a host path ("C:\DIR\FILE"), or empty when no drive
  // holds it or a name has no code page 866 form.
  std::string HostToDos(const std::string& hostPath) const;

 private:
  struct Resolved;
  Resolved Resolve(std::string_view path, bool wildcardLast) const;
  Error Adopt(int fd, Handle& handle);
  int HostDescriptor(Handle handle) const;

  HostDosConfig config_;
  std::vector<int> descriptors_;  // by DOS handle; -1 when free
  bool terminal_ = false;
};

}  // namespace zelm::dos
