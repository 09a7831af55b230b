// zelmconv: converts one test packet from the {2.0x} layout to the
// {2.10 beta 2} layout.
#include <utility>

#include "driver/program.h"
#include "host_dos/host_dos.h"

int main(int argc, char** argv) {
  zelm::dos::InstallMemoryHandler();  // from the first instruction on: run-time error 203
  zelm::dos::host::StartProcess();
  zelm::dos::HostDosConfig config = zelm::dos::HostDos::ForProcess(argc, argv);
  config.lockWait = zelm::kLockWait;
  zelm::dos::HostDos host(std::move(config));
  zelm::dos::Install(host);
  zelm::RunConverter();
}
