// DOS paths resolved on the host, and host paths in DOS form.
#include "platform/name_resolver.h"

#include <algorithm>
#include <utility>

#include "platform/codepage.h"

namespace zelm::dos {

namespace {

// Whether two characters differ at most in letter case.
bool SameLetter(char a, char b) {
  // Letters of code page 866 lie above 127 and would be negative in a signed char, hence the
  // casts.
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
  // Without "*" the part may not be longer than the pattern, so "A?" does not match "ABC".
  return part.size() <= pattern.size();
}

bool StatPath(const std::string& path, host::Info& info) { return host::Stat(path, info) == host::Failure::kNone; }

}  // namespace

bool HasWildcard(std::string_view name) { return name.find_first_of("?*") != std::string_view::npos; }

bool IsForbiddenName(std::string_view name, bool wildcardsAllowed) {
  // Since "." and ".." are refused, a DOS path cannot climb above the drive's root by its own
  // components.
  if (name.empty() || name == "." || name == "..") return true;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // "/" separates names on the host, so one DOS name holding it would reach into another
    // directory. The unsigned byte keeps letters above 127 from counting as control characters.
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
  // A path without a leading backslash starts from its drive's own current directory: with "WORK"
  // current, "A.TXT" becomes "WORK\A.TXT" and "\A.TXT" becomes "A.TXT". A bare "B:" names the
  // current directory of B.
  if (rest.empty() || rest[0] != '\\') {
    const auto current = currentDirectories.find(absolute.drive);
    if (current != currentDirectories.end()) full = current->second;
    // The separator goes in only between two non-empty parts, so the result does not begin with a
    // backslash at the root or gain one after a bare drive.
    if (!full.empty() && !rest.empty()) full += '\\';
    full += rest;
  } else {
    full = rest.substr(1);
  }
  // The backslash is removed but remembered, because it demands a directory: Resolve checks that,
  // and Create refuses such a name when it is missing.
  if (!full.empty() && full.back() == '\\') {
    full.pop_back();
    absolute.trailingBackslash = true;
  }
  return absolute;
}

bool MatchPattern(std::string_view pattern, std::string_view name) {
  const auto split = [](std::string_view text) {
    // Splits at the first dot, and a missing extension counts as an empty one. So "*" matches
    // "README" but not "A.TXT", while "*.*" matches both.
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
  // Keeps the root "/" from giving a double slash: "/" and "a" make "/a".
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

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
    // Comparing with the slash included keeps "/srv/data2" from passing as lying below
    // "/srv/data".
    rest = hostPath.substr(base.size() + 1);
  } else {
    return false;
  }
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  // A backslash inside a host name would read as a separator in the DOS form and name something
  // else.
  if (rest.find('\\') != std::string::npos) return false;
  if (!codepage::TryFromUtf8(rest, below)) return false;
  for (char& c : below)
    if (c == '/') c = '\\';
  return true;
}

bool NameResolver::FindHostName(const std::string& directory, std::string_view dosName, std::string& hostName,
                                host::Info& info, bool& directoryGone) const {
  // The exact spelling is tried first: it spares the listing, and it lets names differing only in
  // case be told apart.
  const std::string exact = codepage::ToUtf8(dosName);
  if (StatPath(JoinHostPath(directory, exact), info)) {
    hostName = exact;
    return true;
  }
  const std::string folded = FoldedName(dosName);
  bool found = false;
  std::string dosForm;
  const host::Failure listed = host::ListDirectory(directory, [&](std::string_view name) {
    // Of several names that match, the smallest in byte order is kept, so the answer does not
    // depend on the listing's order: "FILE.TXT" finds "File.txt" before "file.txt".
    if (found && name >= hostName) return true;
    if (codepage::TryFromUtf8(name, dosForm) && FoldedName(dosForm) == folded) {
      hostName = name;
      found = true;
    }
    return true;
  });
  if (listed != host::Failure::kNone) {
    // Tells a directory that cannot be listed from a name that is absent, so that Resolve does not
    // offer the path for creation.
    directoryGone = true;
    return false;
  }
  return found && StatPath(JoinHostPath(directory, hostName), info);
}

Resolved NameResolver::Resolve(std::string_view path, bool wildcardLast) const {
  Resolved r = ResolveOnce(path, wildcardLast);
  // A directory remembered on the way may have been moved since: look again.
  if (r.error != kOk && !r.lastMissing && r.usedKnownDirectory) {
    // All entries go, since those below a moved directory are stale too. The second walk looks
    // each component up on the host.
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
  NameWalk walk(full);
  std::string_view name;
  bool last = false;
  while (walk.Next(name, last)) {
    // Wildcards pass only in the last component, and only when the caller asked for them.
    if (IsForbiddenName(name, wildcardLast && last)) {
      r.error = kPathNotFound;
      return r;
    }
    // Set before r.host moves on, so that with a pattern it is the directory FindFirst has to
    // list.
    r.parent = r.host;
    if (last && HasWildcard(name)) {
      r.pattern = name;
      return r;
    }
    if (!host::NameAllowed(codepage::ToUtf8(name))) {
      r.error = kPathNotFound;
      return r;
    }
    // Only directories on the way are remembered; the last component is looked up afresh each
    // time, which also fills r.info for the caller.
    if (!last) {
      directoryKey += '\\';
      directoryKey += name;
      if (const auto known = directories_.find(directoryKey); known != directories_.end()) {
        r.host = known->second.host;
        r.dosDirectory = known->second.dos;
        r.usedKnownDirectory = true;
        continue;
      }
    }
    std::string hostName;
    bool directoryGone = false;
    if (!FindHostName(r.host, name, hostName, r.info, directoryGone)) {
      // Here all directories were found and just the last name is absent. r.host then becomes the
      // path at which Create or MakeDirectory makes it, spelled as given.
      if (last && !directoryGone) {
        r.lastMissing = true;
        r.error = kFileNotFound;
        r.host = JoinHostPath(r.host, codepage::ToUtf8(name));
      } else {
        r.error = kPathNotFound;
      }
      return r;
    }
    r.host = JoinHostPath(r.host, hostName);
    std::string dosName;
    codepage::TryFromUtf8(hostName, dosName);  // found by its code page 866 form
    if (!r.dosDirectory.empty()) r.dosDirectory += '\\';
    r.dosDirectory += dosName;
    if (last) break;
    if (!r.info.directory) {
      r.error = kPathNotFound;
      return r;
    }
    // Stored once the name has proved to be a directory. Failures are not remembered, so a
    // directory made later is found.
    directories_.emplace(directoryKey, KnownDirectory{r.host, r.dosDirectory});
  }
  // "A.TXT\" asks for a directory, so it fails when the name found is a file.
  if (r.trailingBackslash && !r.info.directory) r.error = kPathNotFound;
  return r;
}

std::string NameResolver::HostToDos(const std::string& hostPath) const {
  std::string best;
  std::size_t bestRoot = 0;
  for (const auto& [drive, root] : config_.drives) {
    std::string below;
    // The longest root wins: with C on "/" and D on "/srv", "/srv/a" becomes "D:\a" and not
    // "C:\srv\a". Between roots of equal length the later letter is taken.
    if (root.size() >= bestRoot && DosFormBelow(root, hostPath, below)) {
      best = std::string{drive, ':', '\\'} + below;
      bestRoot = root.size();
    }
  }
  return best;
}

}  // namespace zelm::dos
