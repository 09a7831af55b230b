// The shipped sample in every mode of zelmview, laid out by the tool that
// lays it out for the README and converted by the real converter.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness/compare.h"
#include "harness/json.h"
#include "view/view_support.h"

namespace zelm::test {
namespace {

// The old packet keeps its place in PACKETS.1 after the conversion and the new one stands under
// PACKETS, so one run of the viewer can be given both. Each step needs the one before it: lay out,
// convert, then read.
TEST(ViewSample, EveryModeBeforeAndAfterTheConversion) {
  TempTree tree;
  ASSERT_EQ(RunProgram(ZELM_MAKE_PACKET, {"sample", tree.Path("zelm")}, tree.root()).exitCode, 0);
  const std::string converter = tree.InstallProgram("zelm");
  ASSERT_EQ(RunProgram(converter, {"PACKETS.1/PHYSICS"}, tree.Path("zelm")).exitCode, 0);

  // --with-tests applies to each packet named: its test files follow it in list order, before the
  // next argument. Slot 3 is unused, hence .4 behind .2. The 18 bytes left over in the other
  // reading are three list entries at 6 bytes each, as an entry takes 60 bytes in {2.10 beta 2}
  // and 54 in {2.0x}.
  const RunResult checked =
      View(tree, {"--check", "--with-tests", "PACKETS.1/PHYSICS.TST", "PACKETS/PHYSICS/PHYSICS.TST", "MARKS.ZL"}, "zelm");
  EXPECT_EQ(checked.exitCode, 0);
  EXPECT_TRUE(SameBytes(
      "PACKETS.1/PHYSICS.TST: в порядке, файл пакета, формат {2.0x}\n"
      "PACKETS.1/PHYSICS.1: в порядке, файл теста, формат {2.0x}\n"
      "PACKETS.1/PHYSICS.2: в порядке, файл теста, формат {2.0x}\n"
      "PACKETS.1/PHYSICS.4: в порядке, файл теста, формат {2.0x}\n"
      "PACKETS/PHYSICS/PHYSICS.TST: в порядке, файл пакета, формат {2.10 beta 2} (читается и как {2.0x}, тогда в конце остаётся 18 байт)\n"
      "PACKETS/PHYSICS/PHYSICS.1: в порядке, файл теста, формат {2.10 beta 2}\n"
      "PACKETS/PHYSICS/PHYSICS.2: в порядке, файл теста, формат {2.10 beta 2}\n"
      "PACKETS/PHYSICS/PHYSICS.4: в порядке, файл теста, формат {2.10 beta 2}\n"
      "MARKS.ZL: в порядке, файл оценок, форматы {2.0x} и {2.10 beta 2} (читается в обоих одинаково)\n",
      checked.out));

  const RunResult shown = View(tree, {"--details", "--with-tests", "PACKETS/PHYSICS/PHYSICS.TST"}, "zelm");
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.out.find("  headerTexts\n    text1  Физика, 9 класс\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("    mark 4  text2 90  text1 Отлично\n"), std::string::npos);

  const RunResult json = View(tree, {"--json", "--with-tests", "PACKETS.1/PHYSICS.TST"}, "zelm");
  // Parsing needs a complete document, so a failed run stops the test here and shows what zelmview
  // said.
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const Json document = Json::Parse(json.out);
  const Json& items = document["testList"]["items"];
  ASSERT_EQ(items.array().size(), 3u);
  // Items count from 0 and follow the list, not the slots: the third item holds slot 4.
  EXPECT_EQ(items[2]["slot"].integer(), 4);
  EXPECT_EQ(items[0]["test"]["headerTexts"]["text1"].string(), "Механика");
  // PHYSICS.2 is the test that stores no marks; the compare below names it as the one filled from
  // MARKS.ZL.
  EXPECT_FALSE(items[1]["test"]["marksStored"].boolean());
  EXPECT_EQ(items[2]["test"]["markList"]["count"].integer(), 3);

  const RunResult compared = View(tree, {"--compare", "PACKETS.1/PHYSICS.TST", "PACKETS/PHYSICS/PHYSICS.TST"}, "zelm");
  EXPECT_EQ(compared.exitCode, 0);
  EXPECT_TRUE(SameBytes(
      "В PACKETS/PHYSICS/PHYSICS.TST есть всё из PACKETS.1/PHYSICS.TST: 3 теста, 6 вопросов, 9 оценок\n"
      "  в старых тестах нет оценок, они взяты из MARKS.ZL: PACKETS/PHYSICS/PHYSICS.2\n",
      compared.out));
}

// The typical packet of the benchmark: twenty tests of thirty questions.
TEST(ViewSample, TheTypicalPacketConvertedLosesNothing) {
  TempTree tree;
  ASSERT_EQ(RunProgram(ZELM_MAKE_PACKET, {"typical", tree.Path("zelm")}, tree.root()).exitCode, 0);
  const std::string converter = tree.InstallProgram("zelm");
  ASSERT_EQ(RunProgram(converter, {"PACKETS.1/TYPICAL"}, tree.Path("zelm")).exitCode, 0);
  const RunResult compared = View(tree, {"--compare", "PACKETS.1/TYPICAL.TST", "PACKETS/TYPICAL/TYPICAL.TST"}, "zelm");
  EXPECT_EQ(compared.exitCode, 0);
  // The whole output is compared, so a second line about marks taken from MARKS.ZL would fail the
  // test: the old tests here have marks of their own.
  EXPECT_TRUE(SameBytes(
      "В PACKETS/TYPICAL/TYPICAL.TST есть всё из PACKETS.1/TYPICAL.TST: 20 тестов, 600 вопросов, 80 оценок\n",
      compared.out));
  const RunResult checked = View(tree, {"--check", "--with-tests", "PACKETS/TYPICAL/TYPICAL.TST"}, "zelm");
  EXPECT_EQ(checked.exitCode, 0);
  // One line for the packet and one for each of its twenty tests.
  EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 21);
}

}  // namespace
}  // namespace zelm::test
