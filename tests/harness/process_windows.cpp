// The process runner of process.h on Windows: CreateProcessW with pipes on
// standard output and standard error, each read by a thread of its own, and
// standard input from NUL. There is no terminal to give the program: wine
// makes no console that a test could read back (tools/windows-tests shows the
// console through a real terminal instead). Nor does the program get the
// tests' console: with none, its redirected output holds the code page 866
// bytes whatever code page that console has, as the C locale gives them on
// POSIX. The host API is needed here, since starting a program is the host's
// business.
#include "harness/process.h"

#include "host_dos/windows/wide.h"  // <windows.h>, and UTF-8 to UTF-16

#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "harness/temp_tree.h"

namespace zelm::test {

namespace {

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

using dos::host::windows::Wide;

std::wstring Backslashed(std::string_view path) {
  std::wstring wide = Wide(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

// One word of a command line, quoted so that the program's
// CommandLineToArgvW gives it back as it was.
void AppendWord(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A pipe whose write end the program inherits.
void MakePipe(Handle& read, Handle& write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(read.out(), write.out(), &inherit, 0)) Fail("CreatePipe");
  ::SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0);
}

// Reads a pipe to its end, or, with `closeAfter`, closes it once that many
// bytes have come, as a reader that goes away does.
void Drain(Handle& pipe, std::string& sink, long closeAfter) {
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(pipe.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
    sink.append(chunk, got);
    if (closeAfter >= 0 && sink.size() >= static_cast<std::size_t>(closeAfter)) {
      pipe.Reset();
      return;
    }
  }
}

}  // namespace

std::string OnPath(const std::string&) { return ""; }

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const RunOptions& options) {
  if (options.maxFileSize >= 0) throw std::invalid_argument("Windows sets no file size limit on a process");
  if (options.outputToTerminal) throw std::invalid_argument("no terminal for a program on this host");
  if (options.maxAddressSpace >= 0) throw std::invalid_argument("no address space limit on this host");
  if (options.signalCue) throw std::invalid_argument("no POSIX signals on this host");
  if (!options.environment.empty())
    throw std::invalid_argument("no locale variables on this host: its programs go by the console's code page");
  Handle outRead, outWrite, errRead, errWrite;
  MakePipe(outRead, outWrite);
  MakePipe(errRead, errWrite);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr));
  if (input.get() == INVALID_HANDLE_VALUE) Fail("NUL");

  // A relative program is taken from the directory it starts in (a path
  // rooted without a drive is on the current drive), and found with ".exe"
  // behind its name as a Windows shell finds it; the first word of its
  // command line is the program as given.
  const bool rooted = !program.empty() && (program[0] == '/' || program[0] == '\\');
  const bool absolute = rooted || (program.size() >= 3 && program[1] == ':' && (program[2] == '/' || program[2] == '\\'));
  std::wstring application = Backslashed(absolute ? program : cwd + "/" + program);
  if (::GetFileAttributesW(application.c_str()) == INVALID_FILE_ATTRIBUTES &&
      ::GetFileAttributesW((application + L".exe").c_str()) != INVALID_FILE_ATTRIBUTES)
    application += L".exe";
  std::wstring line;
  AppendWord(line, Backslashed(program));
  for (const std::string& arg : args) AppendWord(line, Wide(arg));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();
  PROCESS_INFORMATION started{};
  const std::wstring directory = Backslashed(cwd);
  // Wine, on a loaded machine, now and then fails a start with an internal
  // error before the program runs at all; such a start is tried again.
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                         directory.c_str(), &startup, &started))
      break;
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5) Fail("CreateProcessW");
    ::Sleep(200 * attempt);
  }
  Handle process(started.hProcess);
  Handle thread(started.hThread);
  outWrite.Reset();
  errWrite.Reset();

  RunResult result;
  std::thread outReader(Drain, std::ref(outRead), std::ref(result.out), options.closeOutputAfter);
  std::thread errReader(Drain, std::ref(errRead), std::ref(result.err), -1L);
  const DWORD waited = ::WaitForSingleObject(process.get(), static_cast<DWORD>(options.timeout.count()));
  if (waited != WAIT_OBJECT_0) {
    result.timedOut = true;
    ::TerminateProcess(process.get(), 255);
    ::WaitForSingleObject(process.get(), INFINITE);
  }
  outReader.join();
  errReader.join();
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) Fail("GetExitCodeProcess");
  result.exitCode = static_cast<int>(code);
  return result;
}

}  // namespace zelm::test
