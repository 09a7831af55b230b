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
#include <map>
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

  HostFile(host::File file, bool writable, FileShare& share, WindowPool& windows, SpaceReturns& returns,
           HostFacts& facts);
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // A read served wholly from the read window, when the window holds it and
  // no bytes wait to be written; false leaves the call to Read. Defined here,
  // with WriteBehind, so that the direct path of the host DOS inlines them.
  bool ReadFromWindow(void* buffer, std::uint16_t count) {
    const std::int64_t offset = position_ - windowStart_;
    if (share_.writersWaiting != 0 || windowLength_ == 0 || offset < 0 ||
        offset + count > static_cast<std::int64_t>(windowLength_))
      return false;
    position_ += count;
    CopyBytes(buffer, window_->data() + offset, count);
    return true;
  }
  // A write gathered behind the bytes waiting, when it continues them, its
  // space is reserved already and no other handle on the file is involved;
  // false leaves the call to Write.
  bool WriteBehind(const void* buffer, std::uint16_t count) {
    const std::int64_t end = position_ + count;
    if (pendingLength_ == 0 || count == 0 || position_ != pendingStart_ + static_cast<std::int64_t>(pendingLength_) ||
        end > reservedEnd_ || pendingLength_ + count >= kPendingSize || share_.windowsHeld != 0 ||
        share_.writersWaiting != 1)
      return false;
    char* to = pending_.get() + pendingLength_;
    pendingLength_ += count;
    position_ = end;
    if (end > share_.size) share_.size = end;
    CopyBytes(to, buffer, count);
    return true;
  }
  Error Read(void* buffer, std::uint16_t count, std::uint16_t& done) {
    if (!ReadFromWindow(buffer, count)) return ReadAgain(buffer, count, done);
    done = count;
    return kOk;
  }
  Error Write(const void* buffer, std::uint16_t count, std::uint16_t& done) {
    if (!WriteBehind(buffer, count)) return WriteAgain(buffer, count, done);
    done = count;
    return kOk;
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
  // Most calls move a length byte or a word: those are copied in place,
  // where a call of the library's copy would cost more than the copy.
  static void CopyBytes(void* to, const void* from, std::uint16_t count) {
    if (count <= 2) {
      auto* out = static_cast<char*>(to);
      const auto* in = static_cast<const char*>(from);
      for (std::uint16_t i = 0; i < count; ++i) out[i] = in[i];
    } else {
      std::memcpy(to, from, count);
    }
  }
  // The paths of Read and Write that need more than the cache at hand.
  Error ReadAgain(void* buffer, std::uint16_t count, std::uint16_t& done);
  Error WriteAgain(const void* buffer, std::uint16_t count, std::uint16_t& done);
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
  SpaceReturns& returns_;
  HostFacts& facts_;
  std::int64_t position_ = 0;

  std::vector<char>* window_ = nullptr;  // lent by the pool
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
