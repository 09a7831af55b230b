// The space of written bytes: the host holds it before a DOS write returns,
// the reservation runs ahead of the writes, and what is left of it beyond
// the file's last block has gone back when the close returns, before the
// file takes its name. Where reserving
// fills the space at once (a file system in memory), it runs only a little
// ahead. The files are real files of the host's temporary directory and, for
// the file system in memory, of /dev/shm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <linux/magic.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "unit/unit_support.h"

namespace zelm {
namespace {

namespace fs = std::filesystem;
using unit::ReadHost;
using unit::TempDir;

constexpr std::uint16_t kChunk = 200;  // a stream's small writes, as the converter makes them

// The space the host holds for the files of a directory: the file being
// written is the one host file there, whatever name it has while open.
std::int64_t Held(const fs::path& directory, std::int64_t* block = nullptr) {
  std::int64_t held = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    struct stat status {};
    EXPECT_EQ(::stat(entry.path().c_str(), &status), 0);
    held += static_cast<std::int64_t>(status.st_blocks) * 512;
    if (block != nullptr) *block = status.st_blksize;
  }
  return held;
}

std::int64_t RoundUp(std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit * unit; }

// What the host held while a file of `size` bytes was written in small DOS
// writes, and after its close.
struct SpaceSeen {
  std::int64_t leastBeyondWritten = INT64_MAX;  // held minus bytes reported written, at its least
  std::int64_t mostAhead = 0;                   // held beyond the last block written, at its most
  std::int64_t mostHeld = 0;
  std::int64_t heldAfterClose = 0;
  std::int64_t block = 0;
};

// Writes C:\<directory>\F.BIN through `host`, the one file of that directory.
SpaceSeen WriteFile(dos::HostDos& host, const fs::path& root, const std::string& directory, std::int64_t size,
                    std::string& content) {
  fs::create_directories(root / directory);
  const std::string name = "C:\\" + directory + "\\F.BIN";
  SpaceSeen seen;
  dos::Handle handle = -1;
  EXPECT_EQ(host.Create(name, handle), dos::kOk);
  std::int64_t written = 0;
  while (written < size) {
    char bytes[kChunk];
    const auto count = static_cast<std::uint16_t>(std::min<std::int64_t>(kChunk, size - written));
    for (std::uint16_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('a' + (written + i) % 23);
    std::uint16_t done = 0;
    EXPECT_EQ(host.Write(handle, bytes, count, done), dos::kOk);
    EXPECT_EQ(done, count);
    written += done;
    const std::int64_t held = Held(root / directory, &seen.block);
    seen.leastBeyondWritten = std::min(seen.leastBeyondWritten, held - written);
    seen.mostAhead = std::max(seen.mostAhead, held - RoundUp(written, seen.block));
    seen.mostHeld = std::max(seen.mostHeld, held);
  }
  EXPECT_EQ(host.Close(handle), dos::kOk);
  seen.heldAfterClose = Held(root / directory);  // the file under its own name, as the close left it
  content = ReadHost(root / directory / "F.BIN");
  return seen;
}

dos::HostDosConfig DriveC(const fs::path& root) {
  dos::HostDosConfig config;
  config.drives['C'] = root.string();
  return config;
}

// One file written by a DOS of its own.
SpaceSeen WriteFile(const fs::path& root, std::int64_t size, std::string& content) {
  dos::HostDos host(DriveC(root));
  return WriteFile(host, root, "WORK", size, content);
}

std::string Expected(std::int64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (std::int64_t i = 0; i < size; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 23);
  return bytes;
}

// Sizes inside the first step, at its end, just past it, and of the
// converter's typical and largest test files.
constexpr std::int64_t kSizes[] = {1, 3415, 4096, 4097, 70000, 590294};

TEST(DiskSpace, HeldBeforeEachWriteReturnsAndGivenBackBeyondTheLastBlock) {
  for (const std::int64_t size : kSizes) {
    TempDir root;
    std::string content;
    const SpaceSeen seen = WriteFile(root.path(), size, content);
    EXPECT_EQ(content, Expected(size)) << size;
    EXPECT_GE(seen.leastBeyondWritten, 0) << "bytes reported written without their space, size " << size;
    // One block more at the most: the host's own bookkeeping of a larger file.
    EXPECT_LE(seen.heldAfterClose, RoundUp(size, seen.block) + seen.block) << "space kept beyond the end, size " << size;
  }
}

// A file written after one of its own size reserves its space at once: the
// host never holds more for it than its own blocks (and one of the host's
// bookkeeping), so nothing has to go back at its close. So too where
// reserving fills the space: the file fills what was reserved.
TEST(DiskSpace, AFileLikeTheLastOneIsReservedToItsSize) {
  constexpr std::int64_t kSize = 590294;  // the converter's largest test file
  struct statfs volume {};
  const bool inMemory = ::statfs("/dev/shm", &volume) == 0 && volume.f_type == TMPFS_MAGIC;
  for (const bool memory : {false, true}) {
    if (memory && !inMemory) continue;
    TempDir root(memory ? fs::path("/dev/shm") : fs::temp_directory_path());
    dos::HostDos host(DriveC(root.path()));
    std::string first, second;
    WriteFile(host, root.path(), "ONE", kSize, first);
    const SpaceSeen seen = WriteFile(host, root.path(), "TWO", kSize, second);
    EXPECT_EQ(second, Expected(kSize)) << memory;
    EXPECT_GE(seen.leastBeyondWritten, 0) << "bytes reported written without their space, in memory " << memory;
    EXPECT_LE(seen.mostHeld, RoundUp(kSize, seen.block) + seen.block)
        << "reserved beyond the file's own size, in memory " << memory;
    EXPECT_LE(seen.heldAfterClose, RoundUp(kSize, seen.block) + seen.block) << memory;
  }
}

// A cut gives the space past it back to the host, reserved space too: what
// is written after it has its space held again before each write returns.
TEST(DiskSpace, AfterACutWrittenBytesHaveTheirSpaceAgain) {
  TempDir root;
  fs::create_directories(root.path() / "WORK");
  dos::HostDosConfig config;
  config.drives['C'] = root.path().string();
  dos::HostDos host(config);
  dos::Handle handle = -1;
  ASSERT_EQ(host.Create("C:\\WORK\\F.BIN", handle), dos::kOk);
  const std::string bytes(kChunk, 'x');
  std::uint16_t done = 0;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(host.Write(handle, bytes.data(), kChunk, done), dos::kOk);
  std::int32_t position = 0;
  ASSERT_EQ(host.Seek(handle, dos::kFromStart, 100, position), dos::kOk);
  ASSERT_EQ(host.Write(handle, nullptr, 0, done), dos::kOk);  // cut at 100
  std::int64_t least = INT64_MAX;
  for (std::int64_t written = 100; written < 20000;) {
    ASSERT_EQ(host.Write(handle, bytes.data(), kChunk, done), dos::kOk);
    written += done;
    least = std::min(least, Held(root.path() / "WORK") - written);
  }
  EXPECT_GE(least, 0) << "bytes reported written without their space";
  EXPECT_EQ(host.Close(handle), dos::kOk);
  EXPECT_EQ(fs::file_size(root.path() / "WORK" / "F.BIN"), 100u + 100u * kChunk);
}

// A file system in memory fills what is reserved: the reservation stays
// within 64 KiB of the bytes written, and nothing is left beyond the end.
TEST(DiskSpace, InMemoryTheReservationRunsOnlyALittleAhead) {
  struct statfs volume {};
  if (::statfs("/dev/shm", &volume) != 0 || volume.f_type != TMPFS_MAGIC) GTEST_SKIP() << "no tmpfs at /dev/shm";
  for (const std::int64_t size : kSizes) {
    TempDir root(fs::path("/dev/shm"));
    std::string content;
    const SpaceSeen seen = WriteFile(root.path(), size, content);
    EXPECT_EQ(content, Expected(size)) << size;
    EXPECT_GE(seen.leastBeyondWritten, 0) << "bytes reported written without their space, size " << size;
    EXPECT_LE(seen.mostAhead, 64 * 1024) << size;
    EXPECT_EQ(seen.heldAfterClose, RoundUp(size, seen.block)) << size;
  }
}

// However the DOS layer ends, its end as an object or the program's exit,
// no closed file keeps reserved space.
TEST(DiskSpaceDeathTest, EveryEndWaitsForTheSpaceToGoBack) {
  constexpr std::int64_t kSize = 70000;
  const auto writeFiles = [](const fs::path& root) {
    fs::create_directories(root / "WORK");
    dos::HostDosConfig config;
    config.drives['C'] = root.string();
    auto host = std::make_unique<dos::HostDos>(config);
    const std::string bytes(kChunk, 'x');
    std::vector<dos::Handle> handles(20);
    for (std::size_t file = 0; file < handles.size(); ++file) {
      if (host->Create("C:\\WORK\\F." + std::to_string(file), handles[file]) != dos::kOk) std::_Exit(2);
      std::uint16_t done = 0;
      for (std::int64_t written = 0; written < kSize; written += kChunk)
        host->Write(handles[file], bytes.data(), kChunk, done);
    }
    for (const dos::Handle handle : handles)
      if (host->Close(handle) != dos::kOk) std::_Exit(3);
    return host;
  };
  const auto heldBeyond = [](const fs::path& root) {
    std::int64_t beyond = 0, block = 0;
    for (const auto& entry : fs::directory_iterator(root / "WORK")) {
      const std::int64_t size = static_cast<std::int64_t>(fs::file_size(entry.path()));
      struct stat status {};
      ::stat(entry.path().c_str(), &status);
      block = status.st_blksize;
      beyond += static_cast<std::int64_t>(status.st_blocks) * 512 - RoundUp(size, block);
    }
    return beyond / std::max<std::int64_t>(block, 1);  // in blocks
  };
  {
    TempDir root;
    writeFiles(root.path()).reset();
    EXPECT_LE(heldBeyond(root.path()), 20) << "blocks held beyond the ends after the DOS ended";
  }
  TempDir root;
  EXPECT_EXIT(writeFiles(root.path())->Exit(0), ::testing::ExitedWithCode(0), "");
  EXPECT_LE(heldBeyond(root.path()), 20) << "blocks held beyond the ends after the program's exit";
}

}  // namespace
}  // namespace zelm
