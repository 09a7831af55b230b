// Host failures as DOS error codes.
#pragma once

#include "platform/dos.h"
#include "platform/host.h"

namespace zelm::dos {

inline Error ToDos(host::Failure failure) {
  switch (failure) {
    case host::Failure::kNone: return kOk;
    case host::Failure::kNotFound: return kFileNotFound;
    case host::Failure::kNotDirectory: return kPathNotFound;
    case host::Failure::kTooManyOpen: return kTooManyOpenFiles;
    case host::Failure::kBadHandle: return kInvalidHandle;
    default: return kAccessDenied;  // denied, read-only, a directory, exists, full, ...
  }
}

}  // namespace zelm::dos
