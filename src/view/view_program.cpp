// The command line of zelmview and the run over its files.
#include "view/view_program.h"

#include <ctime>
#include <optional>

#include "encoding/codepage.h"
#include "host_dos/host.h"
#include "model/conversion_rules.h"
#include "support/paths.h"
#include "support/shares.h"
#include "support/version.h"
#include "view/compare.h"
#include "view/contents.h"
#include "view/file_reading.h"
#include "view/html_page.h"
#include "view/render.h"
#include "view/test_files.h"

namespace zelm::view {

namespace {

constexpr const char kUsage[] =
    "Вызов: zelmview [--details | --json | --check | --html] [--with-tests]\n"
    "                [--questions] [--marks] [--layout 2.0x|2.10]\n"
    "                [--kind packet|test|marks] ФАЙЛ...\n"
    "       zelmview --compare СТАРЫЙ.TST НОВЫЙ.TST [--marks КАТАЛОГ|MARKS.ZL]\n"
    "       zelmview --help | --version\n"
    "Показывает, что в файле пакета (ИМЯ.TST или просто ИМЯ), в файле теста\n"
    "(ИМЯ.1 .. ИМЯ.255) или в MARKS.ZL: тексты, вопросы с ответами, оценки;\n"
    "в любом из двух форматов.\n"
    "  --html      одна страница для чтения и печати:\n"
    "              zelmview --html ПАКЕТ.TST > тесты.html\n"
    "  --details   все байты заголовков и слова\n"
    "  --check     только проверить, цел ли файл\n"
    "  --compare   проверить, что в конвертированном пакете всё из старого\n";

// Where more is said: on Windows in the guide beside the program.
std::string MoreHelp() {
  return dos::host::WindowsConventions() ? "Подробнее: РУКОВОДСТВО.txt рядом с программой.\n"
                                         : "Подробнее: man zelmview.\n";
}

// The local date as Russians write it: 04.01.2027.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  if (localtime_s(&local, &now) != 0) return {};
#else
  if (localtime_r(&now, &local) == nullptr) return {};
#endif
  char text[16];
  return std::strftime(text, sizeof text, "%d.%m.%Y", &local) == 0 ? std::string() : std::string(text);
}

// kContents has no option of its own: it is the mode left when none of the others is given.
// RunView handles kCompare before it makes a Run, so from there Run::File is not reached in that
// mode.
enum class Mode { kContents, kDetails, kJson, kCheck, kHtml, kCompare };

struct Options {
  Mode mode = Mode::kContents;
  bool modeGiven = false;
  bool withTests = false;
  TextParts parts;
  bool partsChosen = false;
  std::optional<Layout> layout;
  std::optional<FileKind> kind;
  std::string marksFile;  // with --compare: a MARKS.ZL, or a directory that holds one
  bool marksGiven = false;
  std::vector<std::string> files;
  std::optional<std::size_t> part;  // --html of one part of a packet alone
};

// A host argument as DOS sees it, as the converter reads its command tail:
// valid UTF-8 in code page 866 (a character without a form becomes "|",
// which names nothing), any other bytes as code page 866 already; "\" for
// "/", "." and ".." settled as the converter settles its parameter.
std::string DosName(const std::string& argument) {
  std::string dos = codepage::FromHostName(argument, '|');
  for (char& c : dos)
    if (c == '/') c = '\\';
  return std::string(ExpandPath(dos).view());
}

// The argument as it is shown: a name that is not UTF-8 as the code page 866
// name that it is read as, control characters as \xNN.
std::string Shown(const std::string& argument) { return codepage::ShownHostPath(argument); }

// Fills the options; an error text when the command line is not usable.
std::string Parse(const std::vector<std::string>& arguments, Options& options) {
  // With --compare, --marks names the marks file; otherwise it picks a part.
  bool compare = false;
  for (const std::string& a : arguments) {
    if (a == "--") break;
    compare = compare || a == "--compare";
  }
  const auto setMode = [&options](Mode mode) -> std::string {
    if (options.modeGiven && options.mode != mode)
      return "выберите что-то одно: --details, --json, --check, --html или --compare";
    options.mode = mode;
    options.modeGiven = true;
    return "";
  };
  const auto pick = [&options](bool TextParts::*part) {
    if (!options.partsChosen) options.parts = {false, false};
    options.partsChosen = true;
    options.parts.*part = true;
  };
  bool onlyFiles = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    const auto value = [&](std::string& into) -> bool {
      if (i + 1 >= arguments.size()) return false;
      into = arguments[++i];
      return true;
    };
    std::string error;
    if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
      options.files.push_back(a);
    } else if (a == "--") {
      onlyFiles = true;
    } else if (a == "--details") {
      error = setMode(Mode::kDetails);
    } else if (a == "--html") {
      error = setMode(Mode::kHtml);
    } else if (a == "--json") {
      error = setMode(Mode::kJson);
    } else if (a == "--check") {
      error = setMode(Mode::kCheck);
    } else if (a == "--compare") {
      error = setMode(Mode::kCompare);
    } else if (a == "--with-tests") {
      options.withTests = true;
    } else if (a == "--questions") {
      pick(&TextParts::questions);
    } else if (a == "--marks" && compare) {
      if (!value(options.marksFile)) return "с --compare после --marks нужен файл оценок";
      options.marksGiven = true;
    } else if (a == "--marks") {
      pick(&TextParts::marks);
    } else if (a == "--layout") {
      std::string name;
      if (!value(name)) return "после --layout нужно 2.0x или 2.10";
      if (name == "2.0x") options.layout = Layout::kOld;
      else if (name == "2.10") options.layout = Layout::kNew;
      else return "после --layout нужно 2.0x или 2.10, а не " + Shown(name);
    } else if (a == "--kind") {
      std::string name;
      FileKind kind;
      if (!value(name) || !KindFromName(name, kind)) return "после --kind нужно packet, test или marks";
      options.kind = kind;
    } else {
      return "неизвестный параметр " + Shown(a);
    }
    if (!error.empty()) return error;
  }
  if (options.mode == Mode::kCompare) {
    if (options.files.size() != 2) return "для --compare нужны старый и новый файлы пакета";
    if (options.withTests || options.layout || options.kind || options.partsChosen)
      return "с --compare можно указать только --marks";
  } else if (options.files.empty()) {
    return "не указан файл";
  } else if (options.mode == Mode::kHtml && options.files.size() != 1) {
    return "для --html нужен один файл: страница показывает один пакет";
  }
  return "";
}

