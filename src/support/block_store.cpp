// The store of small blocks: one free list per block size. Under
// AddressSanitizer a block given back is poisoned until it is taken again,
// so a use of a freed block is caught though the block stays in the store.
#include "support/block_store.h"

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ZELM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELM_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef ZELM_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace zelm {

namespace {

// Each block has a header in front of it, as large as the strictest
// alignment, so that the block itself is aligned for any object. The header
// holds a kept block's link to the next kept block of its size; it is never
// poisoned, so the leak checker still sees every kept block.
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(unsigned char*));
// The blocks that a thread keeps, by block size: the newest kept block of
// each; once it has let them go, none.
struct KeptBlocks {
  unsigned char* newest[kLargestKeptBlock + 1] = {};
};
constinit thread_local KeptBlocks keptBlocks;
constinit thread_local bool keptBlocksGone = false;

unsigned char* LinkOf(unsigned char* block) { return block - kHeader; }

void Poison([[maybe_unused]] unsigned char* block, [[maybe_unused]] std::size_t size) {
#ifdef ZELM_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(block, size);
#endif
}

void Unpoison([[maybe_unused]] unsigned char* block, [[maybe_unused]] std::size_t size) {
#ifdef ZELM_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
}

}  // namespace

void ReleaseKeptBlocks() {
  keptBlocksGone = true;
  for (std::size_t size = 0; size <= kLargestKeptBlock; ++size) {
    for (unsigned char* block = keptBlocks.newest[size]; block != nullptr;) {
      unsigned char* next;
      std::memcpy(&next, LinkOf(block), sizeof next);
      Unpoison(block, size);
      ::operator delete(LinkOf(block));
      block = next;
    }
    keptBlocks.newest[size] = nullptr;
  }
}

void* TakeBlock(std::size_t size) {
  unsigned char* const block = keptBlocksGone ? nullptr : keptBlocks.newest[size];
  if (block == nullptr) return static_cast<unsigned char*>(::operator new(kHeader + size)) + kHeader;
  std::memcpy(&keptBlocks.newest[size], LinkOf(block), sizeof block);
  Unpoison(block, size);
  return block;
}

void GiveBlock(void* given, std::size_t size) {
  auto* block = static_cast<unsigned char*>(given);
  if (keptBlocksGone) return ::operator delete(LinkOf(block));
  unsigned char*& head = keptBlocks.newest[size];
  std::memcpy(LinkOf(block), &head, sizeof head);
  head = block;
  Poison(block, size);
}

}  // namespace zelm
