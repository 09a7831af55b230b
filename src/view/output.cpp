// Buffered output, and code page 866 texts written as UTF-8.
#include "view/output.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/codepage.h"

namespace zelm::view {

namespace {

// The UTF-8 form of every code page 866 byte, ready to append.
struct Form {
  char bytes[8] = {};
  std::uint8_t size = 0;
};

enum class Escape { kPlain, kJson };

constexpr const char kHexDigits[] = "0123456789abcdef";

std::array<Form, 256> MakeForms(Escape escape) {
  std::array<Form, 256> forms{};
  for (int byte = 0; byte < 256; ++byte) {
    std::string out;
    const auto c = static_cast<unsigned char>(byte);
    const bool control = c < 0x20 || c == 0x7F;
    if (control && escape == Escape::kPlain) {
      if (c == '\r') out = "\\r";
      else if (c == '\n') out = "\\n";
      else if (c == '\t') out = "\\t";
      else out = std::string("\\x") + kHexDigits[c >> 4] + kHexDigits[c & 15];
    } else if (control) {
      out = std::string("\\u00") + kHexDigits[c >> 4] + kHexDigits[c & 15];
    } else if (escape == Escape::kJson && (c == '"' || c == '\\')) {
      out = std::string("\\") + static_cast<char>(c);
    } else {
      codepage::AppendUtf8(out, codepage::ToUnicode(c));
    }
    Form& form = forms[static_cast<std::size_t>(byte)];
    for (char ch : out) form.bytes[form.size++] = ch;
  }
  return forms;
}

const std::array<Form, 256>& Forms(Escape escape) {
  static const std::array<Form, 256> plain = MakeForms(Escape::kPlain);
  static const std::array<Form, 256> json = MakeForms(Escape::kJson);
  return escape == Escape::kPlain ? plain : json;
}

// Appends the forms of `dos` at `to`; gives the end.
char* AppendForms(char* to, std::string_view dos, const std::array<Form, 256>& forms) {
  for (unsigned char c : dos) {
    const Form& form = forms[c];
    std::memcpy(to, form.bytes, 8);  // every form is 8 bytes wide, its size says what counts
    to += form.size;
  }
  return to;
}

}  // namespace

Output& Output::operator<<(std::string_view utf8) {
  if (utf8.size() > kSize) {
    Flush();
    if (sink_ != nullptr) {
      *sink_ += utf8;
    } else if (good_) {
      good_ = std::fwrite(utf8.data(), 1, utf8.size(), file_) == utf8.size();
    }
    return *this;
  }
  std::memcpy(Room(utf8.size()), utf8.data(), utf8.size());
  length_ += utf8.size();
  return *this;
}

Output& Output::operator<<(long long number) {
  char* to = Room(24);
  length_ = static_cast<std::size_t>(std::to_chars(to, to + 24, number).ptr - buffer_.get());
  return *this;
}

char* Output::Room(std::size_t count) {
  if (length_ + count > kSize) Flush();
  return buffer_.get() + length_;
}

void Output::Text(std::string_view dos) {
  // A text is at most 255 bytes; each becomes at most 8.
  for (std::size_t done = 0; done < dos.size(); done += 1024) {
    const std::string_view piece = dos.substr(done, 1024);
    char* to = Room(piece.size() * 8);
    length_ = static_cast<std::size_t>(AppendForms(to, piece, Forms(Escape::kPlain)) - buffer_.get());
  }
}

void Output::JsonText(std::string_view dos) {
  Put('"');
  for (std::size_t done = 0; done < dos.size(); done += 1024) {
    const std::string_view piece = dos.substr(done, 1024);
    char* to = Room(piece.size() * 8);
    length_ = static_cast<std::size_t>(AppendForms(to, piece, Forms(Escape::kJson)) - buffer_.get());
  }
  Put('"');
}

void Output::JsonUtf8(std::string_view utf8) {
  std::string out = "\"";
  // Decoded and encoded again, so that a name that is not UTF-8 still gives
  // valid JSON (U+FFFD for what does not decode).
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t code = codepage::DecodeUtf8(utf8, pos);
    if (code < 0x20 || code == 0x7F) {
      out += "\\u00";
      out += kHexDigits[code >> 4];
      out += kHexDigits[code & 15];
    } else if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code >= 0x10000 && code <= 0x10FFFF) {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      codepage::AppendUtf8(out, (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ? 0xFFFD : code);
    }
  }
  out += '"';
  *this << out;
}

void Output::PutHexByte(unsigned char c) {
  char* to = Room(2);
  to[0] = kHexDigits[c >> 4];
  to[1] = kHexDigits[c & 15];
  length_ += 2;
}

void Output::Hex(std::string_view bytes, std::string_view separator) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) *this << separator;
    PutHexByte(static_cast<unsigned char>(bytes[i]));
  }
}

void Output::Flush() {
  if (length_ == 0) return;
  if (sink_ != nullptr) {
    sink_->append(buffer_.get(), length_);
  } else if (good_) {
    good_ = std::fwrite(buffer_.get(), 1, length_, file_) == length_ && std::fflush(file_) == 0;
  }
  length_ = 0;
}

}  // namespace zelm::view
