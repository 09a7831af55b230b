// Read and write by handle: straight into the host DOS when it is the
// installed one, through the interface when a wrapper is installed. The same
// calls give the same results both ways, and a wrapper sees every one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_calls.h"
#include "platform/host.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

using dos::Error;
using dos::Handle;

class FileCallsTest : public unit::DosWorld {
 protected:
  // Whether the host holds disk space ahead of a file's end at all: bytes
  // wait behind only in space held for them.
  bool HostReservesSpace() {
    dos::host::File file = dos::host::kNoFile;
    const std::string probe = unit::HostString(work() / "PROBE");
    if (dos::host::Open(probe, dos::host::Mode::kCutOrCreate, file) != dos::host::Failure::kNone) return false;
    const bool reserves = dos::host::Reserve(file, 0, 4096) == dos::host::Failure::kNone;
    dos::host::Close(file);
    dos::host::Remove(probe);
    return reserves;
  }

  // What a run of reads and writes gave back, in order: written through one
  // handle, read at once through another, overwritten behind the reader,
  // read past the end, and called with handles that cannot serve.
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
      const Error written = dos::WriteFile(writer, record.data(), count, done);
      note("write", written, done);
      if (i % 250 == 0) {
        const Error error = dos::ReadFile(reader, bytes, 40, done);
        note("read " + std::string(bytes, done), error, done);
      }
    }
    std::int32_t position = 0;
    EXPECT_EQ(dos.Seek(writer, dos::kFromStart, 10, position), dos::kOk);
    Error error = dos::WriteFile(writer, "XYZ", 3, done);
    note("write XYZ", error, done);
    EXPECT_EQ(dos.Seek(reader, dos::kFromStart, 8, position), dos::kOk);
    error = dos::ReadFile(reader, bytes, 7, done);
    note("read " + std::string(bytes, done), error, done);
    EXPECT_EQ(dos.Seek(reader, dos::kFromEnd, -5, position), dos::kOk);
    error = dos::ReadFile(reader, bytes, 50, done);
    note("read at the end " + std::string(bytes, done), error, done);
    error = dos::ReadFile(99, bytes, 1, done);
    note("read a handle not open", error, done);
    error = dos::WriteFile(reader, "x", 1, done);
    note("write through a reader", error, done);
    EXPECT_EQ(dos.Close(reader), dos::kOk);
    EXPECT_EQ(dos.Close(writer), dos::kOk);
    error = dos::ReadFile(reader, bytes, 1, done);
    note("read a closed handle", error, done);
    return out;
  }
};

TEST_F(FileCallsTest, TheHostDosInstalledIsCalledDirectlyAWrapperThroughTheInterface) {
  dos::Install(host());
  EXPECT_EQ(dos::InstalledHost(), &host());
  dos::Install(counting());
  EXPECT_EQ(dos::InstalledHost(), nullptr);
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

}  // namespace
}  // namespace zelm
