// Buffered output, and code page 866 texts written as UTF-8.
#include "view/output.h"

#include <array>
#include <cstdint>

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

void AppendForms(std::string& out, std::string_view dos, const std::array<Form, 256>& forms) {
  const std::size_t start = out.size();
  out.resize(start + dos.size() * 6);
  char* to = out.data() + start;
  for (unsigned char c : dos) {
    const Form& form = forms[c];
    for (std::uint8_t i = 0; i < form.size; ++i) *to++ = form.bytes[i];
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

}  // namespace

void Output::Text(std::string_view dos) {
  AppendForms(buffer_, dos, Forms(Escape::kPlain));
  if (buffer_.size() >= kFlushAt) Flush();
}

void Output::JsonText(std::string_view dos) {
  buffer_ += '"';
  AppendForms(buffer_, dos, Forms(Escape::kJson));
  buffer_ += '"';
  if (buffer_.size() >= kFlushAt) Flush();
}

void Output::JsonUtf8(std::string_view utf8) {
  buffer_ += '"';
  // Decoded and encoded again, so that a name that is not UTF-8 still gives
  // valid JSON (U+FFFD for what does not decode).
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t code = codepage::DecodeUtf8(utf8, pos);
    if (code < 0x20 || code == 0x7F) {
      buffer_ += "\\u00";
      buffer_ += kHexDigits[code >> 4];
      buffer_ += kHexDigits[code & 15];
    } else if (code == '"' || code == '\\') {
      buffer_ += '\\';
      buffer_ += static_cast<char>(code);
    } else if (code >= 0x10000 && code <= 0x10FFFF) {
      buffer_ += static_cast<char>(0xF0 | (code >> 18));
      buffer_ += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      buffer_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      buffer_ += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      codepage::AppendUtf8(buffer_, (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ? 0xFFFD : code);
    }
  }
  buffer_ += '"';
}

void Output::Hex(std::string_view bytes, std::string_view separator) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) buffer_ += separator;
    const auto c = static_cast<unsigned char>(bytes[i]);
    buffer_ += kHexDigits[c >> 4];
    buffer_ += kHexDigits[c & 15];
  }
}

void Output::Flush() {
  if (buffer_.empty()) return;
  if (sink_ != nullptr) {
    *sink_ += buffer_;
  } else if (good_) {
    good_ = std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size() && std::fflush(file_) == 0;
  }
  buffer_.clear();
}

}  // namespace zelm::view
