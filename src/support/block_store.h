// Small blocks kept for reuse, one free list per size: a run makes and frees
// the same few sizes over and over (every text of every question, every
// question and mark record), and the general allocator pays for each one.
// Each thread keeps its own blocks.
#pragma once

#include <cstddef>
#include <new>

namespace zelm {

// The largest block the store keeps; larger ones come from the allocator.
inline constexpr std::size_t kLargestKeptBlock = 256;

// A block of `size` bytes (1 to kLargestKeptBlock), aligned for any object:
// the newest kept block of that size when there is one.
void* TakeBlock(std::size_t size);
// Keeps a block of `size` bytes taken by TakeBlock for the next taker.
void GiveBlock(void* block, std::size_t size);
// Gives the blocks this thread keeps back to the allocator, and from here
// on every block it is given: for a thread about to end (its objects that
// end with it give theirs last).
void ReleaseKeptBlocks();

// A base that puts the objects of a class made in great numbers into kept
// blocks. The size that delete is given is that of the object's own class,
// so a class with a virtual destructor may derive from it anywhere.
struct KeptInBlocks {
  static void* operator new(std::size_t size) {
    return size <= kLargestKeptBlock ? TakeBlock(size) : ::operator new(size);
  }
  static void operator delete(void* block, std::size_t size) {
    if (size <= kLargestKeptBlock) {
      GiveBlock(block, size);
    } else {
      ::operator delete(block);
    }
  }
};

}  // namespace zelm
