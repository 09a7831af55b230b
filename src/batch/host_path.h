// Host paths as the batch hands them to std::filesystem and back: UTF-8 with
// '/' between names, as host.h names them, on Windows too (where a plain
// std::string would be read in the ANSI code page, and a path would come
// back with backslashes).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "encoding/codepage.h"
#include "host_dos/host.h"
#include "support/shares.h"

namespace zelm::batch {

inline std::filesystem::path HostPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string HostString(const std::filesystem::path& path) {
  const std::u8string utf8 = path.generic_u8string();
  return std::string(utf8.begin(), utf8.end());
}

// Whether a path ends in an extension (".TST", given in capitals), letters in any case.
inline bool HasExtension(std::string_view path, std::string_view extension) {
  if (path.size() < extension.size()) return false;
  const std::string_view end = path.substr(path.size() - extension.size());
  for (std::size_t i = 0; i < end.size(); ++i)
    if (codepage::AsciiUpper(end[i]) != extension[i]) return false;
  return true;
}

// A host name as the report shows it: code page 866 bytes in UTF-8, control characters as \xNN.
inline std::string ShownName(std::string_view hostName) {
  return codepage::ShownHostName(hostName);
}

// A path of the report ("/" between names) as the host's users see it: on
// Windows with a backslash between names.
inline std::string ShownPath(std::string path) {
  return dos::host::WindowsConventions() ? Backslashed(std::move(path)) : path;
}

}  // namespace zelm::batch
