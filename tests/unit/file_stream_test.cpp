// FileStream on DOS files (in memory): one DOS call per operation,
// zero-filled reads after a failure, and a status that stays once a failure
// is recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "streams/file_stream.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

namespace fs = std::filesystem;

using FileStreamTest = unit::MemoryWorld;

// The detail tells the causes apart: a missing name in an existing directory, a missing directory
// on the way, and a path that is itself a directory. After a failed open the object must still be
// usable: reads give zeros, Position and Size give -1, and the other operations do nothing.
TEST_F(FileStreamTest, OpeningAMissingFileFails) {
  const struct {
    std::string_view name;
    std::uint16_t mode;
    std::int16_t detail;
  } cases[] = {
      {"C:\\WORK\\MISSING.TST", ModeOpenRead, dos::kFileNotFound},
      {"C:\\WORK\\MISSING.TST", ModeOpenReadWrite, dos::kFileNotFound},
      {"C:\\NODIR\\MISSING.TST", ModeOpenRead, dos::kPathNotFound},
      {"C:\\NODIR\\NEW.TST", ModeCreate, dos::kPathNotFound},
      {"C:\\WORK", ModeOpenRead, dos::kAccessDenied},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the counts checked after the inner block belong to this stream
    // alone, its destructor included.
    counting().Reset();
    {
      FileStream stream(c.name, c.mode);
      EXPECT_EQ(stream.status, StatusOpenFailed) << c.name;
      EXPECT_EQ(stream.errorDetail, c.detail) << c.name;
      EXPECT_EQ(stream.handle, -1);
      // Filled with non-zero bytes, so the zeros found afterwards must have been written by
      // ReadBytes.
      unsigned char bytes[2] = {0xAA, 0xBB};
      stream.ReadBytes(bytes, 2);
      EXPECT_EQ(bytes[0], 0);
      EXPECT_EQ(bytes[1], 0);
      EXPECT_EQ(stream.Position(), -1);
      EXPECT_EQ(stream.Size(), -1);
      // These three return nothing the caller could check; the unchanged status and detail show
      // that they did not overwrite the cause of the failed open.
      stream.WriteBytes("xy", 2);
      stream.SeekTo(1);
      stream.Truncate();
      EXPECT_EQ(stream.status, StatusOpenFailed);
      EXPECT_EQ(stream.errorDetail, c.detail);
    }
    EXPECT_TRUE(counting().reads.empty());
    EXPECT_TRUE(counting().writes.empty());
    EXPECT_TRUE(counting().seeks.empty());
    EXPECT_EQ(counting().closes, 0) << "closing a stream that never opened calls nothing";
  }
  EXPECT_EQ(WorkNames(), std::vector<std::string>{});
}

TEST_F(FileStreamTest, ReadOnlyFileRefusesWritingModes) {
  PutFile("RO.1", "keep");
  MakeReadOnly("RO.1");
  // ModeCreate would empty an existing file, so the refusal has to come before any cut; the bytes
  // compared at the end prove it.
  for (const std::uint16_t mode : {ModeCreate, ModeOpenReadWrite}) {
    FileStream stream("C:\\WORK\\RO.1", mode);
    EXPECT_EQ(stream.status, StatusOpenFailed) << mode;
    EXPECT_EQ(stream.errorDetail, dos::kAccessDenied) << mode;
  }
  FileStream reading("C:\\WORK\\RO.1", ModeOpenRead);
  EXPECT_EQ(reading.status, StatusOk);
  EXPECT_EQ(FileBytes("RO.1"), "keep");
}

TEST_F(FileStreamTest, ShortReadZeroFillsTheWholeDestination) {
  PutFile("A.BIN", "0123456789abcd");
  FileStream stream("C:\\WORK\\A.BIN", ModeOpenRead);
  ASSERT_EQ(stream.status, StatusOk);
  stream.SeekTo(10);
  unsigned char bytes[10];
  // The filler shows that zeros replace both the 4 bytes that were there to read and the 6 that
  // were not, so a caller never sees a partly filled record.
  std::memset(bytes, 0xAA, sizeof bytes);
  stream.ReadBytes(bytes, 10);  // 4 remain
  EXPECT_EQ(stream.status, StatusPastEnd);
  // Running out of bytes is not a DOS error, so there is no code to keep as the detail.
  EXPECT_EQ(stream.errorDetail, 0);
  for (unsigned char b : bytes) EXPECT_EQ(b, 0);
  // Asked through the handle, because Position() gives -1 once the stream has failed. The seek to
  // 10 plus 4 bytes read makes 14.
  EXPECT_EQ(HandlePosition(stream.handle), 14) << "the file position moved past the bytes that came";
}

