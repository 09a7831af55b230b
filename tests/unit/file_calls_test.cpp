// Read and write by handle: straight into the host DOS when it is the
// installed one, through the interface when a wrapper is installed. The same
// calls give the same results both ways, and a wrapper sees every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_calls.h"
#include "host_dos/host.h"
#include "host_dos/host_file.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

using dos::Error;
using dos::Handle;

// Whether the host holds disk space ahead of a file's end at all, in
// `directory`: bytes wait behind only in space held for them.
bool HostReservesSpace(const std::filesystem::path& directory) {
  dos::host::File file = dos::host::kNoFile;
  const std::string probe = unit::HostString(directory / "PROBE");
  if (dos::host::Open(probe, dos::host::Mode::kCutOrCreate, file) != dos::host::Failure::kNone) return false;
  const bool reserves = dos::host::Reserve(file, 0, 4096) == dos::host::Failure::kNone;
  dos::host::Close(file);
  dos::host::Remove(probe);
  return reserves;
}

// The DOS that the streams call directly: the one that the installed DOS
// names for its files, or none.
dos::Dos* DirectFiles() { return dos::detail::directFiles; }

// A read or write as a stream makes it: at hand when the cursor holds it
// whole, through the DOS otherwise; `atHand` says which.
Error ReadAsStream(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done, bool* atHand = nullptr) {
  const bool served = dos::ReadAtHand(handle, buffer, count);
  if (atHand != nullptr) *atHand = served;
  done = count;
  return served ? dos::kOk : dos::ReadFile(handle, buffer, count, done);
}
Error WriteAsStream(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done,
                    bool* atHand = nullptr) {
  const bool served = dos::WriteAtHand(handle, buffer, count);
  if (atHand != nullptr) *atHand = served;
  done = count;
  return served ? dos::kOk : dos::WriteFile(handle, buffer, count, done);
}

// The same for a read that must succeed: the bytes that came.
std::string StreamRead(Handle handle, std::uint16_t count, bool* atHand = nullptr) {
  std::string bytes(count, '\0');
  std::uint16_t done = 0;
  EXPECT_EQ(ReadAsStream(handle, bytes.data(), count, done, atHand), dos::kOk);
  bytes.resize(done);
  return bytes;
}
// And for a write of which every byte must go: whether it was served at hand.
bool StreamWrite(Handle handle, std::string_view bytes) {
  const auto count = static_cast<std::uint16_t>(bytes.size());
  std::uint16_t done = 0;
  bool atHand = false;
  EXPECT_EQ(WriteAsStream(handle, bytes.data(), count, done, &atHand), dos::kOk);
  EXPECT_EQ(done, count);
  return atHand;
}

// The bytes of a test file: no run of them repeats within a window, so a
// read at a wrong offset shows.
std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251 + static_cast<std::size_t>(seed) * 31) % 256);
  return bytes;
}

class FileCallsTest : public unit::DosWorld {
 protected:
  bool HostReservesSpace() { return zelm::HostReservesSpace(work()); }

  // Moves a handle's file position; the new position.
  std::int32_t SeekTo(Handle handle, dos::Origin origin, std::int32_t offset) {
    std::int32_t position = -1;
    EXPECT_EQ(dos::System().Seek(handle, origin, offset, position), dos::kOk);
    return position;
  }

