// Expanding and splitting DOS paths, and the questions about the file system
// asked through the DOS layer, on temporary directories as drives C: and D:.
#include <gtest/gtest.h>

#include <string>

#include "support/dos_literal.h"
#include "support/paths.h"
#include "support/upcase.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

namespace fs = std::filesystem;
using unit::DosWorld;

// The drives and current directories that the tests below take for granted: C:\WORK on the current
// drive C:, and D:\DATA remembered for D:. The death tests use the same fixture under another
// name, since GoogleTest runs suites whose names end in DeathTest first.
class Paths : public DosWorld {
 protected:
  // The base class comes first because d() and the DOS host are used right after it. Changing the
  // directory of D: does not make D: the current drive, so "x.tst" still belongs to C:\WORK while
  // "d:y" belongs to D:\DATA.
  void SetUp() override {
    DosWorld::SetUp();
    fs::create_directories(d() / "DATA");
    ASSERT_EQ(host().ChangeDirectory("D:\\DATA"), dos::kOk);
  }
  // The result has neither drive letter nor leading backslash, as in "WORK". The check is an
  // EXPECT because an ASSERT can only stand in a function returning void.
  std::string CurrentDirectory(char drive) {
    std::string directory;
    EXPECT_EQ(dos::System().CurrentDirectory(drive, directory), dos::kOk);
    return directory;
  }
};

using PathsDeathTest = Paths;

// C: current with C:\WORK; D:\DATA the current directory of D:; no drive Q:.
TEST_F(Paths, ExpandPath) {
  // A path without a drive takes the current one, and a path without a leading backslash is joined
  // to the current directory of its drive. Then the dots are settled: ".." at the root stays at
  // the root, while three dots are an ordinary name. A closing backslash of the parameter is kept,
  // and a bare drive or an empty path gets one.
  const struct {
    std::string_view path, expanded;
  } cases[] = {
      {"x.tst", "C:\\WORK\\X.TST"},
      {"c:\\zelm\\bin\\..\\packets.1\\.\\x.tst", "C:\\ZELM\\PACKETS.1\\X.TST"},
      {"C:", "C:\\WORK\\"},
      {"c:", "C:\\WORK\\"},
      {"", "C:\\WORK\\"},
      {"\\", "C:\\"},
      {"C:\\..", "C:\\"},
      {"C:\\..\\..\\A", "C:\\A"},
      {"C:\\ZELM\\.", "C:\\ZELM"},
      {"C:\\ZELM\\", "C:\\ZELM\\"},
      {"C:\\ZELM\\.\\", "C:\\ZELM\\"},
      {"C:\\A\\B\\..", "C:\\A"},
      {"C:\\A\\..\\..\\B", "C:\\B"},
      {"..", "C:\\"},
      {"..\\x", "C:\\X"},
      {"sub\\..\\y.1", "C:\\WORK\\Y.1"},
      {"\\zelm\\p.tst", "C:\\ZELM\\P.TST"},
      {"d:y", "D:\\DATA\\Y"},
      {"d:", "D:\\DATA\\"},
      {"D:\\", "D:\\"},
      {"q:x.tst", "Q:\\X.TST"},  // no current directory to give: the root
      {"q:", "Q:\\"},
      {"C:\\A\\...", "C:\\A\\..."},
      {"файл.tst"_dos, "C:\\WORK\\файл.TST"_dos},  // letters of code page 866 stay
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandPath(c.path).view(), c.expanded) << c.path;
}

TEST_F(Paths, ExpandPathAsksOnlyForTheCurrentDirectory) {
  // Nothing of these exists; the result is formed all the same.
  EXPECT_EQ(ExpandPath("c:\\no\\such\\place.x").view(), "C:\\NO\\SUCH\\PLACE.X");
  // Expanding must not create the directories it names.
  EXPECT_FALSE(fs::exists(c() / "NO"));
}

