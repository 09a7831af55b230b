// Collections and sorted collections: limits, loading and storing with
// count, limit and delta, index checks that end the program, and the binary
// search of a sorted list with and without equal keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/lists.h"
#include "streams/collection.h"
#include "support/bytes.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

using unit::Hex;
using unit::SameBytes;

// An item that notes its destruction in a log.
class Number : public BaseObject {
 public:
  // The log is borrowed and may be null, which means no notes. It has to outlive the Number,
  // because the destructor writes to it.
  explicit Number(std::int16_t number, std::vector<int>* destroyed = nullptr) : value(number), log(destroyed) {}
  ~Number() override {
    if (log != nullptr) log->push_back(value);
  }
  std::int16_t value;
  std::vector<int>* log;
};

// The cast is unchecked, so the list must hold Numbers. An empty item comes back as null, and a
// bad index ends the program inside ItemAt.
Number* At(const Collection& list, std::int16_t index) { return static_cast<Number*>(list.ItemAt(index)); }

// A Number stored as one signed word.
std::unique_ptr<BaseObject> ReadNumber(ObjectStream& stream) {
  unsigned char bytes[2];
  stream.ReadBytes(bytes, 2);
  return std::make_unique<Number>(LoadSignedWord(bytes));
}
// The counterpart of ReadNumber, two bytes with the low one first: 5 is stored as 05 00 and -1 as
// FF FF. The item must be a Number and not null, as its value is read without a check.
void WriteNumber(ObjectStream& stream, const BaseObject* item) {
  unsigned char bytes[2];
  StoreSignedWord(bytes, static_cast<const Number*>(item)->value);
  stream.WriteBytes(bytes, 2);
}

// Items stored as one signed word each.
class NumberList : public Collection {
 public:
  using Collection::Collection;
  std::unique_ptr<BaseObject> ReadItem(ObjectStream& stream) override {
    // Counted so that a test can tell a list refused at its header from one that failed while
    // reading items.
    ++itemsRead;
    return ReadNumber(stream);
  }
  void WriteItem(ObjectStream& stream, const BaseObject* item) const override { WriteNumber(stream, item); }
  int itemsRead = 0;
};

// Sorted by value, with a count of comparisons that lets tests bound the search and show that
// loading does not sort. The counter is mutable because Compare is const.
class SortedNumbers : public SortedCollection {
 public:
  SortedNumbers(std::int16_t initialLimit, std::int16_t growBy, bool duplicates) : SortedCollection(initialLimit, growBy) {
    duplicatesAllowed = duplicates ? 1 : 0;
  }
  std::int16_t Compare(const BaseObject* key1, const BaseObject* key2) const override {
    ++comparisons;
    const int a = static_cast<const Number*>(key1)->value;
    const int b = static_cast<const Number*>(key2)->value;
    return static_cast<std::int16_t>(a < b ? -1 : a > b ? 1 : 0);
  }
  std::unique_ptr<BaseObject> ReadItem(ObjectStream& stream) override { return ReadNumber(stream); }
  void WriteItem(ObjectStream& stream, const BaseObject* item) const override { WriteNumber(stream, item); }
  mutable int comparisons = 0;
};

// Appends items in the given order, whatever the list's own order.
template <class List>
void Fill(List& list, std::initializer_list<int> values) {
  // InsertAt with the count as index appends without comparing, unlike the Add of a sorted list.
  // So a test can put equal keys into a list that forbids them, but values meant to be searched
  // must be passed in ascending order.
  for (int value : values) list.InsertAt(list.count, std::make_unique<Number>(static_cast<std::int16_t>(value)));
}

std::vector<int> Values(const Collection& list) {
  std::vector<int> values;
  // -999 stands for an empty item, so that one shows up in a comparison instead of being
  // dereferenced.
  for (std::int16_t i = 0; i < list.count; ++i) values.push_back(At(list, i) ? At(list, i)->value : -999);
  return values;
}

