// What the converter will find when it reads an old packet file, an old test
// file or MARKS.ZL: the place and the object where reading stops, or what the
// file holds (its tests with their slots, its questions, whether it has marks).
// It reads the bytes as the converter reads them, refusing what the converter
// refuses: a file that ends early, a list of another type, impossible counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelm::batch {

// Where reading stops: the offset of the object that cannot be read, what
// that object is and what is wrong with it (UTF-8, for the report).
struct Damage {
  std::uint32_t offset = 0;
  std::string object;
  std::string problem;
};

// One entry of an old packet's test list.
struct StoredTest {
  std::uint8_t storedSlot = 0;  // 0: the converter gives it the lowest free slot
};

struct PacketContents {
  std::vector<StoredTest> tests;
  std::optional<Damage> damage;
};

struct TestContents {
  int questions = 0;
  bool hasMarks = false;  // false: the file ends behind its question list
  std::optional<Damage> damage;
};

struct MarksContents {
  int marks = 0;
  std::optional<Damage> damage;
};

PacketContents CheckOldPacket(std::string_view bytes);
TestContents CheckOldTest(std::string_view bytes);
MarksContents CheckMarksFile(std::string_view bytes);

// The damage as one line: "смещение 74, список вопросов: файл обрывается".
std::string DescribeDamage(const Damage& damage);

}  // namespace zelm::batch
