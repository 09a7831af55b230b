// The DOS in memory. Paths are taken apart and names checked exactly as the
// host DOS does it (host_dos/name_resolver.h), so both refuse the same paths.
#include "memory_dos/memory_dos.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "encoding/codepage.h"
#include "host_dos/host.h"
#include "host_dos/name_resolver.h"

namespace zelm::dos {

namespace {

// Serves the DOS calls from one tree of Node objects per drive. A path goes through Find, which
// walks the tree and returns a Found record; Create, Open, the directory calls and the outside
// accessors decide by its error, node and parent. PutDirectory walks by itself, because it adds
// what is missing. Create and Open pass the node to Adopt, which gives out a handle, and Read,
// Write, Seek and Close get back to it through File. Tree and handles share the nodes, so two
// handles on one file see the same bytes but keep separate positions.
constexpr Handle kFirstFileHandle = 5;  // 0..4 are the standard devices
// No file grows past this: a write there is short, as on a full disk.
constexpr std::int64_t kFileSizeLimit = 16 << 20;

}  // namespace

struct MemoryDos::Node {
  bool directory = false;
  bool readOnly = false;
  std::string bytes;
  std::map<std::string, std::shared_ptr<Node>> entries;  // a directory's, by DOS name

  // The entry a DOS name selects: the exact name, or else the first in byte
  // order that differs only in letter case.
  std::map<std::string, std::shared_ptr<Node>>::iterator Lookup(std::string_view name) {
    // With "Foo" and "foo" stored, "foo" gets its exact match, while "FOO" gets "Foo", which comes
    // first in byte order.
    const auto exact = entries.find(std::string(name));
    if (exact != entries.end()) return exact;
    const std::string folded = FoldedName(name);
    return std::find_if(entries.begin(), entries.end(),
                        [&folded](const auto& entry) { return FoldedName(entry.first) == folded; });
  }
};

struct MemoryDos::OpenFile {
  std::shared_ptr<Node> node;
  bool readable = false;
  bool writable = false;
  std::int64_t position = 0;
};

// What Find learned about a path. node is null for a missing entry and parent is null for the
// root, so test error and isRoot before using them. parent is a bare pointer into the tree, valid
// only while that directory exists.
struct MemoryDos::Found {
  Error error = kOk;  // kFileNotFound with lastMissing: only the last part is missing
  bool lastMissing = false;
  bool trailingBackslash = false;
  bool isRoot = false;
  char drive = 'C';
  std::shared_ptr<Node> node;  // the entry, when found
  Node* parent = nullptr;      // the directory that holds it (or would)
  std::string name;            // its name there: as stored, or as given when missing
  std::string pattern;         // a wildcard last part, when one was allowed and given
  std::string dosDirectory;    // the entry's DOS path below the root, stored names
};

MemoryDos::MemoryDos(std::string_view driveLetters) {
  for (char letter : driveLetters) {
    auto root = std::make_shared<Node>();
    root->directory = true;
    drives_.emplace(codepage::AsciiUpper(letter), std::move(root));
  }
  if (!driveLetters.empty()) currentDrive_ = codepage::AsciiUpper(driveLetters.front());
}

// Defined here because destroying files_ needs the complete OpenFile, which the header only
// declares.
MemoryDos::~MemoryDos() = default;

// Descends from the drive's root one name at a time, with f.node the entry reached so far, and
// changes nothing in the tree. A missing part before the last gives kPathNotFound; a missing last
// part sets lastMissing, and parent and name then tell Create and MakeDirectory where to add it.
MemoryDos::Found MemoryDos::Find(std::string_view path, bool wildcardLast) const {
  Found f;
  if (path.size() > kLongestPath) {
    f.error = kPathNotFound;
    return f;
  }
  const AbsolutePath absolute = MakeAbsolute(path, currentDrive_, currentDirectories_);
  f.drive = absolute.drive;
  f.trailingBackslash = absolute.trailingBackslash;
  const auto root = drives_.find(f.drive);
  if (root == drives_.end()) {
    f.error = kPathNotFound;
    return f;
  }
  f.node = root->second;
  const std::string& full = absolute.names;
  f.isRoot = full.empty();
  if (f.isRoot) return f;
  NameWalk walk(full);
  std::string_view name;
  bool last = false;
  while (walk.Next(name, last)) {
    if (IsForbiddenName(name, wildcardLast && last)) {
      f.error = kPathNotFound;
      return f;
    }
    f.parent = f.node.get();
    if (last && HasWildcard(name)) {
      f.pattern = name;
      return f;
    }
    const auto entry = f.parent->Lookup(name);
    if (entry == f.parent->entries.end()) {
      f.node.reset();
      if (last) {
        f.lastMissing = true;
        f.error = kFileNotFound;
        f.name = name;
      } else {
        f.error = kPathNotFound;
      }
      return f;
    }
    f.node = entry->second;
    f.name = entry->first;
    if (!f.dosDirectory.empty()) f.dosDirectory += '\\';
    f.dosDirectory += entry->first;
    if (last) break;
    if (!f.node->directory) {
      f.error = kPathNotFound;
      return f;
    }
  }
  if (f.trailingBackslash && !f.node->directory) f.error = kPathNotFound;
  return f;
}

Error MemoryDos::Adopt(std::shared_ptr<Node> node, bool readable, bool writable, Handle& handle) {
  // Takes the lowest free slot: with 5, 6 and 7 open, closing 6 makes the next handle 6. The first
  // file grows files_ to six slots, of which 0..4 stay empty.
  std::size_t slot = kFirstFileHandle;
  while (slot < files_.size() && files_[slot]) ++slot;
  if (slot > SHRT_MAX) return kTooManyOpenFiles;
  if (slot >= files_.size()) files_.resize(slot + 1);
  files_[slot] = std::make_unique<OpenFile>(OpenFile{std::move(node), readable, writable, 0});
  handle = static_cast<Handle>(slot);
  return kOk;
}

MemoryDos::OpenFile* MemoryDos::File(Handle handle) {
  if (handle < kFirstFileHandle || static_cast<std::size_t>(handle) >= files_.size()) return nullptr;
  return files_[static_cast<std::size_t>(handle)].get();
}

Error MemoryDos::Create(std::string_view path, Handle& handle) {
  Found f = Find(path, false);
  if (f.lastMissing && !f.trailingBackslash) {
    auto node = std::make_shared<Node>();
    f.parent->entries.emplace(f.name, node);
    return Adopt(std::move(node), true, true, handle);
  }
  // lastMissing is still set here only for a missing name with a trailing backslash, such as NEW\,
  // which counts as a missing directory.
  if (f.error != kOk) return f.lastMissing ? kPathNotFound : f.error;
  if (f.isRoot || f.node->directory || f.node->readOnly) return kAccessDenied;
  f.node->bytes.clear();
  return Adopt(std::move(f.node), true, true, handle);
}

Error MemoryDos::Open(std::string_view path, Access access, Handle& handle) {
  Found f = Find(path, false);
  if (f.error != kOk) return f.error;
  if (f.isRoot || f.node->directory) return kAccessDenied;
  if (access != kRead && f.node->readOnly) return kAccessDenied;
  // kRead gives a readable handle, kWrite a writable one, any other value both. Write looks only
  // at this flag, so a later SetReadOnly does not affect a handle already open.
  return Adopt(std::move(f.node), access != kWrite, access != kRead, handle);
}

Error MemoryDos::Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  OpenFile* file = File(handle);
  if (file == nullptr) return kInvalidHandle;
  if (count == 0) return kOk;
  if (!file->readable) return kInvalidHandle;  // as the host refuses a read on a write-only file
  const std::string& bytes = file->node->bytes;
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  // Seek, or a truncation through another handle, can leave the position past the end; that is
  // success with done 0. Otherwise the rest limits the count: 10 bytes, position 7 and count 5
  // give 3.
  if (file->position >= size) return kOk;
  done = static_cast<std::uint16_t>(std::min<std::int64_t>(count, size - file->position));
  std::memcpy(buffer, bytes.data() + file->position, done);
  file->position += done;
  return kOk;
}

