// The new packet read back once it is written: held against the old one as
// `zelmview --compare` holds them, with the MARKS.ZL that the conversion read.
#pragma once

#include <string>

namespace zelm::batch {

struct ReadBackFiles {
  std::string oldShown, oldDos;      // the old packet file the conversion read
  std::string newShown, newDos;      // the new packet file, where it was written
  std::string marksShown, marksDos;  // the MARKS.ZL the conversion read
};

// Empty when the new packet holds all of the old one; otherwise its first
// difference, as zelmview --compare names it: "FILE: what differs" (UTF-8).
std::string FirstDifference(const ReadBackFiles& files);

// What the report says of a new packet whose read-back found `difference`.
std::string DifferenceFound(const std::string& difference);

}  // namespace zelm::batch
