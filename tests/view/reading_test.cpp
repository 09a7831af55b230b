// zelmview reads the file it is given, whole: a host name as the converter
// reads it, a file of 2 GiB and more by its own size (sparse files, read only
// as far as their objects go), and a packet that reads in both layouts in the
// layout of its test files when they are read (as the default view reads them).
#include <gtest/gtest.h>

#include <filesystem>

#include "harness/compare.h"
#include "harness/zelm_tree.h"
#include "view/view_support.h"

namespace zelm::test {
namespace {

using namespace packet;

// A name that is not valid UTF-8 is a code page 866 name, as the converter
// reads its command tail: an overlong "/" never names a directory, and a
// surrogate or a code point past U+10FFFF is no character lost.
TEST(ViewReading, HostNamesAreReadAsTheConverterReadsThem) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16: no name that is not UTF-8 can be given";
#endif
  const SmallPacket small = MakeSmallPacket();
  const Bytes packet = PacketFileBytes(small.packet, Layout::k20x);
  const struct {
    const char* argument;  // the host name given, and of the file where there is one
    bool present;
    const char* out;
  } cases[] = {
      {"sub\xc0\xafX.TST", false, "sub└пX.TST: нет такого файла\n"},
      {"sub\xc0\xafX.TST", true, "sub└пX.TST: в порядке, файл пакета, формат {2.0x}\n"},
      {"N\xed\xa0\x80.TST", true, "NэаА.TST: в порядке, файл пакета, формат {2.0x}\n"},
      {"N\xf4\x90\x80\x80.TST", true, "NЇРАА.TST: в порядке, файл пакета, формат {2.0x}\n"},
  };
  for (const auto& c : cases) {
    TempTree tree;
    tree.Write("sub/X.TST", packet);  // what the overlong "/" would name
    if (c.present) tree.Write(c.argument, packet);
    const RunResult run = View(tree, {"--check", c.argument});
    EXPECT_EQ(run.exitCode, c.present ? 0 : 1) << c.out;
    EXPECT_TRUE(SameBytes(c.out, run.out));
    EXPECT_EQ(run.err, "");
  }
}

// A test file of 2 GiB and a packet file of 5 GiB, their objects first and
// zeros behind (sparse): read by their own sizes, their trailing bytes shown
// in a short excerpt, and converted by zelmconv as zelmview reads them.
TEST(ViewReading, FilesOf2GiBAndMoreAreReadByTheirSize) {
  ZelmTree zelm;
  const SmallPacket small = MakeSmallPacket();
  LaySmallPacket(zelm.tree(), small, "zelm/PACKETS.2", "zelm");
  const std::size_t testSize = TestFileBytes(small.first, Layout::k20x).size();
  const std::size_t packetSize = PacketFileBytes(small.packet, Layout::k20x).size();
  const std::uint64_t bigTest = (std::uint64_t{1} << 31) + 5;
  const std::uint64_t bigPacket = std::uint64_t{5} << 30;
  std::filesystem::resize_file(zelm.tree().Path("zelm/PACKETS.2/SMALL.1"), bigTest);
  std::filesystem::resize_file(zelm.tree().Path("zelm/PACKETS.2/SMALL.TST"), bigPacket);
  const auto grouped = [](std::uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string marked;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) marked += ' ';
      marked += digits[i];
    }
    return marked;
  };

  const RunResult check =
      View(zelm.tree(), {"--check", "--layout", "2.0x", "PACKETS.2/SMALL.1", "PACKETS.2/SMALL.TST"}, "zelm");
  EXPECT_EQ(check.exitCode, 0);
  // 2 147 483 501 and 5 368 708 916 (never with commas): "лишний байт", "лишних байт".
  EXPECT_TRUE(SameBytes("PACKETS.2/SMALL.1: в порядке, файл теста, формат {2.0x}, в конце " +
                            grouped(bigTest - testSize) + " лишний байт со смещения " + grouped(testSize) + "\n" +
                            "PACKETS.2/SMALL.TST: в порядке, файл пакета, формат {2.0x}, в конце " +
                            grouped(bigPacket - packetSize) + " лишних байт со смещения " + grouped(packetSize) + "\n",
                        check.out));

  const RunResult json = View(zelm.tree(), {"--json", "--layout", "2.0x", "PACKETS.2/SMALL.1"}, "zelm");
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_NE(json.out.find(",\"size\":" + std::to_string(bigTest) + ","), std::string::npos) << json.out.substr(0, 200);
  EXPECT_NE(json.out.find(",\"trailing\":{\"offset\":" + std::to_string(testSize) + ",\"size\":" +
                          std::to_string(bigTest - testSize) + ",\"bytes\":\"" + std::string(512, '0') + "\"}"),
            std::string::npos);
  EXPECT_LT(json.out.size(), 4096u);

  const RunResult details = View(zelm.tree(), {"--details", "--layout", "2.0x", "PACKETS.2/SMALL.TST"}, "zelm");
  EXPECT_EQ(details.exitCode, 0);
  EXPECT_TRUE(StartsWithBytes("PACKETS.2/SMALL.TST: packet file, " + grouped(bigPacket) + " bytes, layout {2.0x}\n",
                              details.out));
  EXPECT_NE(details.out.find("  trailing bytes  " + grouped(bigPacket - packetSize) + " from offset " +
                             grouped(packetSize) + ": " + HexOf(std::string(32, '\0'), " ") + " ...\n"),
            std::string::npos);

  // The default view and the page read the packet and its 2 GiB test as well.
  const RunResult shown = View(zelm.tree(), {"PACKETS.2/SMALL"}, "zelm");
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_TRUE(StartsWithBytes("Пакет тестов SMALL — PACKETS.2/SMALL.TST, формат {2.0x}, 2 теста\n", shown.out));
  EXPECT_NE(shown.out.find("\n  (в конце файла " + grouped(bigPacket - packetSize) +
                           " лишних байт; конвертер их не берёт)\n\nТест 1 из 2 — PACKETS.2/SMALL.1\n"),
            std::string::npos);
  EXPECT_NE(shown.out.find("\n  (в конце файла " + grouped(bigTest - testSize) +
                           " лишний байт; конвертер их не берёт)\n"),
            std::string::npos);
  const RunResult page = View(zelm.tree(), {"--html", "PACKETS.2/SMALL.TST"}, "zelm");
  EXPECT_EQ(page.exitCode, 0);
  EXPECT_NE(page.out.find("<p class=\"note\">В конце файла " + grouped(bigPacket - packetSize) +
                          " лишних байт; конвертер их не берёт.</p>\n"),
            std::string::npos);
  EXPECT_NE(page.out.find("<p class=\"note\">В конце файла " + grouped(bigTest - testSize) +
                          " лишний байт; конвертер их не берёт.</p>\n"),
            std::string::npos);

  // zelmconv converts the packet as it is read here: its test's marks are those behind its questions.
  ASSERT_EQ(zelm.Run({"PACKETS.2/SMALL"}).exitCode, 0);
  const RunResult compare = View(zelm.tree(), {"--compare", "PACKETS.2/SMALL.TST", "PACKETS/SMALL/SMALL.TST"}, "zelm");
  EXPECT_EQ(compare.exitCode, 0);
  EXPECT_TRUE(SameBytes("В PACKETS/SMALL/SMALL.TST есть всё из PACKETS.2/SMALL.TST: 2 теста, 3 вопроса, 3 оценки\n"
                        "  в старых тестах нет оценок, они взяты из MARKS.ZL: PACKETS/SMALL/SMALL.3\n",
                        compare.out));
}

