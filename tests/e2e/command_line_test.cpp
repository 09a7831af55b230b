// The converter's command line as a user meets it: the help text, the checks
// of the old packet's name and place, the new packet's name, the target
// directories, and the framed error of every check that fails. A run that
// passes the checks goes on to convert the packet; these tests look at what
// the command line prints and makes, up to the end of its checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "packet/packet_builder.h"
#include "encoding/codepage.h"
#include "harness/compare.h"
#include "harness/console_texts.h"
#include "support/dos_literal.h"
#include "harness/zelm_tree.h"
#include "support/version.h"

namespace zelm::test {
namespace {

using namespace console;
using packet::Layout;

using Args = std::vector<std::string>;

// A good old packet with no tests, so that a run that passes the checks
// converts it without trouble.
std::string EmptyPacket() {
  return packet::PacketFileBytes({.header = packet::PacketHeader::Named("OLD")},
                                 Layout::k20x);
}

// Everything a run prints up to the end of the checks, when they all pass.
// `newName` is the name as the echo shows it (code page 866 bytes).
std::string PassedChecks(std::string_view zelmDir, std::string_view packetEcho,
                         std::string_view newName = "OLD",
                         bool packetsMissing = true, bool newDirMissing = true) {
  const std::string packets = std::string(zelmDir) + "PACKETS";
  const std::string newDir = packets + "\\" + std::string(newName);
  return Banner() + WorkingLine() + ParametersHead(zelmDir, packetEcho) +
         NewPacketEcho(newDir, newName) +
         DirectoryCheck(packets, packetsMissing) +
         DirectoryCheck(newDir, newDirMissing) + GroupDone();
}

// Everything a run prints when a check stops it: the banner, the progress
// printed so far, the error box.
std::string Stopped(std::string_view progress, std::string_view message) {
  return Banner() + WorkingLine() + std::string(progress) + ErrorBox(message);
}

void ExpectFramedError(const RunResult& run, std::string_view expectedOut) {
  EXPECT_TRUE(SameBytes(expectedOut, run.out));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.signal, 0);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.err, "");
}

// The tree after a run that passed the checks: `before` with the directories
// `made`; what the conversion then wrote below `newDir` is left out here.
void ExpectOnlyDirectoriesMade(const TreeSnapshot& before, TreeSnapshot after,
                               const std::vector<std::string>& made,
                               const std::string& newDir) {
  std::erase_if(after, [&](const auto& entry) {
    return entry.first.starts_with(newDir + "/");
  });
  TreeSnapshot expected = before;
  for (const std::string& dir : made) expected[dir] = NewDirectory();
  EXPECT_TRUE(SameTree(expected, after));
}

// Runs from the Zelm directory, a good packet in place, and expects exactly
// the answer that `expected` gives, exit code 0 and no file touched.
void ExpectAnswerAlone(const Args& args, const std::function<std::string(const ZelmTree&)>& expected) {
  ZelmTree z;
  z.tree().Write("zelm/PACKETS.1/OLD.TST", EmptyPacket());
  const TreeSnapshot before = z.tree().Snapshot();

  const RunResult run = z.Run(args);

  EXPECT_TRUE(SameBytes(expected(z), run.out));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
}

// A relative path of exactly `length` characters made of directories of "d".
std::string DeepDirectory(std::size_t length) {
  std::string path;
  while (length > 101) {
    path += std::string(100, 'd') + "/";
    length -= 101;
  }
  return path + std::string(length, 'd');
}

// ---------------------------------------------------------------------------
// Help text

