// BufferedFileStream: reads take a whole buffer, writes wait until the
// buffer is full and more bytes follow; Position, SeekTo, Size and the
// change between reading and writing keep the logical position.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <cstring>
#include <string>

#include "streams/file_stream.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

namespace fs = std::filesystem;
using unit::SameBytes;

// Bytes that show where each came from.
std::string Pattern(std::size_t size) {
  // Byte i is (i * 7 + i / 256) mod 256. The first term alone repeats after 256 bytes; the second
  // shifts each block of 256 by one, so byte 0 is 0 but byte 2048 is 8. Bytes taken from the wrong
  // buffer of 2048 therefore fail a comparison.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

class BufferedStreamTest : public unit::MemoryWorld {
 protected:
  void SetUp() override {
    MemoryWorld::SetUp();
    // 5000 is 2048 + 2048 + 904: two full buffers and a short last one, which the counted reads
    // and writes below rely on.
    content_ = Pattern(5000);
    PutFile("P.TST", content_);
  }
  // The result has `count` bytes whether or not the read succeeds, because a failed read fills
  // with zeros. A caller that cares about failure must look at the stream's status as well.
  std::string Read(BufferedFileStream& stream, std::uint16_t count) {
    std::string bytes(count, '\0');
    stream.ReadBytes(bytes.data(), count);
    return bytes;
  }
  std::string content_;
};

TEST_F(BufferedStreamTest, WritesWaitUntilTheBufferIsFullAndMoreFollows) {
  const std::string data = Pattern(2049);
  {
    BufferedFileStream stream("C:\\WORK\\NEW.TST", ModeCreate, 2048);
    ASSERT_EQ(stream.status, StatusOk);
    // Clears the log after the open, so that the lists below hold just the calls made by the
    // stream's reads and writes.
    counting().Reset();
    stream.WriteBytes(data.data(), 2048);
    EXPECT_TRUE(counting().writes.empty()) << "a full buffer waits for the next byte";
    EXPECT_EQ(stream.Position(), 2048);
    EXPECT_TRUE(counting().writes.empty()) << "Position does not empty the buffer";

    // Byte 2049 finds the buffer full: the 2048 waiting bytes go out in one write, and the new
    // byte becomes the first of the emptied buffer, hence bufferPos 1.
    stream.WriteBytes(data.data() + 2048, 1);
    EXPECT_EQ(counting().writes, std::vector<std::uint16_t>{2048});
    EXPECT_EQ(stream.bufferPos, 1);
    EXPECT_EQ(stream.Position(), 2049);
  }
  // The log was not cleared in between, so it still holds the 2048 and gains the 1 from the
  // destructor. The inner scope ends the stream before the file is compared.
  EXPECT_EQ(counting().writes, (std::vector<std::uint16_t>{2048, 1})) << "closing writes the last byte";
  EXPECT_TRUE(SameBytes(data, FileBytes("NEW.TST")));
}

TEST_F(BufferedStreamTest, OneLargeWriteGoesOutBufferByBuffer) {
  {
    BufferedFileStream stream("C:\\WORK\\NEW.TST", ModeCreate, 2048);
    counting().Reset();
    stream.WriteBytes(content_.data(), 5000);
    // Two full buffers make 4096 bytes; the other 904 still wait. Position counts both parts, 4096
    // + 904 = 5000.
    EXPECT_EQ(counting().writes, (std::vector<std::uint16_t>{2048, 2048}));
    EXPECT_EQ(stream.Position(), 5000);
  }
  EXPECT_EQ(counting().writes, (std::vector<std::uint16_t>{2048, 2048, 904}));
  EXPECT_TRUE(SameBytes(content_, FileBytes("NEW.TST")));
}

TEST_F(BufferedStreamTest, ExactlyOneBufferIsWrittenAtClose) {
  {
    BufferedFileStream stream("C:\\WORK\\NEW.TST", ModeCreate, 16);
    counting().Reset();
    // Sixteen single bytes fill the buffer of 16 exactly. No byte follows to push them out, so the
    // close has to write them.
    for (int i = 0; i < 16; ++i) stream.WriteBytes(content_.data() + i, 1);
    EXPECT_TRUE(counting().writes.empty());
  }
  EXPECT_EQ(counting().writes, std::vector<std::uint16_t>{16});
  EXPECT_TRUE(SameBytes(content_.substr(0, 16), FileBytes("NEW.TST")));
}

TEST_F(BufferedStreamTest, AReadTakesAWholeBuffer) {
  BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenRead, 2048);
  counting().Reset();
  EXPECT_EQ(Read(stream, 1), content_.substr(0, 1));
  EXPECT_EQ(counting().reads, std::vector<std::uint16_t>{2048});
  EXPECT_EQ(stream.Position(), 1);
  EXPECT_EQ(stream.bufferEnd, 2048) << "Position does not empty the buffer";

  counting().Reset();
  // 1 + 2047 uses up the buffer to its last byte. An empty buffer is refilled when more is asked
  // for, not before, so no read is counted here.
  EXPECT_EQ(Read(stream, 2047), content_.substr(1, 2047));
  EXPECT_TRUE(counting().reads.empty());
  // Covers 2048 to 4947. The second refill starts at 4096 and asks for 2048 bytes although 904
  // remain; the log shows the size asked for, and a short refill is no error while the caller's
  // bytes are there.
  EXPECT_EQ(Read(stream, 2900), content_.substr(2048, 2900)) << "reads across two refills";
  EXPECT_EQ(counting().reads, (std::vector<std::uint16_t>{2048, 2048}));
  EXPECT_EQ(stream.Position(), 4948);
  EXPECT_EQ(stream.status, StatusOk);
}