TEST_F(FileStreamTest, StatusIsStickyAfterAFailure) {
  PutFile("A.BIN", "abc");
  FileStream stream("C:\\WORK\\A.BIN", ModeOpenReadWrite);
  char bytes[4];
  // Asks for 4 bytes of a 3-byte file to bring about the first failure.
  stream.ReadBytes(bytes, 4);
  ASSERT_EQ(stream.status, StatusPastEnd);
  // Drops the failed read from the record, so the empty lists below cover only calls made after
  // the failure.
  counting().Reset();

  stream.WriteBytes("xyz", 3);
  stream.SeekTo(0);
  stream.Truncate();
  char again[3] = {'q', 'q', 'q'};
  stream.ReadBytes(again, 3);
  EXPECT_EQ(std::string(again, 3), std::string(3, '\0'));
  EXPECT_EQ(stream.Position(), -1);
  EXPECT_EQ(stream.Size(), -1);
  EXPECT_EQ(stream.status, StatusPastEnd);
  EXPECT_EQ(stream.errorDetail, 0);
  EXPECT_TRUE(counting().reads.empty());
  EXPECT_TRUE(counting().writes.empty());
  EXPECT_TRUE(counting().seeks.empty());
  EXPECT_EQ(FileBytes("A.BIN"), "abc");
}

TEST_F(FileStreamTest, ReportErrorReplacesCodeAndDetail) {
  FileStream stream("C:\\WORK\\MISSING", ModeOpenRead);
  ASSERT_EQ(stream.status, StatusOpenFailed);
  // Unlike a later stream operation, ReportError overwrites a failure already recorded.
  stream.ReportError(StatusShortWrite, 77);
  EXPECT_EQ(stream.status, StatusShortWrite);
  EXPECT_EQ(stream.errorDetail, 77);
}

TEST_F(FileStreamTest, WriteSeekReadPositionSizeTruncate) {
  // Held by pointer so that the test can destroy the stream before it looks at the file's bytes;
  // the reference below must not be used after that.
  auto owned = std::make_unique<FileStream>("C:\\WORK\\NEW.BIN", ModeCreate);
  FileStream& stream = *owned;
  ASSERT_EQ(stream.status, StatusOk);
  stream.WriteBytes("abcdef", 6);
  EXPECT_EQ(stream.Position(), 6);
  stream.SeekTo(2);
  char two[2];
  stream.ReadBytes(two, 2);
  EXPECT_EQ(std::string(two, 2), "cd");
  EXPECT_EQ(stream.Position(), 4);

  counting().Reset();
  EXPECT_EQ(stream.Size(), 6);
  EXPECT_EQ(counting().seeks.size(), 3u) << "remember, to the end, back";
  EXPECT_EQ(stream.Position(), 4) << "Size leaves the position";

  // A negative offset is taken as 0 and is not a failure: the status is still StatusOk below.
  stream.SeekTo(-5);
  EXPECT_EQ(stream.Position(), 0);
  stream.SeekTo(10);  // beyond the end is allowed
  EXPECT_EQ(stream.Position(), 10);
  EXPECT_EQ(stream.status, StatusOk);

  // Truncate cuts at the current position, so 3 leaves "abc" of "abcdef".
  stream.SeekTo(3);
  stream.Truncate();
  EXPECT_EQ(stream.status, StatusOk);
  EXPECT_EQ(stream.Size(), 3);
  owned.reset();
  EXPECT_EQ(FileBytes("NEW.BIN"), "abc");
}

