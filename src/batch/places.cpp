// Places that zelmbatch refuses or takes by itself. See places.h.
#include "batch/places.h"

#include "host_dos/host.h"

namespace zelm::batch {

// Stops at the first of the three names that is a directory and hands the path back unchanged,
// with `message` left untouched.
std::string DoubleClickedZelm(const std::string& programDirectory, std::string& message) {
  for (const char* form : {"PACKETS.1", "PACKETS.2", "PACKETS.3"}) {
    dos::host::Info info;
    // A plain file named PACKETS.1 does not count, and a failed Stat just moves on to the next
    // form, so PACKETS.3 alone is enough.
    if (dos::host::Stat(programDirectory + "/" + form, info) == dos::host::Failure::kNone && info.directory)
      return programDirectory;
  }
  // Replaces whatever `message` held; the backslashes are for display only.
  message = "zelmbatch: в папке " + Backslashed(programDirectory) +
            " нет папок PACKETS.1, PACKETS.2, PACKETS.3 со старыми пакетами: конвертировать нечего.\n"
            "Положите zelmbatch.exe в каталог Zelm (туда, где лежат эти папки) и запустите его там двойным "
            "щелчком: он сконвертирует все старые пакеты и покажет отчёт.\n";
  return {};
}

}  // namespace zelm::batch
