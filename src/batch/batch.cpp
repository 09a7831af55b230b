// The batch from its command line to its exit code.
#include "batch/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "batch/conversion_run.h"
#include "batch/host_path.h"
#include "batch/names.h"
#include "batch/packet_swap.h"
#include "batch/places.h"
#include "batch/plan.h"
#include "batch/read_back.h"
#include "batch/report.h"
#include "batch/sources.h"
#include "batch/zip_source.h"
#include "driver/program.h"
#include "encoding/codepage.h"
#include "dos/dos_wrapper.h"
#include "host_dos/host.h"
#include "host_dos/host_dos.h"
#include "support/block_store.h"
#include "support/dos_literal.h"
#include "support/paths.h"
#include "support/version.h"

namespace fs = std::filesystem;

namespace zelm::batch {

namespace {

constexpr int kUsageError = 2;

// The packets whose names are given together, and so made durable with one
// wait: a group is closed once it holds this many, or once it has been open
// this long. A power cut loses at most the packets of the open group.
constexpr std::size_t kGroupPackets = 64;
constexpr auto kGroupTime = std::chrono::seconds(1);
// What a packet whose names the disk failed is told, as a run that failed
// them at its end.
constexpr char kNamesNotOnDisk[] = "Runtime error 101 at 0000:0000.";

struct Options {
  bool dryRun = false;
  bool replace = false;
  bool json = false;
  std::string zelmDirectory;
  std::string marksDirectory;
  int form = 0;
  int jobs = 0;  // packets converted side by side; 0: one for each processor
  std::vector<NameGiven> names;
  std::vector<std::string> sources;
  std::vector<std::string> packets;
  std::vector<std::string> arguments;  // as typed
};

const char kUsage[] =
    "Вызов: zelmbatch [--dry-run] [--replace] [--marks КАТАЛОГ] [--json] [--name ПУТЬ=ИМЯ]... [--form N]\n"
    "                 [-j N] [КАТАЛОГ_ZELM [ИСТОЧНИК...]] [ПАКЕТ.TST...]\n"
    "       zelmbatch --help | --version\n"
    "Конвертирует пакеты тестов формата {2.0x} из подкаталогов PACKETS.n каталога Zelm\n"
    "(по умолчанию текущего) или из каталогов-источников (например, компакт-диска, который\n"
    "не меняется) в формат {2.10 beta 2}, как zelmconv, и сообщает, что сделано.\n"
    "  --dry-run       только проверить и показать план, ничего не записывать\n"
    "  --replace       конвертировать заново пакеты, у которых PACKETS/ИМЯ/ИМЯ.TST уже есть\n"
    "  --marks КАТАЛОГ брать MARKS.ZL из этого каталога, а не из каталога Zelm\n"
    "  --json          отчёт в формате JSON\n"
    "  --name ПУТЬ=ИМЯ дать пакету ПУТЬ (как его называет отчёт) новое имя ИМЯ\n"
    "  --form N        форма вопросов (1, 2 или 3) для пакетов, у каталога которых нет\n"
    "                  расширения .1, .2 или .3\n"
    "  -j N            конвертировать до N пакетов одновременно (по умолчанию столько,\n"
    "                  сколько у компьютера процессоров); отчёт от этого не меняется\n"
    "Код выхода: 0, когда все пакеты конвертированы или пропущены, 1, когда нет, 2 при ошибке вызова.\n";

// The help, its examples as the host's users type them: on Windows in the
// Zelm directory, from drive E: (zips are Explorer's there); elsewhere from
// a CD and from a zip archive.
std::string Usage() {
  return std::string(kUsage) + (dos::host::WindowsConventions() ? "С компакт-диска: zelmbatch . E:\\\n"
                                                                 : "С компакт-диска: zelmbatch ~/zelm /media/cdrom\n"
                                                                   "Из zip-архива: zelmbatch ~/zelm packets.zip\n");
}

// On a terminal (a Windows console) the bytes go as the host writes there.
void PrintBytes(const std::string& bytes) {
  if (dos::host::ConsoleIsTerminal()) return dos::host::WriteConsole(bytes);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

// Where the texts of the report are kept as well, when they are (a
// double-click keeps them for the file it leaves).
std::string* keptReport = nullptr;

// A text of the report, in the character set that the console takes. The
// JSON report is UTF-8 everywhere (PrintBytes).
void Print(const std::string& text) {
  if (keptReport != nullptr) *keptReport += text;
  PrintBytes(dos::host::InConsoleCharset(text));
}

// A progress line, for the terminal alone: never kept.
void PrintProgress(const std::string& text) { PrintBytes(dos::host::InConsoleCharset(text)); }

// The report that a double-click leaves in the Zelm directory, as Notepad
// reads a text: UTF-8 with a byte order mark, CRLF line ends. Its place is
// said on the screen.
void LeaveReport(const std::string& zelmHost, const std::string& report) {
  std::string text = "\xEF\xBB\xBF";
  for (const char c : report) {
    if (c == '\n') text += '\r';
    text += c;
  }
  const std::filesystem::path path = HostPath(zelmHost) / HostPath("zelmbatch-отчёт.txt");
  std::string shown = HostString(path);
  for (char& c : shown)
    if (c == '/') c = '\\';
  std::FILE* file = nullptr;
#if defined(_WIN32)
  file = _wfopen(path.c_str(), L"wb");
#else
  file = std::fopen(path.c_str(), "wb");
#endif
  const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (written && closed) {
    Print("Отчёт сохранён в файле " + shown + "\n");
  } else {
    std::error_code ignored;
    if (file != nullptr) std::filesystem::remove(path, ignored);  // no cut report left behind
    Print("Отчёт не удалось сохранить в файле " + shown + "\n");
  }
}

// A text to standard error, as Print writes standard output.
void ErrorLine(const std::string& text) {
  const std::string bytes = dos::host::InConsoleCharset(text);
  if (dos::host::ErrorConsoleIsTerminal()) return dos::host::WriteErrorConsole(bytes);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

int UsageError(const std::string& message) {
  ErrorLine("zelmbatch: " + message + "\n" + Usage());
  return kUsageError;
}

// The options; false with a message for a command line that makes no sense.
bool ParseOptions(int argc, char** argv, Options& options, std::string& message, bool& help, bool& version) {
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--dry-run") {
      options.dryRun = true;
    } else if (argument == "--replace") {
      options.replace = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--marks") {
      if (++i == argc) {
        message = "после --marks нужен каталог";
        return false;
      }
      options.marksDirectory = argv[i];
    } else if (argument == "--name") {
      if (++i == argc) {
        message = "после --name нужно СТАРЫЙ_ПУТЬ=НОВОЕ_ИМЯ";
        return false;
      }
      NameGiven name;
      if (!ParseName(argv[i], name, message)) return false;
      options.names.push_back(std::move(name));
    } else if (argument == "--form") {
      const std::string form = ++i == argc ? std::string() : std::string(argv[i]);
      if (form != "1" && form != "2" && form != "3") {
        message = "после --form нужна форма вопросов: 1, 2 или 3";
        return false;
      }
      // One form for the packets whose directory names none, as a packet has one name.
      if (options.form != 0) {
        message = "--form дан дважды: " + std::to_string(options.form) + " и " + form +
                  "; форма вопросов для пакетов без неё одна на весь запуск";
        return false;
      }
      options.form = form[0] - '0';
    } else if (argument == "-j" || (argument.starts_with("-j") && argument.size() > 2)) {
      const std::string jobs = argument.size() > 2 ? argument.substr(2) : ++i == argc ? std::string() : argv[i];
      int value = 0;
      for (const char c : jobs) value = c >= '0' && c <= '9' && value < 1000 ? value * 10 + (c - '0') : 1000;
      if (jobs.empty() || value < 1 || value > 256) {
        message = "после -j нужно число пакетов, конвертируемых одновременно: от 1 до 256";
        return false;
      }
      options.jobs = value;
    } else if (argument.starts_with("--")) {
      message = "неизвестный ключ " + codepage::ShownHostPath(argument);
      return false;
    } else if (HasExtension(argument, ".TST")) {
      options.packets.push_back(argument);
    } else if (options.zelmDirectory.empty()) {
      options.zelmDirectory = argument;
    } else {
      options.sources.push_back(argument);
    }
  }
  return true;
}

// The real place of a directory, or empty when it is none.
std::string DirectoryPlace(const std::string& path) {
  const std::string place = dos::host::RealDirectory(path.empty() ? "." : path);
  dos::host::Info info;
  if (place.empty() || dos::host::Stat(place, info) != dos::host::Failure::kNone || !info.directory) return {};
  return place;
}

// Whether a host path lies below a directory.
bool Below(const std::string& path, const std::string& directory) {
  const fs::path relative = HostPath(path).lexically_relative(HostPath(directory));
  return !relative.empty() && *relative.begin() != "..";
}

// A path given on the command line as the converter finds a name: the exact
// name where there is one, else each missing name in another letter case
// (a CD shown in small letters), so that what the report shows is the
// name on the disk; the path as given when neither finds it.
std::string OnDisk(const dos::HostDos& host, const std::string& path) {
  dos::host::Info info;
  if (path.empty() || dos::host::StatEntry(path, info) == dos::host::Failure::kNone) return path;
  std::error_code error;
  const fs::path absolute = fs::weakly_canonical(fs::absolute(HostPath(path), error), error);
  if (error) return path;
  const std::string dos = host.HostToDos(HostString(absolute));
  if (dos.empty() || dos.find('?') != std::string::npos) return path;
  const std::string found = host.DosToHost(dos);
  return found.empty() ? path : found;
}

// A packet given by name: its directory's real place and the name as given.
std::string PacketPlace(const std::string& path) {
  std::error_code error;
  const fs::path given = fs::absolute(HostPath(path), error);
  const fs::path directory = fs::weakly_canonical(given.parent_path(), error);
  return HostString(directory / given.filename());
}

// The directory of the program as it was started (host words, as
// host::CommandLine gives them).
std::string ProgramDirectory(const std::string& started) {
  const std::size_t slash = started.rfind('/');
  return dos::host::RealDirectory(slash == std::string::npos ? "." : started.substr(0, slash + 1));
}

std::string WithBackslash(const std::string& dos) { return dos.ends_with('\\') ? dos : dos + "\\"; }

std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A DOS path that the converter printed, as the report names files.
std::string ShownDos(const Places& places, const std::string& dosPath) {
  std::string path = dosPath;
  const std::string zelm = AsciiUpper(WithBackslash(places.zelmDos));
  if (AsciiUpper(path).starts_with(zelm)) path = path.substr(zelm.size());
  for (char& c : path)
    if (c == '\\') c = '/';
  return codepage::ToUtf8(path);
}

// Takes the lock of the Zelm directory that every conversion in it takes,
// held to the end of the process, waiting for it as zelmconv does. The
// checks and the conversions of the batch then find it theirs already.
void LockZelmDirectory(const std::string& zelmHost) {
  if (dos::host::LockDirectory(zelmHost, false) != dos::host::Failure::kBusy) return;
  dos::host::WriteErrorConsole(dos::host::ErrorConsoleTakesUtf8() ? dos::host::InConsoleCharset(codepage::ToUtf8(kLockWait))
                                                                  : std::string(kLockWait));
  dos::host::LockDirectory(zelmHost, true);
}

// The DOS of the batch's own checks. Nothing of the batch goes to standard
// output through it; a run-time error there (a host call short of memory)
// ends the batch with its own message; while threads work side by side
// (`sideBySide`), at once, from whichever thread.
class BatchDos final : public dos::DosWrapper {
 public:
  explicit BatchDos(dos::Dos& inner, bool sideBySide = false) : DosWrapper(inner), sideBySide_(sideBySide) {}
  void WriteStandardOutput(std::string_view) override {}
  [[noreturn]] void Exit(int code) override {
    // Memory that ran out takes none for its message.
    if (code == 203) End(kOutOfMemory, code);
    End(dos::host::InConsoleCharset("zelmbatch: ошибка " + std::to_string(code) + "\n"), code);
  }

