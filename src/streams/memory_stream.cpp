// Reading bytes in memory as a file stream reads a file.
#include "streams/memory_stream.h"

#include <algorithm>
#include <cstring>

#include "dos/dos.h"

namespace zelm {

// Copies reads out of a borrowed byte view through one cursor that reads and seeks share; while
// status holds a failure the cursor stays put and a read only fills its destination with zeros.
void MemoryStream::ReadBytes(void* destination, std::uint16_t count) {
  if (status == StatusOk) {
    lastRead_ = position_;
    if (bytes_.size() - position_ >= count) {
      std::memcpy(destination, bytes_.data() + position_, count);
      position_ += count;
      return;
    }
    position_ = bytes_.size();
    ReportError(StatusPastEnd, 0);
  }
  std::memset(destination, 0, count);
}

void MemoryStream::SeekTo(std::int32_t position) {
  if (status != StatusOk) return;
  // Clamping to 0..size keeps the unsigned subtraction in ReadBytes from wrapping: with 10 bytes,
  // -3 becomes 0 and 25 becomes 10.
  position_ = std::min<std::size_t>(static_cast<std::size_t>(std::max(position, 0)), bytes_.size());
}

void MemoryStream::Truncate() {
  if (status == StatusOk) ReportError(StatusAccessFailed, dos::kAccessDenied);
}

void MemoryStream::WriteBytes(const void*, std::uint16_t) {
  if (status == StatusOk) ReportError(StatusAccessFailed, dos::kAccessDenied);
}

}  // namespace zelm
