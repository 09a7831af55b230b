// Where the viewer's output goes: a buffer written out in large pieces to a
// file (standard output) or kept in a string. Texts of the files are code
// page 866 and come out as UTF-8: plainly for reading, or as JSON strings.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zelm::view {

class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) {}
  explicit Output(std::string& sink) : sink_(&sink) {}
  ~Output() { Flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Output& operator<<(std::string_view utf8) {
    buffer_ += utf8;
    if (buffer_.size() >= kFlushAt) Flush();
    return *this;
  }
  Output& operator<<(long long number) { return *this << std::string_view(std::to_string(number)); }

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
  // False once a write to the file failed (a reader that went away).
  bool good() const { return good_; }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  std::FILE* file_ = nullptr;
  std::string* sink_ = nullptr;
  std::string buffer_;
  bool good_ = true;
};

}  // namespace zelm::view
