// The DOS view of the host: names matched one component at a time (exact
// first, then ignoring letter case), DOS error codes, names that name
// nothing, the read-only rule, the command tail and host paths in DOS form.
// On POSIX it includes POSIX headers to close and inspect the standard
// descriptors.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "encoding/codepage.h"
#include "host_dos/host.h"
#include "support/dos_literal.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

namespace fs = std::filesystem;
using dos::Error;
using unit::Listing;
using unit::ReadHost;
using unit::WriteHost;

class HostDosTest : public unit::DosWorld {
 protected:
  // The whole content of a file opened for reading, or the error of the open.
  Error ReadWhole(std::string_view path, std::string& content) {
    dos::Handle handle = -1;
    const Error error = host().Open(path, dos::kRead, handle);
    content.clear();
    if (error != dos::kOk) return error;
    char buffer[4096];
    std::uint16_t done = 0;
    EXPECT_EQ(host().Read(handle, buffer, sizeof buffer, done), dos::kOk);
    content.assign(buffer, done);
    EXPECT_EQ(host().Close(handle), dos::kOk);
    return error;
  }
  Error OpenAndClose(std::string_view path, dos::Access access) {
    dos::Handle handle = -1;
    const Error error = host().Open(path, access, handle);
    if (error == dos::kOk) {
      EXPECT_EQ(host().Close(handle), dos::kOk);
    }
    return error;
  }
  Error CreateWriting(std::string_view path, std::string_view bytes) {
    dos::Handle handle = -1;
    const Error error = host().Create(path, handle);
    if (error != dos::kOk) return error;
    std::uint16_t done = 0;
    EXPECT_EQ(host().Write(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()), done), dos::kOk);
    EXPECT_EQ(done, bytes.size());
    EXPECT_EQ(host().Close(handle), dos::kOk);
    return error;
  }
};

TEST_F(HostDosTest, NamesMatchExactlyFirstThenIgnoringLetterCase) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows holds no two names that differ only in letter case";
#endif
  WriteHost(work() / "Data.txt", "Data.txt");
  WriteHost(work() / u8"Файл.txt", "Файл.txt");
  WriteHost(work() / u8"ёлка", "ёлка");
  WriteHost(work() / "AB", "AB");
  WriteHost(work() / "Ab", "Ab");
  WriteHost(work() / "ab", "ab");
  WriteHost(work() / u8"Юг", "Юг");
  WriteHost(work() / u8"юг", "юг");
  WriteHost(work() / "Sub" / "Inner.txt", "Inner.txt");
  WriteHost(work() / "verylongname.text", "verylongname.text");
  const struct {
    std::string_view path;
    std::string_view content;  // the host name of the file opened
  } cases[] = {
      {"C:\\WORK\\Data.txt", "Data.txt"},
      {"C:\\WORK\\DATA.TXT", "Data.txt"},
      {"c:\\work\\data.txt", "Data.txt"},
      {"DATA.TXT", "Data.txt"},
      {"C:\\WORK\\ФАЙЛ.TXT"_dos, "Файл.txt"},
      {"C:\\WORK\\фАйЛ.txt"_dos, "Файл.txt"},
      {"C:\\WORK\\ЁЛКА"_dos, "ёлка"},
      {"C:\\WORK\\ab", "ab"},  // the exact name wins
      {"C:\\WORK\\Ab", "Ab"},
      {"C:\\WORK\\aB", "AB"},  // else the first in the byte order of the host's names
      {"C:\\WORK\\юг"_dos, "юг"},
      {"C:\\WORK\\ЮГ"_dos, "Юг"},
      {"C:\\WORK\\SUB\\INNER.TXT", "Inner.txt"},
      {"C:\\WORK\\VERYLONGNAME.TEXT", "verylongname.text"},  // matched whole, not cut to 8.3
  };
  for (const auto& c : cases) {
    std::string content;
    EXPECT_EQ(ReadWhole(c.path, content), dos::kOk) << c.path;
    EXPECT_EQ(content, c.content) << c.path;
  }
  std::string content;
  EXPECT_EQ(ReadWhole("C:\\WORK\\VERYLONG.TEX", content), dos::kFileNotFound);
  EXPECT_EQ(ReadWhole("C:\\WORK\\DATA.TX", content), dos::kFileNotFound);
  EXPECT_EQ(ReadWhole("C:\\WORK\\ФАЙЛ.TXT"_dos.substr(0, 12), content), dos::kFileNotFound);
}

// Directories on the way are matched like names: exactly first, then the
// first in byte order that differs only in letter case, at every call.
TEST_F(HostDosTest, DirectoriesOnTheWayMatchExactlyFirst) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows holds no two names that differ only in letter case";
#endif
  WriteHost(work() / "Sub" / "A.TXT", "in Sub");
  WriteHost(work() / "SUB" / "A.TXT", "in SUB");
  WriteHost(work() / u8"Папка" / u8"A.TXT", "in Папка");
  WriteHost(work() / u8"ПАПКА" / u8"A.TXT", "in ПАПКА");
  const struct {
    std::string_view path;
    std::string_view content;
  } cases[] = {
      {"C:\\WORK\\Sub\\A.TXT", "in Sub"},
      {"C:\\WORK\\SUB\\A.TXT", "in SUB"},
      {"C:\\WORK\\sub\\A.TXT", "in SUB"},  // "SUB" comes before "Sub" in byte order
      {"C:\\WORK\\Sub\\A.TXT", "in Sub"},
      {"C:\\WORK\\Папка\\A.TXT"_dos, "in Папка"},
      {"C:\\WORK\\ПАПКА\\A.TXT"_dos, "in ПАПКА"},
      {"C:\\WORK\\папка\\A.TXT"_dos, "in ПАПКА"},
      {"C:\\WORK\\Папка\\A.TXT"_dos, "in Папка"},
  };
  for (const auto& c : cases) {
    std::string content;
    EXPECT_EQ(ReadWhole(c.path, content), dos::kOk) << c.path;
    EXPECT_EQ(content, c.content) << c.path;
  }
}

