// zelmbatch: converts every old packet of a Zelm directory, with a report.
#include <cstdlib>
#include <new>

#include "batch/batch.h"
#include "host_dos/host.h"

int main(int argc, char** argv) {
  // Memory that runs out in the batch's own work ends it at once, without
  // needing any; a conversion that runs out ends in the converter's
  // run-time error, which the report gives.
  std::set_new_handler([] {
    zelm::dos::host::WriteErrorConsole(zelm::batch::kOutOfMemory);
    std::_Exit(203);
  });
  return zelm::batch::RunBatch(argc, argv);
}