const std::string kRunError213 = unit::RunErrorPattern(213);
const std::string kRunError214 = unit::RunErrorPattern(214);

TEST(Collection, ConstructionAndChangeLimit) {
  NumberList list(5, 2);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.limit, 5);
  EXPECT_EQ(list.delta, 2);

  // ChangeLimit keeps the limit within 0 to 255: 300 becomes 255 and -4 becomes 0.
  NumberList empty(0, 1);
  empty.ChangeLimit(300);
  EXPECT_EQ(empty.limit, 255);
  empty.ChangeLimit(-4);
  EXPECT_EQ(empty.limit, 0);

  NumberList three(3, 0);
  Fill(three, {1, 2, 3});
  three.ChangeLimit(0);  // not below count
  EXPECT_EQ(three.limit, 3);
  three.ChangeLimit(10);
  EXPECT_EQ(three.limit, 10);
  EXPECT_EQ(Values(three), (std::vector<int>{1, 2, 3})) << "the items are copied to the new array";
}

// The limit grows by delta just when an insertion finds no free slot: 0 to 2 for the first item,
// to 4 for the third and to 6 for the fifth. The sixth item, 40, still fits into 6.
TEST(Collection, InsertGrowsByDelta) {
  NumberList list(0, 2);
  Fill(list, {10});
  EXPECT_EQ(list.limit, 2);
  Fill(list, {20, 30});
  EXPECT_EQ(list.limit, 4);
  list.InsertAt(0, std::make_unique<Number>(5));
  list.InsertAt(2, std::make_unique<Number>(15));
  list.InsertAt(list.count, std::make_unique<Number>(40));  // count itself appends
  EXPECT_EQ(Values(list), (std::vector<int>{5, 10, 15, 20, 30, 40}));
  EXPECT_EQ(list.count, 6);
  EXPECT_EQ(list.limit, 6);
  list.Add(std::make_unique<Number>(50));
  EXPECT_EQ(Values(list).back(), 50);
  list.ReplaceAt(1, std::make_unique<Number>(11));
  EXPECT_EQ(At(list, 1)->value, 11);
}

// Each EXPECT_EXIT runs its statement in a child process, so the list here keeps its three items
// throughout. Standard output is sent to standard error because the death test matches its pattern
// against standard error.
TEST(CollectionDeathTest, IndexOutOfRangeIs213) {
  NumberList list(3, 1);
  Fill(list, {1, 2, 3});
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        list.ItemAt(3);
      },
      ::testing::ExitedWithCode(213), kRunError213);
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        list.ItemAt(-1);
      },
      ::testing::ExitedWithCode(213), kRunError213);
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        list.ReplaceAt(3, nullptr);
      },
      ::testing::ExitedWithCode(213), kRunError213);
  // For insertion the index 3 is valid, as it appends, so the first index out of range is 4; for
  // ItemAt and ReplaceAt it is already 3.
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        list.InsertAt(4, std::make_unique<Number>(9));
      },
      ::testing::ExitedWithCode(213), kRunError213);
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        list.InsertAt(-1, std::make_unique<Number>(9));
      },
      ::testing::ExitedWithCode(213), kRunError213);
  NumberList empty(0, 1);
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        empty.ItemAt(0);
      },
      ::testing::ExitedWithCode(213), kRunError213);
}

TEST(CollectionDeathTest, FullIs214) {
  // With delta 0 a list cannot grow, so its first limit is final, here 3 and below even 0.
  NumberList noDelta(3, 0);
  Fill(noDelta, {1, 2, 3});
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        noDelta.Add(std::make_unique<Number>(4));
      },
      ::testing::ExitedWithCode(214), kRunError214);

  NumberList none(0, 0);
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        none.Add(std::make_unique<Number>(1));
      },
      ::testing::ExitedWithCode(214), kRunError214);

  // Delta 1 lets the list grow item by item up to 255, where growth ends whatever the delta.
  NumberList full(0, 1);
  for (int i = 0; i < 255; ++i) Fill(full, {i});
  EXPECT_EQ(full.count, 255);
  EXPECT_EQ(full.limit, 255);
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        full.Add(std::make_unique<Number>(255));
      },
      ::testing::ExitedWithCode(214), kRunError214);
  // Index 0 is valid here, so the 214 shows that a full list is reported as such for insertions in
  // the middle as well as for Add.
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        full.InsertAt(0, std::make_unique<Number>(255));
      },
      ::testing::ExitedWithCode(214), kRunError214);
}

