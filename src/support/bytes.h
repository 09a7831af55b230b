// Little-endian encodings of the 16- and 32-bit words in the program's files:
// the one place that shifts bytes.
#pragma once

#include <cstdint>

namespace zelm {

inline std::uint16_t LoadWord(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline void StoreWord(unsigned char* bytes, std::uint16_t value) {
  bytes[0] = static_cast<unsigned char>(value & 0xFF);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

inline std::int16_t LoadSignedWord(const unsigned char* bytes) {
  return static_cast<std::int16_t>(LoadWord(bytes));
}

inline void StoreSignedWord(unsigned char* bytes, std::int16_t value) {
  StoreWord(bytes, static_cast<std::uint16_t>(value));
}

}  // namespace zelm
