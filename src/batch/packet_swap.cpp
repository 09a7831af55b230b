// The swap of a packet's directory, and the leftovers of swaps cut short.
#include "batch/packet_swap.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "batch/host_path.h"
#include "encoding/codepage.h"
#include "host_dos/host.h"
#include "host_dos/name_resolver.h"

namespace fs = std::filesystem;

namespace zelm::batch {

namespace {

constexpr std::string_view kStagingPrefix = ".ZELMBATCH-";
constexpr std::string_view kOldSuffix = ".old";

std::string Join(const std::string& directory, std::string_view name) {
  return directory + "/" + std::string(name);
}

// A name's DOS form with its letters as capitals, as the host layer compares names.
std::string Folded(std::string_view dos) {
  std::string out(dos);
  for (char& c : out) c = static_cast<char>(codepage::UpperCase(static_cast<unsigned char>(c)));
  return out;
}

std::string FoldedHostName(std::string_view hostName) { return Folded(codepage::FromHostName(hostName, '?')); }

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(HostPath(path), error));
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(HostPath(path), error));
}

std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  dos::host::ListDirectory(directory, [&names](std::string_view name) {
    names.emplace_back(name);
    return true;
  });
  return names;
}

// The entry of a directory whose name is `folded` in any letter case; empty when none.
std::string FindFolded(const std::string& directory, const std::string& folded) {
  for (const std::string& name : Names(directory))
    if (FoldedHostName(name) == folded) return name;
  return {};
}

// A whole packet directory holds its packet file, which a conversion writes
// last; one that a link names is whole as the directory it points to is.
bool Whole(const std::string& directory, std::string_view newName) {
  std::error_code error;
  return fs::is_directory(fs::status(HostPath(directory), error)) &&
         !FindFolded(directory, Folded(newName) + ".TST").empty();
}

// The entries of a packet directory that are not the packet's own.
std::vector<std::string> UsersEntries(const std::string& directory, std::string_view newName) {
  std::vector<std::string> users;
  for (const std::string& name : Names(directory))
    if (!PacketOwnFile(directory, name, newName)) users.push_back(name);
  return users;
}

// Writes a directory's entries to the disk; a host or file system that
// cannot flush a directory gives nothing to wait for.
void FlushDirectory(const std::string& directory) { dos::host::FlushDirectory(directory); }

enum class Exchanged { kDone, kUnsupported, kFailed };

// Swaps two entries in one step where the host and its file system can. A
// test sets ZELMBATCH_SWAP=renames to take the way of a host without it.
Exchanged Exchange(const std::string& a, const std::string& b, std::string& message) {
  if (const char* swap = std::getenv("ZELMBATCH_SWAP"); swap != nullptr && std::string_view(swap) == "renames")
    return Exchanged::kUnsupported;
  switch (dos::host::Exchange(a, b)) {
    case dos::host::Failure::kNone: return Exchanged::kDone;
    case dos::host::Failure::kUnsupported: return Exchanged::kUnsupported;
    case dos::host::Failure::kNotFound: message = "одного из каталогов нет"; break;
    case dos::host::Failure::kDiskFull: message = "на диске нет места"; break;
    default: message = "отказано в доступе"; break;
  }
  return Exchanged::kFailed;
}

bool Rename(const std::string& from, const std::string& to) {
  return !Exists(to) && dos::host::Rename(from, to) == dos::host::Failure::kNone;
}

// Renames an entry to another directory. A directory goes to a new parent
// only where its owner may write it (its entry ".." changes): a read-only
// one (copied from a CD) is given that permission for the move and its own
// mode back at once, wherever it then is.
bool Move(const std::string& from, const std::string& to) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(HostPath(from), error);
  const bool locked = !error && fs::is_directory(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none;
  if (locked) {
    fs::permissions(HostPath(from), fs::perms::owner_write, fs::perm_options::add, error);
    if (error) return false;
  }
  const bool moved = Rename(from, to);
  if (locked) fs::permissions(HostPath(moved ? to : from), status.permissions(), fs::perm_options::replace, error);
  return moved;
}

// Moves the named entries from one directory to another; on failure moves
// back those moved and names the first that did not go.
bool Carry(const std::string& from, const std::string& to, const std::vector<std::string>& names,
           std::string& failed) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (Move(Join(from, names[i]), Join(to, names[i]))) continue;
    failed = names[i];
    for (std::size_t j = 0; j < i; ++j) Move(Join(to, names[j]), Join(from, names[j]));
    return false;
  }
  return true;
}

std::string Shown(std::string_view hostName) { return ShownPath("PACKETS/" + ShownName(hostName)); }

}  // namespace

std::string StagingName(std::string_view newName) { return std::string(kStagingPrefix) + std::string(newName); }

bool PacketOwnFile(const std::string& directory, std::string_view hostName, std::string_view newName) {
  if (dos::IsTemporaryName(hostName)) return true;
  if (IsDirectory(Join(directory, hostName))) return false;
  const std::string name = FoldedHostName(hostName);
  const std::string base = Folded(newName) + ".";
  if (!name.starts_with(base)) return false;
  const std::string extension = name.substr(base.size());
  if (extension == "TST") return true;
  if (extension.empty() || extension.size() > 3 || extension[0] == '0') return false;
  for (char c : extension)
    if (c < '0' || c > '9') return false;
  return std::stoi(extension) <= 255;
}