Error MemoryDos::Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  OpenFile* file = File(handle);
  if (file == nullptr) return kInvalidHandle;
  if (!file->writable) return kAccessDenied;
  std::string& bytes = file->node->bytes;
  if (count == 0) {  // cuts (or extends) the file at the file position
    // At position 2 a 4-byte file is cut to 2 bytes; at position 10 it grows to 10 with zero
    // bytes. Seek accepts positions far above the limit, hence this test.
    if (file->position > kFileSizeLimit) return kAccessDenied;
    bytes.resize(static_cast<std::size_t>(file->position));
    return kOk;
  }
  // max keeps the room from going negative past the limit. Ten bytes below it, a count of 100
  // writes 10; at the limit done is 0 and the result still kOk.
  const std::int64_t room = std::max<std::int64_t>(0, kFileSizeLimit - file->position);
  done = static_cast<std::uint16_t>(std::min<std::int64_t>(count, room));
  if (done == 0) return kOk;
  const auto end = static_cast<std::size_t>(file->position + done);
  // Fills a gap with zeros: 3 bytes written at position 10 of a 4-byte file make it 13 long, with
  // 4..9 zero.
  if (bytes.size() < end) bytes.resize(end);
  std::memcpy(bytes.data() + file->position, buffer, done);
  file->position += done;
  return kOk;
}