TEST(Collection, PositionOfIsByIdentity) {
  NumberList list(4, 1);
  // Two items of value 7: a search by value would answer 0 for the item at 2, and would find
  // `other`, which is not in the list at all.
  Fill(list, {7, 8, 7});
  Number other(7);
  EXPECT_EQ(list.PositionOf(list.ItemAt(2)), 2);
  EXPECT_EQ(list.PositionOf(list.ItemAt(0)), 0);
  EXPECT_EQ(list.PositionOf(&other), -1);
}

TEST(Collection, DisposeAllSkipsEmptyItemsFirstToLast) {
  // Declared before the list, so it is destroyed after it: the items may still write to the log
  // while the list goes.
  std::vector<int> log;
  NumberList list(4, 1);
  list.Add(std::make_unique<Number>(1, &log));
  list.Add(nullptr);
  list.Add(std::make_unique<Number>(2, &log));
  list.Add(std::make_unique<Number>(3, &log));
  // Destroys the items and sets the count to 0 but leaves the limit at 4, so the list can be
  // filled again without growing.
  list.DisposeAll();
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.limit, 4);
}

TEST(Collection, DestructionDestroysTheItemsFirstToLast) {
  std::vector<int> log;
  {
    NumberList list(0, 1);
    list.Add(std::make_unique<Number>(5, &log));
    list.Add(std::make_unique<Number>(6, &log));
  }
  EXPECT_EQ(log, (std::vector<int>{5, 6}));
}

class CollectionStreams : public unit::StreamWorld {
 protected:
  // The bytes that `list` stores into a new file.
  template <class List>
  std::string Stored(const List& list) {
    return Written([&](ObjectStream& stream) { list.StoreTo(stream); });
  }
};

TEST_F(CollectionStreams, LoadAndStore) {
  // A stored list starts with count, limit and delta, each a word with the low byte first, then
  // come the items. 02 00 03 00 01 00 05 00 FF FF is thus count 2, limit 3, delta 1 and the items
  // 5 and -1. A limit outside 0 to 255 is corrected on loading, so E8 03 (1000) is stored back as
  // FF 00.
  const struct {
    std::string stored;
    std::int16_t count, limit, delta;
    std::vector<int> values;
    std::string restored;  // what StoreTo writes back
  } cases[] = {
      {Hex("00 00 02 00 02 00"), 0, 2, 2, {}, Hex("00 00 02 00 02 00")},
      {Hex("02 00 03 00 01 00 05 00 FF FF"), 2, 3, 1, {5, -1}, Hex("02 00 03 00 01 00 05 00 FF FF")},
      {Hex("01 00 E8 03 04 00 2A 00"), 1, 255, 4, {42}, Hex("01 00 FF 00 04 00 2A 00")},  // limit 1000
      {Hex("00 00 FD FF 01 00"), 0, 0, 1, {}, Hex("00 00 00 00 01 00")},                   // limit -3
  };
  for (const auto& c : cases) {
    // The extra bytes show that Load stops right after the last item: the position afterwards must
    // equal the length of the stored list without "tail".
    auto stream = Reading(c.stored + "tail");
    NumberList list(0, 0);
    list.Load(*stream);
    EXPECT_EQ(stream->status, StatusOk) << unit::ShowHex(c.stored);
    EXPECT_EQ(list.count, c.count);
    EXPECT_EQ(list.limit, c.limit);
    EXPECT_EQ(list.delta, c.delta);
    EXPECT_EQ(Values(list), c.values);
    EXPECT_EQ(stream->Position(), static_cast<std::int32_t>(c.stored.size()));
    EXPECT_TRUE(SameBytes(c.restored, Stored(list)));
  }
}

