// Read and write by handle, the calls that the streams make at every
// operation: straight into the host DOS when that is the process's DOS,
// through the Dos interface when another one is installed (so that a DOS
// that counts or fails calls still sees every one).
#pragma once

#include <cstdint>

#include "platform/cursor.h"
#include "platform/dos.h"
#include "platform/host_dos.h"

namespace zelm::dos {

namespace detail {
extern HostDos* installedHost;  // set by Install
// The cursors of the installed host DOS, or, while another DOS is
// installed, as many that are always empty.
extern Cursor* cursors;
}  // namespace detail

// The host DOS that the installed DOS names as its direct path (itself, when
// it is a HostDos); null before the first call of System() and while a DOS
// that names none is installed.
inline HostDos* InstalledHost() { return detail::installedHost; }

// Asks the installed DOS again which host DOS it names as its direct path.
void RecheckDirectPath();

// As Dos::Read and Dos::Write of the installed DOS.
inline Error ReadFile(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  if (HostDos* host = detail::installedHost) return host->Read(handle, buffer, count, done);
  return System().Read(handle, buffer, count, done);
}
inline Error WriteFile(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  if (HostDos* host = detail::installedHost) return host->Write(handle, buffer, count, done);
  return System().Write(handle, buffer, count, done);
}

// A read or write by handle made at once in the cursor of its file, when
// the host DOS is the installed one and the cursor holds the call whole;
// false otherwise, and the call is then to be made with ReadFile or
// WriteFile (still one DOS call). Such a call never fails.
inline bool ReadAtHand(Handle handle, void* buffer, std::uint16_t count) {
  return static_cast<std::uint16_t>(handle) < HostDos::kCursorHandles && detail::cursors[handle].Take(buffer, count);
}
inline bool WriteAtHand(Handle handle, const void* buffer, std::uint16_t count) {
  return static_cast<std::uint16_t>(handle) < HostDos::kCursorHandles && detail::cursors[handle].Put(buffer, count);
}

}  // namespace zelm::dos
