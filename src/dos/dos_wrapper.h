// A DOS that passes every call to another one: counting, failing and test
// DOSes derive from it and override only the calls they change.
#pragma once

#include <cstdlib>

#include "dos/dos.h"

namespace zelm::dos {

class DosWrapper : public Dos {
 public:
  // The inner DOS stays the caller's and must outlive the wrapper.
  explicit DosWrapper(Dos& inner) : inner_(inner) {}

  Error Create(std::string_view path, Handle& handle) override { return inner_.Create(path, handle); }
  Error Open(std::string_view path, Access access, Handle& handle) override {
    return inner_.Open(path, access, handle);
  }
  Error Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done) override {
    return inner_.Read(handle, buffer, count, done);
  }
  Error Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override {
    return inner_.Write(handle, buffer, count, done);
  }
  Error Seek(Handle handle, Origin origin, std::int32_t offset, std::int32_t& position) override {
    return inner_.Seek(handle, origin, offset, position);
  }
  Error Close(Handle handle) override { return inner_.Close(handle); }
  Error FileSize(Handle handle, std::uint64_t& size) override { return inner_.FileSize(handle, size); }

  char CurrentDrive() override { return inner_.CurrentDrive(); }
  void SelectDrive(char drive) override { inner_.SelectDrive(drive); }
  Error CurrentDirectory(char drive, std::string& directory) override {
    return inner_.CurrentDirectory(drive, directory);
  }
  Error ChangeDirectory(std::string_view path) override { return inner_.ChangeDirectory(path); }
  Error MakeDirectory(std::string_view path) override { return inner_.MakeDirectory(path); }
  Error FindFirst(std::string_view path, std::uint8_t attributes) override {
    return inner_.FindFirst(path, attributes);
  }

  std::string CommandTail() override { return inner_.CommandTail(); }
  std::string ProgramPath() override { return inner_.ProgramPath(); }
  void WriteStandardOutput(std::string_view bytes) override { inner_.WriteStandardOutput(bytes); }
  [[noreturn]] void Exit(int code) override {
    inner_.Exit(code);
    std::abort();  // every DOS ends the process in Exit
  }

 protected:
  Dos& inner() { return inner_; }

 private:
  Dos& inner_;
};

}  // namespace zelm::dos
