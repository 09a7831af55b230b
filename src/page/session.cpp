// The page's Zelm directory: an in-memory DOS whose C:\ZELM holds the files
// the user picked, with the converter and the viewer run on it, as bindings
// for the page's worker. Paths from and to JavaScript are UTF-8 with "/",
// relative to the Zelm directory; bytes are Uint8Arrays.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "batch/names.h"
#include "batch/plan.h"
#include "batch/read_back.h"
#include "batch/report.h"
#include "driver/program.h"
#include "driver/run_outcome.h"
#include "dos/dos_wrapper.h"
#include "encoding/codepage.h"
#include "host_dos/host_dos.h"
#include "memory_dos/memory_dos.h"
#include "support/dos_literal.h"
#include "view/output.h"
#include "view/view_program.h"

namespace zelm::page {

namespace {

using emscripten::val;

constexpr std::string_view kZelm = "C:\\ZELM";
// The same directory as the batch names host paths: the files lie on the
// DOS alone, and the batch's walks list them there.
constexpr std::string_view kZelmHost = "/ZELM";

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
// and the end of the run a return.
// Once the run has ended nothing more is written: the objects that the
// unwinding destroys change no file, as at a process's end.
class PageRun final : public dos::DosWrapper {
 public:
  PageRun(dos::Dos& inner, std::string tail) : DosWrapper(inner), tail_(std::move(tail)) {}

  const std::string& console() const { return console_; }

  dos::Error Create(std::string_view path, dos::Handle& handle) override {
    return ended_ ? dos::kAccessDenied : inner().Create(path, handle);
  }
  dos::Error Write(dos::Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override {
    done = 0;
    return ended_ ? dos::kInvalidHandle : inner().Write(handle, buffer, count, done);
  }
  std::string CommandTail() override { return tail_; }
  // zelmconv lies in the Zelm directory, as its help asks.
  std::string ProgramPath() override { return std::string(kZelm) + "\\ZELMCONV.EXE"; }
  void WriteStandardOutput(std::string_view bytes) override {
    if (ended_) return;
    console_ += bytes;
  }
  [[noreturn]] void Exit(int code) override {
    ended_ = true;
    throw RunEnded{code};
  }

 private:
  std::string tail_;
  std::string console_;
  bool ended_ = false;
};

// How the run ended, what it did, and what it printed.
struct RunResult {
  int code = 0;
  RunOutcome outcome;
  std::string console;
};

// The batch's checks on the Zelm directory's DOS: nothing of them is printed.
class ChecksDos final : public dos::DosWrapper {
 public:
  using DosWrapper::DosWrapper;
  void WriteStandardOutput(std::string_view) override {}
};

// A DOS path that the converter printed, as the report names files.
std::string ShownDos(std::string_view dos) {
  const std::string zelm = std::string(kZelm) + "\\";
  std::string path(dos.starts_with(zelm) ? dos.substr(zelm.size()) : dos);
  for (char& c : path)
    if (c == '\\') c = '/';
  return codepage::ToUtf8(path);
}

class Session {
 public:
  Session() {
    dos_.PutDirectory(kZelm);
    dos_.ChangeDirectory(kZelm);
  }

  bool Put(const std::string& path, const std::string& bytes) { return dos_.PutFile(DosPath(path), bytes); }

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

  // zelmbatch's plan for every packet of the Zelm directory, which the
  // report names `zelmName`, with the new names given ({ "PACKETS.2/X.TST":
  // "NEWNAME" }, as zelmbatch --name takes them) and MARKS.ZL named
  // `marksName` (the Zelm directory's own when empty): { text, json,
  // proposed } in the page's words (proposed: { "PACKETS.2/X.TST": "X2" },
  // a free name for each packet that shares its name with another), or
  // { error } where a name is not one zelmbatch takes.
  val Plan(const std::string& zelmName, val namesGiven, const std::string& marksName) {
    report_ = {};
    report_.zelmDirectory = zelmName;
    const std::string zelmHost(kZelmHost);
    const batch::Places places{zelmHost, std::string(kZelm), zelmHost, std::string(kZelm), "MARKS.ZL",
                               [this](const std::string& directory, std::vector<batch::DirectoryEntry>& entries) {
                                 return List(directory, entries);
                               },
                               {},
                               {}};
    dos::HostDosConfig names;  // only for the DOS forms of host paths
    names.drives['C'] = "/";
    const dos::HostDos host(names);
    std::vector<batch::Candidate> candidates = batch::FindPackets(zelmHost, places.list);
    std::vector<batch::NameGiven> given;
    std::string message;
    const val paths = val::global("Object").call<val>("keys", namesGiven);
    for (const std::string& path : emscripten::vecFromJSArray<std::string>(paths)) {
      batch::NameGiven name;
      const std::string typed = namesGiven[path].as<std::string>();
      if (!batch::ParseName(path + "=" + typed, name, message)) {
        constexpr std::string_view rule = "не годится: ";
        const std::size_t at = message.find(rule);
        return Error("новое имя «" + typed + "» для " + path + " не годится: " +
                     (at == std::string::npos ? message : message.substr(at + rule.size())));
      }
      given.push_back(std::move(name));
    }
    if (!batch::ApplyNames(places, given, candidates, message)) return Error(message);
    {
      ChecksDos checks(dos_);
      const dos::ScopedDos installed(checks);
      report_.plan = batch::MakePlan(host, places, candidates, false, [] { return false; });
      batch::ResolveSharedNames(places, report_.plan, {zelmName});
    }
    RefuseDamaged();
    // The marks file named as the Zelm directory is, or as it was picked.
    report_.plan.marksFile.shown = marksName.empty() ? zelmName + "/MARKS.ZL" : marksName;
    val proposed = val::object();
    for (batch::PlannedPacket& packet : report_.plan.packets) {
      if (!packet.proposedName.empty()) proposed.set(packet.shown, codepage::ToUtf8(packet.proposedName));
      packet.command.clear();
      packet.reason = InPageWords(packet.reason);
    }
    report_.plan.marksFile.damage = InPageWords(report_.plan.marksFile.damage);
    report_.results.resize(report_.plan.packets.size());
    for (std::size_t i = 0; i < report_.plan.packets.size(); ++i) {
      const batch::PlannedPacket& packet = report_.plan.packets[i];
      if (packet.action == batch::Action::kRefuse)
        report_.results[i] = {batch::Outcome::kFailed, packet.reason, {}, {}, false, {}};
      if (packet.action == batch::Action::kSkip)
        report_.results[i] = {batch::Outcome::kSkipped, packet.reason, {}, {}, false, {}};
    }
    val texts = Texts(InPageWords(batch::PlanText(report_)));
    texts.set("proposed", proposed);
    return texts;
  }

