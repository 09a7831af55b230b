// Read and write by handle, the calls that the streams make at every
// operation: straight into the DOS that the installed one names for its
// files (Dos::DirectFiles), and at hand in the cursors of that DOS, when it
// names one; through the installed DOS otherwise (so that a DOS that counts
// or fails calls still sees every one).
#pragma once

#include <cstdint>

#include "dos/cursor.h"
#include "dos/dos.h"

namespace zelm::dos {

namespace detail {
// The DOS that the installed DOS names for its files; null before the first
// call of System() and while a DOS that names none is installed. Set by
// Install.
extern constinit thread_local Dos* directFiles;
// The cursors of that DOS, or, while it has none, as many that are always
// empty.
extern constinit thread_local Cursor* cursors;
}  // namespace detail

// Asks the installed DOS again which DOS it names for its files.
void RecheckDirectPath();

// As Dos::Read and Dos::Write of the installed DOS.
inline Error ReadFile(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  if (Dos* files = detail::directFiles) return files->Read(handle, buffer, count, done);
  return System().Read(handle, buffer, count, done);
}
inline Error WriteFile(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  if (Dos* files = detail::directFiles) return files->Write(handle, buffer, count, done);
  return System().Write(handle, buffer, count, done);
}

// A read or write by handle made at once in the cursor of its file, when
// the installed DOS names a DOS with cursors for its files and the cursor
// holds the call whole; false otherwise, and the call is then to be made
// with ReadFile or WriteFile (still one DOS call). Such a call never fails.
inline bool ReadAtHand(Handle handle, void* buffer, std::uint16_t count) {
  return static_cast<std::uint16_t>(handle) < kCursorHandles && detail::cursors[handle].Take(buffer, count);
}
inline bool WriteAtHand(Handle handle, const void* buffer, std::uint16_t count) {
  return static_cast<std::uint16_t>(handle) < kCursorHandles && detail::cursors[handle].Put(buffer, count);
}

}  // namespace zelm::dos
