// The command line of zelmview and the run over its files.
#include "view/view_program.h"

#include <optional>

#include "platform/codepage.h"
#include "support/paths.h"
#include "support/version.h"
#include "view/compare.h"
#include "view/file_reading.h"
#include "view/render.h"
#include "view/test_files.h"

namespace zelm::view {

namespace {

constexpr const char kUsage[] =
    "usage: zelmview [--json | --check] [--with-tests] [--questions] [--marks]\n"
    "                [--layout 2.0x|2.10] [--kind packet|test|marks] FILE...\n"
    "       zelmview --compare OLD.TST NEW.TST [--marks MARKS.ZL]\n"
    "       zelmview --help | --version\n"
    "Shows what a packet file (NAME.TST), a test file (NAME.1 .. NAME.255) or\n"
    "MARKS.ZL holds, in either layout; --check only says whether it is well formed;\n"
    "--compare proves that a converted packet holds everything of the old one.\n"
    "See zelmview(1).\n";

enum class Mode { kText, kJson, kCheck, kCompare };

struct Options {
  Mode mode = Mode::kText;
  bool modeGiven = false;
  bool withTests = false;
  TextParts parts;
  bool partsChosen = false;
  std::optional<Layout> layout;
  std::optional<FileKind> kind;
  std::string marksFile = "MARKS.ZL";
  bool marksGiven = false;
  std::vector<std::string> files;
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

// The argument as it is shown: an argument that is not UTF-8 is shown as the
// code page 866 name that it is read as.
std::string Shown(const std::string& argument) {
  return codepage::IsValidUtf8(argument) ? argument : codepage::ToUtf8(argument);
}

// Fills the options; an error text when the command line is not usable.
std::string Parse(const std::vector<std::string>& arguments, Options& options) {
  // With --compare, --marks names the marks file; otherwise it picks a part.
  bool compare = false;
  for (const std::string& a : arguments) {
    if (a == "--") break;
    compare = compare || a == "--compare";
  }
  const auto setMode = [&options](Mode mode) -> std::string {
    if (options.modeGiven && options.mode != mode) return "choose one of --json, --check and --compare";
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
      if (!value(options.marksFile)) return "--marks needs the marks file with --compare";
      options.marksGiven = true;
    } else if (a == "--marks") {
      pick(&TextParts::marks);
    } else if (a == "--layout") {
      std::string name;
      if (!value(name)) return "--layout needs 2.0x or 2.10";
      if (name == "2.0x") options.layout = Layout::kOld;
      else if (name == "2.10") options.layout = Layout::kNew;
      else return "--layout needs 2.0x or 2.10, not " + name;
    } else if (a == "--kind") {
      std::string name;
      FileKind kind;
      if (!value(name) || !KindFromName(name, kind)) return "--kind needs packet, test or marks";
      options.kind = kind;
    } else {
      return "unknown option " + a;
    }
    if (!error.empty()) return error;
  }
  if (options.mode == Mode::kCompare) {
    if (options.files.size() != 2) return "--compare needs the old and the new packet file";
    if (options.withTests || options.layout || options.kind || options.partsChosen)
      return "--compare takes no other option but --marks";
  } else if (options.files.empty()) {
    return "no file given";
  }
  return "";
}

class Run {
 public:
  Run(const Options& options, Output& out, Output& errors) : options_(options), out_(out), errors_(errors) {}

  int File(const std::string& given) {
    nestedGood_ = true;
    const std::string dos = DosName(given);
    const std::string argument = Shown(given);
    std::optional<FileKind> kind = options_.kind ? options_.kind : KindOfName(dos);
    if (!kind) {
      errors_ << argument << ": kind not known from the name (NAME.TST, NAME.1 .. NAME.255 or MARKS.ZL); give --kind\n";
      return 1;
    }
    FileView view = ReadFileView(argument, dos, *kind, options_.layout);
    if (options_.withTests && *kind == FileKind::kPacket && !options_.layout) ChooseByTestFiles(view);
    // A packet's test files are read in its layout, as a conversion reads an old packet's.
    testLayout_ = view.chosen != nullptr && !view.both ? std::optional(view.chosen->layout) : std::nullopt;
    bool good = view.opened() && view.chosen != nullptr;
    switch (options_.mode) {
      case Mode::kText:
        RenderText(view, out_, options_.parts);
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
      out_ << "entry " << static_cast<long long>(ref.entry) << ": no free slot for its test file\n";
      return false;
    }
    const FileView test = ReadFileView(ref.shown, ref.dosName, FileKind::kTest, testLayout_);
    if (MadeByConversion(ref, test)) {
      out_ << ref.shown << ": test file: missing; a conversion makes an empty test here (entry "
           << static_cast<long long>(ref.entry) << " has slot 0)\n";
      return true;
    }
    if (options_.mode == Mode::kCheck) return RenderCheck(test, out_);
    RenderText(test, out_, options_.parts);
    return test.opened() && test.chosen != nullptr;
  }

  static bool MadeByConversion(const TestFileRef& ref, const FileView& test) {
    return ref.storedSlot == 0 && !test.opened() && test.openError == "no such file";
  }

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
};

}  // namespace

int RunView(const std::vector<std::string>& arguments, Output& out, Output& errors) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    out << "zelmview " << kVersion << "\n";
    return 0;
  }
  Options options;
  if (const std::string error = Parse(arguments, options); !error.empty()) {
    errors << "zelmview: " << error << "\n" << kUsage;
    return 2;
  }
  if (options.mode == Mode::kCompare) {
    const CompareFiles files{Shown(options.files[0]), DosName(options.files[0]), Shown(options.files[1]),
                             DosName(options.files[1]), Shown(options.marksFile), DosName(options.marksFile)};
    // A marks file named is the one meant: never taken for a missing MARKS.ZL.
    if (options.marksGiven && !ReadFileView(files.marksShown, files.marksDos, FileKind::kMarks, std::nullopt).opened()) {
      errors << "zelmview: нет файла оценок " << files.marksShown << "\n";
      return 2;
    }
    return ComparePackets(files, out) ? 0 : 1;
  }
  Run run(options, out, errors);
  int code = 0;
  for (const std::string& file : options.files) {
    code = std::max(code, run.File(file));
    if (!out.good()) break;  // the reader went away
  }
  return code;
}

}  // namespace zelm::view