TEST_F(HostDosTest, ErrorCodes) {
  WriteHost(work() / "A.TXT", "a");
  fs::create_directories(work() / "SUB");
  dos::Handle handle = -1;

  EXPECT_EQ(OpenAndClose("C:\\WORK\\MISSING.TXT", dos::kRead), dos::kFileNotFound);
  EXPECT_EQ(OpenAndClose("C:\\NODIR\\A.TXT", dos::kRead), dos::kPathNotFound);
  EXPECT_EQ(OpenAndClose("C:\\WORK\\A.TXT\\B", dos::kRead), dos::kPathNotFound);
  EXPECT_EQ(OpenAndClose("C:\\WORK\\SUB", dos::kRead), dos::kAccessDenied);  // a directory
  EXPECT_EQ(OpenAndClose("C:\\WORK\\SUB", dos::kReadWrite), dos::kAccessDenied);
  EXPECT_EQ(host().Create("C:\\WORK\\SUB", handle), dos::kAccessDenied);
  EXPECT_EQ(host().Create("C:\\NODIR\\NEW.TXT", handle), dos::kPathNotFound);
  EXPECT_TRUE(fs::is_directory(work() / "SUB"));

  EXPECT_EQ(host().MakeDirectory("C:\\WORK\\SUB"), dos::kAccessDenied);
  EXPECT_EQ(host().MakeDirectory("C:\\WORK\\sub"), dos::kAccessDenied);
  EXPECT_EQ(host().MakeDirectory("C:\\WORK\\A.TXT"), dos::kAccessDenied);
  EXPECT_EQ(host().MakeDirectory("C:\\NODIR\\NEW"), dos::kPathNotFound);

  EXPECT_EQ(host().ChangeDirectory("C:\\WORK\\MISSING"), dos::kPathNotFound);
  EXPECT_EQ(host().ChangeDirectory("C:\\WORK\\A.TXT"), dos::kPathNotFound);

  EXPECT_EQ(host().FindFirst("C:\\WORK\\MISSING.TXT", 0x37), dos::kFileNotFound);
  EXPECT_EQ(host().FindFirst("C:\\WORK\\*.DOC", 0x37), dos::kNoMoreFiles);
  EXPECT_EQ(host().FindFirst("C:\\NODIR\\*.*", 0x37), dos::kPathNotFound);

  char byte;
  std::uint16_t done = 0;
  EXPECT_EQ(host().Close(77), dos::kInvalidHandle);
  EXPECT_EQ(host().Read(77, &byte, 1, done), dos::kInvalidHandle);
  ASSERT_EQ(host().Open("C:\\WORK\\A.TXT", dos::kRead, handle), dos::kOk);
  ASSERT_EQ(host().Close(handle), dos::kOk);
  EXPECT_EQ(host().Close(handle), dos::kInvalidHandle);
  EXPECT_EQ(host().Read(handle, &byte, 1, done), dos::kInvalidHandle);
}

TEST_F(HostDosTest, OnlyConfiguredDrivesExist) {
  std::string directory = "unchanged";
  EXPECT_EQ(host().CurrentDirectory('Q', directory), dos::kInvalidDrive);
  host().SelectDrive('Q');
  EXPECT_EQ(host().CurrentDrive(), 'C');
  EXPECT_EQ(host().ChangeDirectory("Q:\\"), dos::kInvalidDrive);

  host().SelectDrive('d');
  EXPECT_EQ(host().CurrentDrive(), 'D');
  EXPECT_EQ(host().CurrentDirectory('D', directory), dos::kOk);
  EXPECT_EQ(directory, "");  // its root
}

TEST_F(HostDosTest, ChangingDirectoryKeepsTheHostWorkingDirectory) {
  fs::create_directories(work() / "SUB");
  const fs::path before = fs::current_path();
  ASSERT_EQ(host().ChangeDirectory("SUB"), dos::kOk);
  std::string directory;
  ASSERT_EQ(host().CurrentDirectory('C', directory), dos::kOk);
  EXPECT_EQ(directory, "WORK\\SUB");
  EXPECT_EQ(fs::current_path(), before);

  WriteHost(work() / "SUB" / "IN.TXT", "in");
  std::string content;
  EXPECT_EQ(ReadWhole("IN.TXT", content), dos::kOk);  // relative to the layer's own current directory
  EXPECT_EQ(content, "in");
}

// Names that name nothing, whatever is on the host: every operation gives 3
// and nothing is made.
TEST_F(HostDosTest, ForbiddenComponentsNameNothing) {
  WriteHost(work() / "X.TXT", "x");
  WriteHost(work() / "A" / "B", "a/b");
  WriteHost(work() / "P|Q", "stand-in");
  WriteHost(work() / "Q?.TXT", "wildcard");
  WriteHost(work() / "C\x01", "control");
  WriteHost(work() / "D\x7F", "delete");
  const std::string forbidden[] = {
      "C:\\WORK\\.\\X.TXT",
      "C:\\WORK\\..\\WORK\\X.TXT",
      "C:\\..\\X.TXT",
      "C:\\WORK\\.",
      "C:\\WORK\\..",
      "C:\\WORK\\\\X.TXT",  // an empty component
      "C:\\WORK\\A/B",
      "C:\\WORK/X.TXT",
      "C:\\WORK\\P|Q",
      "C:\\WORK\\Q?.TXT",
      "C:\\WORK\\*.TXT",
      "C:\\W*\\X.TXT",
      "C:\\WORK\\C\x01",
      "C:\\WORK\\D\x7F",
      std::string("C:\\WORK\\X\0.TXT", 15),
  };
  const std::vector<std::string> before = Listing(work());
  for (const std::string& path : forbidden) {
    dos::Handle handle = -1;
    EXPECT_EQ(OpenAndClose(path, dos::kRead), dos::kPathNotFound) << "open " << path;
    EXPECT_EQ(OpenAndClose(path, dos::kReadWrite), dos::kPathNotFound) << "open rw " << path;
    EXPECT_EQ(host().Create(path, handle), dos::kPathNotFound) << "create " << path;
    EXPECT_EQ(host().MakeDirectory(path), dos::kPathNotFound) << "mkdir " << path;
    EXPECT_EQ(host().ChangeDirectory(path), dos::kPathNotFound) << "chdir " << path;
    if (path != "C:\\WORK\\Q?.TXT" && path != "C:\\WORK\\*.TXT") {
      EXPECT_EQ(host().FindFirst(path, 0x37), dos::kPathNotFound) << "search " << path;
    }
  }
  EXPECT_EQ(Listing(work()), before);
  EXPECT_EQ(Listing(work() / "A"), std::vector<std::string>{"B"});
  EXPECT_EQ(ReadHost(work() / "X.TXT"), "x");
  std::string directory;
  ASSERT_EQ(host().CurrentDirectory('C', directory), dos::kOk);
  EXPECT_EQ(directory, "WORK");
}