TEST_F(CollectionStreams, TheHeaderIsOneReadAndOneWrite) {
  auto stream = Reading(Hex("01 00 01 00 01 00 07 00"));
  counting().Reset();
  NumberList list(0, 0);
  list.Load(*stream);
  // The 6 is count, limit and delta taken together, the 2 is the one item. Reading the header word
  // by word would show as three reads of 2.
  EXPECT_EQ(counting().reads, (std::vector<std::uint16_t>{6, 2}));
  counting().Reset();
  Stored(list);
  EXPECT_EQ(counting().writes, (std::vector<std::uint16_t>{6, 2}));
}

TEST_F(CollectionStreams, FullListOf255ItemsLoads) {
  // Count 255 with a stored limit of 1000. The limit is cut to 255 and the count just fits it; one
  // more is refused, as the next test shows.
  std::string bytes = Hex("FF 00 E8 03 01 00");
  // The braces make a string of two characters, the value and a zero high byte, so items above 127
  // load as positive words: C8 00 is 200.
  for (int i = 0; i < 255; ++i) bytes += std::string{static_cast<char>(i), 0};
  auto stream = Reading(bytes);
  NumberList list(0, 0);
  list.Load(*stream);
  EXPECT_EQ(stream->status, StatusOk);
  EXPECT_EQ(list.count, 255);
  EXPECT_EQ(list.limit, 255);
  EXPECT_EQ(At(list, 254)->value, 254);
}

// A stored count that no list can hold is a read failure; no item is read.
TEST_F(CollectionStreams, ImpossibleCountsAreRefused) {
  const std::string stored[] = {
      Hex("FF FF 05 00 01 00"),  // negative
      Hex("00 01 E8 03 01 00"),  // 256, above 255 although the stored limit is 1000
      Hex("04 00 03 00 01 00"),  // above the limit
      Hex("2C 01 2C 01 01 00"),  // 300 of 300
      Hex("01 00 00 00 01 00"),  // one item, no slot
  };
  for (const std::string& header : stored) {
    // 600 bytes would be enough for 300 items of 2 bytes, so a failure here comes from the check
    // of the count and not from running out of data.
    auto stream = Reading(header + std::string(600, '\x01'));
    NumberList list(0, 0);
    list.Load(*stream);
    EXPECT_EQ(stream->status, StatusAccessFailed) << unit::ShowHex(header);
    EXPECT_EQ(stream->errorDetail, 0) << unit::ShowHex(header);
    EXPECT_EQ(list.count, 0) << unit::ShowHex(header);
    EXPECT_EQ(list.itemsRead, 0) << unit::ShowHex(header);
    // Position answers -1 on a failed stream, so the status is reset to see where reading stopped:
    // at 6, right behind the header.
    stream->status = StatusOk;
    EXPECT_EQ(stream->Position(), 6) << unit::ShowHex(header);
  }
}

TEST_F(CollectionStreams, LoadingFromAFailedStreamGivesAnEmptyList) {
  auto stream = Reading("");
  char byte;
  // Reading from an empty stream makes it fail before the list sees it. Load must then replace the
  // 4 and 4 given to the constructor by zeros and leave the stream's first error in place.
  stream->ReadBytes(&byte, 1);
  NumberList list(4, 4);
  list.Load(*stream);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.limit, 0);
  EXPECT_EQ(list.delta, 0);
  EXPECT_EQ(stream->status, StatusPastEnd);
}

