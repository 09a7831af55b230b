// Typed object and string input and output on any stream.
#include "streams/object_stream.h"

#include "streams/read_watch.h"
#include "streams/registry.h"
#include "support/bytes.h"

namespace zelm {

// Turns typed objects and strings into plain ReadBytes and WriteBytes calls that a derived stream
// supplies. An object travels as a type number followed by its fields; the number selects a
// StreamRegistration, whose load or store function handles the fields. Failures go into the shared
// status instead of being returned, so a null object alone does not tell an absent object from a
// failed read.
void ObjectStream::ReportError(std::int16_t code, std::int16_t detail) {
  status = code;
  errorDetail = detail;
}

std::unique_ptr<BaseObject> ObjectStream::ReadObject() { return ReadObjectOf(nullptr); }

std::uint16_t ObjectStream::ReadTypeNumber() {
  const ReadScope scope(*this, ReadPart::kTypeNumber);
  unsigned char word[2];
  ReadBytes(word, 2);
  return LoadWord(word);
}

std::unique_ptr<BaseObject> ObjectStream::ReadObjectAs(const StreamRegistration& registration) {
  const std::uint16_t typeNumber = ReadTypeNumber();
  // A failed read delivers zeros, so it ends here as well and no loader runs on a broken stream.
  if (typeNumber == 0) return nullptr;
  if (typeNumber != registration.typeNumber) {
    ReportError(StatusUnregisteredType, static_cast<std::int16_t>(typeNumber));
    return nullptr;
  }
  return registration.loadOperation(*this);
}

std::unique_ptr<BaseObject> ObjectStream::ReadObjectOf(const std::type_info* expected) {
  const std::uint16_t typeNumber = ReadTypeNumber();
  if (typeNumber == 0) return nullptr;
  const StreamRegistration* registration = FindStreamType(typeNumber);
  // The class must match exactly before loading, because the typed ReadObject casts the result to
  // T without a check of its own.
  if (registration == nullptr || (expected != nullptr && *registration->classIdentity != *expected)) {
    ReportError(StatusUnregisteredType, static_cast<std::int16_t>(typeNumber));
    return nullptr;
  }
  return registration->loadOperation(*this);
}

void ObjectStream::WriteObject(const BaseObject* object) {
  if (object == nullptr) {
    const unsigned char none[2] = {0, 0};
    WriteBytes(none, 2);
    return;
  }
  const StreamRegistration* registration = FindStreamType(object->ClassIdentity());
  // Tested before the first write, so an unregistered class puts no bytes into the stream.
  if (registration == nullptr) {
    // The detail names the class only loosely: nothing reads it.
    ReportError(StatusUnregisteredClass, static_cast<std::int16_t>(object->ClassIdentity().hash_code() & 0x7FFF));
    return;
  }
  unsigned char word[2];
  StoreWord(word, registration->typeNumber);
  WriteBytes(word, 2);
  registration->storeOperation(*object, *this);
}

OptionalString ObjectStream::ReadString() {
  unsigned char length;
  ReadBytes(&length, 1);
  // Zero means no string, and is also what a failed length read delivers.
  if (length == 0) return {};
  OptionalString string = OptionalString::OfLength(length);
  ReadBytes(string.text(), length);
  return string;
}

void ObjectStream::WriteString(const OptionalString& string) {
  if (string.none()) {
    const unsigned char empty = 0;
    WriteBytes(&empty, 1);
    return;
  }
  // The block begins with its length byte, so the text goes out in one call: 3 characters make 4
  // bytes.
  WriteBytes(string.block(), static_cast<std::uint16_t>(string.size() + 1));
}

}  // namespace zelm