TEST_F(HostDosTest, OtherCharactersAreAllowedAsTheHostAllowsThem) {
  fs::create_directories(work() / "C++ notes");
  EXPECT_EQ(host().ChangeDirectory("C:\\WORK\\C++ NOTES"), dos::kOk);
  EXPECT_EQ(CreateWriting("C:\\WORK\\C++ NOTES\\a b+c;d=e[f],g.txt", "ok"), dos::kOk);
  EXPECT_EQ(ReadHost(work() / "C++ notes" / "a b+c;d=e[f],g.txt"), "ok");
}

TEST_F(HostDosTest, WildcardsInTheLastPartOfASearch) {
  WriteHost(work() / "P.TST", "");
  WriteHost(work() / "AB.TXT", "");
  WriteHost(work() / "NOEXT", "");
  fs::create_directories(work() / "PACKETS.1");
  const struct {
    std::string_view pattern;
    std::uint8_t mask;
    Error result;
  } cases[] = {
      {"C:\\WORK\\*.TST", 0x27, dos::kOk},
      {"C:\\WORK\\*.tst", 0x27, dos::kOk},
      {"C:\\WORK\\?.TST", 0x27, dos::kOk},
      {"C:\\WORK\\A?.TXT", 0x27, dos::kOk},
      {"C:\\WORK\\AB?.TXT", 0x27, dos::kOk},   // "?" also takes no character
      {"C:\\WORK\\?.TXT", 0x27, dos::kNoMoreFiles},
      {"C:\\WORK\\NOEXT.*", 0x27, dos::kOk},
      {"C:\\WORK\\*.1", 0x27, dos::kNoMoreFiles},  // a directory: not with this mask
      {"C:\\WORK\\*.1", 0x37, dos::kOk},
      {"C:\\WORK\\PACKETS.?", 0x10, dos::kOk},
      {"C:\\WORK\\*.DOC", 0x37, dos::kNoMoreFiles},
  };
  for (const auto& c : cases) EXPECT_EQ(host().FindFirst(c.pattern, c.mask), c.result) << c.pattern;
}

TEST_F(HostDosTest, PathsOf255CharactersOrMoreAreRefused) {
  const std::string directory = "C:\\WORK\\";
  const std::string longest = directory + std::string(254 - directory.size(), 'N');
  const std::string tooLong = directory + std::string(255 - directory.size(), 'N');
  ASSERT_EQ(longest.size(), 254u);
  dos::Handle handle = -1;

  EXPECT_EQ(host().Create(tooLong, handle), dos::kPathNotFound);
  EXPECT_TRUE(Listing(work()).empty());
  EXPECT_EQ(host().MakeDirectory(tooLong), dos::kPathNotFound);
  EXPECT_TRUE(Listing(work()).empty());

  EXPECT_EQ(CreateWriting(longest, "254"), dos::kOk);
  EXPECT_EQ(ReadHost(work() / std::string(246, 'N')), "254");
  WriteHost(work() / std::string(247, 'N'), "255");
  EXPECT_EQ(OpenAndClose(tooLong, dos::kRead), dos::kPathNotFound);
  EXPECT_EQ(host().FindFirst(tooLong, 0x37), dos::kPathNotFound);
  std::string content;
  EXPECT_EQ(ReadWhole(longest, content), dos::kOk);
  EXPECT_EQ(content, "254");
}

TEST_F(HostDosTest, ReadOnlyFilesRefuseWritingEvenToRoot) {
  WriteHost(work() / "RO.TXT", "keep");
  unit::MakeReadOnly(work() / "RO.TXT");
  std::string content;
  EXPECT_EQ(ReadWhole("C:\\WORK\\RO.TXT", content), dos::kOk);
  EXPECT_EQ(content, "keep");
  EXPECT_EQ(OpenAndClose("C:\\WORK\\RO.TXT", dos::kReadWrite), dos::kAccessDenied);
  EXPECT_EQ(OpenAndClose("C:\\WORK\\RO.TXT", dos::kWrite), dos::kAccessDenied);
  dos::Handle handle = -1;
  EXPECT_EQ(host().Create("C:\\WORK\\RO.TXT", handle), dos::kAccessDenied);
  EXPECT_EQ(host().Create("C:\\WORK\\ro.txt", handle), dos::kAccessDenied);
  EXPECT_EQ(ReadHost(work() / "RO.TXT"), "keep");
}

TEST_F(HostDosTest, WritingThroughAHandleOpenedForReadingIsDenied) {
  WriteHost(work() / "A.TXT", "keep");
  dos::Handle handle = -1;
  ASSERT_EQ(host().Open("C:\\WORK\\A.TXT", dos::kRead, handle), dos::kOk);
  std::uint16_t done = 0;
  EXPECT_EQ(host().Write(handle, "x", 1, done), dos::kAccessDenied);
  EXPECT_EQ(host().Close(handle), dos::kOk);
  EXPECT_EQ(ReadHost(work() / "A.TXT"), "keep");
}

