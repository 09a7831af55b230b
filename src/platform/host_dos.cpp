// DOS services on the host: the handle table over the disk cache, and the
// calls that name paths, resolved by NameResolver. See host_dos.h.
#include "platform/host_dos.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/codepage.h"
#include "platform/host_errors.h"

namespace zelm::dos {

namespace {

// Serves DOS calls from host files: a path is turned into a host path by names_ and handed to the
// host, while a handle is looked up in files_ and the call passed to its HostFile. Create and Open
// both end in Adopt, which gives the host file a slot and ties it to the FileShare of its
// identity, so that handles on one file agree on its size and waiting bytes. Close empties the
// slot and drops the share with its last handle. Changing drive or directory edits config_ and
// leaves the process's own working directory alone.
constexpr Handle kFirstFileHandle = 5;  // 0..4 are the standard devices

}  // namespace

HostDos::HostDos(HostDosConfig config) : config_(std::move(config)), terminal_(host::ConsoleIsTerminal()) {}

// The destructor of HostFile neither writes nor closes, so letting files_ go without CloseAll
// would lose the bytes still gathered.
HostDos::~HostDos() { CloseAll(); }

HostDosConfig HostDos::ForProcess(int argc, char** argv) {
  HostDosConfig config;
  const std::string cwd = host::WorkingDirectory();
  for (const host::Drive& drive : host::Drives()) {
    config.drives[drive.letter] = drive.root;
    std::string below;
    // A directory that has no DOS form below the drive's root is left out, and the drive then
    // starts at its root.
    if (!drive.current.empty() && DosFormBelow(drive.root, drive.current, below))
      config.currentDirectories[drive.letter] = below;
    // When roots are nested, several drives can hold the working directory; the last one listed
    // wins. When none does, the default 'C' stays.
    if (!cwd.empty() && DosFormBelow(drive.root, cwd, below)) config.currentDrive = drive.letter;
  }
  const std::vector<std::string> words = host::CommandLine(argc, argv);
  if (!words.empty()) {
    config.programName = words.front();
    config.arguments.assign(words.begin() + 1, words.end());
  }
  return config;
}

FileShare* HostDos::FindShare(const host::FileIdentity& identity) {
  // Null means that no handle is open on the file, since Close erases a share once it is empty.
  const auto found = shares_.find(identity);
  return found == shares_.end() ? nullptr : found->second.get();
}

// Takes over the open host file: on each failure it is closed here, so Create and Open have
// nothing to clean up.
Error HostDos::Adopt(host::File file, bool writable, Handle& handle) {
  host::Info info;
  if (const host::Failure failure = host::StatFile(file, info); failure != host::Failure::kNone) {
    host::Close(file);
    return ToDos(failure);
  }
  // The lowest free slot is taken, as DOS does: with 5 and 7 in use the next handle is 6. Slots 0
  // to 4 stay empty, and File refuses them.
  std::size_t slot = kFirstFileHandle;
  while (slot < files_.size() && files_[slot]) ++slot;
  if (slot > SHRT_MAX) {
    host::Close(file);
    return kTooManyOpenFiles;
  }
  if (slot >= files_.size()) files_.resize(slot + 1);
  // The lookup inserts an empty entry for a file not yet open. The host's size is taken just then:
  // an existing share may already count gathered bytes that the host has not seen.
  std::unique_ptr<FileShare>& share = shares_[info.identity];
  if (!share) {
    share = std::make_unique<FileShare>();
    share->identity = info.identity;
    share->size = info.size;
  }
  files_[slot] = std::make_unique<HostFile>(file, writable, *share, windows_);
  handle = static_cast<Handle>(slot);
  return kOk;
}

HostFile* HostDos::File(Handle handle) const {
  // The first test also turns away negative handles, before the cast could make them huge. A
  // closed handle's slot gives null as well.
  if (handle < kFirstFileHandle || static_cast<std::size_t>(handle) >= files_.size()) return nullptr;
  return files_[static_cast<std::size_t>(handle)].get();
}

Error HostDos::Create(std::string_view path, Handle& handle) {
  const Resolved r = names_.Resolve(path, false);
  host::File file = host::kNoFile;
  host::Failure failure;
  // A missing last name also sets r.error, so this case has to be tested first. With a trailing
  // backslash the name asks for a directory, and the call ends below as kPathNotFound.
  if (r.lastMissing && !r.trailingBackslash) {
    failure = host::Open(r.host, host::Mode::kCutOrCreate, file);
  } else if (r.error != kOk) {
    return r.lastMissing ? kPathNotFound : r.error;
  } else if (r.isRoot || !r.info.regular || r.info.readOnly) {
    return kAccessDenied;
  } else {
    // Handles still open on the file write out what waits before it is cut.
    FileShare* share = FindShare(r.info.identity);
    // Bytes written out after the cut would bring old contents back into the emptied file. An
    // error here is kept by each HostFile for its own Close.
    if (share != nullptr)
      for (HostFile* open : share->files) open->FlushWrites();
    failure = host::Open(r.host, host::Mode::kCut, file);
    // The shared size and the read windows still describe the old contents, so they are reset as
    // soon as the cut has succeeded.
    if (failure == host::Failure::kNone && share != nullptr) {
      share->size = 0;
      for (HostFile* open : share->files) open->DropWindow();
    }
  }
  if (failure != host::Failure::kNone) return ToDos(failure);
  return Adopt(file, true, handle);
}

Error HostDos::Open(std::string_view path, Access access, Handle& handle) {
  const Resolved r = names_.Resolve(path, false);
  if (r.error != kOk) return r.error;
  if (r.isRoot || !r.info.regular) return kAccessDenied;
  if (access != kRead && r.info.readOnly) return kAccessDenied;
  const host::Mode mode = access == kRead ? host::Mode::kRead : access == kWrite ? host::Mode::kWrite : host::Mode::kReadWrite;
  host::File file = host::kNoFile;
  if (const host::Failure failure = host::Open(r.host, mode, file); failure != host::Failure::kNone) return ToDos(failure);
  return Adopt(file, access != kRead, handle);
}

Error HostDos::Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  // Set before the lookup, so that a bad handle also reports zero bytes.
  done = 0;
  HostFile* file = File(handle);
  return file == nullptr ? kInvalidHandle : file->Read(buffer, count, done);
}

