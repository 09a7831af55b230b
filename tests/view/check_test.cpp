// zelmview --check on damaged files: one table of damages, each with the
// offset and the message that name where the reading failed and what was
// wrong. The damages are made from good files of the packet builder; the
// offsets are counted from the sizes of the parts in front of them.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "harness/compare.h"
#include "view/view_support.h"

namespace zelm::test {
namespace {

using namespace packet;

// A row of the table: the bytes go to zelmview under the given name, and the offset and message
// are what its output must then contain. The label serves only to identify the row when an
// expectation fails.
struct Damage {
  const char* what;
  const char* name;  // the file's name, which decides its kind
  Bytes bytes;
  // Where the part that could not be read begins, not where the file ends; the tests print it
  // through N.
  std::size_t offset;
  std::string message;
};

// A number as the viewer writes it: four digits together, five and more in
// threes with blanks between (never "2,400", which reads as 2.4 in Russian).
std::string N(std::size_t number) {
  const std::string digits = std::to_string(number);
  if (digits.size() <= 4) return digits;
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
    grouped += digits[i];
  }
  return grouped;
}

std::vector<Damage> Damages() {
  const SmallPacket small = MakeSmallPacket();
  std::vector<Damage> damages;

  // The test file SMALL.1 in the {2.0x} layout, and where its parts begin.
  const TestFile& test = small.first;
  const Bytes good = TestFileBytes(test, Layout::k20x);
  const std::size_t questionList = 53 + Encode(test.texts).size();
  const std::size_t question1 = questionList + 8;
  const std::size_t question2 = question1 + Encode(test.questions.items[0], Layout::k20x).size();
  const std::size_t markList = question2 + Encode(test.questions.items[1], Layout::k20x).size();
  const std::size_t mark2 = markList + 8 + Encode(test.marks->items[0]).size();
  const auto with = [&test](auto change) {
    TestFile changed = test;
    change(changed);
    return TestFileBytes(changed, Layout::k20x);
  };

  damages.push_back({"cut inside the header", "T.1", good.substr(0, 20), 0, "заголовок теста: " + CutFile(20)});
  damages.push_back({"cut inside a question's text", "T.1", good.substr(0, question2 + 5), question2 + 1,
                     "вопрос 2, текст 1: " + CutFile(question2 + 5)});
  damages.push_back({"cut inside word1", "T.1", good.substr(0, question2 - 1), question2 - 2,
                     "вопрос 1, служебное число 1: " + CutFile(question2 - 1)});
  damages.push_back({"cut inside the list words", "T.1", good.substr(0, questionList + 5), questionList + 2,
                     "список вопросов, число элементов: " + CutFile(questionList + 5)});
  damages.push_back({"count above 255", "T.1", with([](TestFile& t) { t.questions.count = 300, t.questions.limit = 300; }),
                     questionList + 2, "список вопросов: испорчено число вопросов (300, а больше 255 не бывает)"});
  damages.push_back({"count negative", "T.1", with([](TestFile& t) { t.questions.count = -1; }), questionList + 2,
                     "список вопросов: испорчено число вопросов (-1, меньше нуля)"});
  damages.push_back({"count above the limit", "T.1", with([](TestFile& t) { t.questions.count = 3; }), questionList + 2,
                     "список вопросов: испорчено число вопросов (3, а места в списке на 2)"});
  damages.push_back({"unregistered type number", "T.1", with([](TestFile& t) { t.questions.typeNumber = 20003; }),
                     questionList, "список вопросов: испорчено его начало (число 20003, какого там не бывает)"});
  damages.push_back({"another list's type number", "T.1",
                     with([](TestFile& t) { t.questions.typeNumber = kTestListType; }), questionList,
                     "список вопросов: на его месте записан список тестов"});
  damages.push_back({"plain collection for marks", "T.1", with([](TestFile& t) { t.marks->typeNumber = 50; }), markList,
                     "список оценок: на его месте записан простой список"});
  damages.push_back({"cut inside a mark", "T.1", good.substr(0, mark2 + 3), mark2 + 1,
                     "оценка 2, текст 1: " + CutFile(mark2 + 3)});
  damages.push_back({"no duplicatesAllowed byte", "T.1", good.substr(0, good.size() - 1), good.size() - 1,
                     "список оценок, признак повторов: " + CutFile(good.size() - 1)});

  // Offsets past a thousand are written as Russian texts write numbers.
  TestFile big;
  for (int q = 0; q < 5; ++q) big.questions.items.push_back({std::vector<std::string>(8, std::string(200, 'q')), 0});
  const Bytes bigBytes = TestFileBytes(big, Layout::k20x);
  const std::size_t bigQuestion5 = 53 + 3 + 8 + 4 * (8 * 201 + 2);
  const std::size_t bigText3 = bigQuestion5 + 2 * 201 + 1;
  damages.push_back({"cut far inside", "T.1", bigBytes.substr(0, bigText3 + 50), bigText3,
                     "вопрос 5, текст 3: " + CutFile(bigText3 + 50)});

  // The packet file SMALL.TST in the {2.0x} layout.
  const Bytes packet = PacketFileBytes(small.packet, Layout::k20x);
  const std::size_t testList = 60 + Encode(small.packet.texts).size();
  const std::size_t entry2 = testList + 8 + 54;
  Packet counted = small.packet;
  counted.tests.count = 300;
  counted.tests.limit = 1000;
  damages.push_back({"cut inside the packet header", "P.TST", packet.substr(0, 59), 0,
                     "заголовок пакета: " + CutFile(59)});
  damages.push_back({"cut inside a packet text", "P.TST", packet.substr(0, testList - 3), testList - 18,
                     "тексты пакета, текст 3: " + CutFile(testList - 3)});
  damages.push_back({"cut inside an entry's header", "P.TST", packet.substr(0, entry2 + 10), entry2,
                     "тест 2, заголовок: " + CutFile(entry2 + 10)});
  damages.push_back({"no slot byte", "P.TST", packet.substr(0, packet.size() - 1), packet.size() - 1,
                     "тест 2, номер файла: " + CutFile(packet.size() - 1)});
  damages.push_back({"test list count above 255", "P.TST", PacketFileBytes(counted, Layout::k20x), testList + 2,
                     "список тестов: испорчено число тестов (300, а больше 255 не бывает)"});
  return damages;
}

TEST(ViewCheck, DamagedFilesSayWhereAndWhat) {
  for (const Damage& damage : Damages()) {
    TempTree tree;
    tree.Write(damage.name, damage.bytes);
    const RunResult run = View(tree, {"--check", "--layout", "2.0x", damage.name});
    EXPECT_EQ(run.exitCode, 1) << damage.what;
    EXPECT_TRUE(SameBytes(std::string(damage.name) + ": {2.0x}: смещение " + N(damage.offset) + ": " + damage.message +
                              "\n  файл повреждён, конвертер его не возьмёт: положите на его место целую копию "
                              "(со старого диска или из архива) и проверьте её снова\n",
                          run.out))
        << damage.what;
    EXPECT_EQ(run.err, "") << damage.what;
  }
}

// The same damages found without --layout: neither layout reads them, and
// each reading says where it failed.
TEST(ViewCheck, DamagedFilesReadInNeitherLayout) {
  for (const Damage& damage : Damages()) {
    TempTree tree;
    tree.Write(damage.name, damage.bytes);
    const RunResult run = View(tree, {"--check", damage.name});
    EXPECT_EQ(run.exitCode, 1) << damage.what;
    const std::string old = std::string(damage.name) + ": {2.0x}: смещение " + N(damage.offset) + ": " + damage.message + "\n";
    EXPECT_TRUE(StartsWithBytes(old, run.out)) << damage.what;
    // Only the presence of the second reading's line is checked, since the table holds offsets and
    // messages for {2.0x} alone. The leading newline makes sure that it starts a line of its own.
    EXPECT_NE(run.out.find(std::string("\n") + damage.name + ": {2.10 beta 2}: смещение "), std::string::npos)
        << damage.what << "\n" << run.out;
  }
}

// A packet's test file checked with it names its test: "тест 2, вопрос 1, ...".
TEST(ViewCheck, ADamagedTestFileOfAPacketNamesItsTest) {
  TempTree tree;
  const SmallPacket small = MakeSmallPacket();
  // MARKS.ZL at the tree's top, named without "./": mingw's std::filesystem
  // (GCC 12) can crash making the directories of a path that ends in ".".
  LaySmallPacket(tree, small, "PACKETS.1", "");
  const Bytes second = TestFileBytes(small.second, Layout::k20x);
  const std::size_t question1 = 53 + Encode(small.second.texts).size() + 8;
  tree.Write("PACKETS.1/SMALL.3", second.substr(0, question1 + 3));
  const RunResult run = View(tree, {"--check", "--layout", "2.0x", "--with-tests", "PACKETS.1/SMALL.TST"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(SameBytes("PACKETS.1/SMALL.TST: в порядке, файл пакета, формат {2.0x}\n"
                        "PACKETS.1/SMALL.1: в порядке, файл теста, формат {2.0x}\n"
                        "PACKETS.1/SMALL.3: {2.0x}: смещение " + N(question1 + 1) + ": тест 2, вопрос 1, текст 1: " +
                            CutFile(question1 + 3) +
                            "\n  файл повреждён, конвертер его не возьмёт: положите на его место целую копию "
                            "(со старого диска или из архива) и проверьте её снова\n",
                        run.out));
}

// A pipe or a device named as a test file is said to be what it is, never
// taken for a directory or a file without the right to read.
TEST(ViewCheck, APipeOrADeviceIsSaidToBeNoFile) {
#ifdef _WIN32
  GTEST_SKIP() << "pipes and devices are named so on POSIX hosts";
#else
  TempTree tree;
  ASSERT_EQ(mkfifo(tree.Path("PIPE.1").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/null", tree.Path("NULL.1").c_str()), 0);
  const RunResult run = View(tree, {"--check", "PIPE.1", "NULL.1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(SameBytes("PIPE.1: это не обычный файл (канал, устройство или сокет): его не прочитать\n"
                        "NULL.1: это не обычный файл (канал, устройство или сокет): его не прочитать\n",
                        run.out));
#endif
}

// A name holding terminal escapes (a directory on a CD) is shown as texts
// are, \xNN for each control character, by every mode; a name that is not
// UTF-8 as the code page 866 name it is read as.
TEST(ViewCheck, NamesAreShownSafelyByEveryMode) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names hold neither control characters nor bytes that are not UTF-16";
#else
  TempTree tree;
  const std::string escapes = "x\x1b[2J\x1b]0;T\ay";
  const std::string shown = "x\\x1b[2J\\x1b]0;T\\x07y/P.TST";
  const std::string notFound = "нет такого каталога, или имя не годится";
  tree.Write(escapes + "/P.TST", PacketFileBytes(MakeSmallPacket().packet, Layout::k20x));
  tree.Write("z\xff\xfe\x80.1", TestFileBytes(MakeSmallPacket().first, Layout::k20x));
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{escapes + "/P.TST"}, shown + ": файл пакета\n  файл не читается: " + notFound + "\n"},
      {{"--check", escapes + "/P.TST"}, shown + ": " + notFound + "\n"},
      {{"--details", escapes + "/P.TST"}, shown + ": packet file: " + notFound + "\n"},
      {{"--json", escapes + "/P.TST"},
       "{\"file\":\"x\\\\x1b[2J\\\\x1b]0;T\\\\x07y/P.TST\",\"kind\":\"packet\",\"error\":\"" + notFound + "\"}\n"},
      {{"--check", "z\xff\xfe\x80.1"}, "z\u00a0■А.1: в порядке, файл теста, формат {2.0x}\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = View(tree, c.args);
    EXPECT_TRUE(SameBytes(c.out, run.out)) << c.args[0];
  }
#endif
}

}  // namespace
}  // namespace zelm::test
