// Host paths on no drive letter (a Windows share, a volume path), which the
// converter could never name, and the message that refuses them.
#pragma once

#include <string>

namespace zelm {

// A host path as Windows shows it: a backslash for every "/"; and a path
// typed on Windows as host paths are written, "/" for every backslash.
std::string Backslashed(std::string path);
std::string Slashed(std::string path);

// For a directory or file given to a program (a host path, "/" between
// names): where it lies on no drive ("//server/share/Zelm",
// "//?/UNC/server/share/Zelm"), the message that refuses it, naming the path
// as Windows shows it and the fix (a drive letter for the share:
// `net use Z: \\server\share`); empty for a path on a drive.
std::string NoDriveRefusal(const std::string& hostPath);

}  // namespace zelm
