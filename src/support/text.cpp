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

constexpr std::size_t kSmallest = sizeof(unsigned char*);  // room for the link of a free block
unsigned char* freeBlocks[Text::kMaxLength + 2] = {};       // by block size, 2..256

std::size_t Allocated(std::size_t size) { return std::max(size, kSmallest); }

void Poison([[maybe_unused]] unsigned char* block, [[maybe_unused]] std::size_t size) {
#ifdef ZELM_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(block, Allocated(size));
#endif
}

void Unpoison([[maybe_unused]] unsigned char* block, [[maybe_unused]] std::size_t size) {
#ifdef ZELM_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(block, Allocated(size));
#endif
}

}  // namespace

unsigned char* TakeStringBlock(std::size_t size) {
  unsigned char*& head = freeBlocks[size];
  if (head == nullptr) return static_cast<unsigned char*>(::operator new(Allocated(size)));
  unsigned char* block = head;
  Unpoison(block, size);
  std::memcpy(&head, block, sizeof head);
  return block;
}

void GiveStringBlock(unsigned char* block) {
  const std::size_t size = block[0] + 1u;
  unsigned char*& head = freeBlocks[size];
  std::memcpy(block, &head, sizeof head);
  head = block;
  Poison(block, size);
}

}  // namespace zelm::detail
