// The converter run in process: a DOS whose Exit throws, caught around the run.
#include "batch/conversion_run.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "batch/batch.h"
#include "driver/program.h"
#include "platform/dos_wrapper.h"
#include "platform/file_calls.h"
#include "platform/host.h"
#include "support/dos_literal.h"

namespace zelm::batch {

namespace {

// Thrown by the run's Exit: the run is over, with this code.
struct RunEnded {
  int code;
};

// The host DOS with the run's own command line and console.
// Once the run has ended, nothing more of it reaches the host: the objects
// that the unwinding destroys close no file and write nothing, as the files
// of a DOS program are closed by the system at its end, not by the program.
// Until then its reads and writes by handle are the host's, and the streams
// make them on the host directly, as in a zelmconv run.
class ConversionDos final : public dos::DosWrapper {
 public:
  ConversionDos(dos::HostDos& host, const ConversionRequest& request)
      : DosWrapper(host), host_(host), request_(request) {}

  dos::Dos* DirectFiles() override { return ended_ ? nullptr : &host_; }

  // What the run printed, its run-time error's line last.
  std::string console() const { return console_ + std::string(runError_.data(), runErrorLength_); }

  std::string FirstUnopened() const {
    for (const auto& [path, opened] : opens_)
      if (!opened) return path;
    return {};
  }