 private:
  [[noreturn]] void End(std::string_view message, int code) {
    if (sideBySide_) EndBatchAtOnce(message, code);
    dos::host::WriteErrorConsole(message);
    inner().Exit(code);
    std::abort();  // every DOS ends the process in Exit
  }

  const bool sideBySide_;
};

class Batch {
 public:
  Batch(const Options& options, dos::HostDosConfig world, dos::HostDos& host, Places places)
      : options_(options), world_(std::move(world)), host_(host), places_(std::move(places)) {}

  int Run(const std::vector<Candidate>& packets) {
    report_.zelmDirectory = ShownPath(codepage::ShownHostPath(places_.zelmHost));
    report_.dryRun = options_.dryRun;
    // From here on an interrupt waits for the check or the packet being
    // converted (a second one does not).
    dos::host::HoldInterrupts();
    // The checks and the plan are made under the Zelm directory's lock, so
    // that they see what a run that held it before wrote. A dry run takes
    // none and tells that the directory may change once the lock is free.
    if (options_.dryRun) {
      report_.zelmBusy = dos::host::DirectoryLockHeld(places_.zelmHost) == dos::host::Failure::kBusy;
    } else {
      LockZelmDirectory(places_.zelmHost);
    }
    // What swaps cut short left is put right before the checks see the
    // packets' directories; a dry run only tells what a run would do.
    const std::string packetsHost = host_.DosToHost(WithBackslash(places_.zelmDos) + "PACKETS");
    if (!packetsHost.empty()) {
      if (options_.dryRun) {
        report_.leftovers = PutRightLeftovers(packetsHost, true);
      } else if (HasLeftovers(packetsHost)) {
        report_.leftovers = PutRightLeftovers(packetsHost, false);
      }
    }
    if (!options_.dryRun && HasCopy(places_)) RemoveCopy(places_);  // a batch killed while converting from it left it
    report_.plan = MakePlan(host_, places_, packets, options_.replace, [] { return dos::host::HeldInterrupt() != 0; },
                            [this](std::size_t count, const auto& check) { CheckEach(count, check); });
    report_.checksInterrupted = dos::host::HeldInterrupt() != 0;
    ResolveSharedNames(places_, report_.plan, options_.arguments);
    report_.results.resize(report_.plan.packets.size());
    if (!options_.json) Print(PlanText(report_));

    for (std::size_t i = 0; i < report_.plan.packets.size(); ++i) {
      const PlannedPacket& packet = report_.plan.packets[i];
      PacketResult& result = report_.results[i];
      if (packet.action == Action::kRefuse) {
        result = {Outcome::kFailed, packet.reason, {}, {}, false, {}};
      } else if (packet.action == Action::kSkip) {
        result = {Outcome::kSkipped, packet.reason, {}, {}, false, {}};
      } else if (packet.action == Action::kUnchecked || (report_.checksInterrupted && !options_.dryRun)) {
        result.outcome = Outcome::kInterrupted;
      }
    }
    if (!options_.dryRun && !report_.checksInterrupted && !report_.plan.packets.empty()) ConvertAll();
    report_.exitCode = ExitCodeOf(report_);
    if (options_.json) {
      PrintBytes(JsonText(report_));
    } else {
      Print(SummaryText(report_));
    }
    if (const int interrupt = dos::host::HeldInterrupt(); interrupt != 0) dos::host::EndByInterrupt(interrupt);
    return report_.exitCode;
  }

