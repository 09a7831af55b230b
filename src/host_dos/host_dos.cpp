// DOS services on the host: the handle table over the disk cache, and the
// calls that name paths, resolved by NameResolver. See host_dos.h.
#include "host_dos/host_dos.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "encoding/codepage.h"
#include "host_dos/host_errors.h"

namespace zelm::dos {

namespace {

// The last name of a host path.
std::string_view LastName(const std::string& hostPath) {
  return std::string_view(hostPath).substr(hostPath.rfind('/') + 1);
}

// The host directory of the program as it was started: the directory part
// of the name it was started by, every link on the way resolved, or the
// current directory for a start through the PATH search; empty when there
// is none.
std::string StartedDirectory(const std::string& started) {
  if (started.empty()) return {};
  const std::size_t slash = started.rfind('/');
  return host::RealDirectory(slash == std::string::npos ? std::string(".") : started.substr(0, slash + 1));
}

}  // namespace

HostDos::HostDos(HostDosConfig config) : config_(std::move(config)), utf8_(host::ConsoleTakesUtf8()) {}

HostDos::~HostDos() {
  SettleConsole();
  CloseAll();
  CommitNames();
}

HostDosConfig HostDos::ForProcess(int argc, char** argv) {
  HostDosConfig config;
  const std::string cwd = host::WorkingDirectory();
  bool onDrive = false;
  for (const host::Drive& drive : host::Drives()) {
    config.drives[drive.letter] = drive.root;
    std::string below;
    if (!drive.current.empty() && DosFormBelow(drive.root, drive.current, below))
      config.currentDirectories[drive.letter] = below;
    if (!cwd.empty() && DosFormBelow(drive.root, cwd, below)) {
      config.currentDrive = drive.letter;
      onDrive = true;
    }
  }
  // A working directory below no drive (a share, a volume path) is the
  // current drive's current directory as the host shows it
  // ("C:\\SERVER\SHARE\ZELM"), which names nothing: the current directory
  // of that drive never stands for it.
  if (!cwd.empty() && !onDrive && !config.drives.empty()) {
    if (config.drives.count(config.currentDrive) == 0) config.currentDrive = config.drives.begin()->first;
    config.currentDirectories[config.currentDrive] = NoDriveText(cwd).substr(1);
  }
  const std::vector<std::string> words = host::CommandLine(argc, argv);
  if (!words.empty()) {
    config.programName = words.front();
    config.arguments.assign(words.begin() + 1, words.end());
  }
  // The program's directory first: where it has a case twin on the way of
  // the working directory, the Zelm directory is the program's.
  if (const std::string program = StartedDirectory(config.programName); !program.empty())
    config.ownDirectories.push_back(program);
  if (!cwd.empty()) config.ownDirectories.push_back(cwd);
  config.lockProgramDirectory = true;
  config.namesWait = true;
  return config;
}

void HostDos::TakeLock() {
  if (!config_.lockProgramDirectory || lockTried_) return;
  lockTried_ = true;
  const std::string directory = StartedDirectory(config_.programName);  // the Zelm directory
  if (directory.empty()) return;
  host::Failure failure = Checked(host::LockDirectory(directory, false));
  if (failure == host::Failure::kBusy) {
    const std::string& message = config_.lockWait;
    if (!message.empty())
      host::WriteErrorConsole(host::ErrorConsoleTakesUtf8() ? host::InConsoleCharset(codepage::ToUtf8(message)) : message);
    failure = Checked(host::LockDirectory(directory, true));
  }
  locked_ = failure == host::Failure::kNone;  // where the host has no lock, the run goes on without
}

void HostDos::RemoveLeftovers(const std::string& directory) {
  if (!locked_ || !tidied_.insert(directory).second) return;
  std::vector<std::string> leftovers;
  Checked(host::ListDirectory(directory, [&](std::string_view name) {
    if (IsTemporaryName(name)) leftovers.emplace_back(name);
    return true;
  }));
  for (const std::string& name : leftovers) {
    const std::string path = JoinHostPath(directory, name);
    bool ours = false;
    for (const auto& [handle, creation] : creating_) ours = ours || creation.temporary == path;
    for (const Waiting& waiting : waiting_) ours = ours || waiting.temporary == path;
    if (!ours) Checked(host::Remove(path));
  }
}

FileShare* HostDos::FindShare(const host::FileIdentity& identity) {
  const auto found = shares_.find(identity);
  return found == shares_.end() ? nullptr : found->second.get();
}

Error HostDos::Adopt(host::File file, bool writable, bool temporary, Handle& handle) {
  host::Info info;
  if (const host::Failure failure = host::StatFile(file, info); failure != host::Failure::kNone) {
    host::Close(file);
    return ToDos(failure);
  }
  std::size_t slot = kFirstFileHandle;
  while (slot < files_.size() && files_[slot]) ++slot;
  if (slot > SHRT_MAX) {
    host::Close(file);
    return kTooManyOpenFiles;
  }
  if (slot >= files_.size()) files_.resize(slot + 1);
  std::unique_ptr<FileShare>& share = shares_[info.identity];
  if (!share) {
    share = std::make_unique<FileShare>();
    share->identity = info.identity;
    share->size = info.size;
    share->block = info.block;
  }
  Cursor* cursor = slot < kCursorHandles ? &cursors_[slot] : nullptr;
  files_[slot] = std::make_unique<HostFile>(file, writable, temporary, *share, windows_, facts_, cursor);
  handle = static_cast<Handle>(slot);
  return kOk;
}

Error HostDos::Create(std::string_view path, Handle& handle) {
  SettleConsole();
  TakeLock();
  const Resolved r = names_.Resolve(path, false);
  bool replaces = false;
  if (r.lastMissing && !r.trailingBackslash) {
    // a new name
  } else if (r.error != kOk) {
    return r.lastMissing ? kPathNotFound : r.error;
  } else if (r.isRoot || !r.info.regular || r.info.readOnly) {
    return kAccessDenied;
  } else {
    replaces = true;  // handles open on the old file keep it
  }
  RemoveLeftovers(r.parent);
  Creation creation;
  creation.target = r.host;
  creation.directory = r.parent;
  host::File file = host::kNoFile;
  if (process_ == 0) process_ = host::ProcessNumber();
  names_.BeforeChange(r.parent);
  for (int attempt = 0;; ++attempt) {
    creation.temporary = JoinHostPath(r.parent, TemporaryName(process_, ++serial_));
    creation.token = host::RemoveOnSignal(creation.temporary);
    const host::Failure failure = Checked(host::Open(creation.temporary, host::Mode::kCreateNew, file));
    if (failure == host::Failure::kNone) break;
    host::KeepOnSignal(creation.token);
    // A name left by an ended run of the same number: the next one will do.
    if (attempt == 7) {
      names_.AfterChange(r.parent, {});
      return ToDos(failure);
    }
  }
  names_.AfterChange(r.parent, {});  // a temporary name, never listed
  if (replaces) host::SetPermissions(file, r.info.permissions);  // the new file keeps the old one's
  if (const Error error = Adopt(file, true, true, handle); error != kOk) {
    Checked(host::Remove(creation.temporary));
    host::KeepOnSignal(creation.token);
    return error;
  }
  creations_[creation.target] = creation.temporary;
  creating_[handle] = std::move(creation);
  return kOk;
}

Error HostDos::Open(std::string_view path, Access access, Handle& handle) {
  SettleConsole();
  TakeLock();
  const Resolved r = names_.Resolve(path, false);
  if (r.error != kOk) return r.error;
  if (r.isRoot || !r.info.regular) return kAccessDenied;
  if (access != kRead && r.info.readOnly) return kAccessDenied;
  const host::Mode mode = access == kRead ? host::Mode::kRead : access == kWrite ? host::Mode::kWrite : host::Mode::kReadWrite;
  host::File file = host::kNoFile;
  const std::string& where = r.created.empty() ? r.host : r.created;
  if (const host::Failure failure = host::Open(where, mode, file); failure != host::Failure::kNone) return ToDos(failure);
  // A file being created, opened again by its own name, is its temporary file.
  return Adopt(file, access != kRead, !r.created.empty(), handle);
}

Error HostDos::Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  SettleConsole();
  done = 0;
  HostFile* file = File(handle);
  return file == nullptr ? kInvalidHandle : file->Read(buffer, count, done);
}