TEST_F(HostDosTest, CreateReusesAFileOfAnotherLetterCase) {
  WriteHost(work() / "Data.txt", "old content");
  WriteHost(work() / u8"Отчёт.txt", "old report");
  EXPECT_EQ(CreateWriting("C:\\WORK\\DATA.TXT", "new"), dos::kOk);
  EXPECT_EQ(CreateWriting("C:\\WORK\\ОТЧЁТ.TXT"_dos, "new report"), dos::kOk);
  EXPECT_EQ(Listing(work()), (std::vector<std::string>{"Data.txt", "Отчёт.txt"}));
  EXPECT_EQ(ReadHost(work() / "Data.txt"), "new");
  EXPECT_EQ(ReadHost(work() / u8"Отчёт.txt"), "new report");

  EXPECT_EQ(CreateWriting("C:\\WORK\\Новый.TsT"_dos, "made"), dos::kOk);  // a new name as given
  EXPECT_EQ(ReadHost(work() / u8"Новый.TsT"), "made");
  EXPECT_EQ(host().MakeDirectory("C:\\WORK\\Папка"_dos), dos::kOk);
  EXPECT_TRUE(fs::is_directory(work() / u8"Папка"));
}

TEST_F(HostDosTest, WriteOfZeroBytesCutsTheFile) {
  WriteHost(work() / "A.TXT", "abcdef");
  dos::Handle handle = -1;
  ASSERT_EQ(host().Open("C:\\WORK\\A.TXT", dos::kReadWrite, handle), dos::kOk);
  std::int32_t position = -1;
  ASSERT_EQ(host().Seek(handle, dos::kFromStart, 4, position), dos::kOk);
  EXPECT_EQ(position, 4);
  std::uint16_t done = 99;
  EXPECT_EQ(host().Write(handle, nullptr, 0, done), dos::kOk);
  EXPECT_EQ(host().Seek(handle, dos::kFromEnd, 0, position), dos::kOk);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(host().Seek(handle, dos::kFromCurrent, -3, position), dos::kOk);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(host().Close(handle), dos::kOk);
  EXPECT_EQ(ReadHost(work() / "A.TXT"), "abcd");
}

// What one handle wrote, every handle on the file reads, whatever the layer
// keeps in memory. A create replaces the name: handles opened before it keep
// the earlier file, every later call sees the new one from its creation on.
TEST_F(HostDosTest, EveryHandleSeesWhatAnyHandleWrote) {
  WriteHost(work() / "A.TXT", "original content");
  dos::Handle reader = -1, writer = -1, creator = -1;
  ASSERT_EQ(host().Open("C:\\WORK\\A.TXT", dos::kRead, reader), dos::kOk);
  char bytes[64];
  std::uint16_t done = 0;
  ASSERT_EQ(host().Read(reader, bytes, 8, done), dos::kOk);
  EXPECT_EQ(std::string(bytes, done), "original");

  ASSERT_EQ(host().Open("c:\\work\\a.txt", dos::kReadWrite, writer), dos::kOk);
  std::int32_t position = 0;
  ASSERT_EQ(host().Seek(writer, dos::kFromStart, 9, position), dos::kOk);
  ASSERT_EQ(host().Write(writer, "CONTENT and more", 16, done), dos::kOk);
  ASSERT_EQ(done, 16);
  ASSERT_EQ(host().Seek(reader, dos::kFromStart, 0, position), dos::kOk);
  ASSERT_EQ(host().Read(reader, bytes, sizeof bytes, done), dos::kOk);
  EXPECT_EQ(std::string(bytes, done), "original CONTENT and more");
  EXPECT_EQ(host().Seek(reader, dos::kFromEnd, 0, position), dos::kOk);
  EXPECT_EQ(position, 25);

  ASSERT_EQ(host().Create("C:\\WORK\\A.TXT", creator), dos::kOk);
  ASSERT_EQ(host().Write(creator, "new", 3, done), dos::kOk);
  ASSERT_EQ(host().Seek(reader, dos::kFromStart, 0, position), dos::kOk);
  ASSERT_EQ(host().Read(reader, bytes, sizeof bytes, done), dos::kOk);
  EXPECT_EQ(std::string(bytes, done), "original CONTENT and more");
  EXPECT_EQ(host().Seek(reader, dos::kFromEnd, 0, position), dos::kOk);
  EXPECT_EQ(position, 25);

  dos::Handle later = -1;
  ASSERT_EQ(host().Open("C:\\WORK\\a.txt", dos::kRead, later), dos::kOk);
  ASSERT_EQ(host().Read(later, bytes, sizeof bytes, done), dos::kOk);
  EXPECT_EQ(std::string(bytes, done), "new");
  EXPECT_EQ(host().FindFirst("C:\\WORK\\*.*", 0), dos::kOk);
  EXPECT_EQ(ReadHost(work() / "A.TXT"), "original CONTENT and more") << "the new file has no name before its close";

#if defined(_WIN32)
  // Windows refuses to replace a name that other handles hold open: the
  // close that would give the new file its name fails, and the name keeps
  // the old file.
  const Error committed = dos::kAccessDenied;
  const std::string named = "original CONTENT and more";
#else
  const Error committed = dos::kOk;
  const std::string named = "new";
#endif
  EXPECT_EQ(host().Close(creator), committed);
  EXPECT_EQ(ReadHost(work() / "A.TXT"), named);
  EXPECT_EQ(host().Close(later), dos::kOk);
  EXPECT_EQ(host().Close(writer), dos::kOk);
  EXPECT_EQ(host().Close(reader), dos::kOk);
  EXPECT_EQ(ReadHost(work() / "A.TXT"), named);
  EXPECT_EQ(std::distance(fs::directory_iterator(work()), fs::directory_iterator()), 1);
}

