// The process's DOS and the run-time's own ending: run-time errors and the
// exhaustion of memory.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "dos/dos.h"
#include "dos/file_calls.h"

namespace zelm::dos {

namespace {
constinit thread_local Dos* installed = nullptr;
Cursor noCursors[kCursorHandles];  // never armed, and so never written: every thread shares them

// The direct path goes to the DOS that `dos` names for its files, or nowhere.
void InstallDirect(Dos* dos) {
  detail::directFiles = dos != nullptr ? dos->DirectFiles() : nullptr;
  Cursor* cursors = detail::directFiles != nullptr ? detail::directFiles->Cursors() : nullptr;
  detail::cursors = cursors != nullptr ? cursors : noCursors;
}
}  // namespace

namespace detail {
constinit thread_local Dos* directFiles = nullptr;
constinit thread_local Cursor* cursors = noCursors;
}  // namespace detail

Dos& System() {
  if (installed == nullptr) Install(ProcessDos());
  return *installed;
}

void Install(Dos& dos) {
  installed = &dos;
  InstallDirect(&dos);
}

void RecheckDirectPath() { InstallDirect(installed); }

ScopedDos::ScopedDos(Dos& dos) : previous_(installed) { Install(dos); }

ScopedDos::~ScopedDos() {
  installed = previous_;
  InstallDirect(previous_);
}

void ExitProgram(int code) {
  System().Exit(code);
  std::abort();  // an installed DOS always ends the process
}

void RunError(int code) {
  char message[48];
  const int length = std::snprintf(message, sizeof message, "Runtime error %03d at 0000:0000.\r\n", code);
  const std::string_view text(message, static_cast<std::size_t>(length));
  if (installed == nullptr) {
    // Before the process has its DOS (memory ran out while it was being
    // made): nothing may be made now, the text is plain ASCII.
    WriteBeforeDos(text);
    std::exit(code);
  }
  System().WriteStandardOutput(text);
  ExitProgram(code);
}

void InstallMemoryHandler() {
  std::set_new_handler([] { RunError(203); });
}

}  // namespace zelm::dos
