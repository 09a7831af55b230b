// The batch's reading of old files, through the viewer's check: real files
// in a temporary directory, read through the DOS as the plan reads them.
// What a good file holds, and for a damaged one where it is damaged and how,
// as zelmview --check says it.
#include "batch/file_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "harness/temp_tree.h"
#include "dos/dos_wrapper.h"
#include "packet/packet_builder.h"
#include "view/file_reading.h"

namespace zelm::batch {
namespace {

namespace pb = packet;
using test::TempTree;

// 53 header bytes, three empty texts (3 bytes): the question list starts at 56.
pb::TestFile OldTest(pb::QuestionList questions, std::optional<pb::MarkList> marks = std::nullopt) {
  // The header and the texts stay at their defaults, so the cases differ in their lists alone.
  // Leaving out the marks gives a file that ends right behind its questions.
  return {.header = {}, .texts = {}, .questions = std::move(questions), .marks = std::move(marks)};
}

const pb::Question kQuestion{.texts = {"Вопрос", "да"}, .word1 = 7};  // 7 + 3 + 6 empty texts, then word1: 18 bytes

// One file and what its check must report. An empty damage means a whole file; the damaged cases
// leave the last two members at their defaults, because the check hands back no counts for them.
struct Case {
  const char* what;
  pb::Bytes bytes;
  std::string damage;
  int questions = 0;
  bool hasMarks = false;
};

// The same name is written for each case, so the result belongs to the bytes written last. The
// kind is passed in because the name OLD.X says nothing about it.
OldFile Check(TempTree& tree, const Case& c, view::FileKind kind) {
  tree.Write("OLD.X", c.bytes);
  return CheckOldFile("OLD.X", test::DosPath(tree.Path("OLD.X")), kind);
}

TEST(FileCheck, OldTestFiles) {
  TempTree tree;
  const pb::Bytes good = pb::TestFileBytes(OldTest({.items = {kQuestion, kQuestion}}, pb::MarkList{}), pb::Layout::k20x);
  // The cut case keeps 56 bytes before the list, 8 of the list's own, 18 of the first question and
  // 5 of the second: 87 bytes, which ends inside the 7 bytes of the second question's first text.
  // Lists stored as none are no damage, and such a mark list still counts as marks being there.
  const Case cases[] = {
      {"two questions and marks", good, "", 2, true},
      {"no marks: ends behind its questions", pb::TestFileBytes(OldTest({.items = {kQuestion}}), pb::Layout::k20x), "", 1,
       false},
      {"lists stored as none", pb::TestFileBytes(OldTest({.missing = true}, pb::MarkList{.missing = true}), pb::Layout::k20x),
       "", 0, true},
      {"shorter than its header", pb::Bytes(40, 'x'), "заголовок теста: файл обрезан (в нём всего 40 байт)"},
      {"ends inside the second question", good.substr(0, 56 + 8 + 18 + 5), "вопрос 2, текст 1: файл обрезан (в нём всего 87 байт)"},
      {"a mark list where the questions belong", pb::TestFileBytes(OldTest({.typeNumber = pb::kMarkListType}), pb::Layout::k20x),
       "список вопросов: на его месте записан список оценок"},
      {"a negative count", pb::TestFileBytes(OldTest({.count = -1, .limit = 4}), pb::Layout::k20x), "список вопросов: испорчено число вопросов (-1, меньше нуля)"},
      {"a count above the limit",
       pb::TestFileBytes(OldTest({.items = {kQuestion, kQuestion}, .limit = 1}), pb::Layout::k20x), "список вопросов: испорчено число вопросов (2, а места в списке на 1)"},
  };
  for (const Case& c : cases) {
    const OldFile old = Check(tree, c, view::FileKind::kTest);
    // A damaged file still counts as opened, so a caller has to look at the damage as well.
    EXPECT_TRUE(old.opened) << c.what;
    EXPECT_EQ(old.damage, c.damage) << c.what;
    // The file cut in its second question must report 0 here although its first question is whole:
    // damage leaves no partial count.
    EXPECT_EQ(old.questions, c.questions) << c.what;
    EXPECT_EQ(old.hasMarks, c.hasMarks) << c.what;
  }
}

TEST(FileCheck, OldPacketFiles) {
  TempTree tree;
  // Slot 0 stands for a test without a slot. The expected lists below give it 1, while 3 and 255
  // stay as stored and the order of the tests is kept.
  const pb::Packet packet{.header = {}, .texts = {.text1 = "AB"},
                          .tests = {.items = {{.slot = 3}, {.slot = 0}, {.slot = 255}}}};
  const pb::Bytes good = pb::PacketFileBytes(packet, pb::Layout::k20x);
  // The tests start behind the header (60), the texts (5) and the list's 8 bytes: at 73.
  struct PacketCase {
    const char* what;
    pb::Bytes bytes;
    std::string damage;
    std::vector<int> slots;  // as the conversion gives them
  };
  // Each test takes 54 bytes, so the third one cut by its last byte leaves 73 + 108 + 53 = 234,
  // and the damage is named at the file number, which ends the test. A header of 59 bytes is
  // likewise one short of its 60.
  const PacketCase cases[] = {
      {"three tests, the second without a slot", good, "", {3, 1, 255}},
      {"bytes behind the list are not read", good + "rest", "", {3, 1, 255}},
      {"a list stored as none", pb::PacketFileBytes({.tests = {.missing = true}}, pb::Layout::k20x), "", {}},
      {"the header cut", good.substr(0, 59), "заголовок пакета: файл обрезан (в нём всего 59 байт)", {}},
      {"the third test cut", good.substr(0, 73 + 2 * 54 + 53),
       "тест 3, номер файла: файл обрезан (в нём всего 234 байта)", {}},
      {"a question list in place of the tests",
       pb::PacketFileBytes({.tests = {.typeNumber = pb::kQuestionListType}}, pb::Layout::k20x),
       "список тестов: на его месте записан список вопросов", {}},
  };
  for (const PacketCase& c : cases) {
    tree.Write("OLD.TST", c.bytes);
    const OldFile old = CheckOldFile("OLD.TST", test::DosPath(tree.Path("OLD.TST")), view::FileKind::kPacket);
    EXPECT_EQ(old.damage, c.damage) << c.what;
    // The slots are compared as a whole list, so a missing, extra or reordered test fails too. For
    // the packet cut in its third test the list must be empty, though two tests could be read.
    std::vector<int> slots;
    for (const view::TestFileRef& ref : old.tests) slots.push_back(ref.slot);
    EXPECT_EQ(slots, c.slots) << c.what;
  }
}

TEST(FileCheck, MarksFilesAndMissingFiles) {
  TempTree tree;
  const pb::Bytes good =
      pb::MarksFileBytes({.items = {{.text1 = "5", .text2 = "90"}, {.text1 = "4", .text2 = "75"}}});
  // Twelve bytes hold the list's 8, the first text with its length (2), then the length and one of
  // the two characters of "90"; so the damage is in the second text of mark 1. An empty file is
  // damaged at the start of the list.
  const Case cases[] = {
      {"two marks", good, ""},
      {"cut inside the first mark", good.substr(0, 12), "оценка 1, текст 2: файл обрезан (в нём всего 12 байт)"},
      {"empty", "", "список оценок, начало: файл обрезан (в нём всего 0 байт)"},
  };
  for (const Case& c : cases) {
    const OldFile old = Check(tree, c, view::FileKind::kMarks);
    EXPECT_EQ(old.damage, c.damage) << c.what;
  }
  // The loop left the empty file on the disk; Check writes the good bytes again before it counts.
  EXPECT_EQ(Check(tree, cases[0], view::FileKind::kMarks).marks, 2);
  // A file that is not there is told by opened being false, not by a damage text.
  EXPECT_FALSE(CheckOldFile("NONE", test::DosPath(tree.Path("NONE")), view::FileKind::kMarks).opened);
}

// Files of 2 GiB and more read as zelmconv reads them, their objects first
// (zeros behind, sparse): directly on the host DOS, and through a DOS in
// between as zelmbatch's checks make them, each by its own whole size.
TEST(FileCheck, FilesOf2GiBAndMoreReadAsTheConverterReadsThem) {
  TempTree tree;
  tree.Write("OLD.1", pb::TestFileBytes(OldTest({.items = {kQuestion}}, pb::MarkList{.items = {{"5", "90"}}}),
                                        pb::Layout::k20x));
  tree.Write("OLD.TST", pb::PacketFileBytes({.tests = {.items = {{.slot = 4}}}}, pb::Layout::k20x));
  // One byte more than 2 GiB, which is past the largest signed 32-bit number, 2147483647. The
  // added bytes read as zeros.
  std::filesystem::resize_file(tree.Path("OLD.1"), (std::uint64_t{1} << 31) + 1);
  // 5 GiB is more than 32 bits can hold: cut to its low 32 bits the size would pass for 1 GiB, so
  // this catches a loss that the first file would not.
  std::filesystem::resize_file(tree.Path("OLD.TST"), std::uint64_t{5} << 30);
  // Made outside the loop so that it outlives the ScopedDos that refers to it.
  dos::DosWrapper between(dos::System());
  for (bool direct : {true, false}) {
    // Empty in the direct pass. In the second pass it puts the wrapper in place until the end of
    // the loop's body, so all reads below go through it.
    std::optional<dos::ScopedDos> installed;
    if (!direct) installed.emplace(between);
    const OldFile test = CheckOldFile("OLD.1", test::DosPath(tree.Path("OLD.1")), view::FileKind::kTest);
    EXPECT_EQ(test.damage, "") << direct;
    EXPECT_EQ(test.questions, 1) << direct;
    EXPECT_TRUE(test.hasMarks) << direct;
    // One mark and no damage: the zeros behind the objects are taken neither for more marks nor
    // for a broken list.
    EXPECT_EQ(test.marks, 1) << direct;
    const OldFile packet = CheckOldFile("OLD.TST", test::DosPath(tree.Path("OLD.TST")), view::FileKind::kPacket);
    EXPECT_EQ(packet.damage, "") << direct;
    // Stops the test here when the count is wrong, since the next check indexes the first test.
    ASSERT_EQ(packet.tests.size(), 1u) << direct;
    EXPECT_EQ(packet.tests[0].slot, 4) << direct;
    // Both files are read as tests here, the packet too, because nothing but the size is compared.
    for (const auto& [name, size] : {std::pair{"OLD.1", (std::uint64_t{1} << 31) + 1}, {"OLD.TST", std::uint64_t{5} << 30}})
      EXPECT_EQ(view::ReadFileView(name, test::DosPath(tree.Path(name)), view::FileKind::kTest, std::nullopt).size, size)
          << name << " " << direct;
  }
}

}  // namespace
}  // namespace zelm::batch
