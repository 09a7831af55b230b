// Listings of host directories, kept between the look-ups of names that
// differ from a host name only in letter case, so that a directory is not
// read again for every name looked up in it. A listing serves only while
// the directory has the identity and the change times it had when it was
// read, and only where those times are fine enough to show every change;
// the names this process makes are entered as it makes them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace zelm::dos {

class DirectoryListings {
 public:
  // The key under which a host name is looked up; false for a host name
  // that no key selects (it is left out of the listing).
  using KeyOf = bool (*)(std::string_view hostName, std::string& key);
  explicit DirectoryListings(KeyOf keyOf) : keyOf_(keyOf) {}

  enum class Found { kName, kNone, kUnreadable };
  // The first host name, in byte order, of `directory` with this key.
  // kUnreadable when the directory cannot be read.
  Found Find(const std::string& directory, const std::string& key, std::string& hostName);
  // Forgets the listing of a directory: a name that it gave is gone.
  void Forget(const std::string& directory) { listings_.erase(directory); }
  // This process has just made `hostName` in `directory`, right after a
  // Find there: the listing takes the name, as long as the directory's
  // times show the change (a directory whose times do not is never trusted
  // again).
  void Made(const std::string& directory, std::string_view hostName);

 private:
  struct Listing {
    host::FileIdentity identity;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::map<std::string, std::string> names;  // key -> the first host name with it
  };
  static bool SameTimes(const host::Info& info, const Listing& listing);
  // Whether a directory's times can tell one change from the next.
  bool Trusted(const std::string& directory, const host::Info& info) const;
  void Enter(Listing& listing, std::string_view hostName) const;

  KeyOf keyOf_;
  std::map<std::string, Listing> listings_;
  std::set<std::string> coarse_;  // directories whose times did not show a change of ours
  std::string lastFound_;         // the directory whose listing the last Find served from
};

}  // namespace zelm::dos