 private:
  // A packet's conversion as the batch takes it: its result, and whether its
  // files wait for their names (given later with those of other packets).
  struct Converted {
    PacketResult result;
    bool pended = false;
    dos::HostDos::PendingNames pending;
  };

  // Gives the names of the packets converted since the last time at once;
  // a packet whose names did not reach the disk is not converted after all.
  void CommitGroup(std::vector<std::size_t>& group) {
    if (group.empty()) return;
    const std::vector<dos::Error> named = host_.CommitPendingNames();
    for (std::size_t k = 0; k < group.size() && k < named.size(); ++k)
      if (named[k] != dos::kOk) report_.results[group[k]] = {Outcome::kFailed, kNamesNotOnDisk, {}, {}, false, {}};
    group.clear();
  }

  void ConvertAll() {
    const bool progress = !options_.json && dos::host::ConsoleIsTerminal();
    const bool erases = dos::host::ConsoleErasesLines();
    const std::size_t n = report_.plan.packets.size();
    if (!options_.json) Print("Конвертация:\n");
    std::vector<std::size_t> group;  // the packets whose names are pended, by their place in the plan
    auto opened = std::chrono::steady_clock::now();
    std::size_t shown = 0;  // the packets whose lines are printed
    const auto showUpTo = [&](std::size_t end) {
      for (; shown < end; ++shown)
        if (!options_.json) Print(ResultLine(report_, shown));
    };
    // While a packet is waited for, a group open long enough is closed.
    const auto waiting = [&](std::size_t i) {
      if (group.empty() || std::chrono::steady_clock::now() - opened < kGroupTime) return;
      CommitGroup(group);
      showUpTo(i);
    };
    StartWorkers();
    for (std::size_t i = 0; i < n; ++i) {
      const PlannedPacket& packet = report_.plan.packets[i];
      PacketResult& result = report_.results[i];
      if (result.outcome == Outcome::kPlanned) {
        if (progress) PrintProgress(ProgressLine(i + 1, n, packet.shown, erases));
        std::optional<Converted> converted = Conversion(i, waiting);
        if (!converted) {
          result.outcome = Outcome::kInterrupted;
        } else {
          result = std::move(converted->result);
          if (converted->pended) {
            host_.Pend(std::move(converted->pending));
            if (group.empty()) opened = std::chrono::steady_clock::now();
            group.push_back(i);
          }
        }
        if (group.size() >= kGroupPackets || std::chrono::steady_clock::now() - opened >= kGroupTime)
          CommitGroup(group);
        if (progress) PrintProgress(ProgressGone(i + 1, n, packet.shown, erases));
      }
      // A packet's line comes once its names, and those before it, are on the disk.
      if (group.empty()) showUpTo(i + 1);
    }
    StopWorkers();
    CommitGroup(group);
    showUpTo(n);
  }

