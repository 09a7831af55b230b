// One table of DOS calls run through the host DOS on real temporary
// directories and through the in-memory DOS: both must give the same error
// codes, find the same names and hold the same bytes, so that tests on the
// in-memory DOS stand for the converter on a real disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/codepage.h"
#include "host_dos/host_dos.h"
#include "memory_dos/memory_dos.h"
#include "support/dos_literal.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

namespace fs = std::filesystem;
using dos::Error;

// A world with drives C: and D:, C: current with C:\WORK as its current
// directory, and a few entries below it; the same on either DOS.
class World {
 public:
  // NewWorld hands either world out as a pointer to this base, so the destructor must be virtual
  // for the temporary directories or the in-memory disk to go with it.
  virtual ~World() = default;
  virtual dos::Dos& dos() = 0;
  // Below the root of a drive, DOS names joined by backslashes.
  virtual void PutFile(char drive, std::string_view path, std::string_view bytes) = 0;
  // Seed asks for WORK\SUB before anything has made WORK, so an implementation has to make the
  // missing parents too.
  virtual void PutDirectory(char drive, std::string_view path) = 0;
  virtual void MakeReadOnly(char drive, std::string_view path) = 0;
  // No value means that there is no such file, while an empty file gives an empty string; the
  // tests need the two kept apart.
  virtual std::optional<std::string> FileBytes(char drive, std::string_view path) = 0;
  // The names in a directory in byte order, in DOS form.
  virtual std::vector<std::string> Names(char drive, std::string_view path) = 0;

  // Runs after construction, not from a constructor, because it calls the virtual functions of the
  // derived world. A failed assertion in it or in a Put function ends only that function, and the
  // test goes on with a partly filled world.
  void Seed() {
    PutDirectory('C', "WORK\\SUB");
    PutFile('C', "WORK\\A.TXT", "alpha");
    PutFile('C', "WORK\\RO.TXT", "read only");
    MakeReadOnly('C', "WORK\\RO.TXT");
    PutFile('C', "WORK\\SUB\\IN.TXT", "inner");
    // This name and the next differ only in letter case, to show which one a search picks. A host
    // that ignores case keeps one file for both, so only a test that skips such a host may rely on
    // the pair.
    PutFile('C', "WORK\\TWIN.TXT", "upper");
    PutFile('C', "WORK\\Twin.txt", "mixed");
    // The table opens this file by a name in capitals, so matching without regard to case has to
    // cover Cyrillic letters as well.
    PutFile('C', "WORK\\Файл.txt"_dos, "cyrillic");
    PutFile('D', "D.TXT", "on d");
    // Only C: gets a current directory below its root. D: stays at its root, which is why D:D.TXT
    // finds the file made above.
    ASSERT_EQ(dos().ChangeDirectory("C:\\WORK"), dos::kOk);
  }
};

class HostWorld final : public World {
 public:
  // Only C and D are mapped to host directories, so the E: and Q: paths of the table name drives
  // that this DOS does not have.
  HostWorld() {
    dos::HostDosConfig config;
    config.drives['C'] = unit::HostString(c_.path());
    config.drives['D'] = unit::HostString(d_.path());
    host_ = std::make_unique<dos::HostDos>(config);
  }
  dos::Dos& dos() override { return *host_; }
  void PutFile(char drive, std::string_view path, std::string_view bytes) override {
    unit::WriteHost(HostPath(drive, path), bytes);
  }
  void PutDirectory(char drive, std::string_view path) override { fs::create_directories(HostPath(drive, path)); }
  void MakeReadOnly(char drive, std::string_view path) override { unit::MakeReadOnly(HostPath(drive, path)); }
  std::optional<std::string> FileBytes(char drive, std::string_view path) override {
    // A directory or a missing name gives no value here instead of being passed on to be read.
    if (!fs::is_regular_file(HostPath(drive, path))) return std::nullopt;
    return unit::ReadHost(HostPath(drive, path));
  }
  std::vector<std::string> Names(char drive, std::string_view path) override {
    std::vector<std::string> names;
    // The order is the one that Listing gives for the host names; nothing is sorted again after
    // the change to the DOS code page.
    for (const std::string& name : unit::Listing(HostPath(drive, path))) names.push_back(codepage::FromUtf8(name, '|'));
    return names;
  }

