// zelm_make_packet as a person trying the converter out runs it: its help,
// a packet of a chosen name and question form that the converter then
// converts, and that it never replaces a file that is there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/compare.h"
#include "harness/console_texts.h"
#include "harness/process.h"
#include "harness/temp_tree.h"

namespace zelm::test {
namespace {

using Args = std::vector<std::string>;

const std::vector<std::string> kSampleTests = {"1", "2", "4"};

// Runs the real zelm_make_packet in the tree's root.
RunResult MakePacket(const TempTree& tree, const Args& args) {
  return RunProgram(ZELM_MAKE_PACKET, args, tree.root());
}

// The tool is tested where it is used: it prints host paths and line ends
// of its host, and takes its arguments from the ANSI command line on Windows.
#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(MakePacket, HelpGoesToStandardOutputAndMakesNothing) {
  if (kWindows) GTEST_SKIP() << "zelm_make_packet is a tool of the POSIX build; the Windows build ships zelmconv.exe";
  const std::vector<Args> cases = {{"--help"}, {"-h"}, {"sample", "zelm", "--help"}};
  for (const Args& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    TempTree tree;
    const RunResult run = MakePacket(tree, args);
    EXPECT_TRUE(StartsWithBytes(
        "usage: zelm_make_packet [--name NAME] [--form N] sample|typical|maximal DIR\n", run.out));
    EXPECT_NE(run.out.find("Never replaces a file"), std::string::npos);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(tree.Snapshot().empty());
  }
}

TEST(MakePacket, NameAndFormOfTheUsersChoice) {
  if (kWindows) GTEST_SKIP() << "zelm_make_packet is a tool of the POSIX build; the Windows build ships zelmconv.exe";
  // The same packet as the default sample, under another name and in another
  // form's directory: the test files are the sample's, the packet file
  // differs in its name field only (length byte and 8 bytes of code page 866).
  struct Case {
    Args options;
    std::string packets;  // the directory the packet goes to
    std::string name;     // on the host
    std::string field;    // the header's length byte and name field
  };
  const std::vector<Case> cases = {
      {{"--name", "CHEM", "--form", "2"}, "PACKETS.2", "CHEM", std::string("\4CHEM\0\0\0\0", 9)},
      {{"--form", "3"}, "PACKETS.3", "PHYSICS", std::string("\7PHYSICS\0", 9)},
      {{"--name", "Химия"}, "PACKETS.1", "Химия", std::string("\5\x95\xa8\xac\xa8\xef\0\0\0", 9)},
      {{"--name", "ABCDEFGH"}, "PACKETS.1", "ABCDEFGH", "\x08" "ABCDEFGH"},
  };
  TempTree reference;
  ASSERT_EQ(MakePacket(reference, {"sample", "ref"}).exitCode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    TempTree tree;
    Args args = c.options;
    args.insert(args.end(), {"sample", "zelm"});

    const RunResult run = MakePacket(tree, args);

    const std::string base = "zelm/" + c.packets + "/" + c.name;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, base + ".TST\n");
    TreeSnapshot expected;
    expected["zelm"] = NewDirectory();
    expected["zelm/" + c.packets] = NewDirectory();
    expected["zelm/MARKS.ZL"] = NewFile(reference.Read("ref/MARKS.ZL"));
    std::string packetFile = reference.Read("ref/PACKETS.1/PHYSICS.TST");
    packetFile.replace(51, 9, c.field);
    expected[base + ".TST"] = NewFile(packetFile);
    for (const std::string& slot : kSampleTests)
      expected[base + "." + slot] = NewFile(reference.Read("ref/PACKETS.1/PHYSICS." + slot));
    EXPECT_TRUE(SameTree(expected, tree.Snapshot()));

    // The converter takes the packet as it is laid out.
    tree.InstallProgram("zelm");
    const RunResult converted =
        RunProgram(tree.Path("zelm/zelmconv"), {c.packets + "/" + c.name}, tree.Path("zelm"));
    EXPECT_EQ(converted.exitCode, 0);
    EXPECT_TRUE(converted.out.ends_with(console::FinishedLine()));
    EXPECT_TRUE(tree.Exists("zelm/PACKETS/" + AsciiUpper(c.name) + "/" + c.name + ".TST"));
  }
}

TEST(MakePacket, NeverReplacesAFile) {
  if (kWindows) GTEST_SKIP() << "zelm_make_packet is a tool of the POSIX build; the Windows build ships zelmconv.exe";
  struct Case {
    std::string existing;  // below the Zelm directory
    bool laidOut;          // the packet is laid out all the same
  };
  const std::vector<Case> cases = {
      {"PACKETS.1/PHYSICS.TST", false},
      {"PACKETS.1/PHYSICS.2", false},
      {"PACKETS.1/physics.tst", false},  // the same file to the converter
      {"PACKETS.1/PHYSICS.9", false},    // a test file of the same packet
      {"MARKS.ZL", true},                // kept as it is
      {"PACKETS.2/PHYSICS.TST", true},   // another form's packet
      {"PACKETS.1/PHYSICAL.TST", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    TempTree tree;
    tree.Write("zelm/" + c.existing, "the user's own bytes");
    const TreeSnapshot before = tree.Snapshot();

    const RunResult run = MakePacket(tree, {"sample", "zelm"});

    TreeSnapshot after = tree.Snapshot();
    EXPECT_EQ(after.at("zelm/" + c.existing), before.at("zelm/" + c.existing));
    if (c.laidOut) {
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(run.out, "zelm/PACKETS.1/PHYSICS.TST\n");
      for (const std::string& slot : kSampleTests) EXPECT_TRUE(tree.Exists("zelm/PACKETS.1/PHYSICS." + slot));
      EXPECT_EQ(run.err.empty(), c.existing != "MARKS.ZL") << run.err;
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("exists; nothing written"), std::string::npos) << run.err;
      EXPECT_TRUE(SameTree(before, after));
    }
  }
}

TEST(MakePacket, WrongArgumentsMakeNothing) {
  if (kWindows) GTEST_SKIP() << "zelm_make_packet is a tool of the POSIX build; the Windows build ships zelmconv.exe";
  const std::vector<Args> cases = {
      {},
      {"sample"},
      {"sample", "zelm", "extra"},
      {"unknown", "zelm"},
      {"--bogus", "sample", "zelm"},
      {"--name", "TOOLONGNAME", "sample", "zelm"},
      {"--name", "A.B", "sample", "zelm"},
      {"--name", "", "sample", "zelm"},
      {"--name", "a/b", "sample", "zelm"},
      {"--name", "A B", "sample", "zelm"},
      {"--name", "日本", "sample", "zelm"},
      {"--form", "4", "sample", "zelm"},
      {"--form", "0", "sample", "zelm"},
      {"--form", "12", "sample", "zelm"},
      {"sample", "zelm", "--form"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    TempTree tree;
    const RunResult run = MakePacket(tree, args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: zelm_make_packet"), std::string::npos) << run.err;
    EXPECT_TRUE(tree.Snapshot().empty());
  }
}

}  // namespace
}  // namespace zelm::test
