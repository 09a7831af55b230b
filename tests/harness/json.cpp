// A strict recursive-descent reader of one JSON document.
#include "harness/json.h"

#include <stdexcept>

#include "encoding/codepage.h"

namespace zelm::test {

// Reads one JSON text from left to right and builds a tree of Json values, whose accessors check
// the type before giving anything out. Parse runs Document, which calls Value; Value calls itself
// for nested arrays and objects and String for keys and texts. All of them move the one shared
// position forward and never back, and every syntax check ends in Fail, which throws with that
// position. The class stands outside the unnamed namespace because Json names it as a friend, and
// it fills Json's private fields directly.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  Json Document() {
    Json value = Value();
    Blanks();
    // A second value is refused: "1 2" stops at offset 2.
    if (pos_ != text_.size()) Fail("text behind the document");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("not JSON at offset " + std::to_string(pos_) + ": " + what);
  }
  void Blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
      ++pos_;
  }
  // Skips blanks even when the character doesn't match, and consumes the character only on a
  // match.
  bool Take(char c) {
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected ") + c);
  }
  // Skips no blanks itself; Value has already done so and stands on the word's first letter.
  void Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) Fail("unknown word");
    pos_ += word.size();
  }

  Json Value() {
    Blanks();
    if (pos_ >= text_.size()) Fail("end of text");
    Json value;
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      value.type_ = Json::Type::kObject;
      // Empty objects are settled here, because the loop below demands a key on every round. For
      // the same reason a comma before the closing brace fails.
      if (Take('}')) return value;
      do {
        Blanks();
        std::string key = String();
        Expect(':');
        // Without this check, emplace would keep the first value while keys_ listed the key twice.
        if (value.object_.count(key) != 0) Fail("key " + key + " twice");
        // The map sorts its keys, so the order of the text is kept separately. The copy must be
        // made before the key is moved into the map.
        value.keys_.push_back(key);
        value.object_.emplace(std::move(key), Value());
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++pos_;
      value.type_ = Json::Type::kArray;
      if (Take(']')) return value;
      do value.array_.push_back(Value());
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      value.type_ = Json::Type::kString;
      value.string_ = String();
    } else if (c == 't' || c == 'f') {
      value.type_ = Json::Type::kBool;
      // The first letter decides the value, and Word then throws unless the rest of the word
      // follows.
      value.boolean_ = c == 't';
      Word(c == 't' ? "true" : "false");
    } else if (c == 'n') {
      // No type is set, as a new Json is already null.
      Word("null");
    } else {
      value.type_ = Json::Type::kNumber;
      const std::size_t start = pos_;
      if (text_[pos_] == '-') ++pos_;
      // Any character that starts no other value ends up here too, so "[1,]" fails at the bracket
      // with this message.
      if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') Fail("not a number");
      // A zero may only stand alone: "0" and "-0" pass, "01" doesn't.
      if (text_[pos_] == '0' && pos_ + 1 < text_.size() && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9')
        Fail("leading zero");
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
        Fail("only whole numbers are expected");
      value.integer_ = std::stoll(std::string(text_.substr(start, pos_ - start)));
    }
    return value;
  }

  std::string String() {
    if (pos_ >= text_.size() || text_[pos_] != '"') Fail("expected a string");
    ++pos_;
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) Fail("string not closed");
      // Unsigned, so that bytes from 0x80 up aren't negative and mistaken for control characters
      // below.
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return out;
      if (c < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) Fail("escape not finished");
      const char e = text_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // Checked first because substr would quietly return fewer than four digits at the end of
          // the text.
          if (pos_ + 4 > text_.size()) Fail("short \\u escape");
          const unsigned code = static_cast<unsigned>(std::stoul(std::string(text_.substr(pos_, 4)), nullptr, 16));
          pos_ += 4;
          codepage::AppendUtf8(out, code);
          break;
        }
        default: Fail("unknown escape");
      }
    }
  }

  // Only a view: the caller's text must outlive the reader. The finished Json holds copies and
  // doesn't depend on it.
  std::string_view text_;
  // Offset of the next unread character, never beyond the end of the text.
  std::size_t pos_ = 0;
};

Json Json::Parse(std::string_view text) { return JsonReader(text).Document(); }

namespace {
[[noreturn]] void Wrong(const char* what) { throw std::runtime_error(std::string("JSON value is not ") + what); }
}  // namespace

bool Json::boolean() const {
  if (type_ != Type::kBool) Wrong("a boolean");
  return boolean_;
}
long long Json::integer() const {
  if (type_ != Type::kNumber) Wrong("a number");
  return integer_;
}
const std::string& Json::string() const {
  if (type_ != Type::kString) Wrong("a string");
  return string_;
}
const std::vector<Json>& Json::array() const {
  if (type_ != Type::kArray) Wrong("an array");
  return array_;
}
const std::map<std::string, Json>& Json::object() const {
  if (type_ != Type::kObject) Wrong("an object");
  return object_;
}
const std::vector<std::string>& Json::keys() const {
  // Called only for its type check, so that asking a non-object for keys throws instead of giving
  // an empty list.
  object();
  return keys_;
}
bool Json::has(const std::string& key) const { return object().count(key) != 0; }
const Json& Json::operator[](const std::string& key) const {
  // object() throws for other types before the lookup, so a missing key and a wrong type give
  // different messages.
  const auto it = object().find(key);
  if (it == object_.end()) throw std::runtime_error("JSON object has no key " + key);
  return it->second;
}
const Json& Json::operator[](std::size_t index) const {
  // array() checks the type before the size is compared, so the plain access below is within
  // range.
  if (index >= array().size()) throw std::runtime_error("JSON array has no index " + std::to_string(index));
  return array_[index];
}

}  // namespace zelm::test