Error HostDos::Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  HostFile* file = File(handle);
  return file == nullptr ? kInvalidHandle : file->Write(buffer, count, done);
}

Error HostDos::Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) {
  HostFile* file = File(handle);
  return file == nullptr ? kInvalidHandle : file->Seek(origin, offset, position);
}

Error HostDos::Close(Handle handle) {
  HostFile* file = File(handle);
  if (file == nullptr) return kInvalidHandle;
  // The share is fetched while the HostFile still exists. Its destructor takes it off share.files,
  // so the test for the last handle has to follow the reset. The handle is freed even when Close
  // reports an error.
  FileShare& share = file->share();
  const Error result = file->Close();
  files_[static_cast<std::size_t>(handle)].reset();
  if (share.files.empty()) shares_.erase(share.identity);
  return result;
}

void HostDos::CloseAll() {
  for (std::size_t handle = 0; handle < files_.size(); ++handle)
    if (files_[handle]) Close(static_cast<Handle>(handle));
}

char HostDos::CurrentDrive() { return config_.currentDrive; }

void HostDos::SelectDrive(char drive) {
  drive = codepage::AsciiUpper(drive);
  // An unknown letter changes nothing and gives no error; a caller can tell by asking
  // CurrentDrive.
  if (config_.drives.count(drive) != 0) config_.currentDrive = drive;
}

Error HostDos::CurrentDirectory(char drive, std::string& directory) {
  drive = codepage::AsciiUpper(drive);
  if (config_.drives.count(drive) == 0) return kInvalidDrive;
  const auto current = config_.currentDirectories.find(drive);
  directory = current == config_.currentDirectories.end() ? std::string() : current->second;
  return kOk;
}

