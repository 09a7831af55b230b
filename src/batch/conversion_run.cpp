// The converter run in process: a DOS whose Exit throws, caught around the run.
#include "batch/conversion_run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "batch/batch.h"
#include "driver/program.h"
#include "dos/dos_wrapper.h"
#include "dos/file_calls.h"
#include "encoding/codepage.h"
#include "host_dos/host.h"

namespace zelm::batch {

namespace {

// Memory kept aside for the end of a batch whose memory ran out in a
// conversion, and whether that end has begun.
constexpr std::size_t kKeptForTheEnd = 64 << 10;
std::atomic<void*> keptForTheEnd = nullptr;
std::atomic<bool> endingForWantOfMemory = false;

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

  // The run-time error's line, without its line end; empty when there was none.
  std::string RunError() const {
    std::string_view line(runError_.data(), runErrorLength_);
    while (line.ends_with('\r') || line.ends_with('\n')) line.remove_suffix(1);
    return std::string(line);
  }

  dos::Error Create(std::string_view path, dos::Handle& handle) override {
    return ended_ ? dos::kAccessDenied : inner().Create(Redirected(path), handle);
  }
  dos::Error Open(std::string_view path, dos::Access access, dos::Handle& handle) override {
    if (ended_) return dos::kAccessDenied;
    if (!request_.marksFile.empty() && SameName(path, "MARKS.ZL")) return inner().Open(request_.marksFile, access, handle);
    const std::string redirected = Redirected(path);
    if (Below(redirected, request_.readOnlyBelow)) access = dos::kRead;
    return inner().Open(redirected, access, handle);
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
    if (ended_) return dos::kAccessDenied;
    const std::string redirected = Redirected(path);
    if (request_.made == nullptr) return inner().MakeDirectory(redirected);
    std::string name = redirected;
    for (char& c : name) c = codepage::AsciiUpper(c);
    const std::lock_guard<std::mutex> hold(request_.made->lock);
    const dos::Error error = inner().MakeDirectory(redirected);
    if (error == dos::kOk) request_.made->paths.insert(std::move(name));
    return error != dos::kOk && request_.made->paths.count(name) != 0 ? dos::kOk : error;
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
    }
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
    // Where runs go side by side, the batch ends at once. Otherwise once
    // for the process: the memory kept for this end let go, the names
    // pended given with it; an end that runs out again on the way goes on
    // to the converter's own.
    if (request_.made != nullptr) EndBatchAtOnce(kOutOfMemory, code);
    if (!endingForWantOfMemory.exchange(true)) {
      std::free(keptForTheEnd.exchange(nullptr));
      dos::host::WriteErrorConsole(kOutOfMemory);
      if (request_.batch != nullptr) request_.batch->CommitNames();
    }
    inner().Exit(code);
    std::abort();  // every DOS ends the process in Exit
  }

 private:
  // Whether a path lies at or below a directory (both expanded DOS paths,
  // letter case aside); never below an empty one.
  static bool Below(std::string_view path, std::string_view directory) {
    if (directory.empty() || path.size() < directory.size() || !SameName(path.substr(0, directory.size()), directory))
      return false;
    return path.size() == directory.size() || path[directory.size()] == '\\';
  }

  // The path with the new packet's directory taken to where it is written,
  // and the old packet's to where it is read.
  std::string Redirected(std::string_view path) const {
    if (Below(path, request_.targetFrom)) return request_.targetTo + std::string(path.substr(request_.targetFrom.size()));
    if (Below(path, request_.oldFrom)) return request_.oldTo + std::string(path.substr(request_.oldFrom.size()));
    return std::string(path);
  }

  // Whether a DOS name is the one given, letter case aside.
  static bool SameName(std::string_view path, std::string_view name) {
    return std::equal(path.begin(), path.end(), name.begin(), name.end(),
                      [](char a, char b) { return codepage::AsciiUpper(a) == codepage::AsciiUpper(b); });
  }

  dos::HostDos& host_;
  const ConversionRequest& request_;
  std::array<char, 64> runError_{};
  std::size_t runErrorLength_ = 0;
  bool ended_ = false;
};

}  // namespace

void EndBatchAtOnce(std::string_view message, int code) {
  if (endingForWantOfMemory.exchange(true))
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  std::free(keptForTheEnd.exchange(nullptr));
  dos::host::WriteErrorConsole(message);
  dos::host::EndAtOnce(code);
}

ConversionOutcome RunConversion(const ConversionRequest& request) {
  if (keptForTheEnd.load() == nullptr) {
    void* expected = nullptr;
    void* kept = std::malloc(kKeptForTheEnd);
    if (!keptForTheEnd.compare_exchange_strong(expected, kept)) std::free(kept);
  }
  const std::new_handler previousHandler = std::get_new_handler();
  ConversionOutcome outcome;
  outcome.run.testBegun = request.testBegun;
  // A DOS of its own for every run: no handle, remembered directory or
  // other state of one run reaches the next.
  std::optional<dos::HostDos> host(std::in_place, request.world);
  if (request.batch != nullptr) host->ShareListingsOf(*request.batch);
  ConversionDos run(*host, request);
  {
    const dos::ScopedDos installed(run);
    try {
      RunConverter(&outcome.run);
    } catch (const RunEnded& ended) {
      outcome.exitCode = ended.code;
    }
  }
  // The conversion is done only once the files it closed have their names
  // on the disk; a disk that fails them fails the run, as at a zelmconv's end.
  if (request.namesPending && outcome.exitCode == 0) {
    outcome.pending = host->TakePendingNames();
  } else if (host->CommitNames() != dos::kOk && outcome.exitCode == 0) {
    outcome.exitCode = 101;
    outcome.run.message = "Runtime error 101 at 0000:0000.";
  }
  // The run's end, as a process's: the files still being made removed, the
  // rest closed. Only then may the batch's own work run out of memory.
  host.reset();
  RecordRunInto(nullptr);
  outcome.run.testBegun = nullptr;
  std::set_new_handler(previousHandler);
  if (const std::string error = run.RunError(); !error.empty()) outcome.run.message = error;
  return outcome;
}

}  // namespace zelm::batch
