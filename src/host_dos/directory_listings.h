// Listings of host directories, kept between the look-ups of names that
// differ from a host name only in letter case, so that a directory is not
// read again for every name looked up in it. A listing serves only while
// the directory has the identity and the change times it had when it was
// read, and only where those times are fine enough to show every change;
// the changes this process makes are entered as it makes them. Listings that
// serve several threads are used by one at a time, each change (from
// BeforeChange to AfterChange) as a whole.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_dos/host.h"

namespace zelm::dos {

class DirectoryListings {
 public:
  // The DOS form of a host name and the key it is looked up by; false for a
  // host name that no look-up may find (it is left out of the listing).
  using FormOf = bool (*)(std::string_view hostName, std::string& form, std::string& key);
  explicit DirectoryListings(FormOf formOf) : formOf_(formOf) {}

  // From here on, until called with false, several threads look up and
  // change names here; called while none of them is in a change.
  void ServeThreads(bool threads) { threads_ = threads; }

  enum class Found { kName, kNone, kUnreadable };
  // The host name of `directory` with this key: the one whose DOS form is
  // `form` itself (`sameForm`), else the first in byte order. kUnreadable
  // when the directory cannot be read.
  Found Find(const std::string& directory, const std::string& key, std::string_view form, std::string& hostName,
             bool& sameForm);
  // Whether a listing of the directory is kept (valid or not).
  bool Kept(const std::string& directory) const {
    const Turn turn(*this);
    return listings_.count(directory) != 0;
  }
  // Forgets the listing of a directory: a name that it gave is gone.
  void Forget(const std::string& directory) {
    const Turn turn(*this);
    listings_.erase(directory);
  }
  // Changes may have been made since the last look-up by others than the
  // one that makes the next (another DOS on the same listings): the next
  // change validates its directory anew.
  void ForgetValidation() {
    const Turn turn(*this);
    validated_.clear();
  }

  // This process is about to change `directory`: its listing stays only if
  // it is still valid now. With threads, the listings are this thread's
  // until the AfterChange that follows.
  void BeforeChange(const std::string& directory);
  // This process has just changed `directory`, right after BeforeChange or
  // a Find there, making `madeName` when that is not empty. The listing
  // takes the change as long as the directory's times show it; a directory
  // whose times do not is never trusted again.
  void AfterChange(const std::string& directory, std::string_view madeName) {
    AfterChanges(directory, madeName.empty() ? std::span<const std::string_view>() : std::span(&madeName, 1));
  }
  // The same for several changes one after another (renames into it),
  // which made `madeNames`.
  void AfterChanges(const std::string& directory, std::span<const std::string_view> madeNames);

 private:
  class Turn;

 public:
  // What this process changes in directories other than through the
  // listings is changed while one of these lives: where threads share the
  // listings, no change of theirs is under way then, and whatever was
  // found valid before is validated anew.
  class OutsideChange;
  OutsideChange ChangeOutside();

 private:
  // One thread's turn at the listings, where several share them.
  class Turn {
   public:
    explicit Turn(const DirectoryListings& listings) : lock_(listings.threads_ ? &listings.lock_ : nullptr) {
      if (lock_ != nullptr) lock_->lock();
    }
    ~Turn() {
      if (lock_ != nullptr) lock_->unlock();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    std::recursive_mutex* lock_;
  };

  struct Name {
    std::string host;
    std::string form;
  };
  struct Listing {
    host::FileIdentity identity;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::map<std::string, std::vector<Name>> names;  // by key, in byte order of the host names
  };
  static bool SameTimes(const host::Info& info, const Listing& listing);
  // Whether a directory's times can tell one change from the next.
  bool Trusted(const std::string& directory, const host::Info& info) const;
  void Enter(Listing& listing, std::string_view hostName) const;

  FormOf formOf_;
  std::map<std::string, Listing> listings_;
  std::set<std::string> coarse_;  // directories whose times did not show a change of ours
  std::string validated_;         // the directory whose listing was last found valid
  bool threads_ = false;
  mutable std::recursive_mutex lock_;  // with threads: held in a look-up, and from a change's start to its end
};

class DirectoryListings::OutsideChange {
 public:
  explicit OutsideChange(DirectoryListings& listings) : listings_(listings), turn_(listings) {}
  ~OutsideChange() { listings_.validated_.clear(); }
  OutsideChange(const OutsideChange&) = delete;
  OutsideChange& operator=(const OutsideChange&) = delete;

 private:
  DirectoryListings& listings_;
  Turn turn_;
};

inline DirectoryListings::OutsideChange DirectoryListings::ChangeOutside() { return OutsideChange(*this); }

}  // namespace zelm::dos
