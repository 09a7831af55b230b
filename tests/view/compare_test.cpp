// zelmview --compare after a real conversion: the converted packet holds
// everything of the old one; a changed text, a missing test, a changed mark
// and marks that MARKS.ZL no longer gives are each found and named.
#include <gtest/gtest.h>

#include "harness/compare.h"
#include "harness/zelm_tree.h"
#include "view/view_support.h"

namespace zelm::test {
namespace {

using namespace packet;

class ViewCompare : public ::testing::Test {
 protected:
  void SetUp() override {
    LaySmallPacket(zelm.tree(), small, "zelm/PACKETS.2", "zelm");
    const RunResult converted = zelm.Run({"PACKETS.2/SMALL"});
    ASSERT_EQ(converted.exitCode, 0) << converted.out;
  }

  RunResult Compare(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--compare", "PACKETS.2/SMALL.TST", "PACKETS/SMALL/SMALL.TST"};
    args.insert(args.end(), more.begin(), more.end());
    return View(zelm.tree(), args, "zelm");
  }

  // Replaces the first `from` (UTF-8) in a file of the new packet by `to`, same length in DOS bytes.
  void Change(const std::string& file, const std::string& from, const std::string& to) {
    std::string bytes = zelm.tree().Read("zelm/PACKETS/SMALL/" + file);
    const std::size_t at = bytes.find(Dos(from));
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(Dos(from).size(), Dos(to).size());
    bytes.replace(at, Dos(to).size(), Dos(to));
    zelm.tree().Write("zelm/PACKETS/SMALL/" + file, bytes);
  }

  ZelmTree zelm;
  SmallPacket small = MakeSmallPacket();
};

TEST_F(ViewCompare, AConversionLosesNothing) {
  const TreeSnapshot before = zelm.tree().Snapshot();
  const RunResult run = Compare();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(SameBytes("PACKETS/SMALL/SMALL.TST holds everything of PACKETS.2/SMALL.TST: 2 tests, 3 questions, 3 marks\n"
                        "  marks from MARKS.ZL, the old tests holding none: PACKETS/SMALL/SMALL.3\n",
                        run.out));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameTree(before, zelm.tree().Snapshot()));
}

// One text changed in a new test file: a question's, a mark's.
TEST_F(ViewCompare, AChangedTextOrMarkIsFound) {
  const struct {
    const char* from;
    const char* to;
    std::string difference;
  } cases[] = {
      {"2/3 - 1/3 =", "2/3 - 1/4 =", "question 2 text1: \"2/3 - 1/4 =\", the old file has \"2/3 - 1/3 =\""},
      {"Хорошо", "Хороши", "mark 2: \"60\" \"Хороши\", the old file has \"60\" \"Хорошо\""},
  };
  const std::string converted = zelm.tree().Read("zelm/PACKETS/SMALL/SMALL.1");
  for (const auto& c : cases) {
    zelm.tree().Write("zelm/PACKETS/SMALL/SMALL.1", converted);
    Change("SMALL.1", c.from, c.to);
    const RunResult run = Compare();
    EXPECT_EQ(run.exitCode, 1) << c.from;
    EXPECT_TRUE(SameBytes("PACKETS/SMALL/SMALL.1:\n  " + c.difference + "\n1 difference\n", run.out));
  }
}

TEST_F(ViewCompare, AMissingTestIsFound) {
  // The new packet file with its second entry gone (and its count one less).
  Packet converted = small.packet;
  converted.header = PacketHeader::Named("SMALL", 'x');
  converted.tests.items.pop_back();
  converted.tests.limit = 2;
  for (TestEntry& entry : converted.tests.items)
    entry.header = {.block = entry.header.block, .word51 = static_cast<std::uint16_t>((entry.header.word51 >> 8) - 50),
                    .word53 = 1, .word55 = 2, .word57 = 3};
  zelm.tree().Write("zelm/PACKETS/SMALL/SMALL.TST", PacketFileBytes(converted, Layout::k210));
  const RunResult run = Compare();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(SameBytes("PACKETS/SMALL/SMALL.TST:\n"
                        "  testList count 1, expected 2\n"
                        "  test in slot 3 (old entry 2) missing\n"
                        "2 differences\n",
                        run.out));
}

TEST_F(ViewCompare, MarksFromTheMarksFileAreThoseOfTheFileNamed) {
  zelm.tree().Write("other/MARKS.ZL", MarksFileBytes({.items = {{"Зачёт", "40"}}}));
  zelm.tree().Write("same/MARKS.ZL", MarksFileBytes(small.marksFile));
  const RunResult other = Compare({"--marks", "../other/MARKS.ZL"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_TRUE(SameBytes("PACKETS/SMALL/SMALL.3:\n"
                        "  mark 1: \"50\" \"Зачёт\", ../other/MARKS.ZL has \"40\" \"Зачёт\"\n"
                        "1 difference\n",
                        other.out));
  const RunResult same = Compare({"--marks", "../same/MARKS.ZL"});
  EXPECT_EQ(same.exitCode, 0);
  EXPECT_TRUE(StartsWithBytes("PACKETS/SMALL/SMALL.TST holds everything", same.out));
  EXPECT_NE(same.out.find("  marks from ../same/MARKS.ZL, the old tests holding none: PACKETS/SMALL/SMALL.3\n"),
            std::string::npos);
}

TEST_F(ViewCompare, AMissingNewTestFileIsSaid) {
  zelm.tree().Write("zelm/PACKETS/SMALL/SMALL.3", "");
  const RunResult run = Compare();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(SameBytes("PACKETS/SMALL/SMALL.3:\n"
                        "  does not read in {2.10 beta 2}: offset 0: файл кончается на 0, посреди: заголовок теста\n"
                        "1 difference\n",
                        run.out));
}

}  // namespace
}  // namespace zelm::test

namespace zelm::test {
namespace {

using namespace packet;

// An entry stored with slot 0 is matched by the slot the conversion gives it:
// the lowest one no entry before it has taken.
TEST(ViewCompareSlots, AnEntryWithoutSlotIsMatchedByTheSlotItIsGiven) {
  ZelmTree zelm;
  SmallPacket small = MakeSmallPacket();
  small.packet.tests.items = {{small.first.header, 2}, {small.second.header, 0}};
  zelm.tree().Write("zelm/PACKETS.1/SMALL.TST", PacketFileBytes(small.packet, Layout::k20x));
  zelm.tree().Write("zelm/PACKETS.1/SMALL.2", TestFileBytes(small.first, Layout::k20x));
  zelm.tree().Write("zelm/PACKETS.1/SMALL.1", TestFileBytes(small.second, Layout::k20x));
  zelm.tree().Write("zelm/MARKS.ZL", MarksFileBytes(small.marksFile));
  ASSERT_EQ(zelm.Run({"PACKETS.1/SMALL"}).exitCode, 0);
  const RunResult run = View(zelm.tree(), {"--compare", "PACKETS.1/SMALL.TST", "PACKETS/SMALL/SMALL.TST"}, "zelm");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(SameBytes("PACKETS/SMALL/SMALL.TST holds everything of PACKETS.1/SMALL.TST: 2 tests, 3 questions, 3 marks\n"
                        "  marks from MARKS.ZL, the old tests holding none: PACKETS/SMALL/SMALL.1\n",
                        run.out));
}

}  // namespace
}  // namespace zelm::test
