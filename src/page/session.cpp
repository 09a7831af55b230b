// The page's Zelm directory: an in-memory DOS whose C:\ZELM holds the files
// the user picked, with the converter and the viewer run on it, as bindings
// for the page's worker. Paths from and to JavaScript are UTF-8 with "/",
// relative to the Zelm directory; bytes are Uint8Arrays.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>

#include "driver/program.h"
#include "platform/codepage.h"
#include "platform/dos_wrapper.h"
#include "platform/memory_dos.h"
#include "support/dos_literal.h"
#include "view/output.h"
#include "view/view_program.h"

namespace zelm::page {

namespace {

using emscripten::val;

constexpr std::string_view kZelm = "C:\\ZELM";

// A relative UTF-8 path as a DOS path below the Zelm directory.
std::string DosPath(const std::string& relative) {
  std::string dos = codepage::FromHostName(relative, '|');
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos.empty() ? std::string(kZelm) : std::string(kZelm) + "\\" + dos;
}

val Bytes(std::string_view bytes) {
  return val::global("Uint8Array")
      .new_(emscripten::typed_memory_view(bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data())));
}

// Thrown by the run's Exit: the run is over, with this code.
struct RunEnded {
  int code;
};

// The Zelm directory's DOS with the run's command line, its console kept,
// each new test file told to `progress`, and the end of the run a return.
// Once the run has ended nothing more is written: the objects that the
// unwinding destroys change no file, as at a process's end.
class PageRun final : public dos::DosWrapper {
 public:
  PageRun(dos::Dos& inner, std::string tail, val progress)
      : DosWrapper(inner), tail_(std::move(tail)), progress_(std::move(progress)) {}

  const std::string& console() const { return console_; }

  dos::Error Create(std::string_view path, dos::Handle& handle) override {
    return ended_ ? dos::kAccessDenied : inner().Create(path, handle);
  }
  dos::Error Write(dos::Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override {
    done = 0;
    return ended_ ? dos::kInvalidHandle : inner().Write(handle, buffer, count, done);
  }
  std::string CommandTail() override { return tail_; }
  void WriteStandardOutput(std::string_view bytes) override {
    if (ended_) return;
    console_ += bytes;
    if (bytes.ends_with("Новый файл теста: "_dos)) progress_(++tests_);
  }
  [[noreturn]] void Exit(int code) override {
    ended_ = true;
    throw RunEnded{code};
  }

 private:
  std::string tail_;
  val progress_;
  std::string console_;
  int tests_ = 0;
  bool ended_ = false;
};

class Session {
 public:
  Session() {
    dos_.PutDirectory(kZelm);
    dos_.ChangeDirectory(kZelm);
    dos_.SetProgramPath(std::string(kZelm) + "\\ZELMCONV.EXE");
  }

  bool Put(const std::string& path, const std::string& bytes) { return dos_.PutFile(DosPath(path), bytes); }
  bool Remove(const std::string& path) { return dos_.Remove(DosPath(path)); }

  // The file's bytes, or null where there is none.
  val Take(const std::string& path) const {
    const auto bytes = dos_.FileBytes(DosPath(path));
    return bytes ? Bytes(*bytes) : val::null();
  }

  // Every file at any depth below a directory, by relative path, in byte order.
  val Files(const std::string& path) const {
    val list = val::array();
    Walk(DosPath(path), path.empty() ? path : path + "/", list);
    return list;
  }

  // Runs the converter with a command line (UTF-8, "/" or "\") in the Zelm
  // directory: { exitCode, console (code page 866 bytes) }. `progress` is
  // called with the number of test files begun.
  val Convert(const std::string& commandLine, val progress) {
    std::string tail = codepage::FromHostName(commandLine, '|');
    for (char& c : tail)
      if (c == '/') c = '\\';
    PageRun run(dos_, std::move(tail), std::move(progress));
    int code = 0;
    {
      const dos::ScopedDos installed(run);
      try {
        RunConverter();
      } catch (const RunEnded& ended) {
        code = ended.code;
      }
    }
    // Whatever the run left open is closed, as at a process's end.
    for (dos::Handle handle = 0; handle < 256 && dos_.OpenHandles() > 0; ++handle) dos_.Close(handle);
    val outcome = val::object();
    outcome.set("exitCode", code);
    outcome.set("console", Bytes(run.console()));
    return outcome;
  }

  // zelmview run with these arguments (UTF-8 paths relative to the Zelm
  // directory): { exitCode, out, errors } with UTF-8 texts.
  val View(val argumentList) {
    const auto arguments = emscripten::vecFromJSArray<std::string>(argumentList);
    std::string out;
    std::string errors;
    int code;
    {
      const dos::ScopedDos installed(dos_);
      view::Output outStream(out);
      view::Output errorStream(errors);
      code = view::RunView(arguments, outStream, errorStream);
    }
    val result = val::object();
    result.set("exitCode", code);
    result.set("out", out);
    result.set("errors", errors);
    return result;
  }

 private:
  void Walk(const std::string& dos, const std::string& shown, val& list) const {
    const auto names = dos_.Names(dos);
    if (!names) return;
    for (const std::string& name : *names) {
      const std::string child = dos + "\\" + name;
      const std::string childShown = shown + codepage::ToUtf8(name);
      if (dos_.Names(child))
        Walk(child, childShown + "/", list);
      else
        list.call<void>("push", childShown);
    }
  }

  mutable dos::MemoryDos dos_{"C"};
};

}  // namespace

EMSCRIPTEN_BINDINGS(zelm_page) {
  emscripten::class_<Session>("Session")
      .constructor<>()
      .function("put", &Session::Put)
      .function("remove", &Session::Remove)
      .function("take", &Session::Take)
      .function("files", &Session::Files)
      .function("convert", &Session::Convert)
      .function("view", &Session::View);
}

}  // namespace zelm::page