TEST_F(Paths, ExpandPathIsCutAt255) {
  // "C:\WORK\" takes 8 of the 255 characters, so 255 - 8 = 247 letters of the 300 remain.
  const std::string longName(300, 'a');
  const Text expanded = ExpandPath(longName);
  EXPECT_EQ(expanded.view(), "C:\\WORK\\" + std::string(255 - 8, 'A'));
}

// From a current directory so deep that the join passes 255 characters, the
// dots of the parameter are settled on the whole join: "..\\..\\NAME_OTHER"
// two levels up is NAME_OTHER there, never a NAME made by cutting the join.
TEST_F(Paths, ExpandPathSettlesDotsBeforeTheCut) {
  // Two levels are used so that each name stays short enough for the host's file system while the
  // whole path comes near the limit.
  const std::string first(120, 'A'), second(110, 'B');
  fs::create_directories(work() / first / second);
  ASSERT_EQ(host().ChangeDirectory("C:\\WORK\\" + first + "\\" + second), dos::kOk);
  // "C:\\WORK\\" + 120 + "\\" + 110 + "\\" is 240 characters: the join is 256 or more.
  const struct {
    // The first parameter has 16 characters, so the join is 240 + 16 = 256. Cutting it before
    // settling the dots would lose the final R and give C:\WORK\NAME_OTHE, a different file.
    std::string_view parameter, expanded;
  } cases[] = {
      {"..\\..\\NAME_OTHER", "C:\\WORK\\NAME_OTHER"},
      {"..\\..\\..\\DEEPER_THAN_THE_CUT.TST", "C:\\DEEPER_THAN_THE_CUT.TST"},
      {"..\\.\\..\\X", "C:\\WORK\\X"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandPath(c.parameter).view(), c.expanded) << c.parameter;
  // Still 255 characters or more once settled: cut, and so refused by the layer.
  const Text deeper = ExpandPath("ZZZZZZZZZZZZZZZZZZZZ.TST");
  EXPECT_EQ(deeper.size(), 255u);
  EXPECT_EQ(dos::System().FindFirst(deeper.view(), FilesMask), dos::kPathNotFound);
}

// ExpandPath folds a..z by itself; the code page 866 upper-casing, once
// installed, must not reach the Cyrillic letters of a path.
TEST_F(PathsDeathTest, ExpandPathLeavesCyrillicAfterInstallUpCase) {
  // The statement runs in a child process, so the installed upper-casing cannot reach the other
  // tests. The result comes back as the exit code, 0 for equal and 1 for different.
  EXPECT_EXIT(
      {
        InstallUpCase();
        const bool same = ExpandPath("c:\\папка\\ёж.tst"_dos).view() == "C:\\папка\\ёж.TST"_dos;
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The fields own their text, unlike the views of the other tables: one row is joined from
// longDirectory at run time, and a view of that temporary would dangle.
struct SplitCase {
  std::string path, directory, name, extension;
};

// The directory ends with the last backslash or colon, so the dot in DIR.1 does not count. The
// name ends at the first dot behind that and is cut to 8 characters; the extension starts with
// this dot and is cut to 4 including it. "A.B.C" therefore gives "A" and ".B.C".
TEST(SplitPath, DirectoryNameAndExtension) {
  const std::string longDirectory = "C:\\" + std::string(100, 'D') + "\\";
  const SplitCase cases[] = {
      {"A.B.C", "", "A", ".B.C"},
      {"VERYLONGNAME.TXT", "", "VERYLONG", ".TXT"},
      {"X.TSTX", "", "X", ".TST"},
      {"C:\\ZELM\\", "C:\\ZELM\\", "", ""},
      {"C:X", "C:", "X", ""},
      {"C:\\DIR.1\\NAME", "C:\\DIR.1\\", "NAME", ""},
      {"C:\\A\\.TST", "C:\\A\\", "", ".TST"},
      {"C:\\A\\B.", "C:\\A\\", "B", "."},
      {"C:\\ZELM\\PACKETS.1\\P.TST", "C:\\ZELM\\PACKETS.1\\", "P", ".TST"},
      {"", "", "", ""},
      // The directory part is not cut: a long one stays whole.
      {longDirectory + "P.TST", longDirectory, "P", ".TST"},
  };
  for (const SplitCase& c : cases) {
    const PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.directory.view(), c.directory) << c.path;
    EXPECT_EQ(parts.name.view(), c.name) << c.path;
    EXPECT_EQ(parts.extension.view(), c.extension) << c.path;
  }
}

// The flags add up: 1 is the directory, 2 the name and 4 the extension. The chosen parts are
// joined without anything between them, so 5 gives "C:\A\.TST". Even 7 need not return the path
// unchanged, since the name and extension are cut as in SplitPath.
TEST(PathPart, Flags) {
  const struct {
    std::string_view path;
    std::uint8_t flags;
    std::string_view part;
  } cases[] = {
      {"C:\\A\\B.TST", 3, "C:\\A\\B"},
      {"C:\\A\\B.TST", 0, ""},
      {"C:\\A\\B.TST", 1, "C:\\A\\"},
      {"C:\\A\\B.TST", 2, "B"},
      {"C:\\A\\B.TST", 4, ".TST"},
      {"C:\\A\\B.TST", 5, "C:\\A\\.TST"},
      {"C:\\A\\B.TST", 6, "B.TST"},
      {"C:\\A\\B.TST", 7, "C:\\A\\B.TST"},
      {"C:\\A\\B", 4, ""},
      {"C:\\A\\VERYLONGNAME.TEXT", 7, "C:\\A\\VERYLONG.TEX"},
      {"C:\\ZELM\\PACKETS.1\\P.TST", 3, "C:\\ZELM\\PACKETS.1\\P"},
  };
  // The flags are shown as an int because a stream would print a std::uint8_t as a character.
  for (const auto& c : cases) EXPECT_EQ(PathPart(c.path, c.flags).view(), c.part) << c.path << " " << int{c.flags};
}

TEST_F(Paths, EntryExists) {
  fs::create_directories(work() / "SUB");
  unit::WriteHost(work() / "A.TXT", "a");
  unit::WriteHost(work() / "RO.TXT", "r");
  unit::MakeReadOnly(work() / "RO.TXT");
  // FilesMask passes over directories and EntriesMask finds them too; a read-only file is found
  // with either. Wildcards are searched, not taken as names, so one match is enough. A missing
  // directory or drive is simply false.
  const struct {
    std::string_view path;
    std::uint8_t mask;
    bool exists;
  } cases[] = {
      {"C:\\WORK\\SUB", FilesMask, false},
      {"C:\\WORK\\SUB", EntriesMask, true},
      {"SUB", EntriesMask, true},
      {"C:\\WORK\\A.TXT", FilesMask, true},
      {"C:\\WORK\\A.TXT", EntriesMask, true},
      {"c:\\work\\a.txt", FilesMask, true},
      {"C:\\WORK\\RO.TXT", FilesMask, true},
      {"C:\\WORK\\RO.TXT", EntriesMask, true},
      {"C:\\WORK\\B.TXT", EntriesMask, false},
      {"C:\\NOWHERE\\A.TXT", EntriesMask, false},
      {"C:\\WORK\\*.TXT", FilesMask, true},
      {"C:\\WORK\\?.TXT", FilesMask, true},
      {"C:\\WORK\\*.DOC", EntriesMask, false},
      {"C:\\WORK\\S*", FilesMask, false},  // only the directory matches
      {"C:\\WORK\\S*", EntriesMask, true},
      {"Q:\\A.TXT", EntriesMask, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EntryExists(c.path, c.mask), c.exists) << c.path << " mask " << int{c.mask};
    EXPECT_EQ(TakeIOResult(), 0) << "a search leaves no pending error: " << c.path;
  }
}

// Long paths go whole to the DOS layer: a name is not cut to its first 79
// characters, so neither the long name's prefix nor the long name stands for the other.
TEST_F(Paths, LongPathsAreNotCut) {
  const std::string longName(120, 'L');
  // This is the name that would be left if the whole path were cut to 79 characters.
  const std::string shortName = longName.substr(0, 79 - 8);  // "C:\WORK\" + 71 = 79 characters
  unit::WriteHost(work() / longName, "long");
  EXPECT_TRUE(EntryExists("C:\\WORK\\" + longName, FilesMask));
  EXPECT_FALSE(EntryExists("C:\\WORK\\" + shortName, FilesMask));
  EXPECT_TRUE(CanOpenFile("C:\\WORK\\" + longName));
  EXPECT_FALSE(CanOpenFile("C:\\WORK\\" + shortName));

  // Now the other way round: only the short name exists, so a path cut on its way would find it
  // and report the long one as present.
  fs::remove(work() / longName);
  unit::WriteHost(work() / shortName, "short");
  EXPECT_FALSE(EntryExists("C:\\WORK\\" + longName, FilesMask));
  EXPECT_FALSE(CanOpenFile("C:\\WORK\\" + longName));
}

TEST_F(Paths, CanOpenFile) {
  fs::create_directories(work() / "SUB");
  unit::WriteHost(work() / "A.TXT", "content");
  unit::WriteHost(work() / "RO.TXT", "r");
  unit::MakeReadOnly(work() / "RO.TXT");
  // Being found is not enough: the read-only file passes EntryExists but fails here, so the answer
  // is about opening the file and not about its presence.
  const struct {
    std::string_view path;
    bool opens;
  } cases[] = {
      {"C:\\WORK\\A.TXT", true},
      {"a.txt", true},
      {"C:\\WORK\\RO.TXT", false},  // exists, but read-only
      {"C:\\WORK\\SUB", false},
      {"C:\\WORK\\MISSING.TXT", false},
      {"C:\\MISSING\\A.TXT", false},
  };
  for (const auto& c : cases) {
    // The counter is set back for each row, so the closes counted below belong to this call alone:
    // one for a file that opened, none for a failure.
    counting().Reset();
    EXPECT_EQ(CanOpenFile(c.path), c.opens) << c.path;
    EXPECT_EQ(TakeIOResult(), 0) << "the operation takes its own error: " << c.path;
    EXPECT_EQ(counting().closes, c.opens ? 1 : 0) << "an opened file is closed again: " << c.path;
  }
  // Opening must leave the content as it was, so an existing file may not be created anew.
  EXPECT_EQ(unit::ReadHost(work() / "A.TXT"), "content");
}

TEST_F(Paths, IsDirectoryRestoresTheCurrentDirectory) {
  fs::create_directories(work() / "SUB");
  fs::create_directories(d() / "OTHER");
  unit::WriteHost(work() / "A.TXT", "a");
  const struct {
    std::string_view path;
    bool directory;
  } cases[] = {
      {"C:\\WORK\\SUB", true}, {"SUB", true},           {"c:\\work\\sub", true},  {"C:\\", true},
      {"C:\\WORK\\A.TXT", false}, {"C:\\WORK\\NONE", false}, {"C:\\NONE\\SUB", false}, {"Q:\\", false},
      {"Q:", false},
  };
  // The directory is checked after each row also for the sake of the next: "SUB" is relative and
  // would mean another place if an earlier call had left C:\WORK.
  for (const auto& c : cases) {
    EXPECT_EQ(IsDirectory(c.path), c.directory) << c.path;
    EXPECT_EQ(dos::System().CurrentDrive(), 'C') << c.path;
    EXPECT_EQ(CurrentDirectory('C'), "WORK") << c.path;
    EXPECT_EQ(TakeIOResult(), 0) << c.path;
  }
}

// Only the drive and directory current at the call are restored. D: moves from DATA to OTHER, so
// afterwards a path such as "d:y" means D:\OTHER\Y; a caller that relies on the directory of the
// other drive must set it again.
TEST_F(Paths, IsDirectoryOfAnotherDriveLeavesThatDriveThere) {
  fs::create_directories(d() / "OTHER");
  EXPECT_TRUE(IsDirectory("D:\\OTHER"));
  EXPECT_EQ(dos::System().CurrentDrive(), 'C');
  EXPECT_EQ(CurrentDirectory('C'), "WORK");
  EXPECT_EQ(CurrentDirectory('D'), "OTHER");
}

TEST_F(PathsDeathTest, IsDirectoryEndsTheProgramWhenTheOldDirectoryIsGone) {
  fs::create_directories(work() / "GONE");
  // The directory is entered while it exists and removed afterwards; otherwise there would be no
  // lost directory to return to.
  ASSERT_EQ(host().ChangeDirectory("C:\\WORK\\GONE"), dos::kOk);
  fs::remove(work() / "GONE");
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        IsDirectory("C:\\WORK");
      },
      ::testing::ExitedWithCode(3), unit::RunErrorPattern(3));
}

// The steps build on each other, since a successful call leaves the program in the directory it
// entered. An empty path succeeds and moves nothing.
TEST_F(Paths, CanEnterDirectory) {
  fs::create_directories(work() / "SUB");
  EXPECT_TRUE(CanEnterDirectory(""));
  EXPECT_EQ(CurrentDirectory('C'), "WORK");

  EXPECT_TRUE(CanEnterDirectory("SUB"));
  EXPECT_EQ(CurrentDirectory('C'), "WORK\\SUB");  // not restored

  // A bare drive switches to that drive and keeps its own current directory, here DATA.
  EXPECT_TRUE(CanEnterDirectory("d:"));
  EXPECT_EQ(dos::System().CurrentDrive(), 'D');
  EXPECT_EQ(CurrentDirectory('D'), "DATA");

  // A failed call leaves the drive where the last success put it, D: and not C:.
  EXPECT_FALSE(CanEnterDirectory("Q:"));
  EXPECT_EQ(dos::System().CurrentDrive(), 'D');
  EXPECT_FALSE(CanEnterDirectory("Q:\\X"));
  EXPECT_FALSE(CanEnterDirectory("C:\\WORK\\MISSING"));
  EXPECT_EQ(TakeIOResult(), 0);
}

TEST_F(Paths, EnsureDirectory) {
  fs::create_directories(work() / "HERE");
  // The file inside shows that a directory already there is left alone and not made anew.
  unit::WriteHost(work() / "HERE" / "KEEP.TXT", "k");
  unit::WriteHost(work() / "FILE", "f");

  EXPECT_TRUE(EnsureDirectory("C:\\WORK\\HERE"));
  EXPECT_EQ(unit::Listing(work() / "HERE"), std::vector<std::string>{"KEEP.TXT"});

  EXPECT_TRUE(EnsureDirectory("C:\\WORK\\NEW"));
  EXPECT_TRUE(fs::is_directory(work() / "NEW"));
  EXPECT_EQ(TakeIOResult(), 0);

  // The path is given in code page 866, while the host directory must carry the same name in
  // Unicode.
  EXPECT_TRUE(EnsureDirectory("C:\\WORK\\Новая"_dos));
  EXPECT_TRUE(fs::is_directory(work() / u8"Новая"));

  EXPECT_FALSE(EnsureDirectory("C:\\WORK\\NOPARENT\\CHILD"));  // only the last level is made
  EXPECT_FALSE(fs::exists(work() / "NOPARENT"));
  // A file of that name is no directory and cannot become one: the answer is false and the file
  // stays.
  EXPECT_FALSE(EnsureDirectory("C:\\WORK\\FILE"));
  EXPECT_TRUE(fs::is_regular_file(work() / "FILE"));
  EXPECT_EQ(TakeIOResult(), 0);

  // Unlike CanEnterDirectory, the call leaves both the current drive and directory as they were.
  EXPECT_EQ(CurrentDirectory('C'), "WORK");
  EXPECT_EQ(dos::System().CurrentDrive(), 'C');
}

}  // namespace
}  // namespace zelm
