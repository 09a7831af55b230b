// Host failures as DOS error codes.
#pragma once

#include "dos/dos.h"
#include "host_dos/host.h"

namespace zelm::dos {

// A host call that ran out of memory ends the run with run-time error 203:
// lack of memory is never taken for a missing file or a full disk. Any other
// failure is given back.
inline host::Failure Checked(host::Failure failure) {
  if (failure == host::Failure::kNoMemory) RunError(203);
  return failure;
}

inline Error ToDos(host::Failure failure) {
  switch (Checked(failure)) {
    case host::Failure::kNone: return kOk;
    case host::Failure::kNotFound: return kFileNotFound;
    case host::Failure::kNotDirectory: return kPathNotFound;
    case host::Failure::kTooManyOpen: return kTooManyOpenFiles;
    case host::Failure::kBadHandle: return kInvalidHandle;
    default: return kAccessDenied;  // denied, read-only, a directory, exists, full, ...
  }
}

}  // namespace zelm::dos
