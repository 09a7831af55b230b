// One run of the converter: the start-up steps in their order, then the
// command line and the conversion of the packet.
#include "driver/program.h"

#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/conversion.h"
#include "model/test_entry.h"
#include "platform/dos.h"
#include "support/upcase.h"

namespace zelm {

void RunConverter() {
  dos::InstallMemoryHandler();
  InitBannerTexts();
  InstallUpCase();
  InitSlotTable();
  ProcessCommandLine();
  ConvertPacket();
}

}  // namespace zelm
