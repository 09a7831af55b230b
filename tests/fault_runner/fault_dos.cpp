// The failing, counting DOS of the fault runner.
#include "fault_runner/fault_dos.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "encoding/codepage.h"

namespace zelm::dos {

namespace {

// Read in both directions: KindName turns a kind into its word for the reports, ParseFault turns
// the word back into a kind. A kind without a row here prints as "?" and cannot be asked for in a
// fault.
constexpr std::pair<CallKind, std::string_view> kKinds[] = {
    {CallKind::kCreate, "create"}, {CallKind::kOpen, "open"},   {CallKind::kRead, "read"},
    {CallKind::kWrite, "write"},   {CallKind::kSeek, "seek"},   {CallKind::kClose, "close"},
    {CallKind::kMakeDirectory, "mkdir"}, {CallKind::kFindFirst, "find"},
};

// Compares without regard to ASCII case. An empty end matches every name, which is how a fault
// given without '@' applies to all files.
bool EndsWith(std::string_view name, std::string_view end) {
  if (end.size() > name.size()) return false;
  return std::equal(end.begin(), end.end(), name.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return codepage::AsciiUpper(a) == codepage::AsciiUpper(b); });
}

// The whole text must be the number: "12x" and an empty text fail. A minus sign is accepted, so
// callers check the range themselves.
bool ParseNumber(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string_view KindName(CallKind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return "?";
}

// Reads kind[@name end]:nth[:error=N or :short=N]. For example "write@A:OUT.TST:2:short=100" first
// loses its option, then gives nth 2, then splits at '@' into the kind "write" and the name end
// "A:OUT.TST". Anything malformed gives nullopt.
std::optional<Fault> ParseFault(std::string_view text) {
  Fault fault;
  // From the right: a name may hold colons (a drive's), the number and the option do not.
  std::string_view option;
  std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view last = text.substr(colon + 1);
    if (last.starts_with("error=") || last.starts_with("short=")) {
      option = last;
      text = text.substr(0, colon);
      colon = text.rfind(':');
    }
  }
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view head = text.substr(0, colon);
  if (!ParseNumber(text.substr(colon + 1), fault.nth) || fault.nth < 1) return std::nullopt;
  if (const std::size_t at = head.find('@'); at != std::string_view::npos) {
    fault.nameEnd = std::string(head.substr(at + 1));
    head = head.substr(0, at);
  }
  const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds), [head](const auto& k) { return k.second == head; });
  if (kind == std::end(kKinds)) return std::nullopt;
  fault.kind = kind->first;
  int value = 0;
  if (option.starts_with("error=")) {
    if (!ParseNumber(option.substr(6), value) || value <= 0 || value > 255) return std::nullopt;
    fault.error = static_cast<Error>(value);
  } else if (option.starts_with("short=")) {
    // Only a write can be short. Unlike an error number, 0 is allowed here: the write then reports
    // success with nothing taken.
    if (fault.kind != CallKind::kWrite || !ParseNumber(option.substr(6), value) || value < 0 || value > 65535)
      return std::nullopt;
    fault.shortWrite = static_cast<std::uint16_t>(value);
  }
  return fault;
}

FaultDos::FaultDos(Dos& inner, std::vector<Fault> faults)
    : DosWrapper(inner), faults_(std::move(faults)), matched_(faults_.size(), 0) {}

// Keeps two counts: one for each kind and exact name, and one for each fault over all names it
// matches. With the fault "read@.TST:2", one read of A.TST and then one of B.TST strikes on the
// second, logged as "read B.TST 1".
const Fault* FaultDos::Strike(CallKind kind, std::string_view name) {
  const int count = ++counts_[{kind, std::string(name)}];
  const Fault* struck = nullptr;
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const Fault& fault = faults_[i];
    if (fault.kind != kind || !EndsWith(name, fault.nameEnd)) continue;
    // The loop goes on after a strike so that later faults keep counting this call. If two fall
    // due on the same call, the first in the list wins and the other has passed its number for
    // good.
    if (++matched_[i] == fault.nth && struck == nullptr) {
      struck = &fault;
      fired_.push_back(std::string(KindName(kind)) + " " + std::string(name) + " " + std::to_string(count));
    }
  }
  return struck;
}

