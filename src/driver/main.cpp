// zelmconv: converts one test packet from the {2.0x} layout to the
// {2.10 beta 2} layout.
#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/conversion.h"
#include "model/test_entry.h"
#include "platform/host_dos.h"
#include "support/upcase.h"

int main(int argc, char** argv) {
  zelm::dos::HostDos host(zelm::dos::HostDos::ForProcess(argc, argv));
  zelm::dos::Install(host);
  zelm::dos::InstallMemoryHandler();

  zelm::InitBannerTexts();
  zelm::InstallUpCase();
  zelm::InitSlotTable();

  zelm::ProcessCommandLine();
  zelm::ConvertPacket();
}
