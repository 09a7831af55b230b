// A zip archive given as a source: unpacked whole into a private directory
// of the batch, every name in UTF-8 (code page 866 where the entry does not
// say UTF-8), nothing written outside that directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelm::batch {

// Whether this build reads zip archives (the Windows one leaves them to Explorer).
bool ReadsZipArchives();

// Whether a source given on the command line is a zip archive: a file, not a
// directory, whose name ends in .zip (any letter case).
bool IsZipSource(const std::string& path);

// The private directory below the Zelm directory that archives are unpacked
// into; every walk of the Zelm directory passes it by.
inline constexpr const char* kUnpackedDirectory = ".ZELMBATCH-ZIP";

// What unpacking left out, each entry with why, in the report's words (UTF-8).
struct UnpackNotes {
  std::vector<std::string> leftOut;
};

// Unpacks the archive `zipHost` into the directory `into`, which must not
// exist yet and is made. At most `room` bytes are written: an archive that
// unpacks to more (a zip bomb, or a disk too small) is refused before the
// write that would pass it. False with a message, and nothing of `into`
// left, when the archive cannot be read whole.
bool UnpackZip(const std::string& zipHost, const std::string& into, std::uint64_t room, UnpackNotes& notes,
               std::string& message);

}  // namespace zelm::batch
