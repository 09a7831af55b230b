// The process's DOS and the run-time's own ending: run-time errors and the
// exhaustion of memory.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/dos.h"
#include "platform/host_dos.h"

namespace zelm::dos {

namespace {
Dos* installed = nullptr;
}

Dos& System() {
  if (installed == nullptr) {
    static HostDos host(HostDos::ForProcess(0, nullptr));
    installed = &host;
  }
  return *installed;
}

void Install(Dos& dos) { installed = &dos; }

ScopedDos::ScopedDos(Dos& dos) : previous_(installed) { installed = &dos; }

ScopedDos::~ScopedDos() { installed = previous_; }

void ExitProgram(int code) {
  System().Exit(code);
  std::abort();  // an installed DOS always ends the process
}

void RunError(int code) {
  char message[48];
  const int length = std::snprintf(message, sizeof message, "Runtime error %03d at 0000:0000.\r\n", code);
  System().WriteStandardOutput(std::string_view(message, static_cast<std::size_t>(length)));
  ExitProgram(code);
}

void InstallMemoryHandler() {
  std::set_new_handler([] { RunError(203); });
}

}  // namespace zelm::dos
