// DOS paths and questions about the file system: expanding and splitting
// paths, whether an entry exists, whether a directory can be entered or a
// file opened, making a directory. Failures show only in the results; the
// last failed file-system call leaves its code for `TakeIOResult`.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "support/text.h"

namespace zelm {

// Every file, whatever its attributes, and no directory (0x27).
inline constexpr std::uint8_t FilesMask = dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive;
// Every file or directory (0x37).
inline constexpr std::uint8_t EntriesMask = FilesMask | dos::kAttrDirectory;

// Flags of PathPart.
inline constexpr std::uint8_t PathDirectory = 1;
inline constexpr std::uint8_t PathName = 2;
inline constexpr std::uint8_t PathExtension = 4;

// An absolute path "D:\DIR\NAME" with "." and ".." resolved and a..z in upper
// case; the disk is consulted only for the current drive and directories.
Text ExpandPath(std::string_view path);

struct PathParts {
  Text directory;  // up to and including the last backslash or colon
  Text name;       // at most 8 characters
  Text extension;  // at most 4 characters, its full stop included
};
PathParts SplitPath(std::string_view path);

// The parts of a path that the flags select, in directory-name-extension order.
Text PathPart(std::string_view path, std::uint8_t flags);

// Whether a directory search of the path (wildcards allowed) and mask finds an entry.
bool EntryExists(std::string_view path, std::uint8_t attributes);
// Makes the path's drive and directory current; true when that worked.
bool CanEnterDirectory(std::string_view path);
// Whether the path is a directory that can be entered; the current drive
// and its directory are as before (run-time error when they cannot be).
bool IsDirectory(std::string_view path);
// Whether the file can be opened for reading and writing (and closed).
bool CanOpenFile(std::string_view path);
// The directory exists, or was made now (one level only).
bool EnsureDirectory(std::string_view path);
// The pending file-system error, then 0.
std::uint16_t TakeIOResult();

}  // namespace zelm
