// One open DOS file on the host, with its read window and write-behind.
#include "host_dos/host_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "compat/for_overwrite.h"
#include "host_dos/host_errors.h"

namespace zelm::dos {

namespace {

// Reservations run ahead of the writes: first as far as the last file
// written, or a few KiB, so that a file like the last one or a small file
// ends inside its reservation and nothing goes back at close (on some disks
// giving space back costs more than the whole rest of a small file), then
// steps that grow up to a cap. Where reserving fills the space at once (a
// file system in memory), the cap is small, since every reserved byte costs
// as much as a written one.
constexpr std::int64_t kFirstStep = 4 * 1024;
constexpr std::int64_t kStepGrowth = 16;
constexpr std::int64_t kStepCap = 1 << 20;
constexpr std::int64_t kFilledStepCap = 64 * 1024;
constexpr std::int64_t kAssumedBlock = 4096;

std::int64_t RoundUp(std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

char* WindowPool::Lend(HostFile* owner) {
  Slot& slot = slots_[next_];
  next_ = (next_ + 1) % kWindows;
  if (slot.owner != nullptr) slot.owner->LoseWindow();
  slot.owner = owner;
  // Not filled: a read of a small file touches only the pages it reads.
  if (!slot.bytes) slot.bytes = MakeForOverwrite<char[]>(kWindowSize);
  return slot.bytes.get();
}

void WindowPool::Return(HostFile* owner) {
  for (Slot& slot : slots_)
    if (slot.owner == owner) slot.owner = nullptr;
}

std::int64_t HostFacts::FileSizeLimit() {
  if (sizeLimit_ < 0) sizeLimit_ = host::FileSizeLimit();
  return sizeLimit_;
}

bool HostFacts::ReserveFills(host::File file, std::uint64_t volume) {
  const auto known = fills_.find(volume);
  if (known != fills_.end()) return known->second;
  const bool fills = host::ReserveFills(file);
  fills_.emplace(volume, fills);
  return fills;
}

HostFile::HostFile(host::File file, bool writable, bool temporary, FileShare& share, WindowPool& windows,
                   HostFacts& facts, Cursor* cursor)
    : file_(file),
      writable_(writable),
      temporary_(temporary),
      share_(share),
      windows_(windows),
      facts_(facts),
      cursor_(cursor) {
  share_.files.push_back(this);
}

HostFile::~HostFile() {
  Fold();
  if (window_ != nullptr) windows_.Return(this);
  DropWindow();
  std::erase(share_.files, this);
}

HostFile::Settled::Settled(FileShare& share) : share_(share) {
  for (HostFile* file : share_.files) file->Fold();
}

HostFile::Settled::~Settled() {
  for (HostFile* file : share_.files) file->Arm();
}

void HostFile::Fold() {
  if (armed_ == Armed::kReading) {
    position_ = windowStart_ + (cursor_->readNext - window_);
  } else if (armed_ == Armed::kWriting) {
    pendingLength_ = static_cast<std::size_t>(cursor_->writeNext - pending_.get());
    position_ = pendingStart_ + static_cast<std::int64_t>(pendingLength_);
    share_.size = std::max(share_.size, position_);
  } else {
    return;
  }
  armed_ = Armed::kNo;
  *cursor_ = Cursor{};
}

void HostFile::Arm() {
  if (cursor_ == nullptr || armed_ != Armed::kNo || file_ == host::kNoFile) return;
  const std::int64_t windowEnd = windowStart_ + static_cast<std::int64_t>(windowLength_);
  if (share_.writersWaiting == 0 && position_ >= windowStart_ && position_ < windowEnd) {
    cursor_->readNext = window_ + (position_ - windowStart_);
    cursor_->readEnd = window_ + windowLength_;
    armed_ = Armed::kReading;
    return;
  }
  // A write that fills the buffer goes the long way, which writes it out.
  const std::int64_t waitingEnd = pendingStart_ + static_cast<std::int64_t>(pendingLength_);
  const std::int64_t room = std::min(reservedEnd_ - pendingStart_, std::int64_t{kPendingSize} - 1);
  if (pendingLength_ > 0 && share_.writersWaiting == 1 && share_.windowsHeld == 0 && position_ == waitingEnd &&
      room > static_cast<std::int64_t>(pendingLength_)) {
    char* bytes = pending_.get();
    cursor_->writeNext = bytes + pendingLength_;
    cursor_->writeEnd = bytes + room;
    armed_ = Armed::kWriting;
  }
}

void HostFile::SetWindow(std::int64_t start, std::size_t length) {
  share_.windowsHeld += (length > 0) - (windowLength_ > 0);
  windowStart_ = start;
  windowLength_ = length;
}

void HostFile::DropWindow() { SetWindow(0, 0); }

void HostFile::LoseWindow() {
  Fold();
  DropWindow();
  window_ = nullptr;
}

void HostFile::FlushShare() {
  if (share_.writersWaiting == 0) return;
  for (HostFile* file : share_.files) file->FlushWrites();
}

void HostFile::FlushOthers() {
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
  --share_.writersWaiting;
  std::size_t written = 0;
  while (written < pendingLength_) {
    std::size_t put = 0;
    const host::Failure failure = host::WriteAt(file_, pending_.get() + written, pendingLength_ - written,
                                                pendingStart_ + static_cast<std::int64_t>(written), put);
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
  const Settled settled(share_);
  done = 0;
  FlushShare();
  const bool inWindow = window_ != nullptr && position_ >= windowStart_ &&
                        position_ + count <= windowStart_ + static_cast<std::int64_t>(windowLength_);
  if (!inWindow && count > 0) {
    if (window_ == nullptr) window_ = windows_.Lend(this);
    std::size_t got = 0;
    if (const host::Failure failure = host::ReadAt(file_, window_, WindowPool::kWindowSize, position_, got);
        failure != host::Failure::kNone) {
      DropWindow();
      return ToDos(failure);
    }
    // What lies past the DOS size of a file grown by its reservation is not the file's.
    if (share_.grown) got = static_cast<std::size_t>(std::clamp<std::int64_t>(share_.size - position_, 0, got));
    SetWindow(position_, got);
  }
  const std::int64_t available = windowStart_ + static_cast<std::int64_t>(windowLength_) - position_;
  done = static_cast<std::uint16_t>(std::clamp<std::int64_t>(available, 0, count));
  if (done > 0) std::memcpy(buffer, window_ + (position_ - windowStart_), done);
  position_ += done;
  return kOk;
}

std::int64_t HostFile::Block() const { return share_.block > 0 ? share_.block : kAssumedBlock; }

bool HostFile::Reserve(std::int64_t end) {
  if (end <= reservedEnd_) return true;
  if (!reserving_) return false;
  // Space on the disk is no use beyond the size the process may give a file.
  const std::int64_t limit = facts_.FileSizeLimit();
  if (end > limit) return false;
  const std::int64_t block = Block();
  if (reserveStep_ == 0) {
    // As far as the last file written, up to the largest step even where
    // reserving fills the space: a file like the last one fills it all.
    reserveStep_ = RoundUp(std::clamp(facts_.LastWrittenSize(), kFirstStep, kStepCap), block);
  }
  bool unsupported = false;
  const std::int64_t ahead = std::min(RoundUp(std::max(end, reservedEnd_ + reserveStep_), block), limit);
  if (Hold(ahead, unsupported)) {
    reservedEnd_ = ahead;
    GrowStep();
    return true;
  }
  if (!unsupported && Hold(end, unsupported)) {
    reservedEnd_ = end;
    return true;
  }
  if (unsupported) reserving_ = false;
  return false;
}

// Asks the host to hold disk space from the reservation's end up to `to`:
// beside the file's size, or, where the host cannot and the file is still
// temporary, by making the file that long. False when it cannot;
// `unsupported` when it never will.
bool HostFile::Hold(std::int64_t to, bool& unsupported) {
  host::Failure failure = host::Failure::kUnsupported;
  if (!byEnd_) failure = Checked(host::Reserve(file_, reservedEnd_, to));
  if (failure == host::Failure::kUnsupported && temporary_) {
    byEnd_ = true;
    failure = Checked(host::ReserveByEnd(file_, to));
    if (failure == host::Failure::kNone) share_.grown = true;
  }
  unsupported = failure == host::Failure::kUnsupported;
  return failure == host::Failure::kNone;
}

void HostFile::GrowStep() {
  std::int64_t next = reserveStep_ * kStepGrowth;
  if (next > kFilledStepCap) next = std::min(next, StepCap());
  reserveStep_ = std::max(RoundUp(next, Block()), reserveStep_);
}

std::int64_t HostFile::StepCap() {
  // Asked once per file system, and only when a step would outgrow the small ones.
  if (reserveCap_ == 0) reserveCap_ = facts_.ReserveFills(file_, share_.identity.volume) ? kFilledStepCap : kStepCap;
  return reserveCap_;
}

Error HostFile::WriteThrough(const char* bytes, std::uint16_t count, std::uint16_t& done) {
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
  const Settled settled(share_);
  done = 0;
  if (!writable_) return kAccessDenied;
  if (count == 0) return Truncate();
  DropShareWindows();
  FlushOthers();  // writes through several handles land in the order they were made
  const auto* bytes = static_cast<const char*>(buffer);
  const std::int64_t end = position_ + count;
  if (pendingLength_ > 0 && position_ != pendingStart_ + static_cast<std::int64_t>(pendingLength_)) {
    if (const Error error = FlushWrites(); error != kOk) return error;
  }
  wrote_ = true;
  if (Reserve(end)) {
    if (!pending_) pending_ = MakeForOverwrite<char[]>(kPendingSize);
    if (pendingLength_ == 0) {
      pendingStart_ = position_;
      ++share_.writersWaiting;
    }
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
    if (const Error error = FlushWrites(); error != kOk) return error;
    if (const Error error = WriteThrough(bytes, count, done); error != kOk) return error;
  }
  position_ += done;
  share_.size = std::max(share_.size, position_);
  return kOk;
}

Error HostFile::Truncate() {
  FlushShare();
  DropShareWindows();
  if (const host::Failure failure = host::Cut(file_, position_); failure != host::Failure::kNone) return ToDos(failure);
  share_.size = position_;
  share_.grown = false;
  // The host gave back every block past the cut, reserved ones too.
  for (HostFile* file : share_.files) file->reservedEnd_ = std::min(file->reservedEnd_, position_);
  return kOk;
}

Error HostFile::Seek(Origin origin, std::int32_t offset, std::int32_t& position) {
  const Settled settled(share_);  // the size too, as the handles' cursors left it
  const std::int64_t base = origin == kFromStart ? 0 : origin == kFromCurrent ? position_ : share_.size;
  const std::int64_t target = base + offset;
  if (target < 0 || target > INT32_MAX) return kAccessDenied;
  position_ = target;
  position = static_cast<std::int32_t>(target);
  return kOk;
}

Error HostFile::Close(Naming naming) {
  const Settled settled(share_);
  Error result = FlushWrites();
  if (result == kOk) result = failedWrite_;
  if (wrote_) facts_.NoteWrittenSize(share_.size);
  // A file grown by its reservation is cut back to its bytes by a handle
  // that may write, before the file can take its name.
  if (share_.grown && writable_) {
    const host::Failure failure = host::Cut(file_, share_.size);
    if (failure != host::Failure::kNone && result == kOk) result = ToDos(failure);
    share_.grown = false;
    for (HostFile* file : share_.files) file->reservedEnd_ = std::min(file->reservedEnd_, share_.size);
  }
  // Space reserved beyond the file's last block goes back to the disk before
  // the file can take its name; what ends inside that block is the file's
  // own space anyway.
  if (reservedEnd_ > RoundUp(share_.size, Block())) {
    const host::Failure failure = host::Cut(file_, share_.size);
    if (failure != host::Failure::kNone && result == kOk) result = ToDos(failure);
  }
  // A host that cannot flush the file keeps it as any host keeps a file.
  if (naming == Naming::kNow && result == kOk && !writeFailed_) {
    const host::Failure failure = Checked(host::Flush(file_));
    if (failure != host::Failure::kNone && failure != host::Failure::kUnsupported) result = ToDos(failure);
  }
  // Only a head start: the flush before the name reports what fails.
  if (naming == Naming::kLater && result == kOk && !writeFailed_) Checked(host::StartFlush(file_));
  const host::Failure failure = host::Close(file_);
  if (failure != host::Failure::kNone && result == kOk) result = ToDos(failure);
  file_ = host::kNoFile;
  return result;
}

}  // namespace zelm::dos
