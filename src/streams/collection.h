// Owning lists of objects: `Collection`, a growable array of at most 255
// item references, and `SortedCollection`, kept in key order by `Add`. Both
// store themselves as count, limit and delta, then their items.
#pragma once

#include <cstdint>
#include <memory>

#include "streams/base_object.h"

namespace zelm {

class ObjectStream;

inline constexpr std::int16_t MaxCollectionItems = 255;

// Error codes of a collection's ReportError; run-time errors 213 and 214.
inline constexpr std::int16_t IndexOutOfRange = -1;
inline constexpr std::int16_t CollectionFull = -2;

class Collection : public BaseObject {
 public:
  Collection(std::int16_t initialLimit, std::int16_t growBy);
  ~Collection() override;  // destroys every item, first to last

  // Ends the program with run-time error 212 - code.
  [[noreturn]] virtual void ReportError(std::int16_t code, std::int16_t detail) const;
  virtual void DisposeItem(std::unique_ptr<BaseObject> item) { item.reset(); }
  // The next item as stored; the plain collection reads a typed object.
  virtual std::unique_ptr<BaseObject> ReadItem(ObjectStream& stream);
  // The lowest index holding that very item, or -1.
  virtual std::int16_t PositionOf(const BaseObject* item);
  // Appends; a sorted collection inserts in key order. Gives the item back
  // when it was not taken.
  virtual std::unique_ptr<BaseObject> Add(std::unique_ptr<BaseObject> item);
  virtual void WriteItem(ObjectStream& stream, const BaseObject* item) const;
  virtual void ChangeLimit(std::int16_t newLimit);

  BaseObject* ItemAt(std::int16_t index) const;
  void ReplaceAt(std::int16_t index, std::unique_ptr<BaseObject> item);
  void InsertAt(std::int16_t index, std::unique_ptr<BaseObject> item);
  void DisposeAll();

  // Reads count, limit, delta and the items into a collection of the class
  // whose ReadItem is in force. A sorted collection adds its duplicates
  // byte, however it is reached.
  virtual void Load(ObjectStream& stream);
  virtual void StoreTo(ObjectStream& stream) const;
  static std::unique_ptr<Collection> LoadFrom(ObjectStream& stream);

  std::int16_t count = 0;
  std::int16_t limit = 0;
  std::int16_t delta = 0;

 protected:
  void CheckIndex(std::int16_t index, std::int16_t bound) const;

  std::unique_ptr<std::unique_ptr<BaseObject>[]> items;
};

// A new list of class List (constructed with limit 0, delta 0) loaded from a
// stream with the Load that List has.
template <class List>
std::unique_ptr<List> LoadCollection(ObjectStream& stream) {
  auto list = std::make_unique<List>(0, 0);
  list->Load(stream);
  return list;
}

class SortedCollection : public Collection {
 public:
  SortedCollection(std::int16_t initialLimit, std::int16_t growBy);

  std::int16_t PositionOf(const BaseObject* item) override;
  std::unique_ptr<BaseObject> Add(std::unique_ptr<BaseObject> item) override;
  // Negative when key1 orders before key2, 0 when equal, positive after.
  virtual std::int16_t Compare(const BaseObject* key1, const BaseObject* key2) const = 0;
  virtual const BaseObject* ItemKey(const BaseObject* item) const { return item; }
  // Binary search; index is where the key stands or belongs.
  virtual bool FindKey(const BaseObject* key, std::int16_t& index) const;

  void Load(ObjectStream& stream) override;
  void StoreTo(ObjectStream& stream) const override;

  std::uint8_t duplicatesAllowed = 0;
};

}  // namespace zelm
