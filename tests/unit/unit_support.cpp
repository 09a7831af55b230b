// The unit fixtures' calls on the host itself. It includes POSIX headers: the
// platform tests need fresh host directories, permission bits, a file size
// limit and the standard descriptors.
#include "unit/unit_support.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelm::unit {

TempDir::TempDir(const fs::path& base) {
  std::string pattern = (base / "zelm-unit-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void LimitFileSize(std::uint64_t bytes) {
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

void MakeReadOnly(const fs::path& path) { ::chmod(path.c_str(), 0444); }

void StandardOutputToError() { ::dup2(2, 1); }

}  // namespace zelm::unit