  // What a run of reads and writes gave back, in order: written through one
  // handle, read at once through another, overwritten behind the reader,
  // read past the end, and called with handles that cannot serve. Made as
  // the streams make them, at hand first.
  std::string Transcript() {
    std::string out;
    const auto note = [&out](std::string_view what, Error error, std::uint16_t done) {
      out += what;
      out += ' ' + std::to_string(error) + ' ' + std::to_string(done) + '\n';
    };
    dos::Dos& dos = dos::System();
    Handle writer = -1, reader = -1;
    EXPECT_EQ(dos.Create("C:\\WORK\\F.BIN", writer), dos::kOk);
    EXPECT_EQ(dos.Open("C:\\WORK\\F.BIN", dos::kRead, reader), dos::kOk);
    std::uint16_t done = 0;
    char bytes[100];
    for (int i = 0; i < 3000; ++i) {  // past one write-behind buffer
      const auto count = static_cast<std::uint16_t>(i % 37 + 1);
      std::string record(count, static_cast<char>('a' + i % 26));
      const Error written = WriteAsStream(writer, record.data(), count, done);
      note("write", written, done);
      if (i % 250 == 0) {
        const Error error = ReadAsStream(reader, bytes, 40, done);
        note("read " + std::string(bytes, done), error, done);
      }
    }
    std::int32_t position = 0;
    EXPECT_EQ(dos.Seek(writer, dos::kFromStart, 10, position), dos::kOk);
    Error error = WriteAsStream(writer, "XYZ", 3, done);
    note("write XYZ", error, done);
    EXPECT_EQ(dos.Seek(reader, dos::kFromStart, 8, position), dos::kOk);
    error = ReadAsStream(reader, bytes, 7, done);
    note("read " + std::string(bytes, done), error, done);
    EXPECT_EQ(dos.Seek(reader, dos::kFromEnd, -5, position), dos::kOk);
    error = ReadAsStream(reader, bytes, 50, done);
    note("read at the end " + std::string(bytes, done), error, done);
    error = ReadAsStream(99, bytes, 1, done);
    note("read a handle not open", error, done);
    error = WriteAsStream(reader, "x", 1, done);
    note("write through a reader", error, done);
    EXPECT_EQ(dos.Close(reader), dos::kOk);
    EXPECT_EQ(dos.Close(writer), dos::kOk);
    error = ReadAsStream(reader, bytes, 1, done);
    note("read a closed handle", error, done);
    return out;
  }
};

TEST_F(FileCallsTest, TheHostDosInstalledIsCalledDirectlyAWrapperThroughTheInterface) {
  dos::Install(host());
  EXPECT_EQ(DirectFiles(), &host());
  dos::Install(counting());
  EXPECT_EQ(DirectFiles(), nullptr);
}