Error HostDos::Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  SettleConsole();
  done = 0;
  HostFile* file = File(handle);
  if (file == nullptr) return kInvalidHandle;
  const Error error = file->Write(buffer, count, done);
  if (error != kOk || done < count) file->NoteFailedWrite();
  return error;
}

Error HostDos::Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) {
  SettleConsole();
  HostFile* file = File(handle);
  return file == nullptr ? kInvalidHandle : file->Seek(origin, offset, position);
}

Error HostDos::Close(Handle handle) {
  SettleConsole();
  return CloseHandle(handle, true);
}

Error HostDos::FileSize(Handle handle, std::uint64_t& size) {
  HostFile* file = File(handle);
  if (file == nullptr) return kInvalidHandle;
  size = static_cast<std::uint64_t>(file->share().size);
  return kOk;
}

Error HostDos::CloseHandle(Handle handle, bool commit) {
  HostFile* file = File(handle);
  if (file == nullptr) return kInvalidHandle;
  FileShare& share = file->share();
  const bool written = !file->WriteFailed();
  const auto created = creating_.find(handle);
  const bool later = config_.namesWait && !host::NamesAtClose();
  HostFile::Naming naming = HostFile::Naming::kNone;
  if (commit && created != creating_.end()) naming = later ? HostFile::Naming::kLater : HostFile::Naming::kNow;
  Error result = file->Close(naming);
  files_[static_cast<std::size_t>(handle)].reset();
  if (share.files.empty()) shares_.erase(share.identity);
  if (created != creating_.end()) {
    // Only a file whose every write succeeded takes its name.
    const bool whole = commit && written && result == kOk;
    Error named = kOk;
    if (whole && later) {
      Wait(created->second);
    } else {
      named = Finish(created->second, whole);
    }
    creating_.erase(created);
    if (result == kOk) result = whole ? named : kAccessDenied;
  }
  return result;
}