// A host path's directory part, "/" at its end; "" for a bare name.
std::string DirectoryOf(const std::string& shown) {
  const std::size_t cut = shown.find_last_of('/');
  return cut == std::string::npos ? std::string() : shown.substr(0, cut + 1);
}

// MARKS.ZL as zelmbatch takes it for a conversion: the one named by --marks
// (the file, or the one in the directory named), else the current
// directory's, else the one beside the old packet's PACKETS.n directory.
// Fills the marks fields of `files`; false when the one named is not there.
bool FindMarks(const Options& options, CompareFiles& files) {
  const auto exists = [](const std::string& dos) { return EntryExists(dos, FilesMask); };
  if (options.marksGiven) {
    files.marksShown = Shown(options.marksFile);
    files.marksDos = DosName(options.marksFile);
    if (IsDirectory(files.marksDos)) {
      files.marksShown = (files.marksShown.ends_with('/') ? files.marksShown : files.marksShown + "/") + "MARKS.ZL";
      files.marksDos = std::string(ExpandPath(files.marksDos + "\\MARKS.ZL").view());
    }
    return exists(files.marksDos);
  }
  files.marksShown = "MARKS.ZL";
  files.marksDos = DosName("MARKS.ZL");
  files.marksLookedFor = files.marksShown;
  if (exists(files.marksDos)) return true;
  // The old packet's directory is a PACKETS.n: the Zelm directory (a CD's) is the one above it.
  const Text packetsDos = PathPart(files.oldDos, PathDirectory);
  Text packets = packetsDos;
  if (packets.size() > 0) packets.Truncate(packets.size() - 1);
  if (QuestionForm(PathPart(packets, PathExtension)) == 0) return true;
  std::string directory = DirectoryOf(files.oldShown);
  if (directory.empty() || directory == "./") {
    directory = "../";
  } else {
    const std::string parent = DirectoryOf(directory.substr(0, directory.size() - 1));
    const std::string last = directory.substr(parent.size(), directory.size() - parent.size() - 1);
    directory = last == "." || last == ".." ? directory + "../" : parent;
  }
  const std::string besideShown = directory + "MARKS.ZL";
  const std::string besideDos = std::string(ExpandPath(std::string(packetsDos.view()) + "..\\MARKS.ZL").view());
  if (besideDos == files.marksDos) return true;
  files.marksLookedFor += ", " + besideShown;
  if (exists(besideDos)) {
    files.marksShown = besideShown;
    files.marksDos = besideDos;
  }
  return true;
}

