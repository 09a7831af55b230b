// One open DOS file on the host, with the disk cache that makes a DOS call
// cheap: reads are served from a read window, writes gather in a write-behind
// buffer. The rules that keep it invisible:
// - every read sees every earlier write to the same file, through any handle
//   (handles on one host file share a FileShare);
// - a write is only gathered once the host has reserved the space for it, so
//   a disk that is full shows in the very call that wrote (as a short write);
// - closing writes out what waits and reports the host's error, if any.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dos.h"
#include "platform/host.h"

namespace zelm::dos {

class HostFile;

// The handles open on one host file, and its size as DOS sees it.
struct FileShare {
  host::FileIdentity identity;
  std::int64_t size = 0;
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
  std::vector<char>& Lend(HostFile* owner);
  void Return(HostFile* owner);

 private:
  struct Slot {
    HostFile* owner = nullptr;
    std::vector<char> bytes;
  };
  Slot slots_[kWindows];
  std::size_t next_ = 0;
};

class HostFile {
 public:
  HostFile(host::File file, bool writable, FileShare& share, WindowPool& windows);
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  Error Read(void* buffer, std::uint16_t count, std::uint16_t& done);
  Error Write(const void* buffer, std::uint16_t count, std::uint16_t& done);
  Error Seek(Origin origin, std::int32_t offset, std::int32_t& position);
  // Writes out what waits, gives back unused reserved space, closes.
  Error Close();

  // Writes out what waits; the host's error, if any.
  Error FlushWrites();
  // Forgets what the read window holds (the file changed under it).
  void DropWindow();
  // Gives the window's buffer back: the pool lends it to another file.
  void LoseWindow();

  FileShare& share() { return share_; }
  // Whether a write through this file failed or was cut short, now or when
  // its waiting bytes went out.
  bool WriteFailed() const { return writeFailed_ || failedWrite_ != kOk; }
  void NoteFailedWrite() { writeFailed_ = true; }

 private:
  // The paths of Read and Write that need more than the cache at hand.
  Error ReadAgain(void* buffer, std::uint16_t count, std::uint16_t& done);
  Error WriteAgain(const void* buffer, std::uint16_t count, std::uint16_t& done);
  Error Truncate();
  Error WriteThrough(const char* bytes, std::uint16_t count, std::uint16_t& done);
  bool Reserve(std::int64_t end);
  void FlushShare();
  void FlushOthers();
  void DropShareWindows();
  void SetWindow(std::int64_t start, std::size_t length);

  host::File file_;
  bool writable_;
  FileShare& share_;
  WindowPool& windows_;
  std::int64_t position_ = 0;

  std::vector<char>* window_ = nullptr;  // lent by the pool
  std::int64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;

  std::unique_ptr<char[]> pending_;
  std::int64_t pendingStart_ = 0;
  std::size_t pendingLength_ = 0;
  std::int64_t reservedEnd_ = 0;  // the host holds space for bytes below this
  bool reserving_ = true;         // false once the host cannot reserve
  Error failedWrite_ = kOk;       // a write-behind that the host refused
  bool writeFailed_ = false;      // a write that failed or was cut short
};

}  // namespace zelm::dos
