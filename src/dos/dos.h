// The DOS services the program uses, as one narrow interface: files by
// handle, drives and directories, the command tail, the program's own path,
// standard output and the end of the process. Names are code page 866 texts
// in DOS form (drive letter, backslashes); failures are DOS error codes.
// Everything above this layer sees only DOS; only the host implementation
// touches the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelm::dos {

// DOS error codes; 0 is success.
enum Error : std::uint16_t {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidDrive = 15,
  kNoMoreFiles = 18,
};

// Directory entry attributes.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

// Access codes of an open; the low byte of the DOS open function.
enum Access : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

// Origins of a file pointer move.
enum Origin : std::uint8_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

using Handle = std::int16_t;

struct Cursor;  // dos/cursor.h

class Dos {
 public:
  virtual ~Dos() = default;

  // Creates a file with normal attributes, or cuts an existing one to length
  // 0, open for reading and writing. Error 3 for a bad path, 5 when the file
  // is read-only or a directory, 4 when no handle is free.
  virtual Error Create(std::string_view path, Handle& handle) = 0;
  // Opens an existing file. Error 2 when it is missing, 3 for a bad path, 5
  // for a directory or for writing a read-only file, 4 when no handle is free.
  virtual Error Open(std::string_view path, Access access, Handle& handle) = 0;
  // Reads up to count bytes; done is how many came (0 at the end of the file).
  virtual Error Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) = 0;
  // Writes count bytes; done below count means the disk is full. A count of
  // 0 cuts the file at the file position.
  virtual Error Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) = 0;
  // Moves the file position; position is the new offset from the start.
  virtual Error Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) = 0;
  // Closes a handle; error 6 for one that is not open.
  virtual Error Close(Handle handle) = 0;
  // The whole size of an open file, 2 GiB and more included, which Seek
  // cannot reach; the file position stays. Error 6 for a handle not open.
  // By default the end that Seek finds.
  virtual Error FileSize(Handle handle, std::uint64_t& size) {
    std::int32_t here = 0, end = 0, back = 0;
    Error error = Seek(handle, kFromCurrent, 0, here);
    if (error == kOk) error = Seek(handle, kFromEnd, 0, end);
    if (error != kOk) return error;
    size = static_cast<std::uint64_t>(end);
    return Seek(handle, kFromStart, here, back);
  }

  // The current drive, 'A' to 'Z'.
  virtual char CurrentDrive() = 0;
  // Makes a drive current; a drive that does not exist leaves it unchanged.
  virtual void SelectDrive(char drive) = 0;
  // The current directory of a drive, without drive and leading backslash
  // (empty for the root). Error 15 for a drive that does not exist.
  virtual Error CurrentDirectory(char drive, std::string& directory) = 0;
  // Makes a directory the current one of its drive. Error 3 when it is not
  // an existing directory, 15 for a drive that does not exist.
  virtual Error ChangeDirectory(std::string_view path) = 0;
  // Makes one directory. Error 3 when its parent is missing, 5 when an entry
  // of that name exists.
  virtual Error MakeDirectory(std::string_view path) = 0;
  // Whether an entry matches a path (wildcards in its last part) and an
  // attribute mask: ordinary files always, directories, hidden and system
  // entries only when their bit is in the mask. Error 2 or 18 when nothing
  // matches, 3 for a bad directory part.
  virtual Error FindFirst(std::string_view path, std::uint8_t attributes) = 0;

  // The program's arguments as DOS saw them: one text, words joined by blanks.
  virtual std::string CommandTail() = 0;
  // The full DOS path of the running program, or empty when it has none.
  virtual std::string ProgramPath() = 0;
  // One write of bytes to standard output; the result is not reported.
  virtual void WriteStandardOutput(std::string_view bytes) = 0;
  // Ends the process with an exit code, as DOS does: open files are closed.
  [[noreturn]] virtual void Exit(int code) = 0;

  // The DOS whose Read and Write by handle are this DOS's own, so that the
  // streams may call it directly and make the calls that its cursors hold
  // at hand (dos/file_calls.h) while this DOS is installed; none by
  // default, and every call goes through this one. A DOS whose answer
  // changes while it is installed then calls RecheckDirectPath()
  // (dos/file_calls.h).
  virtual Dos* DirectFiles() { return nullptr; }
  // The cursors of this DOS's open files, kCursorHandles of them by handle
  // (dos/cursor.h), that its Read and Write by handle keep; none by
  // default.
  virtual Cursor* Cursors() { return nullptr; }
};

// The process's DOS. A host DOS serves until a test installs another.
Dos& System();
// The host's side of the door, defined by the host DOS (process_dos.cpp):
// the DOS of a process that installed none, made at the first call, and the
// console write of a run-time error that comes before there is one.
Dos& ProcessDos();
void WriteBeforeDos(std::string_view text);
// Installs the DOS that System() gives; the caller keeps ownership.
void Install(Dos& dos);

// Installs a DOS for as long as it lives, then puts back the one installed
// before it.
class ScopedDos {
 public:
  explicit ScopedDos(Dos& dos);
  ~ScopedDos();
  ScopedDos(const ScopedDos&) = delete;
  ScopedDos& operator=(const ScopedDos&) = delete;

 private:
  Dos* previous_;
};

// Ends the process through the installed DOS.
[[noreturn]] void ExitProgram(int code);

// Ends the program with a run-time error: "Runtime error NNN at 0000:0000."
// on standard output and the error number as exit code.
[[noreturn]] void RunError(int code);

// From here on, memory exhaustion is run-time error 203.
void InstallMemoryHandler();

}  // namespace zelm::dos
