// DOS paths resolved on the host, and host paths in DOS form.
#include "host_dos/name_resolver.h"

#include <algorithm>
#include <utility>

#include "encoding/codepage.h"
#include "host_dos/host_errors.h"

namespace zelm::dos {

namespace {

// Whether two characters differ at most in letter case.
bool SameLetter(char a, char b) {
  return codepage::UpperCase(static_cast<unsigned char>(a)) == codepage::UpperCase(static_cast<unsigned char>(b));
}

// One part (name or extension) of an 8.3 pattern against the same part of a
// name: "?" takes any character or none, "*" the whole rest.
bool MatchPart(std::string_view pattern, std::string_view part) {
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (i >= part.size()) {
      if (pattern[i] != '?') return false;
      continue;
    }
    if (pattern[i] != '?' && !SameLetter(pattern[i], part[i])) return false;
  }
  return part.size() <= pattern.size();
}

bool StatPath(const std::string& path, host::Info& info) {
  return Checked(host::Stat(path, info)) == host::Failure::kNone;
}

constexpr std::string_view kTemporaryPrefix = ".~zc";
constexpr std::size_t kTemporaryDigits = 12;

}  // namespace

bool HasWildcard(std::string_view name) { return name.find_first_of("?*") != std::string_view::npos; }

bool IsForbiddenName(std::string_view name, bool wildcardsAllowed) {
  if (name.empty() || name == "." || name == "..") return true;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || c == '/' || c == '|') return true;
    if (!wildcardsAllowed && (c == '?' || c == '*')) return true;
  }
  return false;
}

std::string FoldedName(std::string_view dosName) {
  std::string folded(dosName);
  for (char& c : folded) c = static_cast<char>(codepage::UpperCase(static_cast<unsigned char>(c)));
  return folded;
}

AbsolutePath MakeAbsolute(std::string_view path, char currentDrive,
                          const std::map<char, std::string>& currentDirectories) {
  AbsolutePath absolute;
  std::string_view rest = path;
  absolute.drive = currentDrive;
  if (path.size() >= 2 && path[1] == ':') {
    absolute.drive = codepage::AsciiUpper(path[0]);
    rest = path.substr(2);
  }
  std::string& full = absolute.names;
  if (rest.empty() || rest[0] != '\\') {
    const auto current = currentDirectories.find(absolute.drive);
    if (current != currentDirectories.end()) full = current->second;
    if (!full.empty() && !rest.empty()) full += '\\';
    full += rest;
  } else {
    full = rest.substr(1);
  }
  if (!full.empty() && full.back() == '\\') {
    full.pop_back();
    absolute.trailingBackslash = true;
  }
  return absolute;
}

bool MatchPattern(std::string_view pattern, std::string_view name) {
  const auto split = [](std::string_view text) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return std::pair{text, std::string_view{}};
    return std::pair{text.substr(0, dot), text.substr(dot + 1)};
  };
  const auto [patternName, patternExtension] = split(pattern);
  const auto [baseName, extension] = split(name);
  return MatchPart(patternName, baseName) && MatchPart(patternExtension, extension);
}

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

namespace {

// Host names between '/' as DOS names between '\\', name by name: each is
// UTF-8, or code page 866 already; "?" for a character without a form.
std::string DosText(std::string_view hostPath) {
  std::string text;
  for (std::size_t start = 0; start <= hostPath.size();) {
    const std::size_t end = std::min(hostPath.find('/', start), hostPath.size());
    if (start > 0) text += '\\';
    text += codepage::FromHostName(hostPath.substr(start, end - start), '?');
    start = end + 1;
  }
  return text;
}

}  // namespace

bool DosFormBelow(const std::string& root, const std::string& hostPath, std::string& below) {
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string rest;
  if (base == "/") {
    if (hostPath.empty() || hostPath[0] != '/') return false;
    rest = hostPath.substr(1);
  } else if (hostPath == base) {
    rest.clear();
  } else if (hostPath.compare(0, base.size() + 1, base + "/") == 0) {
    rest = hostPath.substr(base.size() + 1);
  } else {
    return false;
  }
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find('\\') != std::string::npos) return false;
  below = DosText(rest);
  return true;
}

