// DOS paths to host paths: a DOS path is resolved below its drive's root one
// name at a time, each name matched against the host directory (the exact
// name first, then one that differs only in letter case); and host paths
// back to DOS paths. The same on every host: the host is reached only
// through host_dos/host.h.
#pragma once

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "host_dos/directory_listings.h"
#include "dos/dos.h"
#include "host_dos/host.h"
#include "host_dos/host_config.h"

namespace zelm::dos {

// Where a DOS path leads on the host.
struct Resolved {
  Error error = kOk;          // kFileNotFound with lastMissing: only the last part is missing
  bool lastMissing = false;
  bool trailingBackslash = false;
  bool isRoot = false;
  char drive = 'C';
  std::string host;           // the entry's host path (or where a missing one would be)
  std::string parent;         // host path of the directory that holds it
  std::string pattern;        // a wildcard last part, when one was allowed and given
  bool usedKnownDirectory = false;
  std::string dosDirectory;   // the entry's DOS path below the root, host names
  std::string created;        // a file still being created under `host`: its temporary file
  host::Info info;
};

// Files being created: the host path they will have -> the host path of the
// temporary file that holds them until they are closed.
using Creations = std::map<std::string, std::string>;

class NameResolver {
 public:
  // The configuration stays the caller's; the resolver reads it at each call.
  // The creations stay the caller's too: a file being created is found
  // under its own name, its temporary file never.
  NameResolver(const HostDosConfig& config, const Creations& creations);

  // Resolves a DOS path; wildcardLast lets its last part be a search pattern.
  Resolved Resolve(std::string_view path, bool wildcardLast) const;

  // The DOS form of a host path ("C:\DIR\FILE"), or empty when no drive
  // holds it; a character without a code page 866 form shows as "?".
  std::string HostToDos(const std::string& hostPath) const;

  // The DOS layer is about to change the host directory `directory`, and
  // has just changed it (making `madeName`, when that is not empty): the
  // directory's listing, if it keeps one, follows.
  void BeforeChange(const std::string& directory) const { Listings().BeforeChange(directory); }
  void AfterChange(const std::string& directory, std::string_view madeName) const {
    Listings().AfterChange(directory, madeName);
  }
  // The same after several changes one after another (renames into it).
  void AfterChanges(const std::string& directory, std::span<const std::string_view> madeNames) const {
    Listings().AfterChanges(directory, madeNames);
  }

  // Keeps its listings in `shared` (another resolver's, which outlives this
  // one) rather than its own: one process that lays DOS after DOS over the
  // same directories lists each of them once.
  void ShareListings(const NameResolver& shared) const {
    shared_ = &shared.Listings();
    shared_->ForgetValidation();
  }
  void ForgetValidation() const { Listings().ForgetValidation(); }
  // Several threads use the listings from here on, until called with false.
  void ListingsServeThreads(bool threads) const { Listings().ServeThreads(threads); }
  DirectoryListings::OutsideChange ChangeOutside() const { return Listings().ChangeOutside(); }

 private:
  Resolved ResolveOnce(std::string_view path, bool wildcardLast) const;
  // The host name in a directory that a DOS name selects: the exact name,
  // or else the first (in byte order) that differs only in letter case.
  // directoryGone: the directory itself could not be read.
  bool FindHostName(const std::string& directory, std::string_view dosName, std::string& hostName, host::Info& info,
                    bool& directoryGone) const;

  // The own directories of the configuration by their DOS path in capitals
  // (drive letter, then each name behind a backslash).
  const std::map<std::string, std::string>& OwnDirectories() const;

  const HostDosConfig& config_;
  const Creations& creations_;
  mutable std::map<std::string, std::string> ownDirectories_;
  mutable bool ownDirectoriesKnown_ = false;
  // Directories found on the way of a path, so that the next path through
  // them costs no host call: drive letter, then the DOS names as given,
  // each behind a backslash -> where they are.
  struct KnownDirectory {
    std::string host;
    std::string dos;
  };
  mutable std::map<std::string, KnownDirectory> directories_;
  // What the directories looked in by letter case hold.
  mutable DirectoryListings listings_;
  mutable DirectoryListings* shared_ = nullptr;
  DirectoryListings& Listings() const { return shared_ != nullptr ? *shared_ : listings_; }
};

// The longest DOS path text; one of 255 bytes is a cut join and names nothing.
inline constexpr std::size_t kLongestPath = 254;

// A DOS path made absolute: its drive (a capital) and the names below the
// drive's root joined by backslashes, without a leading or closing one.
struct AbsolutePath {
  char drive = 'C';
  std::string names;
  bool trailingBackslash = false;  // the path closed with a backslash
};
// Puts the drive's current directory in front of a relative path.
AbsolutePath MakeAbsolute(std::string_view path, char currentDrive,
                          const std::map<char, std::string>& currentDirectories);

// The names of an absolute path's `names`, one after another.
class NameWalk {
 public:
  explicit NameWalk(std::string_view names) : names_(names) {}
  // The next name and whether it is the last; false once all were given.
  bool Next(std::string_view& name, bool& last) {
    if (start_ > names_.size()) return false;
    const std::size_t end = std::min(names_.find('\\', start_), names_.size());
    name = names_.substr(start_, end - start_);
    last = end == names_.size();
    start_ = end + 1;
    return true;
  }

 private:
  std::string_view names_;
  std::size_t start_ = 0;
};

// A name that no DOS path may hold: empty, ".", "..", control characters,
// "/", the stand-in "|" for characters without a code page 866 form, and
// wildcards unless they are allowed.
bool IsForbiddenName(std::string_view name, bool wildcardsAllowed);
bool HasWildcard(std::string_view name);
// A DOS name with every letter as a capital: names equal in this form differ
// only in letter case.
std::string FoldedName(std::string_view dosName);

// Whether a DOS name matches an 8.3 search pattern, letter case ignored.
bool MatchPattern(std::string_view pattern, std::string_view name);

// A host path joined with one more name.
std::string JoinHostPath(const std::string& directory, std::string_view name);

// The DOS form, below a drive's root, of a host path under that root; a
// character without a code page 866 form shows as "?".
bool DosFormBelow(const std::string& root, const std::string& hostPath, std::string& below);

// The text by which DOS shows a host path below no drive (a share
// "//server/share/...", a volume path): the host's own, with backslashes,
// in code page 866 ("?" for a character without a form there). It names
// nothing: a DOS path that starts with two backslashes has an empty name.
std::string NoDriveText(const std::string& hostPath);

// The DOS name of a host name, or false when it has none that a DOS path
// could hold (a character without a code page 866 form, a backslash).
bool DosNameOf(std::string_view hostName, std::string& dosName);

// The names of the temporary files that hold files being created: one fixed
// pattern, which no DOS call ever sees.
std::string TemporaryName(std::uint64_t process, std::uint32_t serial);
bool IsTemporaryName(std::string_view hostName);

}  // namespace zelm::dos
