// Running zelmview, and the small packet of its tests.
#include "view/view_support.h"

namespace zelm::test {

using namespace packet;

RunResult View(const TempTree& tree, const std::vector<std::string>& args, std::string_view cwd) {
  return RunProgram(ZELMVIEW_BINARY, args, tree.Path(cwd));
}

std::string CutFile(std::size_t size) {
  // The last digit picks the word, except that 12 to 14 take байт: 204 ends in 4 and gives байта,
  // 212 ends in 12 and gives байт.
  const std::size_t units = size % 10, tens = size % 100;
  // Built by appending: mingw's GCC 12 takes a join here for an overlap (-Wrestrict).
  const std::string digits = std::to_string(size);
  std::string text = "файл обрезан (в нём всего ";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Thousands are split off only from five digits up: 1234 stays whole, while 12345 gets its
    // blank at i = 2, where three digits remain, and reads 12 345.
    if (digits.size() > 4 && i > 0 && (digits.size() - i) % 3 == 0) text.push_back(' ');
    text.push_back(digits[i]);
  }
  text.append(units >= 2 && units <= 4 && (tens < 12 || tens > 14) ? " байта)" : " байт)");
  return text;
}

std::string HexOf(std::string_view bytes, std::string_view separator) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += separator;
    // char may be signed; without the cast 0xA0 could be negative and its shift would index
    // outside kDigits. As unsigned it gives 10 and 0, so a0.
    const auto c = static_cast<unsigned char>(bytes[i]);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

SmallPacket MakeSmallPacket() {
  SmallPacket small;
  small.packet.header = PacketHeader::Named("SMALL", 'x');
  small.packet.texts = {"Алгебра", "", "Проверка \"кавычек\""};
  small.first.header = {.block = Block(1), .word51 = 0x3305};
  small.first.texts = {"Дроби", "Сложение", ""};
  small.first.questions.items = {{{"1/2 + 1/4 =", "3/4", "2/6"}, 0x0101}, {{"2/3 - 1/3 ="}, 0x0202}};
  small.first.marks = MarkList{.items = {{"Плохо", "0"}, {"Хорошо", "60"}}, .delta = 2};
  small.second.header = {.block = Block(2), .word51 = 0x3400};
  small.second.texts = {"Корни", "", ""};
  small.second.questions.items = {{{"Корень из 9:", "3"}, 0x0301}};
  small.marksFile = MarkList{.items = {{"Зачёт", "50"}}};
  // The entries repeat the test headers, so those must be filled in first. Slots 1 and 3 are also
  // the extensions LaySmallPacket writes; change both together.
  small.packet.tests.items = {{small.first.header, 1}, {small.second.header, 3}};
  return small;
}

void LaySmallPacket(TempTree& tree, const SmallPacket& small, std::string_view directory,
                    std::string_view marksDirectory) {
  // An empty directory adds no slash, so the name stays SMALL.TST instead of becoming /SMALL.TST.
  const std::string dir = directory.empty() ? "" : std::string(directory) + "/";
  tree.Write(dir + "SMALL.TST", PacketFileBytes(small.packet, Layout::k20x));
  tree.Write(dir + "SMALL.1", TestFileBytes(small.first, Layout::k20x));
  tree.Write(dir + "SMALL.3", TestFileBytes(small.second, Layout::k20x));
  const std::string marksDir = marksDirectory.empty() ? "" : std::string(marksDirectory) + "/";
  tree.Write(marksDir + "MARKS.ZL", MarksFileBytes(small.marksFile));
}

namespace {

// Both ends are included: 0x00 to 0x1F gives 32 bytes, the zero byte among them.
std::string BytesFrom(int first, int last) {
  std::string bytes;
  for (int c = first; c <= last; ++c) bytes += static_cast<char>(c);
  return bytes;
}

}  // namespace

std::string ControlBytes() { return BytesFrom(0x00, 0x1F); }
std::string PrintableBytes() { return BytesFrom(0x20, 0x7E); }

EveryBytePacket MakeEveryBytePacket() {
  EveryBytePacket every;
  // 32 + 95 + 1 = 128 bytes, each equal to its index, so substr(1) drops the zero byte and
  // substr(0, 127) drops 0x7F.
  const std::string low = ControlBytes() + PrintableBytes() + "\x7f";
  every.packet.header = PacketHeader::Named("EVERY");
  every.packet.texts = {low, std::string(kHighHalf), std::string(kMixedText)};
  every.test.header = {.block = Block(5), .word51 = 0x3301};
  every.test.texts = {std::string(kMixedText), "", low.substr(1)};
  // 128 + 127 = 255 bytes. The question's third text reaches the same length the other way round,
  // 127 low bytes and then 128 high ones.
  const std::string longest = std::string(kHighHalf) + low.substr(0, 127);
  every.test.questions.items = {
      {{longest, std::string(kMixedText), low.substr(1) + std::string(kHighHalf)}, 0x0101}};
  every.test.marks = MarkList{.items = {{std::string(kMixedText), "0"}, {"Отлично \"5\"", "90"}}};
  // Slot 1 has to match the extension of EVERY.1 in LayEveryBytePacket.
  every.packet.tests.items = {{every.test.header, 1}};
  return every;
}

void LayEveryBytePacket(TempTree& tree, const EveryBytePacket& every, std::string_view directory) {
  const std::string dir = directory.empty() ? "" : std::string(directory) + "/";
  tree.Write(dir + "EVERY.TST", PacketFileBytes(every.packet, Layout::k20x));
  tree.Write(dir + "EVERY.1", TestFileBytes(every.test, Layout::k20x));
}

}  // namespace zelm::test
