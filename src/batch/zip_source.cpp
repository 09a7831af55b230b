// A zip archive given as a source, unpacked by libarchive into the batch's
// private directory. The archive is outside input: a name that leads out of
// that directory, a link, an encrypted entry, damage and an archive that
// unpacks to more than the disk can take are each met before anything is
// written for them.
#include "batch/zip_source.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "batch/host_path.h"
#include "encoding/codepage.h"
#include "host_dos/host.h"

#if ZELM_READS_ZIP
#include <archive.h>
#include <archive_entry.h>
#endif

namespace fs = std::filesystem;

namespace zelm::batch {

bool IsZipSource(const std::string& path) {
  dos::host::Info info;
  return HasExtension(path, ".ZIP") && dos::host::Stat(path, info) == dos::host::Failure::kNone && !info.directory;
}

#if !ZELM_READS_ZIP

bool ReadsZipArchives() { return false; }

bool UnpackZip(const std::string& zipHost, const std::string&, std::uint64_t, UnpackNotes&, std::string& message) {
  message = "zip-архив " + codepage::ShownHostPath(zipHost) + " эта сборка не читает: распакуйте его (в Проводнике «Извлечь всё») " +
            "и укажите папку, куда он распакован";
  return false;
}

#else

namespace {

// Megabytes, rounded up, for a message.
// A name of the archive or in it as the report shows names: code page 866
// where it is not UTF-8, control characters as \xNN.
std::string Shown(const std::string& name) { return codepage::ShownHostPath(name); }

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " МБ"; }

// The parts of an entry's name, or why it cannot be unpacked where it
// belongs: below the directory it is unpacked into, and nowhere else.
// Both slashes part names, as a DOS archive writes them with either.
bool NameParts(std::string_view name, std::vector<std::string>& parts, std::string& why) {
  if (name.empty() || !codepage::IsValidUtf8(std::string(name))) {
    why = "имя не читается";
    return false;
  }
  if (name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && name[1] == ':')) {
    why = "имя ведёт за пределы архива";
    return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      why = "имя ведёт за пределы архива";
      return false;
    }
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  if (parts.empty()) why = "пустое имя";
  return !parts.empty();
}

// The archive open for reading, closed however the unpacking ends.
struct Reader {
  archive* handle = archive_read_new();
  ~Reader() { archive_read_free(handle); }
};

// One pass over the archive, writing below `into`.
class Unpacking {
 public:
  Unpacking(const std::string& zipHost, const std::string& into, std::uint64_t room, UnpackNotes& notes)
      : zipHost_(zipHost), into_(into), room_(room), notes_(notes) {}

  bool Run(std::string& message) {
    archive* a = reader_.handle;
    // By its central directory, which an archive cut short has lost: the
    // entries are then never taken from what is left of it.
    archive_read_support_format_zip_seekable(a);
    // Names that do not say UTF-8 are code page 866, as DOS wrote them;
    // libarchive gives both in UTF-8 in a UTF-8 locale of the thread.
    archive_read_set_options(a, "zip:hdrcharset=CP866");
    if (archive_read_open_filename(a, zipHost_.c_str(), 1 << 16) != ARCHIVE_OK) {
      message = "zip-архив " + zipHost_ + " повреждён или скачан не до конца (или это не zip-архив)";
      return false;
    }
    if (dos::host::MakeDirectory(into_) != dos::host::Failure::kNone) {
      message = "не сделан каталог для распакованного архива " + into_;
      return false;
    }
    for (;;) {
      archive_entry* entry = nullptr;
      const int got = archive_read_next_header(a, &entry);
      if (got == ARCHIVE_EOF) return true;
      if (got != ARCHIVE_OK && got != ARCHIVE_WARN) return Damaged("", message);
      const char* raw = archive_entry_pathname(entry);
      const std::string name = raw == nullptr ? std::string() : std::string(raw);
      if (!Entry(entry, name, message)) return false;
    }
  }

