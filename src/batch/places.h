// The places that zelmbatch refuses before it plans, and the place it takes
// when it was double-clicked: a directory on no drive letter (a Windows
// share, a volume path), which the converter could never name; and the
// program's own directory, when Explorer started it there alone.
#pragma once

#include <string>

#include "support/shares.h"

namespace zelm::batch {

// A place on no drive letter, refused before the batch plans (support/shares.h).
using zelm::NoDriveRefusal;

// For a start by a double-click, with nothing on the command line: the
// directory of the program (a host path), when it is a Zelm directory with
// old packets (it holds PACKETS.1, PACKETS.2 or PACKETS.3), to be converted
// as `zelmbatch .` there would; otherwise empty, and `message` says where
// the program belongs. Nothing below the directory is walked.
std::string DoubleClickedZelm(const std::string& programDirectory, std::string& message);

}  // namespace zelm::batch
