// Listings of host directories kept between look-ups; see directory_listings.h.
#include "host_dos/directory_listings.h"

#include <algorithm>
#include <utility>

#include "host_dos/host_errors.h"

namespace zelm::dos {

namespace {

// Answers name look-ups from a per-directory map of key to host names, reading the directory only
// when no kept listing matches its current identity and times. Find stats the directory, picks the
// kept or a fresh listing, then searches it. A change by this process is bracketed by BeforeChange
// and AfterChange, which pass validated_ between them: only a listing confirmed just before the
// change is updated in place, otherwise it is dropped and the next Find reads again.
constexpr std::int64_t kSecond = 1'000'000'000;

}  // namespace

bool DirectoryListings::SameTimes(const host::Info& info, const Listing& listing) {
  return info.identity == listing.identity && info.modified == listing.modified && info.changed == listing.changed;
}

// A time of 5'000'000'000 leaves remainder 0, as does 0 itself, so that listing answers one
// look-up and is not kept.
bool DirectoryListings::Trusted(const std::string& directory, const host::Info& info) const {
  // Times in whole seconds (or none) cannot tell two changes in one second apart.
  return info.modified % kSecond != 0 && info.changed % kSecond != 0 && coarse_.count(directory) == 0;
}

void DirectoryListings::Enter(Listing& listing, std::string_view hostName) const {
  Name name{std::string(hostName), {}};
  std::string key;
  if (!formOf_(hostName, name.form, key)) return;
  std::vector<Name>& names = listing.names[key];
  const auto place = std::lower_bound(names.begin(), names.end(), name.host,
                                      [](const Name& a, const std::string& b) { return a.host < b; });
  // The vector stays sorted and free of duplicates, so entering a name that replaced an existing
  // one changes nothing.
  if (place == names.end() || place->host != name.host) names.insert(place, std::move(name));
}

DirectoryListings::Found DirectoryListings::Find(const std::string& directory, const std::string& key,
                                                 std::string_view form, std::string& hostName, bool& sameForm) {
  // The times are taken before the turn, where threads wait for it: a
  // change that another thread makes meanwhile shows as times that differ
  // from the listing's once it has entered it (before its turn ends), and
  // then they are taken again.
  host::Info info;
  bool readable = Checked(host::Stat(directory, info)) == host::Failure::kNone && info.directory;
  const Turn turn(*this);
  validated_.clear();
  auto known = listings_.find(directory);
  if (threads_ && readable && known != listings_.end() && !SameTimes(info, known->second))
    readable = Checked(host::Stat(directory, info)) == host::Failure::kNone && info.directory;
  if (!readable) {
    listings_.erase(directory);
    return Found::kUnreadable;
  }
  Listing fresh;
  const Listing* serving = &fresh;
  if (known != listings_.end() && SameTimes(info, known->second)) {
    serving = &known->second;
    validated_ = directory;
  } else {
    // The times are taken before the names: a change while they are read
    // shows at the next look-up.
    fresh = Listing{info.identity, info.modified, info.changed, {}};
    const host::Failure listed = Checked(host::ListDirectory(directory, [&](std::string_view name) {
      Enter(fresh, name);
      return true;
    }));
    if (known != listings_.end()) listings_.erase(known);
    if (listed != host::Failure::kNone) return Found::kUnreadable;
    if (Trusted(directory, info)) {
      serving = &(listings_[directory] = std::move(fresh));
      validated_ = directory;
    }
  }
  const auto entry = serving->names.find(key);
  if (entry == serving->names.end()) return Found::kNone;
  const std::vector<Name>& names = entry->second;
  const auto same = std::find_if(names.begin(), names.end(), [form](const Name& name) { return name.form == form; });
  sameForm = same != names.end();
  hostName = sameForm ? same->host : names.front().host;
  return Found::kName;
}

void DirectoryListings::BeforeChange(const std::string& directory) {
  if (threads_) lock_.lock();  // let go in AfterChanges
  if (validated_ == directory) return;
  const auto known = listings_.find(directory);
  if (known == listings_.end()) return;
  host::Info info;
  if (Checked(host::Stat(directory, info)) == host::Failure::kNone && SameTimes(info, known->second)) {
    validated_ = directory;
  } else {
    listings_.erase(known);
  }
}

void DirectoryListings::AfterChanges(const std::string& directory, std::span<const std::string_view> madeNames) {
  // The turn that BeforeChange took ends with this one.
  const Turn turn(*this);
  if (threads_) lock_.unlock();
  const bool valid = validated_ == directory;
  validated_.clear();
  const auto known = listings_.find(directory);
  if (known == listings_.end()) return;
  Listing& listing = known->second;
  host::Info info;
  if (!valid || Checked(host::Stat(directory, info)) != host::Failure::kNone || info.identity != listing.identity) {
    listings_.erase(known);
    return;
  }
  if (info.modified == listing.modified && info.changed == listing.changed) {
    coarse_.insert(directory);  // our own change did not show
    listings_.erase(known);
    return;
  }
  listing.modified = info.modified;
  listing.changed = info.changed;
  for (const std::string_view name : madeNames) Enter(listing, name);
}

}  // namespace zelm::dos