TEST_F(CollectionStreams, SortedListsKeepTheirDuplicatesByte) {
  // A sorted list adds one byte behind its items. It is kept as it stands and not reduced to 0 or
  // 1: the 07 after the items 5, 1 and 3 loads as 7 and is stored as 07 again.
  const struct {
    std::string stored;
    std::vector<int> values;
    std::uint8_t duplicates;
  } cases[] = {
      {Hex("00 00 00 00 01 00 01"), {}, 1},
      {Hex("03 00 03 00 01 00 05 00 01 00 03 00 07"), {5, 1, 3}, 7},  // kept in the stored order
      {Hex("00 00 02 00 02 00 00"), {}, 0},
  };
  for (const auto& c : cases) {
    auto stream = Reading(c.stored);
    // Made with duplicates forbidden, so that a 1 or 7 afterwards can only have come from the
    // stream.
    SortedNumbers list(0, 0, false);
    list.Load(*stream);
    EXPECT_EQ(stream->status, StatusOk);
    EXPECT_EQ(Values(list), c.values);
    EXPECT_EQ(list.duplicatesAllowed, c.duplicates);
    EXPECT_EQ(list.comparisons, 0) << "loading compares nothing";
    EXPECT_TRUE(SameBytes(c.stored, Stored(list)));
  }
  const MarkList marks(0, 1);
  EXPECT_TRUE(SameBytes(Hex("00 00 00 00 01 00 01"), Stored(marks)));
  // Reached as a plain collection, a sorted one still stores and loads the byte.
  const Collection& stored = marks;
  EXPECT_TRUE(SameBytes(Hex("00 00 00 00 01 00 01"), Stored(stored)));
  MarkList loaded(0, 0);
  Collection& target = loaded;
  // The AA behind the list must stay unread: six bytes of header and the one byte 05 make position
  // 7.
  auto stream = Reading(Hex("00 00 00 00 01 00 05 AA"));
  target.Load(*stream);
  EXPECT_EQ(loaded.duplicatesAllowed, 5);
  EXPECT_EQ(stream->Position(), 7);
}

// For a key that is not found, `index` is the place where it would be inserted to keep the order,
// which may be the count itself.
struct FindCase {
  bool duplicates;
  std::initializer_list<int> keys;
  int key;
  bool found;
  int index;
};

TEST(SortedCollection, FindKey) {
  // The same keys 1, 3, 3, 3, 5 give two answers for 3. With duplicates forbidden the search may
  // stop at the middle item, index 2, as it is equal; with duplicates allowed it has to go on down
  // to the first equal one, index 1.
  const FindCase cases[] = {
      {true, {1, 3, 3, 5}, 3, true, 1},
      {true, {1, 3, 3, 5}, 4, false, 3},
      {true, {1, 3, 3, 5}, 0, false, 0},
      {true, {1, 3, 3, 5}, 9, false, 4},
      {true, {1, 3, 3, 5}, 1, true, 0},
      {true, {1, 3, 3, 5}, 5, true, 3},
      {true, {1, 3, 3, 3, 5}, 3, true, 1},   // the first of the equal keys
      {false, {1, 3, 3, 3, 5}, 3, true, 2},  // the first equal key the search meets
      {false, {1, 3, 5}, 3, true, 1},
      {false, {1, 3, 5}, 4, false, 2},
      {false, {1, 3, 5}, 6, false, 3},
      {false, {}, 1, false, 0},
      {true, {2, 2, 2, 2, 2, 2, 2}, 2, true, 0},
  };
  for (const FindCase& c : cases) {
    SortedNumbers list(0, 1, c.duplicates);
    Fill(list, c.keys);
    const Number key(static_cast<std::int16_t>(c.key));
    // Starts at a value that no search gives, so an index that FindKey failed to set would be
    // noticed, also when the key is not found.
    std::int16_t index = -7;
    EXPECT_EQ(list.FindKey(&key, index), c.found) << "key " << c.key << " duplicates " << c.duplicates;
    EXPECT_EQ(index, c.index) << "key " << c.key << " duplicates " << c.duplicates;
  }
}

