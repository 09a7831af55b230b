// Streams on DOS files, unbuffered and buffered.
#include "streams/file_stream.h"

#include <algorithm>
#include <cstring>

#include "compat/for_overwrite.h"
#include "dos/file_calls.h"

namespace zelm {

namespace {
dos::Dos& Dos() { return dos::System(); }
std::int16_t Detail(dos::Error error) { return static_cast<std::int16_t>(error); }
}  // namespace

// A high byte of 0x3C in `mode` selects Create; otherwise the low byte is the access for Open.
// After a failure the handle is -1, which keeps Close and the destructor from closing anything.
FileStream::FileStream(std::string_view name, std::uint16_t mode) {
  const dos::Error error = (mode >> 8) == 0x3C
                               ? Dos().Create(name, handle)
                               : Dos().Open(name, static_cast<dos::Access>(mode & 0xFF), handle);
  if (error != dos::kOk) {
    ReportError(StatusOpenFailed, Detail(error));
    handle = -1;
  }
}

FileStream::FileStream(dos::Error failure) { ReportError(StatusOpenFailed, Detail(failure)); }

// The result of this close is dropped. A caller that needs it calls Close first, which sets the
// handle to -1 so that it is not closed twice.
FileStream::~FileStream() {
  if (handle != -1) Dos().Close(handle);
}

void FileStream::Close() {
  if (handle == -1) return;
  const dos::Error error = Dos().Close(handle);
  handle = -1;
  // An earlier error is kept rather than replaced by the one from closing.
  if (error != dos::kOk && status == StatusOk) ReportError(StatusAccessFailed, Detail(error));
}

// Whatever ReadAtHand does not serve goes through ReadThroughDos, and so does a read on a failed
// stream, because the destination must still be zeroed.
void FileStream::ReadBytes(void* destination, std::uint16_t count) {
  if (status != StatusOk || !dos::ReadAtHand(handle, destination, count)) ReadThroughDos(destination, count);
}

// Success is the one path that returns early. A DOS error, a short read or an already failed
// stream clears all `count` bytes, including those that did arrive, so the caller never works on
// leftover memory.
void FileStream::ReadThroughDos(void* destination, std::uint16_t count) {
  if (status == StatusOk) {
    std::uint16_t done = 0;
    const dos::Error error = dos::ReadFile(handle, destination, count, done);
    if (error != dos::kOk) {
      ReportError(StatusAccessFailed, Detail(error));
    } else if (done < count) {
      ReportError(StatusPastEnd, 0);
    } else {
      return;
    }
  }
  std::memset(destination, 0, count);
}

void FileStream::WriteBytes(const void* source, std::uint16_t count) {
  if (status == StatusOk && !dos::WriteAtHand(handle, source, count)) WriteThroughDos(source, count);
}

void FileStream::WriteThroughDos(const void* source, std::uint16_t count) {
  std::uint16_t done = 0;
  const dos::Error error = dos::WriteFile(handle, source, count, done);
  if (error != dos::kOk) {
    ReportError(StatusAccessFailed, Detail(error));
  } else if (done < count) {
    // DOS reports a full disk as a successful write of fewer bytes, hence a status of its own.
    ReportError(StatusShortWrite, 0);
  }
}

void FileStream::SeekTo(std::int32_t position) {
  if (status != StatusOk) return;
  std::int32_t moved;
  // A negative target is clamped, so -5 seeks to 0.
  const dos::Error error = Dos().Seek(handle, dos::kFromStart, std::max(position, 0), moved);
  if (error != dos::kOk) ReportError(StatusAccessFailed, Detail(error));
}

std::int32_t FileStream::Position() {
  if (status != StatusOk) return -1;
  std::int32_t position;
  const dos::Error error = Dos().Seek(handle, dos::kFromCurrent, 0, position);
  if (error != dos::kOk) {
    ReportError(StatusAccessFailed, Detail(error));
    return -1;
  }
  return position;
}

// Finds the length by seeking to the end, then returns to the remembered position so that the next
// read or write is not displaced.
std::int32_t FileStream::Size() {
  if (status != StatusOk) return -1;
  std::int32_t remembered = 0, size = 0, back;
  Dos().Seek(handle, dos::kFromCurrent, 0, remembered);
  Dos().Seek(handle, dos::kFromEnd, 0, size);
  const dos::Error error = Dos().Seek(handle, dos::kFromStart, remembered, back);
  if (error != dos::kOk) {
    ReportError(StatusAccessFailed, Detail(error));
    return -1;
  }
  return size;
}

void FileStream::Truncate() {
  if (status != StatusOk) return;
  std::uint16_t done;
  // In DOS a write of zero bytes cuts the file at its current position.
  const dos::Error error = Dos().Write(handle, nullptr, 0, done);
  if (error != dos::kOk) ReportError(StatusAccessFailed, Detail(error));
}

BufferedFileStream::BufferedFileStream(std::string_view name, std::uint16_t mode, std::uint16_t size)
    : FileStream(name, mode), bufferSize(size) {
  if (size == 0) {
    ReportError(StatusOpenFailed, 0);
    return;
  }
  buffer = MakeForOverwrite<unsigned char[]>(size);
}

// Must flush here: the base destructor closes the handle and knows nothing of the buffer.
BufferedFileStream::~BufferedFileStream() { Flush(); }

void BufferedFileStream::Close() {
  Flush();
  FileStream::Close();
}

// bufferEnd tells the two uses of the buffer apart. Above 0 it holds read-ahead, with bufferPos
// the next byte to deliver; at 0 it holds bufferPos bytes not yet written. `purpose` names what
// comes next: contents that suit it stay, others are written out or given back by a seek.
bool BufferedFileStream::SettleBuffer(Settle purpose) {
  // Empty, or read to the end: the DOS position is already right. Resetting both to 0 lets a write
  // start, as write-behind needs bufferEnd at 0.
  if (bufferPos == bufferEnd) {
    bufferPos = bufferEnd = 0;
    return true;
  }
  if (bufferEnd == 0) {  // write-behind
    if (purpose == Settle::ForWriting) return true;
    std::uint16_t done = 0;
    const dos::Error error = dos::WriteFile(handle, buffer.get(), bufferPos, done);
    if (error != dos::kOk) {
      ReportError(StatusAccessFailed, Detail(error));
    } else if (done < bufferPos) {
      ReportError(StatusShortWrite, 0);
    }
    bufferPos = bufferEnd = 0;
    return status == StatusOk;
  }
  // read-ahead
  if (purpose == Settle::ForReading) return true;
  std::int32_t moved;
  // DOS stands at the end of the read-ahead, so it moves back over the unread part: with bufferEnd
  // 512 and bufferPos 100, by 412 bytes.
  Dos().Seek(handle, dos::kFromCurrent, -static_cast<std::int32_t>(bufferEnd - bufferPos), moved);
  bufferPos = bufferEnd = 0;
  return status == StatusOk;
}

void BufferedFileStream::ReadBytes(void* destination, std::uint16_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  if (status != StatusOk || !SettleBuffer(Settle::ForReading)) {
    std::memset(out, 0, count);
    return;
  }
  std::uint16_t delivered = 0;
  // One request may span several refills. With 12 bytes left of a 512-byte buffer, a read of 40
  // takes those 12, refills and takes 28 more. If the file ends first, the whole destination is
  // cleared, not just the tail.
  while (delivered < count) {
    if (bufferPos < bufferEnd) {
      const std::uint16_t taken = std::min<std::uint16_t>(count - delivered, bufferEnd - bufferPos);
      std::memcpy(out + delivered, buffer.get() + bufferPos, taken);
      bufferPos = static_cast<std::uint16_t>(bufferPos + taken);
      delivered = static_cast<std::uint16_t>(delivered + taken);
      continue;
    }
    std::uint16_t got = 0;
    const dos::Error error = dos::ReadFile(handle, buffer.get(), bufferSize, got);
    bufferPos = 0;
    bufferEnd = got;
    if (error != dos::kOk || got == 0) {
      if (error != dos::kOk) {
        ReportError(StatusAccessFailed, Detail(error));
      } else {
        ReportError(StatusPastEnd, 0);
      }
      std::memset(out, 0, count);
      return;
    }
  }
}

void BufferedFileStream::WriteBytes(const void* source, std::uint16_t count) {
  if (status != StatusOk || !SettleBuffer(Settle::ForWriting)) return;
  const auto* in = static_cast<const unsigned char*>(source);
  std::uint16_t stored = 0;
  while (stored < count) {
    // bufferEnd is 0 here, so ForReading makes SettleBuffer write the full buffer out. ForWriting
    // would keep it, and the loop would copy nothing for ever.
    if (bufferPos == bufferSize && !SettleBuffer(Settle::ForReading)) return;
    const std::uint16_t taken = std::min<std::uint16_t>(count - stored, bufferSize - bufferPos);
    std::memcpy(buffer.get() + bufferPos, in + stored, taken);
    bufferPos = static_cast<std::uint16_t>(bufferPos + taken);
    stored = static_cast<std::uint16_t>(stored + taken);
  }
}

std::int32_t BufferedFileStream::Position() {
  const std::int32_t position = FileStream::Position();
  if (position < 0) return position;
  // One formula serves both uses: read-ahead with DOS at 512, bufferEnd 512 and bufferPos 100
  // gives 100; 20 unwritten bytes with DOS at 1000 give 1020.
  return position - bufferEnd + bufferPos;
}

std::int32_t BufferedFileStream::Size() {
  // Bytes still waiting in the buffer would otherwise be missing from the length.
  Flush();
  return FileStream::Size();
}

void BufferedFileStream::SeekTo(std::int32_t target) {
  // Needs the raw DOS position, which marks the end of the read-ahead, so it calls the base
  // version rather than its own.
  const std::int32_t position = FileStream::Position();
  if (position < 0) return;
  // The distance back, in a type wide enough for any two 32-bit positions:
  // far targets of either sign simply lie outside the buffer.
  const std::int64_t back = std::int64_t{position} - target;
  // A target inside the read-ahead only moves bufferPos: from 512 with bufferEnd 512, target 100
  // gives back 412 and bufferPos 100. Write-behind has bufferEnd 0 and so never passes this test.
  if (back > 0 && back < 65536 && back <= bufferEnd) {
    bufferPos = static_cast<std::uint16_t>(bufferEnd - back);
    return;
  }
  Flush();
  FileStream::SeekTo(target);
}

void BufferedFileStream::Flush() {
  if (status == StatusOk) SettleBuffer(Settle::Fully);
}

void BufferedFileStream::Truncate() {
  // Flushing brings the DOS position to the stream's logical one, which is where the cut must
  // fall.
  Flush();
  FileStream::Truncate();
}

}  // namespace zelm
