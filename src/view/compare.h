// Whether a converted packet lost nothing: the old packet ({2.0x}) and the
// new one ({2.10 beta 2}) with their test files, held against what the
// conversion makes of the old one. Every difference is listed, file by file.
#pragma once

#include <string>

#include "view/output.h"

namespace zelm::view {

struct CompareFiles {
  std::string oldShown, oldDos;      // the old packet file
  std::string newShown, newDos;      // the new packet file
  std::string marksShown, marksDos;  // MARKS.ZL, for tests that hold no marks
  // Where MARKS.ZL was looked for, when it is not found ("MARKS.ZL,
  // /media/cdrom/MARKS.ZL"; marksShown when empty), and the --marks argument
  // to suggest for it (a placeholder when empty).
  std::string marksLookedFor = {}, marksHint = {};
  bool anyMarksFile = false;  // those tests' marks may be any MARKS.ZL's (or none): not compared
};

// Writes the differences, or what was found the same; true when none differs.
bool ComparePackets(const CompareFiles& files, Output& out);

}  // namespace zelm::view
