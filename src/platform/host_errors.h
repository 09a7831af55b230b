// Host failures as DOS error codes.
#pragma once

#include <cerrno>

#include "platform/dos.h"

namespace zelm::dos {

inline Error FromErrno(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EBADF: return kInvalidHandle;
    default: return kAccessDenied;  // denied, read-only, a directory, exists, ...
  }
}

// A write that the disk cannot take shows as a short write, not an error.
inline bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace zelm::dos