  dos::Error Create(std::string_view path, dos::Handle& handle) override {
    if (ended_) return dos::kAccessDenied;
    const dos::Error result = inner().Create(Redirected(path), handle);
    Note(path, result == dos::kOk);
    return result;
  }
  dos::Error Open(std::string_view path, dos::Access access, dos::Handle& handle) override {
    if (ended_) return dos::kAccessDenied;
    const dos::Error result = inner().Open(Redirected(path), access, handle);
    Note(path, result == dos::kOk);
    return result;
  }
  dos::Error Read(dos::Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) override {
    done = 0;
    return ended_ ? dos::kInvalidHandle : inner().Read(handle, buffer, count, done);
  }
  dos::Error Write(dos::Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override {
    done = 0;
    return ended_ ? dos::kInvalidHandle : inner().Write(handle, buffer, count, done);
  }
  dos::Error Seek(dos::Handle handle, dos::Origin origin, std::int32_t offset, std::int32_t& position) override {
    return ended_ ? dos::kInvalidHandle : inner().Seek(handle, origin, offset, position);
  }
  dos::Error Close(dos::Handle handle) override { return ended_ ? dos::kInvalidHandle : inner().Close(handle); }

  void SelectDrive(char drive) override {
    if (!ended_) inner().SelectDrive(drive);
  }
  dos::Error ChangeDirectory(std::string_view path) override {
    return ended_ ? dos::kPathNotFound : inner().ChangeDirectory(Redirected(path));
  }
  dos::Error MakeDirectory(std::string_view path) override {
    return ended_ ? dos::kAccessDenied : inner().MakeDirectory(Redirected(path));
  }
  dos::Error FindFirst(std::string_view path, std::uint8_t attributes) override {
    return ended_ ? dos::kPathNotFound : inner().FindFirst(Redirected(path), attributes);
  }

  std::string CommandTail() override { return request_.commandTail; }
  void WriteStandardOutput(std::string_view bytes) override {
    if (ended_) return;
    // A run-time error may be memory running out: its line is kept without
    // taking any.
    if (bytes.starts_with("Runtime error ") && bytes.size() <= runError_.size()) {
      std::copy(bytes.begin(), bytes.end(), runError_.begin());
      runErrorLength_ = bytes.size();
      return;
    }
    console_ += bytes;
  }
  [[noreturn]] void Exit(int code) override {
    ended_ = true;
    dos::RecheckDirectPath();
    // Throwing takes a little memory. Where even that is gone, the batch
    // ends here as the converter would: its files being made removed.
    if (void* room = std::malloc(4096)) {
      std::free(room);
      throw RunEnded{code};
    }
    dos::host::WriteErrorConsole(kOutOfMemory);
    inner().Exit(code);
    std::abort();  // every DOS ends the process in Exit
  }

 private:
  // Whether a file has been opened yet, in the order of first tries.
  void Note(std::string_view path, bool opened) {
    if (path == "MARKS.ZL") return;
    for (auto& [known, done] : opens_)
      if (known == path) {
        done = done || opened;
        return;
      }
    opens_.emplace_back(path, opened);
  }

  // The path with the new packet's directory taken to where it is written.
  std::string Redirected(std::string_view path) const {
    const std::string& from = request_.targetFrom;
    if (from.empty() || !path.starts_with(from)) return std::string(path);
    if (path.size() > from.size() && path[from.size()] != '\\') return std::string(path);
    return request_.targetTo + std::string(path.substr(from.size()));
  }

  dos::HostDos& host_;
  const ConversionRequest& request_;
  std::string console_;
  std::array<char, 64> runError_{};
  std::size_t runErrorLength_ = 0;
  std::vector<std::pair<std::string, bool>> opens_;
  bool ended_ = false;
};

// The text behind the last of the markers, up to the next control character.
std::string AfterLastMarker(std::string_view console, std::initializer_list<std::string_view> markers) {
  std::size_t best = std::string_view::npos;
  std::size_t bestEnd = 0;
  for (std::string_view marker : markers) {
    const std::size_t at = console.rfind(marker);
    if (at != std::string_view::npos && (best == std::string_view::npos || at > best)) {
      best = at;
      bestEnd = at + marker.size();
    }
  }
  if (best == std::string_view::npos) return {};
  std::size_t end = bestEnd;
  while (end < console.size() && static_cast<unsigned char>(console[end]) >= 32) ++end;
  return std::string(console.substr(bestEnd, end - bestEnd));
}

}  // namespace

ConversionOutcome RunConversion(const ConversionRequest& request) {
  const std::new_handler previousHandler = std::get_new_handler();
  ConversionOutcome outcome;
  // A DOS of its own for every run: no handle, remembered directory or
  // other state of one run reaches the next.
  std::optional<dos::HostDos> host(std::in_place, request.world);
  ConversionDos run(*host, request);
  {
    const dos::ScopedDos installed(run);
    try {
      RunConverter();
    } catch (const RunEnded& ended) {
      outcome.exitCode = ended.code;
    }
  }
  // The run's end, as a process's: the files still being made removed, the
  // rest closed. Only then may the batch's own work run out of memory.
  host.reset();
  std::set_new_handler(previousHandler);
  outcome.console = run.console();
  outcome.firstUnopened = run.FirstUnopened();
  return outcome;
}

ConverterFailure ReadFailure(std::string_view console) {
  ConverterFailure failure;
  const std::string_view head = "\r\n-------------------- !ОШИБКА! --------------------\r\n"_dos;
  const std::string_view tail = "\r\n==================== НЕ ЗАКОНЧИЛИ"_dos;
  std::size_t before = console.size();
  if (const std::size_t at = console.rfind(head); at != std::string_view::npos) {
    const std::size_t start = at + head.size();
    const std::size_t end = console.find(tail, start);
    failure.message = std::string(console.substr(start, end == std::string_view::npos ? end : end - start));
    before = at;
  } else if (const std::size_t error = console.rfind("Runtime error "); error != std::string_view::npos) {
    const std::size_t end = console.find('\r', error);
    failure.message = std::string(console.substr(error, end == std::string_view::npos ? end : end - error));
    before = error;
  }
  failure.file = AfterLastMarker(console.substr(0, before),
                                 {"Задан файл пакета тестов: "_dos, "Задан новый файл пакета: "_dos, "Проверка каталога: "_dos,
                                  "Файл пакета тестов: "_dos, "Файл теста: "_dos, "Новый файл теста: "_dos,
                                  "Новый файл пакета тестов: "_dos});
  return failure;
}

}  // namespace zelm::batch
