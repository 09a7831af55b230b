// The DOS of a process that installed none: the host DOS, as a process
// that runs no conversion has it.
#include "dos/dos.h"
#include "host_dos/host.h"
#include "host_dos/host_dos.h"

namespace zelm::dos {

Dos& ProcessDos() {
  static HostDos host([] {
    HostDosConfig config = HostDos::ForProcess(0, nullptr);
    config.lockProgramDirectory = false;  // no run of the converter
    return config;
  }());
  return host;
}

void WriteBeforeDos(std::string_view text) { host::WriteConsole(text); }

}  // namespace zelm::dos