Error HostDos::Finish(const Creation& creation, bool commit) {
  names_.BeforeChange(creation.directory);
  Error result = kOk;
  if (commit) {
    result = ToDos(host::Rename(creation.temporary, creation.target));
    if (result == kOk) unflushed_.insert(creation.directory);
  }
  if (!commit || result != kOk) Checked(host::Remove(creation.temporary));
  names_.AfterChange(creation.directory, commit && result == kOk ? LastName(creation.target) : std::string_view());
  host::KeepOnSignal(creation.token);
  if (const auto entry = creations_.find(creation.target);
      entry != creations_.end() && entry->second == creation.temporary) {
    // A file that waits for the same name keeps it.
    const auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                                      [&](const Waiting& w) { return w.target == creation.target; });
    if (waiting != waiting_.end()) {
      entry->second = waiting->temporary;
    } else {
      creations_.erase(entry);
    }
  }
  return result;
}

bool HostDos::BeingCreated(const std::string& temporary) const {
  return std::any_of(creating_.begin(), creating_.end(),
                     [&](const auto& created) { return created.second.temporary == temporary; });
}

void HostDos::Wait(const Creation& creation) {
  const auto older = std::find_if(waiting_.begin(), waiting_.end(),
                                  [&](const Waiting& w) { return w.target == creation.target; });
  if (older != waiting_.end()) {
    // Closed later, it would take the name later: it holds the name from now.
    host::KeepOnSignal(older->token);
    names_.BeforeChange(older->directory);
    Checked(host::Remove(older->temporary));
    names_.AfterChange(older->directory, {});
    waiting_.erase(older);
  }
  // Named on a signal from here on, and no longer removed.
  const host::RemovalToken token = host::NameOnSignal(creation.temporary, creation.target, creation.directory);
  host::KeepOnSignal(creation.token);
  waiting_.push_back({creation.temporary, creation.target, creation.directory, token});
  // Under its name, DOS sees the newest file made, or this one once no
  // file made later is still open.
  std::string& shown = creations_[creation.target];
  if (shown.empty() || !BeingCreated(shown)) shown = creation.temporary;
}

