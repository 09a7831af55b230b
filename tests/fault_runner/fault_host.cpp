// The host's own calls, compiled below a wrapper that fails chosen ones; see
// fault_host.h. The host file is compiled for this program with
// ZELM_HOST_WRAPPED (CMakeLists.txt), which puts its calls in the namespace
// zelm::dos::host::wrapped; the wrapper defines every call of the seam, so
// the host's own object file is never linked beside it.
#include <charconv>
#include <map>
#include <vector>

#include "fault_runner/fault_host.h"
#include "host_dos/host.h"

// The host file's calls as ZELM_HOST_WRAPPED compiles them, each of the type of its call in host.h.
namespace zelm::dos::host::wrapped {
// decltype copies each function's type from host.h, so a changed signature carries over to these
// declarations without an edit here. A call missing from the list stops the build at its forwarder
// below, which names it as wrapped::.
#define ZELM_WRAPPED(call) decltype(host::call) call
ZELM_WRAPPED(Close);
ZELM_WRAPPED(CommandLine);
ZELM_WRAPPED(ConsoleErasesLines);
ZELM_WRAPPED(ConsoleIsTerminal);
ZELM_WRAPPED(ConsoleTakesUtf8);
ZELM_WRAPPED(Cut);
ZELM_WRAPPED(DirectoryLockHeld);
ZELM_WRAPPED(Drives);
ZELM_WRAPPED(ErrorConsoleIsTerminal);
ZELM_WRAPPED(ErrorConsoleTakesUtf8);
ZELM_WRAPPED(Exchange);
ZELM_WRAPPED(FileSizeLimit);
ZELM_WRAPPED(Flush);
ZELM_WRAPPED(FlushDirectory);
ZELM_WRAPPED(FlushConsole);
ZELM_WRAPPED(FlushVolume);
ZELM_WRAPPED(GatherConsole);
ZELM_WRAPPED(HeldInterrupt);
ZELM_WRAPPED(HoldInterrupts);
ZELM_WRAPPED(InConsoleCharset);
ZELM_WRAPPED(KeepOnSignal);
ZELM_WRAPPED(ListDirectory);
ZELM_WRAPPED(LockDirectory);
ZELM_WRAPPED(MakeDirectory);
ZELM_WRAPPED(NameAllowed);
ZELM_WRAPPED(NameOnSignal);
ZELM_WRAPPED(NamesAtClose);
ZELM_WRAPPED(NextData);
ZELM_WRAPPED(OnReadOnlyVolume);
ZELM_WRAPPED(Open);
ZELM_WRAPPED(OpenFilesLimit);
ZELM_WRAPPED(ProcessNumber);
ZELM_WRAPPED(ReadAt);
ZELM_WRAPPED(RealDirectory);
ZELM_WRAPPED(Remove);
ZELM_WRAPPED(RemoveOnSignal);
ZELM_WRAPPED(Rename);
ZELM_WRAPPED(Reserve);
ZELM_WRAPPED(ReserveByEnd);
ZELM_WRAPPED(ReserveFills);
ZELM_WRAPPED(SetPermissions);
ZELM_WRAPPED(StartFlush);
ZELM_WRAPPED(StartProcess);
ZELM_WRAPPED(StartedAlone);
ZELM_WRAPPED(Stat);
ZELM_WRAPPED(StatEntry);
ZELM_WRAPPED(StatFile);
ZELM_WRAPPED(WindowsConventions);
ZELM_WRAPPED(WorkingDirectory);
ZELM_WRAPPED(WriteAt);
ZELM_WRAPPED(WriteConsole);
ZELM_WRAPPED(WriteErrorConsole);
ZELM_WRAPPED(WithUtf8Characters);
#undef ZELM_WRAPPED
// Written out in full because [[noreturn]] is not part of a function's type, so decltype would
// drop it. With it, the compiler knows that the forwarder below does not come back from this call.
[[noreturn]] void EndByInterrupt(int interrupt);
}  // namespace zelm::dos::host::wrapped

