// The private copy of a packet: where it lies, made, removed, recovered.
#include "batch/sources.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "batch/host_path.h"
#include "batch/zip_source.h"
#include "support/paths.h"

#if !defined(_WIN32)
#include <sys/statvfs.h>
#endif

namespace fs = std::filesystem;

namespace zelm::batch {

namespace {

constexpr const char* kCopyDirectory = ".ZELMBATCH-SOURCE";

std::string CopyDirectory(const Places& places) { return HostString(HostPath(places.zelmHost) / kCopyDirectory); }

std::string CopyFormDirectory(int form) { return "PACKETS." + std::to_string(form); }

}  // namespace

bool IsCopyDirectory(const std::string& name) { return name == kCopyDirectory || name == kUnpackedDirectory; }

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
    if (dos.empty() || dos.find('?') != std::string::npos) continue;
    if (EntryExists(ExpandPath((dos.ends_with('\\') ? dos : dos + "\\") + "MARKS.ZL"), FilesMask))
      holding.insert(directory);
  }
  return holding.size() == 1 ? *holding.begin() : std::string();
}

bool OnReadOnlyFileSystem(const std::string& directory) {
#if defined(_WIN32)
  (void)directory;
  return false;
#else
  struct statvfs info {};
  return statvfs(directory.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
#endif
}

std::string CopyPacketPath(const Places& places, int form, const std::string& packetHost) {
  return HostString(HostPath(CopyDirectory(places)) / CopyFormDirectory(form) / HostPath(packetHost).filename());
}

bool MakeCopy(const Places& places, const PlannedPacket& packet, std::string& message) {
  const fs::path directory = HostPath(CopyPacketPath(places, packet.form, packet.host)).parent_path();
  std::error_code error;
  RemoveCopy(places);
  fs::create_directories(directory, error);
  for (const std::string& file : packet.copiedFiles) {
    if (error) break;
    const fs::path copy = directory / HostPath(file).filename();
    fs::copy_file(HostPath(file), copy, error);
    if (!error) fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, error);
  }
  if (!error) return true;
  message = "не сделана копия пакета в каталоге Zelm: " + error.message();
  RemoveCopy(places);
  return false;
}

bool HasCopy(const Places& places) {
  std::error_code error;
  return fs::exists(fs::symlink_status(HostPath(CopyDirectory(places)), error));
}

void RemoveCopy(const Places& places) {
  std::error_code ignored;
  fs::remove_all(HostPath(CopyDirectory(places)), ignored);
}

std::string ShownFromCopy(const PlannedPacket& packet, const std::string& shown) {
  const std::string copied = std::string(kCopyDirectory) + "/" + CopyFormDirectory(packet.form) + "/";
  if (!shown.starts_with(copied)) return shown;
  const std::size_t slash = packet.shown.rfind('/');
  return (slash == std::string::npos ? std::string() : packet.shown.substr(0, slash + 1)) + shown.substr(copied.size());
}

}  // namespace zelm::batch
