// The DOS services on a POSIX host: drives are host directories, DOS names
// are matched against host names component by component (exact first, then
// ignoring letter case), code page 866 on the DOS side and UTF-8 on the host.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/host_file.h"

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

// Whether the process's standard output is a terminal.
bool StandardOutputIsTerminal();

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
  // The host path of the entry that a DOS path names, found as every call
  // finds it (letter case ignored); empty when it names nothing.
  std::string DosToHost(std::string_view dosPath) const;

 private:
  struct Resolved;

  Resolved Resolve(std::string_view path, bool wildcardLast) const;
  Resolved ResolveOnce(std::string_view path, bool wildcardLast) const;
  // The host name in a directory that a DOS name selects: the exact name,
  // or else the first (in byte order) that differs only in letter case.
  // directoryGone: the directory itself could not be read.
  bool FindHostName(const std::string& directory, std::string_view dosName, std::string& hostName,
                    struct stat& info, bool& directoryGone) const;

  Error Adopt(int fd, bool writable, Handle& handle);
  HostFile* File(Handle handle) const;
  FileShare* FindShare(dev_t device, ino_t inode);
  void CloseAll();

  HostDosConfig config_;
  std::vector<std::unique_ptr<HostFile>> files_;  // by DOS handle; empty when free
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<FileShare>> shares_;
  WindowPool windows_;
  // Directories found on the way of a path, so that the next path through
  // them costs no host call: drive letter, then the DOS names as given,
  // each behind a backslash -> where they are.
  struct KnownDirectory {
    std::string host;
    std::string dos;
  };
  mutable std::map<std::string, KnownDirectory> directories_;
  bool terminal_ = false;
};

}  // namespace zelm::dos