// Writes through two handles on one file land in the order they were made,
// whichever handle is closed first.
TEST_F(HostDosTest, TheLaterWriteWinsWhateverTheHandle) {
  WriteHost(work() / "A.TXT", "--------");
  dos::Handle first = -1, second = -1;
  ASSERT_EQ(host().Open("C:\\WORK\\A.TXT", dos::kReadWrite, first), dos::kOk);
  ASSERT_EQ(host().Open("C:\\WORK\\A.TXT", dos::kReadWrite, second), dos::kOk);
  std::uint16_t done = 0;
  ASSERT_EQ(host().Write(first, "1111", 4, done), dos::kOk);
  ASSERT_EQ(host().Write(second, "22", 2, done), dos::kOk);
  EXPECT_EQ(host().Close(second), dos::kOk);
  EXPECT_EQ(host().Close(first), dos::kOk);
  EXPECT_EQ(ReadHost(work() / "A.TXT"), "2211----");

  // A cut through one handle comes after what another handle wrote before it.
  ASSERT_EQ(host().Open("C:\\WORK\\A.TXT", dos::kReadWrite, first), dos::kOk);
  ASSERT_EQ(host().Open("C:\\WORK\\A.TXT", dos::kReadWrite, second), dos::kOk);
  std::int32_t position = 0;
  ASSERT_EQ(host().Seek(first, dos::kFromStart, 8, position), dos::kOk);
  ASSERT_EQ(host().Write(first, "appended", 8, done), dos::kOk);
  ASSERT_EQ(host().Seek(second, dos::kFromStart, 3, position), dos::kOk);
  ASSERT_EQ(host().Write(second, nullptr, 0, done), dos::kOk);
  EXPECT_EQ(host().Seek(first, dos::kFromEnd, 0, position), dos::kOk);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(host().Close(first), dos::kOk);
  EXPECT_EQ(host().Close(second), dos::kOk);
  EXPECT_EQ(ReadHost(work() / "A.TXT"), "221");
}

// More files than the layer keeps read windows for, read in turn.
TEST_F(HostDosTest, ManyFilesReadInTurnGiveTheirOwnBytes) {
  constexpr int kFiles = 9;
  std::vector<dos::Handle> handles;
  for (int i = 0; i < kFiles; ++i) {
    std::string content;
    for (int j = 0; j < 3000; ++j) content += static_cast<char>('a' + (i + j) % 26);
    WriteHost(work() / ("T." + std::to_string(i + 1)), content);
    dos::Handle handle = -1;
    ASSERT_EQ(host().Open("C:\\WORK\\T." + std::to_string(i + 1), dos::kRead, handle), dos::kOk);
    handles.push_back(handle);
  }
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kFiles; ++i) {
      char bytes[1000];
      std::uint16_t done = 0;
      ASSERT_EQ(host().Read(handles[i], bytes, sizeof bytes, done), dos::kOk);
      ASSERT_EQ(done, sizeof bytes);
      for (int j = 0; j < 1000; ++j)
        ASSERT_EQ(bytes[j], static_cast<char>('a' + (i + round * 1000 + j) % 26)) << "file " << i << " round " << round;
    }
  }
  for (dos::Handle handle : handles) EXPECT_EQ(host().Close(handle), dos::kOk);
}

// A name is matched against the host directory as it is at each call: a
// file renamed to another letter case is still found under its DOS name.
// The temporary files that hold files being made are never shown to DOS:
// not by a search, not by their own names, not through a letter-case match.
// A name that only looks like one is an ordinary file.
TEST_F(HostDosTest, TemporaryFilesAreNeverShown) {
  WriteHost(work() / ".~zc0123456789ab", "left by a run that was killed");
  WriteHost(work() / ".~zc0123456789ab.txt", "an ordinary file");
  EXPECT_EQ(host().FindFirst("C:\\WORK\\.~ZC*", 0), dos::kOk);  // the ordinary one
  std::string content;
  EXPECT_EQ(ReadWhole("C:\\WORK\\.~zc0123456789ab", content), dos::kFileNotFound);
  EXPECT_EQ(ReadWhole("C:\\WORK\\.~ZC0123456789AB", content), dos::kFileNotFound);
  EXPECT_EQ(ReadWhole("C:\\WORK\\.~ZC0123456789AB.TXT", content), dos::kOk);
  EXPECT_EQ(content, "an ordinary file");
  fs::remove(work() / ".~zc0123456789ab.txt");
  EXPECT_EQ(host().FindFirst("C:\\WORK\\*.*", 0), dos::kNoMoreFiles);

  // A file being made is found under its own name only.
  dos::Handle made = -1;
  ASSERT_EQ(host().Create("C:\\WORK\\NEW.BIN", made), dos::kOk);
  EXPECT_EQ(host().FindFirst("C:\\WORK\\*.*", 0), dos::kOk);
  EXPECT_EQ(host().FindFirst("C:\\WORK\\NEW.BIN", 0), dos::kOk);
  EXPECT_EQ(host().FindFirst("C:\\WORK\\N*.B?N", 0), dos::kOk);
  EXPECT_EQ(host().FindFirst("C:\\WORK\\X*.*", 0), dos::kNoMoreFiles);
  EXPECT_FALSE(fs::exists(work() / "NEW.BIN"));
  EXPECT_EQ(host().Close(made), dos::kOk);
  EXPECT_TRUE(fs::exists(work() / "NEW.BIN"));
}

// Every end of the run with a file still being made removes it; the old
// file under that name keeps its bytes.
TEST_F(HostDosTest, AFileStillBeingMadeWhenTheDosEndsIsRemoved) {
  WriteHost(work() / "KEEP.TXT", "the old bytes");
  {
    dos::HostDosConfig config;
    config.drives['C'] = c().string();
    config.currentDirectories['C'] = "WORK";
    dos::HostDos other(config);
    dos::Handle made = -1, replacing = -1;
    ASSERT_EQ(other.Create("NEW.TXT", made), dos::kOk);
    ASSERT_EQ(other.Create("keep.txt", replacing), dos::kOk);
    std::uint16_t done = 0;
    ASSERT_EQ(other.Write(replacing, "new bytes", 9, done), dos::kOk);
  }
  EXPECT_FALSE(fs::exists(work() / "NEW.TXT"));
  EXPECT_EQ(ReadHost(work() / "KEEP.TXT"), "the old bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(work()), fs::directory_iterator()), 1);
}

TEST_F(HostDosTest, LetterCaseMatchFollowsTheHostDirectory) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows holds no two names that differ only in letter case";
#endif
  WriteHost(work() / "Data.txt", "first");
  std::string content;
  ASSERT_EQ(ReadWhole("C:\\WORK\\DATA.TXT", content), dos::kOk);
  EXPECT_EQ(content, "first");

  fs::rename(work() / "Data.txt", work() / "dATA.txt");
  EXPECT_EQ(ReadWhole("C:\\WORK\\DATA.TXT", content), dos::kOk);
  EXPECT_EQ(content, "first");

  WriteHost(work() / "DATA.txt", "earlier in byte order");
  EXPECT_EQ(ReadWhole("C:\\WORK\\Data.Txt", content), dos::kOk);
  EXPECT_EQ(content, "earlier in byte order");
}