  // The packets are converted side by side by workers, a thread each, each
  // on a DOS of its own that shares the batch's listings; this thread takes
  // their results in the plan's order. With one job, this thread converts
  // each packet when it comes to it.
  enum class Turn { kOpen, kTaken, kDone, kLeft };

  // How many threads work side by side on `count` packets.
  std::size_t Jobs(std::size_t count) const {
    const std::size_t jobs = options_.jobs > 0 ? static_cast<std::size_t>(options_.jobs)
                                               : static_cast<std::size_t>(dos::host::ProcessorsAvailable());
    return std::min(jobs, count);
  }

  // Starts `work` on up to `jobs` threads (as many as the system gives
  // threads for), each on a DOS of its own that shares the batch's
  // listings, installed there; false when none started.
  bool StartThreads(std::size_t jobs, const std::function<void(dos::HostDos& own)>& work) {
    if (jobs <= 1) return false;
    // Memory that runs out in any thread then ends as it does in a
    // conversion; in this thread it still ends the batch with its message.
    mainHandler_ = std::get_new_handler();
    dos::InstallMemoryHandler();
    host_.ListingsServeThreads(true);
    dos::host::ThreadsShareTheProcess(true);
    sideBySide_ = true;
    // The batch's own work short of memory, on any thread, ends it at once
    // with its message, as a signal would.
    mainDos_.emplace(host_, true);
    mainInstalled_.emplace(*mainDos_);
    for (std::size_t k = 0; k < jobs; ++k) {
      {
        const std::lock_guard<std::mutex> hold(turnsLock_);
        ++working_;
      }
      try {
        workers_.emplace_back([this, work] {
          dos::host::LeaveSignalsToTheMainThread();
          {
            BatchDos startDos(host_, true);  // until the thread's own is made
            const dos::ScopedDos starting(startDos);
            dos::HostDos own(world_);
            own.ShareListingsOf(host_);
            BatchDos ownDos(own, true);
            const dos::ScopedDos installed(ownDos);
            work(own);
          }
          ReleaseKeptBlocks();
          Park();
        });
      } catch (const std::system_error&) {
        const std::lock_guard<std::mutex> hold(turnsLock_);
        --working_;
        break;
      }
    }
    if (workers_.empty()) ThreadsEnded();
    return !workers_.empty();
  }

  // A thread that has done its work waits to the end of the process, and
  // its thread-local objects end with the process, not with the thread: a
  // thread's end can free their storage before it ends them (mingw's
  // run-time on Windows). What they hold is little; the blocks it kept are
  // given back before.
  void Park() {
    static auto* const park = new std::pair<std::mutex, std::condition_variable>();  // never ended
    std::unique_lock<std::mutex> lock(park->first);
    {
      // Told under the lock: once it is let go, the batch may end.
      const std::lock_guard<std::mutex> hold(turnsLock_);
      --working_;
      turnChanged_.notify_all();
    }
    park->second.wait(lock, [] { return false; });
  }

  void JoinThreads() {
    std::unique_lock<std::mutex> lock(turnsLock_);
    turnChanged_.wait(lock, [this] { return working_ == 0; });
    lock.unlock();
    for (std::thread& worker : workers_) worker.detach();
    workers_.clear();
    ThreadsEnded();
  }

  void ThreadsEnded() {
    mainInstalled_.reset();
    mainDos_.reset();
    sideBySide_ = false;
    dos::host::ThreadsShareTheProcess(false);
    host_.ListingsServeThreads(false);
    std::set_new_handler(mainHandler_);
  }