  // Converts packet `index` of the plan: { text, json, exitCode }, the text
  // the line zelmbatch prints. `progress` is told each test file begun.
  val ConvertPacket(std::size_t index, val progress) {
    const batch::PlannedPacket& packet = report_.plan.packets.at(index);
    const std::string& tail = packet.commandTail;
    const RunResult run = Run(tail, std::move(progress));
    batch::PacketResult& result = report_.results.at(index);
    if (run.code == 0) {
      // Read back as zelmbatch reads it, against the old packet and MARKS.ZL.
      const std::string newDos =
          std::string(kZelm) + "\\PACKETS\\" + packet.newName + "\\" + packet.newName + ".TST";
      std::string difference;
      {
        ChecksDos checks(dos_);
        const dos::ScopedDos installed(checks);
        difference = batch::FirstDifference({packet.shown, packet.dos, packet.targetShown, newDos,
                                             report_.plan.marksFile.shown, std::string(kZelm) + "\\MARKS.ZL"});
      }
      if (difference.empty())
        result = {batch::Outcome::kConverted, {}, {}, run.outcome.tests, true, {}};
      else
        result = {batch::Outcome::kFailed, batch::DifferenceFound(difference), {}, {}, false, difference};
    } else
      result = {batch::Outcome::kFailed, codepage::ToUtf8(run.outcome.message), ShownDos(run.outcome.file), {}, false,
                {}};
    val outcome = Texts(batch::ResultLine(report_, index));
    outcome.set("exitCode", run.code);
    return outcome;
  }

  // A file that came damaged (UTF-8 path, a sentence why): the packet it
  // belongs to is not converted, and the plan says why.
  void MarkDamaged(const std::string& path, const std::string& why) { damaged_.emplace_back(path, why); }

  // The line of a packet not converted, as zelmbatch prints it: { text, json }.
  val Result(std::size_t index) const { return Texts(batch::ResultLine(report_, index)); }

  // The closing lines of zelmbatch's report: { text, json }.
  val Summary() {
    report_.exitCode = batch::ExitCodeOf(report_);
    return Texts(batch::SummaryText(report_));
  }

  // zelmview --html of one part of a packet (UTF-8 path relative to the
  // Zelm directory): its title page (0) or its test `part`, as View gives it.
  val ViewPart(const std::string& path, std::size_t part) {
    return Viewed([&](view::Output& out, view::Output& errors) { return view::RunViewPart(path, part, out, errors); });
  }

  // The size of a file in bytes; -1 where there is none.
  double Size(const std::string& path) const {
    const auto bytes = dos_.FileBytes(DosPath(path));
    return bytes ? static_cast<double>(bytes->size()) : -1;
  }

  // zelmview run with these arguments (UTF-8 paths relative to the Zelm
  // directory): { exitCode, out, errors } with UTF-8 texts.
  val View(val argumentList) {
    const auto arguments = emscripten::vecFromJSArray<std::string>(argumentList);
    return Viewed([&](view::Output& out, view::Output& errors) { return view::RunView(arguments, out, errors); });
  }

 private:
  // A run of zelmview on the Zelm directory's DOS: { exitCode, out, errors }.
  template <typename Run>
  val Viewed(const Run& run) {
    std::string out;
    std::string errors;
    int code;
    {
      const dos::ScopedDos installed(dos_);
      view::Output outStream(out);
      view::Output errorStream(errors);
      code = run(outStream, errorStream);
    }
    val result = val::object();
    result.set("exitCode", code);
    result.set("out", out);
    result.set("errors", errors);
    return result;
  }

