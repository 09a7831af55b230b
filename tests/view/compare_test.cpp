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
  EXPECT_TRUE(SameBytes("В PACKETS/SMALL/SMALL.TST есть всё из PACKETS.2/SMALL.TST: 2 теста, 3 вопроса, 3 оценки\n"
                        "  в старых тестах нет оценок, они взяты из MARKS.ZL: PACKETS/SMALL/SMALL.3\n",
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
      {"2/3 - 1/3 =", "2/3 - 1/4 =", "тест 1, вопрос 2: \"2/3 - 1/4 =\", а в старом пакете \"2/3 - 1/3 =\""},
      {"3/4", "4/4", "тест 1, вопрос 1, ответ 1: \"4/4\", а в старом пакете \"3/4\""},
      {"Хорошо", "Хороши", "тест 1, оценка 2: \"Хороши\" от \"60\", а в старом пакете \"Хорошо\" от \"60\""},
  };
  const std::string converted = zelm.tree().Read("zelm/PACKETS/SMALL/SMALL.1");
  for (const auto& c : cases) {
    zelm.tree().Write("zelm/PACKETS/SMALL/SMALL.1", converted);
    Change("SMALL.1", c.from, c.to);
    const RunResult run = Compare();
    EXPECT_EQ(run.exitCode, 1) << c.from;
    EXPECT_TRUE(SameBytes("PACKETS/SMALL/SMALL.1:\n  " + c.difference + "\n1 различие\n", run.out));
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
                        "  пакет: тестов 1, а в старом пакете 2\n"
                        "  тест 2 (файл .3): в новом пакете его нет\n"
                        "2 различия\n",
                        run.out));
}

// A MARKS.ZL named, or a directory that holds one.
TEST_F(ViewCompare, MarksFromTheMarksFileAreThoseOfTheFileNamed) {
  zelm.tree().Write("other/MARKS.ZL", MarksFileBytes({.items = {{"Зачёт", "40"}}}));
  zelm.tree().Write("two/MARKS.ZL", MarksFileBytes({.items = {{"Зачёт", "50"}, {"Отлично", "90"}}}));
  zelm.tree().Write("same/MARKS.ZL", MarksFileBytes(small.marksFile));
  const struct {
    const char* marks;
    std::string differences;
  } cases[] = {
      {"../other/MARKS.ZL", "  тест 2, оценка 1: \"Зачёт\" от \"50\", а в ../other/MARKS.ZL \"Зачёт\" от \"40\"\n"},
      {"../two", "  тест 2: оценок 1, а в ../two/MARKS.ZL 2\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = Compare({"--marks", c.marks});
    EXPECT_EQ(run.exitCode, 1) << c.marks;
    EXPECT_TRUE(SameBytes("PACKETS/SMALL/SMALL.3:\n" + c.differences + "1 различие\n", run.out)) << c.marks;
  }
  const RunResult same = Compare({"--marks", "../same/MARKS.ZL"});
  EXPECT_EQ(same.exitCode, 0);
  EXPECT_TRUE(StartsWithBytes("В PACKETS/SMALL/SMALL.TST есть всё", same.out));
  EXPECT_NE(same.out.find("  в старых тестах нет оценок, они взяты из ../same/MARKS.ZL: PACKETS/SMALL/SMALL.3\n"),
            std::string::npos);
}

// Every byte of the new files carries meaning: the packet's name, which the
// conversion writes, and the end of each file, behind which it writes nothing.
TEST_F(ViewCompare, TheNewNameAndTheEndOfEachNewFileAreCompared) {
  const std::string packet = zelm.tree().Read("zelm/PACKETS/SMALL/SMALL.TST");
  const std::string test = zelm.tree().Read("zelm/PACKETS/SMALL/SMALL.1");
  const struct {
    const char* what;
    std::string packet, test;
    std::string differences;
  } cases[] = {
      {"another name", "", "",
       "PACKETS/SMALL/SMALL.TST:\n  пакет: имя в заголовке \"OTHER\", а конвертация пишет имя нового пакета \"SMALL\"\n"
       "1 различие\n"},
      {"bytes behind the packet", packet + "abc", test,
       "PACKETS/SMALL/SMALL.TST:\n  лишние байты за последним объектом: 3, с байта " + std::to_string(packet.size()) +
           " (конвертация их не пишет)\n1 различие\n"},
      {"a byte behind a test", packet, test + "z",
       "PACKETS/SMALL/SMALL.1:\n  лишние байты за последним объектом: 1, с байта " + std::to_string(test.size()) +
           " (конвертация их не пишет)\n1 различие\n"},
  };
  for (const auto& c : cases) {
    if (c.packet.empty()) {
      Change("SMALL.TST", "SMALL", "OTHER");
    } else {
      zelm.tree().Write("zelm/PACKETS/SMALL/SMALL.TST", c.packet);
      zelm.tree().Write("zelm/PACKETS/SMALL/SMALL.1", c.test);
    }
    const RunResult run = Compare();
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_TRUE(SameBytes(c.differences, run.out)) << c.what;
  }
}

// The name compared is the new packet's own: a conversion under a new name
// holds everything, whatever letter case the new packet is named in.
TEST_F(ViewCompare, AConversionUnderAnotherNameLosesNothing) {
  ASSERT_EQ(zelm.Run({"PACKETS.2/SMALL", "Newname"}).exitCode, 0);
  const RunResult run =
      View(zelm.tree(), {"--compare", "PACKETS.2/SMALL.TST", "packets/NEWNAME/newname.tst"}, "zelm");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(StartsWithBytes("В packets/NEWNAME/newname.tst есть всё из PACKETS.2/SMALL.TST: 2 теста", run.out));
}

// A marks file named is the one meant: one that is not there is refused,
// never compared as the empty list of a missing MARKS.ZL.
TEST_F(ViewCompare, AMarksFileNamedMustBeThere) {
  zelm.tree().MakeDir("empty");
  const TreeSnapshot before = zelm.tree().Snapshot();
  const struct {
    const char* marks;
    std::string err;
  } cases[] = {
      {"../nowhere/MARKS.ZL", "zelmview: нет файла оценок ../nowhere/MARKS.ZL\n"},
      {"../empty", "zelmview: в каталоге ../empty нет MARKS.ZL\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = Compare({"--marks", c.marks});
    EXPECT_EQ(run.exitCode, 2) << c.marks;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(SameBytes(c.err, run.err)) << c.marks;
  }
  EXPECT_TRUE(SameTree(before, zelm.tree().Snapshot()));
}

TEST_F(ViewCompare, AMissingNewTestFileIsSaid) {
  zelm.tree().Write("zelm/PACKETS/SMALL/SMALL.3", "");
  const RunResult run = Compare();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(SameBytes("PACKETS/SMALL/SMALL.3:\n"
                        "  не читается в формате {2.10 beta 2}: смещение 0: "
                        "заголовок теста: файл обрезан (в нём всего 0 байт)\n"
                        "1 различие\n",
                        run.out));
}

}  // namespace
}  // namespace zelm::test