TEST(Help, PrintedWhenParameterOneIsMissingOrHoldsAWildcard) {
  const std::vector<Args> cases = {
      {}, {""}, {" \t "}, {"/?"}, {"?"}, {"*"}, {"-?"}, {"/?", "NEW"},
      {"PACKETS.1/OLD.TS?"}, {"PACKETS.1/*.TST"}, {"OLD*"}, {"a?b"},
      {"--help"}, {"-h"}, {"--help", "NEW"}, {"-h", "PACKETS.1/OLD"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    ExpectAnswerAlone(args, [](const ZelmTree& z) { return Banner() + Help(z.ProgramDos()); });
  }
}

TEST(Help, ProgramPathLineIsCutAt255Bytes) {
  // The line is four blanks, the program's path and a 38-byte tail; each case
  // places the program so that the whole line has `length` bytes, and names
  // what the output then shows where the line meets the next text.
  struct Case {
    std::size_t length;
    std::string seam;
  };
  const std::string name = TempTree::ProgramFileName();
  ASSERT_GT(name.size(), 7u);
  const std::string cutName(name.begin(), name.end() - 7);
  const std::vector<Case> cases = {
      {254, "\\" + name + " <OldFilesName>[.TST] [NewFilesName]\r\n <OldFilesName>[.TST] = "},
      {255, "\\" + name + " <OldFilesName>[.TST] [NewFilesName]\r\n <OldFilesName>[.TST] = "},
      {256, "\\" + name + " <OldFilesName>[.TST] [NewFilesName]\r <OldFilesName>[.TST] = "},
      // The cut takes the whole tail and the last 7 bytes of the path.
      {300, "\\" + cutName + " <OldFilesName>[.TST] = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TempTree probe;  // only to learn the length of a temporary root
    const std::size_t fixed = 4 + DosPath(probe.root()).size() + 1 + 1 + name.size() + 38;
    ASSERT_GT(c.length, fixed + 1) << "temporary directory too deep for this test";
    ZelmTree z(DeepDirectory(c.length - fixed));
    ASSERT_EQ(4 + z.ProgramDos().size() + 38, c.length);

    const RunResult run = z.Run({});

    EXPECT_TRUE(SameBytes(Banner() + Help(z.ProgramDos()), run.out));
    EXPECT_NE(run.out.find(c.seam), std::string::npos);
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST(Help, ProgramPathWithCharactersThatHaveNoCodePage866FormShowsThemAsQuestionMarks) {
  ZelmTree z("程序");  // a name with no code page 866 form
  const RunResult run = z.Run({});
  const std::string program = DosPath(z.tree().root()) + "\\??\\" + TempTree::ProgramFileName();
  EXPECT_TRUE(SameBytes(Banner() + Help(program), run.out));
  EXPECT_EQ(run.exitCode, 0);
}

TEST(Version, OneLineWithTheNameAndNothingElse) {
  // No banner, no check, no file touched, whatever follows.
  const std::vector<Args> cases = {{"--version"}, {"--version", "PACKETS.1/OLD"}};
  for (const Args& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    ExpectAnswerAlone(args, [](const ZelmTree&) { return "zelmconv " + std::string(kVersion) + "\n"; });
  }
  EXPECT_TRUE(std::regex_match(std::string(kVersion), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

TEST(HostOptions, OnlyTheExactFormsAsParameterOneAreOptions) {
  // Any other spelling is a packet name, looked for as such; a packet named
  // like an option is converted when given by its path.
  struct Case {
    Args args;
    std::string echo;     // the packet path as echoed, below the tree
    std::string newName;  // as echoed; empty when the packet is not found
    std::string newFile;  // the new packet file, below the tree
  };
  const std::vector<Case> cases = {
      {{"--HELP"}, "zelm/--HELP.TST", "", ""},
      {{"-H"}, "zelm/-H.TST", "", ""},
      {{"--Version"}, "zelm/--VERSION.TST", "", ""},
      {{"-help"}, "zelm/-HELP.TST", "", ""},
      {{"--help="}, "zelm/--HELP=.TST", "", ""},
      {{"PACKETS.1/-h"}, "zelm/PACKETS.1/-H.TST", "-H", "zelm/PACKETS/-H/-H.TST"},
      {{"PACKETS.1/--help.TST", "--version"}, "zelm/PACKETS.1/--HELP.TST", "--VERSIO",
       "zelm/PACKETS/--VERSIO/--versio.TST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ZelmTree z;
    z.tree().Write("zelm/PACKETS.1/-h.TST", EmptyPacket());
    z.tree().Write("zelm/PACKETS.1/--help.TST", EmptyPacket());
    const TreeSnapshot before = z.tree().Snapshot();

    const RunResult run = z.Run(c.args);

    if (!c.newName.empty()) {
      EXPECT_TRUE(StartsWithBytes(PassedChecks(z.ZelmDos(), z.Dos(c.echo), c.newName), run.out));
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_TRUE(z.tree().Exists(c.newFile));
    } else {
      ExpectFramedError(run, Stopped(ParametersHead(z.ZelmDos(), z.Dos(c.echo)),
                                     "Такой файл не найден!"_dos));
      EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
    }
  }
}

// ---------------------------------------------------------------------------
// The program's own path: where it was started from, not what it points to

TEST(ProgramPath, TheZelmDirectoryIsWhereTheProgramWasStarted) {
#if defined(_WIN32)
  GTEST_SKIP() << "starts through a POSIX shell and symbolic links; Windows has ProgramPath.WindowsStarts";
#endif
  namespace fs = std::filesystem;
  struct Case {
    std::string label;
    // Symbolic links made before the run: link -> target, both below the tree.
    std::vector<std::pair<std::string, std::string>> links;
    std::string start;   // "PATH:dir" (a bare name found there), "/rel" (absolute
                         // below the tree) or a relative path from `cwd`
    std::string cwd;
    std::string packet;  // parameter 1
    std::string lies;    // the directory the program counts as lying in
  };
  const std::vector<Case> cases = {
      {"by name through PATH: the current directory", {}, "PATH:bin", "zelm", "PACKETS.1/OLD", "zelm"},
      {"by name through PATH, whatever directory holds it", {}, "PATH:zelm", "work", "PACKETS.1/OLD", "work"},
      {"relative start from the Zelm directory", {}, "./zelmconv", "zelm", "PACKETS.1/OLD", "zelm"},
      {"relative start from below", {}, "../zelmconv", "zelm/sub", "../PACKETS.1/OLD", "zelm"},
      {"relative start from above", {}, "zelm/zelmconv", "", "zelm/PACKETS.1/OLD", "zelm"},
      {"a link in the Zelm directory counts there", {{"zelm/zelmconv", "bin/zelmconv"}}, "/zelm/zelmconv",
       "zelm", "PACKETS.1/OLD", "zelm"},
      {"a link started by its relative path", {{"zelm/zelmconv", "bin/zelmconv"}}, "./zelmconv", "zelm",
       "PACKETS.1/OLD", "zelm"},
      {"a link elsewhere is not followed", {{"other/zelmconv", "zelm/zelmconv"}}, "/other/zelmconv", "zelm",
       "PACKETS.1/OLD", "other"},
      {"a linked directory on the way is resolved", {{"via", "zelm"}}, "/via/zelmconv", "zelm",
       "PACKETS.1/OLD", "zelm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZelmTree z;
    TempTree& tree = z.tree();
    tree.Write("zelm/PACKETS.1/OLD.TST", EmptyPacket());
    tree.Write("work/PACKETS.1/OLD.TST", EmptyPacket());
    tree.MakeDir("zelm/sub");
    tree.MakeDir("other");
    tree.MakeDir("bin");
    fs::copy_file(z.program(), tree.Path("bin/zelmconv"));
    for (const auto& [link, target] : c.links) {
      fs::remove(tree.Path(link));
      fs::create_symlink(tree.Path(target), tree.Path(link));
    }
    const auto run = [&](const Args& args) {
      if (c.start.starts_with("PATH:")) {
        Args shell = {"-c", "PATH=\"$0:$PATH\" exec zelmconv \"$@\"", tree.Path(c.start.substr(5))};
        shell.insert(shell.end(), args.begin(), args.end());
        return RunProgram("/bin/sh", shell, tree.Path(c.cwd));
      }
      const std::string program = c.start.starts_with("/") ? tree.root() + c.start : c.start;
      return RunProgram(program, args, tree.Path(c.cwd));
    };

    const RunResult help = run({"--help"});
    EXPECT_TRUE(SameBytes(Banner() + Help(DosPath(tree.Path(c.lies) + "/zelmconv")), help.out));
    EXPECT_EQ(help.exitCode, 0);

    const RunResult converted = run({c.packet});
    const std::string zelm = z.Dos(c.lies) + "\\";
    if (c.lies == "other") {
      ExpectFramedError(converted, Stopped(ParametersHead(zelm, z.Dos("zelm/PACKETS.1/OLD.TST")),
                                           "Неверное расположение файла пакета тестов!"_dos));
      EXPECT_FALSE(tree.Exists("zelm/PACKETS"));
      EXPECT_FALSE(tree.Exists("other/PACKETS"));
    } else {
      EXPECT_TRUE(StartsWithBytes(PassedChecks(zelm, z.Dos(c.lies + "/PACKETS.1/OLD.TST")), converted.out));
      EXPECT_EQ(converted.exitCode, 0);
      EXPECT_EQ(converted.err, "");
      EXPECT_TRUE(tree.Exists(c.lies + "/PACKETS/OLD/OLD.TST"));
    }
  }
}

TEST(ProgramPath, AStartWhoseDirectoryIsGoneHasNoProgramPath) {
#if defined(_WIN32)
  GTEST_SKIP() << "a start by a name of another directory needs a POSIX shell's exec -a";
#endif
  // The Zelm directory is then the current one, as when the system names no
  // program path.
  ZelmTree z;
  z.tree().Write("work/PACKETS.1/OLD.TST", EmptyPacket());
  const RunResult help = RunProgram(
      "/bin/bash", {"-c", "exec -a \"$0\" \"$1\" --help", z.tree().Path("gone/zelmconv"), z.program()},
      z.tree().Path("work"));
  EXPECT_TRUE(SameBytes(Banner() + Help(""), help.out));
  const RunResult run = RunProgram(
      "/bin/bash", {"-c", "exec -a \"$0\" \"$1\" PACKETS.1/OLD", z.tree().Path("gone/zelmconv"), z.program()},
      z.tree().Path("work"));
  EXPECT_TRUE(StartsWithBytes(PassedChecks(z.Dos("work") + "\\", z.Dos("work/PACKETS.1/OLD.TST")), run.out));
  EXPECT_TRUE(z.tree().Exists("work/PACKETS/OLD/OLD.TST"));
}

// On Windows the program is named as it was started, by a path with either
// slash, or with a drive alone, and as Windows found the file: a start
// without ".exe" names zelmconv.exe.
TEST(ProgramPath, WindowsStarts) {
#if !defined(_WIN32)
  GTEST_SKIP() << "Windows names only";
#else
  struct Case {
    std::string start;  // the program as typed; "/rel" is below the tree
    std::string cwd;
  };
  const std::vector<Case> cases = {
      {".\\zelmconv.exe", "zelm"}, {"./zelmconv.exe", "zelm"}, {".\\zelmconv", "zelm"},
      {"..\\zelmconv.exe", "zelm/sub"}, {"zelm\\zelmconv.exe", ""}, {"/zelm/zelmconv.exe", "work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + " from " + c.cwd);
    ZelmTree z;
    z.tree().Write("zelm/PACKETS.1/OLD.TST", EmptyPacket());
    z.tree().MakeDir("zelm/sub");
    z.tree().MakeDir("work");
    const std::string program = c.start.starts_with("/") ? z.tree().root() + c.start : c.start;

    const RunResult help = RunProgram(program, {"/?"}, z.tree().Path(c.cwd));
    EXPECT_TRUE(SameBytes(Banner() + Help(z.ProgramDos()), help.out));
    EXPECT_EQ(help.exitCode, 0);

    const RunResult converted = RunProgram(program, {z.tree().Path("zelm/PACKETS.1/OLD")}, z.tree().Path(c.cwd));
    EXPECT_TRUE(StartsWithBytes(PassedChecks(z.ZelmDos(), z.Dos("zelm/PACKETS.1/OLD.TST")), converted.out));
    EXPECT_EQ(converted.exitCode, 0);
    EXPECT_TRUE(z.tree().Exists("zelm/PACKETS/OLD/OLD.TST"));
  }
#endif
}

// ---------------------------------------------------------------------------
// Console

TEST(Console, TerminalGetsTheTextsInUtf8) {
  if (!kHostGivesTerminals) GTEST_SKIP() << "no console for a test to read back under wine; tools/windows-tests checks it";
  // In the C locale, as the harness runs every program: a terminal gets
  // UTF-8 whatever the locale, where redirected output holds the code page
  // 866 bytes themselves.
  ZelmTree z;
  const RunResult help = z.Run({}, "zelm", {.outputToTerminal = true});
  EXPECT_TRUE(SameBytes(codepage::ToUtf8(Banner() + Help(z.ProgramDos())), help.out));
  EXPECT_EQ(help.exitCode, 0);

  const RunResult failed = z.Run({"NONE"}, "zelm", {.outputToTerminal = true});
  EXPECT_TRUE(SameBytes(
      codepage::ToUtf8(Stopped(ParametersHead(z.ZelmDos(), z.Dos("zelm/NONE.TST")),
                               "Такой файл не найден!"_dos)),
      failed.out));
  EXPECT_NE(failed.out.find("\r\n" + std::string(20, '-') + " !ОШИБКА! "), std::string::npos);
  EXPECT_EQ(failed.exitCode, 1);
}

// ---------------------------------------------------------------------------
// The old packet's name and place

TEST(CommandLine, OldPacketPathForms) {
  struct Case {
    Args args;
    std::string cwd;        // tree directory the run starts in
    std::string packet;     // where the old packet file lies
    std::string newName;    // the name the new packet gets
    std::string absolute;   // when set, appended to args[0] as a host path
    std::string echo = {};  // the packet path as echoed, when not `packet`
  };
  const std::string packet = "zelm/PACKETS.1/OLD.TST";
  const std::vector<Case> cases = {
      {{"PACKETS.1/OLD.TST"}, "zelm", packet, "OLD", ""},
      {{"packets.1/old.tst"}, "zelm", packet, "OLD", ""},
      {{"PACKETS.1\\OLD.TST"}, "zelm", packet, "OLD", ""},
      {{"PACKETS.1/OLD"}, "zelm", packet, "OLD", ""},
      {{"OLD"}, "zelm/PACKETS.1", packet, "OLD", ""},
      {{"../PACKETS.1/./OLD.TST"}, "zelm/sub", packet, "OLD", ""},
      {{"../../zelm/sub/../PACKETS.1/OLD"}, "zelm/sub", packet, "OLD", ""},
      {{""}, "", packet, "OLD", "/zelm/PACKETS.1/OLD.TST"},
      {{"c:"}, "", packet, "OLD", "/zelm/packets.1/old.tst"},
      {{"PACKETS.1/OLD.TST", "OLD", "EXTRA"}, "zelm", packet, "OLD", ""},
      {{"A/OLD.2/X.TST"}, "zelm", "zelm/A/OLD.2/X.TST", "X", ""},
      // The file looked for is the one the run will open, named 8.3: the
      // echo shows the parameter as given.
      {{"PACKETS.3/OLD.TSTX"}, "zelm", "zelm/PACKETS.3/OLD.TST", "OLD", "", "zelm/PACKETS.3/OLD.TSTX"},
      {{"PACKETS.1/LONGPACKETNAME"}, "zelm", "zelm/PACKETS.1/LONGPACK.TST", "LONGPACK", "",
       "zelm/PACKETS.1/LONGPACKETNAME.TST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " from " + c.cwd + c.absolute);
    ZelmTree z;
    z.tree().Write(c.packet, EmptyPacket());
    z.tree().MakeDir("zelm/sub");
    Args args = c.args;
    if (!c.absolute.empty()) {
      // The root as a path of its drive: without the drive where the host has drives.
      const std::string& root = z.tree().root();
      args[0] += (root.size() >= 2 && root[1] == ':' ? root.substr(2) : root) + c.absolute;
    }
    const TreeSnapshot before = z.tree().Snapshot();

    const RunResult run = z.Run(args, c.cwd);

    EXPECT_TRUE(StartsWithBytes(
        PassedChecks(z.ZelmDos(), z.Dos(c.echo.empty() ? c.packet : c.echo), c.newName), run.out));
    EXPECT_EQ(run.err, "");
    const std::string newDir = "zelm/PACKETS/" + c.newName;
    ExpectOnlyDirectoriesMade(before, z.tree().Snapshot(),
                              {"zelm/PACKETS", newDir}, newDir);
  }
}

TEST(CommandLine, CyrillicZelmDirectoryMatchesOnlyInItsOwnCase) {
  {
    ZelmTree z("зелм");
    z.tree().Write("зелм/PACKETS.1/OLD.TST", EmptyPacket());
    const RunResult run =
        z.Run({z.tree().Path("зелм/PACKETS.1/OLD.TST")}, "");
    EXPECT_TRUE(StartsWithBytes(
        PassedChecks(z.ZelmDos(), z.Dos("зелм/PACKETS.1/OLD.TST")), run.out));
    EXPECT_TRUE(z.tree().Exists("зелм/PACKETS/OLD"));
  }
  {
    ZelmTree z("зелм");
    z.tree().Write("зелм/PACKETS.1/OLD.TST", EmptyPacket());
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult run =
        z.Run({z.tree().Path("ЗЕЛМ/PACKETS.1/OLD.TST")}, "");
    ExpectFramedError(
        run, Stopped(ParametersHead(z.ZelmDos(), z.Dos("ЗЕЛМ/PACKETS.1/OLD.TST")),
                     "Неверное расположение файла пакета тестов!"_dos));
    EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
  }
}

// A Zelm directory whose path has a character without a code page 866 form
// shows with "?" there and can never stand for another place: not for the
// current directory, where a packet lies, nor for the root.
TEST(CommandLine, ZelmDirectoryWithoutACodePage866FormIsNoOtherPlace) {
  ZelmTree z("程序");
  z.tree().Write("work/PACKETS.2/OLD.TST", EmptyPacket());
  const TreeSnapshot before = z.tree().Snapshot();
  const RunResult run = z.Run({"PACKETS.2/OLD.TST"}, "work");
  ExpectFramedError(run, Stopped(ParametersHead(AsciiUpper(DosPath(z.tree().root())) + "\\??\\",
                                                z.Dos("work/PACKETS.2/OLD.TST")),
                                 "Неверное расположение файла пакета тестов!"_dos));
  EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
}

TEST(CommandLine, FramedErrorsOfTheOldPacketChecks) {
  const std::string kExtension =
      std::string("Неверно указано расширение файла пакета тестов: "_dos);
  const std::string kNotFound = std::string("Такой файл не найден!"_dos);
  const std::string kPlace =
      std::string("Неверное расположение файла пакета тестов!"_dos);
  const std::string kForm = std::string(
      "Неверно указана форма вопросов в расширении каталога пакета тестов: "_dos);
  struct Case {
    std::vector<std::string> files;  // written before the run
    Args args;                        // run from the Zelm directory
    std::string echo;                 // the packet path as echoed, "" for the
                                      // expanded path of args[0] below zelm
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"zelm/PACKETS.1/OLD.TXT"}, {"PACKETS.1/OLD.TXT"}, "", kExtension + ".TXT"},
      {{}, {"packets.1/old.t"}, "", kExtension + ".T"},
      {{}, {"PACKETS.1/OLD."}, "", kExtension + "."},
      {{}, {"PACKETS.1/NONE.TXT"}, "", kExtension + ".TXT"},
      {{"zelm/PACKETS.1/OLD.TST"}, {"PACKETS.1/NONE.TST"}, "", kNotFound},
      {{"zelm/PACKETS.1/OLD.TST"}, {"PACKETS.1/NONE"}, "zelm/PACKETS.1/NONE.TST", kNotFound},
      // Only the 8.3 name counts: a file under the long name cannot be converted.
      {{"zelm/PACKETS.1/OLD.TSTX"}, {"PACKETS.1/OLD.TSTX"}, "", kNotFound},
      {{"zelm/PACKETS.1/LONGPACKETNAME.TST"}, {"PACKETS.1/LONGPACKETNAME"},
       "zelm/PACKETS.1/LONGPACKETNAME.TST", kNotFound},
      {{"zelm/PACKETS.1/DIR.TST/X"}, {"PACKETS.1/DIR.TST"}, "", kNotFound},
      {{}, {"d:x.tst"}, "D:\\X.TST", kNotFound},
      {{}, {"D:/X"}, "D:\\X.TST", kNotFound},
      {{"zelm/PACKETS.1/OLD.TST"}, {"ÿ.tst"}, "zelm/|.TST", kNotFound},
      {{"zelm/PACKETS.1/OLD.TST"}, {"/h"}, "C:\\H.TST", kNotFound},
      {{"PACKETS.1/OLD.TST"}, {"../PACKETS.1/OLD.TST"}, "PACKETS.1/OLD.TST", kPlace},
      {{"zelmx/PACKETS.1/OLD.TST"}, {"../zelmx/PACKETS.1/OLD"}, "zelmx/PACKETS.1/OLD.TST", kPlace},
      {{}, {"../PACKETS.1/NONE.TST"}, "PACKETS.1/NONE.TST", kNotFound},
      {{"OLD.TST"}, {"../OLD.TST"}, "OLD.TST", kPlace},
      {{"zelm/OLD.TST"}, {"OLD.TST"}, "", kForm},
      {{"zelm/PACKETS.4/OLD.TST"}, {"PACKETS.4/OLD.TST"}, "", kForm + ".4"},
      {{"zelm/PACKETS.12/OLD.TST"}, {"PACKETS.12/OLD.TST"}, "", kForm + ".12"},
      {{"zelm/PACKETS.0/OLD.TST"}, {"PACKETS.0/OLD.TST"}, "", kForm + ".0"},
      {{"zelm/PACKETS.1X/OLD.TST"}, {"PACKETS.1X/OLD.TST"}, "", kForm + ".1X"},
      {{"zelm/P.1.2/OLD.TST"}, {"P.1.2/OLD.TST"}, "", kForm + ".1.2"},
      {{"zelm/PACKETS.1/SUB/OLD.TST"}, {"PACKETS.1/SUB/OLD.TST"}, "", kForm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ZelmTree z;
    for (const std::string& file : c.files) z.tree().Write(file, EmptyPacket());
    const TreeSnapshot before = z.tree().Snapshot();

    const RunResult run = z.Run(c.args);

    std::string echo;
    if (c.echo.empty()) {
      echo = z.Dos("zelm/" + c.args[0]);
    } else if (c.echo.find(':') != std::string::npos) {
      echo = c.echo;
    } else {
      echo = z.Dos(c.echo);
    }
    ExpectFramedError(run, Stopped(ParametersHead(z.ZelmDos(), echo), c.message));
    EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
  }
}

TEST(CommandLine, PathOf255CharactersIsNotFoundEvenWhereItsCutNamesAFile) {
  ZelmTree z;
  const std::string prefix = "zelm/PACKETS.1/";
  // One directory name long enough that the expanded path passes 255
  // characters inside it; a file there bears the name that the cut leaves.
  ASSERT_LT(z.Dos(prefix).size(), 200u) << "temporary directory too deep for this test";
  const std::size_t kept = 255 - z.Dos(prefix).size();
  const std::string longDir = std::string(kept + 30, 'D');
  z.tree().Write(prefix + longDir + "/OLD.TST", EmptyPacket());
  z.tree().Write(prefix + longDir.substr(0, kept), EmptyPacket());
  const TreeSnapshot before = z.tree().Snapshot();

  const RunResult run = z.Run({"PACKETS.1/" + longDir + "/OLD"});

  const std::string cut = z.Dos(prefix + longDir + "/OLD").substr(0, 255);
  ASSERT_EQ(cut, z.Dos(prefix + longDir.substr(0, kept)));
  ExpectFramedError(run, Stopped(ParametersHead(z.ZelmDos(), cut + ".TST"),
                                 "Такой файл не найден!"_dos));
  EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
}

// ---------------------------------------------------------------------------
// The new packet's name and directories

TEST(CommandLine, NewPacketName) {
  struct Case {
    Args args;
    std::string echo;  // the new name as the echo shows it, UTF-8
    std::string dir;   // the new packet's directory below PACKETS on the host
  };
  const std::vector<Case> cases = {
      {{"PACKETS.1/OLD.TST"}, "OLD", "OLD"},
      {{"PACKETS.1/OLD.TST", "NEW"}, "NEW", "NEW"},
      {{"PACKETS.1/OLD.TST", "new"}, "NEW", "NEW"},
      {{"PACKETS.1/OLD.TST", "ABCDEFGHIJ"}, "ABCDEFGH", "ABCDEFGH"},
      {{"PACKETS.1/OLD.TST", "ABCDEFGH.TST"}, "ABCDEFGH", "ABCDEFGH"},
      {{"PACKETS.1/OLD.TST", "NEW.TST"}, "OLD", "OLD"},
      {{"PACKETS.1/OLD.TST", "NEW*"}, "OLD", "OLD"},
      {{"PACKETS.1/OLD.TST", "?"}, "OLD", "OLD"},
      {{"PACKETS.1/OLD.TST", "."}, "OLD", "OLD"},
      {{"PACKETS.1/OLD.TST", "новый"}, "новый", "новый"},
      {{"PACKETS.1/OLD.TST\tNEW"}, "NEW", "NEW"},
      {{"PACKETS.1/OLD.TST", "NEW", "OTHER"}, "NEW", "NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ZelmTree z;
    z.tree().Write("zelm/PACKETS.1/OLD.TST", EmptyPacket());
    const TreeSnapshot before = z.tree().Snapshot();

    const RunResult run = z.Run(c.args);

    EXPECT_TRUE(StartsWithBytes(
        PassedChecks(z.ZelmDos(), z.Dos("zelm/PACKETS.1/OLD.TST"),
                     packet::Dos(c.echo)),
        run.out));
    const std::string newDir = "zelm/PACKETS/" + c.dir;
    ExpectOnlyDirectoriesMade(before, z.tree().Snapshot(),
                              {"zelm/PACKETS", newDir}, newDir);
  }
}

TEST(CommandLine, DirectoriesAreMadeOnlyWhereMissing) {
  struct Case {
    std::vector<std::string> present;  // directories there before the run
    bool packetsMissing, newDirMissing;
    std::vector<std::string> made;
    std::string newDir;
  };
  const std::vector<Case> cases = {
      {{}, true, true, {"zelm/PACKETS", "zelm/PACKETS/NEW"}, "zelm/PACKETS/NEW"},
      {{"zelm/PACKETS"}, false, true, {"zelm/PACKETS/NEW"}, "zelm/PACKETS/NEW"},
      {{"zelm/PACKETS/NEW"}, false, false, {}, "zelm/PACKETS/NEW"},
      {{"zelm/packets"}, false, true, {"zelm/packets/NEW"}, "zelm/packets/NEW"},
      {{"zelm/packets/new"}, false, false, {}, "zelm/packets/new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.present));
    ZelmTree z;
    z.tree().Write("zelm/PACKETS.1/OLD.TST", EmptyPacket());
    for (const std::string& dir : c.present) z.tree().MakeDir(dir);
    const TreeSnapshot before = z.tree().Snapshot();

    const RunResult run = z.Run({"PACKETS.1/OLD", "NEW"});

    EXPECT_TRUE(StartsWithBytes(
        PassedChecks(z.ZelmDos(), z.Dos("zelm/PACKETS.1/OLD.TST"), "NEW",
                     c.packetsMissing, c.newDirMissing),
        run.out));
    ExpectOnlyDirectoriesMade(before, z.tree().Snapshot(), c.made, c.newDir);
  }
}

TEST(CommandLine, ExistingNewPacketFileStopsTheRun) {
  struct Case {
    std::string existing;
    unsigned mode;
    Args args;
  };
  const std::vector<Case> cases = {
      {"zelm/PACKETS/OLD/OLD.TST", 0644, {"PACKETS.1/OLD"}},
      {"zelm/PACKETS/OLD/OLD.TST", 0444, {"PACKETS.1/OLD"}},
      {"zelm/packets/old/old.tst", 0644, {"PACKETS.1/OLD"}},
      {"zelm/PACKETS/NEW/new.TST", 0644, {"PACKETS.1/OLD", "new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    ZelmTree z;
    z.tree().Write("zelm/PACKETS.1/OLD.TST", EmptyPacket());
    z.tree().Write(c.existing, "any bytes");
    z.tree().Chmod(c.existing, c.mode);
    const TreeSnapshot before = z.tree().Snapshot();

    const RunResult run = z.Run(c.args);

    const std::string name = c.args.size() > 1 ? "NEW" : "OLD";
    ExpectFramedError(
        run, Stopped(ParametersHead(z.ZelmDos(), z.Dos("zelm/PACKETS.1/OLD.TST")) +
                         NewPacketEcho(z.ZelmDos() + "PACKETS\\" + name, name),
                     "Такой файл УЖЕ есть!"_dos));
    EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
  }
}

TEST(CommandLine, FileNamedPacketsCountsAsPresentButBlocksTheNewDirectory) {
  ZelmTree z;
  z.tree().Write("zelm/PACKETS.1/OLD.TST", EmptyPacket());
  z.tree().Write("zelm/PACKETS", "not a directory");
  const TreeSnapshot before = z.tree().Snapshot();

  const RunResult run = z.Run({"PACKETS.1/OLD"});

  const std::string packets = z.ZelmDos() + "PACKETS";
  ExpectFramedError(
      run, Stopped(ParametersHead(z.ZelmDos(), z.Dos("zelm/PACKETS.1/OLD.TST")) +
                       NewPacketEcho(packets + "\\OLD", "OLD") +
                       DirectoryCheck(packets, false) +
                       DirectoryCheck(packets + "\\OLD", true, false),
                   "Не создан!"_dos));
  EXPECT_TRUE(SameTree(before, z.tree().Snapshot()));
}

}  // namespace
}  // namespace zelm::test
