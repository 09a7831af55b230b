// Lays out a Zelm directory with a packet in the {2.0x} layout, ready to be
// converted: the shipped sample, or the packets that measure the converter.
//
//   zelm_make_packet sample  DIR   three tests of physics, MARKS.ZL, PACKETS.1
//   zelm_make_packet typical DIR   20 tests of 30 questions with short texts
//   zelm_make_packet maximal DIR   255 tests of 255 questions, every text full
//
// The packet is DIR/PACKETS.1/<NAME>.TST with its test files beside it; the
// marks file is DIR/MARKS.ZL. Prints the packet file's path.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "packet/packet_builder.h"

namespace fs = std::filesystem;
using namespace zelm::packet;

namespace {

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct Layout20x {
  Packet packet;
  std::vector<TestFile> tests;  // one per entry, in the same order
  MarkList marks;
};

// A test header whose word51 has the high byte 50 + level.
TestHeader HeaderOfLevel(int seed, int level) {
  TestHeader header;
  header.block = Block(seed);
  header.word51 = static_cast<std::uint16_t>((50 + level) << 8 | seed);
  return header;
}

Mark MarkOf(std::string text, int value) { return Mark{std::move(text), std::to_string(value)}; }

MarkList MarksOf(std::vector<Mark> marks, std::int16_t delta = 1) {
  MarkList list;
  list.items = std::move(marks);
  list.delta = delta;
  return list;
}

Layout20x Sample() {
  Layout20x out;
  out.packet.header = PacketHeader::Named("PHYSICS");
  out.packet.texts = {"Физика, 9 класс", "Контрольные тесты за первое полугодие", "Составил: Иванова Н. П."};
  out.marks = MarksOf({MarkOf("Неудовлетворительно", 0), MarkOf("Удовлетворительно", 50), MarkOf("Хорошо", 70),
                       MarkOf("Отлично", 90)},
                      2);

  TestFile mechanics;
  mechanics.header = HeaderOfLevel(1, 1);
  mechanics.texts = {"Механика", "Равномерное и равноускоренное движение", ""};
  mechanics.questions.items = {
      {{"Единица измерения скорости в СИ:", "м/с", "км/ч", "м/(с·с)", "узел"}, 0x0101},
      {{"Тело падает без начальной скорости. Через 2 с его скорость (g = 10 м/(с·с)):", "20 м/с", "10 м/с",
        "5 м/с", "40 м/с"},
       0x0201},
      {{"Второй закон Ньютона:", "F = ma", "F = mv", "E = mgh", "p = mv"}, 0x0101},
  };
  mechanics.marks = MarksOf({MarkOf("Незачёт", 0), MarkOf("Зачёт", 60)});

  TestFile optics;
  optics.header = HeaderOfLevel(2, 2);
  optics.texts = {"Оптика", "Законы отражения и преломления", "Время: 20 минут"};
  optics.questions.items = {
      {{"Угол падения равен 30°. Угол отражения:", "30°", "60°", "90°", "15°"}, 0x0101},
      {{"Показатель преломления воды:", "1,33", "1,00", "2,42", "0,75"}, 0x0301},
  };
  // No marks: the converter takes them from MARKS.ZL.

  TestFile electricity;
  electricity.header = HeaderOfLevel(3, 0);
  electricity.texts = {"Электричество", "", ""};
  electricity.questions.items = {
      {{"Закон Ома для участка цепи:", "I = U/R", "U = I/R", "R = UI", "P = UI"}, 0x0101},
  };
  electricity.marks = MarksOf({MarkOf("Плохо", 0), MarkOf("Средне", 50), MarkOf("Хорошо", 75)});

  out.tests = {mechanics, optics, electricity};
  const std::uint8_t slots[] = {1, 2, 4};
  for (std::size_t i = 0; i < out.tests.size(); ++i)
    out.packet.tests.items.push_back({out.tests[i].header, slots[i]});
  return out;
}

// `tests` tests of `questions` questions; every text `textLength` letters.
Layout20x Generated(std::string_view name, int tests, int questions, int textLength) {
  const auto text = [textLength](int seed) {
    static constexpr std::string_view kLetters[] = {"а", "б", "в", "г", "д", "е", "ж", "з"};
    std::string out;
    for (int i = 0; i < textLength; ++i) out += kLetters[(seed + i) % 8];
    return out;
  };
  Layout20x out;
  out.packet.header = PacketHeader::Named(name);
  out.packet.texts = {text(1), text(2), text(3)};
  out.marks = MarksOf({MarkOf(text(4), 0), MarkOf(text(5), 60)});
  for (int t = 0; t < tests; ++t) {
    TestFile test;
    test.header = HeaderOfLevel(t, t % 8);
    test.texts = {text(t), text(t + 1), text(t + 2)};
    for (int q = 0; q < questions; ++q) {
      Question question;
      for (int i = 0; i < 8; ++i) question.texts.push_back(text(q + i));
      question.word1 = static_cast<std::uint16_t>(0x0100 | (q & 0xFF));
      test.questions.items.push_back(std::move(question));
    }
    MarkList marks;
    for (int m = 0; m < 255 && (textLength >= 255 || m < 4); ++m) marks.items.push_back(MarkOf(text(m), m));
    test.marks = marks;
    out.tests.push_back(std::move(test));
    out.packet.tests.items.push_back({out.tests.back().header, static_cast<std::uint8_t>(t + 1)});
  }
  return out;
}

void Lay(const fs::path& zelm, const Layout20x& layout) {
  const fs::path packets = zelm / "PACKETS.1";
  fs::create_directories(packets);
  const std::string name(layout.packet.header.name.substr(0, layout.packet.header.nameLength));
  WriteFile(packets / (name + ".TST"), PacketFileBytes(layout.packet, Layout::k20x));
  for (std::size_t i = 0; i < layout.tests.size(); ++i)
    WriteFile(packets / (name + "." + std::to_string(layout.packet.tests.items[i].slot)),
              TestFileBytes(layout.tests[i], Layout::k20x));
  WriteFile(zelm / "MARKS.ZL", MarksFileBytes(layout.marks));
  std::printf("%s\n", (packets / (name + ".TST")).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s sample|typical|maximal DIR\n", argv[0]);
    return 2;
  }
  const std::string_view kind = argv[1];
  try {
    if (kind == "sample") {
      Lay(argv[2], Sample());
    } else if (kind == "typical") {
      Lay(argv[2], Generated("TYPICAL", 20, 30, 12));
    } else if (kind == "maximal") {
      Lay(argv[2], Generated("MAXIMAL", 255, 255, 255));
    } else {
      std::fprintf(stderr, "unknown packet kind: %s\n", argv[1]);
      return 2;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
