// The private copy of a packet: where it lies, made, removed, recovered.
#include "batch/sources.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "batch/host_path.h"
#include "batch/zip_source.h"
#include "host_dos/host.h"
#include "view/contents.h"
#include "view/file_reading.h"
#include "support/paths.h"

namespace fs = std::filesystem;

namespace zelm::batch {

namespace {

// The name is fixed, so a Zelm directory holds one copy at a time, and MakeCopy clears the last
// one before it starts. ShownFromCopy recognises copied files by this same name.
constexpr const char* kCopyDirectory = ".ZELMBATCH-SOURCE";

std::string CopyDirectory(const Places& places) { return HostString(HostPath(places.zelmHost) / kCopyDirectory); }

// Form 3 gives "PACKETS.3". CopyPacketPath and ShownFromCopy both build on this, so the paths made
// and the paths recognised stay in step.
std::string CopyFormDirectory(int form) { return "PACKETS." + std::to_string(form); }

}  // namespace

bool IsCopyDirectory(const std::string& name) { return name == kCopyDirectory || name == kUnpackedDirectory; }

// Two steps up from the packet file: D/PACKETS.3/FILE gives D. The set drops repeats, so packets
// of several forms under one D give it once, and it also supplies the byte order.
std::vector<std::string> SourceDirectories(const std::vector<Candidate>& packets) {
  std::set<std::string> directories;
  for (const Candidate& packet : packets)
    if (packet.fromCopy) directories.insert(HostString(HostPath(packet.host).parent_path().parent_path()));
  return {directories.begin(), directories.end()};
}

std::string SourceMarksDirectory(const dos::HostDos& host, const std::vector<Candidate>& packets) {
  std::set<std::string> holding;
  for (const std::string& directory : SourceDirectories(packets)) {
    const std::string dos = host.HostToDos(directory);
    // A directory without a DOS path cannot be searched, and "?" is a wildcard in DOS, so such a
    // path would not name one directory.
    if (dos.empty() || dos.find('?') != std::string::npos) continue;
    // A drive root already ends in a backslash; another is added only where there is none.
    if (EntryExists(ExpandPath((dos.ends_with('\\') ? dos : dos + "\\") + "MARKS.ZL"), FilesMask))
      holding.insert(directory);
  }
  // With two or more directories holding a MARKS.ZL none is preferred, and the answer is empty
  // just as when there is none.
  return holding.size() == 1 ? *holding.begin() : std::string();
}

bool OnReadOnlyFileSystem(const std::string& directory) { return dos::host::OnReadOnlyVolume(directory); }

std::string CopyPacketPath(const Places& places, int form, const std::string& packetHost) {
  return HostString(HostPath(CopyDirectory(places)) / CopyFormDirectory(form) / HostPath(packetHost).filename());
}

namespace {

using dos::host::Failure;

// Lack of room and the size limit are kept apart from other failures because MakeCopy explains
// each with its own figures.
enum class Copied { kDone, kNoRoom, kTooLarge, kFailed };

// The bytes of a file that the host keeps on the disk, its holes left out.
std::uint64_t DataBytes(const std::string& path) {
  // Used only for the figure in the "no room" message, so errors are not reported: a file that
  // does not open counts as 0, and a failure midway returns the sum so far.
  dos::host::File file = dos::host::kNoFile;
  if (dos::host::Open(path, dos::host::Mode::kRead, file) != Failure::kNone) return 0;
  std::uint64_t bytes = 0;
  for (std::int64_t at = 0, start = 0, end = 0;; at = end) {
    if (dos::host::NextData(file, at, start, end) != Failure::kNone || start >= end) break;
    bytes += static_cast<std::uint64_t>(end - start);
  }
  dos::host::Close(file);
  return bytes;
}

// What a failed write or size of `size` bytes at most means: past the file
// size limit of the process, or no room on the disk.
Copied Unwritten(Failure failure, std::int64_t size) {
  // A write that stored nothing yet reported no error arrives here as kNone and is treated like a
  // full disk. The limit then decides: with a limit of 1000 bytes, a size of 1500 gives kTooLarge
  // and 800 gives kNoRoom.
  if (failure != Failure::kNone && failure != Failure::kDiskFull) return Copied::kFailed;
  return size > dos::host::FileSizeLimit() ? Copied::kTooLarge : Copied::kNoRoom;
}

// Copies the stretches of a file that hold data and gives the copy the same
// size: its holes stay holes, so a sparse tail costs no disk.
Copied CopyStretches(dos::host::File in, dos::host::File out, std::int64_t size) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<char> buffer(kPiece);
  for (std::int64_t at = 0, start = 0, end = 0; at < size; at = end) {
    if (dos::host::NextData(in, at, start, end) != Failure::kNone) return Copied::kFailed;
    if (start >= end) break;
    for (std::int64_t offset = start; offset < end;) {
      std::size_t got = 0;
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(end - offset, kPiece));
      // Reading nothing inside a data stretch counts as a failure; otherwise `offset` would not
      // advance and the loop would not end.
      if (dos::host::ReadAt(in, buffer.data(), count, offset, got) != Failure::kNone || got == 0)
        return Copied::kFailed;
      // A write may store less than asked, so the rest is retried from where it stopped.
      for (std::size_t done = 0; done < got;) {
        std::size_t put = 0;
        const Failure failure = dos::host::WriteAt(out, buffer.data() + done, got - done, offset + done, put);
        if (failure != Failure::kNone || put == 0) return Unwritten(failure, offset + static_cast<std::int64_t>(got));
        done += put;
      }
      offset += static_cast<std::int64_t>(got);
    }
  }
  // Writing ends with the last data stretch, so a hole at the end of the file exists in the copy
  // only once its size is set here.
  const Failure cut = dos::host::Cut(out, size);
  return cut == Failure::kNone ? Copied::kDone : Unwritten(cut, size);
}

