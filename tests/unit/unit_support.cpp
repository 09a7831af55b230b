// The unit fixtures' calls on the host itself. On POSIX it includes POSIX
// headers: the platform tests need a file size limit and the standard
// descriptors there; Windows has no file size limit, and its run-time's
// descriptors are in <io.h>.
#include "unit/unit_support.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <random>

namespace zelm::unit {

TempDir::TempDir(const fs::path& base) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate = base / ("zelm-unit-" + std::to_string(random() % 1000000000));
    if (fs::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no fresh temporary directory below " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

#if !defined(_WIN32)
void LimitFileSize(std::uint64_t bytes) {
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}
#endif

void MakeReadOnly(const fs::path& path) { fs::permissions(path, fs::perms(0444)); }

// On Windows the run-time points the host's standard output handle at the
// new descriptor too, so the DOS layer's writes follow.
void StandardOutputToError() { ::dup2(2, 1); }

}  // namespace zelm::unit