  // The checks of the plan, side by side.
  template <class Check>
  void CheckEach(std::size_t count, const Check& check) {
    std::atomic<std::size_t> next = 0;
    if (!StartThreads(Jobs(count), [&](dos::HostDos& own) {
          for (std::size_t i; (i = next++) < count;) check(i, own);
        })) {
      for (std::size_t i = 0; i < count; ++i) check(i, host_);
      return;
    }
    JoinThreads();
  }

  void StartWorkers() {
    std::size_t planned = 0;
    for (const PacketResult& result : report_.results) planned += result.outcome == Outcome::kPlanned ? 1 : 0;
    turns_.assign(report_.results.size(), Turn::kOpen);
    converted_.clear();
    converted_.resize(report_.results.size());
    for (std::size_t i = 0; i < turns_.size(); ++i)
      if (report_.results[i].outcome != Outcome::kPlanned) turns_[i] = Turn::kLeft;
    StartThreads(Jobs(planned), [this](dos::HostDos& own) { Work(own); });
  }

  void StopWorkers() {
    if (workers_.empty()) return;
    {
      const std::lock_guard<std::mutex> hold(turnsLock_);
      for (Turn& turn : turns_)
        if (turn == Turn::kOpen) turn = Turn::kLeft;
    }
    turnChanged_.notify_all();
    JoinThreads();
  }

  // A worker: the packets in the plan's order, each taken by the first
  // worker free; none once an interrupt came (those taken finish), and none
  // further ahead of the packet that this thread waits for than a group
  // holds, so that few converted packets wait for their names.
  void Work(dos::HostDos& own) {
    std::unique_lock<std::mutex> lock(turnsLock_);
    for (;;) {
      while (next_ < turns_.size() && turns_[next_] != Turn::kOpen) ++next_;
      if (next_ == turns_.size() || dos::host::HeldInterrupt() != 0) break;
      if (next_ >= waitedFor_ + kGroupPackets) {
        turnChanged_.wait_for(lock, std::chrono::milliseconds(50));
        continue;
      }
      const std::size_t i = next_++;
      turns_[i] = Turn::kTaken;
      lock.unlock();
      Converted converted = Convert(report_.plan.packets[i], own);
      lock.lock();
      converted_[i] = std::move(converted);
      turns_[i] = Turn::kDone;
      turnChanged_.notify_all();
    }
  }

  // The conversion of the packet at `i`; none when an interrupt came before
  // it began. `waiting` is called every little while it is waited for.
  template <class Waiting>
  std::optional<Converted> Conversion(std::size_t i, const Waiting& waiting) {
    if (workers_.empty()) {
      if (dos::host::HeldInterrupt() != 0) return std::nullopt;
      return Convert(report_.plan.packets[i], host_);
    }
    std::unique_lock<std::mutex> lock(turnsLock_);
    waitedFor_ = i;
    turnChanged_.notify_all();
    for (;;) {
      if (turns_[i] == Turn::kDone) return std::move(converted_[i]);
      if (turns_[i] == Turn::kOpen && dos::host::HeldInterrupt() != 0) {
        turns_[i] = Turn::kLeft;
        return std::nullopt;
      }
      // An interrupt wakes no one here: it is looked for every little while.
      turnChanged_.wait_for(lock, std::chrono::milliseconds(50));
      lock.unlock();
      waiting(i);
      lock.lock();
    }
  }

  // As zelmconv started by its path in the Zelm directory and run there: the
  // one-run-at-a-time lock of the Zelm directory with it.
  dos::HostDosConfig ConversionWorld() const {
    dos::HostDosConfig world = world_;
    world.programName = places_.zelmHost + "/zelmconv";
    world.ownDirectories = {places_.zelmHost, places_.marksHost};
    world.lockProgramDirectory = true;
    world.currentDrive = places_.zelmDos[0];
    world.currentDirectories[places_.zelmDos[0]] = places_.zelmDos.substr(3);
    return world;
  }

  // The MARKS.ZL of the run, wherever it lies (another drive, say).
  std::string MarksFile() const { return WithBackslash(places_.marksDos) + "MARKS.ZL"; }

  // Why the new packet, written where `newDirectory` (a DOS path) says, is
  // not the old one converted; empty when it is: its packet file is there
  // under its name, and read back it holds everything of the old packet.
  // `difference` gets the first difference that the read-back found.
  std::string NotWhole(const dos::HostDos& host, const PlannedPacket& packet, const std::string& newDirectory,
                       std::string& difference) const {
    const std::string newDos = newDirectory + "\\" + packet.newName + ".TST";
    if (!EntryExists(ExpandPath(newDos), FilesMask))
      return "zelmconv закончил работу, но не записал " + packet.targetShown;
    ReadBackFiles files;
    files.oldShown = packet.shown;
    files.oldDos = packet.fromCopy && packet.copyWritten ? host.HostToDos(CopyPacketPath(places_, packet.form, packet.host))
                                                         : packet.dos;
    files.newShown = packet.targetShown;
    files.newDos = newDos;
    files.marksShown = report_.plan.marksFile.shown;
    files.marksDos = MarksFile();
    difference = FirstDifference(files);
    if (difference.empty()) return {};
    return DifferenceFound(difference);
  }

