// The store of optional-string blocks: one free list per block size.
#include "support/text.h"

#include <new>

namespace zelm::detail {

namespace {

[[maybe_unused]] constexpr std::size_t kSmallest = sizeof(unsigned char*);  // room for the link of a free block
[[maybe_unused]] unsigned char* freeBlocks[Text::kMaxLength + 2] = {};     // by block size, 2..256

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define ZELM_PLAIN_BLOCKS 1  // the sanitizer sees every block come and go
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELM_PLAIN_BLOCKS 1
#endif
#endif

#ifdef ZELM_PLAIN_BLOCKS
unsigned char* TakeStringBlock(std::size_t size) { return static_cast<unsigned char*>(::operator new(size)); }
void GiveStringBlock(unsigned char* block) { ::operator delete(block); }
#else
unsigned char* TakeStringBlock(std::size_t size) {
  unsigned char*& head = freeBlocks[size];
  if (head == nullptr) return static_cast<unsigned char*>(::operator new(std::max(size, kSmallest)));
  unsigned char* block = head;
  std::memcpy(&head, block, sizeof head);
  return block;
}

void GiveStringBlock(unsigned char* block) {
  unsigned char*& head = freeBlocks[block[0] + 1u];
  std::memcpy(block, &head, sizeof head);
  head = block;
}
#endif

}  // namespace zelm::detail