  static val Error(const std::string& message) {
    val error = val::object();
    error.set("error", message);
    return error;
  }

  // A text of the batch as the page says it: the page has no command line,
  // its names are typed in the field beside the packet.
  static std::string InPageWords(std::string text) {
    const auto replace = [&text](std::string_view from, std::string_view to) {
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    };
    // Said once, however often a text passes here.
    replace("; дайте этому пакету другое имя", "; дайте ему другое имя");
    replace("; дайте ему другое имя в поле ниже", "; дайте ему другое имя");
    replace("; дайте ему другое имя", "; дайте ему другое имя в поле ниже");
    replace(", zelmview --check: ", ": ");
    replace("; zelmview --check: ", ": ");
    replace(" и запустите zelmbatch снова", " и выберите файлы снова");
    // The page of a packet whose test file is missing is the viewer's, below.
    constexpr std::string_view kPrint = "прочитать и напечатать: zelmview --html ";
    for (std::size_t at = text.find(kPrint); at != std::string::npos; at = text.find(kPrint, at)) {
      const std::size_t end = text.find("; ", at);
      text.replace(at, end == std::string::npos ? std::string::npos : end - at, "посмотреть и напечатать в просмотре");
    }
    return text;
  }

  // The entries of a directory of the Zelm directory's DOS, named by its host path.
  dos::host::Failure List(const std::string& directory, std::vector<batch::DirectoryEntry>& entries) const {
    const std::string zelmHost(kZelmHost);
    if (!directory.starts_with(zelmHost)) return dos::host::Failure::kNotFound;
    const std::string dos = DosPath(directory.substr(std::min(directory.size(), zelmHost.size() + 1)));
    const auto names = dos_.Names(dos);
    if (!names) return dos::host::Failure::kNotFound;
    for (const std::string& name : *names)
      entries.push_back({codepage::ToUtf8(name), dos_.Names(dos + "\\" + name).has_value()});
    return dos::host::Failure::kNone;
  }

  val Texts(const std::string& text) const {
    val texts = val::object();
    texts.set("text", text);
    texts.set("json", batch::JsonText(report_));
    return texts;
  }

  // The converter run with a command tail (code page 866) in the Zelm directory.
  RunResult Run(std::string tail, val progress) {
    const std::new_handler previousHandler = std::get_new_handler();
    PageRun run(dos_, std::move(tail));
    RunResult result;
    result.outcome.testBegun = [&progress](int begun) { progress(begun); };
    {
      const dos::ScopedDos installed(run);
      try {
        RunConverter(&result.outcome);
      } catch (const RunEnded& ended) {
        result.code = ended.code;
      }
    }
    RecordRunInto(nullptr);
    result.outcome.testBegun = nullptr;
    std::set_new_handler(previousHandler);
    // Whatever the run left open is closed, as at a process's end.
    for (dos::Handle handle = 0; handle < 256 && dos_.OpenHandles() > 0; ++handle) dos_.Close(handle);
    result.console = run.console();
    // A run-time error's line is the run's message.
    if (const std::size_t at = result.console.rfind("Runtime error "); result.code != 0 && at != std::string::npos)
      result.outcome.message = result.console.substr(at, result.console.find_first_of("\r\n", at) - at);
    return result;
  }

  // Every packet but one already there that owns a damaged file, NAME.TST
  // or NAME.n beside it, is refused with that file's sentence.
  void RefuseDamaged() {
    const auto upper = [](std::string text) {
      for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return text;
    };
    for (batch::PlannedPacket& packet : report_.plan.packets) {
      if (packet.action == batch::Action::kSkip) continue;
      const std::string stem = upper(packet.shown.substr(0, packet.shown.size() - 3));  // "PACKETS.1/NAME."
      for (const auto& [path, why] : damaged_) {
        const std::string file = upper(path);
        if (!file.starts_with(stem)) continue;
        const std::string extension = file.substr(stem.size());
        if (extension != "TST" && (extension.empty() || extension.find_first_not_of("0123456789") != std::string::npos))
          continue;
        packet.action = batch::Action::kRefuse;
        packet.reason = why;
        packet.command.clear();
        break;
      }
    }
  }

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
  batch::Report report_;
  std::vector<std::pair<std::string, std::string>> damaged_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(zelm_page) {
  emscripten::class_<Session>("Session")
      .constructor<>()
      .function("put", &Session::Put)
      .function("take", &Session::Take)
      .function("files", &Session::Files)
      .function("plan", &Session::Plan)
      .function("convertPacket", &Session::ConvertPacket)
      .function("markDamaged", &Session::MarkDamaged)
      .function("result", &Session::Result)
      .function("summary", &Session::Summary)
      .function("view", &Session::View)
      .function("viewPart", &Session::ViewPart)
      .function("size", &Session::Size);
}

}  // namespace zelm::page
