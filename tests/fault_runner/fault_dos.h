// A DOS that forwards every call to another one and makes chosen calls fail,
// for tests of how the converter meets a failing disk: the n-th call of a
// kind, counted among the calls on names that end in a given text, fails
// with a DOS error, or a write takes fewer bytes than it was given (a full
// disk). It also counts every call by kind and name, so that a test can
// first find which calls a run makes and then fail each of them in turn.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_wrapper.h"

namespace zelm::dos {

enum class CallKind { kCreate, kOpen, kRead, kWrite, kSeek, kClose, kMakeDirectory, kFindFirst };

// "create", "open", "read", "write", "seek", "close", "mkdir", "find".
std::string_view KindName(CallKind kind);

struct Fault {
  CallKind kind = CallKind::kRead;
  // Only calls on a name that ends in this text count (ASCII letter case
  // ignored); empty: every call of the kind. A call by handle has the name
  // the handle was created or opened with.
  std::string nameEnd;
  int nth = 1;               // 1 for the first matching call
  Error error = kAccessDenied;
  // For a write: it takes only this many bytes (at most one less than it
  // was given) and reports no error, as DOS does when the disk is full.
  std::optional<std::uint16_t> shortWrite;
};

// Reads "KIND[@NAME-END]:N[:error=CODE|:short=BYTES]"; nullopt when malformed.
std::optional<Fault> ParseFault(std::string_view text);

class FaultDos final : public DosWrapper {
 public:
  FaultDos(Dos& inner, std::vector<Fault> faults);

  // One line "calls KIND NAME COUNT" per kind and name seen, in that order.
  std::string Counts() const;
  // One line "fired KIND NAME N" per fault that struck.
  std::string Fired() const;
  // Called once the process ends through Exit, after the inner DOS's last
  // calls (the runner prints the reports).
  void OnExit(void (*report)(const FaultDos&)) { onExit_ = report; }

  Error Create(std::string_view path, Handle& handle) override;
  Error Open(std::string_view path, Access access, Handle& handle) override;
  Error Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Error Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Error Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) override;
  Error Close(Handle handle) override;

  Error MakeDirectory(std::string_view path) override;
  Error FindFirst(std::string_view path, std::uint8_t attributes) override;
  [[noreturn]] void Exit(int code) override;

 private:
  // Counts the call; the fault that strikes it, if any.
  const Fault* Strike(CallKind kind, std::string_view name);
  std::string NameOf(Handle handle) const;

  std::vector<Fault> faults_;
  std::vector<int> matched_;  // per fault: matching calls so far
  std::map<std::pair<CallKind, std::string>, int> counts_;
  std::vector<std::string> fired_;
  std::map<Handle, std::string> names_;
  void (*onExit_)(const FaultDos&) = nullptr;
};

}  // namespace zelm::dos