// A wrapper may name the host DOS under it as its direct path; the streams
// then call the host directly, until the wrapper takes that back.
TEST_F(FileCallsTest, AWrapperThatNamesItsHostLendsItTheDirectCallsUntilItTakesThemBack) {
  class Lending final : public dos::DosWrapper {
   public:
    Lending(dos::Dos& inner, dos::HostDos& host) : DosWrapper(inner), host_(host) {}
    dos::Dos* DirectFiles() override { return lends ? &host_ : nullptr; }
    bool lends = true;

   private:
    dos::HostDos& host_;
  };
  Lending lending(counting(), host());
  dos::Install(lending);
  EXPECT_EQ(DirectFiles(), &host());
  Handle handle = -1;
  ASSERT_EQ(dos::System().Create("C:\\WORK\\LENT.BIN", handle), dos::kOk);
  std::uint16_t done = 0;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(WriteAsStream(handle, "lent", 4, done), dos::kOk);
  EXPECT_TRUE(counting().writes.empty()) << counting().writes.size() << " writes went through the wrapper";

  lending.lends = false;
  dos::RecheckDirectPath();
  EXPECT_EQ(DirectFiles(), nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(WriteAsStream(handle, "back", 4, done), dos::kOk);
  EXPECT_EQ(counting().writes.size(), 100u);
  EXPECT_EQ(dos::System().Close(handle), dos::kOk);
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "lent";
  for (int i = 0; i < 100; ++i) expected += "back";
  EXPECT_EQ(unit::ReadHost(work() / "LENT.BIN"), expected);
}

TEST_F(FileCallsTest, DirectAndThroughAWrapperTheCallsGiveTheSame) {
  dos::Install(host());
  const std::string direct = Transcript();
  const std::string directFile = unit::ReadHost(work() / "F.BIN");
  std::filesystem::remove(work() / "F.BIN");
  EXPECT_TRUE(counting().reads.empty() && counting().writes.empty());

  dos::Install(counting());
  const std::string wrapped = Transcript();
  EXPECT_EQ(counting().writes.size(), 3002u);
  EXPECT_EQ(counting().reads.size(), 16u);
  EXPECT_EQ(wrapped, direct);
  EXPECT_EQ(unit::ReadHost(work() / "F.BIN"), directFile);

  // What the calls gave: every earlier write is seen, the overwrite too.
  EXPECT_NE(direct.find("write 0 1\nread a 0 1\nwrite 0 2\n"), std::string::npos) << direct;
  EXPECT_NE(direct.find("read ddXYZee 0 7\n"), std::string::npos) << direct;
  EXPECT_NE(direct.find("read at the end "), std::string::npos);
  EXPECT_NE(direct.find(" 0 5\nread a handle not open 6 0\nwrite through a reader 5 0\nread a closed handle 6 0\n"),
            std::string::npos)
      << direct;
  EXPECT_EQ(directFile.substr(8, 7), "ddXYZee");
}

// The streams try the cache at hand first: it serves only a call that it can
// serve whole (a write that continues the bytes waiting in reserved space, a
// read inside the read window with nothing waiting), and only while the host
// DOS itself is installed, so that a wrapper still sees every call.
TEST_F(FileCallsTest, OnlyWhatTheCacheHoldsIsServedAtHand) {
  if (!HostReservesSpace())
    GTEST_SKIP() << "the host holds no space ahead (wine has no FileAllocationInfo), so no write waits behind";
  dos::Install(host());
  dos::Dos& dos = dos::System();
  Handle writer = -1, reader = -1;
  ASSERT_EQ(dos.Create("C:\\WORK\\H.BIN", writer), dos::kOk);
  std::uint16_t done = 0;
  EXPECT_FALSE(dos::WriteAtHand(writer, "abcd", 4)) << "nothing is reserved or waiting yet";
  ASSERT_EQ(dos::WriteFile(writer, "abcd", 4, done), dos::kOk);
  EXPECT_TRUE(dos::WriteAtHand(writer, "ef", 2));
  EXPECT_FALSE(dos::WriteAtHand(writer, nullptr, 0)) << "a cut is never at hand";
  std::int32_t position = 0;
  ASSERT_EQ(dos.Seek(writer, dos::kFromStart, 1, position), dos::kOk);
  EXPECT_FALSE(dos::WriteAtHand(writer, "X", 1)) << "a write elsewhere does not continue the waiting bytes";
  ASSERT_EQ(dos.Seek(writer, dos::kFromEnd, 0, position), dos::kOk);
  EXPECT_EQ(position, 6);

  ASSERT_EQ(dos.Open("C:\\WORK\\H.BIN", dos::kRead, reader), dos::kOk);
  char bytes[8] = {};
  EXPECT_FALSE(dos::ReadAtHand(reader, bytes, 2)) << "no window yet, and bytes wait to be written";
  ASSERT_EQ(dos::ReadFile(reader, bytes, 2, done), dos::kOk);
  EXPECT_EQ(std::string(bytes, done), "ab");
  EXPECT_TRUE(dos::ReadAtHand(reader, bytes, 3));
  EXPECT_EQ(std::string(bytes, 3), "cde");
  EXPECT_FALSE(dos::ReadAtHand(reader, bytes, 2)) << "one byte is left";
  EXPECT_FALSE(dos::ReadAtHand(99, bytes, 1));
  EXPECT_FALSE(dos::WriteAtHand(reader, "x", 1));

  dos::Install(counting());
  ASSERT_EQ(dos::WriteFile(writer, "gh", 2, done), dos::kOk);
  EXPECT_FALSE(dos::WriteAtHand(writer, "ij", 2)) << "a wrapper is installed";
  EXPECT_FALSE(dos::ReadAtHand(reader, bytes, 1));
  EXPECT_EQ(counting().writes, (std::vector<std::uint16_t>{2}));
  EXPECT_TRUE(counting().reads.empty());
  EXPECT_EQ(dos.Close(reader), dos::kOk);
  EXPECT_EQ(dos.Close(writer), dos::kOk);
  EXPECT_EQ(unit::ReadHost(work() / "H.BIN"), "abcdefgh");
}


// Two handles on one file: what one wrote at hand, the other reads; a write
// through one into the bytes that the other's window holds, the other reads
// as written, not as its window had them.
TEST_F(FileCallsTest, TwoHandlesOnOneFileSeeEachOthersBytes) {
  const bool reserves = HostReservesSpace();
  dos::Install(host());
  Handle writer = -1, reader = -1;
  ASSERT_EQ(dos::System().Create("C:\\WORK\\T.BIN", writer), dos::kOk);
  EXPECT_FALSE(StreamWrite(writer, "abcd"));
  EXPECT_EQ(StreamWrite(writer, "ef"), reserves);
  EXPECT_EQ(StreamWrite(writer, "ghi"), reserves);
  ASSERT_EQ(dos::System().Open("C:\\WORK\\T.BIN", dos::kRead, reader), dos::kOk);
  bool atHand = true;
  EXPECT_EQ(StreamRead(reader, 3, &atHand), "abc");
  EXPECT_FALSE(atHand);
  EXPECT_EQ(StreamRead(reader, 4, &atHand), "defg");
  EXPECT_TRUE(atHand) << "the window holds what the writer had at hand";

  EXPECT_EQ(SeekTo(writer, dos::kFromStart, 8), 8);
  EXPECT_FALSE(StreamWrite(writer, "XY")) << "the reader holds a window";
  EXPECT_EQ(StreamWrite(writer, "Z"), reserves) << "its window is gone";
  EXPECT_EQ(StreamRead(reader, 4, &atHand), "hXYZ");
  EXPECT_FALSE(atHand);
  EXPECT_EQ(HandlePosition(reader), 11);
  EXPECT_EQ(HandlePosition(writer), 11);
  EXPECT_EQ(StreamRead(reader, 1, &atHand), "");
  EXPECT_EQ(dos::System().Close(reader), dos::kOk);
  EXPECT_EQ(dos::System().Close(writer), dos::kOk);
  EXPECT_EQ(unit::ReadHost(work() / "T.BIN"), "abcdefghXYZ");
}

// A seek while the cursor serves reads: the position it reports counts the
// reads made at hand, and the reads after it come from the new position,
// at hand again where the window holds it.
TEST_F(FileCallsTest, SeeksInsideAndOutsideTheWindowWhileReadsAreAtHand) {
  const std::string content = Pattern(100000, 1);
  unit::WriteHost(work() / "S.BIN", content);
  dos::Install(host());
  Handle handle = -1;
  ASSERT_EQ(dos::System().Open("C:\\WORK\\S.BIN", dos::kRead, handle), dos::kOk);
  bool atHand = true;
  EXPECT_EQ(StreamRead(handle, 10, &atHand), content.substr(0, 10));
  EXPECT_FALSE(atHand);
  const struct {
    dos::Origin origin;
    std::int32_t offset;
    std::int32_t position;  // where the seek lands
    std::uint16_t count;    // then read
    bool atHand;
  } kCases[] = {
      {dos::kFromCurrent, 0, 10, 20, true},      // a query
      {dos::kFromCurrent, 0, 30, 5, true},       // it counts the 20 read at hand
      {dos::kFromStart, 1000, 1000, 4, true},    // inside the window
      {dos::kFromCurrent, -2, 1002, 2, true},    // back inside it
      {dos::kFromStart, 65535, 65535, 1, true},  // its last byte
      {dos::kFromCurrent, 0, 65536, 1, false},   // past it: a window from there
      {dos::kFromCurrent, 0, 65537, 7, true},
      {dos::kFromStart, 12, 12, 3, false},       // before that window
      {dos::kFromEnd, -3, 99997, 2, false},      // past the one from there
      {dos::kFromEnd, -1, 99999, 1, true},       // inside the last window
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "seek " << int{c.origin} << " " << c.offset);
    EXPECT_EQ(SeekTo(handle, c.origin, c.offset), c.position);
    EXPECT_EQ(StreamRead(handle, c.count, &atHand), content.substr(static_cast<std::size_t>(c.position), c.count));
    EXPECT_EQ(atHand, c.atHand);
    EXPECT_EQ(HandlePosition(handle), c.position + c.count);
  }
  EXPECT_EQ(dos::System().Close(handle), dos::kOk);
}