// An old packet with stray bytes behind its test list also reads as
// {2.10 beta 2}, leaving fewer bytes behind; read for its test files, it is
// the {2.0x} packet that the converter converts, and its test files are read
// in its layout (zeros behind a test's marks can read as {2.10 beta 2}). A
// converted packet stays {2.10 beta 2}.
TEST(ViewReading, APacketReadForItsTestsIsReadInTheLayoutOfItsTests) {
  ZelmTree zelm;
  const SmallPacket small = MakeSmallPacket();
  LaySmallPacket(zelm.tree(), small, "zelm/PACKETS.2", "zelm");
  const Bytes packet = PacketFileBytes(small.packet, Layout::k20x);
  zelm.tree().Write("zelm/PACKETS.2/SMALL.TST", packet + std::string(18, 'z'));
  // A test that stores its questions as none, with zeros behind, reads further as {2.10 beta 2}.
  const Bytes bare = TestFileBytes({.header = small.second.header, .questions = {.missing = true}}, Layout::k20x);
  zelm.tree().Write("zelm/PACKETS.2/SMALL.3", bare + std::string(600, '\0'));
  ASSERT_EQ(zelm.Run({"PACKETS.2/SMALL"}).exitCode, 0);

  const RunResult old = View(zelm.tree(), {"--check", "--with-tests", "PACKETS.2/SMALL.TST"}, "zelm");
  EXPECT_EQ(old.exitCode, 0);
  EXPECT_TRUE(SameBytes("PACKETS.2/SMALL.TST: в порядке, файл пакета, формат {2.0x} (читается и как {2.10 beta 2}, "
                        "тогда в конце остаётся 6 байт), в конце 18 лишних байт со смещения " +
                            std::to_string(packet.size()) + "\n"
                            "PACKETS.2/SMALL.1: в порядке, файл теста, формат {2.0x}\n"
                            "PACKETS.2/SMALL.3: в порядке, файл теста, формат {2.0x}, "
                            "в конце 598 лишних байт со смещения " +
                            std::to_string(bare.size() + 2) + "\n",
                        old.out));

  // The default view reads its tests too, and so the same way.
  const RunResult shown = View(zelm.tree(), {"PACKETS.2/SMALL.TST"}, "zelm");
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_TRUE(StartsWithBytes("Пакет тестов SMALL — PACKETS.2/SMALL.TST, формат {2.0x}, 2 теста\n", shown.out));
  EXPECT_NE(shown.out.find("\nТест 2 из 2 — PACKETS.2/SMALL.3\n"), std::string::npos);
  EXPECT_NE(shown.out.find("\n  (в конце файла 598 лишних байт; конвертер их не берёт)\n"), std::string::npos)
      << shown.out;

  const RunResult converted = View(zelm.tree(), {"--check", "--with-tests", "PACKETS/SMALL/SMALL.TST"}, "zelm");
  EXPECT_EQ(converted.exitCode, 0);
  EXPECT_TRUE(SameBytes("PACKETS/SMALL/SMALL.TST: в порядке, файл пакета, формат {2.10 beta 2} (читается и как "
                        "{2.0x}, тогда в конце остаётся 12 байт)\n"
                        "PACKETS/SMALL/SMALL.1: в порядке, файл теста, формат {2.10 beta 2}\n"
                        "PACKETS/SMALL/SMALL.3: в порядке, файл теста, формат {2.10 beta 2}\n",
                        converted.out));
}

}  // namespace
}  // namespace zelm::test