void HostDos::CloseAll() {
  // Files still being created when the run ends were not finished: removed.
  for (std::size_t handle = 0; handle < files_.size(); ++handle)
    if (files_[handle]) CloseHandle(static_cast<Handle>(handle), false);
}

char HostDos::CurrentDrive() { return config_.currentDrive; }

void HostDos::SelectDrive(char drive) {
  drive = codepage::AsciiUpper(drive);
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
  SettleConsole();
  if (path.size() >= 2 && path[1] == ':' && config_.drives.count(codepage::AsciiUpper(path[0])) == 0)
    return kInvalidDrive;
  // The current directory's own text names it even where it holds a "?"
  // for a character without a code page 866 form, or is a host path below
  // no drive ("\\SERVER\SHARE").
  const char drive = path.size() >= 2 && path[1] == ':' ? codepage::AsciiUpper(path[0]) : config_.currentDrive;
  const auto current = config_.currentDirectories.find(drive);
  if (current != config_.currentDirectories.end() &&
      (current->second.find('?') != std::string::npos || current->second.starts_with('\\'))) {
    const std::string_view rest = path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
    if (rest.size() == current->second.size() + 1 && rest[0] == '\\' && rest.substr(1) == current->second) {
      return kOk;
    }
  }
  TakeLock();
  const Resolved r = names_.Resolve(path, false);
  if (r.error != kOk || !r.info.directory) return kPathNotFound;
  config_.currentDirectories[r.drive] = r.dosDirectory;
  return kOk;
}

Error HostDos::MakeDirectory(std::string_view path) {
  SettleConsole();
  TakeLock();
  const Resolved r = names_.Resolve(path, false);
  if (r.error == kOk) return kAccessDenied;
  if (!r.lastMissing) return r.error;
  names_.BeforeChange(r.parent);
  const host::Failure failure = host::MakeDirectory(r.host);
  names_.AfterChange(r.parent, failure == host::Failure::kNone ? LastName(r.host) : std::string_view());
  if (failure == host::Failure::kNone) unflushed_.insert(r.parent);
  return ToDos(failure);
}

Error HostDos::FindFirst(std::string_view path, std::uint8_t attributes) {
  SettleConsole();
  const auto selected = [attributes](const host::Info& info) {
    return !info.directory || (attributes & kAttrDirectory) != 0;
  };
  TakeLock();
  const Resolved r = names_.Resolve(path, true);
  if (r.pattern.empty()) {
    if (r.error != kOk) return r.error;
    if (r.isRoot) return kFileNotFound;
    return selected(r.info) ? kOk : kFileNotFound;
  }
  Error result = kNoMoreFiles;
  std::string dosForm;
  const host::Failure listed = Checked(host::ListDirectory(r.parent, [&](std::string_view name) {
    if (IsTemporaryName(name) || !DosNameOf(name, dosForm) || !MatchPattern(r.pattern, dosForm)) return true;
    host::Info info;
    if (Checked(host::Stat(JoinHostPath(r.parent, name), info)) == host::Failure::kNone && selected(info)) {
      result = kOk;
      return false;
    }
    return true;
  }));
  if (listed != host::Failure::kNone) return kPathNotFound;
  // Files being created there are found under their own names too.
  const std::string prefix = JoinHostPath(r.parent, "");
  for (auto created = creations_.lower_bound(prefix); result != kOk && created != creations_.end(); ++created) {
    const std::string_view target = created->first;
    if (!target.starts_with(prefix)) break;
    const std::string_view name = target.substr(prefix.size());
    if (name.find('/') == std::string_view::npos && DosNameOf(name, dosForm) && MatchPattern(r.pattern, dosForm))
      result = kOk;
  }
  return result;
}

std::string HostDos::CommandTail() {
  std::string tail;
  for (const std::string& argument : config_.arguments) {
    if (!tail.empty()) tail += ' ';
    // An argument that is not UTF-8 is a name in code page 866 bytes already.
    tail += codepage::IsValidUtf8(argument) ? codepage::FromUtf8(argument, '|') : argument;
  }
  for (char& c : tail)
    if (c == '/') c = '\\';
  return tail;
}

