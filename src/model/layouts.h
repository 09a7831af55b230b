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
  static constexpr std::size_t kNameLength = 51;  // then 8 name bytes from 52

  unsigned char bytes[kSize] = {};

  // Stores a name of at most 8 characters; the bytes behind it stay.
  void SetPacketName(std::string_view name) {
    const std::size_t length = std::min<std::size_t>(name.size(), 8);
    bytes[kNameLength] = static_cast<unsigned char>(length);
    std::memcpy(bytes + kNameLength + 1, name.data(), length);
  }
};

struct TestHeader {
  static constexpr std::size_t kSize = 59;
  static constexpr std::size_t kOldSize = 53;

  unsigned char bytes[kSize] = {};

  std::uint16_t word51() const { return LoadWord(bytes + 51); }
  std::uint16_t word53() const { return LoadWord(bytes + 53); }
  std::uint16_t word55() const { return LoadWord(bytes + 55); }
  std::uint16_t word57() const { return LoadWord(bytes + 57); }
  void set_word51(std::uint16_t value) { StoreWord(bytes + 51, value); }
  void set_word53(std::uint16_t value) { StoreWord(bytes + 53, value); }
  void set_word55(std::uint16_t value) { StoreWord(bytes + 55, value); }
  void set_word57(std::uint16_t value) { StoreWord(bytes + 57, value); }
};

}  // namespace zelm
