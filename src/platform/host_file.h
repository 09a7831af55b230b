// One open DOS file on the host, with the disk cache that makes a DOS call
// cheap: reads are served from a read window, writes gather in a write-behind
// buffer. The rules that keep it invisible:
// - every read sees every earlier write to the same file, through any handle
//   (handles on one host file share a FileShare);
// - a write is only gathered once the host has reserved the space for it, so
//   a disk that is full shows in the very call that wrote (as a short write);
//   the reservation runs ahead of the writes in growing steps, and what is
//   left of it beyond the file's last block goes back at close;
// - closing writes out what waits and reports the host's error, if any.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos.h"
#include "platform/host.h"
#include "platform/space_returns.h"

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
  static constexpr std::size_t kPendingSize = 64 * 1024;  // the write-behind buffer

  HostFile(host::File file, bool writable, FileShare& share, WindowPool& windows, SpaceReturns& returns);
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // Read and Write serve what the cache holds at once, here, so that the
  // direct path of the host DOS inlines them; everything else goes on in
  // ReadAgain and WriteAgain.
  Error Read(void* buffer, std::uint16_t count, std::uint16_t& done) {
    const std::int64_t offset = position_ - windowStart_;
    if (share_.writersWaiting == 0 && windowLength_ != 0 && offset >= 0 &&
        offset + count <= static_cast<std::int64_t>(windowLength_)) {
      std::memcpy(buffer, window_->data() + offset, count);
      position_ += count;
      done = count;
      return kOk;
    }
    return ReadAgain(buffer, count, done);
  }
  Error Write(const void* buffer, std::uint16_t count, std::uint16_t& done) {
    const std::int64_t end = position_ + count;
    if (pendingLength_ != 0 && count != 0 && position_ == pendingStart_ + static_cast<std::int64_t>(pendingLength_) &&
        end <= reservedEnd_ && pendingLength_ + count < kPendingSize && share_.windowsHeld == 0 &&
        share_.writersWaiting == 1) {
      std::memcpy(pending_.get() + pendingLength_, buffer, count);
      pendingLength_ += count;
      position_ = end;
      if (end > share_.size) share_.size = end;
      done = count;
      return kOk;
    }
    return WriteAgain(buffer, count, done);
  }
  Error Seek(Origin origin, std::int32_t offset, std::int32_t& position);
  // Writes out what waits, closes, and gives back unused reserved space
  // (after the close has returned, when this is the file's last handle).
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
  void GrowStep();
  std::int64_t Block() const;
  void FlushShare();
  void FlushOthers();
  void DropShareWindows();
  void SetWindow(std::int64_t start, std::size_t length);

  host::File file_;
  bool writable_;
  FileShare& share_;
  WindowPool& windows_;
  SpaceReturns& returns_;
  std::int64_t position_ = 0;

  std::vector<char>* window_ = nullptr;  // lent by the pool
  std::int64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;

  std::unique_ptr<char[]> pending_;
  std::int64_t pendingStart_ = 0;
  std::size_t pendingLength_ = 0;
  std::int64_t reservedEnd_ = 0;  // the host holds space for bytes below this
  std::int64_t reserveStep_ = 0;  // how far the next reservation runs ahead (0: none made yet)
  std::int64_t reserveCap_ = 0;   // the largest step (0: not yet asked of the host)
  std::int64_t sizeLimit_ = -1;   // the host's file size limit (-1: not yet asked)
  bool reserving_ = true;         // false once the host cannot reserve
  Error failedWrite_ = kOk;       // a write-behind that the host refused
  bool writeFailed_ = false;      // a write that failed or was cut short
};

}  // namespace zelm::dos