// More files read in turn than there are read windows: the pool lends each
// file's window to another while its cursor serves reads. Every file goes on
// where its own reads ended, with its own bytes; once closed, none is served.
TEST_F(FileCallsTest, MoreFilesReadInTurnThanThereAreWindows) {
  constexpr int kFiles = static_cast<int>(dos::WindowPool::kWindows) + 2;
  std::vector<std::string> contents;
  std::vector<Handle> handles;
  dos::Install(host());
  for (int i = 0; i < kFiles; ++i) {
    contents.push_back(Pattern(5000, i));
    const std::string name = "R." + std::to_string(i);
    unit::WriteHost(work() / name, contents.back());
    Handle handle = -1;
    ASSERT_EQ(dos::System().Open("C:\\WORK\\" + name, dos::kRead, handle), dos::kOk);
    handles.push_back(handle);
  }
  std::vector<std::size_t> positions(kFiles, 0);
  int atHandCalls = 0, calls = 0;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < kFiles; ++i) {
      for (const std::uint16_t count : {1, 2, 40}) {  // a length byte, a word, a text
        bool atHand = false;
        ASSERT_EQ(StreamRead(handles[i], count, &atHand), contents[i].substr(positions[i], count))
            << "file " << i << " round " << round;
        positions[i] += count;
        atHandCalls += atHand;
        ++calls;
      }
    }
  }
  // The first read of a file in a round goes the long way: its window went to another.
  EXPECT_EQ(atHandCalls, calls * 2 / 3);
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(HandlePosition(handles[i]), static_cast<std::int32_t>(positions[i]));
    EXPECT_EQ(dos::System().Close(handles[i]), dos::kOk);
    char byte = 0;
    EXPECT_FALSE(dos::ReadAtHand(handles[i], &byte, 1)) << "a closed handle, closed with bytes in its window";
  }
}