 private:
  // Turns a DOS path below a drive's root into a host path: for C and WORK\SUB\IN.TXT it gives
  // WORK/SUB/IN.TXT below the directory of c_. Any letter other than C means d_, so callers must
  // pass only C or D.
  fs::path HostPath(char drive, std::string_view path) const {
    std::string relative = codepage::ToUtf8(path);
    for (char& ch : relative)
      if (ch == '\\') ch = '/';
    // The UTF-8 bytes go in as a u8string so that the path reads them as UTF-8 on every platform,
    // not in the narrow encoding of the host.
    return (drive == 'C' ? c_ : d_).path() / std::u8string(relative.begin(), relative.end());
  }

  unit::TempDir c_;
  unit::TempDir d_;
  // Declared after the two directories and so destroyed before them: the host DOS is gone by the
  // time its directories are removed.
  std::unique_ptr<dos::HostDos> host_;
};

class MemoryWorld final : public World {
 public:
  dos::Dos& dos() override { return memory_; }
  void PutFile(char drive, std::string_view path, std::string_view bytes) override {
    ASSERT_TRUE(memory_.PutFile(Path(drive, path), bytes));
  }
  void PutDirectory(char drive, std::string_view path) override { ASSERT_TRUE(memory_.PutDirectory(Path(drive, path))); }
  void MakeReadOnly(char drive, std::string_view path) override {
    ASSERT_TRUE(memory_.SetReadOnly(Path(drive, path), true));
  }
  std::optional<std::string> FileBytes(char drive, std::string_view path) override {
    return memory_.FileBytes(Path(drive, path));
  }
  std::vector<std::string> Names(char drive, std::string_view path) override {
    // A missing directory becomes a list with one impossible name, so a comparison fails with
    // readable text instead of throwing on an empty optional.
    return memory_.Names(Path(drive, path)).value_or(std::vector<std::string>{"(no directory)"});
  }

 private:
  // Gives a full path, such as C:\WORK\A.TXT for C and WORK\A.TXT, so the result does not depend
  // on the current drive or directory that a test has changed.
  static std::string Path(char drive, std::string_view path) { return std::string{drive, ':', '\\'} + std::string(path); }

  dos::MemoryDos memory_{"CD"};
};

// The access mode of an open is part of the call, so a row of the table needs no field for it. A
// failure prints the value as a number counted from 0 in this order.
enum class Call { kOpenRead, kOpenWrite, kOpenReadWrite, kCreate, kMakeDirectory, kChangeDirectory, kFindFirst };

struct Case {
  Call call;
  std::string path;
  Error expected;
  // Last and with a default, so that rows can leave it out. Without the directory attribute a
  // search passes over directories: SU? then gives kNoMoreFiles, and with it finds SUB.
  std::uint8_t attributes = 0;  // for FindFirst
};

// The parameter picks the DOS under test: true is the one in memory, false the host.
class DosContract : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<World> NewWorld() {
    std::unique_ptr<World> world;
    if (GetParam()) {
      world = std::make_unique<MemoryWorld>();
    } else {
      world = std::make_unique<HostWorld>();
    }
    world->Seed();
    return world;
  }
};

// Makes the one call that a row describes and returns its error. A handle that it opened is closed
// again here, so no row leaves a file open when its world is destroyed.
Error MakeCall(dos::Dos& d, const Case& c) {
  dos::Handle handle = -1;
  Error error = dos::kOk;
  switch (c.call) {
    case Call::kOpenRead: error = d.Open(c.path, dos::kRead, handle); break;
    case Call::kOpenWrite: error = d.Open(c.path, dos::kWrite, handle); break;
    case Call::kOpenReadWrite: error = d.Open(c.path, dos::kReadWrite, handle); break;
    case Call::kCreate: error = d.Create(c.path, handle); break;
    // This call and the two below give no handle, so they return at once and must not reach the
    // Close.
    case Call::kMakeDirectory: return d.MakeDirectory(c.path);
    case Call::kChangeDirectory: return d.ChangeDirectory(c.path);
    case Call::kFindFirst: return d.FindFirst(c.path, c.attributes);
  }
  if (error == dos::kOk) {
    EXPECT_EQ(d.Close(handle), dos::kOk);
  }
  return error;
}

