// Reading old files as the converter reads them, to say where it would stop.
#include "batch/damage_check.h"

#include <algorithm>

#include "support/bytes.h"

namespace zelm::batch {

namespace {

constexpr std::uint16_t kTestListType = 20002;
constexpr std::uint16_t kQuestionListType = 20001;
constexpr std::uint16_t kMarkListType = 20006;
constexpr std::size_t kPacketHeaderSize = 60;
constexpr std::size_t kOldTestHeaderSize = 53;
constexpr std::size_t kOldEntrySize = 54;  // 53 header bytes and the slot
constexpr int kMostItems = 255;

// Reads a file front to back, one object after another; the first object
// that does not fit or does not make sense is the damage, and nothing is read
// after it. A cut object is reported where it starts, a wrong value where it stands.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool failed() const { return damage_.has_value(); }
  std::size_t position() const { return position_; }
  bool atEnd() const { return position_ == bytes_.size(); }
  std::optional<Damage> TakeDamage() { return std::move(damage_); }

  // The next bytes belong to this object.
  void Begin(std::string object) {
    object_ = std::move(object);
    objectStart_ = position_;
  }

  void Fail(std::size_t offset, std::string problem) {
    if (!damage_) damage_ = Damage{static_cast<std::uint32_t>(offset), object_, std::move(problem)};
  }

  bool Skip(std::size_t count) {
    if (failed()) return false;
    if (bytes_.size() - position_ < count) {
      Fail(objectStart_, "файл обрывается");
      return false;
    }
    position_ += count;
    return true;
  }

  bool Word(std::uint16_t& value) {
    const std::size_t at = position_;
    if (!Skip(2)) return false;
    value = LoadWord(reinterpret_cast<const unsigned char*>(bytes_.data() + at));
    return true;
  }

  // Length-prefixed texts: a length byte and that many bytes each.
  bool Strings(int count) {
    for (int i = 0; i < count; ++i) {
      const std::size_t at = position_;
      if (!Skip(1) || !Skip(static_cast<unsigned char>(bytes_[at]))) return false;
    }
    return true;
  }

  // A list's type number, which must be `ownType`, or the word 0 of a list
  // stored as none; then its count, limit and delta. Gives the count of the
  // items that follow, or -1 for none.
  int ListHead(std::uint16_t ownType) {
    std::uint16_t type = 0;
    if (!Word(type) || type == 0) return -1;
    if (type != ownType) {
      Fail(position_ - 2, "тип " + std::to_string(type) + " вместо " + std::to_string(ownType));
      return -1;
    }
    const std::size_t at = position_;
    std::uint16_t words[3];
    for (std::uint16_t& word : words)
      if (!Word(word)) return -1;
    const int count = static_cast<std::int16_t>(words[0]);
    const int limit = std::clamp<int>(static_cast<std::int16_t>(words[1]), 0, kMostItems);
    if (count < 0 || count > limit) {
      Fail(at, "число элементов " + std::to_string(count) + " при пределе " + std::to_string(limit));
      return -1;
    }
    return count;
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
  std::string object_;
  std::size_t objectStart_ = 0;
  std::optional<Damage> damage_;
};

// A MarkList behind its type number, as both a test file and MARKS.ZL hold it.
int ReadMarkList(Reader& reader) {
  reader.Begin("список оценок");
  const int count = reader.ListHead(kMarkListType);
  if (count < 0) return 0;
  for (int i = 0; i < count; ++i) {
    reader.Begin("оценка " + std::to_string(i + 1));
    if (!reader.Strings(2)) return 0;
  }
  reader.Begin("список оценок");
  reader.Skip(1);  // duplicatesAllowed
  return count;
}

}  // namespace

PacketContents CheckOldPacket(std::string_view bytes) {
  PacketContents contents;
  Reader reader(bytes);
  reader.Begin("заголовок пакета");
  reader.Skip(kPacketHeaderSize);
  reader.Begin("тексты заголовка пакета");
  reader.Strings(3);
  reader.Begin("список тестов");
  const int count = reader.failed() ? -1 : reader.ListHead(kTestListType);
  for (int i = 0; i < count; ++i) {
    reader.Begin("тест " + std::to_string(i + 1) + " списка");
    const std::size_t at = reader.position();
    if (!reader.Skip(kOldEntrySize)) break;
    contents.tests.push_back({static_cast<std::uint8_t>(bytes[at + kOldEntrySize - 1])});
  }
  contents.damage = reader.TakeDamage();
  return contents;
}

TestContents CheckOldTest(std::string_view bytes) {
  TestContents contents;
  Reader reader(bytes);
  // The converter skips the header without reading it; what it reads starts behind it.
  reader.Begin("заголовок теста");
  reader.Skip(kOldTestHeaderSize);
  reader.Begin("тексты заголовка теста");
  reader.Strings(3);
  reader.Begin("список вопросов");
  const int count = reader.failed() ? -1 : reader.ListHead(kQuestionListType);
  for (int i = 0; i < count; ++i) {
    reader.Begin("вопрос " + std::to_string(i + 1));
    if (!reader.Strings(8) || !reader.Skip(2)) break;
  }
  if (reader.failed()) return {.damage = reader.TakeDamage()};
  contents.questions = std::max(count, 0);
  if (!reader.atEnd()) {
    contents.hasMarks = true;
    ReadMarkList(reader);
  }
  contents.damage = reader.TakeDamage();
  return contents;
}

MarksContents CheckMarksFile(std::string_view bytes) {
  MarksContents contents;
  Reader reader(bytes);
  contents.marks = ReadMarkList(reader);
  contents.damage = reader.TakeDamage();
  return contents;
}

std::string DescribeDamage(const Damage& damage) {
  return "смещение " + std::to_string(damage.offset) + ", " + damage.object + ": " + damage.problem;
}

}  // namespace zelm::batch