class Run {
 public:
  Run(const Options& options, Output& out, Output& errors) : options_(options), out_(out), errors_(errors) {}

  int File(const std::string& given) {
    nestedGood_ = true;
    std::string dos = DosName(given);
    std::string argument = Shown(given);
    std::optional<FileKind> kind = options_.kind ? options_.kind : KindOfName(dos);
    if (!kind && !dos.empty() && IsDirectory(dos) && !EntryExists(dos + ".TST", FilesMask)) {
      errors_ << argument << ": это каталог, а не файл пакета или теста\n";
      return 1;
    }
    // A packet named without its extension, as the converter takes it.
    if (!kind && !dos.empty() && dos.back() != '\\' && PathPart(dos, PathExtension).view().empty()) {
      argument += ".TST";
      dos += ".TST";
      kind = FileKind::kPacket;
    }
    if (!kind) {
      errors_ << argument
              << ": по имени не понять, что это за файл (ИМЯ.TST, ИМЯ.1 .. ИМЯ.255 или MARKS.ZL); укажите --kind\n";
      return 1;
    }
    FileView view = ReadFileView(argument, dos, *kind, options_.layout);
    const bool readsTests = options_.withTests || options_.mode == Mode::kContents || options_.mode == Mode::kHtml;
    if (readsTests && *kind == FileKind::kPacket && !options_.layout) ChooseByTestFiles(view);
    // A packet's test files are read in its layout, as a conversion reads an old packet's.
    testLayout_ = view.chosen != nullptr && !view.both ? std::optional(view.chosen->layout) : std::nullopt;
    bool good = view.opened() && view.chosen != nullptr;
    switch (options_.mode) {
      case Mode::kContents:
      case Mode::kHtml: {
        const FileContents contents = ContentsOf(view, options_.parts.questions, options_.parts.marks);
        if (options_.mode == Mode::kHtml)
          return (options_.part ? RenderHtmlPart(contents, *options_.part, out_, Today())
                                : RenderHtml(contents, out_, Today()))
                     ? 0
                     : 1;
        if (!first_) out_ << "\n";  // a blank line between files
        first_ = false;
        return RenderContents(contents, out_) ? 0 : 1;
      }
      case Mode::kDetails:
        RenderDetails(view, out_, options_.parts);
        break;
      case Mode::kJson:
        RenderJson(view, out_, options_.withTests && *kind == FileKind::kPacket ? NestedTest(Nested()) : NestedTest());
        out_ << "\n";
        good = good && nestedGood_;
        break;
      case Mode::kCheck:
        good = RenderCheck(view, out_);
        break;
      case Mode::kCompare:
        break;
    }
    if (options_.withTests && *kind == FileKind::kPacket && options_.mode != Mode::kJson)
      for (const TestFileRef& ref : TestFilesOf(view)) good = Test(ref) && good;
    return good ? 0 : 1;
  }