TEST_F(BufferedStreamTest, ReadPastTheEndZeroFillsAndFails) {
  BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenRead, 2048);
  stream.SeekTo(4990);
  // Filled with 'q' so that zeros in the result can only come from the stream, not from the
  // string's own start value.
  std::string bytes(20, 'q');
  stream.ReadBytes(bytes.data(), 20);  // 10 remain
  EXPECT_EQ(stream.status, StatusPastEnd);
  EXPECT_EQ(stream.errorDetail, 0);
  EXPECT_EQ(bytes, std::string(20, '\0')) << "the bytes already copied are zeroed too";

  // The failure sticks: until the status is reset, reads give zeros, writes are dropped and
  // Position answers -1, and none of them reads or writes the file.
  counting().Reset();
  std::string later(4, 'q');
  stream.ReadBytes(later.data(), 4);
  EXPECT_EQ(later, std::string(4, '\0'));
  stream.WriteBytes("x", 1);
  EXPECT_EQ(stream.Position(), -1);
  EXPECT_TRUE(counting().reads.empty());
  EXPECT_TRUE(counting().writes.empty());
  EXPECT_EQ(stream.status, StatusPastEnd);
}

TEST_F(BufferedStreamTest, SeekBackIntoTheBufferMovesNoFile) {
  BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenRead, 2048);
  // Leaves the file position at 2048 with bytes 0 to 2047 in the buffer. The seeks below are
  // judged by their distance back from 2048: target 50 is 1998 back, which is within the 2048
  // buffered bytes.
  Read(stream, 100);
  counting().Reset();
  stream.SeekTo(50);
  EXPECT_EQ(counting().Moves(), 0);
  EXPECT_EQ(stream.Position(), 50);
  EXPECT_EQ(Read(stream, 10), content_.substr(50, 10));
  stream.SeekTo(0);  // the first byte of the buffer: d = bufferEnd
  EXPECT_EQ(Read(stream, 4), content_.substr(0, 4));
  stream.SeekTo(1000);  // forward, still among the bytes last read
  EXPECT_EQ(Read(stream, 4), content_.substr(1000, 4));
  EXPECT_TRUE(counting().reads.empty());
  EXPECT_EQ(counting().Moves(), 0);
  // The handle still stands where the one refill left it; the seeks changed the place within the
  // buffer alone.
  EXPECT_EQ(HandlePosition(stream.handle), 2048);
}