std::string NoDriveText(const std::string& hostPath) { return DosText(hostPath); }

bool DosNameOf(std::string_view hostName, std::string& dosName) {
  if (codepage::IsValidUtf8(hostName)) {
    if (!codepage::TryFromUtf8(hostName, dosName)) return false;
  } else {
    dosName.assign(hostName);
  }
  return dosName.find('\\') == std::string::npos;
}

std::string TemporaryName(std::uint64_t process, std::uint32_t serial) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name(kTemporaryPrefix);
  // The process's number, then the file's among those it made: names that no
  // other run at the same time can give.
  const std::uint64_t number = (process << 16) | (serial & 0xFFFF);
  for (std::size_t i = kTemporaryDigits; i-- > 0;) name += kDigits[(number >> (4 * i)) & 0xF];
  return name;
}

bool IsTemporaryName(std::string_view hostName) {
  if (hostName.size() != kTemporaryPrefix.size() + kTemporaryDigits || !hostName.starts_with(kTemporaryPrefix))
    return false;
  return hostName.substr(kTemporaryPrefix.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

namespace {

// A host name in a directory listing: its DOS form, and that form in
// capitals as its key. Temporary files are never listed.
bool ListingForm(std::string_view hostName, std::string& form, std::string& key) {
  if (IsTemporaryName(hostName) || !DosNameOf(hostName, form)) return false;
  key = FoldedName(form);
  return true;
}

}  // namespace

NameResolver::NameResolver(const HostDosConfig& config, const Creations& creations)
    : config_(config), creations_(creations), listings_(&ListingForm) {}

bool NameResolver::FindHostName(const std::string& directory, std::string_view dosName, std::string& hostName,
                                host::Info& info, bool& directoryGone) const {
  const std::string exact = codepage::ToUtf8(dosName);
  // A file being created is there under its own name, in its temporary file.
  const auto statName = [&](const std::string& name) {
    const std::string path = JoinHostPath(directory, name);
    const auto created = creations_.find(path);
    return StatPath(created == creations_.end() ? path : created->second, info);
  };
  // A temporary name but for letter case is looked up through the listing,
  // never by itself: a host that ignores letter case would hand over the
  // temporary file.
  std::string lowered = exact;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string folded = FoldedName(dosName);
  // Where the directory's listing is kept, it says first, for the look at
  // the directory itself, whether it holds a name of this key at all: a
  // name that is not there (a new file's) then costs no look of its own.
  DirectoryListings::Found listed = DirectoryListings::Found::kUnreadable;
  std::string listedName;
  bool listedSame = false;
  const bool askedListing = listings_.Kept(directory);
  if (askedListing) {
    listed = listings_.Find(directory, folded, dosName, listedName, listedSame);
    if (listed == DirectoryListings::Found::kUnreadable) {
      directoryGone = true;
      return false;
    }
  }
  if ((!askedListing || listed == DirectoryListings::Found::kName) && !IsTemporaryName(lowered) && statName(exact)) {
    hostName = exact;
    // A host that ignores letter case finds a file being made over under
    // another case by this name too: the same host file as that one's name.
    const std::string prefix = JoinHostPath(directory, "");
    std::string form;
    for (auto created = creations_.lower_bound(prefix); created != creations_.end(); ++created) {
      const std::string_view path = created->first;
      if (!path.starts_with(prefix)) break;
      const std::string_view name = path.substr(prefix.size());
      if (name == exact || name.find('/') != std::string_view::npos) continue;
      if (!DosNameOf(name, form) || FoldedName(form) != folded) continue;
      host::Info target;
      if (StatPath(created->first, target) && target.identity == info.identity) {
        hostName = name;
        return StatPath(created->second, info);
      }
    }
    return true;
  }
  // Otherwise a name whose DOS form is the same (a name in code page 866
  // bytes), else the first in byte order that differs only in letter case.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool found = false, same = false;
    // The listing asked above serves the first attempt.
    const bool reuse = attempt == 0 && askedListing;
    if (reuse) {
      hostName = listedName;
      same = listedSame;
    }
    switch (reuse ? listed : listings_.Find(directory, folded, dosName, hostName, same)) {
      case DirectoryListings::Found::kUnreadable:
        directoryGone = true;
        return false;
      case DirectoryListings::Found::kName:
        found = true;
        break;
      case DirectoryListings::Found::kNone:
        break;
    }
    // Files being created there count under their own names.
    std::string dosForm;
    const std::string prefix = JoinHostPath(directory, "");
    for (auto created = creations_.lower_bound(prefix); !same && created != creations_.end(); ++created) {
      const std::string_view path = created->first;
      if (!path.starts_with(prefix)) break;
      const std::string_view name = path.substr(prefix.size());
      if (name.find('/') != std::string_view::npos || !DosNameOf(name, dosForm)) continue;
      if (dosForm == dosName) {
        hostName = name;
        found = same = true;
      } else if ((!found || name < hostName) && FoldedName(dosForm) == folded) {
        hostName = name;
        found = true;
      }
    }
    if (!found) return false;
    if (statName(hostName)) return true;
    // Renamed or removed since the directory was listed: list it again.
    listings_.Forget(directory);
  }
  return false;
}

Resolved NameResolver::Resolve(std::string_view path, bool wildcardLast) const {
  Resolved r = ResolveOnce(path, wildcardLast);
  // A directory remembered on the way may have been moved since: look again.
  if (r.error != kOk && !r.lastMissing && r.usedKnownDirectory) {
    directories_.clear();
    r = ResolveOnce(path, wildcardLast);
  }
  return r;
}

Resolved NameResolver::ResolveOnce(std::string_view path, bool wildcardLast) const {
  Resolved r;
  if (path.size() > kLongestPath) {
    r.error = kPathNotFound;
    return r;
  }
  const AbsolutePath absolute = MakeAbsolute(path, config_.currentDrive, config_.currentDirectories);
  r.drive = absolute.drive;
  r.trailingBackslash = absolute.trailingBackslash;
  const auto root = config_.drives.find(r.drive);
  if (root == config_.drives.end()) {
    r.error = kPathNotFound;
    return r;
  }
  const std::string& full = absolute.names;

  r.host = root->second;
  r.isRoot = full.empty();
  if (r.isRoot) {
    if (!StatPath(r.host, r.info)) r.error = kPathNotFound;
    return r;
  }
  std::string directoryKey(1, r.drive);  // the drive and the directories so far, as given
  std::string ownKey(1, r.drive);        // the same in capitals
  NameWalk walk(full);
  const auto enterKnown = [&r](const KnownDirectory& known) {
    r.host = known.host;
    r.dosDirectory = known.dos;
    r.usedKnownDirectory = true;
  };
  // A path into a directory found before starts there: every name on the
  // way passed the checks below when it was found, and led where it does.
  if (const std::size_t split = full.rfind('\\'); split != std::string::npos) {
    const std::string_view way = std::string_view(full).substr(0, split);
    std::string wayKey = directoryKey;
    wayKey += '\\';
    wayKey += way;
    if (const auto known = directories_.find(wayKey); known != directories_.end()) {
      enterKnown(known->second);
      directoryKey = std::move(wayKey);
      ownKey += '\\';
      ownKey += FoldedName(way);
      walk = NameWalk(std::string_view(full).substr(split + 1));
    }
  }
  std::string_view name;
  bool last = false;
  while (walk.Next(name, last)) {
    if (IsForbiddenName(name, wildcardLast && last)) {
      r.error = kPathNotFound;
      return r;
    }
    r.parent = r.host;
    if (last && HasWildcard(name)) {
      r.pattern = name;
      return r;
    }
    if (!host::NameAllowed(codepage::ToUtf8(name))) {
      r.error = kPathNotFound;
      return r;
    }
    // The host's own directories, and those on their way, are themselves.
    ownKey += '\\';
    ownKey += FoldedName(name);
    if (const auto own = OwnDirectories().find(ownKey); own != OwnDirectories().end()) {
      if (!last || (StatPath(own->second, r.info) && r.info.directory)) {
        r.host = own->second;
        std::string dosName;
        DosNameOf(std::string_view(r.host).substr(r.host.rfind('/') + 1), dosName);
        if (!r.dosDirectory.empty()) r.dosDirectory += '\\';
        r.dosDirectory += dosName;
        if (last) break;
        directoryKey += '\\';
        directoryKey += name;
        directories_.emplace(directoryKey, KnownDirectory{r.host, r.dosDirectory});
        continue;
      }
    }
    if (!last) {
      directoryKey += '\\';
      directoryKey += name;
      if (const auto known = directories_.find(directoryKey); known != directories_.end()) {
        enterKnown(known->second);
        continue;
      }
    }
    std::string hostName;
    bool directoryGone = false;
    if (!FindHostName(r.host, name, hostName, r.info, directoryGone)) {
      if (last && !directoryGone) {
        r.lastMissing = true;
        r.error = kFileNotFound;
        r.host = JoinHostPath(r.host, codepage::ToUtf8(name));
      } else {
        r.error = kPathNotFound;
      }
      return r;
    }
    const std::string hostPath = JoinHostPath(r.host, hostName);
    if (const auto created = creations_.find(hostPath); created != creations_.end()) r.created = created->second;
    r.host = hostPath;
    std::string dosName;
    DosNameOf(hostName, dosName);  // found by its code page 866 form
    if (!r.dosDirectory.empty()) r.dosDirectory += '\\';
    r.dosDirectory += dosName;
    if (last) break;
    if (!r.info.directory) {
      r.error = kPathNotFound;
      return r;
    }
    directories_.emplace(directoryKey, KnownDirectory{r.host, r.dosDirectory});
  }
  if (r.trailingBackslash && !r.info.directory) r.error = kPathNotFound;
  return r;
}

const std::map<std::string, std::string>& NameResolver::OwnDirectories() const {
  if (ownDirectoriesKnown_) return ownDirectories_;
  ownDirectoriesKnown_ = true;
  for (const std::string& own : config_.ownDirectories) {
    for (const auto& [drive, root] : config_.drives) {
      std::string below;
      if (!DosFormBelow(root, own, below) || below.empty()) continue;
      // Each directory on the way, by its DOS path in capitals; the names
      // of `below` are those of the host path below the root, one for one.
      std::string base = root;
      while (base.size() > 1 && base.back() == '/') base.pop_back();
      std::string_view rest = std::string_view(own).substr(base == "/" ? 1 : base.size() + 1);
      std::string key(1, drive), host = base;
      for (std::size_t start = 0, hostStart = 0; start <= below.size();) {
        const std::size_t end = std::min(below.find('\\', start), below.size());
        const std::size_t hostEnd = std::min(rest.find('/', hostStart), rest.size());
        key += '\\';
        key += FoldedName(std::string_view(below).substr(start, end - start));
        host = JoinHostPath(host, rest.substr(hostStart, hostEnd - hostStart));
        ownDirectories_.emplace(key, host);
        start = end + 1;
        hostStart = hostEnd + 1;
      }
    }
  }
  return ownDirectories_;
}

std::string NameResolver::HostToDos(const std::string& hostPath) const {
  std::string best;
  std::size_t bestRoot = 0;
  for (const auto& [drive, root] : config_.drives) {
    std::string below;
    if (root.size() >= bestRoot && DosFormBelow(root, hostPath, below)) {
      best = std::string{drive, ':', '\\'} + below;
      bestRoot = root.size();
    }
  }
  return best;
}

}  // namespace zelm::dos