// Directories looked in by letter case are remembered between calls, yet
// every call sees the directory as the host has it then: whatever the host
// changed in it since, and every name that the layer itself made there.
TEST_F(HostDosTest, LetterCaseLookUpsSeeEveryChangeSinceTheLastCall) {
  const struct {
    const char* what;
    std::function<void()> before;  // host files, then a look-up that lists WORK
    std::function<void()> change;  // between the two look-ups
    const char* path;
    Error error;           // of the second look-up
    const char* content;   // what it reads
  } cases[] = {
      {"a name the host made in another letter case",
       [this] { std::string c; EXPECT_EQ(ReadWhole("C:\\WORK\\NEW.TXT", c), dos::kFileNotFound); },
       [this] { WriteHost(work() / "new.Txt", "made by the host"); }, "C:\\WORK\\NEW.TXT", dos::kOk,
       "made by the host"},
      {"a name the host removed",
       [this] {
         WriteHost(work() / "Gone.txt", "x");
         std::string c;
         EXPECT_EQ(ReadWhole("C:\\WORK\\GONE.TXT", c), dos::kOk);
       },
       [this] { fs::remove(work() / "Gone.txt"); }, "C:\\WORK\\GONE.TXT", dos::kFileNotFound, ""},
      {"a name the host gave to another file",
       [this] {
         WriteHost(work() / "Old.txt", "old");
         WriteHost(work() / "other", "other");
         std::string c;
         EXPECT_EQ(ReadWhole("C:\\WORK\\OLD.TXT", c), dos::kOk);
       },
       [this] {
         fs::remove(work() / "Old.txt");
         fs::rename(work() / "other", work() / "OLD.txt");
       },
       "C:\\WORK\\old.TXT", dos::kOk, "other"},
      {"a directory the host put in place of another",
       [this] {
         WriteHost(work() / "SUB" / "a.txt", "first");
         std::string c;
         EXPECT_EQ(ReadWhole("C:\\WORK\\SUB\\A.TXT", c), dos::kOk);
       },
       [this] {
         fs::rename(work() / "SUB", work() / "SUB.old");
         WriteHost(work() / "SUB" / "A.txt", "second");
       },
       "C:\\WORK\\SUB\\A.TXT", dos::kOk, "second"},
      {"a directory on the way that the host renamed to another letter case",
       [this] {
         WriteHost(work() / "Deep" / "Er" / "a.txt", "deep");
         std::string c;
         EXPECT_EQ(ReadWhole("C:\\WORK\\DEEP\\ER\\A.TXT", c), dos::kOk);
       },
       [this] { fs::rename(work() / "Deep", work() / "DEEP"); }, "C:\\WORK\\DEEP\\ER\\A.TXT", dos::kOk,
       "deep"},
      {"a directory on the way that the host removed",
       [this] {
         WriteHost(work() / "Deep" / "Er" / "a.txt", "deep");
         std::string c;
         EXPECT_EQ(ReadWhole("C:\\WORK\\DEEP\\ER\\A.TXT", c), dos::kOk);
       },
       [this] { fs::remove_all(work() / "Deep"); }, "C:\\WORK\\DEEP\\ER\\A.TXT", dos::kPathNotFound, ""},
      {"a directory on the way that the host put a file in place of",
       [this] {
         WriteHost(work() / "Deep" / "Er" / "a.txt", "deep");
         std::string c;
         EXPECT_EQ(ReadWhole("C:\\WORK\\DEEP\\ER\\A.TXT", c), dos::kOk);
       },
       [this] {
         fs::remove_all(work() / "Deep");
         WriteHost(work() / "Deep", "a file");
       },
       "C:\\WORK\\DEEP\\ER\\A.TXT", dos::kPathNotFound, ""},
      {"a name the layer made, then the host renamed to another letter case",
       [this] { EXPECT_EQ(CreateWriting("C:\\WORK\\Made.Txt", "ours"), dos::kOk); },
       [this] { fs::rename(work() / "Made.Txt", work() / "made.txt"); }, "C:\\WORK\\MADE.TXT",
       dos::kOk, "ours"},
      {"a directory and a file the layer made in it",
       [this] {
         EXPECT_EQ(host().MakeDirectory("C:\\WORK\\Inner"), dos::kOk);
         EXPECT_EQ(CreateWriting("C:\\WORK\\INNER\\In.Txt", "inside"), dos::kOk);
       },
       [] {}, "C:\\WORK\\inner\\IN.TXT", dos::kOk, "inside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work());
    fs::create_directories(work());
    c.before();
    c.change();
    std::string content;
    EXPECT_EQ(ReadWhole(c.path, content), c.error);
    EXPECT_EQ(content, c.content);
  }
}

// A name that the layer made is found in another letter case by the next
// call, so a second creation under it reuses it instead of making a twin.
TEST_F(HostDosTest, NamesTheLayerMadeAreFoundInAnotherLetterCase) {
  std::string content;
  EXPECT_EQ(ReadWhole("C:\\WORK\\A.TXT", content), dos::kFileNotFound);  // WORK listed
  for (int i = 0; i < 20; ++i) {
    const std::string name = "File" + std::to_string(i) + ".Txt";
    ASSERT_EQ(CreateWriting("C:\\WORK\\" + name, "first " + name), dos::kOk);
  }
  for (int i = 0; i < 20; ++i) {
    const std::string name = "FILE" + std::to_string(i) + ".TXT";
    EXPECT_EQ(ReadWhole("C:\\WORK\\" + name, content), dos::kOk) << name;
    EXPECT_EQ(CreateWriting("C:\\WORK\\" + name, "second"), dos::kOk);
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back("File" + std::to_string(i) + ".Txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(work()), expected);
  EXPECT_EQ(ReadHost(work() / "File7.Txt"), "second");
}

// A disk that takes fewer bytes shows in the very write that gave them, as a
// short write; every byte reported written is in the file being made. Closed
// after that, the file was not written: the close fails and nothing is left.
// A file size limit of 4096 bytes stands in for a full disk.
TEST(HostDosDiskFullDeathTest, AShortWriteShowsInTheCallThatWrote) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows sets no file size limit on a process";
#else
  unit::TempDir root;
  EXPECT_EXIT(
      {
        dos::HostDos host(unit::ProcessConfigWithC(root.path()));
        unit::LimitFileSize(4096);
        dos::Handle handle = -1;
        if (host.Create("C:\\FULL.BIN", handle) != dos::kOk) std::_Exit(2);
        const std::string bytes(8000, 'x');
        std::uint16_t done = 0;
        const dos::Error written = host.Write(handle, bytes.data(), 8000, done);
        std::uintmax_t size = 0;
        std::uintmax_t entries = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(root.path())) {
          size = entry.file_size();
          ++entries;
        }
        const dos::Error closed = host.Close(handle);
        const bool left = fs::exists(root.path() / "FULL.BIN") || !fs::is_empty(root.path());
        std::fprintf(stderr, "write %d done %u entries %ju size %ju close %d left %d", written, done, entries, size,
                     closed, static_cast<int>(left));
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^write 0 done 4096 entries 1 size 4096 close 5 left 0$");
#endif
}

// A host name is UTF-8 only when it is valid as a whole; any other bytes are
// a name in code page 866 already.
TEST(HostNames, ValidUtf8OrCodePage866Bytes) {
  const struct {
    std::string_view name;
    bool utf8;
    std::string_view dos;
  } cases[] = {
      {"", true, ""},
      {"PHYSICS.TST", true, "PHYSICS.TST"},
      {"Физика", true, "Физика"_dos},
      {"Café", true, "Caf?"},                  // valid, without a form
      {"\xF0\x9F\x98\x80", true, "?"},          // four bytes, without a form
      {"\x94\x88\x87\x88\x8a\x80", false, "ФИЗИКА"_dos},
      {"\xC0\x80", false, "\xC0\x80"},           // an overlong NUL
      {"\xE0\x80\xAF", false, "\xE0\x80\xAF"},   // an overlong "/"
      {"\xED\xA0\x80", false, "\xED\xA0\x80"},   // a surrogate
      {"\xF4\x90\x80\x80", false, "\xF4\x90\x80\x80"},  // past U+10FFFF
      {"a\xD0", false, "a\xD0"},                 // cut in the middle of a character
      {"\x80z", false, "\x80z"},                 // a stray continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codepage::IsValidUtf8(c.name), c.utf8) << testing::PrintToString(std::string(c.name));
    EXPECT_EQ(codepage::FromHostName(c.name, '?'), c.dos) << testing::PrintToString(std::string(c.name));
  }
}

TEST(HostDosCommandTail, ArgumentsJoinedConvertedAndSlashesTurned) {
  const struct {
    std::vector<std::string> arguments;
    std::string_view tail;
  } cases[] = {
      {{}, ""},
      {{"/?"}, "\\?"},
      {{"packets.1/p.tst", "new"}, "packets.1\\p.tst new"},
      {{"Пакет.tst"}, "Пакет.tst"_dos},
      {{"a", "", "b"}, "a  b"},
      {{"日本.tst", "x€y"}, "||.tst x|y"},  // no code page 866 form
      {{"\x94\x88\x87\x88\x8a\x80"}, "ФИЗИКА"_dos},  // not UTF-8: code page 866 bytes already
      {{"caf\xe9", "x"}, "caf\xe9 x"},
      {{"with blank"}, "with blank"},
  };
  for (const auto& c : cases) {
    dos::HostDosConfig config;
    config.arguments = c.arguments;
    dos::HostDos host(config);
    EXPECT_EQ(host.CommandTail(), c.tail);
  }
}

TEST(HostDosHostToDos, DrivePrefixBackslashesAndCodePage866) {
  dos::HostDosConfig config;
  config.drives['C'] = "/";
  dos::HostDos host(config);
  const struct {
    std::string hostPath;
    std::string_view dosPath;
  } cases[] = {
      {"/home/user/zelm/zelmconv", "C:\\home\\user\\zelm\\zelmconv"},
      {"/", "C:\\"},
      {"/Пакеты/Ёж.tst", "C:\\Пакеты\\Ёж.tst"_dos},
      {"/home/日本/zelmconv", "C:\\home\\??\\zelmconv"},  // no code page 866 form: "?"
      {"/home/Café/zelm", "C:\\home\\Caf?\\zelm"},
      {"/\x94\x88\x87\x88\x8a\x80/Пакет", "C:\\ФИЗИКА\\Пакет"_dos},  // a name that is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(host.HostToDos(c.hostPath), c.dosPath) << c.hostPath;
}

TEST(HostDosHostToDos, PathsBelowAConfiguredRoot) {
  unit::TempDir c;
  dos::HostDosConfig config;
  config.drives['C'] = unit::HostString(c.path());
  dos::HostDos host(config);
  EXPECT_EQ(host.HostToDos(unit::HostString(c.path() / "ZELM" / "zelmconv")), "C:\\ZELM\\zelmconv");
  EXPECT_EQ(host.HostToDos("/somewhere/else"), "");
}

// At start-up descriptors 0..2 are made open, so no file takes their place.
TEST(HostDosStandardHandlesDeathTest, ClosedDescriptorsAreOpenedOnTheNullDevice) {
#if defined(_WIN32)
  GTEST_SKIP() << "a Windows file handle is never a small number that standard output had";
#else
  EXPECT_EXIT(
      {
        ::close(0);
        ::close(1);
        dos::host::StartProcess();
        const bool open = ::fcntl(0, F_GETFD) != -1 && ::fcntl(1, F_GETFD) != -1;
        std::_Exit(open ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

// The process's configuration is only read from the host: the standard
// handles are the start-up's business.
TEST(HostDosStandardHandlesDeathTest, TheProcessConfigurationOpensNothing) {
#if defined(_WIN32)
  GTEST_SKIP() << "a Windows file handle is never a small number that standard input had";
#else
  EXPECT_EXIT(
      {
        ::close(0);
        const dos::HostDosConfig config = dos::HostDos::ForProcess(0, nullptr);
        const bool closed = ::fcntl(0, F_GETFD) == -1 && config.drives.count('C') == 1;
        std::_Exit(closed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

TEST(HostDosMemoryDeathTest, ExhaustionIsRunTimeError203) {
  const std::string message = unit::RunErrorPattern(203);
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        dos::InstallMemoryHandler();
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) std::_Exit(1);
        handler();
      },
      ::testing::ExitedWithCode(203), message);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator ends the process by itself
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        dos::InstallMemoryHandler();
        void* volatile block = ::operator new(std::size_t{1} << 62);
        (void)block;
      },
      ::testing::ExitedWithCode(203), message);
#endif
}

// Closed files that wait for their names (as a run's own DOS keeps them):
// every DOS call sees each under its own name from its creation on, the
// host under a temporary name only, until CommitNames gives them their
// names in the order they were closed.
class WaitingNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (dos::host::NamesAtClose()) GTEST_SKIP() << "this host gives each file its name at its close";
    fs::create_directories(work());
    dos::HostDosConfig config;
    config.drives['C'] = unit::HostString(root_.path());
    config.currentDirectories['C'] = "WORK";
    config.namesWait = true;
    host_ = std::make_unique<dos::HostDos>(config);
  }
  fs::path work() const { return root_.path() / "WORK"; }
  dos::HostDos& host() { return *host_; }
  void EndRun() { host_.reset(); }

  dos::Handle Made(std::string_view path, std::string_view bytes) {
    dos::Handle handle = -1;
    EXPECT_EQ(host().Create(path, handle), dos::kOk);
    std::uint16_t done = 0;
    if (!bytes.empty()) {
      EXPECT_EQ(host().Write(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()), done), dos::kOk);
    }
    return handle;
  }
  std::string Read(dos::Handle handle) {
    char buffer[256];
    std::uint16_t done = 0;
    EXPECT_EQ(host().Read(handle, buffer, sizeof buffer, done), dos::kOk);
    return std::string(buffer, done);
  }
  // The bytes under a DOS name, as the run sees them.
  std::string Seen(std::string_view path) {
    dos::Handle handle = -1;
    if (host().Open(path, dos::kRead, handle) != dos::kOk) return "(none)";
    std::string bytes = Read(handle);
    EXPECT_EQ(host().Close(handle), dos::kOk);
    return bytes;
  }
  // The host's names in WORK, temporary ones as "(temporary)".
  std::vector<std::string> HostNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work())) {
      const std::string name = entry.path().filename().string();
      names.push_back(name.starts_with(".~zc") ? "(temporary)" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  unit::TempDir root_;
  std::unique_ptr<dos::HostDos> host_;
};

TEST_F(WaitingNamesTest, AClosedFileIsSeenUnderItsNameAndTakesItAtTheCommit) {
  WriteHost(work() / "OLD.TXT", "the old bytes");
  ASSERT_EQ(host().Close(Made("NEW.TXT", "new file")), dos::kOk);
  ASSERT_EQ(host().Close(Made("old.txt", "replaced")), dos::kOk);
  ASSERT_EQ(host().Close(Made("EMPTY.0", "")), dos::kOk);
  // The host still has the old bytes under the name; DOS sees the new ones.
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"(temporary)", "(temporary)", "(temporary)", "OLD.TXT"}));
  EXPECT_EQ(ReadHost(work() / "OLD.TXT"), "the old bytes");
  EXPECT_EQ(Seen("NEW.TXT"), "new file");
  EXPECT_EQ(Seen("OLD.TXT"), "replaced");
  EXPECT_EQ(Seen("EMPTY.0"), "");
  EXPECT_EQ(host().FindFirst("C:\\WORK\\N*.TXT", 0), dos::kOk);
  EXPECT_EQ(host().FindFirst("C:\\WORK\\E*.0", 0), dos::kOk);
  // A handle opened on a waiting file reads on through its commit.
  dos::Handle reading = -1;
  ASSERT_EQ(host().Open("NEW.TXT", dos::kRead, reading), dos::kOk);
  ASSERT_EQ(host().CommitNames(), dos::kOk);
  EXPECT_EQ(Read(reading), "new file");
  EXPECT_EQ(host().Close(reading), dos::kOk);
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"EMPTY.0", "NEW.TXT", "OLD.TXT"}));
  EXPECT_EQ(ReadHost(work() / "NEW.TXT"), "new file");
  EXPECT_EQ(ReadHost(work() / "OLD.TXT"), "replaced");
  EXPECT_EQ(ReadHost(work() / "EMPTY.0"), "");
}

