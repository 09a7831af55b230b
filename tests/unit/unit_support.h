// Fixtures of the unit tests: a DOS world on fresh temporary directories
// (C: and D:, with C:\WORK current), a DOS wrapper that counts the calls
// made through it, host file helpers, hex byte strings, the one-time
// registration of the data model's stream types, and a stream world that
// reads and writes the data model through real files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/format_level.h"
#include "model/lists.h"
#include "model/registrations.h"
#include "dos/dos.h"
#include "dos/dos_wrapper.h"
#include "host_dos/host_dos.h"
#include "memory_dos/memory_dos.h"
#include "streams/file_stream.h"
#include "streams/registry.h"

namespace zelm::unit {

namespace fs = std::filesystem;

// "26 4E 00 01" -> those four bytes; blanks separate the pairs.
inline std::string Hex(std::string_view pairs) {
  std::string bytes;
  int high = -1;
  for (char c : pairs) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  return bytes;
}

// Bytes as "26 4E 00" for failure messages.
inline std::string ShowHex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string shown;
  for (unsigned char b : bytes) {
    if (!shown.empty()) shown += ' ';
    shown += digits[b >> 4];
    shown += digits[b & 15];
  }
  return shown;
}

inline ::testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected (" << expected.size() << " bytes) " << ShowHex(expected)
                                       << "\n  actual (" << actual.size() << " bytes) " << ShowHex(actual);
}