std::string HostDos::ProgramPath() {
  SettleConsole();
  const std::string& started = config_.programName;
  const std::size_t slash = started.rfind('/');
  const std::string file = slash == std::string::npos ? started : started.substr(slash + 1);
  if (file.empty()) return {};
  // A start through the PATH search names no directory: the program counts
  // as lying in the current one. A directory below no drive shows as the
  // host gives it ("\\SERVER\SHARE\ZELM\ZELMCONV.EXE") and names nothing.
  const std::string directory = StartedDirectory(started);
  if (directory.empty()) return {};
  const std::string path = JoinHostPath(directory, file);
  const std::string dos = HostToDos(path);
  return dos.empty() && directory.starts_with("//") ? NoDriveText(path) : dos;
}

std::string HostDos::DosToHost(std::string_view dosPath) const {
  const Resolved r = names_.Resolve(dosPath, false);
  return r.error == kOk ? r.host : std::string();
}

void HostDos::WriteStandardOutput(std::string_view bytes) {
  if (bytes.empty()) return;
  // ASCII needs no conversion, so that a run-time error's message is
  // written without taking memory.
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
  if (utf8_ && !ascii) {
    host::GatherConsole(host::InConsoleCharset(codepage::ToUtf8(bytes)));
  } else {
    host::GatherConsole(bytes);
  }
  consoleGathered_ = true;
}

Error HostDos::CommitNames() {
  SettleConsole();
  // Other runs' names pended here go first.
  Error pended = kOk;
  if (!pending_.empty())
    for (const Error error : CommitPendingNames())
      if (pended == kOk) pended = error;
  // Taken out first: a run-time error on the way ends the run through Exit,
  // which finds none left (their temporary files then go with the next run).
  std::vector<Waiting> waiting = std::move(waiting_);
  waiting_.clear();
  const Error result = GiveNames(waiting, FlushWaiting(waiting));
  const Error flushed = FlushNames();
  return pended != kOk ? pended : result != kOk ? result : flushed;
}

Error HostDos::GiveNames(const std::vector<Waiting>& waiting, Error result) {
  // The listing of a directory is looked at before the first of the names
  // given there one after another, and takes them all after the last.
  const std::string* changing = nullptr;
  std::vector<std::string_view> made;
  const auto changed = [&] {
    if (changing != nullptr) names_.AfterChanges(*changing, made);
    made.clear();
  };
  for (const Waiting& w : waiting) {
    if (changing == nullptr || *changing != w.directory) {
      changed();
      changing = &w.directory;
      names_.BeforeChange(w.directory);
    }
    // After a failure none takes its name: the packet file, closed last,
    // never stands for a packet that misses a file.
    if (result == kOk) result = ToDos(host::Rename(w.temporary, w.target));
    if (result == kOk) {
      unflushed_.insert(w.directory);
      made.push_back(LastName(w.target));
    } else {
      Checked(host::Remove(w.temporary));
    }
    host::KeepOnSignal(w.token);
    ShownNoLonger(w);
  }
  changed();
  return result;
}

void HostDos::ShownNoLonger(const Waiting& w) {
  if (const auto entry = creations_.find(w.target); entry != creations_.end() && entry->second == w.temporary)
    creations_.erase(entry);
}

HostDos::PendingNames HostDos::TakePendingNames() {
  PendingNames pending;
  pending.waiting = std::move(waiting_);
  waiting_.clear();
  pending.directories = std::move(unflushed_);
  unflushed_.clear();
  for (const Waiting& w : pending.waiting) ShownNoLonger(w);
  return pending;
}

void HostDos::Pend(PendingNames pending) {
  for (const Waiting& w : pending.waiting) creations_[w.target] = w.temporary;
  pending_.push_back(std::move(pending));
}

void HostDos::DropLastPending() {
  if (pending_.empty()) return;
  PendingNames last = std::move(pending_.back());
  pending_.pop_back();
  DropPendingNames(last);
}

HostDos::PendingNames HostDos::TakeLastPending() {
  if (pending_.empty()) return {};
  PendingNames last = std::move(pending_.back());
  pending_.pop_back();
  for (const Waiting& w : last.waiting) ShownNoLonger(w);
  return last;
}

