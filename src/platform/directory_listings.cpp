// Listings of host directories kept between look-ups; see directory_listings.h.
#include "platform/directory_listings.h"

#include <utility>

namespace zelm::dos {

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

}  // namespace

// Tests for equality, not for newer times, so a modification time set back also makes the listing
// stale. The identity catches another directory put in place under the same path.
bool DirectoryListings::SameTimes(const host::Info& info, const Listing& listing) {
  return info.identity == listing.identity && info.modified == listing.modified && info.changed == listing.changed;
}

// With times in nanoseconds, 5'000'000'000 leaves remainder 0 and is refused, while 5'000'000'001
// passes. A fine-grained time that happens to fall on a whole second merely costs another reading.
bool DirectoryListings::Trusted(const std::string& directory, const host::Info& info) const {
  // Times in whole seconds (or none) cannot tell two changes in one second apart.
  return info.modified % kSecond != 0 && info.changed % kSecond != 0 && coarse_.count(directory) == 0;
}

void DirectoryListings::Enter(Listing& listing, std::string_view hostName) const {
  std::string key;
  if (!keyOf_(hostName, key)) return;
  // When several host names share a key, the smallest in byte order stays, whatever order the
  // directory lists them in: of "Readme" and "README" under one key, "README" is kept.
  const auto [entry, added] = listing.names.try_emplace(std::move(key), hostName);
  if (!added && hostName < entry->second) entry->second = hostName;
}

DirectoryListings::Found DirectoryListings::Find(const std::string& directory, const std::string& key,
                                                 std::string& hostName) {
  // Cleared first, so that a look-up which fails or serves from an unkept listing does not let
  // Made extend one.
  lastFound_.clear();
  host::Info info;
  if (host::Stat(directory, info) != host::Failure::kNone || !info.directory) {
    listings_.erase(directory);
    return Found::kUnreadable;
  }
  Listing fresh;
  const Listing* serving = &fresh;
  const auto known = listings_.find(directory);
  if (known != listings_.end() && SameTimes(info, known->second)) {
    serving = &known->second;
    lastFound_ = directory;
  } else {
    // The times are taken before the names: a change while they are read
    // shows at the next look-up.
    fresh = Listing{info.identity, info.modified, info.changed, {}};
    const host::Failure listed = host::ListDirectory(directory, [&](std::string_view name) {
      Enter(fresh, name);
      return true;
    });
    // The old listing is stale by now and goes even when the new reading failed.
    if (known != listings_.end()) listings_.erase(known);
    if (listed != host::Failure::kNone) return Found::kUnreadable;
    if (Trusted(directory, info)) {
      // `fresh` has been moved from, so `serving` must point at the kept copy. An untrusted
      // listing stays in `fresh` and answers this one look-up.
      serving = &(listings_[directory] = std::move(fresh));
      lastFound_ = directory;
    }
  }
  const auto entry = serving->names.find(key);
  if (entry == serving->names.end()) return Found::kNone;
  hostName = entry->second;
  return Found::kName;
}

void DirectoryListings::Made(const std::string& directory, std::string_view hostName) {
  // Read before the clearing below: one Find vouches for one Made, and a second Made without a new
  // Find drops the listing.
  const bool justFound = lastFound_ == directory;
  lastFound_.clear();
  const auto known = listings_.find(directory);
  if (known == listings_.end()) return;
  host::Info info;
  Listing& listing = known->second;
  // Without a Find just before, the directory may have changed since it was listed, and taking
  // over its present times would hide that change.
  if (!justFound || host::Stat(directory, info) != host::Failure::kNone || info.identity != listing.identity) {
    listings_.erase(known);
    return;
  }
  if (info.modified == listing.modified && info.changed == listing.changed) {
    coarse_.insert(directory);  // our own change did not show
    listings_.erase(known);
    return;
  }
  // Taking over the new times lets the next Find match this listing instead of reading the
  // directory again.
  listing.modified = info.modified;
  listing.changed = info.changed;
  Enter(listing, hostName);
}

}  // namespace zelm::dos
