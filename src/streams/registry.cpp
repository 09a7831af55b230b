// The list of registered stream types, newest first.
#include "streams/registry.h"

#include "dos/dos.h"

namespace zelm {

namespace {
// Links the callers' own registrations into a list through their next fields, so a registration
// must stay alive and in place until ClearStreamTypes unlinks it.
StreamRegistration* newest = nullptr;
}

void RegisterStreamType(StreamRegistration& registration) {
  if (registration.typeNumber == 0 || FindStreamType(registration.typeNumber) != nullptr) dos::RunError(212);
  registration.next = newest;
  newest = &registration;
}

void ClearStreamTypes() {
  while (newest != nullptr) {
    StreamRegistration* older = newest->next;
    newest->next = nullptr;
    newest = older;
  }
}

const StreamRegistration* FindStreamType(std::uint16_t typeNumber) {
  for (const StreamRegistration* r = newest; r != nullptr; r = r->next)
    if (r->typeNumber == typeNumber) return r;
  return nullptr;
}

const StreamRegistration* FindStreamType(const std::type_info& classIdentity) {
  // One class may be registered under two numbers; the newest one is found first and is the number
  // WriteObject stores.
  for (const StreamRegistration* r = newest; r != nullptr; r = r->next)
    if (*r->classIdentity == classIdentity) return r;
  return nullptr;
}

}  // namespace zelm
