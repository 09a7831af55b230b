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
#include "host_dos/name_resolver.h"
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

// The write-behind buffer gathers a new file's writes whether or not the
// volume reserves space beside a file's size (wine's and some shares'
// refuse FileAllocationInfo: the temporary file is then made longer
// instead): the bytes reach the host only at the close, where the file
// takes exactly its bytes. Another handle on it meanwhile sees its DOS size
// alone, and a cut in the middle holds.
TEST_F(WindowsHostTest, ANewFilesWritesAreGatheredAndItKeepsExactlyItsBytes) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>('a' + i % 26);
  dos::Handle handle = -1;
  ASSERT_EQ(host().Create("C:\\WORK\\NEW.DAT", handle), dos::kOk);
  for (std::size_t at = 0; at < bytes.size(); at += 10) {
    std::uint16_t done = 0;
    ASSERT_EQ(host().Write(handle, bytes.data() + at, 10, done), dos::kOk);
    ASSERT_EQ(done, 10);
  }
  // On the host, the temporary file holds none of the bytes yet.
  const std::vector<std::string> names = unit::Listing(work());
  ASSERT_EQ(names.size(), 1u);
  ASSERT_TRUE(dos::IsTemporaryName(names[0])) << names[0];
  EXPECT_EQ(unit::ReadHost(work() / names[0]).find("abcdefghij"), std::string::npos) << "the writes were gathered";

  dos::Handle reader = -1;
  ASSERT_EQ(host().Open("C:\\WORK\\NEW.DAT", dos::kRead, reader), dos::kOk);
  std::int32_t end = -1;
  EXPECT_EQ(host().Seek(reader, dos::kFromEnd, 0, end), dos::kOk);
  EXPECT_EQ(end, 3000);
  std::int32_t position = -1;
  ASSERT_EQ(host().Seek(reader, dos::kFromStart, 2990, position), dos::kOk);
  char buffer[100];
  std::uint16_t got = 0;
  EXPECT_EQ(host().Read(reader, buffer, sizeof buffer, got), dos::kOk);
  EXPECT_EQ(std::string(buffer, got), bytes.substr(2990)) << "nothing past the DOS size";
  EXPECT_EQ(host().Close(reader), dos::kOk);

  // Cut at 2000, then 500 bytes more from 1500 on.
  std::uint16_t done = 0;
  ASSERT_EQ(host().Seek(handle, dos::kFromStart, 2000, position), dos::kOk);
  ASSERT_EQ(host().Write(handle, bytes.data(), 0, done), dos::kOk);
  ASSERT_EQ(host().Seek(handle, dos::kFromStart, 1500, position), dos::kOk);
  ASSERT_EQ(host().Write(handle, bytes.data(), 500, done), dos::kOk);
  ASSERT_EQ(host().Close(handle), dos::kOk);
  EXPECT_EQ(unit::Listing(work()), std::vector<std::string>{"NEW.DAT"});
  EXPECT_EQ(unit::ReadHost(work() / "NEW.DAT"), bytes.substr(0, 1500) + bytes.substr(0, 500));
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

// The lock on a Zelm directory is a named mutex: once taken it stays taken
// by the process, whose other threads (the batch's workers) find it theirs,
// and whoever asks whether it is held finds it busy (a second run is
// another process, which sees the same mutex by the directory's identity).
TEST(WindowsHostLock, TheDirectoryLockIsHeldToTheEnd) {
  unit::TempDir directory;
  const std::string path = unit::HostString(directory.path());
  EXPECT_EQ(dos::host::DirectoryLockHeld(path), dos::host::Failure::kNone) << "no one holds it yet";
  ASSERT_EQ(dos::host::LockDirectory(path, false), dos::host::Failure::kNone);
  dos::host::Failure other = dos::host::Failure::kNone;
  dos::host::Failure asked = dos::host::Failure::kNone;
  std::thread([&] { other = dos::host::LockDirectory(path, false); }).join();
  std::thread([&] { asked = dos::host::DirectoryLockHeld(path); }).join();
  EXPECT_EQ(other, dos::host::Failure::kNone) << "another thread of the holder";
  EXPECT_EQ(asked, dos::host::Failure::kBusy) << "asked without taking it";
  EXPECT_EQ(dos::host::LockDirectory(path, false), dos::host::Failure::kNone) << "its holder takes it again";
}

}  // namespace
}  // namespace zelm
