// A small strict JSON reader for the tests: one document from a text, into
// values that say what they are. Throws std::runtime_error with the offset
// where the text stops being JSON.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelm::test {

class Json {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  // The whole text must be one document (blanks around it allowed).
  static Json Parse(std::string_view text);

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::kNull; }
  // Each throws when the value is of another type, or the key or index is missing.
  bool boolean() const;
  long long integer() const;  // a number without fraction or exponent
  const std::string& string() const;
  const std::vector<Json>& array() const;
  const std::map<std::string, Json>& object() const;
  const Json& operator[](const std::string& key) const;
  const Json& operator[](std::size_t index) const;
  bool has(const std::string& key) const;
  // The object's keys in the order the text gives them.
  const std::vector<std::string>& keys() const;

 private:
  friend class JsonReader;
  Type type_ = Type::kNull;
  bool boolean_ = false;
  long long integer_ = 0;
  std::string string_;
  std::vector<Json> array_;
  std::map<std::string, Json> object_;
  std::vector<std::string> keys_;
};

}  // namespace zelm::test
