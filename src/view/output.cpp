// Buffered output, and code page 866 texts written as UTF-8.
#include "view/output.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "encoding/codepage.h"
#include "host_dos/host.h"

namespace zelm::view {

namespace {

// Gathers output in one 64 KiB buffer and hands it on when a new piece does not fit, at Flush, or
// when the object goes. Writers ask Room for space, write at its pointer and then move length_ on
// themselves. Flush empties the buffer into the string if there is one, otherwise through WriteOut
// into the file. After a failed write WriteOut drops what still comes, so callers may go on
// writing and ask good() after a last Flush.
constexpr const char kHexDigits[] = "0123456789abcdef";

}  // namespace

Output::Output(std::FILE* file)
    : file_(file),
      terminal_(file == stdout   ? dos::host::ConsoleIsTerminal()
                : file == stderr ? dos::host::ErrorConsoleIsTerminal()
                                 : false),
      buffer_(new char[kSize]) {}

// A text longer than the whole buffer goes past it, but behind what was gathered before, so the
// order holds. With 65,000 bytes held, 1,000 more do not fit into 65,536: the 65,000 go out and
// the 1,000 start the buffer anew.
Output& Output::PutThroughFlush(std::string_view utf8) {
  if (utf8.size() > kSize) {
    Flush();
    if (sink_ != nullptr) {
      *sink_ += utf8;
    } else {
      WriteOut(utf8.data(), utf8.size());
    }
    return *this;
  }
  std::memcpy(Room(utf8.size()), utf8.data(), utf8.size());
  length_ += utf8.size();
  return *this;
}

Output& Output::operator<<(long long number) {
  // The longest number, -9223372036854775808, takes 20 characters, so to_chars has room enough in
  // 24.
  char* to = Room(24);
  length_ = static_cast<std::size_t>(std::to_chars(to, to + 24, number).ptr - buffer_.get());
  return *this;
}

char* Output::Room(std::size_t count) {
  if (length_ + count > kSize) Flush();
  return buffer_.get() + length_;
}

void Output::Text(std::string_view dos) { PutForms(dos, Escape::kPlain); }

void Output::JsonText(std::string_view dos) {
  Put('"');
  PutForms(dos, Escape::kJson);
  Put('"');
}

void Output::PutForms(std::string_view dos, Escape escape) {
  // A text is at most 255 bytes: one piece. Longer ones go in pieces that
  // fit the buffer.
  for (; dos.size() > kPiece; dos.remove_prefix(kPiece)) {
    // Code page 866 has one byte per character, so a cut between two bytes splits none: 2,500
    // bytes go as 1,024, 1,024 and 452.
    char* to = Room(FormsRoom(kPiece));
    length_ = static_cast<std::size_t>(AppendForms(to, dos.substr(0, kPiece), escape) - buffer_.get());
  }
  char* to = Room(FormsRoom(dos.size()));
  length_ = static_cast<std::size_t>(AppendForms(to, dos, escape) - buffer_.get());
}

void Output::JsonUtf8(std::string_view utf8) {
  std::string out = "\"";
  // Decoded and encoded again, so that a name that is not UTF-8 still gives
  // valid JSON (U+FFFD for what does not decode).
  for (std::size_t pos = 0; pos < utf8.size();) {
    // DecodeUtf8 moves pos on: the loop has no step of its own.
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
  } else {
    WriteOut(buffer_.get(), length_);
  }
  // Emptied after a failed write too, or Room would find no space for the next piece.
  length_ = 0;
}

void Output::WriteOut(const char* bytes, std::size_t count) {
  if (!good_) return;
  // Every flush holds whole characters: each piece goes into the buffer whole.
  std::string converted;
  if (consoleCharset_) {
    converted = dos::host::InConsoleCharset(std::string_view(bytes, count));
    bytes = converted.data();
    count = converted.size();
  }
  // The host's own write: on a Windows console, UTF-16.
  if (terminal_) {
    (file_ == stdout ? dos::host::WriteConsole : dos::host::WriteErrorConsole)(std::string_view(bytes, count));
    return;
  }
  // Cleared so that an EPIPE left by an earlier call does not pass for a reader that went away
  // now.
  errno = 0;
  good_ = std::fwrite(bytes, 1, count, file_) == count && std::fflush(file_) == 0;
  if (!good_) readerGone_ = errno == EPIPE;
}

}  // namespace zelm::view
