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

}  // namespace zelm::test
