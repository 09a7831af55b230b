// DOS paths to host paths: a DOS path is resolved below its drive's root one
// name at a time, each name matched against the host directory (the exact
// name first, then one that differs only in letter case); and host paths
// back to DOS paths. The same on every host: the host is reached only
// through platform/host.h.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/directory_listings.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/host_config.h"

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
  host::Info info;
};

class NameResolver {
 public:
  // The configuration stays the caller's; the resolver reads it at each call.
  explicit NameResolver(const HostDosConfig& config);

  // Resolves a DOS path; wildcardLast lets its last part be a search pattern.
  Resolved Resolve(std::string_view path, bool wildcardLast) const;

  // The DOS form of a host path ("C:\DIR\FILE"), or empty when no drive
  // holds it or a name has no code page 866 form.
  std::string HostToDos(const std::string& hostPath) const;

  // The DOS layer has just made `hostName` in the host directory
  // `directory`, right after resolving that name there.
  void Made(const std::string& directory, std::string_view hostName) const { listings_.Made(directory, hostName); }

 private:
  Resolved ResolveOnce(std::string_view path, bool wildcardLast) const;
  // The host name in a directory that a DOS name selects: the exact name,
  // or else the first (in byte order) that differs only in letter case.
  // directoryGone: the directory itself could not be read.
  bool FindHostName(const std::string& directory, std::string_view dosName, std::string& hostName, host::Info& info,
                    bool& directoryGone) const;

  const HostDosConfig& config_;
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
};

// Whether a DOS name matches an 8.3 search pattern, letter case ignored.
bool MatchPattern(std::string_view pattern, std::string_view name);

// A host path joined with one more name.
std::string JoinHostPath(const std::string& directory, std::string_view name);

// The DOS form, below a drive's root, of a host path under that root.
bool DosFormBelow(const std::string& root, const std::string& hostPath, std::string& below);

}  // namespace zelm::dos