namespace zelm::dos::host {

namespace {

// One armed fault and its progress. It strikes a single time, at the matching call that brings
// matched up to nth.
struct HostFault {
  std::string kind;
  std::string pathPart;  // only calls on a path holding it count; empty: all
  int nth = 1;
  // Accepted for writes only: the struck call then reports a full disk instead of a denied one.
  bool full = false;
  int matched = 0;
};

// Tried in the order they were armed; the first one due takes the call.
std::vector<HostFault> faults;
std::vector<std::string> fired;
// Calls by kind and path, struck ones included. The map's order also sorts the report, by kind and
// then by path.
std::map<std::pair<std::string, std::string>, int> counts;
// Calls on an open file carry no path, so Open records it here for WriteAt and Flush to match
// faults against.
std::map<File, std::string> openedBy;

// The path by which an open file was opened; empty for one not opened here.
std::string OpenedBy(File file) {
  const auto name = openedBy.find(file);
  return name != openedBy.end() ? name->second : std::string();
}

// Counts the call; true when an armed fault strikes it.
bool Strike(const std::string& kind, const std::string& path, bool* full = nullptr) {
  // Counted before the faults are looked at, so the report holds the call whether or not it is
  // struck.
  ++counts[{kind, path}];
  for (HostFault& fault : faults) {
    // An empty pathPart is found at position 0 of every path, which is how it matches all calls of
    // its kind.
    if (fault.kind != kind || path.find(fault.pathPart) == std::string::npos) continue;
    // The count goes on rising after the strike, so it passes nth and the fault stays spent.
    if (++fault.matched != fault.nth) continue;
    fired.push_back("fired host-" + kind + " " + path + " " + std::to_string(fault.nth) + "\n");
    if (full != nullptr) *full = fault.full;
    // Faults later in the list do not count a call struck here. Armed in the order write:1,
    // write:2 with no path, they hit the first and the third write.
    return true;
  }
  return false;
}

}  // namespace

// Takes "host-KIND[@PATH-PART]:N[:full]" and arms the fault only once all of it is accepted.
// "host-write@MARKS:2:full" gives kind "write", pathPart "MARKS", nth 2 and full set. False means
// either another sort of text or a malformed one.
bool ArmHostFault(std::string_view text) {
  if (!text.starts_with("host-")) return false;
  text.remove_prefix(5);
  HostFault fault;
  // The first colon ends the kind and path part, so a path part cannot hold a colon itself.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view head = text.substr(0, colon);
  const std::size_t at = head.find('@');
  fault.kind = std::string(head.substr(0, at));
  if (at != std::string_view::npos) fault.pathPart = std::string(head.substr(at + 1));
  // These are the kinds passed to Strike below. A new one must be added in both places, or it
  // could not be armed or would never be struck.
  if (fault.kind != "rename" && fault.kind != "remove" && fault.kind != "lock" && fault.kind != "write" &&
      fault.kind != "open" && fault.kind != "flush" && fault.kind != "flushdir")
    return false;
  std::string_view rest = text.substr(colon + 1);
  const std::size_t next = rest.find(':');
  const std::string_view number = rest.substr(0, next);
  // A missing number, one too large for int and one below 1 are all refused. Matching calls are
  // counted from 1, so a fault with nth 0 would never strike.
  if (std::from_chars(number.data(), number.data() + number.size(), fault.nth).ec != std::errc() || fault.nth < 1)
    return false;
  if (next != std::string_view::npos) {
    if (rest.substr(next + 1) != "full" || fault.kind != "write") return false;
    fault.full = true;
  }
  faults.push_back(fault);
  return true;
}

// Struck faults come first, in the order they struck; the counts follow only when asked for.
std::string HostFaultReport(bool withCounts) {
  std::string report;
  for (const std::string& line : fired) report += line;
  if (withCounts)
    for (const auto& [call, count] : counts)
      report += "calls host-" + call.first + " " + call.second + " " + std::to_string(count) + "\n";
  return report;
}

// The seam: the calls that can fail here, then those that only forward.

Failure Open(const std::string& path, Mode mode, File& file) {
  // The host is not asked at all, so no file is opened or created, and the caller gets kNoFile
  // with the error.
  if (Strike("open", path)) {
    file = kNoFile;
    return Failure::kTooManyOpen;
  }
  const Failure failure = wrapped::Open(path, mode, file);
  // Only a successful open gives a usable key; if the host hands out an earlier value again, the
  // new path replaces the old one.
  if (failure == Failure::kNone) openedBy[file] = path;
  return failure;
}

Failure Close(File file) {
  // Forgotten whatever the host's close returns; the value then has an empty path until Open
  // records it again.
  openedBy.erase(file);
  return wrapped::Close(file);
}

Failure WriteAt(File file, const void* bytes, std::size_t count, std::int64_t offset, std::size_t& put) {
  bool full = false;
  // A struck write passes no bytes to the host and reports 0 put, so the file keeps its contents
  // with either error.
  if (Strike("write", OpenedBy(file), &full)) {
    put = 0;
    return full ? Failure::kDiskFull : Failure::kDenied;
  }
  return wrapped::WriteAt(file, bytes, count, offset, put);
}

Failure Flush(File file) { return Strike("flush", OpenedBy(file)) ? Failure::kDenied : wrapped::Flush(file); }

// Shares the kind "flush" with Flush, so "host-flush:2" strikes the second call of the two taken
// together. The path matched here is the argument, not that of an opened file.
Failure FlushVolume(const std::string& path) {
  return Strike("flush", path) ? Failure::kDenied : wrapped::FlushVolume(path);
}

Failure FlushDirectory(const std::string& path) {
  return Strike("flushdir", path) ? Failure::kDenied : wrapped::FlushDirectory(path);
}

// Matched and counted by the new name, not the old one. When struck, nothing is renamed and both
// paths stay as they were.
Failure Rename(const std::string& from, const std::string& to) {
  return Strike("rename", to) ? Failure::kDenied : wrapped::Rename(from, to);
}

Failure Remove(const std::string& path) { return Strike("remove", path) ? Failure::kDenied : wrapped::Remove(path); }

// A struck lock is not taken and reports kUnsupported, unlike the kDenied of a struck rename,
// remove or flush.
Failure LockDirectory(const std::string& path, bool wait) {
  return Strike("lock", path) ? Failure::kUnsupported : wrapped::LockDirectory(path, wait);
}

Failure DirectoryLockHeld(const std::string& path) { return wrapped::DirectoryLockHeld(path); }

// From here on nothing passes through Strike, so these calls appear in no count. Making one fail
// needs a Strike call here and its kind in ArmHostFault.
void StartProcess() { wrapped::StartProcess(); }
bool StartedAlone() { return wrapped::StartedAlone(); }
Failure Stat(const std::string& path, Info& info) { return wrapped::Stat(path, info); }
Failure StatEntry(const std::string& path, Info& info) { return wrapped::StatEntry(path, info); }
Failure StatFile(File file, Info& info) { return wrapped::StatFile(file, info); }
Failure ReadAt(File file, void* buffer, std::size_t count, std::int64_t offset, std::size_t& got) {
  return wrapped::ReadAt(file, buffer, count, offset, got);
}
// Reserving space is not a "write" here: a fault with "full" leaves it to the host and strikes in
// WriteAt alone.
Failure Reserve(File file, std::int64_t from, std::int64_t to) { return wrapped::Reserve(file, from, to); }
Failure ReserveByEnd(File file, std::int64_t to) { return wrapped::ReserveByEnd(file, to); }
bool ReserveFills(File file) { return wrapped::ReserveFills(file); }
Failure Cut(File file, std::int64_t size) { return wrapped::Cut(file, size); }
Failure NextData(File file, std::int64_t from, std::int64_t& start, std::int64_t& end) {
  return wrapped::NextData(file, from, start, end);
}
Failure SetPermissions(File file, std::uint32_t permissions) { return wrapped::SetPermissions(file, permissions); }
// The token comes from the wrapped host and goes back to it unchanged through KeepOnSignal.
RemovalToken RemoveOnSignal(const std::string& path) { return wrapped::RemoveOnSignal(path); }
RemovalToken NameOnSignal(const std::string& temporary, const std::string& target, const std::string& directory) {
  return wrapped::NameOnSignal(temporary, target, directory);
}
void KeepOnSignal(RemovalToken token) { wrapped::KeepOnSignal(token); }
// Not counted as a "flush", so it does not shift the number at which a flush fault strikes.
Failure StartFlush(File file) { return wrapped::StartFlush(file); }
bool NamesAtClose() { return wrapped::NamesAtClose(); }
std::uint64_t ProcessNumber() { return wrapped::ProcessNumber(); }
void HoldInterrupts() { wrapped::HoldInterrupts(); }
int HeldInterrupt() { return wrapped::HeldInterrupt(); }
void EndByInterrupt(int interrupt) { wrapped::EndByInterrupt(interrupt); }
Failure ListDirectory(const std::string& path, const std::function<bool(std::string_view name)>& entry) {
  return wrapped::ListDirectory(path, entry);
}
Failure MakeDirectory(const std::string& path) { return wrapped::MakeDirectory(path); }
std::vector<Drive> Drives() { return wrapped::Drives(); }
bool NameAllowed(std::string_view name) { return wrapped::NameAllowed(name); }
// A swap of two names is not a "rename" to the faults, and a rename fault does not touch it.
Failure Exchange(const std::string& a, const std::string& b) { return wrapped::Exchange(a, b); }
bool OnReadOnlyVolume(const std::string& path) { return wrapped::OnReadOnlyVolume(path); }
bool WindowsConventions() { return wrapped::WindowsConventions(); }
std::vector<std::string> CommandLine(int argc, char** argv) { return wrapped::CommandLine(argc, argv); }
std::string WorkingDirectory() { return wrapped::WorkingDirectory(); }
std::string RealDirectory(const std::string& path) { return wrapped::RealDirectory(path); }
// Console output is kept apart from the kind "write", which covers WriteAt only, so messages do
// not change a write fault's count.
void WriteConsole(std::string_view bytes) { wrapped::WriteConsole(bytes); }
void GatherConsole(std::string_view bytes) { wrapped::GatherConsole(bytes); }
void FlushConsole() { wrapped::FlushConsole(); }
bool ConsoleIsTerminal() { return wrapped::ConsoleIsTerminal(); }
bool ConsoleErasesLines() { return wrapped::ConsoleErasesLines(); }
bool ConsoleTakesUtf8() { return wrapped::ConsoleTakesUtf8(); }
std::string InConsoleCharset(std::string_view utf8) { return wrapped::InConsoleCharset(utf8); }
void WriteErrorConsole(std::string_view bytes) { wrapped::WriteErrorConsole(bytes); }
bool ErrorConsoleIsTerminal() { return wrapped::ErrorConsoleIsTerminal(); }
bool ErrorConsoleTakesUtf8() { return wrapped::ErrorConsoleTakesUtf8(); }
std::int64_t FileSizeLimit() { return wrapped::FileSizeLimit(); }
std::int64_t OpenFilesLimit() { return wrapped::OpenFilesLimit(); }
// Calls that the work makes to this seam are still counted and struck as usual.
void WithUtf8Characters(const std::function<void()>& work) { wrapped::WithUtf8Characters(work); }

}  // namespace zelm::dos::host