// Calls on a handle are matched by the path it was opened with. A handle not opened through this
// object goes by its number, such as "#1".
std::string FaultDos::NameOf(Handle handle) const {
  const auto found = names_.find(handle);
  return found == names_.end() ? std::string("#") + std::to_string(handle) : found->second;
}

std::string FaultDos::Counts() const {
  std::string out;
  for (const auto& [key, count] : counts_)
    out += "calls " + std::string(KindName(key.first)) + " " + key.second + " " + std::to_string(count) + "\n";
  return out;
}

std::string FaultDos::Fired() const {
  std::string out;
  for (const std::string& line : fired_) out += "fired " + line + "\n";
  return out;
}

Error FaultDos::Create(std::string_view path, Handle& handle) {
  // A struck call returns before reaching the inner DOS, so no file is made and the handle is left
  // unset.
  if (const Fault* fault = Strike(CallKind::kCreate, path)) return fault->error;
  const Error error = DosWrapper::Create(path, handle);
  if (error == kOk) names_[handle] = std::string(path);
  return error;
}

Error FaultDos::Open(std::string_view path, Access access, Handle& handle) {
  if (const Fault* fault = Strike(CallKind::kOpen, path)) return fault->error;
  const Error error = DosWrapper::Open(path, access, handle);
  if (error == kOk) names_[handle] = std::string(path);
  return error;
}

Error FaultDos::Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  if (const Fault* fault = Strike(CallKind::kRead, NameOf(handle))) return fault->error;
  return DosWrapper::Read(handle, buffer, count, done);
}

Error FaultDos::Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  if (const Fault* fault = Strike(CallKind::kWrite, NameOf(handle))) {
    if (!fault->shortWrite) return fault->error;
    // Kept below count so that the write really is short: with short=1000, a write of 512 bytes
    // takes 511.
    const std::uint16_t taken = std::min<std::uint16_t>(*fault->shortWrite, count == 0 ? 0 : count - 1);
    // Not passed on, because a DOS write of zero bytes sets the file's length to the current
    // position.
    if (taken == 0) return kOk;
    return DosWrapper::Write(handle, buffer, taken, done);
  }
  return DosWrapper::Write(handle, buffer, count, done);
}

Error FaultDos::Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) {
  if (const Fault* fault = Strike(CallKind::kSeek, NameOf(handle))) return fault->error;
  return DosWrapper::Seek(handle, origin, offset, position);
}

Error FaultDos::Close(Handle handle) {
  // Must come before the close, which erases the name that the fault is matched by.
  const Fault* fault = Strike(CallKind::kClose, NameOf(handle));
  // The handle is given back either way; only the report fails.
  const Error error = DosWrapper::Close(handle);
  if (error == kOk) names_.erase(handle);
  return fault != nullptr ? fault->error : error;
}

Error FaultDos::MakeDirectory(std::string_view path) {
  if (const Fault* fault = Strike(CallKind::kMakeDirectory, path)) return fault->error;
  return DosWrapper::MakeDirectory(path);
}

Error FaultDos::FindFirst(std::string_view path, std::uint8_t attributes) {
  if (const Fault* fault = Strike(CallKind::kFindFirst, path)) return fault->error;
  return DosWrapper::FindFirst(path, attributes);
}

void FaultDos::Exit(int code) {
  // At the process's very end: the inner DOS still gives files their names
  // on its way out, and a run-time error there comes back through here.
  static const FaultDos* ending = nullptr;
  // Static because an atexit handler takes no arguments. The handler is registered once, before
  // the inner Exit, so a second Exit during shutdown does not report twice. This object must still
  // exist when the handler runs.
  static void (*report)(const FaultDos&) = nullptr;
  if (onExit_ != nullptr && ending == nullptr) {
    ending = this;
    report = onExit_;
    std::atexit([] { report(*ending); });
  }
  DosWrapper::Exit(code);
  std::abort();  // every DOS ends the process in Exit
}

}  // namespace zelm::dos
