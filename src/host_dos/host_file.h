// One open DOS file on the host, with the disk cache that makes a DOS call
// cheap: reads are served from a read window, writes gather in a write-behind
// buffer. The rules that keep it invisible:
// - every read sees every earlier write to the same file, through any handle
//   (handles on one host file share a FileShare);
// - a write is only gathered once the host has reserved the space for it, so
//   a disk that is full shows in the very call that wrote (as a short write);
//   the reservation runs ahead of the writes in growing steps, and what is
//   left of it beyond the file's last block goes back at close;
// - closing writes out what waits, gives the space back and reports the
//   host's error, if any; a file that takes its name at that close is then
//   flushed to the disk, one that takes it later has its write-back started;
// - a call that the window or the write-behind buffer can serve whole is
//   made in the file's cursor (dos/cursor.h) without the rest of the
//   call path; every other call on the file first takes the cursor's moves
//   back into the file, so that it sees what the cursor served.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "dos/cursor.h"
#include "dos/dos.h"
#include "host_dos/host.h"

namespace zelm::dos {

class HostFile;

// The handles open on one host file, and its size as DOS sees it.
struct FileShare {
  host::FileIdentity identity;
  std::int64_t size = 0;
  std::int64_t block = 0;  // the host's unit of space for the file (0: unknown)
  std::vector<HostFile*> files;
  int writersWaiting = 0;  // files with bytes waiting to be written
  int windowsHeld = 0;     // files whose read window holds bytes
};

// Read windows are few and shared by all files, so that a packet of 255
// open test files does not hold 255 windows.
class WindowPool {
 public:
  static constexpr std::size_t kWindowSize = 64 * 1024;
  static constexpr std::size_t kWindows = 4;
  // A window for `owner`, taking the least recently given one from its owner.
  char* Lend(HostFile* owner);
  void Return(HostFile* owner);

 private:
  struct Slot {
    HostFile* owner = nullptr;
    std::unique_ptr<char[]> bytes;  // kWindowSize bytes, once lent
  };
  Slot slots_[kWindows];
  std::size_t next_ = 0;
};

// What the host tells once for the whole run rather than for every file:
// the process's file size limit, and which file systems fill the space they
// reserve at once (a file system in memory); and what the files written so
// far tell of the next one.
class HostFacts {
 public:
  std::int64_t FileSizeLimit();
  // Whether the file system of `file`, on `volume`, fills reserved space.
  bool ReserveFills(host::File file, std::uint64_t volume);
  // The size of the file last written and closed (0: none yet). Files come
  // in kinds written one after another (a packet's test files), so the next
  // file's first reservation is that size: it then ends inside it, and
  // nothing goes back at its close.
  std::int64_t LastWrittenSize() const { return lastWritten_; }
  void NoteWrittenSize(std::int64_t size) { lastWritten_ = size; }

 private:
  std::int64_t sizeLimit_ = -1;          // -1: not yet asked
  std::map<std::uint64_t, bool> fills_;  // by volume
  std::int64_t lastWritten_ = 0;
};

class HostFile {
 public:
  static constexpr std::size_t kPendingSize = 64 * 1024;  // the write-behind buffer

  // `cursor` is where the streams find this file's cursor, or null for a
  // file that has none (it is then never served at once).
  HostFile(host::File file, bool writable, FileShare& share, WindowPool& windows, HostFacts& facts, Cursor* cursor);
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // The DOS calls on this file. Each first folds the cursors of every
  // handle on the file back, and arms them again after its work.
  Error Read(void* buffer, std::uint16_t count, std::uint16_t& done);
  Error Write(const void* buffer, std::uint16_t count, std::uint16_t& done);
  Error Seek(Origin origin, std::int32_t offset, std::int32_t& position);
  // What a close does for a file being made that takes its name.
  enum class Naming : std::uint8_t {
    kNone,   // not such a file
    kNow,    // its bytes are put on the disk before the close returns
    kLater,  // its bytes start going to the disk; a flush of its own comes later
  };
  // Writes out what waits, gives back unused reserved space, puts the bytes
  // on their way as `naming` says (unless a write through the file failed)
  // and closes. The cursor stays empty from here on.
  Error Close(Naming naming);

  // Gives the window's buffer back: the pool lends it to another file.
  void LoseWindow();

  FileShare& share() { return share_; }
  // Whether a write through this file failed or was cut short, now or when
  // its waiting bytes went out.
  bool WriteFailed() const { return writeFailed_ || failedWrite_ != kOk; }
  void NoteFailedWrite() { writeFailed_ = true; }

 private:
  // What the cursor serves while it is armed.
  enum class Armed : std::uint8_t { kNo, kReading, kWriting };
  // For the length of a call: the cursors of the share folded back, then
  // armed again where the rules allow.
  class Settled {
   public:
    explicit Settled(FileShare& share);
    ~Settled();
    Settled(const Settled&) = delete;
    Settled& operator=(const Settled&) = delete;

   private:
    FileShare& share_;
  };
  // Takes what the cursor moved into the file position, the waiting bytes
  // and the share's size, and empties it.
  void Fold();
  // Arms the cursor: for reading, into the read window from the position on,
  // while no bytes of the file wait to be written; for writing, into the
  // room behind the waiting bytes that is reserved already and below the
  // point where the buffer is written out, while no other handle has bytes
  // waiting and none holds a window.
  void Arm();

  // Writes out what waits; the host's error, if any.
  Error FlushWrites();
  // Forgets what the read window holds (the file changed under it).
  void DropWindow();
  Error Truncate();
  Error WriteThrough(const char* bytes, std::uint16_t count, std::uint16_t& done);
  bool Reserve(std::int64_t end);
  void GrowStep();
  std::int64_t StepCap();
  std::int64_t Block() const;
  void FlushShare();
  void FlushOthers();
  void DropShareWindows();
  void SetWindow(std::int64_t start, std::size_t length);

  host::File file_;
  bool writable_;
  FileShare& share_;
  WindowPool& windows_;
  HostFacts& facts_;
  Cursor* cursor_;
  Armed armed_ = Armed::kNo;
  // The file position, and below the waiting bytes and the share's size:
  // while the cursor is armed, they lag behind it.
  std::int64_t position_ = 0;

  char* window_ = nullptr;  // kWindowSize bytes lent by the pool
  std::int64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;

  std::unique_ptr<char[]> pending_;
  std::int64_t pendingStart_ = 0;
  std::size_t pendingLength_ = 0;
  std::int64_t reservedEnd_ = 0;  // the host holds space for bytes below this
  std::int64_t reserveStep_ = 0;  // how far the next reservation runs ahead (0: none made yet)
  std::int64_t reserveCap_ = 0;   // the largest step (0: not yet known)
  bool reserving_ = true;         // false once the host cannot reserve
  bool wrote_ = false;            // bytes were written through this handle
  Error failedWrite_ = kOk;       // a write-behind that the host refused
  bool writeFailed_ = false;      // a write that failed or was cut short
};

}  // namespace zelm::dos
