// A read-only stream on bytes in memory, with the failure rules of a file
// stream: a read past the end records StatusPastEnd, moves to the end and
// delivers zeros; writing is refused. It knows the offset of every read.
#pragma once

#include <cstdint>
#include <string_view>

#include "streams/object_stream.h"

namespace zelm {

class MemoryStream : public ObjectStream {
 public:
  // The bytes stay the caller's and must outlive the stream.
  explicit MemoryStream(std::string_view bytes) : bytes_(bytes) {}

  std::int32_t Position() override { return status == StatusOk ? static_cast<std::int32_t>(position_) : -1; }
  std::int32_t Size() override { return status == StatusOk ? static_cast<std::int32_t>(bytes_.size()) : -1; }
  void ReadBytes(void* destination, std::uint16_t count) override;
  void SeekTo(std::int32_t position) override;
  void Truncate() override;
  void WriteBytes(const void* source, std::uint16_t count) override;

  // Where the last read began, whether it succeeded or not.
  std::size_t lastReadOffset() const { return lastRead_; }
  std::string_view bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
  std::size_t lastRead_ = 0;
};

}  // namespace zelm
