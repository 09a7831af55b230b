// The list of registered stream types, a list for each thread, searched
// newest first.
#include "streams/registry.h"

#include <vector>

#include "dos/dos.h"

namespace zelm {

namespace {
// Only addresses are kept here, so a registration must outlive its place in the list, until
// ClearStreamTypes empties it.
thread_local std::vector<const StreamRegistration*> registered;
}

void RegisterStreamType(const StreamRegistration& registration) {
  if (registration.typeNumber == 0 || FindStreamType(registration.typeNumber) != nullptr) dos::RunError(212);
  registered.push_back(&registration);
}

void ClearStreamTypes() { registered.clear(); }

const StreamRegistration* FindStreamType(std::uint16_t typeNumber) {
  for (auto r = registered.rbegin(); r != registered.rend(); ++r)
    if ((*r)->typeNumber == typeNumber) return *r;
  return nullptr;
}

// Registering checks type numbers but not classes, so one class may stand under two numbers;
// walking from the back then gives the later one.
const StreamRegistration* FindStreamType(const std::type_info& classIdentity) {
  for (auto r = registered.rbegin(); r != registered.rend(); ++r)
    if (*(*r)->classIdentity == classIdentity) return *r;
  return nullptr;
}

}  // namespace zelm
