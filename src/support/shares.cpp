// Host paths on no drive letter. See shares.h.
#include "support/shares.h"

#include <cctype>

namespace zelm {

std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string Slashed(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string NoDriveRefusal(const std::string& hostPath) {
  if (!hostPath.starts_with("//")) return {};
  // \\?\C:\... is a path on drive C: written for the long-path calls.
  if (hostPath.size() >= 6 && (hostPath.starts_with("//?/") || hostPath.starts_with("//./")) && hostPath[5] == ':' &&
      std::isalpha(static_cast<unsigned char>(hostPath[4])) != 0)
    return {};
  const std::string shown = Backslashed(hostPath);
  // \\?\UNC\server\share\rest is \\server\share\rest written for the long-path calls.
  const bool longShare = hostPath.size() > 8 && (hostPath.starts_with("//?/") || hostPath.starts_with("//./")) &&
                         (hostPath.substr(4, 4) == "UNC/" || hostPath.substr(4, 4) == "unc/");
  // \\?\Volume{...}\ and the like: a volume that has no letter.
  if (!longShare && (hostPath.starts_with("//?/") || hostPath.starts_with("//./")))
    return shown + " лежит на томе без буквы диска; дайте тому букву (в «Управлении дисками») и укажите путь с ней";
  // \\server\share\rest: the share gets the letter, the rest follows it.
  const std::string path = longShare ? "//" + hostPath.substr(8) : hostPath;
  const std::size_t server = path.find('/', 2);
  const std::size_t share = server == std::string::npos ? server : path.find('/', server + 1);
  const std::string root = Backslashed(path.substr(0, share));
  const std::string rest = share == std::string::npos ? std::string("\\") : Backslashed(path.substr(share));
  return shown + " лежит в сетевой папке без буквы диска, а конвертер называет файлы только с буквой; " +
         "дайте папке букву командой net use Z: " + root + " и укажите путь Z:" + rest;
}

}  // namespace zelm