  // Removes what a conversion wrote into PACKETS/NAME (a directory it made
  // goes with it), so that a packet that is not whole takes no name.
  static void RemoveWritten(const dos::HostDos& host, const PlannedPacket& packet, const std::string& directoryDos,
                            const std::vector<ConvertedTest>& tests, bool directoryWasThere) {
    const std::string directory = host.DosToHost(directoryDos);
    if (directory.empty()) return;
    std::vector<std::string> names = {packet.newName + ".TST"};
    for (const ConvertedTest& test : tests) names.push_back(packet.newName + "." + std::to_string(test.slot));
    for (const std::string& name : names) {
      const std::string file = host.DosToHost(directoryDos + "\\" + name);
      if (!file.empty()) dos::host::Remove(file);
    }
    std::error_code ignored;
    if (!directoryWasThere) fs::remove(HostPath(directory), ignored);  // only when empty
  }

  // A packet converted and read back in whole comes back with its names
  // pending, to be given with those of others; a packet converted anew
  // gives its own. `host` is the DOS of the thread that converts it.
  Converted Convert(const PlannedPacket& packet, dos::HostDos& host) {
    Converted converted;
    converted.result = ConvertPending(packet, host, converted.pended);
    if (converted.pended) converted.pending = host.TakeLastPending();
    return converted;
  }

  // The conversion of Convert: `pended` tells whether the names of the
  // packet's files wait in `host`.
  PacketResult ConvertPending(const PlannedPacket& packet, dos::HostDos& host, bool& pended) {
    pended = false;
    // The private copy is one for every packet: made for one at a time.
    std::unique_lock<std::mutex> copying(copyLock_, std::defer_lock);
    if (packet.fromCopy && packet.copyWritten) copying.lock();
    // The batch's own changes of directories (the copy, a swap, what a
    // packet that is not whole leaves) are made out of the turns of the
    // conversions on other threads, which list directories.
    struct Copy {
      const dos::HostDos& host;
      const Places& places;
      bool made = false;
      ~Copy() {
        if (!made) return;
        const auto outside = host.ChangeOutside();
        RemoveCopy(places);
      }
    } copy{host, places_};
    if (packet.fromCopy && packet.copyWritten) {
      std::string message;
      const auto outside = host.ChangeOutside();
      if (!MakeCopy(places_, packet, message)) return {Outcome::kFailed, message, {}, {}, false, {}};
      copy.made = true;
    }
    ConversionRequest request;
    request.world = ConversionWorld();
    request.commandTail = packet.commandTail;
    request.marksFile = std::string(ExpandPath(MarksFile()).view());
    // Where nothing is written beside the old packet, it is read where it
    // lies, by the name its copy would have, each file for reading only.
    if (!copy.made) {
      const std::string oldDirectory = host.HostToDos(HostString(HostPath(packet.host).parent_path()));
      request.readOnlyBelow = std::string(ExpandPath(oldDirectory).view());
      if (packet.fromCopy) {
        const std::string packetPath = packet.commandTail.substr(0, packet.commandTail.find(' '));
        request.oldFrom = std::string(
            ExpandPath(WithBackslash(places_.zelmDos) + packetPath.substr(0, packetPath.rfind('\\'))).view());
        request.oldTo = request.readOnlyBelow;
      }
    }

    const std::string packets = WithBackslash(places_.zelmDos) + "PACKETS\\";
    const std::string targetDos = std::string(ExpandPath(packets + packet.newName).view());
    const bool targetWasThere = EntryExists(ExpandPath(targetDos), EntriesMask);
    std::string staging;
    if (packet.action == Action::kReplace) {
      request.targetFrom = std::string(ExpandPath(packets + packet.newName).view());
      request.targetTo = std::string(ExpandPath(packets + StagingName(packet.newName)).view());
      staging = host.DosToHost(packets) + "/" + codepage::ToUtf8(StagingName(packet.newName));
      // Left since the batch put right what it found: by a batch that ran
      // and was cut short while this one made its checks.
      std::error_code error;
      if (fs::exists(fs::symlink_status(HostPath(staging), error)))
        return {Outcome::kFailed, "остался " + ShownPath("PACKETS/" + codepage::ToUtf8(StagingName(packet.newName))) +
                                      " от прерванного запуска; запустите zelmbatch снова", {}, {}, false, {}};
    }

    request.batch = &host_;
    if (sideBySide_) request.made = &made_;
    request.namesPending = staging.empty();
    ConversionOutcome outcome = RunConversion(request);
    if (outcome.exitCode != 0) {
      if (!staging.empty()) {
        const auto outside = host.ChangeOutside();
        std::error_code ignored;
        fs::remove_all(HostPath(staging), ignored);
      }
      return {Outcome::kFailed, codepage::ToUtf8(outcome.run.message),
              ShownPath(ShownFromCopy(packet, ShownDos(places_, outcome.run.file))), {}, false, {}};
    }
    pended = staging.empty();
    if (pended) host.Pend(std::move(outcome.pending));
    std::string difference;
    if (const std::string why = NotWhole(host, packet, pended ? targetDos : request.targetTo, difference); !why.empty()) {
      if (pended) host.DropLastPending();
      pended = false;
      const auto outside = host.ChangeOutside();
      if (!staging.empty()) {
        std::error_code ignored;
        fs::remove_all(HostPath(staging), ignored);
        return {Outcome::kFailed, why + "; прежний пакет остался как был", {}, {}, false, difference};
      }
      RemoveWritten(host, packet, targetDos, outcome.run.tests, targetWasThere);
      return {Outcome::kFailed, why + "; новый пакет не оставлен", {}, {}, false, difference};
    }
    if (!staging.empty()) {
      const std::string old = host.DosToHost(request.targetFrom);
      // A copy that did not take its place stays, as the user's files may be
      // in it: the next run puts it right.
      std::string message;
      const auto outside = host.ChangeOutside();
      if (!PutInPlace(old, staging, packet.newName, message)) return {Outcome::kFailed, message, {}, {}, false, {}};
    }
    // What the conversion wrote beside the copy of the old packet goes with
    // the copy: those names are never given.
    if (pended && copy.made)
      host.DropLastPendingBelow(HostString(HostPath(CopyPacketPath(places_, packet.form, packet.host)).parent_path()));
    return {Outcome::kConverted, {}, {}, outcome.run.tests, true, {}};
  }

