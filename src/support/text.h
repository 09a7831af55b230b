// The program's two kinds of text: `Text`, a byte string of at most 255
// bytes whose joins are cut at 255, and `OptionalString`, a text of 1 to 255
// bytes held in a block of its length plus one, or none for the empty text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace zelm {

class Text {
 public:
  static constexpr std::size_t kMaxLength = 255;

  Text() = default;
  explicit Text(std::string_view bytes) { Append(bytes); }  // cut at 255

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* data() const { return bytes_; }
  std::string_view view() const { return {bytes_, length_}; }
  operator std::string_view() const { return view(); }
  unsigned char operator[](std::size_t i) const { return static_cast<unsigned char>(bytes_[i]); }

  // Appends what fits; the rest is cut.
  Text& Append(std::string_view bytes) {
    const std::size_t taken = std::min(bytes.size(), kMaxLength - length_);
    if (taken > 0) std::memcpy(bytes_ + length_, bytes.data(), taken);
    length_ = static_cast<std::uint8_t>(length_ + taken);
    return *this;
  }
  Text& operator+=(std::string_view bytes) { return Append(bytes); }
  friend Text operator+(Text text, std::string_view bytes) { return text.Append(bytes); }

  void Truncate(std::size_t length) { length_ = static_cast<std::uint8_t>(std::min(length, size())); }

  bool Contains(std::string_view part) const { return view().find(part) != std::string_view::npos; }
  bool StartsWith(std::string_view part) const { return view().substr(0, part.size()) == part; }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

 private:
  std::uint8_t length_ = 0;
  char bytes_[kMaxLength];
};

namespace detail {

// The blocks of optional strings are kept for reuse, by size: a run makes
// and frees the same few sizes over and over (every text of every question).
unsigned char* TakeStringBlock(std::size_t size);
void GiveStringBlock(unsigned char* block);  // its size is its length byte + 1

struct StringBlockDeleter {
  void operator()(unsigned char* block) const { GiveStringBlock(block); }
};

}  // namespace detail

class OptionalString {
 public:
  OptionalString() = default;  // none: the empty text

  // A block for a text of `length` bytes (1..255), its text not yet set.
  static OptionalString OfLength(std::uint8_t length) {
    OptionalString made;
    made.block_.reset(detail::TakeStringBlock(length + 1u));
    made.block_[0] = length;
    return made;
  }

  bool none() const { return block_ == nullptr; }
  std::size_t size() const { return block_ ? block_[0] : 0; }
  std::string_view view() const {
    return block_ ? std::string_view(reinterpret_cast<const char*>(block_.get() + 1), block_[0]) : std::string_view{};
  }
  // The length byte followed by the text: size() + 1 bytes.
  const unsigned char* block() const { return block_.get(); }
  unsigned char* text() { return block_.get() + 1; }

  void Release() { block_.reset(); }

 private:
  std::unique_ptr<unsigned char[], detail::StringBlockDeleter> block_;
};

// A new OptionalString holding a text, or none for the empty text.
inline OptionalString MakeOptionalString(std::string_view text) {
  if (text.empty()) return {};
  const auto length = static_cast<std::uint8_t>(std::min(text.size(), Text::kMaxLength));
  OptionalString made = OptionalString::OfLength(length);
  std::memcpy(made.text(), text.data(), length);
  return made;
}

// Frees an OptionalString; nothing for none.
inline void ReleaseOptionalString(OptionalString& string) { string.Release(); }

}  // namespace zelm