 private:
  // A test file of a packet; true when it is well formed (or a conversion
  // would make it, for an entry without a slot).
  bool Test(const TestFileRef& ref) {
    if (ref.slot == 0) {
      out_ << "тест " << static_cast<long long>(ref.entry) << ": нет свободного номера для его файла\n";
      return false;
    }
    const FileView test = ReadFileView(ref.shown, ref.dosName, FileKind::kTest, testLayout_);
    if (MadeByConversion(ref, test)) {
      out_ << ref.shown << ": файла теста нет; при конвертации здесь будет пустой тест (тест "
           << static_cast<long long>(ref.entry) << " записан без номера файла)\n";
      return true;
    }
    if (options_.mode == Mode::kCheck) return RenderCheck(test, out_, ref.entry);
    RenderDetails(test, out_, options_.parts);
    return test.opened() && test.chosen != nullptr;
  }

  // Needs all three: the packet stores no number for the test, the file did not open, and the
  // reason is that it is missing. A file that is there but unreadable, or missing under a stored
  // number, stays an error.
  static bool MadeByConversion(const TestFileRef& ref, const FileView& test) {
    return ref.storedSlot == 0 && !test.opened() && test.missing;
  }

  // The function keeps `this`, so it must not outlive the Run. It returns nothing, hence the
  // verdict on a bad test goes through nestedGood_.
  NestedTest Nested() {
    return [this](const TestFileRef& ref, Output& out) {
      const FileView test = ReadFileView(ref.shown, ref.dosName, FileKind::kTest, testLayout_);
      RenderJson(test, out);
      if (!MadeByConversion(ref, test) && (!test.opened() || test.chosen == nullptr)) nestedGood_ = false;
    };
  }

  const Options& options_;
  Output& out_;
  Output& errors_;
  bool nestedGood_ = true;
  std::optional<Layout> testLayout_;
  bool first_ = true;
};

}  // namespace

int RunView(const std::vector<std::string>& arguments, Output& out, Output& errors) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    out << kUsage << MoreHelp();
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    out << "zelmview " << kVersion << "\n";
    return 0;
  }
  Options options;
  if (const std::string error = Parse(arguments, options); !error.empty()) {
    errors << "zelmview: " << error << "\n" << kUsage << MoreHelp();
    return 2;
  }
  // A share or a volume with no drive letter, which no DOS path names.
  if (dos::host::WindowsConventions()) {
    std::vector<std::string> named = options.files;
    if (options.marksGiven) named.push_back(options.marksFile);
    for (const std::string& file : named)
      if (const std::string refusal = NoDriveRefusal(Slashed(file)); !refusal.empty()) {
        errors << "zelmview: " << refusal << "\n";
        return 2;
      }
  }
  if (options.mode == Mode::kCompare) {
    CompareFiles files;
    files.oldShown = Shown(options.files[0]);
    files.oldDos = DosName(options.files[0]);
    files.newShown = Shown(options.files[1]);
    files.newDos = DosName(options.files[1]);
    if (!FindMarks(options, files)) {
      // A marks file named is the one meant: never taken for a missing MARKS.ZL.
      errors << "zelmview: " << (IsDirectory(DosName(options.marksFile)) ? "в каталоге " + Shown(options.marksFile) +
                                                                                 " нет MARKS.ZL"
                                                                           : "нет файла оценок " + files.marksShown)
             << "\n";
      return 2;
    }
    return ComparePackets(files, out) ? 0 : 1;
  }
  if (options.mode == Mode::kJson || options.mode == Mode::kHtml) out.KeepUtf8();
  Run run(options, out, errors);
  int code = 0;
  for (const std::string& file : options.files) {
    code = std::max(code, run.File(file));
    if (!out.good()) break;  // the reader went away
  }
  return code;
}

int RunViewPart(const std::string& file, std::size_t part, Output& out, Output& errors) {
  Options options;
  options.mode = Mode::kHtml;
  options.files = {file};
  options.part = part;
  return Run(options, out, errors).File(file);
}

}  // namespace zelm::view