TEST_F(BufferedStreamTest, SeekWhileWritingWritesTheWaitingBytesFirst) {
  {
    BufferedFileStream stream("C:\\WORK\\NEW.TST", ModeCreate, 2048);
    stream.WriteBytes("0123456789", 10);
    counting().Reset();
    // The ten bytes belong at 0 to 9, so they must go out before the file position moves. Left
    // waiting, they would land at 5. The X then replaces the '5' of the digits.
    stream.SeekTo(5);
    EXPECT_EQ(counting().writes, std::vector<std::uint16_t>{10});
    EXPECT_EQ(stream.Position(), 5);
    stream.WriteBytes("X", 1);
    EXPECT_EQ(stream.Position(), 6);
  }
  EXPECT_EQ(FileBytes("NEW.TST"), "01234X6789");
}

TEST_F(BufferedStreamTest, SeekToTheFilePositionOrForwardMovesTheFile) {
  // With the file position at 2048, target 2048 is at distance 0 and just past the buffered bytes,
  // 3000 lies ahead, and 6000 lies beyond the end of the 5000 byte file, which a seek accepts.
  const struct {
    std::int32_t target;
  } cases[] = {{2048}, {3000}, {6000}};
  for (const auto& c : cases) {
    BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenRead, 2048);
    Read(stream, 10);
    counting().Reset();
    stream.SeekTo(c.target);
    ASSERT_FALSE(counting().seeks.empty());
    EXPECT_EQ(counting().seeks.back().origin, dos::kFromStart) << c.target;
    EXPECT_EQ(counting().seeks.back().offset, c.target);
    // Equal bufferPos and bufferEnd mean that no buffered byte is left, so the next read must
    // refill from the new file position instead of handing out stale bytes.
    EXPECT_EQ(stream.bufferPos, stream.bufferEnd) << c.target;
    EXPECT_EQ(HandlePosition(stream.handle), c.target);
    EXPECT_EQ(stream.Position(), c.target);
  }
  BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenRead, 2048);
  Read(stream, 10);
  stream.SeekTo(3000);
  EXPECT_EQ(Read(stream, 5), content_.substr(3000, 5));
}

// The distance from the file position to a target far below it does not fit
// in 32 bits: such a target lies outside the buffer and means the start.
TEST_F(BufferedStreamTest, SeekFarBelowTheFilePositionIsTheStart) {
  // Distances as true numbers: 2048 - INT32_MIN is 2^31 + 2048, and INT32_MAX - (-1) is 2^31, the
  // first value that does not fit. The last pair gives 2^32 - 16, which would wrap to -16. A
  // wrapped distance must not pass for one inside the buffer.
  const struct {
    std::int32_t from;  // the file position reached first (by a read or a seek)
    std::int32_t target;
  } cases[] = {{2048, INT32_MIN}, {2048, INT32_MIN + 2047}, {INT32_MAX, -1}, {INT32_MAX - 5, INT32_MIN + 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.target);
    BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenRead, 2048);
    // The file has just 5000 bytes, so a read can bring the handle to 2048 but not near INT32_MAX;
    // those starts need a seek past the end.
    if (c.from == 2048) {
      EXPECT_EQ(Read(stream, 10), content_.substr(0, 10));
    } else {
      stream.SeekTo(c.from);
    }
    // Stops the test if the start position was not reached, since the distance under test would
    // then be a different one.
    ASSERT_EQ(HandlePosition(stream.handle), c.from);
    stream.SeekTo(c.target);
    EXPECT_EQ(stream.status, StatusOk);
    EXPECT_EQ(HandlePosition(stream.handle), 0);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(Read(stream, 3), content_.substr(0, 3));
  }
}

