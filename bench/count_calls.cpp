// zelm_count_calls: the converter itself, run on a DOS that counts every call
// it is given. When the run ends it prints to standard error the number of
// calls of each kind and, for every file, how many reads and writes it got
// and how many bytes they moved. Used by the benchmark; the converter's own
// output on standard output is unchanged.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "driver/program.h"
#include "dos/dos_wrapper.h"
#include "host_dos/host_dos.h"

namespace {

using namespace zelm::dos;

// Counts DOS calls by kind and by file while passing them on to the wrapped DOS. Create and Open
// tie a handle to its path; Read and Write look that path up to charge the call and its bytes to
// the right file. The totals gather in three maps, and Exit prints them before it ends the
// process, so a run has its report only if it ends through Exit. The object must be installed
// before the converter starts.
class CountingDos final : public DosWrapper {
 public:
  using DosWrapper::DosWrapper;

  Error Create(std::string_view path, Handle& handle) override {
    ++calls_["create"];
    const Error error = DosWrapper::Create(path, handle);
    // A failed call still counts as a create but names nothing. A handle number used again takes
    // the new path here; the earlier file keeps its totals, since these are kept by path.
    if (error == kOk) names_[handle] = std::string(path);
    return error;
  }
  Error Open(std::string_view path, Access access, Handle& handle) override {
    ++calls_["open"];
    const Error error = DosWrapper::Open(path, access, handle);
    if (error == kOk) names_[handle] = std::string(path);
    return error;
  }
  Error Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) override {
    ++calls_["read"];
    const Error error = DosWrapper::Read(handle, buffer, count, done);
    // The first access makes a zeroed entry. A handle that was not created or opened through this
    // class falls under the empty name.
    File& file = files_[names_[handle]];
    ++file.reads;
    // Adds the bytes moved, not those asked for: reads that give 2048, 2048 and 100 bytes make
    // 4196.
    file.bytesRead += done;
    return error;
  }
  Error Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override {
    ++calls_["write"];
    const Error error = DosWrapper::Write(handle, buffer, count, done);
    File& file = files_[names_[handle]];
    ++file.writes;
    file.bytesWritten += done;
    return error;
  }
  Error Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) override {
    ++calls_["seek"];
    return DosWrapper::Seek(handle, origin, offset, position);
  }
  Error Close(Handle handle) override {
    ++calls_["close"];
    return DosWrapper::Close(handle);
  }
  void SelectDrive(char drive) override { ++calls_["directory"], DosWrapper::SelectDrive(drive); }
  Error CurrentDirectory(char drive, std::string& directory) override {
    // The comma operator counts first, then returns the result of the forwarded call.
    return ++calls_["directory"], DosWrapper::CurrentDirectory(drive, directory);
  }
  Error ChangeDirectory(std::string_view path) override { return ++calls_["directory"], DosWrapper::ChangeDirectory(path); }
  Error MakeDirectory(std::string_view path) override { return ++calls_["directory"], DosWrapper::MakeDirectory(path); }
  Error FindFirst(std::string_view path, std::uint8_t attributes) override {
    return ++calls_["search"], DosWrapper::FindFirst(path, attributes);
  }

  [[noreturn]] void Exit(int code) override {
    long total = 0;
    for (const auto& [kind, count] : calls_) total += count;
    std::fprintf(stderr, "dos calls: %ld", total);
    for (const auto& [kind, count] : calls_) std::fprintf(stderr, ", %s %ld", kind.c_str(), count);
    std::fprintf(stderr, "\n");
    for (const auto& [name, file] : files_)
      std::fprintf(stderr, "file %s: reads %ld (%ld bytes), writes %ld (%ld bytes)\n", name.c_str(), file.reads,
                   file.bytesRead, file.writes, file.bytesWritten);
    // This does not return, so the report has to be printed by now.
    DosWrapper::Exit(code);
  }

 private:
  struct File {
    long reads = 0, bytesRead = 0, writes = 0, bytesWritten = 0;
  };

  std::map<std::string, long> calls_;
  std::map<Handle, std::string> names_;
  std::map<std::string, File> files_;
};

}  // namespace

int main(int argc, char** argv) {
  host::StartProcess();
  HostDosConfig config = HostDos::ForProcess(argc, argv);
  config.lockWait = zelm::kLockWait;
  HostDos host(std::move(config));
  CountingDos counting(host);
  // The counter refers to the host, so both live in main while the converter runs.
  Install(counting);
  zelm::RunConverter();
}
