// The fixed headers of packet and test files, as byte blocks with named
// fields: PacketHeader (60 bytes) and TestHeader (59 bytes; the {2.0x}
// layout has only the first 53, without word53, word55 and word57).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/bytes.h"

namespace zelm {

struct PacketHeader {
  static constexpr std::size_t kSize = 60;
  // Where the packet's name is: a length byte, then its characters.
  static constexpr std::size_t kNameAt = 51;
  static constexpr std::size_t kNameCapacity = 8;

  unsigned char bytes[kSize] = {};

  // Stores a name of at most 8 characters; the bytes behind it stay.
  void SetPacketName(std::string_view name) {
    const std::size_t length = std::min(name.size(), kNameCapacity);
    bytes[kNameAt] = static_cast<unsigned char>(length);
    std::memcpy(bytes + kNameAt + 1, name.data(), length);
  }
};

struct TestHeader {
  static constexpr std::size_t kSize = 59;
  static constexpr std::size_t kOldSize = 53;
  // Where the 16-bit fields are: word51 in both layouts, the others only in
  // the {2.10 beta 2} layout.
  static constexpr std::size_t kWord51At = 51;
  static constexpr std::size_t kWord53At = 53;
  static constexpr std::size_t kWord55At = 55;
  static constexpr std::size_t kWord57At = 57;

  unsigned char bytes[kSize] = {};

  std::uint16_t Word51() const { return LoadWord(bytes + kWord51At); }
  std::uint16_t Word53() const { return LoadWord(bytes + kWord53At); }
  std::uint16_t Word55() const { return LoadWord(bytes + kWord55At); }
  std::uint16_t Word57() const { return LoadWord(bytes + kWord57At); }
  void SetWord51(std::uint16_t value) { StoreWord(bytes + kWord51At, value); }
  void SetWord53(std::uint16_t value) { StoreWord(bytes + kWord53At, value); }
  void SetWord55(std::uint16_t value) { StoreWord(bytes + kWord55At, value); }
  void SetWord57(std::uint16_t value) { StoreWord(bytes + kWord57At, value); }
};

}  // namespace zelm