TEST_F(BufferedStreamTest, NegativeSeekIsTheStart) {
  BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenRead, 2048);
  stream.SeekTo(3000);
  stream.SeekTo(-5);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(Read(stream, 3), content_.substr(0, 3));
  EXPECT_EQ(stream.status, StatusOk);
}

// The read of 10 bytes took a whole buffer, so the file stands at 2048 while the logical position
// is 10. The stream has to go back over the unread 2038 bytes before writing, or XYZ would land at
// 2048.
TEST_F(BufferedStreamTest, WriteAfterReadLandsAtTheLogicalPosition) {
  {
    BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenReadWrite, 2048);
    EXPECT_EQ(Read(stream, 10), content_.substr(0, 10));
    stream.WriteBytes("XYZ", 3);
    EXPECT_EQ(stream.Position(), 13);
    EXPECT_EQ(stream.status, StatusOk);
  }
  std::string expected = content_;
  expected.replace(10, 3, "XYZ");
  EXPECT_TRUE(SameBytes(expected, FileBytes("P.TST")));
}

TEST_F(BufferedStreamTest, ReadAfterWriteWritesTheWaitingBytesFirst) {
  {
    BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenReadWrite, 2048);
    counting().Reset();
    stream.WriteBytes("HELLO", 5);
    EXPECT_TRUE(counting().writes.empty());
    // HELLO must reach the file before the refill, both to keep it and to move the file position
    // to 5, where the reading goes on. Position is then 5 + 3 = 8.
    EXPECT_EQ(Read(stream, 3), content_.substr(5, 3));
    EXPECT_EQ(counting().writes, std::vector<std::uint16_t>{5});
    EXPECT_EQ(stream.Position(), 8);
    stream.SeekTo(0);
    EXPECT_EQ(Read(stream, 6), "HELLO" + content_.substr(5, 1)) << "the written bytes read back";
  }
  std::string expected = content_;
  expected.replace(0, 5, "HELLO");
  EXPECT_TRUE(SameBytes(expected, FileBytes("P.TST")));
}

TEST_F(BufferedStreamTest, SizeWritesTheWaitingBytes) {
  BufferedFileStream stream("C:\\WORK\\NEW.TST", ModeCreate, 2048);
  stream.WriteBytes("0123456789", 10);
  counting().Reset();
  // The file itself does not have the waiting bytes yet, so without writing them first the size
  // would come out as 0 rather than 10.
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(counting().writes, std::vector<std::uint16_t>{10});
  EXPECT_EQ(stream.Position(), 10);
  EXPECT_EQ(stream.bufferPos, 0);
}

TEST_F(BufferedStreamTest, SizeGivesBackTheReadAhead) {
  BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenRead, 2048);
  Read(stream, 10);
  // Finding the size gives up the bytes read ahead, yet the logical position stays 10, not the
  // 2048 the file had reached; the next read goes on from there.
  EXPECT_EQ(stream.Size(), 5000);
  EXPECT_EQ(stream.Position(), 10);
  EXPECT_EQ(Read(stream, 4), content_.substr(10, 4));
}

TEST_F(BufferedStreamTest, TruncateAtTheLogicalPosition) {
  {
    BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenReadWrite, 2048);
    Read(stream, 100);
    stream.WriteBytes("end", 3);
    // The cut belongs at 100 + 3 = 103. This needs the read-ahead given back and "end" written
    // first; the old bytes from 103 to 4999 then go.
    stream.Truncate();
    EXPECT_EQ(stream.status, StatusOk);
    EXPECT_EQ(stream.Size(), 103);
  }
  EXPECT_TRUE(SameBytes(content_.substr(0, 100) + "end", FileBytes("P.TST")));
}