  const Options& options_;
  dos::HostDosConfig world_;
  dos::HostDos& host_;
  Places places_;
  Report report_;
  std::mutex copyLock_;  // the private copy
  DirectoriesMade made_;  // by the conversions, while workers convert
  // The workers and their turns: for each packet of the plan, whether it
  // waits for a worker, is being converted, is done (its conversion in
  // converted_) or is left to no worker.
  std::vector<std::thread> workers_;
  bool sideBySide_ = false;  // set before the workers start, cleared once they are done
  std::size_t working_ = 0;  // the threads started that have not yet parked (turnsLock_)
  std::mutex turnsLock_;
  std::condition_variable turnChanged_;
  std::vector<Turn> turns_;
  std::vector<std::optional<Converted>> converted_;
  std::size_t next_ = 0;       // no packet before it waits for a worker
  std::size_t waitedFor_ = 0;  // the packet whose conversion this thread waits for
  std::new_handler mainHandler_ = nullptr;
  std::optional<BatchDos> mainDos_;  // this thread's while threads work side by side
  std::optional<dos::ScopedDos> mainInstalled_;
};

// The zip archives among the sources, each unpacked whole into a directory
// of its own: below the Zelm directory's private one, under its lock, or
// for a dry run, which writes nothing there, below the host's temporary
// directory. All of it is removed at the end; what a batch killed before
// left in the Zelm directory goes first.
class UnpackedSources {
 public:
  UnpackedSources(const Places& places, bool dryRun) : places_(places), dryRun_(dryRun) {}
  UnpackedSources(const UnpackedSources&) = delete;
  UnpackedSources& operator=(const UnpackedSources&) = delete;
  ~UnpackedSources() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(HostPath(root_), ignored);
  }

  static void RemoveLeftover(const Places& places) {
    const fs::path leftover = HostPath(places.zelmHost) / kUnpackedDirectory;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(leftover, error))) return;
    LockZelmDirectory(places.zelmHost);
    fs::remove_all(leftover, error);
  }

  // The directory the archive was unpacked into; empty, with a message, when it was not.
  std::string Unpack(const std::string& zipHost, UnpackNotes& notes, std::string& message) {
    if (!ReadsZipArchives()) return UnpackZip(zipHost, {}, 0, notes, message), std::string();
    std::error_code error;
    if (root_.empty()) {
      if (dryRun_) {
        const fs::path temporary = fs::temp_directory_path(error) /
                                   ("zelmbatch-" + std::to_string(dos::host::ProcessNumber()));
        root_ = HostString(temporary);
      } else {
        LockZelmDirectory(places_.zelmHost);
        root_ = HostString(HostPath(places_.zelmHost) / kUnpackedDirectory);
      }
      fs::remove_all(HostPath(root_), error);
      if (dos::host::MakeDirectory(root_) != dos::host::Failure::kNone) {
        message = "не сделан каталог " + root_ + " для распакованных архивов";
        root_.clear();
        return {};
      }
    }
    const std::string into = root_ + "/" + std::to_string(++count_);
    const fs::space_info space = fs::space(HostPath(places_.zelmHost), error);
    const std::uint64_t room = error ? UINT64_MAX : space.available;
    return UnpackZip(zipHost, into, room, notes, message) ? into : std::string();
  }

 private:
  const Places& places_;
  const bool dryRun_;
  std::string root_;
  int count_ = 0;
};

// A source that cannot be read whole: nothing of the batch is done.
int SourceRefused(const std::string& message) {
  ErrorLine("zelmbatch: " + message + "\n");
  return 1;
}

}  // namespace

