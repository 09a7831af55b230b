// The DOS view of a Windows host: names that Windows would take for a device
// or refuses name nothing, names are matched as Windows matches them, and
// the process's drives are the host's own. Built for Windows only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "encoding/codepage.h"
#include "host_dos/host.h"
#include "support/dos_literal.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

namespace fs = std::filesystem;
using dos::Error;

class WindowsHostTest : public unit::DosWorld {
 protected:
  // Every call that names a path, with `name` as the last part and as a
  // directory on the way: the errors, in the order create, open, make
  // directory, change directory, search, and create below it.
  std::vector<Error> EveryCall(const std::string& name) {
    const std::string path = "C:\\WORK\\" + name;
    std::vector<Error> errors;
    dos::Handle handle = -1;
    errors.push_back(host().Create(path, handle));
    if (errors.back() == dos::kOk) host().Close(handle);
    errors.push_back(host().Open(path, dos::kRead, handle));
    if (errors.back() == dos::kOk) host().Close(handle);
    errors.push_back(host().MakeDirectory(path));
    errors.push_back(host().ChangeDirectory(path));
    errors.push_back(host().FindFirst(path, 0x37));
    errors.push_back(host().Create(path + "\\X.TXT", handle));
    if (errors.back() == dos::kOk) host().Close(handle);
    return errors;
  }
};

TEST_F(WindowsHostTest, DeviceNamesAndNamesWindowsRefusesNameNothing) {
  const std::vector<std::string> names = {
      "CON", "con", "Prn", "AUX", "NUL", "NUL.TXT", "aux.dat", "COM1", "com9.tst", "LPT1", "Lpt9.1",
      "CON .TXT",                     // blanks before the extension do not hide a device
      "A:B", "A<B", "A>B", "A\"B",    // characters Windows refuses in names
      "NAME.", "NAME ", "NAME.TST.",  // a closing dot or blank would be dropped by Windows
  };
  const std::vector<Error> nothing(6, dos::kPathNotFound);
  for (const std::string& name : names) EXPECT_EQ(EveryCall(name), nothing) << name;
  EXPECT_EQ(unit::Listing(work()), std::vector<std::string>{}) << "nothing was made";
}

TEST_F(WindowsHostTest, NamesThatOnlyLookLikeDevicesAreOrdinary) {
  const std::vector<std::string> names = {"CONSOLE", "COM10", "LPT10.TXT", "NULL", "AUXILIARY.TXT", "XCON", "CON_"};
  for (const std::string& name : names) {
    dos::Handle handle = -1;
    ASSERT_EQ(host().Create("C:\\WORK\\" + name, handle), dos::kOk) << name;
    EXPECT_EQ(host().Close(handle), dos::kOk);
    EXPECT_TRUE(fs::is_regular_file(work() / name)) << name;
  }
}

// Windows ignores letter case itself, for Cyrillic letters too; a file made
// over a name of another letter case keeps the name it had.
TEST_F(WindowsHostTest, LetterCaseIsIgnoredAsWindowsIgnoresIt) {
  unit::WriteHost(work() / u8"Файл.txt", "file");
  unit::WriteHost(work() / u8"ёлка", "tree");
  unit::WriteHost(work() / "Sub" / "Inner.txt", "inner");
  const struct {
    std::string_view path;
    std::string content;
  } cases[] = {
      {"C:\\WORK\\ФАЙЛ.TXT"_dos, "file"},
      {"c:\\work\\фАйЛ.tXt"_dos, "file"},
      {"C:\\WORK\\ЁЛКА"_dos, "tree"},
      {"C:\\WORK\\SUB\\INNER.TXT", "inner"},
      {"sub\\inner.txt", "inner"},
  };
  for (const auto& c : cases) {
    dos::Handle handle = -1;
    ASSERT_EQ(host().Open(c.path, dos::kRead, handle), dos::kOk) << c.path;
    char buffer[16];
    std::uint16_t done = 0;
    EXPECT_EQ(host().Read(handle, buffer, sizeof buffer, done), dos::kOk);
    EXPECT_EQ(std::string(buffer, done), c.content) << c.path;
    EXPECT_EQ(host().Close(handle), dos::kOk);
  }
  dos::Handle handle = -1;
  ASSERT_EQ(host().Create("C:\\WORK\\ФАЙЛ.TXT"_dos, handle), dos::kOk);
  EXPECT_EQ(host().Close(handle), dos::kOk);
  EXPECT_EQ(unit::Listing(work()), (std::vector<std::string>{"Sub", "Файл.txt", "ёлка"}));
  EXPECT_EQ(unit::ReadHost(work() / u8"Файл.txt"), "");
}

// The process's DOS has the host's drives under their own letters, the
// drive of the working directory current, and that directory current on it.
TEST(WindowsHostProcess, DrivesAreTheHostsOwn) {
  const dos::HostDosConfig config = dos::HostDos::ForProcess(0, nullptr);
  ASSERT_FALSE(config.drives.empty());
  for (const auto& [letter, root] : config.drives)
    EXPECT_EQ(root, std::string({letter, ':', '/'})) << letter;

  const std::string cwd = unit::HostString(fs::current_path());
  ASSERT_GE(cwd.size(), 3u);
  const char drive = codepage::AsciiUpper(cwd[0]);
  EXPECT_EQ(config.currentDrive, drive);
  ASSERT_EQ(config.drives.count(drive), 1u);
  std::string below = codepage::FromUtf8(cwd.substr(3), '?');
  for (char& c : below)
    if (c == '/') c = '\\';
  ASSERT_EQ(config.currentDirectories.count(drive), 1u);
  EXPECT_EQ(config.currentDirectories.at(drive), below);

  dos::HostDos host(config);
  std::string current;
  EXPECT_EQ(host.CurrentDirectory(drive, current), dos::kOk);
  EXPECT_EQ(current, below);
  // A letter that names no drive of the host names none for DOS either.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (config.drives.count(letter) != 0) continue;
    EXPECT_EQ(host.CurrentDirectory(letter, current), dos::kInvalidDrive) << letter;
    EXPECT_EQ(host.ChangeDirectory(std::string{letter, ':', '\\'}), dos::kInvalidDrive) << letter;
    break;
  }
}

// The lock on a Zelm directory is a named mutex: once taken it stays taken,
// and whoever else asks finds it busy (here another thread; a second run is
// another process, which sees the same mutex by the directory's identity).
TEST(WindowsHostLock, TheDirectoryLockIsHeldToTheEnd) {
  unit::TempDir directory;
  const std::string path = unit::HostString(directory.path());
  ASSERT_EQ(dos::host::LockDirectory(path, false), dos::host::Failure::kNone);
  dos::host::Failure other = dos::host::Failure::kNone;
  std::thread([&] { other = dos::host::LockDirectory(path, false); }).join();
  EXPECT_EQ(other, dos::host::Failure::kBusy);
  EXPECT_EQ(dos::host::LockDirectory(path, false), dos::host::Failure::kNone) << "its holder takes it again";
}

}  // namespace
}  // namespace zelm
