// The checks of old files against the bytes the packet builder makes: where
// reading stops and why, and what a good file holds.
#include "batch/damage_check.h"

#include <gtest/gtest.h>

#include "packet/packet_builder.h"

namespace zelm::batch {
namespace {

using namespace packet;

// No damage becomes an empty string, so a good file needs only "" in the tables, and one
// comparison covers the offset, the place and the reason.
std::string Described(const std::optional<Damage>& damage) { return damage ? DescribeDamage(*damage) : ""; }

// 53 header bytes, three empty texts (3 bytes): the question list starts at 56.
TestFile OldTest(QuestionList questions, std::optional<MarkList> marks = std::nullopt) {
  // Without marks the bytes end right behind the questions; an empty MarkList{} still writes a
  // list, which the checks must tell apart from that.
  return {.header = {}, .texts = {}, .questions = std::move(questions), .marks = std::move(marks)};
}

const Question kQuestion{.texts = {"Вопрос", "да"}, .word1 = 7};  // 7 + 3 + 6 empty texts, then word1: 18 bytes

TEST(DamageCheck, OldTestFiles) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string damage;
    // A list that breaks off counts for nothing: the file cut inside its second question expects
    // 0, though the first is whole.
    int questions;
    // True once the check gets past the questions and finds more bytes, even if the mark list
    // there is cut or has the wrong type.
    bool hasMarks;
  };
  const Bytes good = TestFileBytes(OldTest({.items = {kQuestion, kQuestion}}, MarkList{}), Layout::k20x);
  // Offsets follow from the layout: the list's type is at 56, its count at 58, its items from 64,
  // so the second question starts at 64 + 18 = 82. A cut question is reported at its own start,
  // not where the bytes run out (87). The cut mark list is reported at the end of the shortened
  // file instead.
  const Case cases[] = {
      {"two questions and marks", good, "", 2, true},
      {"no marks: ends behind its questions",
       TestFileBytes(OldTest({.items = {kQuestion}}), Layout::k20x), "", 1, false},
      {"lists stored as none", TestFileBytes(OldTest({.missing = true}, MarkList{.missing = true}), Layout::k20x), "",
       0, true},
      {"shorter than its header", Bytes(40, 'x'), "смещение 0, заголовок теста: файл обрывается", 0, false},
      {"ends inside the second question", good.substr(0, 56 + 8 + 18 + 5),
       "смещение 82, вопрос 2: файл обрывается", 0, false},
      {"ends inside the marks", good.substr(0, good.size() - 1),
       "смещение " + std::to_string(good.size() - 1) + ", список оценок: файл обрывается", 2, true},
      {"a mark list where the questions belong",
       TestFileBytes(OldTest({.typeNumber = kMarkListType}), Layout::k20x),
       "смещение 56, список вопросов: тип 20006 вместо 20001", 0, false},
      {"a plain collection where the marks belong",
       TestFileBytes(OldTest({}, MarkList{.typeNumber = kCollectionType}), Layout::k20x),
       "смещение 64, список оценок: тип 50 вместо 20006", 0, true},
      {"a negative count", TestFileBytes(OldTest({.count = -1, .limit = 4}), Layout::k20x),
       "смещение 58, список вопросов: число элементов -1 при пределе 4", 0, false},
      {"a count above the limit", TestFileBytes(OldTest({.items = {kQuestion, kQuestion}, .limit = 1}), Layout::k20x),
       "смещение 58, список вопросов: число элементов 2 при пределе 1", 0, false},
      {"a limit above 255 holds 255 at most",
       TestFileBytes(OldTest({.count = 256, .limit = 300}), Layout::k20x),
       "смещение 58, список вопросов: число элементов 256 при пределе 255", 0, false},
  };
  for (const Case& c : cases) {
    const TestContents contents = CheckOldTest(c.bytes);
    EXPECT_EQ(Described(contents.damage), c.damage) << c.what;
    EXPECT_EQ(contents.questions, c.questions) << c.what;
    EXPECT_EQ(contents.hasMarks, c.hasMarks) << c.what;
  }
}

TEST(DamageCheck, OldPacketFiles) {
  // The slots are out of order and include 0 and 255, so the check has to hand them back as
  // stored, neither sorted nor filtered.
  const Packet packet{.header = {}, .texts = {.text1 = "AB"},
                      .tests = {.items = {{.slot = 3}, {.slot = 0}, {.slot = 255}}}};
  const Bytes good = PacketFileBytes(packet, Layout::k20x);
  // The tests start behind the header (60), the texts (5) and the list's 8 bytes: at 73.
  struct Case {
    const char* what;
    Bytes bytes;
    std::string damage;
    // Unlike the questions of a test file, tests read before the damage are kept: a cut in the
    // third still expects 3 and 0.
    std::vector<int> slots;
  };
  // Each test takes 54 bytes, so the third starts at 73 + 2 * 54 = 181, and the cut leaves it one
  // byte short. The packet with the wrong list type has three empty texts, 3 bytes instead of 5,
  // which puts its list at 63.
  const Case cases[] = {
      {"three tests", good, "", {3, 0, 255}},
      {"bytes behind the list are not read", good + "rest", "", {3, 0, 255}},
      {"a list stored as none", PacketFileBytes({.tests = {.missing = true}}, Layout::k20x), "", {}},
      {"the header cut", good.substr(0, 59), "смещение 0, заголовок пакета: файл обрывается", {}},
      {"the third test cut", good.substr(0, 73 + 2 * 54 + 53), "смещение 181, тест 3 списка: файл обрывается",
       {3, 0}},
      {"a question list in place of the tests",
       PacketFileBytes({.tests = {.typeNumber = kQuestionListType}}, Layout::k20x),
       "смещение 63, список тестов: тип 20001 вместо 20002", {}},
  };
  for (const Case& c : cases) {
    const PacketContents contents = CheckOldPacket(c.bytes);
    EXPECT_EQ(Described(contents.damage), c.damage) << c.what;
    std::vector<int> slots;
    for (const StoredTest& test : contents.tests) slots.push_back(test.storedSlot);
    EXPECT_EQ(slots, c.slots) << c.what;
  }
}

TEST(DamageCheck, MarksFiles) {
  const Bytes good = MarksFileBytes({.items = {{.text1 = "5", .text2 = "90"}, {.text1 = "4", .text2 = "75"}}});
  EXPECT_EQ(Described(CheckMarksFile(good).damage), "");
  EXPECT_EQ(CheckMarksFile(good).marks, 2);
  // Twelve bytes hold the 8 of the list's head and 4 of the first mark, so the damage is placed at
  // that mark's start.
  EXPECT_EQ(Described(CheckMarksFile(good.substr(0, 12)).damage), "смещение 8, оценка 1: файл обрывается");
  // An empty file is damaged, not a list without marks.
  EXPECT_EQ(Described(CheckMarksFile("").damage), "смещение 0, список оценок: файл обрывается");
}

}  // namespace
}  // namespace zelm::batch
