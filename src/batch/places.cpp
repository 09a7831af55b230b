// Places that zelmbatch refuses or takes by itself. See places.h.
#include "batch/places.h"

#include "host_dos/host.h"

namespace zelm::batch {

namespace {

// A host path with the host's own separators for showing on Windows.
std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace

std::string NoDriveRefusal(const std::string& hostPath) {
  if (!hostPath.starts_with("//")) return {};
  const std::string shown = Backslashed(hostPath);
  // \\?\Volume{...}\ and the like: a volume that has no letter.
  if (hostPath.starts_with("//?/") || hostPath.starts_with("//./"))
    return shown + " лежит на томе без буквы диска; дайте тому букву (в «Управлении дисками») и укажите путь с ней";
  // \\server\share\rest: the share gets the letter, the rest follows it.
  const std::size_t server = hostPath.find('/', 2);
  const std::size_t share = server == std::string::npos ? server : hostPath.find('/', server + 1);
  const std::string root = Backslashed(hostPath.substr(0, share));
  const std::string rest = share == std::string::npos ? std::string("\\") : Backslashed(hostPath.substr(share));
  return shown + " лежит в сетевой папке без буквы диска, а конвертер называет файлы только с буквой; " +
         "дайте папке букву командой net use Z: " + root + " и укажите путь Z:" + rest;
}

std::string DoubleClickedZelm(const std::string& programDirectory, std::string& message) {
  for (const char* form : {"PACKETS.1", "PACKETS.2", "PACKETS.3"}) {
    dos::host::Info info;
    if (dos::host::Stat(programDirectory + "/" + form, info) == dos::host::Failure::kNone && info.directory)
      return programDirectory;
  }
  message = "zelmbatch: в папке " + Backslashed(programDirectory) +
            " нет папок PACKETS.1, PACKETS.2, PACKETS.3 со старыми пакетами: конвертировать нечего.\n"
            "Положите zelmbatch.exe в каталог Zelm (туда, где лежат эти папки) и запустите его там двойным "
            "щелчком: он сконвертирует все старые пакеты и покажет отчёт.\n";
  return {};
}

}  // namespace zelm::batch
