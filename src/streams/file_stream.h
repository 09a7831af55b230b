// Streams on DOS files: `FileStream`, one DOS call per operation, and
// `BufferedFileStream`, with read-ahead and write-behind through a buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "dos/dos.h"
#include "streams/object_stream.h"

namespace zelm {

// Open modes: the DOS function in the high byte, the access in the low byte.
inline constexpr std::uint16_t ModeCreate = 0x3C00;
inline constexpr std::uint16_t ModeOpenRead = 0x3D00;
inline constexpr std::uint16_t ModeOpenReadWrite = 0x3D02;

class FileStream : public ObjectStream {
 public:
  // Opens or creates the file; a failure shows in `status`.
  FileStream(std::string_view name, std::uint16_t mode);
  // A stream on no file: it failed to open with this DOS error.
  explicit FileStream(dos::Error failure);
  ~FileStream() override;  // closes the file

  // Closes the file now (waiting bytes first, for a buffered stream). A
  // close that fails records StatusAccessFailed, unless a failure is already
  // recorded: a file that cannot be closed may not have been written.
  virtual void Close();

  std::int32_t Position() override;
  std::int32_t Size() override;
  void ReadBytes(void* destination, std::uint16_t count) override;
  void SeekTo(std::int32_t position) override;
  void Truncate() override;
  void WriteBytes(const void* source, std::uint16_t count) override;

  dos::Handle handle = -1;

 private:
  // A call that the cursor of the host DOS could not serve at once, made
  // through the DOS; the failure, if any, in the status. Kept out of line,
  // so that ReadBytes and WriteBytes save no registers for the call at hand.
  [[gnu::noinline]] void ReadThroughDos(void* destination, std::uint16_t count);
  [[gnu::noinline]] void WriteThroughDos(const void* source, std::uint16_t count);
};

class BufferedFileStream : public FileStream {
 public:
  BufferedFileStream(std::string_view name, std::uint16_t mode, std::uint16_t size);
  ~BufferedFileStream() override;  // writes what waits, then closes

  void Close() override;
  void Flush() override;
  std::int32_t Position() override;
  std::int32_t Size() override;
  void ReadBytes(void* destination, std::uint16_t count) override;
  void SeekTo(std::int32_t position) override;
  void Truncate() override;
  void WriteBytes(const void* source, std::uint16_t count) override;

  std::unique_ptr<unsigned char[]> buffer;
  std::uint16_t bufferSize = 0;
  std::uint16_t bufferPos = 0;
  std::uint16_t bufferEnd = 0;

 private:
  enum class Settle { ForWriting, ForReading, Fully };
  // Empties the buffer as far as the purpose needs; false when that failed.
  bool SettleBuffer(Settle purpose);
};

}  // namespace zelm