inline std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHost(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A host path as the DOS layer takes it: UTF-8, '/' between names.
inline std::string HostString(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return {text.begin(), text.end()};
}

// The names in a host directory, sorted.
inline std::vector<std::string> Listing(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(HostString(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh host directory, removed with everything below it.
class TempDir {
 public:
  TempDir() : TempDir(fs::temp_directory_path()) {}
  // Below another directory than the temporary one.
  explicit TempDir(const fs::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A DOS that forwards to another and counts the file calls made through it.
class CountingDos final : public dos::DosWrapper {
 public:
  struct SeekCall {
    dos::Origin origin;
    std::int32_t offset;
  };

  explicit CountingDos(dos::Dos& inner) : DosWrapper(inner) {}

  std::vector<std::uint16_t> reads;   // count asked for, per Read call
  std::vector<std::uint16_t> writes;  // count given, per Write call
  std::vector<SeekCall> seeks;
  int closes = 0;
  int opens = 0;

  void Reset() {
    reads.clear();
    writes.clear();
    seeks.clear();
    closes = 0;
    opens = 0;
  }
  // Seeks that move the file position (a query is a move by 0 from the current position).
  int Moves() const {
    int moves = 0;
    for (const SeekCall& call : seeks)
      if (!(call.origin == dos::kFromCurrent && call.offset == 0)) ++moves;
    return moves;
  }

  dos::Error Create(std::string_view path, dos::Handle& handle) override {
    ++opens;
    return DosWrapper::Create(path, handle);
  }
  dos::Error Open(std::string_view path, dos::Access access, dos::Handle& handle) override {
    ++opens;
    return DosWrapper::Open(path, access, handle);
  }
  dos::Error Read(dos::Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) override {
    reads.push_back(count);
    return DosWrapper::Read(handle, buffer, count, done);
  }
  dos::Error Write(dos::Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override {
    writes.push_back(count);
    return DosWrapper::Write(handle, buffer, count, done);
  }
  dos::Error Seek(dos::Handle handle, dos::Origin origin, std::int32_t offset, std::int32_t& position) override {
    seeks.push_back({origin, offset});
    return DosWrapper::Seek(handle, origin, offset, position);
  }
  dos::Error Close(dos::Handle handle) override {
    ++closes;
    return DosWrapper::Close(handle);
  }
};

// C: and D: on fresh temporary directories; C: is current with C:\WORK
// (host WORK) as its current directory, D: at its root. Every DOS call of
// the test goes through `counting`, which forwards to `host`.
class DosWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(c() / "WORK");
    dos::HostDosConfig config;
    config.drives['C'] = HostString(c());
    config.drives['D'] = HostString(d());
    config.currentDrive = 'C';
    config.currentDirectories['C'] = "WORK";
    host_ = std::make_unique<dos::HostDos>(config);
    counting_ = std::make_unique<CountingDos>(*host_);
    installed_ = std::make_unique<dos::ScopedDos>(*counting_);
  }
  void TearDown() override { installed_.reset(); }

  const fs::path& c() const { return cRoot_.path(); }
  const fs::path& d() const { return dRoot_.path(); }
  fs::path work() const { return c() / "WORK"; }
  dos::HostDos& host() { return *host_; }
  CountingDos& counting() { return *counting_; }

  // The file position of an open handle, asked of the host DOS directly.
  std::int32_t HandlePosition(dos::Handle handle) {
    std::int32_t position = -1;
    EXPECT_EQ(host().Seek(handle, dos::kFromCurrent, 0, position), dos::kOk);
    return position;
  }

 private:
  TempDir cRoot_;
  TempDir dRoot_;
  std::unique_ptr<dos::HostDos> host_;
  std::unique_ptr<CountingDos> counting_;
  std::unique_ptr<dos::ScopedDos> installed_;
};

// C: and D: in memory; C: is current with C:\WORK as its current directory.
// Every DOS call of the test goes through `counting`, which forwards to
// `memory`. Files are named by DOS paths, relative ones in C:\WORK.
class MemoryWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory_.PutDirectory("C:\\WORK"));
    ASSERT_EQ(memory_.ChangeDirectory("C:\\WORK"), dos::kOk);
  }

  dos::MemoryDos& memory() { return memory_; }
  CountingDos& counting() { return counting_; }

  void PutFile(std::string_view path, std::string_view bytes) { ASSERT_TRUE(memory_.PutFile(path, bytes)) << path; }
  // The bytes of a file; empty, and a failure, where there is none.
  std::string FileBytes(std::string_view path) {
    const std::optional<std::string> bytes = memory_.FileBytes(path);
    EXPECT_TRUE(bytes.has_value()) << "no file " << path;
    return bytes.value_or(std::string());
  }
  bool Exists(std::string_view path) { return memory_.FileBytes(path).has_value(); }
  void MakeReadOnly(std::string_view path) { ASSERT_TRUE(memory_.SetReadOnly(path, true)) << path; }
  // The names in C:\WORK, in byte order.
  std::vector<std::string> WorkNames() { return memory_.Names("C:\\WORK").value_or(std::vector<std::string>{}); }
  // The file position of an open handle, asked of the DOS in memory directly.
  std::int32_t HandlePosition(dos::Handle handle) {
    std::int32_t position = -1;
    EXPECT_EQ(memory_.Seek(handle, dos::kFromCurrent, 0, position), dos::kOk);
    return position;
  }
  // C:\WORK empty again.
  void ClearWork() {
    ASSERT_TRUE(memory_.Remove("C:\\WORK"));
    ASSERT_TRUE(memory_.PutDirectory("C:\\WORK"));
  }

 private:
  dos::MemoryDos memory_{"CD"};
  CountingDos counting_{memory_};
  dos::ScopedDos installed_{counting_};
};

// The configuration this process would run with, but with C: on `root` and
// no current directories, the process started as a program starts; for the
// child of a death test.
inline dos::HostDosConfig ProcessConfigWithC(const fs::path& root) {
  dos::host::StartProcess();
  dos::HostDosConfig config = dos::HostDos::ForProcess(0, nullptr);
  config.lockProgramDirectory = false;
  config.ownDirectories.clear();
  config.drives['C'] = HostString(root);
  config.currentDirectories.clear();
  return config;
}

#if !defined(_WIN32)
// No file of this process grows past `bytes`: a disk that is full there.
// For the child of a death test only. Windows sets no such limit.
void LimitFileSize(std::uint64_t bytes);
#endif

// No write permission bit left: read-only to DOS (on Windows the read-only
// attribute).
void MakeReadOnly(const fs::path& path);

// The four stream types of the data model, registered once per process in
// the converter's order.
inline void RegisterModelTypes() {
  static const bool registered = [] {
    RegisterModelStreamTypes();
    return true;
  }();
  (void)registered;
}

// A DOS world in memory with the data model's stream types registered; the
// format level in force before a test is restored after it. Streams read
// from C:\WORK\IN.BIN and write to C:\WORK\OUT.BIN.
class StreamWorld : public MemoryWorld {
 protected:
  void SetUp() override {
    MemoryWorld::SetUp();
    RegisterModelTypes();
    savedLevel_ = FormatLevel;
  }
  void TearDown() override {
    FormatLevel = savedLevel_;
    MemoryWorld::TearDown();
  }
  // A stream reading the given bytes from a file.
  std::unique_ptr<FileStream> Reading(std::string_view bytes) {
    PutFile("IN.BIN", bytes);
    auto stream = std::make_unique<FileStream>("C:\\WORK\\IN.BIN", ModeOpenRead);
    EXPECT_EQ(stream->status, StatusOk);
    return stream;
  }
  // The bytes that `write` puts into a new file. With `status` the stream's
  // status after the write is handed back; without it, it must be StatusOk.
  template <class Write>
  std::string Written(Write write, std::int16_t* status = nullptr, std::int16_t* detail = nullptr) {
    {
      FileStream stream("C:\\WORK\\OUT.BIN", ModeCreate);
      EXPECT_EQ(stream.status, StatusOk);
      write(stream);
      if (status != nullptr) {
        *status = stream.status;
      } else {
        EXPECT_EQ(stream.status, StatusOk);
      }
      if (detail != nullptr) *detail = stream.errorDetail;
    }
    return FileBytes("OUT.BIN");
  }

 private:
  std::uint16_t savedLevel_ = LevelNew;
};

// The pattern of a death test's message for run-time error `code`. On
// Windows the test framework reads the child's standard error as text, so
// the message's "\r\n" reaches the pattern as "\n" there.
inline std::string RunErrorPattern(int code) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", code);
#if defined(_WIN32)
  const char* const lineEnd = "\n";
#else
  const char* const lineEnd = "\r\n";
#endif
  return std::string("^Runtime error ") + number + " at 0000:0000\\." + lineEnd + "$";
}

// Inside a death test: what the program writes to standard output goes to
// standard error, where the death test's pattern looks.
void StandardOutputToError();

}  // namespace zelm::unit
