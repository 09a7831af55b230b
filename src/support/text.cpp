// The store of optional-string blocks: one free list per block size. Under
// AddressSanitizer a block given back is poisoned until it is taken again,
// so a use of a freed text is caught though the block stays in the store.
#include "support/text.h"

#include <new>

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

namespace zelm::detail {

namespace {

// Each block has a link word in front of it: a kept block's link to the next
// kept block of its size. The link is never poisoned, so the leak checker
// still sees every kept block.
constexpr std::size_t kLink = sizeof(unsigned char*);
unsigned char* freeBlocks[Text::kMaxLength + 2] = {};  // by block size, 2..256: the newest kept block

unsigned char* LinkOf(unsigned char* block) { return block - kLink; }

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

unsigned char* TakeStringBlock(std::size_t size) {
  unsigned char*& head = freeBlocks[size];
  if (head == nullptr) return static_cast<unsigned char*>(::operator new(kLink + size)) + kLink;
  unsigned char* block = head;
  std::memcpy(&head, LinkOf(block), kLink);
  Unpoison(block, size);
  return block;
}

void GiveStringBlock(unsigned char* block) {
  const std::size_t size = block[0] + 1u;
  unsigned char*& head = freeBlocks[size];
  std::memcpy(LinkOf(block), &head, kLink);
  head = block;
  Poison(block, size);
}

}  // namespace zelm::detail
