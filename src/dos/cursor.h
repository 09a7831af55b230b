// The cursor of an open host file: the bytes that the next read or write by
// its handle may take or fill at once, without the rest of a DOS call. The
// host file arms it and folds it back (host_dos/host_file.h); a DOS offers
// the cursors of its files by handle (Dos::Cursors), and the streams reach
// them through dos/file_calls.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelm::dos {

// How many handles, from 0 on, have a cursor; a file on a higher handle has
// none.
inline constexpr std::size_t kCursorHandles = 512;

struct Cursor {
  // The bytes of the read window from the file position on.
  const char* readNext = nullptr;
  const char* readEnd = nullptr;
  // The room behind the bytes waiting to be written.
  char* writeNext = nullptr;
  char* writeEnd = nullptr;

  // A read or write of `count` bytes made here, when the cursor holds it
  // whole; false when it has to go the long way. A call of no bytes always
  // does: a write of 0 bytes cuts the file.
  bool Take(void* to, std::uint16_t count) {
    if (!Holds(readNext, readEnd, count)) return false;
    const char* from = readNext;
    readNext += count;
    CopyBytes(to, from, count);
    return true;
  }
  bool Put(const void* from, std::uint16_t count) {
    if (!Holds(writeNext, writeEnd, count)) return false;
    char* to = writeNext;
    writeNext += count;
    CopyBytes(to, from, count);
    return true;
  }

 private:
  static bool Holds(const char* next, const char* end, std::uint16_t count) {
    return std::size_t{count} - 1 < static_cast<std::size_t>(end - next);
  }
  // Most calls move a length byte or a word: those are copied in place,
  // where a call of the library's copy would cost more than the copy.
  static void CopyBytes(void* to, const void* from, std::uint16_t count) {
    auto* out = static_cast<char*>(to);
    const auto* in = static_cast<const char*>(from);
    if (count > 2) {
      std::memcpy(out, in, count);
      return;
    }
    out[0] = in[0];
    if (count == 2) out[1] = in[1];
  }
};

}  // namespace zelm::dos