TEST_F(FileStreamTest, EveryByteOperationIsOneCall) {
  PutFile("A.BIN", std::string(100, 'a'));
  {
    FileStream stream("C:\\WORK\\A.BIN", ModeOpenReadWrite);
    // Cleared after the open, so only the byte operations are counted.
    counting().Reset();
    char bytes[10];
    stream.ReadBytes(bytes, 1);
    stream.ReadBytes(bytes, 10);
    stream.WriteBytes("xy", 2);
    stream.WriteBytes("z", 1);
    // Each entry is the size one call asked for, in order; read-ahead, joining or splitting would
    // change the list.
    EXPECT_EQ(counting().reads, (std::vector<std::uint16_t>{1, 10}));
    EXPECT_EQ(counting().writes, (std::vector<std::uint16_t>{2, 1}));
    EXPECT_TRUE(counting().seeks.empty());
  }
  // The reads move the position to 1 + 10 = 11 and the writes go on from there without a seek.
  // They replace bytes 11 to 13, which leaves 100 - 14 = 86 of the old ones.
  EXPECT_EQ(FileBytes("A.BIN"), std::string(11, 'a') + "xyz" + std::string(86, 'a'));
}

TEST_F(FileStreamTest, CreateCutsAnExistingFile) {
  PutFile("OLD.BIN", "old content");
  {
    // The lower-case path must find the existing OLD.BIN, not make a second name beside it.
    FileStream stream("c:\\work\\old.bin", ModeCreate);
    ASSERT_EQ(stream.status, StatusOk);
    EXPECT_EQ(stream.Size(), 0);
    // Shorter than the 11 old bytes, so any that survived the create would show after "new".
    stream.WriteBytes("new", 3);
  }
  EXPECT_EQ(WorkNames(), std::vector<std::string>{"OLD.BIN"});
  EXPECT_EQ(FileBytes("OLD.BIN"), "new");
}

TEST_F(FileStreamTest, WritingAStreamOpenedForReadingFailsWithAccess) {
  PutFile("A.BIN", "abc");
  FileStream stream("C:\\WORK\\A.BIN", ModeOpenRead);
  // The open succeeded, so the refusal first shows here, with a status different from that of a
  // failed open.
  stream.WriteBytes("x", 1);
  EXPECT_EQ(stream.status, StatusAccessFailed);
  EXPECT_NE(stream.errorDetail, 0);
  EXPECT_EQ(FileBytes("A.BIN"), "abc");
}

// A long name goes whole to the DOS layer; only a path of 255 characters or
// more is refused there.
TEST_F(FileStreamTest, LongNamesAreNotCut) {
  const std::string name(92, 'N');  // "C:\WORK\" and 92 characters: 100 in all
  const std::string path = "C:\\WORK\\" + name;
  {
    FileStream stream(path, ModeCreate);
    ASSERT_EQ(stream.status, StatusOk);
    stream.WriteBytes("long", 4);
  }
  EXPECT_EQ(WorkNames(), std::vector<std::string>{name});

  // 8 characters of directory and 247 of name make 255, the shortest length refused.
  const std::string tooLong = "C:\\WORK\\" + std::string(247, 'N');
  FileStream refused(tooLong, ModeCreate);
  EXPECT_EQ(refused.status, StatusOpenFailed);
  EXPECT_EQ(refused.errorDetail, dos::kPathNotFound);
  EXPECT_EQ(WorkNames(), std::vector<std::string>{name});
}

TEST_F(FileStreamTest, ClosingClosesTheHandleOnce) {
  PutFile("A.BIN", "abc");
  counting().Reset();
  { FileStream stream("C:\\WORK\\A.BIN", ModeOpenRead); }
  EXPECT_EQ(counting().closes, 1);
}

TEST_F(FileStreamTest, StreamOnNoFile) {
  counting().Reset();
  {
    // Given a DOS error instead of a name, the stream starts out failed with that error as its
    // detail. It holds no handle, so its destructor has nothing to close.
    FileStream stream(dos::kTooManyOpenFiles);
    EXPECT_EQ(stream.status, StatusOpenFailed);
    EXPECT_EQ(stream.errorDetail, dos::kTooManyOpenFiles);
    EXPECT_EQ(stream.handle, -1);
  }
  EXPECT_EQ(counting().closes, 0);
}

}  // namespace
}  // namespace zelm
