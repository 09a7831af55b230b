// Where the viewer's output goes: a buffer written out in large pieces to a
// file (standard output) or kept in a string. Texts of the files are code
// page 866 and come out as UTF-8: plainly for reading, or as JSON strings.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "view/text_forms.h"

namespace zelm::view {

class Output {
 public:
  // `file` is standard output or standard error: on a terminal (a Windows
  // console) the text goes to it as the host writes there.
  explicit Output(std::FILE* file);
  explicit Output(std::string& sink) : sink_(&sink), buffer_(new char[kSize]) {}
  ~Output() { Flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Output& operator<<(std::string_view utf8) {
    // Inline, so that the literals, most of what is written, are copied
    // as words of known size.
    if (utf8.size() > kSize - length_) return PutThroughFlush(utf8);
    std::memcpy(buffer_.get() + length_, utf8.data(), utf8.size());
    length_ += utf8.size();
    return *this;
  }
  Output& operator<<(long long number);

  // A code page 866 text as UTF-8 on one line: control characters as \r,
  // \n, \t or \xNN.
  void Text(std::string_view dos);
  // A code page 866 text as a JSON string, quotes included.
  void JsonText(std::string_view dos);
  // A UTF-8 text as a JSON string, quotes included.
  void JsonUtf8(std::string_view utf8);
  // Bytes as lower-case hex digits, two per byte, `separator` between them.
  void Hex(std::string_view bytes, std::string_view separator = "");

  void Flush();
  // From here on the bytes go out as they are, UTF-8 in every locale (a
  // JSON text, a page), rather than in the character set that the console
  // takes (dos::host::InConsoleCharset).
  void KeepUtf8() { consoleCharset_ = false; }
  // False once a write to the file failed.
  bool good() const { return good_; }
  // Whether the write that failed found its reader gone (a pipe that `head`
  // closed), rather than the disk full or another failure.
  bool ReaderGone() const { return readerGone_; }

 private:
  static constexpr std::size_t kSize = 1 << 16;
  static constexpr std::size_t kPiece = 1024;
  static_assert(FormsRoom(kPiece) <= kSize);
  // Room for `count` more bytes, flushing first when they do not fit.
  char* Room(std::size_t count);
  void Put(char c) { *Room(1) = c, ++length_; }
  void PutHexByte(unsigned char c);
  Output& PutThroughFlush(std::string_view utf8);
  void PutForms(std::string_view dos, Escape escape);
  // Writes `count` bytes to the file, noting a failure.
  void WriteOut(const char* bytes, std::size_t count);

  std::FILE* file_ = nullptr;
  bool terminal_ = false;
  bool consoleCharset_ = true;
  std::string* sink_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t length_ = 0;
  bool good_ = true;
  bool readerGone_ = false;
};

}  // namespace zelm::view