namespace zelm::test {
namespace {

using namespace packet;

// Old packets whose slots a conversion settles: an entry stored with slot 0
// takes the lowest slot no entry before it has taken; two entries of one
// slot read one old test file, and the new one is converted at the last of
// them, so its header is that entry's.
TEST(ViewCompareSlots, EntriesAreMatchedByTheSlotsTheConversionGives) {
  const SmallPacket small = MakeSmallPacket();
  const struct {
    const char* what;
    std::vector<std::uint8_t> slots;  // of the first and the second test's entry
    std::vector<std::pair<std::string, const TestFile*>> files;
    std::string out;
  } cases[] = {
      {"no slot", {2, 0}, {{"SMALL.2", &small.first}, {"SMALL.1", &small.second}},
       "В PACKETS/SMALL/SMALL.TST есть всё из PACKETS.1/SMALL.TST: 2 теста, 3 вопроса, 3 оценки\n"
       "  в старых тестах нет оценок, они взяты из MARKS.ZL: PACKETS/SMALL/SMALL.1\n"},
      {"one slot twice", {1, 1}, {{"SMALL.1", &small.first}},
       "В PACKETS/SMALL/SMALL.TST есть всё из PACKETS.1/SMALL.TST: 1 тест, 2 вопроса, 2 оценки\n"},
  };
  for (const auto& c : cases) {
    ZelmTree zelm;
    Packet packet = small.packet;
    packet.tests.items = {{small.first.header, c.slots[0]}, {small.second.header, c.slots[1]}};
    zelm.tree().Write("zelm/PACKETS.1/SMALL.TST", PacketFileBytes(packet, Layout::k20x));
    for (const auto& [name, test] : c.files) zelm.tree().Write("zelm/PACKETS.1/" + name, TestFileBytes(*test, Layout::k20x));
    zelm.tree().Write("zelm/MARKS.ZL", MarksFileBytes(small.marksFile));
    ASSERT_EQ(zelm.Run({"PACKETS.1/SMALL"}).exitCode, 0) << c.what;
    const RunResult run = View(zelm.tree(), {"--compare", "PACKETS.1/SMALL.TST", "PACKETS/SMALL/SMALL.TST"}, "zelm");
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_TRUE(SameBytes(c.out, run.out)) << c.what;
  }
}

}  // namespace
}  // namespace zelm::test