int RunBatch(int argc, char** argv) {
  dos::host::StartProcess();
  // The words as the host gave them: on Windows from the wide command line.
  std::vector<std::string> words = dos::host::CommandLine(argc, argv);
  std::vector<char*> hostArgv;
  for (std::string& word : words) hostArgv.push_back(word.data());
  hostArgv.push_back(nullptr);
  argc = static_cast<int>(words.size());
  argv = hostArgv.data();
  Options options;
  std::string message;
  bool help = false;
  bool version = false;
  if (!ParseOptions(argc, argv, options, message, help, version)) return UsageError(message);
  if (help) {
    Print(Usage());
    return 0;
  }
  if (version) {
    Print("zelmbatch " + std::string(kVersion) + "\n");
    return 0;
  }

  // Double-clicked, it converts the Zelm directory it lies in, or nothing,
  // and leaves its report there.
  std::string report;
  const bool doubleClicked = argc <= 1 && dos::host::StartedAlone();
  if (doubleClicked) {
    std::string where;
    options.zelmDirectory = DoubleClickedZelm(ProgramDirectory(words.empty() ? "" : words[0]), where);
    if (options.zelmDirectory.empty()) {
      Print(where);
      return kUsageError;
    }
  }

  // The batch takes the lock itself (a dry run none: it never waits).
  dos::HostDosConfig world = dos::HostDos::ForProcess(0, nullptr);
  world.lockProgramDirectory = false;
  world.lockWait = kLockWait;  // for the conversions, which take the lock
  dos::HostDos host(world);
  BatchDos batchDos(host);
  const dos::ScopedDos installed(batchDos);

  Places places;
  places.zelmHost = DirectoryPlace(options.zelmDirectory);
  if (places.zelmHost.empty()) return UsageError("нет каталога Zelm " + codepage::ShownHostPath(options.zelmDirectory));
  // A place on no drive letter, before anything is planned.
  if (const std::string refusal = NoDriveRefusal(places.zelmHost); !refusal.empty()) return UsageError(refusal);
  if (OnReadOnlyFileSystem(places.zelmHost))
    return UsageError("каталог Zelm " + codepage::ShownHostPath(places.zelmHost) + " только для чтения (компакт-диск?); " +
                      "конвертируйте из него в свой каталог Zelm: zelmbatch КАТАЛОГ_ZELM " + ShellWord(places.zelmHost));
  places.zelmDos = host.HostToDos(places.zelmHost);
  if (places.zelmDos.empty()) return UsageError("в пути каталога есть знак, которого нет в кодовой странице 866");

  // The Zelm directory's own packets, or those of the sources (each from a
  // copy), or those given by name (from a copy when outside the Zelm directory).
  std::vector<Candidate> packets;
  const auto add = [&packets](Candidate packet) {
    for (const Candidate& known : packets)
      if (known.host == packet.host) return;
    packets.push_back(std::move(packet));
  };
  if (options.packets.empty() && options.sources.empty())
    for (const Candidate& packet : FindPackets(places.zelmHost)) add(packet);
  if (!options.dryRun) UnpackedSources::RemoveLeftover(places);
  UnpackedSources unpacked(places, options.dryRun);
  for (const std::string& source : options.sources) {
    if (IsZipSource(source)) {
      // Then read as a CD's packets are: the MARKS.ZL beside their
      // PACKETS.n directory found, each converted from a copy.
      UnpackNotes notes;
      const std::string place = unpacked.Unpack(source, notes, message);
      if (place.empty()) return SourceRefused(message);
      for (const std::string& left : notes.leftOut)
        ErrorLine("zelmbatch: в архиве " + codepage::ShownHostPath(source) + " не распакован " +
                  codepage::ShownHostPath(left) + "\n");
      places.shownAs.emplace_back(place, HostString(fs::absolute(HostPath(source))));
      for (Candidate packet : FindPackets(place)) {
        packet.fromCopy = true;
        add(std::move(packet));
      }
      continue;
    }
    const std::string place = DirectoryPlace(OnDisk(host, source));
    if (place.empty()) return UsageError("нет каталога " + codepage::ShownHostPath(source));
    if (const std::string refusal = NoDriveRefusal(place); !refusal.empty()) return UsageError(refusal);
    for (Candidate packet : FindPackets(place)) {
      packet.fromCopy = true;
      add(std::move(packet));
    }
  }
  for (const std::string& given : options.packets) {
    // \\server\share\... as typed: the path's own place would lose a backslash on the way.
    if (const std::string refusal = NoDriveRefusal(dos::host::WindowsConventions() ? Slashed(given) : given); !refusal.empty())
      return UsageError(refusal);
    Candidate packet;
    packet.host = PacketPlace(OnDisk(host, given));
    if (const std::string refusal = NoDriveRefusal(packet.host); !refusal.empty()) return UsageError(refusal);
    packet.fromCopy = !Below(packet.host, places.zelmHost);
    packet.form = options.form;
    add(std::move(packet));
  }
  if (!ApplyNames(places, options.names, packets, message)) return UsageError(message);

  // MARKS.ZL: the one asked for, else the Zelm directory's, else the one
  // beside the PACKETS.n directories of the sources, where they hold one.
  if (!options.marksDirectory.empty()) {
    places.marksHost = DirectoryPlace(OnDisk(host, options.marksDirectory));
    if (places.marksHost.empty()) return UsageError("нет каталога " + codepage::ShownHostPath(options.marksDirectory));
    if (const std::string refusal = NoDriveRefusal(places.marksHost); !refusal.empty()) return UsageError(refusal);
  } else if (EntryExists(ExpandPath(places.zelmDos + "\\MARKS.ZL"), FilesMask)) {
    places.marksHost = places.zelmHost;
  } else {
    places.marksHost = SourceMarksDirectory(host, packets);
    if (places.marksHost.empty()) {
      places.marksHost = places.zelmHost;
      places.marksSearched = SourceDirectories(packets);
    }
  }
  places.marksSearched.insert(places.marksSearched.begin(), places.marksHost);
  places.marksDos = host.HostToDos(places.marksHost);
  if (places.marksDos.empty()) return UsageError("в пути каталога есть знак, которого нет в кодовой странице 866");
  if (const std::string marks = host.DosToHost(WithBackslash(places.marksDos) + "MARKS.ZL"); !marks.empty())
    places.marksName = HostString(HostPath(marks).filename());
  Batch batch(options, world, host, places);
  if (!doubleClicked) return batch.Run(packets);
  keptReport = &report;
  const int code = batch.Run(packets);
  keptReport = nullptr;
  LeaveReport(places.zelmHost, report);
  return code;
}

}  // namespace zelm::batch