 private:
  bool Entry(archive_entry* entry, const std::string& name, std::string& message) {
    std::vector<std::string> parts;
    std::string why;
    const auto type = archive_entry_filetype(entry);
    if (!NameParts(name, parts, why)) return LeaveOut(name, why);
    if (type == AE_IFLNK || archive_entry_hardlink(entry) != nullptr) return LeaveOut(name, "ссылка, а не файл");
    if (type != AE_IFDIR && type != AE_IFREG) return LeaveOut(name, "не файл и не каталог");
    if (archive_entry_is_encrypted(entry)) return LeaveOut(name, "зашифрован; распакуйте архив сами, с паролем");
    std::string path = into_;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      path += "/" + parts[i];
      if (!Directory(path)) return LeaveOut(name, "его каталог не сделан");
    }
    path += "/" + parts.back();
    if (type == AE_IFDIR) return Directory(path) || LeaveOut(name, "каталог не сделан");
    if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) > room_ - written_)
      return TooLarge(name, static_cast<std::uint64_t>(archive_entry_size(entry)), message);
    return File(name, path, message);
  }

  bool File(const std::string& name, const std::string& path, std::string& message) {
    dos::host::File file = dos::host::kNoFile;
    if (dos::host::Open(path, dos::host::Mode::kCreateNew, file) != dos::host::Failure::kNone)
      return LeaveOut(name, "такое имя в архиве уже есть, или файл не создан");
    struct Closer {
      dos::host::File file;
      ~Closer() { dos::host::Close(file); }
    } closer{file};
    std::int64_t at = 0;
    char buffer[1 << 16];
    for (;;) {
      const la_ssize_t got = archive_read_data(reader_.handle, buffer, sizeof buffer);
      if (got == 0) return true;
      if (got < 0) return Damaged(name, message);
      const auto count = static_cast<std::uint64_t>(got);
      if (count > room_ - written_) return TooLarge(name, written_ + count, message);
      std::size_t put = 0;
      const dos::host::Failure failure = dos::host::WriteAt(file, buffer, static_cast<std::size_t>(got), at, put);
      if (failure != dos::host::Failure::kNone || put != count) {
        message = failure == dos::host::Failure::kDiskFull
                      ? "на диске каталога Zelm нет места для распакованного архива " + Shown(zipHost_) + " (" +
                            Shown(name) + ")"
                      : "не записан " + Shown(name) + " из архива " + Shown(zipHost_);
        return false;
      }
      at += got;
      written_ += count;
    }
  }

  bool Directory(const std::string& path) {
    dos::host::Info info;
    if (dos::host::StatEntry(path, info) == dos::host::Failure::kNone) return info.directory;
    return dos::host::MakeDirectory(path) == dos::host::Failure::kNone;
  }

  bool LeaveOut(const std::string& name, const std::string& why) {
    notes_.leftOut.push_back(Shown(name) + ": " + why);
    return true;
  }

  bool Damaged(const std::string& name, std::string& message) {
    const std::string_view error = archive_error_string(reader_.handle) == nullptr ? "" : archive_error_string(reader_.handle);
    message = "zip-архив " + Shown(zipHost_) + " повреждён или скачан не до конца";
    if (!name.empty()) message += ": " + Shown(name);
    if (error.find("CRC") != std::string_view::npos) message += " (контрольная сумма не сходится)";
    return false;
  }

  bool TooLarge(const std::string& name, std::uint64_t bytes, std::string& message) {
    message = "zip-архив " + Shown(zipHost_) + " распаковывается больше, чем есть места на диске каталога Zelm (свободно " +
              Megabytes(room_) + "; " + Shown(name) + " — уже " + Megabytes(bytes) + " и больше); архив не распакован";
    return false;
  }

  Reader reader_;
  const std::string& zipHost_;
  const std::string& into_;
  const std::uint64_t room_;
  UnpackNotes& notes_;
  std::uint64_t written_ = 0;
};

}  // namespace

bool ReadsZipArchives() { return true; }

bool UnpackZip(const std::string& zipHost, const std::string& into, std::uint64_t room, UnpackNotes& notes,
               std::string& message) {
  bool whole = false;
  dos::host::WithUtf8Characters([&] { whole = Unpacking(zipHost, into, room, notes).Run(message); });
  if (!whole) {
    std::error_code ignored;
    fs::remove_all(HostPath(into), ignored);
  }
  return whole;
}

#endif

}  // namespace zelm::batch