void HostDos::DropLastPendingBelow(const std::string& directory) {
  if (pending_.empty()) return;
  const auto below = [&directory](const std::string& path) {
    return path == directory || (path.starts_with(directory) && path[directory.size()] == '/');
  };
  PendingNames& last = pending_.back();
  PendingNames dropped;
  std::vector<Waiting> kept;
  for (Waiting& w : last.waiting) (below(w.directory) ? dropped.waiting : kept).push_back(std::move(w));
  last.waiting = std::move(kept);
  std::erase_if(last.directories, below);
  DropPendingNames(dropped);
}

void HostDos::DropPendingNames(PendingNames& pending) {
  names_.ForgetValidation();
  for (const Waiting& w : pending.waiting) {
    names_.BeforeChange(w.directory);
    Checked(host::Remove(w.temporary));
    names_.AfterChange(w.directory, {});
    host::KeepOnSignal(w.token);
    ShownNoLonger(w);
  }
  pending = {};
}

std::vector<Error> HostDos::CommitPendingNames() {
  // Taken out first, as in CommitNames.
  std::vector<PendingNames> group = std::move(pending_);
  pending_.clear();
  names_.ForgetValidation();
  std::vector<Waiting> all;
  for (const PendingNames& pending : group) all.insert(all.end(), pending.waiting.begin(), pending.waiting.end());
  const Error flushed = FlushWaiting(all);
  std::vector<Error> results(group.size(), kOk);
  for (std::size_t i = 0; i < group.size(); ++i) {
    results[i] = GiveNames(group[i].waiting, flushed);
    unflushed_.insert(group[i].directories.begin(), group[i].directories.end());
  }
  const Error named = FlushNames();
  for (Error& result : results)
    if (result == kOk) result = named;
  return results;
}

Error HostDos::FlushWaiting(const std::vector<Waiting>& waiting) {
  if (waiting.empty()) return kOk;
  // One flush of the whole file system where the host has it: one wait
  // for all the bytes (their write-back began at each close), where a flush
  // of each file would wait for the disk once per file. A second directory
  // on the same file system finds little left to write. Elsewhere each
  // file's flush, back to back.
  bool unsupported = false;
  std::set<std::string> directories;
  std::set<std::uint64_t> volumes;
  // Files of several directories (the runs of a batch given at once): one
  // flush for each file system, told by the volume of a directory.
  const bool several = std::any_of(waiting.begin(), waiting.end(),
                                   [&](const Waiting& w) { return w.directory != waiting.front().directory; });
  for (const Waiting& w : waiting) {
    if (unsupported || !directories.insert(w.directory).second) continue;
    if (host::Info info; several && host::Stat(w.directory, info) == host::Failure::kNone &&
                         !volumes.insert(info.identity.volume).second)
      continue;
    const host::Failure failure = Checked(host::FlushVolume(w.directory));
    if (failure == host::Failure::kUnsupported) {
      unsupported = true;
    } else if (failure != host::Failure::kNone) {
      return ToDos(failure);
    }
  }
  if (!unsupported) return kOk;
  for (const Waiting& w : waiting) {
    host::File file = host::kNoFile;
    host::Failure failure = Checked(host::Open(w.temporary, host::Mode::kRead, file));
    if (failure == host::Failure::kNone) {
      failure = Checked(host::Flush(file));
      host::Close(file);
    }
    if (failure != host::Failure::kNone && failure != host::Failure::kUnsupported) return ToDos(failure);
  }
  return kOk;
}

Error HostDos::FlushNames() {
  while (!unflushed_.empty()) {
    const host::Failure failure = Checked(host::FlushDirectory(*unflushed_.begin()));
    if (failure != host::Failure::kNone && failure != host::Failure::kUnsupported) return ToDos(failure);
    unflushed_.erase(unflushed_.begin());
  }
  return kOk;
}

void HostDos::Exit(int code) {
  SettleConsole();
  CloseAll();  // as DOS closes a program's files; files being created are removed
  // Success only once every name given is on the disk; otherwise the disk
  // failed the run after all, as a failed write would: run-time error 101.
  // Another end keeps its own code, and the files closed before it their names.
  if (CommitNames() != kOk && code == 0) RunError(101);
  std::exit(code);
}

}  // namespace zelm::dos
