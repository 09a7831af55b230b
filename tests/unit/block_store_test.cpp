// The store of small blocks: a block given back is the next one taken of its
// size and of no other, every block is aligned for any object, and the
// question and mark records live in it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "model/records.h"
#include "support/block_store.h"
#include "support/text.h"

#ifdef ZELM_UNIT_SANITIZED
#include <sanitizer/asan_interface.h>
#endif

namespace zelm {
namespace {

bool Aligned(const void* block) {
  return reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t) == 0;
}

TEST(BlockStore, AGivenBlockIsTakenAgainOnlyForItsSize) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{9}, std::size_t{80},
                                 std::size_t{255}, kLargestKeptBlock}) {
    void* first = TakeBlock(size);
    ASSERT_TRUE(Aligned(first)) << size;
    std::memset(first, 0xA5, size);  // the whole block is the caller's
    GiveBlock(first, size);
    void* other = TakeBlock(size == 1 ? 2 : size - 1);
    EXPECT_NE(other, first) << size;
    void* again = TakeBlock(size);
    EXPECT_EQ(again, first) << size;
    void* fresh = TakeBlock(size);
    EXPECT_NE(fresh, first) << size;
    EXPECT_TRUE(Aligned(fresh)) << size;
    GiveBlock(fresh, size);
    GiveBlock(again, size);
    GiveBlock(other, size == 1 ? 2 : size - 1);
  }
}

// A freed record's block is in the store: the next block taken of the
// record's size is that very block.
template <class Record>
void ExpectKeptInBlocks(std::unique_ptr<BaseObject> record) {
  const void* block = record.get();
  EXPECT_TRUE(Aligned(block));
  record.reset();  // through the common base: the block goes back by the record's own size
#ifdef ZELM_UNIT_SANITIZED
  EXPECT_TRUE(__asan_address_is_poisoned(block)) << "a freed record stays out of reach";
#endif
  void* taken = TakeBlock(sizeof(Record));
  EXPECT_EQ(taken, block);
  GiveBlock(taken, sizeof(Record));
  EXPECT_EQ(std::make_unique<Record>().get(), block);
}

TEST(BlockStore, QuestionsAndMarksLiveInKeptBlocks) {
  auto question = std::make_unique<QuestionRecord>();
  question->texts[3] = MakeOptionalString("текст");
  ExpectKeptInBlocks<QuestionRecord>(std::move(question));
  ExpectKeptInBlocks<MarkEntry>(std::make_unique<MarkEntry>());
}

}  // namespace
}  // namespace zelm