// `size` is filled in before the limit is checked, because MakeCopy quotes it when the file is too
// large. That check precedes the creation of the target.
Copied CopyFile(const std::string& from, const std::string& to, std::int64_t& size) {
  dos::host::File in = dos::host::kNoFile, out = dos::host::kNoFile;
  if (dos::host::Open(from, dos::host::Mode::kRead, in) != Failure::kNone) return Copied::kFailed;
  dos::host::Info info;
  Copied copied = dos::host::StatFile(in, info) == Failure::kNone ? Copied::kDone : Copied::kFailed;
  size = info.size;
  if (copied == Copied::kDone && info.size > dos::host::FileSizeLimit()) copied = Copied::kTooLarge;
  if (copied == Copied::kDone && dos::host::Open(to, dos::host::Mode::kCreateNew, out) != Failure::kNone)
    copied = Copied::kFailed;
  if (copied == Copied::kDone) copied = CopyStretches(in, out, info.size);
  if (out != dos::host::kNoFile) {
    // Closing can be the first to report a failed write, so its result counts, but it does not
    // replace an earlier failure.
    const Failure closed = dos::host::Close(out);
    if (copied == Copied::kDone && closed != Failure::kNone) copied = Unwritten(closed, info.size);
  }
  dos::host::Close(in);
  return copied;
}

}  // namespace

// Every failure goes through `fail`, directly or by way of `noRoom`, and so removes the partial
// copy.
bool MakeCopy(const Places& places, const PlannedPacket& packet, std::string& message) {
  const fs::path directory = HostPath(CopyPacketPath(places, packet.form, packet.host)).parent_path();
  const auto fail = [&](const std::string& why) {
    message = "не сделана копия пакета в каталоге Zelm: " + why;
    RemoveCopy(places);
    return false;
  };
  const auto noRoom = [&] {
    // Removal comes before the free space is measured; otherwise the partial copy would make the
    // disk look fuller than it is for the next try. `needed` leaves out holes, as the copying
    // does.
    RemoveCopy(places);  // what is free without it
    std::uint64_t needed = 0;
    for (const std::string& file : packet.copiedFiles) needed += DataBytes(file);
    std::error_code error;
    const fs::space_info space = fs::space(HostPath(places.zelmHost), error);
    return fail("на диске каталога Zelm нет места: пакету нужно " + view::Counted(needed, "байт", "байта", "байт") +
                (error ? std::string() : ", а свободно " + view::Grouped(space.available)));
  };
  std::error_code error;
  RemoveCopy(places);
  fs::create_directories(directory, error);
  if (error) return error == std::errc::no_space_on_device ? noRoom() : fail(error.message());
  for (const std::string& file : packet.copiedFiles) {
    const std::string name = HostString(HostPath(file).filename());
    const fs::path copy = directory / HostPath(name);
    std::int64_t size = 0;
    switch (CopyFile(file, HostString(copy), size)) {
      case Copied::kDone: break;
      case Copied::kNoRoom: return noRoom();
      case Copied::kTooLarge:
        return fail("файл " + ShownName(name) + " больше допустимого: в нём " +
                    view::Counted(static_cast<std::uint64_t>(size), "байт", "байта", "байт") +
                    ", а этой программе можно писать файлы до " +
                    view::Counted(static_cast<std::uint64_t>(dos::host::FileSizeLimit()), "байта", "байт", "байт") +
                    " (ulimit -f)");
      case Copied::kFailed: return fail("не прочитан или не записан файл " + ShownName(name));
    }
    // Adds the owner's read and write bits and leaves the others as they are.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, error);
    if (error) return fail(error.message());
  }
  return true;
}

bool HasCopy(const Places& places) {
  std::error_code error;
  // symlink_status does not follow links, so even a dangling link under this name counts as a
  // copy.
  return fs::exists(fs::symlink_status(HostPath(CopyDirectory(places)), error));
}

// Does nothing when there is no copy, and errors are dropped; a caller that must know can ask
// HasCopy afterwards.
void RemoveCopy(const Places& places) {
  std::error_code ignored;
  fs::remove_all(HostPath(CopyDirectory(places)), ignored);
}

// For form 3 and a packet shown as "D/PACKETS.3/OLD", the name ".ZELMBATCH-SOURCE/PACKETS.3/TEST"
// becomes "D/PACKETS.3/TEST". A name outside the copy is returned unchanged, and a packet shown
// without a directory gives the bare file name.
std::string ShownFromCopy(const PlannedPacket& packet, const std::string& shown) {
  const std::string copied = std::string(kCopyDirectory) + "/" + CopyFormDirectory(packet.form) + "/";
  if (!shown.starts_with(copied)) return shown;
  const std::size_t slash = packet.shown.find_last_of("/\\");
  return (slash == std::string::npos ? std::string() : packet.shown.substr(0, slash + 1)) + shown.substr(copied.size());
}

}  // namespace zelm::batch