Error MemoryDos::Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) {
  OpenFile* file = File(handle);
  if (file == nullptr) return kInvalidHandle;
  const std::int64_t size = static_cast<std::int64_t>(file->node->bytes.size());
  const std::int64_t base = origin == kFromStart ? 0 : origin == kFromCurrent ? file->position : size;
  // The 64-bit sum cannot overflow, so the range test sees the true target. A target past the end
  // is accepted without growing the file; a refused one leaves the position as it was.
  const std::int64_t target = base + offset;
  if (target < 0 || target > INT32_MAX) return kAccessDenied;
  file->position = target;
  position = static_cast<std::int32_t>(target);
  return kOk;
}

Error MemoryDos::Close(Handle handle) {
  if (File(handle) == nullptr) return kInvalidHandle;
  // Only empties the slot. files_ does not shrink, so other handles keep their index and Adopt can
  // reuse this one.
  files_[static_cast<std::size_t>(handle)].reset();
  return kOk;
}

void MemoryDos::SelectDrive(char drive) {
  drive = codepage::AsciiUpper(drive);
  if (drives_.count(drive) != 0) currentDrive_ = drive;
}

Error MemoryDos::CurrentDirectory(char drive, std::string& directory) {
  drive = codepage::AsciiUpper(drive);
  if (drives_.count(drive) == 0) return kInvalidDrive;
  const auto current = currentDirectories_.find(drive);
  directory = current == currentDirectories_.end() ? std::string() : current->second;
  return kOk;
}

Error MemoryDos::ChangeDirectory(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && drives_.count(codepage::AsciiUpper(path[0])) == 0) return kInvalidDrive;
  const Found f = Find(path, false);
  if (f.error != kOk || !f.node->directory) return kPathNotFound;
  // Kept in the tree's own spelling, without drive or leading backslash; the root is the empty
  // string. The current drive stays the same even when the path names another one.
  currentDirectories_[f.drive] = f.dosDirectory;
  return kOk;
}

Error MemoryDos::MakeDirectory(std::string_view path) {
  const Found f = Find(path, false);
  if (f.error == kOk) return kAccessDenied;
  if (!f.lastMissing) return f.error;
  auto node = std::make_shared<Node>();
  node->directory = true;
  f.parent->entries.emplace(f.name, std::move(node));
  return kOk;
}

