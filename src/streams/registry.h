// Stream types: which type number stands in front of the objects of a class
// on disk, and how such an object is loaded and stored. Each thread keeps a
// list of its own, as each run registers its types anew.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "streams/base_object.h"

namespace zelm {

class ObjectStream;

struct StreamRegistration {
  std::uint16_t typeNumber;
  const std::type_info* classIdentity;
  // Creates an object of exactly the registered class and fills it from a stream.
  std::unique_ptr<BaseObject> (*loadOperation)(ObjectStream&);
  // Writes the fields of an object of that class.
  void (*storeOperation)(const BaseObject&, ObjectStream&);
};

// The registration of class T, whose LoadFrom(stream) gives a new T and
// whose StoreTo(stream) writes one.
template <class T>
StreamRegistration MakeStreamRegistration(std::uint16_t typeNumber) {
  return StreamRegistration{
      typeNumber, &typeid(T),
      [](ObjectStream& stream) -> std::unique_ptr<BaseObject> { return T::LoadFrom(stream); },
      [](const BaseObject& object, ObjectStream& stream) { static_cast<const T&>(object).StoreTo(stream); },
  };
}

// Adds a registration; type number 0 or one already registered is run-time error 212.
void RegisterStreamType(const StreamRegistration& registration);

// Forgets every registration, so that a new run registers its types anew.
void ClearStreamTypes();

const StreamRegistration* FindStreamType(std::uint16_t typeNumber);
const StreamRegistration* FindStreamType(const std::type_info& classIdentity);

}  // namespace zelm