Error HostDos::ChangeDirectory(std::string_view path) {
  // Checked apart because Resolve reports an unknown drive as kPathNotFound, which could not be
  // told from a missing directory.
  if (path.size() >= 2 && path[1] == ':' && config_.drives.count(codepage::AsciiUpper(path[0])) == 0)
    return kInvalidDrive;
  const Resolved r = names_.Resolve(path, false);
  if (r.error != kOk || !r.info.directory) return kPathNotFound;
  // Stores the host's spelling rather than the typed one: "work" that was matched to the host's
  // "Work" is kept as "Work". The directory belongs to the path's drive, and the current drive
  // stays as it is.
  config_.currentDirectories[r.drive] = r.dosDirectory;
  return kOk;
}

Error HostDos::MakeDirectory(std::string_view path) {
  const Resolved r = names_.Resolve(path, false);
  if (r.error == kOk) return kAccessDenied;
  // The missing last name is the one error that lets the call go on: r.host is then the path to
  // make. A missing directory before it is returned as an error.
  if (!r.lastMissing) return r.error;
  return ToDos(host::MakeDirectory(r.host));
}

Error HostDos::FindFirst(std::string_view path, std::uint8_t attributes) {
  // Of the attributes just the directory bit counts: without it directories are passed over, while
  // other entries match whatever bits are given.
  const auto selected = [attributes](const host::Info& info) {
    return !info.directory || (attributes & kAttrDirectory) != 0;
  };
  const Resolved r = names_.Resolve(path, true);
  // Without a wildcard Resolve has already looked the name up. A plain name that fails gives
  // kFileNotFound, whereas a pattern without a match gives kNoMoreFiles.
  if (r.pattern.empty()) {
    if (r.error != kOk) return r.error;
    if (r.isRoot) return kFileNotFound;
    return selected(r.info) ? kOk : kFileNotFound;
  }
  Error result = kNoMoreFiles;
  std::string dosForm;
  // Returning false ends the listing at the first match. Names without a code page form, and
  // entries that cannot be examined, are skipped.
  const host::Failure listed = host::ListDirectory(r.parent, [&](std::string_view name) {
    if (!codepage::TryFromUtf8(name, dosForm) || !MatchPattern(r.pattern, dosForm)) return true;
    host::Info info;
    if (host::Stat(JoinHostPath(r.parent, name), info) == host::Failure::kNone && selected(info)) {
      result = kOk;
      return false;
    }
    return true;
  });
  if (listed != host::Failure::kNone) return kPathNotFound;
  return result;
}

std::string HostDos::CommandTail() {
  std::string tail;
  for (const std::string& argument : config_.arguments) {
    if (!tail.empty()) tail += ' ';
    // The '|' passed along is a character that IsForbiddenName refuses in a DOS name.
    tail += codepage::FromUtf8(argument, '|');
  }
  // Host separators become DOS ones throughout the tail: "work/a.txt" arrives as "work\a.txt".
  for (char& c : tail)
    if (c == '/') c = '\\';
  return tail;
}

std::string HostDos::ProgramPath() {
  const std::string& started = config_.programName;
  // "/opt/tool/prog" splits into "/opt/tool/" and "prog". The slash stays with the directory, so
  // that "/prog" still yields "/" and not an empty name.
  const std::size_t slash = started.rfind('/');
  const std::string file = slash == std::string::npos ? started : started.substr(slash + 1);
  if (file.empty()) return {};
  // A start through the PATH search names no directory: the program counts
  // as lying in the current one.
  const std::string directory =
      host::RealDirectory(slash == std::string::npos ? std::string(".") : started.substr(0, slash + 1));
  return directory.empty() ? std::string() : HostToDos(JoinHostPath(directory, file));
}

void HostDos::WriteStandardOutput(std::string_view bytes) {
  if (bytes.empty()) return;
  // A terminal is given UTF-8; output sent elsewhere keeps the program's bytes unchanged.
  const std::string shown = terminal_ ? codepage::ToUtf8(bytes) : std::string(bytes);
  host::WriteConsole(shown);
}

void HostDos::Exit(int code) {
  CloseAll();  // as DOS closes a program's files: what waits is written
  // std::exit does not destroy local objects, so a HostDos held in a local variable would not
  // reach its destructor; hence the explicit close before it.
  std::exit(code);
}

}  // namespace zelm::dos