Error MemoryDos::FindFirst(std::string_view path, std::uint8_t attributes) {
  const auto selected = [attributes](const Node& node) {
    return !node.directory || (attributes & kAttrDirectory) != 0;
  };
  const Found f = Find(path, true);
  // Errors come this way too, since Find sets pattern only once the directories before it are
  // found.
  if (f.pattern.empty()) {
    if (f.error != kOk) return f.error;
    if (f.isRoot) return kFileNotFound;
    return selected(*f.node) ? kOk : kFileNotFound;
  }
  for (const auto& [name, node] : f.parent->entries)
    if (MatchPattern(f.pattern, name) && selected(*node)) return kOk;
  return kNoMoreFiles;
}

void MemoryDos::Exit(int code) {
  files_.clear();
  host::WriteConsole(output_);  // what the run printed, for whoever watches the process end
  std::exit(code);
}

bool MemoryDos::PutDirectory(std::string_view path) {
  const AbsolutePath absolute = MakeAbsolute(path, currentDrive_, currentDirectories_);
  const auto root = drives_.find(absolute.drive);
  if (root == drives_.end()) return false;
  Node* node = root->second.get();
  const std::string& full = absolute.names;
  if (full.empty()) return true;
  NameWalk walk(full);
  std::string_view name;
  bool last = false;
  while (walk.Next(name, last)) {
    if (IsForbiddenName(name, false)) return false;
    // Uses find, not Lookup, so a name that differs from a stored one only in case makes a second
    // entry. Directories already made stay when a later part fails.
    auto entry = node->entries.find(std::string(name));
    if (entry == node->entries.end()) {
      auto directory = std::make_shared<Node>();
      directory->directory = true;
      entry = node->entries.emplace(std::string(name), std::move(directory)).first;
    }
    node = entry->second.get();
    if (!node->directory) return false;
  }
  return true;
}

bool MemoryDos::PutFile(std::string_view path, std::string_view bytes) {
  const std::size_t cut = path.find_last_of("\\:");
  const std::string_view directory = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
  const std::string_view name = path.substr(cut == std::string_view::npos ? 0 : cut + 1);
  if (IsForbiddenName(name, false) || !PutDirectory(directory)) return false;
  const Found f = Find(directory, false);
  if (f.error != kOk || !f.node->directory) return false;
  // operator[] adds a null pointer for a new name, which must be filled at once because Find
  // dereferences the entries it meets. An existing file keeps its node, so open handles see the
  // new bytes.
  std::shared_ptr<Node>& file = f.node->entries[std::string(name)];
  if (!file) file = std::make_shared<Node>();
  if (file->directory) return false;
  file->bytes.assign(bytes);
  return true;
}

bool MemoryDos::SetReadOnly(std::string_view path, bool readOnly) {
  const Found f = Find(path, false);
  if (f.error != kOk || f.isRoot || f.node->directory) return false;
  f.node->readOnly = readOnly;
  return true;
}

bool MemoryDos::Remove(std::string_view path) {
  const Found f = Find(path, false);
  if (f.error != kOk || f.isRoot) return false;
  // f.name is the stored spelling, so a path in another letter case still erases the right entry.
  f.parent->entries.erase(f.name);
  return true;
}

std::optional<std::string> MemoryDos::FileBytes(std::string_view path) const {
  const Found f = Find(path, false);
  if (f.error != kOk || f.isRoot || f.node->directory) return std::nullopt;
  return f.node->bytes;
}

std::optional<bool> MemoryDos::IsReadOnly(std::string_view path) const {
  const Found f = Find(path, false);
  if (f.error != kOk || f.isRoot || f.node->directory) return std::nullopt;
  return f.node->readOnly;
}

std::optional<std::vector<std::string>> MemoryDos::Names(std::string_view path) const {
  const Found f = Find(path, false);
  if (f.error != kOk || !f.node->directory) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& entry : f.node->entries) names.push_back(entry.first);
  return names;
}

int MemoryDos::OpenHandles() const {
  // Closed handles leave null slots behind, so the size of files_ would count too many.
  return static_cast<int>(std::count_if(files_.begin(), files_.end(), [](const auto& file) { return file != nullptr; }));
}

}  // namespace zelm::dos