bool PutInPlace(const std::string& target, const std::string& staging, std::string_view newName,
                std::string& message) {
  const std::string packets = HostString(HostPath(target).parent_path());
  const std::vector<std::string> users = UsersEntries(target, newName);
  std::string failed;
  if (!Carry(target, staging, users, failed)) {
    message = "не удалось перенести " + ShownName(failed) + " в новый каталог пакета; прежний остался как был";
    return false;
  }
  if (!users.empty()) {
    FlushDirectory(staging);
    FlushDirectory(target);
  }
  const auto putBack = [&] {
    std::string ignored;
    Carry(staging, target, users, ignored);
  };

  std::string why;
  std::string old = staging;  // where the old packet ends
  switch (Exchange(target, staging, why)) {
    case Exchanged::kDone: break;
    case Exchanged::kFailed:
      putBack();
      message = "новый пакет не встал на место старого: " + why;
      return false;
    case Exchanged::kUnsupported:
      // Two renames: a run cut short between them leaves both copies, which
      // the next run puts right.
      old = staging + std::string(kOldSuffix);
      if (!Rename(target, old)) {
        putBack();
        message = "новый пакет не встал на место старого: не переименован прежний каталог";
        return false;
      }
      if (!Rename(staging, target)) {
        Rename(old, target);
        putBack();
        message = "новый пакет не встал на место старого: не переименован новый каталог";
        return false;
      }
      break;
  }
  std::error_code ignored;
  fs::remove_all(HostPath(old), ignored);
  FlushDirectory(packets);
  return true;
}

bool HasLeftovers(const std::string& packetsHost) {
  for (const std::string& name : Names(packetsHost))
    if (name.starts_with(kStagingPrefix) && IsDirectory(Join(packetsHost, name))) return true;
  return false;
}

std::vector<Leftover> PutRightLeftovers(const std::string& packetsHost, bool dryRun) {
  // The leftovers by packet name: the new copy and the old one.
  struct Pair {
    std::string name;  // the packet's name as the leftover spells it (host bytes)
    std::string fresh, old;
  };
  std::map<std::string, Pair> byName;
  for (const std::string& entry : Names(packetsHost)) {
    if (!entry.starts_with(kStagingPrefix) || !IsDirectory(Join(packetsHost, entry))) continue;
    std::string name = entry.substr(kStagingPrefix.size());
    const bool old = name.ends_with(kOldSuffix);
    if (old) name.resize(name.size() - kOldSuffix.size());
    if (name.empty()) continue;
    Pair& pair = byName[FoldedHostName(name)];
    pair.name = name;
    (old ? pair.old : pair.fresh) = entry;
  }

  std::vector<Leftover> leftovers;
  bool changed = false;
  for (const auto& [folded, pair] : byName) {
    const std::string newName = codepage::FromHostName(pair.name, '?');
    std::string targetName = FindFolded(packetsHost, folded);
    const std::string shownTarget = Shown(targetName.empty() ? pair.name : targetName);
    // What the target directory holds, or would hold once a copy is back.
    std::string targetHolds = targetName.empty() ? std::string() : Join(packetsHost, targetName);
    bool targetWhole = !targetName.empty() && Whole(targetHolds, newName);

    // Where the directory is missing, the copy that goes back is seen to first.
    std::vector<std::string> copies;
    for (const std::string& entry : {pair.fresh, pair.old})
      if (!entry.empty()) copies.push_back(entry);
    if (copies.size() == 2 && targetName.empty() && !Whole(Join(packetsHost, pair.fresh), newName))
      std::swap(copies[0], copies[1]);

    for (const std::string& entry : copies) {
      const std::string path = Join(packetsHost, entry);
      Leftover leftover;
      leftover.shown = Shown(entry);
      leftover.whole = Whole(path, newName);
      leftover.target = shownTarget;
      if (targetName.empty() && leftover.whole) {
        leftover.action = Leftover::Action::kRestored;
        targetName = pair.name;
        targetHolds = path;
        targetWhole = true;
        if (!dryRun) {
          if (Rename(path, Join(packetsHost, targetName))) {
            targetHolds = Join(packetsHost, targetName);
            changed = true;
          } else {
            leftover.action = Leftover::Action::kKept;
            leftover.why = "не удалось переименовать";
            targetName.clear();
            targetWhole = false;
          }
        }
      } else if (!targetWhole) {
        leftover.action = Leftover::Action::kKept;
        leftover.why = targetName.empty() ? "целой копии пакета нет" : shownTarget + " не целый";
      } else {
        // The directory is whole: the leftover goes, once the user's entries
        // in it are carried into the directory.
        const std::vector<std::string> users = UsersEntries(path, newName);
        for (const std::string& name : users)
          if (leftover.why.empty() && !FindFolded(targetHolds, FoldedHostName(name)).empty())
            leftover.why = "в " + shownTarget + " уже есть " + ShownName(name);
        std::string failed;
        if (!leftover.why.empty()) {
          leftover.action = Leftover::Action::kKept;
        } else if (!dryRun && !Carry(path, targetHolds, users, failed)) {
          leftover.action = Leftover::Action::kKept;
          leftover.why = "не удалось перенести " + ShownName(failed);
        } else {
          leftover.action = Leftover::Action::kRemoved;
          for (const std::string& name : users) leftover.carried.push_back(ShownName(name));
          if (!dryRun) {
            if (!users.empty()) FlushDirectory(targetHolds);
            std::error_code ignored;
            fs::remove_all(HostPath(path), ignored);
            changed = true;
          }
        }
      }
      leftovers.push_back(std::move(leftover));
    }
  }
  if (changed) FlushDirectory(packetsHost);
  return leftovers;
}

}  // namespace zelm::batch
