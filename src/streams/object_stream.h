// The common stream: a sticky failure status, the byte operations that file
// streams implement, and typed object and string input and output on top.
// Operations never fail towards the caller; after a failure a stream does
// nothing and every read delivers zero bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "streams/base_object.h"
#include "support/text.h"

namespace zelm {

class ReadWatch;
struct StreamRegistration;

enum StreamStatus : std::int16_t {
  StatusOk = 0,
  StatusAccessFailed = -1,      // a call on an open file failed; detail: the DOS error
  StatusOpenFailed = -2,        // opening failed; detail: the DOS error (0: no buffer)
  StatusPastEnd = -3,           // a read found fewer bytes than requested
  StatusShortWrite = -4,        // the disk took fewer bytes than given
  StatusUnregisteredType = -5,  // an object read met an unknown type number; detail: it
  StatusUnregisteredClass = -6, // an object write met a class without a stream type
};

class ObjectStream : public BaseObject {
 public:
  std::int16_t status = StatusOk;
  std::int16_t errorDetail = 0;
  // Told what is being read, when set (see read_watch.h); the stream does not own it.
  ReadWatch* watch = nullptr;

  ~ObjectStream() override = default;
  // Records a failure, whatever the status was; nothing else happens.
  virtual void ReportError(std::int16_t code, std::int16_t detail);
  virtual void Flush() {}
  virtual std::int32_t Position() = 0;  // -1 after a failure
  virtual std::int32_t Size() = 0;      // -1 after a failure
  virtual void ReadBytes(void* destination, std::uint16_t count) = 0;
  virtual void SeekTo(std::int32_t position) = 0;
  virtual void Truncate() = 0;
  virtual void WriteBytes(const void* source, std::uint16_t count) = 0;

  // An object stored behind its type number, or none (the word 0, or a failure).
  std::unique_ptr<BaseObject> ReadObject();
  // An object of class T stored behind its type number, or none; a number that
  // names another class is refused as unregistered before anything more is read.
  template <class T>
  std::unique_ptr<T> ReadObject();
  // An object stored behind the type number of `registration`, loaded by it,
  // without the registry: any other number is refused as unregistered.
  std::unique_ptr<BaseObject> ReadObjectAs(const StreamRegistration& registration);
  // The object's type number, then its fields; the word 0 for none.
  void WriteObject(const BaseObject* object);

  OptionalString ReadString();
  void WriteString(const OptionalString& string);

 private:
  std::unique_ptr<BaseObject> ReadObjectOf(const std::type_info* expected);
  std::uint16_t ReadTypeNumber();
};

template <class T>
std::unique_ptr<T> ObjectStream::ReadObject() {
  return std::unique_ptr<T>(static_cast<T*>(ReadObjectOf(&typeid(T)).release()));
}

}  // namespace zelm
