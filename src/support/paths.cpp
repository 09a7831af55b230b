// DOS paths and questions about the file system.
#include "support/paths.h"

#include <string>

#include "encoding/codepage.h"
#include "dos/dos.h"

namespace zelm {

namespace {

// Holds the last failure noted on this thread; a later success does not clear it, so it stays
// until TakeIOResult fetches it.
constinit thread_local std::uint16_t pendingError = 0;

void Note(dos::Error error) {
  if (error != dos::kOk) pendingError = error;
}

bool HasDrive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

// Selects the path's drive and enters its directory; the pending error tells.
void EnterDirectory(std::string_view path) {
  if (HasDrive(path)) {
    const char drive = codepage::AsciiUpper(path[0]);
    dos::System().SelectDrive(drive);
    // The drive is read back to learn whether the selection took effect. With a longer path
    // ChangeDirectory still runs, and its failure would replace this code.
    if (dos::System().CurrentDrive() != drive) Note(dos::kInvalidDrive);
    // A bare "D:" names no directory, so selecting the drive is all there is to do.
    if (path.size() == 2) return;
  }
  Note(dos::System().ChangeDirectory(path));
}

// Drops a closing "\." or "\..", and the directory before a "\..", from an
// expanded path that is being built.
void DropDots(std::string& out) {
  if (out.ends_with("\\.")) {
    out.resize(out.size() - 2);
  } else if (out.ends_with("\\..")) {
    out.resize(out.size() - 3);
    // An output of only the drive has no parent to drop, so ".." at the root stays there: "C:\.."
    // becomes "C:".
    if (!out.empty() && out.back() != ':') {
      const std::size_t parent = out.rfind('\\');
      if (parent != std::string::npos) out.resize(parent);
    }
  }
}

}  // namespace

Text ExpandPath(std::string_view path) {
  char drive;
  std::string_view rest = path;
  if (HasDrive(path)) {
    drive = codepage::AsciiUpper(path[0]);
    rest = path.substr(2);
  } else {
    drive = dos::System().CurrentDrive();
  }
  // The join and its dots are settled whole, before the result is cut to a
  // text: a cut join would settle into another path.
  std::string joined{drive, ':'};
  if (rest.empty() || rest[0] != '\\') {
    joined += '\\';
    std::string directory;
    // When the directory cannot be had, or is the root, the path continues from the root.
    if (dos::System().CurrentDirectory(drive, directory) == dos::kOk && !directory.empty()) {
      joined += directory;
      joined += '\\';
    }
  }
  joined += rest;

  std::string out;
  out.reserve(joined.size());
  // Runs one step past the end so that a closing dot part is settled too. With "A\B" current on
  // C:, "..\x.txt" joins to "C:\A\B\..\x.txt"; at the backslash after "..", DropDots leaves
  // "C:\A", and the result is "C:\A\X.TXT".
  for (std::size_t i = 0; i <= joined.size(); ++i) {
    if (i == joined.size() || joined[i] == '\\') {
      DropDots(out);
      if (i < joined.size()) out += '\\';
    } else {
      out += codepage::AsciiUpper(joined[i]);
    }
  }
  // Dots may have consumed everything down to the drive; "C:" alone would mean its current
  // directory, not the root.
  if (out.ends_with(':')) out += '\\';
  return Text(out);  // 255 bytes or more: cut, and refused as not found
}

PathParts SplitPath(std::string_view path) {
  PathParts parts;
  const std::size_t split = path.find_last_of("\\:");
  const std::size_t nameStart = split == std::string_view::npos ? 0 : split + 1;
  parts.directory = Text(path.substr(0, nameStart));
  const std::string_view rest = path.substr(nameStart);
  // The first full stop divides the name: "C:\DIR\LONGFILENAME.TEXT" gives "C:\DIR\", "LONGFILE"
  // and ".TEX", while "A.B.C" gives "A" and ".B.C".
  const std::size_t dot = rest.find('.');
  parts.name = Text(rest.substr(0, std::min<std::size_t>(dot, 8)));
  if (dot != std::string_view::npos) parts.extension = Text(rest.substr(dot, 4));
  return parts;
}

Text PathPart(std::string_view path, std::uint8_t flags) {
  const PathParts parts = SplitPath(path);
  Text out;
  if (flags & PathDirectory) out += parts.directory;
  if (flags & PathName) out += parts.name;
  if (flags & PathExtension) out += parts.extension;
  return out;
}

bool EntryExists(std::string_view path, std::uint8_t attributes) {
  return dos::System().FindFirst(path, attributes) == dos::kOk;
}

bool CanEnterDirectory(std::string_view path) {
  if (path.empty()) return true;
  EnterDirectory(path);
  return TakeIOResult() == 0;
}

bool IsDirectory(std::string_view path) {
  const char drive = dos::System().CurrentDrive();
  std::string directory;
  dos::System().CurrentDirectory(drive, directory);
  const std::string remembered = std::string{drive, ':', '\\'} + directory;
  const bool result = CanEnterDirectory(path);
  // CanEnterDirectory may have moved elsewhere, so this goes back whatever the result. It has to
  // follow that call, which took its own error, leaving only a failed return for the check below.
  EnterDirectory(remembered);
  if (const std::uint16_t error = TakeIOResult(); error != 0) dos::RunError(error);
  return result;
}

bool CanOpenFile(std::string_view path) {
  // Discards an older failure, so that the answer rests on this open and close alone.
  TakeIOResult();
  dos::Handle handle;
  const dos::Error opened = dos::System().Open(path, dos::kReadWrite, handle);
  Note(opened);
  if (opened == dos::kOk) Note(dos::System().Close(handle));
  return TakeIOResult() == 0;
}

bool EnsureDirectory(std::string_view path) {
  if (IsDirectory(path)) return true;
  Note(dos::System().MakeDirectory(path));
  // IsDirectory left no error pending, so this reports MakeDirectory only.
  return TakeIOResult() == 0;
}

std::uint16_t TakeIOResult() {
  const std::uint16_t error = pendingError;
  pendingError = 0;
  return error;
}

}  // namespace zelm
