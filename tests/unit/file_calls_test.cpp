// Read and write by handle: straight into the host DOS when it is the
// installed one, through the interface when a wrapper is installed. The same
// calls give the same results both ways, and a wrapper sees every one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/file_calls.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

using dos::Error;
using dos::Handle;

class FileCallsTest : public unit::DosWorld {
 protected:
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

}  // namespace
}  // namespace zelm
