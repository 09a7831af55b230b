// One open DOS file on the host, with its read window and write-behind.
#include "platform/host_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/host_errors.h"

namespace zelm::dos {

namespace {

// Serves the reads and writes of one DOS handle from memory where it can, and passes explicit
// offsets to the host where it cannot. Read and Write try the cache first and fall back to
// ReadAgain and WriteAgain, which flush, refill or reserve as needed. Handles on the same file
// meet in FileShare, whose counts of waiting writers and held windows let a call skip the walk
// over the other handles. Those counts must match the real state of each handle, or stale bytes
// would be read. Close has to run before destruction, because the destructor writes nothing out.
constexpr std::size_t kPendingSize = 64 * 1024;
// One megabyte ahead, so that a run of short writes asks the host for space once in a while and
// not at each call.
constexpr std::int64_t kReserveAhead = 1 << 20;

// Asks the host to hold disk space for [from, to) without changing the
// file's size. False when it cannot; `unsupported` when it never will.
bool ReserveSpace(host::File file, std::int64_t from, std::int64_t to, bool& unsupported) {
  const host::Failure failure = Checked(host::Reserve(file, from, to));
  unsupported = failure == host::Failure::kUnsupported;
  return failure == host::Failure::kNone;
}

}  // namespace

std::vector<char>& WindowPool::Lend(HostFile* owner) {
  // Slots are lent in turn: when four files hold windows, a fifth takes the one lent longest ago.
  // The buffer is allocated at its first loan and then reused.
  Slot& slot = slots_[next_];
  next_ = (next_ + 1) % kWindows;
  // The former owner must forget its pointer, or it would read another file's bytes out of the
  // shared buffer.
  if (slot.owner != nullptr) slot.owner->LoseWindow();
  slot.owner = owner;
  if (slot.bytes.empty()) slot.bytes.resize(kWindowSize);
  return slot.bytes;
}

// Called as a file goes away; a slot still naming it would make a later Lend call into a destroyed
// object.
void WindowPool::Return(HostFile* owner) {
  for (Slot& slot : slots_)
    if (slot.owner == owner) slot.owner = nullptr;
}

HostFile::HostFile(host::File file, bool writable, FileShare& share, WindowPool& windows)
    : file_(file), writable_(writable), share_(share), windows_(windows) {
  // The share holds plain pointers, so the destructor must take this one out again, and the share
  // must outlive the file.
  share_.files.push_back(this);
}

HostFile::~HostFile() {
  if (window_ != nullptr) windows_.Return(this);
  DropWindow();
  std::erase(share_.files, this);
}

void HostFile::SetWindow(std::int64_t start, std::size_t length) {
  // Keeps the shared count right by the change alone: filling an empty window adds 1, emptying a
  // full one subtracts 1, and a refill adds 0.
  share_.windowsHeld += (length > 0) - (windowLength_ > 0);
  windowStart_ = start;
  windowLength_ = length;
}

void HostFile::DropWindow() { SetWindow(0, 0); }

void HostFile::LoseWindow() {
  DropWindow();
  window_ = nullptr;
}

void HostFile::FlushShare() {
  // Errors are not returned from here; each file keeps its own in failedWrite_ until it is closed.
  if (share_.writersWaiting == 0) return;
  for (HostFile* file : share_.files) file->FlushWrites();
}

void HostFile::FlushOthers() {
  // This file's own waiting bytes count as one writer, so a count of 1 then means that no other
  // file waits.
  if (share_.writersWaiting <= (pendingLength_ > 0 ? 1 : 0)) return;
  for (HostFile* file : share_.files)
    if (file != this) file->FlushWrites();
}

void HostFile::DropShareWindows() {
  if (share_.windowsHeld == 0) return;
  for (HostFile* file : share_.files) file->DropWindow();
}

Error HostFile::FlushWrites() {
  if (pendingLength_ == 0) return kOk;
  // Lowered before writing because nothing is left waiting on either way out: a failure drops the
  // remaining bytes instead of trying them again.
  --share_.writersWaiting;
  std::size_t written = 0;
  while (written < pendingLength_) {
    std::size_t put = 0;
    const host::Failure failure = host::WriteAt(file_, pending_.get() + written, pendingLength_ - written,
                                                pendingStart_ + static_cast<std::int64_t>(written), put);
    // A host that takes zero bytes without an error counts as a refusal; otherwise the loop would
    // not end.
    if (failure != host::Failure::kNone || put == 0) {
      pendingLength_ = 0;
      // Kept for Close, when another handle's call made this one write.
      failedWrite_ = failure != host::Failure::kNone ? ToDos(failure) : kAccessDenied;
      return failedWrite_;
    }
    written += put;
  }
  pendingLength_ = 0;
  return kOk;
}

Error HostFile::Read(void* buffer, std::uint16_t count, std::uint16_t& done) {
  const std::int64_t offset = position_ - windowStart_;
  // The window serves the call only if it holds all of it. With a window over 0..65535, a read of
  // 10 bytes at 65530 would end at 65540 and goes to ReadAgain, which refills from 65530.
  if (share_.writersWaiting == 0 && windowLength_ != 0 && offset >= 0 &&
      offset + count <= static_cast<std::int64_t>(windowLength_)) {
    std::memcpy(buffer, window_->data() + offset, count);
    position_ += count;
    done = count;
    return kOk;
  }
  return ReadAgain(buffer, count, done);
}

Error HostFile::ReadAgain(void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  FlushShare();
  const bool inWindow = window_ != nullptr && position_ >= windowStart_ &&
                        position_ + count <= windowStart_ + static_cast<std::int64_t>(windowLength_);
  if (!inWindow && count > 0) {
    if (window_ == nullptr) window_ = &windows_.Lend(this);
    std::size_t got = 0;
    if (const host::Failure failure = host::ReadAt(file_, window_->data(), window_->size(), position_, got);
        failure != host::Failure::kNone) {
      // The buffer may be partly overwritten, so what it held before can no longer be served.
      DropWindow();
      return ToDos(failure);
    }
    SetWindow(position_, got);
  }
  // At or past the end this is zero or negative, and the read succeeds with 0 bytes. If 30 bytes
  // were left at 1000, a read of 100 there gives 30.
  const std::int64_t available = windowStart_ + static_cast<std::int64_t>(windowLength_) - position_;
  done = static_cast<std::uint16_t>(std::clamp<std::int64_t>(available, 0, count));
  if (done > 0) std::memcpy(buffer, window_->data() + (position_ - windowStart_), done);
  position_ += done;
  return kOk;
}

bool HostFile::Reserve(std::int64_t end) {
  if (end <= reservedEnd_) return true;
  if (!reserving_) return false;
  // Space on the disk is no use beyond the size the process may give a file.
  const std::int64_t limit = host::FileSizeLimit();
  // Beyond the limit nothing is reserved, and WriteAgain then writes directly, where the host
  // itself decides how much fits.
  if (end > limit) return false;
  bool unsupported = false;
  const std::int64_t ahead = std::min(end + kReserveAhead, limit);
  // For a write ending at 5000 this asks for space up to 1053576. If the disk lacks that much, the
  // next attempt asks just for what the write needs.
  if (ReserveSpace(file_, reservedEnd_, ahead, unsupported)) {
    reservedEnd_ = ahead;
    return true;
  }
  if (!unsupported && ReserveSpace(file_, reservedEnd_, end, unsupported)) {
    reservedEnd_ = end;
    return true;
  }
  // A full disk does not end reserving, since space may be freed later; a host that has no such
  // service is not asked again.
  if (unsupported) reserving_ = false;
  return false;
}

Error HostFile::WriteThrough(const char* bytes, std::uint16_t count, std::uint16_t& done) {
  // A full disk ends the loop with success and a smaller count, even zero. Another error is
  // returned only when no byte was written before it.
  while (done < count) {
    std::size_t put = 0;
    const host::Failure failure = Checked(host::WriteAt(file_, bytes + done, count - done, position_ + done, put));
    if (failure == host::Failure::kDiskFull || (failure != host::Failure::kNone && done > 0)) break;  // a short write
    if (failure != host::Failure::kNone) return ToDos(failure);
    if (put == 0) break;
    done = static_cast<std::uint16_t>(done + put);
  }
  return kOk;
}

Error HostFile::Write(const void* buffer, std::uint16_t count, std::uint16_t& done) {
  const std::int64_t end = position_ + count;
  // Gathering here needs an unbroken run, reserved space, no read window on the file and no other
  // waiting writer. The buffer must stay short of full: 65000 bytes plus 536 reach 65536 and go to
  // WriteAgain, which flushes.
  if (pendingLength_ != 0 && count != 0 && position_ == pendingStart_ + static_cast<std::int64_t>(pendingLength_) &&
      end <= reservedEnd_ && pendingLength_ + count < kPendingSize && share_.windowsHeld == 0 &&
      share_.writersWaiting == 1) {
    std::memcpy(pending_.get() + pendingLength_, buffer, count);
    pendingLength_ += count;
    position_ = end;
    share_.size = std::max(share_.size, end);
    done = count;
    return kOk;
  }
  return WriteAgain(buffer, count, done);
}

Error HostFile::WriteAgain(const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  if (!writable_) return kAccessDenied;
  // In DOS a write of zero bytes sets the file's end at the current position.
  if (count == 0) return Truncate();
  // Any handle's window, this one's included, may hold bytes that the write is about to replace.
  DropShareWindows();
  FlushOthers();  // writes through several handles land in the order they were made
  const auto* bytes = static_cast<const char*>(buffer);
  const std::int64_t end = position_ + count;
  // A seek since the last write breaks the run, and the buffer can describe just one unbroken
  // stretch.
  if (pendingLength_ > 0 && position_ != pendingStart_ + static_cast<std::int64_t>(pendingLength_)) {
    if (const Error error = FlushWrites(); error != kOk) return error;
  }
  if (Reserve(end)) {
    if (!pending_) pending_ = std::make_unique_for_overwrite<char[]>(kPendingSize);
    if (pendingLength_ == 0) {
      pendingStart_ = position_;
      ++share_.writersWaiting;
    }
    // With 65000 bytes waiting, a write of 1000 puts in 536, flushes, and starts a new run with
    // the other 464. position_ moves only after the loop, hence position_ + done for the new
    // start.
    while (done < count) {
      const std::size_t taken = std::min<std::size_t>(count - done, kPendingSize - pendingLength_);
      std::memcpy(pending_.get() + pendingLength_, bytes + done, taken);
      pendingLength_ += taken;
      done = static_cast<std::uint16_t>(done + taken);
      if (pendingLength_ == kPendingSize) {
        if (const Error error = FlushWrites(); error != kOk) return error;
        if (done < count) {
          pendingStart_ = position_ + done;
          ++share_.writersWaiting;
        }
      }
    }
  } else {
    // Older bytes go out first, so that they cannot land on top of the newer ones written
    // directly.
    if (const Error error = FlushWrites(); error != kOk) return error;
    if (const Error error = WriteThrough(bytes, count, done); error != kOk) return error;
  }
  // Moves by what was really written, so after a short write the position stands right behind the
  // last byte taken.
  position_ += done;
  share_.size = std::max(share_.size, position_);
  return kOk;
}

Error HostFile::Truncate() {
  // Waiting bytes must reach the file before the cut; written later, they could lengthen it again.
  FlushShare();
  DropShareWindows();
  if (const host::Failure failure = host::Cut(file_, position_); failure != host::Failure::kNone) return ToDos(failure);
  share_.size = position_;
  return kOk;
}

Error HostFile::Seek(Origin origin, std::int32_t offset, std::int32_t& position) {
  // The shared size counts bytes still gathered, so a seek from the end is right before they reach
  // the host.
  const std::int64_t base = origin == kFromStart ? 0 : origin == kFromCurrent ? position_ : share_.size;
  const std::int64_t target = base + offset;
  // The sum is made in 64 bits and cannot overflow. A target past the end is accepted; a refused
  // one leaves the position alone.
  if (target < 0 || target > INT32_MAX) return kAccessDenied;
  position_ = target;
  position = static_cast<std::int32_t>(target);
  return kOk;
}

Error HostFile::Close() {
  Error result = FlushWrites();
  // Picks up a write that failed while another handle's call was flushing this file. The first
  // error is the one reported, and the later steps still run.
  if (result == kOk) result = failedWrite_;
  // Space reserved beyond the end goes back to the disk.
  if (reservedEnd_ > share_.size) {
    // Cuts to the shared size rather than to this handle's position, as another handle may have
    // written further.
    const host::Failure failure = host::Cut(file_, share_.size);
    if (failure != host::Failure::kNone && result == kOk) result = ToDos(failure);
  }
  const host::Failure failure = host::Close(file_);
  if (failure != host::Failure::kNone && result == kOk) result = ToDos(failure);
  file_ = host::kNoFile;
  return result;
}

}  // namespace zelm::dos