TEST(SortedCollection, FindKeyInAFullListTakesAtMostEightComparisons) {
  SortedNumbers list(0, 1, true);
  // 255 is 2^8 - 1, so halving the range needs at most eight steps. The keys are the even numbers
  // 0 to 508, which leaves a gap for each odd probe.
  for (int i = 0; i < 255; ++i) Fill(list, {i * 2});
  for (int key = -1; key <= 510; key += 37) {
    list.comparisons = 0;
    const Number probe(static_cast<std::int16_t>(key));
    std::int16_t index = 0;
    list.FindKey(&probe, index);
    EXPECT_LE(list.comparisons, 8) << key;
    // The expected index is that of the first item not below the key: 36 is found at 18, while 73
    // is missing and belongs at 37, before 74.
    EXPECT_EQ(index, key < 0 ? 0 : std::min((key + 1) / 2, 255)) << key;
  }
}

TEST(SortedCollection, AddWithDuplicatesPutsTheNewItemBeforeItsEquals) {
  SortedNumbers list(0, 1, true);
  Fill(list, {1, 3, 3, 5});
  // The items with value 3 look alike in Values, so their addresses are noted before the Add to
  // tell afterwards which one stands where.
  BaseObject* first3 = list.ItemAt(1);
  BaseObject* second3 = list.ItemAt(2);
  auto added = std::make_unique<Number>(3);
  BaseObject* newItem = added.get();
  EXPECT_EQ(list.Add(std::move(added)), nullptr) << "taken";
  EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 3, 3, 5}));
  EXPECT_EQ(list.ItemAt(1), newItem);
  EXPECT_EQ(list.ItemAt(2), first3);
  EXPECT_EQ(list.ItemAt(3), second3);

  list.Add(std::make_unique<Number>(0));
  list.Add(std::make_unique<Number>(9));
  list.Add(std::make_unique<Number>(4));
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 3, 3, 3, 4, 5, 9}));
}

TEST(SortedCollection, AddWithoutDuplicatesLeavesAnEqualItemWithTheCaller) {
  SortedNumbers list(0, 1, false);
  Fill(list, {1, 3, 5});
  std::vector<int> log;
  auto equal = std::make_unique<Number>(5, &log);
  Number* equalItem = equal.get();
  // Add takes ownership and hands back what it did not insert. The caller has to keep the result
  // to keep the item; dropping it destroys the item.
  std::unique_ptr<BaseObject> back = list.Add(std::move(equal));
  EXPECT_EQ(back.get(), equalItem) << "not inserted, given back";
  // Must be tested while `back` still holds the item, because its destruction would put a 5 into
  // the log.
  EXPECT_TRUE(log.empty()) << "not destroyed";
  EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 5}));

  EXPECT_EQ(list.Add(std::make_unique<Number>(4)), nullptr);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 4, 5}));
}

// With duplicates an equal key only leads to the run of equal items, and the item itself is then
// looked for by address. Without them one item at most should match, so the equal key decides and
// even an item that is not in the list gets a position.
TEST(SortedCollection, PositionOf) {
  SortedNumbers withDuplicates(0, 1, true);
  Fill(withDuplicates, {1, 3, 3, 5});
  const Number stranger3(3);
  const Number stranger4(4);
  EXPECT_EQ(withDuplicates.PositionOf(withDuplicates.ItemAt(2)), 2) << "the very item, past its equal";
  EXPECT_EQ(withDuplicates.PositionOf(withDuplicates.ItemAt(1)), 1);
  EXPECT_EQ(withDuplicates.PositionOf(withDuplicates.ItemAt(3)), 3);
  EXPECT_EQ(withDuplicates.PositionOf(&stranger3), -1) << "an equal key is not the item";
  EXPECT_EQ(withDuplicates.PositionOf(&stranger4), -1);

  SortedNumbers unique(0, 1, false);
  Fill(unique, {1, 3, 5});
  EXPECT_EQ(unique.PositionOf(&stranger3), 1) << "without duplicates, the item of the equal key";
  EXPECT_EQ(unique.PositionOf(unique.ItemAt(2)), 2);
  EXPECT_EQ(unique.PositionOf(&stranger4), -1);
}

}  // namespace
}  // namespace zelm
