// One run of the converter: the start-up steps in their order, then the
// command line and the conversion of the packet.
#include "driver/program.h"

#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/conversion.h"
#include "driver/driver_state.h"
#include "model/format_level.h"
#include "model/test_entry.h"
#include "dos/dos.h"
#include "streams/registry.h"
#include "support/paths.h"
#include "support/upcase.h"

namespace zelm {

void ResetRunState() {
  ReleaseOptionalString(ProgramDirectory);
  ReleaseOptionalString(OldPacketBase);
  ReleaseOptionalString(NewPacketBase);
  NewPacketName = Text();
  FormNumber = 0;
  AfterFirstTest = false;
  ClearStreamTypes();
  FormatLevel = LevelNew;
  TakeIOResult();
}

void RunConverter(RunOutcome* outcome) {
  RecordRunInto(outcome);
  ResetRunState();
  dos::InstallMemoryHandler();
  InitBannerTexts();
  InstallUpCase();
  InitSlotTable();
  ProcessCommandLine();
  ConvertPacket();
}

}  // namespace zelm
