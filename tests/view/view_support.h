// What the zelmview tests share: the real binary run in a temporary tree,
// a small packet in the {2.0x} layout laid out there, and hex digits of
// bytes as the viewer prints them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "packet/packet_builder.h"
#include "harness/process.h"
#include "harness/temp_tree.h"

namespace zelm::test {

// zelmview with `args`, in the tree directory `cwd`.
RunResult View(const TempTree& tree, const std::vector<std::string>& args, std::string_view cwd = "");

// What the viewer says of a file cut short, `size` bytes long:
// "файл обрезан (в нём всего 200 байт)", "… 204 байта)".
std::string CutFile(std::size_t size);

// Lower-case hex digits, `separator` between bytes.
std::string HexOf(std::string_view bytes, std::string_view separator = "");

// Two tests of a packet SMALL: slot 1 with two questions and two marks,
// slot 3 with one question and no marks; a MARKS.ZL of one mark.
struct SmallPacket {
  packet::Packet packet;
  packet::TestFile first, second;
  packet::MarkList marksFile;
};
SmallPacket MakeSmallPacket();
// Writes it in the {2.0x} layout below `directory` (SMALL.TST, SMALL.1,
// SMALL.3) and MARKS.ZL into `marksDirectory`.
void LaySmallPacket(TempTree& tree, const SmallPacket& small, std::string_view directory,
                    std::string_view marksDirectory);

// Texts that hold every byte value, in pieces by their forms: the control
// bytes 0x00..0x1F, the printable 0x20..0x7E, 0x7F, and 0x80..0xFF (UTF-8,
// which the builder turns back into those bytes).
std::string ControlBytes();
std::string PrintableBytes();
inline constexpr std::string_view kHighHalf =
    "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмноп"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "рстуфхцчшщъыьэюяЁёЄєЇїЎў°∙·√№¤■\u00A0";
// A line as real texts have them: Cyrillic of both cases, box drawing,
// quotes, a backslash, a tab and a line end.
inline constexpr std::string_view kMixedText = "Ёлка \"в лесу\":\t╔═╗ C:\\ЗЕЛЬ\r\n";

// A packet EVERY (slot 1: EVERY.1) whose header texts are every byte value
// 0x00..0x7F and 0x80..0xFF and the mixed line; its test has one question
// whose texts are 255 bytes long (the high half, then the low half up to
// 0x7E), the mixed line, every byte 0x01..0xFF, and two marks.
struct EveryBytePacket {
  packet::Packet packet;
  packet::TestFile test;
};
EveryBytePacket MakeEveryBytePacket();
// Writes it in the {2.0x} layout below `directory`: EVERY.TST, EVERY.1.
void LayEveryBytePacket(TempTree& tree, const EveryBytePacket& every, std::string_view directory);

}  // namespace zelm::test