TEST_P(DosContract, ErrorCodesOfEveryCallThatNamesAPath) {
  // The directory WORK exists, and a short missing name in it gives kFileNotFound. The
  // kPathNotFound expected for this one therefore comes from the length of the path.
  const std::string longPath = "C:\\WORK\\" + std::string(247, 'A');  // 255 characters
  // A missing last name gives kFileNotFound; a missing directory before it, a file used as a
  // directory, a dot name or a forbidden character gives kPathNotFound. An unknown drive is
  // kPathNotFound too, except for ChangeDirectory, which gives kInvalidDrive. FindFirst tells a
  // pattern without a match, kNoMoreFiles, from a plain name that is missing, kFileNotFound.
  const Case cases[] = {
      {Call::kOpenRead, "A.TXT", dos::kOk},
      {Call::kOpenRead, "a.txt", dos::kOk},
      {Call::kOpenRead, "C:\\WORK\\A.TXT", dos::kOk},
      {Call::kOpenRead, "\\WORK\\A.TXT", dos::kOk},
      {Call::kOpenRead, "sub\\in.txt", dos::kOk},
      {Call::kOpenRead, "D:D.TXT", dos::kOk},
      {Call::kOpenRead, "d:\\d.txt", dos::kOk},
      {Call::kOpenRead, std::string("ФАЙЛ.TXT"_dos), dos::kOk},
      {Call::kOpenRead, "RO.TXT", dos::kOk},
      {Call::kOpenRead, "NONE.TXT", dos::kFileNotFound},
      {Call::kOpenRead, "NODIR\\A.TXT", dos::kPathNotFound},
      {Call::kOpenRead, "A.TXT\\X", dos::kPathNotFound},
      {Call::kOpenRead, "A.TXT\\", dos::kPathNotFound},
      {Call::kOpenRead, "SUB", dos::kAccessDenied},
      {Call::kOpenRead, "SUB\\", dos::kAccessDenied},
      {Call::kOpenRead, "C:\\", dos::kAccessDenied},
      {Call::kOpenRead, "E:\\A.TXT", dos::kPathNotFound},
      {Call::kOpenRead, "..\\WORK\\A.TXT", dos::kPathNotFound},
      {Call::kOpenRead, ".\\A.TXT", dos::kPathNotFound},
      {Call::kOpenRead, "SUB\\\\IN.TXT", dos::kPathNotFound},
      {Call::kOpenRead, "A?.TXT", dos::kPathNotFound},
      {Call::kOpenRead, "A|.TXT", dos::kPathNotFound},
      {Call::kOpenRead, longPath, dos::kPathNotFound},
      {Call::kOpenWrite, "A.TXT", dos::kOk},
      {Call::kOpenWrite, "RO.TXT", dos::kAccessDenied},
      {Call::kOpenReadWrite, "RO.TXT", dos::kAccessDenied},
      {Call::kOpenReadWrite, "NONE.TXT", dos::kFileNotFound},
      {Call::kCreate, "NEW.TXT", dos::kOk},
      {Call::kCreate, "A.TXT", dos::kOk},
      {Call::kCreate, "SUB\\NEW.TXT", dos::kOk},
      {Call::kCreate, "RO.TXT", dos::kAccessDenied},
      {Call::kCreate, "SUB", dos::kAccessDenied},
      {Call::kCreate, "C:\\", dos::kAccessDenied},
      {Call::kCreate, "NODIR\\N.TXT", dos::kPathNotFound},
      {Call::kCreate, "NEW\\", dos::kPathNotFound},
      {Call::kCreate, "N*.TXT", dos::kPathNotFound},
      {Call::kCreate, "Q:\\N.TXT", dos::kPathNotFound},
      {Call::kMakeDirectory, "NEWDIR", dos::kOk},
      {Call::kMakeDirectory, "NEWDIR\\", dos::kOk},
      {Call::kMakeDirectory, "SUB", dos::kAccessDenied},
      {Call::kMakeDirectory, "sub", dos::kAccessDenied},
      {Call::kMakeDirectory, "A.TXT", dos::kAccessDenied},
      {Call::kMakeDirectory, "C:\\", dos::kAccessDenied},
      {Call::kMakeDirectory, "NODIR\\X", dos::kPathNotFound},
      {Call::kChangeDirectory, "SUB", dos::kOk},
      {Call::kChangeDirectory, "C:\\", dos::kOk},
      {Call::kChangeDirectory, "A.TXT", dos::kPathNotFound},
      {Call::kChangeDirectory, "NONE", dos::kPathNotFound},
      {Call::kChangeDirectory, "..", dos::kPathNotFound},
      {Call::kChangeDirectory, "Q:\\", dos::kInvalidDrive},
      {Call::kFindFirst, "*.TXT", dos::kOk},
      {Call::kFindFirst, "a.*", dos::kOk},
      {Call::kFindFirst, "????.TXT", dos::kOk},
      {Call::kFindFirst, "SUB\\*.*", dos::kOk},
      {Call::kFindFirst, "A.TXT", dos::kOk},
      {Call::kFindFirst, "*.XYZ", dos::kNoMoreFiles},
      {Call::kFindFirst, "SU?", dos::kNoMoreFiles},
      {Call::kFindFirst, "SU?", dos::kOk, dos::kAttrDirectory},
      {Call::kFindFirst, "SUB", dos::kFileNotFound},
      {Call::kFindFirst, "SUB", dos::kOk, dos::kAttrDirectory},
      {Call::kFindFirst, "NONE", dos::kFileNotFound},
      {Call::kFindFirst, "NODIR\\*.*", dos::kPathNotFound},
      {Call::kFindFirst, "C:\\", dos::kFileNotFound, dos::kAttrDirectory},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<World> world = NewWorld();
    EXPECT_EQ(MakeCall(world->dos(), c), c.expected) << "call " << static_cast<int>(c.call) << " on " << c.path;
  }
  const std::unique_ptr<World> world = NewWorld();
  std::string directory;
  // This call takes a drive letter and not a path, so it does not fit the table.
  EXPECT_EQ(world->dos().CurrentDirectory('Q', directory), dos::kInvalidDrive);
}

