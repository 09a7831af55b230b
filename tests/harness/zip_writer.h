// Zip archives written byte by byte for the tests: names as raw bytes with
// or without the UTF-8 flag, stored or deflated, and the lies a damaged or
// hostile archive tells (a declared size, a link, an encrypted entry).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelm::test {

struct ZipEntry {
  std::string name;         // the name's bytes as the archive holds them
  std::string data;         // what the entry unpacks to
  bool utf8 = false;        // the flag that says the name is UTF-8
  bool deflate = true;      // else stored
  bool encrypted = false;   // the flag alone: the data stays as given
  bool link = false;        // a symbolic link made on Unix, its target the data
  bool directory = false;   // a directory entry (no data)
  std::optional<std::uint32_t> declaredSize;  // a size other than the data's
};

// The whole archive: local entries, the central directory, its end.
std::string ZipBytes(const std::vector<ZipEntry>& entries);

}  // namespace zelm::test