// Waiting bytes go out in the call that fills the write-behind buffer, the
// one before it is still made at hand.
TEST_F(FileCallsTest, TheWriteThatFillsTheBufferGoesOutInItsOwnCall) {
  if (!HostReservesSpace()) GTEST_SKIP() << "the host holds no space ahead, so no write waits behind";
  dos::Install(host());
  Handle handle = -1;
  ASSERT_EQ(dos::System().Create("C:\\WORK\\W.BIN", handle), dos::kOk);
  // The file being made is the one host file in the directory, whatever its name while open.
  const auto hostSize = [this] {
    std::uintmax_t size = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work())) size += entry.file_size();
    return size;
  };
  constexpr std::size_t kFull = dos::HostFile::kPendingSize;
  std::vector<bool> atHand(kFull + 3);
  for (std::size_t end = 1; end <= kFull + 2; ++end) {
    atHand[end] = StreamWrite(handle, std::string(1, static_cast<char>(end)));
    if (end == kFull - 1) {
      EXPECT_EQ(hostSize(), 0u) << "nothing went out yet";
    } else if (end == kFull) {
      EXPECT_EQ(hostSize(), kFull) << "the full buffer went out";
    }
  }
  EXPECT_FALSE(atHand[1]);
  EXPECT_TRUE(atHand[kFull - 1]);
  EXPECT_FALSE(atHand[kFull]);
  EXPECT_FALSE(atHand[kFull + 1]) << "nothing waits after the buffer went out";
  EXPECT_TRUE(atHand[kFull + 2]);
  EXPECT_EQ(dos::System().Close(handle), dos::kOk);
  EXPECT_EQ(std::filesystem::file_size(work() / "W.BIN"), kFull + 2);
}