// A file made again over a name that waits: the newer one holds the name
// once it closes; until then, and for good where it never closes whole, the
// name keeps the waiting file's bytes.
TEST_F(WaitingNamesTest, AFileMadeAgainOverAWaitingNameReplacesItOnlyOnceItCloses) {
  ASSERT_EQ(host().Close(Made("A.TXT", "first")), dos::kOk);
  const dos::Handle second = Made("a.txt", "second");
  EXPECT_EQ(Seen("A.TXT"), "second");  // the newest file, from its creation on
  ASSERT_EQ(host().Close(second), dos::kOk);
  EXPECT_EQ(Seen("A.TXT"), "second");
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"(temporary)"}));  // the first is gone

  ASSERT_EQ(host().Close(Made("B.TXT", "kept")), dos::kOk);
  const dos::Handle never = Made("B.TXT", "never closed");
  (void)never;
  // A made again and closed before an older open one of the same name: the
  // later close holds the name, as the later rename would.
  const dos::Handle older = Made("C.TXT", "older");
  ASSERT_EQ(host().Close(Made("C.TXT", "newer")), dos::kOk);
  ASSERT_EQ(host().Close(older), dos::kOk);
  EXPECT_EQ(Seen("C.TXT"), "older");
  EndRun();  // B.TXT's second file is still open: removed
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
  EXPECT_EQ(ReadHost(work() / "A.TXT"), "second");
  EXPECT_EQ(ReadHost(work() / "B.TXT"), "kept");
  EXPECT_EQ(ReadHost(work() / "C.TXT"), "older");
}

}  // namespace
}  // namespace zelm
