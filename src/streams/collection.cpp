// Owning lists of objects, plain and sorted.
#include "streams/collection.h"

#include <algorithm>

#include "dos/dos.h"
#include "streams/object_stream.h"
#include "streams/read_watch.h"
#include "support/bytes.h"

namespace zelm {

// count and limit start at 0 through their initialisers, so ChangeLimit has nothing to move.
// Called from a constructor, it is Collection's own version even when a derived class overrides
// it.
Collection::Collection(std::int16_t initialLimit, std::int16_t growBy) : delta(growBy) { ChangeLimit(initialLimit); }

// The derived part is already gone here, so DisposeItem and ChangeLimit run as Collection defines
// them. A class with its own DisposeItem must call DisposeAll in its own destructor.
Collection::~Collection() {
  DisposeAll();
  ChangeLimit(0);
}

void Collection::ReportError(std::int16_t code, std::int16_t) const { dos::RunError(212 - code); }

std::unique_ptr<BaseObject> Collection::ReadItem(ObjectStream& stream) { return stream.ReadObject(); }

void Collection::WriteItem(ObjectStream& stream, const BaseObject* item) const { stream.WriteObject(item); }

// Compares addresses, not contents; a null `item` finds the first empty slot.
std::int16_t Collection::PositionOf(const BaseObject* item) {
  for (std::int16_t i = 0; i < count; ++i)
    if (items[i].get() == item) return i;
  return -1;
}

std::unique_ptr<BaseObject> Collection::Add(std::unique_ptr<BaseObject> item) {
  InsertAt(count, std::move(item));
  return nullptr;
}

// The request is raised to `count`, so no item is lost, then capped at 255: with 10 items, 4
// becomes 10 and 300 becomes 255. A limit of 0 holds no array at all.
void Collection::ChangeLimit(std::int16_t newLimit) {
  newLimit = std::min<std::int16_t>(std::max(newLimit, count), MaxCollectionItems);
  if (newLimit == limit) return;
  std::unique_ptr<std::unique_ptr<BaseObject>[]> grown;
  if (newLimit > 0) grown = std::make_unique<std::unique_ptr<BaseObject>[]>(static_cast<std::size_t>(newLimit));
  for (std::int16_t i = 0; i < count; ++i) grown[i] = std::move(items[i]);
  items = std::move(grown);
  limit = newLimit;
}

// The bound is exclusive: `count` for reaching an item, `count + 1` for inserting, which may also
// append. ReportError does not return, so callers index the array without another test.
void Collection::CheckIndex(std::int16_t index, std::int16_t bound) const {
  if (index < 0 || index >= bound) ReportError(IndexOutOfRange, index);
}

BaseObject* Collection::ItemAt(std::int16_t index) const {
  CheckIndex(index, count);
  return items[index].get();
}

// The item replaced is destroyed by the assignment itself, without passing through DisposeItem.
void Collection::ReplaceAt(std::int16_t index, std::unique_ptr<BaseObject> item) {
  CheckIndex(index, count);
  items[index] = std::move(item);
}

void Collection::InsertAt(std::int16_t index, std::unique_ptr<BaseObject> item) {
  CheckIndex(index, static_cast<std::int16_t>(count + 1));
  // A full list grows by `delta`: 8 items with delta 4 make the limit 12. With delta 0, or at 255
  // items, the limit stays equal to `count` and the next line ends the program.
  if (count == limit) ChangeLimit(static_cast<std::int16_t>(count + delta));
  if (count == limit) ReportError(CollectionFull, count);
  // Runs from the top down so that each item moves into a slot already vacated.
  for (std::int16_t i = count; i > index; --i) items[i] = std::move(items[i - 1]);
  items[index] = std::move(item);
  ++count;
}

// Empty slots are skipped, and `count` falls to 0 only after the last item is disposed of. The
// array and its limit stay for reuse.
void Collection::DisposeAll() {
  for (std::int16_t i = 0, n = count; i < n; ++i)
    if (items[i]) DisposeItem(std::move(items[i]));
  count = 0;
}

void Collection::Load(ObjectStream& stream) {
  unsigned char words[6];
  {
    const ReadScope scope(stream, ReadPart::kListWords);
    stream.ReadBytes(words, 6);
  }
  const std::int16_t storedCount = LoadSignedWord(words);
  const std::int16_t storedLimit = LoadSignedWord(words + 2);
  delta = LoadSignedWord(words + 4);
  // The stored limit is clamped here, so the count below is tested against the slots that really
  // exist.
  ChangeLimit(storedLimit);
  // A count that no stored list can have is a damaged file, not a list.
  if (storedCount < 0 || storedCount > limit) {
    const ReadScope scope(stream, ReadPart::kListWords);
    stream.ReportError(StatusAccessFailed, 0);
    return;
  }
  // Set before the items are read because ReplaceAt checks each index against `count`.
  count = storedCount;
  for (std::int16_t i = 0; i < storedCount; ++i) {
    const ReadScope scope(stream, ReadPart::kItem, i + 1);
    ReplaceAt(i, ReadItem(stream));
  }
}

void Collection::StoreTo(ObjectStream& stream) const {
  unsigned char words[6];
  StoreSignedWord(words, count);
  StoreSignedWord(words + 2, limit);
  StoreSignedWord(words + 4, delta);
  stream.WriteBytes(words, 6);
  for (std::int16_t i = 0; i < count; ++i) WriteItem(stream, items[i].get());
}

std::unique_ptr<Collection> Collection::LoadFrom(ObjectStream& stream) { return LoadCollection<Collection>(stream); }

SortedCollection::SortedCollection(std::int16_t initialLimit, std::int16_t growBy)
    : Collection(initialLimit, growBy) {}

// A match does not end the search when duplicates are allowed: it goes on to the left and ends at
// the first equal key. In 10, 20, 20, 30 the key 20 gives index 1, and 25 gives false with index
// 3, where it would be inserted.
bool SortedCollection::FindKey(const BaseObject* key, std::int16_t& index) const {
  int low = 0, high = count - 1;
  bool found = false;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int c = Compare(ItemKey(items[middle].get()), key);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        // With `high` now below `middle`, this ends the loop and leaves `index` on the match.
        if (!duplicatesAllowed) low = middle;
      }
    }
  }
  index = static_cast<std::int16_t>(low);
  return found;
}

// An allowed duplicate goes in front of its equals, since FindKey gives the first of them. A
// refused one is handed back, still owned by the caller.
std::unique_ptr<BaseObject> SortedCollection::Add(std::unique_ptr<BaseObject> item) {
  std::int16_t index;
  if (!FindKey(ItemKey(item.get()), index) || duplicatesAllowed) {
    InsertAt(index, std::move(item));
    return nullptr;
  }
  return item;
}

// With duplicates, FindKey gives the first equal key, and the scan goes on from there by address.
std::int16_t SortedCollection::PositionOf(const BaseObject* item) {
  std::int16_t index;
  if (!FindKey(ItemKey(item), index)) return -1;
  if (duplicatesAllowed)
    while (index < count && items[index].get() != item) ++index;
  return index < count ? index : -1;
}

// The items keep their stored order and are not sorted again, so FindKey depends on the list
// having been stored in key order.
void SortedCollection::Load(ObjectStream& stream) {
  Collection::Load(stream);
  const ReadScope scope(stream, ReadPart::kDuplicatesFlag);
  stream.ReadBytes(&duplicatesAllowed, 1);
}

void SortedCollection::StoreTo(ObjectStream& stream) const {
  Collection::StoreTo(stream);
  stream.WriteBytes(&duplicatesAllowed, 1);
}

}  // namespace zelm