// A write at hand is one for which the host holds the space already: up to
// the end of the reservation exactly, and never past it. A file size limit
// stands in for a full disk, where the reservation ends.
TEST(FileCallsDiskFullDeathTest, WritesAtHandReachTheEndOfTheReservationAndNoFurther) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows sets no file size limit on a process";
#else
  unit::TempDir root;
  if (!HostReservesSpace(root.path())) GTEST_SKIP() << "the host holds no space ahead, so no write waits behind";
  EXPECT_EXIT(
      {
        dos::HostDos host(unit::ProcessConfigWithC(root.path()));
        dos::ScopedDos installed(host);
        constexpr int kLimit = 10000;
        unit::LimitFileSize(kLimit);
        Handle handle = -1;
        if (host.Create("C:\\FULL.BIN", handle) != dos::kOk) std::_Exit(2);
        std::uint16_t done = 0;
        bool atHand = false;
        int slow = 0;
        for (int end = 1; end <= kLimit; ++end) {
          if (WriteAsStream(handle, "x", 1, done, &atHand) != dos::kOk || done != 1) std::_Exit(3);
          slow += !atHand;
        }
        const bool lastAtHand = atHand;
        const dos::Error past = WriteAsStream(handle, "y", 1, done, &atHand);
        std::fprintf(stderr, "last at hand %d, past at hand %d error %d done %u, few slow %d", lastAtHand, atHand, past,
                     done, slow < 10);
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^last at hand 1, past at hand 0 error 0 done 0, few slow 1$");
#endif
}

// The size that a seek from the end finds counts the bytes written at hand,
// through the writing handle and through any other on the file.
TEST_F(FileCallsTest, SizeAndSeekFromTheEndCountTheWritesAtHand) {
  const bool reserves = HostReservesSpace();
  dos::Install(host());
  Handle writer = -1, other = -1;
  ASSERT_EQ(dos::System().Create("C:\\WORK\\Z.BIN", writer), dos::kOk);
  EXPECT_FALSE(StreamWrite(writer, "abc"));
  EXPECT_EQ(StreamWrite(writer, "de"), reserves);
  EXPECT_EQ(StreamWrite(writer, "f"), reserves);
  EXPECT_EQ(SeekTo(writer, dos::kFromEnd, 0), 6);
  EXPECT_EQ(StreamWrite(writer, "gh"), reserves) << "the seek left the writes where they were";
  ASSERT_EQ(dos::System().Open("C:\\WORK\\Z.BIN", dos::kRead, other), dos::kOk);
  EXPECT_EQ(SeekTo(other, dos::kFromEnd, 0), 8);
  EXPECT_EQ(StreamWrite(writer, "ij"), reserves);
  EXPECT_EQ(SeekTo(other, dos::kFromEnd, -3), 7);
  EXPECT_EQ(StreamRead(other, 3), "hij");
  EXPECT_EQ(SeekTo(writer, dos::kFromStart, 1), 1);
  EXPECT_FALSE(StreamWrite(writer, "X"));
  EXPECT_EQ(SeekTo(writer, dos::kFromEnd, 0), 10) << "an overwrite inside the file leaves its size";
  EXPECT_EQ(dos::System().Close(other), dos::kOk);
  EXPECT_EQ(dos::System().Close(writer), dos::kOk);
  EXPECT_EQ(unit::ReadHost(work() / "Z.BIN"), "aXcdefghij");
}

// A file closed after writes at hand holds every byte, across write-behind
// buffers and reservations; almost every write was made at hand.
TEST_F(FileCallsTest, AFileClosedAfterWritesAtHandHoldsEveryByte) {
  const bool reserves = HostReservesSpace();
  dos::Install(host());
  Handle handle = -1;
  ASSERT_EQ(dos::System().Create("C:\\WORK\\C.BIN", handle), dos::kOk);
  const std::string content = Pattern(300000, 5);
  std::size_t written = 0;
  int calls = 0, atHand = 0;
  for (std::uint16_t count = 1; written < content.size(); count = static_cast<std::uint16_t>(count % 255 + 1)) {
    const std::size_t take = std::min<std::size_t>(count, content.size() - written);
    atHand += StreamWrite(handle, std::string_view(content).substr(written, take));
    ++calls;
    written += take;
  }
  EXPECT_EQ(dos::System().Close(handle), dos::kOk);
  EXPECT_TRUE(unit::SameBytes(content, unit::ReadHost(work() / "C.BIN")));
  if (reserves) {
    EXPECT_GT(atHand, calls * 9 / 10);
  }
}

}  // namespace
}  // namespace zelm
