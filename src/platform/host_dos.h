// The DOS services on the host: drives are host directories, DOS names are
// matched against host names component by component (exact first, then
// ignoring letter case), code page 866 on the DOS side and UTF-8 on the host.
// The handle table and the disk cache live here; the host itself is reached
// only through platform/host.h.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host.h"
#include "platform/host_config.h"
#include "platform/host_file.h"
#include "platform/name_resolver.h"

namespace zelm::dos {

class HostDos final : public Dos {
 public:
  explicit HostDos(HostDosConfig config);
  ~HostDos() override;
  HostDos(const HostDos&) = delete;
  HostDos& operator=(const HostDos&) = delete;

  // The process's own DOS: the host root is drive C:, the host working
  // directory its current directory, argv[0] the program's name. Changes
  // nothing in the process: the start-up of a program calls
  // host::StartProcess for that.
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
  // The program as it was started: a name with a "/" is a path whose
  // directory part is resolved on the host (the file itself is not
  // followed, so a link counts where it lies); a bare name was found through
  // the PATH search and is reported in the host's working directory.
  std::string ProgramPath() override;
  void WriteStandardOutput(std::string_view bytes) override;
  [[noreturn]] void Exit(int code) override;

  // The DOS form of a host path ("C:\DIR\FILE"), or empty when no drive
  // holds it or a name has no code page 866 form.
  std::string HostToDos(const std::string& hostPath) const { return names_.HostToDos(hostPath); }

 private:
  Error Adopt(host::File file, bool writable, Handle& handle);
  HostFile* File(Handle handle) const;
  FileShare* FindShare(const host::FileIdentity& identity);
  void CloseAll();

  HostDosConfig config_;
  NameResolver names_{config_};
  std::vector<std::unique_ptr<HostFile>> files_;  // by DOS handle; empty when free
  std::map<host::FileIdentity, std::unique_ptr<FileShare>> shares_;
  WindowPool windows_;
  bool terminal_ = false;
};

}  // namespace zelm::dos
