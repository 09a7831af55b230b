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

// Reads a file front to back; the first object that does not fit or does not
// make sense is the damage, and nothing is read after it.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool failed() const { return damage_.has_value(); }
  std::size_t position() const { return position_; }
  bool atEnd() const { return position_ == bytes_.size(); }
  std::optional<Damage> TakeDamage() { return std::move(damage_); }

  void Fail(std::size_t offset, std::string object, std::string problem) {
    if (!damage_) damage_ = Damage{static_cast<std::uint32_t>(offset), std::move(object), std::move(problem)};
  }

  // Takes `count` bytes; the object ends early when they are not all there.
  bool Skip(std::size_t count, const std::string& object) {
    if (failed()) return false;
    if (bytes_.size() - position_ < count) {
      Fail(position_, object, "файл обрывается");
      return false;
    }
    position_ += count;
    return true;
  }

  bool Word(std::uint16_t& value, const std::string& object) {
    const std::size_t at = position_;
    if (!Skip(2, object)) return false;
    value = LoadWord(reinterpret_cast<const unsigned char*>(bytes_.data() + at));
    return true;
  }

  // A length byte and that many bytes.
  bool String(const std::string& object) {
    const std::size_t at = position_;
    if (!Skip(1, object)) return false;
    return Skip(static_cast<unsigned char>(bytes_[at]), object);
  }

  bool Strings(int count, const std::string& object) {
    for (int i = 0; i < count; ++i)
      if (!String(object)) return false;
    return true;
  }

  // The type number of a list that must be `ownType`; the word 0 is a list
  // stored as none. Gives whether a list follows.
  bool ListType(std::uint16_t ownType, const std::string& object, bool& present) {
    const std::size_t at = position_;
    std::uint16_t type = 0;
    if (!Word(type, object)) return false;
    present = type != 0;
    if (type != 0 && type != ownType) {
      Fail(at, object, "тип " + std::to_string(type) + " вместо " + std::to_string(ownType));
      return false;
    }
    return true;
  }

  // The count, limit and delta of a list: the count that may follow.
  bool ListWords(const std::string& object, int& count) {
    const std::size_t at = position_;
    std::uint16_t words[3];
    for (std::uint16_t& word : words)
      if (!Word(word, object)) return false;
    const int stored = static_cast<std::int16_t>(words[0]);
    const int limit = std::clamp<int>(static_cast<std::int16_t>(words[1]), 0, kMostItems);
    if (stored < 0 || stored > limit) {
      Fail(at, object,
           "число элементов " + std::to_string(stored) + " при пределе " + std::to_string(limit));
      return false;
    }
    count = stored;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
  std::optional<Damage> damage_;
};

// A MarkList behind its type number, as both a test file and MARKS.ZL hold it.
int ReadMarkList(Reader& reader) {
  bool present = false;
  int count = 0;
  if (!reader.ListType(kMarkListType, "список оценок", present) || !present) return 0;
  if (!reader.ListWords("список оценок", count)) return 0;
  for (int i = 0; i < count; ++i)
    if (!reader.Strings(2, "оценка " + std::to_string(i + 1))) return 0;
  reader.Skip(1, "список оценок");
  return count;
}

}  // namespace

PacketContents CheckOldPacket(std::string_view bytes) {
  PacketContents contents;
  Reader reader(bytes);
  reader.Skip(kPacketHeaderSize, "заголовок пакета");
  reader.Strings(3, "тексты заголовка пакета");
  bool present = false;
  int count = 0;
  if (reader.ListType(kTestListType, "список тестов", present) && present &&
      reader.ListWords("список тестов", count)) {
    for (int i = 0; i < count; ++i) {
      const std::size_t at = reader.position();
      if (!reader.Skip(kOldEntrySize, "тест " + std::to_string(i + 1) + " списка")) break;
      contents.tests.push_back({static_cast<std::uint8_t>(bytes[at + kOldEntrySize - 1])});
    }
  }
  contents.damage = reader.TakeDamage();
  return contents;
}

TestContents CheckOldTest(std::string_view bytes) {
  TestContents contents;
  Reader reader(bytes);
  // The converter skips the header without reading it; what it reads starts behind it.
  reader.Skip(kOldTestHeaderSize, "заголовок теста");
  reader.Strings(3, "тексты заголовка теста");
  bool present = false;
  int count = 0;
  if (reader.ListType(kQuestionListType, "список вопросов", present) && present &&
      reader.ListWords("список вопросов", count)) {
    for (int i = 0; i < count; ++i) {
      const std::string object = "вопрос " + std::to_string(i + 1);
      if (!reader.Strings(8, object) || !reader.Skip(2, object)) break;
    }
    if (!reader.failed()) contents.questions = count;
  }
  if (!reader.failed() && !reader.atEnd()) {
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
