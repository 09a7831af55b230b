// Lays out a Zelm directory with a packet in the {2.0x} layout, ready to be
// converted: the shipped sample, or the packets that measure the converter.
//
//   zelm_make_packet [--name NAME] [--form N] KIND DIR
//
//   KIND sample    three tests of physics (PHYSICS), one of them without marks
//        typical   20 tests of 30 questions with short texts (TYPICAL)
//        maximal   255 tests of 255 questions, every text full (MAXIMAL)
//
// The packet is DIR/PACKETS.N/NAME.TST (N is the question form, 1 by
// default) with its test files beside it; the marks file is DIR/MARKS.ZL.
// Nothing that exists is ever replaced: an existing packet or test file
// stops the run before anything is written, an existing MARKS.ZL is kept.
// Prints the packet file's path.
#if defined(_WIN32)
#include <fcntl.h>  // the run-time's exclusive create, which its fopen lacks
#include <io.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "packet/packet_builder.h"
#include "encoding/codepage.h"

namespace fs = std::filesystem;
using namespace zelm::packet;

namespace {

constexpr const char* kUsage =
    "usage: zelm_make_packet [--name NAME] [--form N] sample|typical|maximal DIR\n"
    "Lays out DIR/PACKETS.N/NAME.TST with its test files and DIR/MARKS.ZL, in the\n"
    "{2.0x} layout. NAME: at most 8 characters, no dot (default: the kind's own\n"
    "name); N: the question form, 1, 2 or 3 (default 1). Never replaces a file:\n"
    "an existing packet or test file stops it, an existing MARKS.ZL is kept.\n";

// Writes a file that must not exist yet; false when it does.
bool WriteNewFile(const fs::path& path, const Bytes& bytes) {
#if defined(_WIN32)
  const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  std::FILE* out = fd < 0 ? nullptr : ::_fdopen(fd, "wb");
#else
  std::FILE* out = std::fopen(path.c_str(), "wbx");
#endif
  if (out == nullptr) {
    if (errno == EEXIST) return false;
    throw std::runtime_error("cannot create " + path.string());
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + path.string());
  return true;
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

// A packet's name as its files and its header hold it: at most 8 characters
// of code page 866, none of them a dot, a path or wildcard character or blank.
std::optional<std::string> PacketName(std::string_view utf8) {
  std::string dos;
  if (utf8.empty() || !zelm::codepage::TryFromUtf8(utf8, dos) || dos.size() > 8) return std::nullopt;
  for (const char c : dos) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte == 127 || std::string_view(".\\/:?*|<>\"").find(c) != std::string_view::npos)
      return std::nullopt;
  }
  return dos;
}

// The packet's files, every one checked to be missing before the first is
// written. `name` is the name in UTF-8 for the host and code page 866 inside.
int Lay(const fs::path& zelm, Layout20x layout, const std::string& name, const std::string& dosName, int form) {
  layout.packet.header = PacketHeader::Named(dosName);
  const fs::path packets = zelm / ("PACKETS." + std::to_string(form));
  std::vector<std::pair<fs::path, Bytes>> files;
  files.emplace_back(packets / (name + ".TST"), PacketFileBytes(layout.packet, Layout::k20x));
  for (std::size_t i = 0; i < layout.tests.size(); ++i)
    files.emplace_back(packets / (name + "." + std::to_string(layout.packet.tests.items[i].slot)),
                       TestFileBytes(layout.tests[i], Layout::k20x));
  // A file of the name in another letter case is the same file to the converter.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(packets, error)) {
    const std::string stem = entry.path().stem().string();
    std::string dosStem;
    if (!zelm::codepage::TryFromUtf8(stem, dosStem) || dosStem.size() != dosName.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < dosStem.size() && same; ++i)
      same = zelm::codepage::UpperCase(static_cast<unsigned char>(dosStem[i])) ==
             zelm::codepage::UpperCase(static_cast<unsigned char>(dosName[i]));
    if (same) {
      std::fprintf(stderr, "zelm_make_packet: %s exists; nothing written\n", entry.path().string().c_str());
      return 1;
    }
  }
  fs::create_directories(packets);
  for (const auto& [path, bytes] : files)
    if (!WriteNewFile(path, bytes)) {
      std::fprintf(stderr, "zelm_make_packet: %s exists; stopped there\n", path.string().c_str());
      return 1;
    }
  if (!WriteNewFile(zelm / "MARKS.ZL", MarksFileBytes(layout.marks)))
    std::fprintf(stderr, "zelm_make_packet: %s exists; kept as it is\n", (zelm / "MARKS.ZL").string().c_str());
  std::printf("%s\n", files.front().first.string().c_str());
  return 0;
}

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "zelm_make_packet: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> name;
  int form = 1;
  std::vector<std::string_view> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if ((argument == "--name" || argument == "--form") && i + 1 == argc) return Usage("a value is missing");
    if (argument == "--name") {
      name = argv[++i];
    } else if (argument == "--form") {
      const std::string_view value = argv[++i];
      if (value.size() != 1 || value[0] < '1' || value[0] > '3') return Usage("the form is 1, 2 or 3");
      form = value[0] - '0';
    } else if (argument.starts_with("-")) {
      return Usage("unknown option");
    } else {
      operands.push_back(argument);
    }
  }
  if (operands.size() != 2) return Usage(nullptr);
  const std::string_view kind = operands[0];
  const fs::path zelm = operands[1];
  try {
    std::optional<Layout20x> layout;
    std::string defaultName;
    if (kind == "sample") {
      layout = Sample();
      defaultName = "PHYSICS";
    } else if (kind == "typical") {
      layout = Generated("TYPICAL", 20, 30, 12);
      defaultName = "TYPICAL";
    } else if (kind == "maximal") {
      layout = Generated("MAXIMAL", 255, 255, 255);
      defaultName = "MAXIMAL";
    } else {
      return Usage("unknown packet kind");
    }
    const std::string hostName = name.value_or(defaultName);
    const std::optional<std::string> dosName = PacketName(hostName);
    if (!dosName) return Usage("a packet name has 1 to 8 characters, without a dot, blank or path");
    return Lay(zelm, std::move(*layout), hostName, *dosName, form);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zelm_make_packet: %s\n", error.what());
    return 1;
  }
}