TEST_F(BufferedStreamTest, BufferSizeZeroFailsTheStream) {
  counting().Reset();
  {
    // A stream without a buffer counts as a failed open, with detail 0 because no DOS error lies
    // behind it. It then acts like other failed streams: zeros from reads and -1 from Position.
    BufferedFileStream stream("C:\\WORK\\P.TST", ModeOpenRead, 0);
    EXPECT_EQ(stream.status, StatusOpenFailed);
    EXPECT_EQ(stream.errorDetail, 0);
    EXPECT_EQ(stream.buffer, nullptr);
    std::string bytes(3, 'q');
    stream.ReadBytes(bytes.data(), 3);
    EXPECT_EQ(bytes, std::string(3, '\0'));
    EXPECT_EQ(stream.Position(), -1);
    EXPECT_TRUE(counting().reads.empty());
  }
  EXPECT_EQ(counting().closes, 1) << "the file that did open is closed";

  BufferedFileStream missing("C:\\WORK\\MISSING.TST", ModeOpenRead, 0);
  EXPECT_EQ(missing.status, StatusOpenFailed);
  EXPECT_EQ(missing.errorDetail, 0) << "replaces the detail of the failed open";
}

TEST_F(BufferedStreamTest, FailedOpenStillHasItsBuffer) {
  counting().Reset();
  {
    BufferedFileStream stream("C:\\WORK\\MISSING.TST", ModeOpenRead, 2048);
    EXPECT_EQ(stream.status, StatusOpenFailed);
    EXPECT_EQ(stream.errorDetail, dos::kFileNotFound);
    EXPECT_NE(stream.buffer, nullptr);
    EXPECT_EQ(stream.bufferSize, 2048);
    // The buffer exists, but a failed stream takes no bytes into the file: nothing is written here
    // or by the destructor, and there is no open handle to close.
    stream.WriteBytes("abc", 3);
  }
  EXPECT_TRUE(counting().writes.empty());
  EXPECT_EQ(counting().closes, 0);
}

TEST_F(BufferedStreamTest, SmallReadsAndWritesOfAPacketCostOneCallPerBuffer) {
  {
    BufferedFileStream in("C:\\WORK\\P.TST", ModeOpenRead, 2048);
    BufferedFileStream out("C:\\WORK\\COPY.TST", ModeCreate, 2048);
    counting().Reset();
    // 2500 words of 2 bytes are the 5000 bytes of the file. Reading asks for three buffers, the
    // last one getting 904 bytes; writing sends two, and the remaining 904 wait for the close.
    for (int i = 0; i < 2500; ++i) {
      char word[2];
      in.ReadBytes(word, 2);
      out.WriteBytes(word, 2);
    }
    EXPECT_EQ(counting().reads, (std::vector<std::uint16_t>{2048, 2048, 2048}));
    EXPECT_EQ(counting().writes, (std::vector<std::uint16_t>{2048, 2048}));
  }
  EXPECT_TRUE(SameBytes(content_, FileBytes("COPY.TST")));
}

// The converter flushes the new packet file before it tests the status, so
// that a disk too full for the last buffer shows there. A file size limit of
// 4096 bytes stands in for the full disk.
TEST(BufferedStreamDiskFullDeathTest, FlushShowsAShortWriteInTheStatus) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows sets no file size limit on a process";
#else
  unit::TempDir root;
  // The statement runs in a child process, so the installed DOS and the size limit do not reach
  // other tests. Two buffers of 2048 just fit into 4096 bytes, so the status is still 0 after the
  // writes; the 904 waiting bytes go past the limit, and Flush turns the status to -4.
  EXPECT_EXIT(
      {
        dos::HostDos host(unit::ProcessConfigWithC(root.path()));
        dos::Install(host);
        unit::LimitFileSize(4096);
        BufferedFileStream stream("C:\\NEW.TST", ModeCreate, 2048);
        const std::string bytes = Pattern(5000);
        stream.WriteBytes(bytes.data(), 5000);
        const int afterWrites = stream.status;
        stream.Flush();
        std::fprintf(stderr, "after writes %d after flush %d", afterWrites, stream.status);
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^after writes 0 after flush -4$");
#endif
}

}  // namespace
}  // namespace zelm