TEST_P(DosContract, NamesAreFoundAndMadeAsTheHostDosFindsAndMakesThem) {
#if defined(_WIN32)
  // Only the host half is skipped; the in-memory DOS still has to keep both names apart on
  // Windows.
  if (!GetParam()) GTEST_SKIP() << "Windows holds no two names that differ only in letter case and matches names itself";
#endif
  const std::unique_ptr<World> world = NewWorld();
  dos::Dos& d = world->dos();
  // Of two names that differ only in letter case, the first in byte order.
  dos::Handle handle = -1;
  // The name asked for equals neither file exactly. W comes before w in byte order, so TWIN.TXT
  // must be chosen over Twin.txt, and the content read below tells which one was opened.
  ASSERT_EQ(d.Open("twin.TXT", dos::kRead, handle), dos::kOk);
  char buffer[16];
  std::uint16_t done = 0;
  // Asking for 16 bytes of a file of 5 is no error: done reports the 5 that came, and the buffer
  // has no terminating zero.
  ASSERT_EQ(d.Read(handle, buffer, sizeof buffer, done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "upper");
  ASSERT_EQ(d.Close(handle), dos::kOk);
  // Creating over a name in another letter case cuts that file; a new name is made as given.
  ASSERT_EQ(d.Create("twin.TXT", handle), dos::kOk);
  ASSERT_EQ(d.Close(handle), dos::kOk);
  ASSERT_EQ(d.Create("new.Txt", handle), dos::kOk);
  ASSERT_EQ(d.Close(handle), dos::kOk);
  ASSERT_EQ(d.MakeDirectory("Dir"), dos::kOk);
  // An empty string, not a missing value: the file is still there under its old name and was cut
  // to nothing.
  EXPECT_EQ(world->FileBytes('C', "WORK\\TWIN.TXT"), "");
  EXPECT_EQ(world->FileBytes('C', "WORK\\Twin.txt"), "mixed");
  // The whole list also shows that no third file twin.TXT came into being. Byte order puts
  // capitals before small letters, so new.Txt follows Twin.txt, and the Cyrillic name, whose bytes
  // lie above ASCII, comes last.
  EXPECT_EQ(world->Names('C', "WORK"), (std::vector<std::string>{"A.TXT", "Dir", "RO.TXT", "SUB", "TWIN.TXT",
                                                                 "Twin.txt", "new.Txt", std::string("Файл.txt"_dos)}));
  // The current directory is told by the names found, not as they were asked for.
  ASSERT_EQ(d.ChangeDirectory("sub"), dos::kOk);
  std::string directory;
  // The drive letter may be small. The answer holds neither the drive nor a leading backslash, so
  // a root is the empty string, as D: shows below.
  ASSERT_EQ(d.CurrentDirectory('c', directory), dos::kOk);
  EXPECT_EQ(directory, "WORK\\SUB");
  ASSERT_EQ(d.ChangeDirectory("D:\\"), dos::kOk);
  ASSERT_EQ(d.CurrentDirectory('D', directory), dos::kOk);
  EXPECT_EQ(directory, "");
  EXPECT_EQ(d.CurrentDrive(), 'C') << "changing the directory of a drive does not select it";
  d.SelectDrive('d');
  EXPECT_EQ(d.CurrentDrive(), 'D');
  // An unknown drive leaves the selection where it was, on D:.
  d.SelectDrive('Q');
  EXPECT_EQ(d.CurrentDrive(), 'D');
}

TEST_P(DosContract, BytesThroughHandles) {
  const std::unique_ptr<World> world = NewWorld();
  dos::Dos& d = world->dos();
  dos::Handle writer = -1, reader = -1;
  std::uint16_t done = 0;
  std::int32_t position = -1;
  char buffer[32];
  ASSERT_EQ(d.Create("F.BIN", writer), dos::kOk);
  EXPECT_GE(writer, 5) << "0..4 are the standard devices";
  ASSERT_EQ(d.Write(writer, "hello", 5, done), dos::kOk);
  EXPECT_EQ(done, 5);
  // The file has 5 bytes, so this leaves a gap from 5 to 9. The one byte written next lands at 10
  // and makes the size 11, which the seek from the end then reports.
  ASSERT_EQ(d.Seek(writer, dos::kFromStart, 10, position), dos::kOk);
  EXPECT_EQ(position, 10);
  ASSERT_EQ(d.Write(writer, "x", 1, done), dos::kOk);
  ASSERT_EQ(d.Seek(writer, dos::kFromEnd, 0, position), dos::kOk);
  EXPECT_EQ(position, 11);

  // A second handle sees what the first wrote; the gap reads as zeros.
  ASSERT_EQ(d.Open("f.bin", dos::kRead, reader), dos::kOk);
  EXPECT_NE(reader, writer);
  ASSERT_EQ(d.Read(reader, buffer, sizeof buffer, done), dos::kOk);
  // The length is given because the literal holds zeros: 5 letters, 5 zeros for the gap and the x.
  EXPECT_EQ(std::string(buffer, done), std::string("hello\0\0\0\0\0x", 11));
  ASSERT_EQ(d.Read(reader, buffer, sizeof buffer, done), dos::kOk);
  EXPECT_EQ(done, 0) << "the end of the file";

  // A write of 0 bytes cuts the file at the file position.
  ASSERT_EQ(d.Seek(writer, dos::kFromStart, 3, position), dos::kOk);
  // The seek to 3 decides what remains: the writer stood at 11, where a write of 0 bytes would
  // have cut nothing.
  ASSERT_EQ(d.Write(writer, "", 0, done), dos::kOk);
  // The reader still stands at 11, now past the end of a file of 3 bytes, and has to go back
  // before it can read.
  ASSERT_EQ(d.Seek(reader, dos::kFromStart, 0, position), dos::kOk);
  ASSERT_EQ(d.Read(reader, buffer, sizeof buffer, done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "hel");
  ASSERT_EQ(d.Seek(reader, dos::kFromEnd, -1, position), dos::kOk);
  EXPECT_EQ(position, 2);
  // Counted from 2, where the seek before left the handle, so 2 + 5 gives 7 in a file of 3 bytes.
  ASSERT_EQ(d.Seek(reader, dos::kFromCurrent, 5, position), dos::kOk);
  EXPECT_EQ(position, 7) << "past the end is allowed";

  // The refused write also has to set done to 0, which still holds the 3 of the last read. The
  // opposite mistake, reading through a handle for writing only, gives kInvalidHandle instead.
  EXPECT_EQ(d.Write(reader, "no", 2, done), dos::kAccessDenied) << "a handle opened for reading";
  EXPECT_EQ(done, 0);
  EXPECT_EQ(d.Seek(reader, dos::kFromStart, -1, position), dos::kAccessDenied);
  EXPECT_EQ(position, 7) << "a refused move leaves the position";
  ASSERT_EQ(d.Close(reader), dos::kOk);

  dos::Handle writeOnly = -1;
  ASSERT_EQ(d.Open("A.TXT", dos::kWrite, writeOnly), dos::kOk);
  EXPECT_EQ(d.Read(writeOnly, buffer, 4, done), dos::kInvalidHandle) << "a handle opened for writing only";
  // Opening for writing does not cut the file, and the refused read did not move the position. The
  // three bytes therefore replace the first three of alpha, which gives ALPha.
  ASSERT_EQ(d.Write(writeOnly, "ALP", 3, done), dos::kOk);
  ASSERT_EQ(d.Close(writeOnly), dos::kOk);

  ASSERT_EQ(d.Close(writer), dos::kOk);
  // No file may be opened between the close and these calls, since a new file could be given the
  // same number and the calls would then succeed.
  EXPECT_EQ(d.Close(writer), dos::kInvalidHandle);
  EXPECT_EQ(d.Read(writer, buffer, 4, done), dos::kInvalidHandle);
  EXPECT_EQ(d.Write(writer, "x", 1, done), dos::kInvalidHandle);
  EXPECT_EQ(d.Seek(writer, dos::kFromStart, 0, position), dos::kInvalidHandle);
  EXPECT_EQ(d.Close(4), dos::kInvalidHandle);
  // Looked at only after the handles are closed, because a DOS may hold written bytes back until
  // then.
  EXPECT_EQ(world->FileBytes('C', "WORK\\F.BIN"), "hel");
  EXPECT_EQ(world->FileBytes('C', "WORK\\A.TXT"), "ALPha");
}

// Bool gives false and true; the names made here must agree with the choice in NewWorld.
INSTANTIATE_TEST_SUITE_P(HostAndMemory, DosContract, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Memory" : "Host"; });

}  // namespace
}  // namespace zelm

namespace zelm {
namespace {

// The two scopes are nested, so they end in the reverse order of their making. Both DOS objects
// are declared outside the scopes and outlive them, and they are told apart by address because
// they are set up alike.
TEST(ScopedDos, PutsBackTheDosInstalledBefore) {
  dos::MemoryDos outer("C");
  dos::MemoryDos inner("C");
  {
    const dos::ScopedDos first(outer);
    EXPECT_EQ(&dos::System(), &outer);
    {
      const dos::ScopedDos second(inner);
      EXPECT_EQ(&dos::System(), &inner);
    }
    EXPECT_EQ(&dos::System(), &outer);
  }
  // Says only that the outer DOS is no longer installed, not which one is in its place.
  EXPECT_NE(&dos::System(), &outer);
}

}  // namespace
}  // namespace zelm
