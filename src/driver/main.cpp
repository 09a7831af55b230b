// zelmconv: converts one test packet from the {2.0x} layout to the
// {2.10 beta 2} layout.
#include "driver/program.h"
#include "platform/host_dos.h"

int main(int argc, char** argv) {
  zelm::dos::InstallMemoryHandler();  // from the first instruction on: run-time error 203
  zelm::dos::host::StartProcess();
  zelm::dos::HostDos host(zelm::dos::HostDos::ForProcess(argc, argv));
  zelm::dos::Install(host);
  zelm::RunConverter();
}
