// The report's texts: what the plan will do, what each packet became, the sum.
#include "batch/report.h"

#include <algorithm>
#include <cstdio>

namespace zelm::batch {

namespace {

// A reason and the --name command that mends it, where there is one: a
// reason that asks for another name takes the command as its own end.
std::string WithCommand(const std::string& reason, const std::string& command) {
  if (command.empty()) return reason;
  // A reason ending in "другое имя" runs straight on into " командой: " and the command; any other
  // reason is closed off first with "; команда: ".
  return reason + (reason.ends_with("другое имя") ? " командой: " : "; команда: ") + command;
}

// Every MARKS.ZL that the batch looked for, in the order it looked.
std::string JoinedSearch(const MarksFile& marks) {
  std::string out;
  for (const std::string& searched : marks.searched) out += (out.empty() ? "" : ", ") + searched;
  // With no searched paths listed, the text falls back to the path in `shown`, so the brackets
  // after "искали" in PlanText get that instead of an empty list.
  return out.empty() ? marks.shown : out;
}

// Keeps the order given: {2, 5} becomes "2, 5", and an empty list becomes "".
std::string JoinSlots(const std::vector<int>& slots) {
  std::string out;
  for (int slot : slots) out += (out.empty() ? "" : ", ") + std::to_string(slot);
  return out;
}

// Both tests are needed, since PlanText and FiguresOf treat a damaged file as one that is present.
// Only a usable file can be credited as the source of marks.
bool MarksUsable(const MarksFile& marks) { return marks.present && marks.damage.empty(); }

// The tests without marks of their own, by where their marks come from.
struct MarksOrigins {
  std::vector<int> fromFile;      // MARKS.ZL's
  std::vector<int> emptyMissing;  // empty: there was no MARKS.ZL
  std::vector<int> emptyDamaged;  // empty: MARKS.ZL is damaged
};

// "теста 2" or "тестов 2, 5", after "для" or "у".
std::string Tests(const std::vector<int>& slots) {
  // Any count but one takes the plural, an empty list too, which would leave the word with no
  // numbers after it. MarksNote therefore checks that a list has slots before it calls this.
  return (slots.size() == 1 ? "теста " : "тестов ") + JoinSlots(slots);
}

// "тест 2" or "тесты 2, 5".
std::string TestsNamed(const std::vector<int>& slots) {
  return (slots.size() == 1 ? "тест " : "тесты ") + JoinSlots(slots);
}

// Where the marks of the tests without marks come from, or "" when all have their own.
std::string MarksNote(const MarksOrigins& origins, bool done) {
  // Each part opens with "; " because Contents appends the note directly after the question count.
  // With `done` set, slot 2 filled from the file and slot 5 empty for want of one, the result is
  // "; оценки из MARKS.ZL для теста 2; оценки пустые (нет MARKS.ZL) у теста 5".
  std::string out;
  if (!origins.fromFile.empty()) out += "; оценки из MARKS.ZL для " + Tests(origins.fromFile);
  const std::string empty = done ? "; оценки пустые" : "; оценки будут пустые";
  if (!origins.emptyMissing.empty()) out += empty + " (нет MARKS.ZL) у " + Tests(origins.emptyMissing);
  if (!origins.emptyDamaged.empty()) out += empty + " (MARKS.ZL повреждён) у " + Tests(origins.emptyDamaged);
  return out;
}

// A packet's tests, questions and marks: what the conversion gave a
// converted packet, else what the checks expect.
struct Figures {
  int tests = 0;
  int questions = 0;
  MarksOrigins marks;
};

// The outcome alone chooses the branch. PlanText passes a default PacketResult, whose outcome is
// kPlanned, and so gets the expected figures; a skipped, failed or interrupted packet is also
// described by what the checks expect, and its `result.tests` is not looked at.
Figures FiguresOf(const PlannedPacket& packet, const PacketResult& result, const MarksFile& marksFile) {
  Figures figures;
  if (result.outcome != Outcome::kConverted) {
    figures.tests = packet.tests;
    figures.questions = packet.questions;
    // One MARKS.ZL serves the whole plan, so before a conversion all the slots without marks go
    // into a single list: `fromFile` if the file is usable, `emptyDamaged` if it is present but
    // damaged, `emptyMissing` if it is absent. The other two lists stay empty.
    MarksOrigins& marks = figures.marks;
    (MarksUsable(marksFile) ? marks.fromFile : marksFile.present ? marks.emptyDamaged : marks.emptyMissing) =
        packet.slotsWithoutMarks;
    return figures;
  }
  // From here on the packet is converted, and what the conversion reported for each test replaces
  // the expectations, even where the two disagree.
  figures.tests = static_cast<int>(result.tests.size());
  for (const ConvertedTest& test : result.tests) {
    figures.questions += test.questions;
    // A test with its own marks enters no list, so the three lists together name just the tests
    // whose marks came from elsewhere or are empty. They keep the order of `result.tests`.
    switch (test.marks) {
      case MarksSource::kOwn: break;
      case MarksSource::kMarksFile: figures.marks.fromFile.push_back(test.slot); break;
      case MarksSource::kMarksFileMissing: figures.marks.emptyMissing.push_back(test.slot); break;
      case MarksSource::kMarksFileDamaged: figures.marks.emptyDamaged.push_back(test.slot); break;
    }
  }
  return figures;
}

// `done` changes only the tense of the note on empty marks: "будут пустые" in the plan, "пустые"
// in the result line. The counts are worded the same in both.
std::string Contents(const Figures& figures, bool done) {
  return "тестов " + std::to_string(figures.tests) + ", вопросов " + std::to_string(figures.questions) +
         MarksNote(figures.marks, done);
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where plain char is signed, the bytes of Cyrillic letters are negative and would pass the `<
    // 0x20` test below; the cast keeps them out of the escaping branch.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      // An escape is six characters and a terminating zero, which fits in eight.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Gives a JSON array of numbers in the order of the list: {2, 5} becomes [2, 5], an empty list [].
std::string JsonSlots(const std::vector<int>& slots) {
  std::string out = "[";
  for (std::size_t i = 0; i < slots.size(); ++i) out += (i ? ", " : "") + std::to_string(slots[i]);
  return out + "]";
}

// These words are the values of "action" in the JSON, so renaming one changes what scripts read.
// The switch has no default, which lets a compiler warn when a new enumerator is left out; the
// empty string after it covers a value outside the enumeration.
const char* ActionName(Action action) {
  switch (action) {
    case Action::kConvert: return "convert";
    case Action::kReplace: return "replace";
    case Action::kSkip: return "skip";
    case Action::kRefuse: return "refuse";
    case Action::kUnchecked: return "unchecked";
  }
  return "";
}

// The values of "status" in the JSON, bound by the same rule as ActionName: a new outcome needs a
// word here and a counter in Count.
const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kPlanned: return "planned";
    case Outcome::kConverted: return "converted";
    case Outcome::kSkipped: return "skipped";
    case Outcome::kFailed: return "failed";
    case Outcome::kInterrupted: return "interrupted";
  }
  return "";
}

struct Counts {
  int converted = 0, skipped = 0, failed = 0, interrupted = 0, planned = 0;
};

// Each result raises exactly one counter, so for the listed outcomes the five add up to the number
// of results. SummaryText and JsonText both count through here and so agree with each other.
Counts Count(const Report& report) {
  Counts counts;
  for (const PacketResult& result : report.results) {
    switch (result.outcome) {
      case Outcome::kPlanned: ++counts.planned; break;
      case Outcome::kConverted: ++counts.converted; break;
      case Outcome::kSkipped: ++counts.skipped; break;
      case Outcome::kFailed: ++counts.failed; break;
      case Outcome::kInterrupted: ++counts.interrupted; break;
    }
  }
  return counts;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// A dry run and a real one share the same cases and differ only in tense. `target` is read in two
// senses: the place a restored copy goes to, or the directory that receives the user's files from
// a removed one.
std::string LeftoverLine(const Leftover& leftover, bool dryRun) {
  std::string out = "Остаток прерванной замены: " + leftover.shown + " (" +
                    (leftover.whole ? "целая копия пакета" : "неполная копия пакета") + "): ";
  switch (leftover.action) {
    case Leftover::Action::kRestored:
      out += (dryRun ? "будет поставлен на место " : "поставлен на место ") + leftover.target;
      break;
    case Leftover::Action::kRemoved:
      out += dryRun ? "будет удалён" : "удалён";
      // The carried files and their destination are mentioned only if there were some; otherwise
      // the line ends at the removal.
      if (!leftover.carried.empty())
        out += (dryRun ? "; файлы пользователя будут перенесены в " : "; файлы пользователя перенесены в ") +
               leftover.target + ": " + Join(leftover.carried);
      break;
    case Leftover::Action::kKept:
      out += (dryRun ? "останется как есть: " : "оставлен как есть: ") + leftover.why;
      break;
  }
  return out + "\n";
}

// The JSON counterpart of LeftoverLine's wording; it does not change with a dry run.
const char* LeftoverActionName(Leftover::Action action) {
  switch (action) {
    case Leftover::Action::kRestored: return "restored";
    case Leftover::Action::kRemoved: return "removed";
    case Leftover::Action::kKept: return "kept";
  }
  return "";
}

}  // namespace

// Reads the plan, the leftovers and the flags but not `report.results`, so the text can be made
// before any packet has a result.
std::string PlanText(const Report& report) {
  const Plan& plan = report.plan;
  std::string out = "Каталог Zelm: " + report.zelmDirectory + "\n";
  if (report.zelmBusy)
    out += "Каталог Zelm занят: в нём идёт другая конвертация. План — по тому, что есть сейчас; "
           "запуск без --dry-run дождётся её конца и проверит пакеты заново.\n";
  // Three states are told apart here: absent, present but damaged, and usable. The absence test
  // must come first, because an absent file may also have an empty `damage` and would otherwise be
  // announced as found.
  const MarksFile& marks = plan.marksFile;
  if (!marks.present)
    out += "MARKS.ZL не найден (искали: " + JoinedSearch(marks) + ")\n";
  else if (!marks.damage.empty())
    out += "MARKS.ZL: повреждён (" + marks.shown + ": " + marks.damage +
           "), оценки будут пустые; положите на его место целый или укажите другой: --marks КАТАЛОГ\n";
  else
    out += "MARKS.ZL: " + marks.shown + ", оценок " + std::to_string(marks.marks) + "\n";
  // Leftovers are listed ahead of the check for an empty plan, so they are reported even when
  // there are no packets.
  for (const Leftover& leftover : report.leftovers) out += LeftoverLine(leftover, report.dryRun);
  if (plan.packets.empty()) return out + "Пакетов формата {2.0x} не найдено.\n";
  out += "Пакетов: " + std::to_string(plan.packets.size()) + ". План:\n";
  for (const PlannedPacket& packet : plan.packets) {
    switch (packet.action) {
      case Action::kConvert:
        out += "  конвертировать: " + packet.shown + " -> " + packet.targetShown + " (" +
               Contents(FiguresOf(packet, {}, marks), false) + ")\n";
        break;
      case Action::kReplace:
        out += "  конвертировать заново: " + packet.shown + " -> " + packet.targetShown + " (" +
               Contents(FiguresOf(packet, {}, marks), false) + "; прежний остаётся, пока новый не готов)\n";
        break;
      case Action::kSkip:
        out += "  пропустить: " + packet.shown + ": " + packet.reason + "\n";
        break;
      case Action::kRefuse:
        out += "  не конвертировать: " + packet.shown + ": " + WithCommand(packet.reason, packet.command) + "\n";
        break;
      case Action::kUnchecked:
        out += "  не проверен: " + packet.shown + ": проверки прерваны\n";
        break;
    }
  }
  return out;
}

// `index` is used for both the plan's packets and the results, which must run in parallel, and it
// is not checked against either size. A packet that is still only planned gives an empty string,
// not an empty line.
std::string ResultLine(const Report& report, std::size_t index) {
  const PlannedPacket& packet = report.plan.packets[index];
  const PacketResult& result = report.results[index];
  switch (result.outcome) {
    case Outcome::kPlanned:
      return {};
    case Outcome::kConverted:
      return std::string(result.verified ? "конвертирован и проверен: " : "конвертирован: ") + packet.shown + " -> " + packet.targetShown + ": " +
             Contents(FiguresOf(packet, result, report.plan.marksFile), true) + "\n";
    case Outcome::kSkipped:
      return "пропущен: " + packet.shown + ": " + result.message + "\n";
    case Outcome::kFailed:
      // The file name is joined on before WithCommand looks at the ending. A message with a file
      // therefore ends in ")" and takes the "; команда: " form, even if the message itself ends in
      // "другое имя".
      return "не конвертирован: " + packet.shown + ": " +
             WithCommand(result.message + (result.file.empty() ? "" : " (" + result.file + ")"), packet.command) + "\n";
    case Outcome::kInterrupted:
      return "прерван: " + packet.shown + ": конвертация не закончена, файлы целы; запустите снова\n";
  }
  return {};
}

std::string SummaryText(const Report& report) {
  const Counts counts = Count(report);
  std::string out;
  if (report.checksInterrupted) {
    std::size_t checked = 0;
    // Each comparison adds 0 or 1: of five packets with two left unchecked, the text says 3 of 5.
    for (const PlannedPacket& packet : report.plan.packets) checked += packet.action != Action::kUnchecked;
    out += "Проверки прерваны: проверено пакетов " + std::to_string(checked) + " из " +
           std::to_string(report.plan.packets.size()) + ", ничего не конвертировано; запустите снова.\n";
  }
  out += "Итого: пакетов " + std::to_string(report.results.size());
  // A dry run stops after the packet count, as no conversion totals or warnings apply to it.
  if (report.dryRun) {
    out += "; пробный прогон, ничего не записано.\n";
    return out;
  }
  out += ", конвертировано " + std::to_string(counts.converted) + ", пропущено " + std::to_string(counts.skipped) +
         ", не конвертировано " + std::to_string(counts.failed);
  if (counts.interrupted > 0) out += ", прервано " + std::to_string(counts.interrupted);
  out += ".\n";
  // The warnings come after the totals and concern converted packets only. One packet can give two
  // of them, as its tests may have empty marks for different reasons.
  for (std::size_t i = 0; i < report.results.size(); ++i) {
    if (report.results[i].outcome != Outcome::kConverted) continue;
    const Figures figures = FiguresOf(report.plan.packets[i], report.results[i], report.plan.marksFile);
    const std::string& shown = report.plan.packets[i].shown;
    if (!figures.marks.emptyMissing.empty())
      out += "Внимание: оценки пустые (нет MARKS.ZL): " + shown + ", " + TestsNamed(figures.marks.emptyMissing) + "\n";
    if (!figures.marks.emptyDamaged.empty())
      out += "Внимание: оценки пустые (MARKS.ZL повреждён): " + shown + ", " + TestsNamed(figures.marks.emptyDamaged) + "\n";
  }
  return out;
}

// The JSON is put together by hand, so any text from outside must go through JsonString; only the
// fixed words of the name functions are quoted directly. Absent texts are mostly written as null,
// though a leftover's "target" stays a string even when empty. "verified" is true, null or a
// string holding the first difference, and a reader has to accept all three.
std::string JsonText(const Report& report) {
  const MarksFile& marks = report.plan.marksFile;
  std::string out = "{\n  \"zelm_directory\": " + JsonString(report.zelmDirectory) + ",\n";
  out += "  \"dry_run\": " + std::string(report.dryRun ? "true" : "false") + ",\n";
  // This key is written only for a dry run; a reader must not expect it otherwise.
  if (report.dryRun) out += "  \"zelm_directory_busy\": " + std::string(report.zelmBusy ? "true" : "false") + ",\n";
  out += "  \"checks_interrupted\": " + std::string(report.checksInterrupted ? "true" : "false") + ",\n";
  out += "  \"marks_file\": {\"path\": " + JsonString(marks.shown) +
         ", \"present\": " + (marks.present ? "true" : "false") + ", \"marks\": " + std::to_string(marks.marks) +
         ", \"damage\": " + (marks.damage.empty() ? std::string("null") : JsonString(marks.damage)) +
         "},\n";
  out += "  \"leftovers\": [";
  for (std::size_t i = 0; i < report.leftovers.size(); ++i) {
    const Leftover& leftover = report.leftovers[i];
    std::string carried = "[";
    for (std::size_t k = 0; k < leftover.carried.size(); ++k)
      carried += (k ? ", " : "") + JsonString(leftover.carried[k]);
    // The separator goes before each object but the first, so no comma trails the last one.
    out += i ? ",\n    {" : "\n    {";
    out += "\"path\": " + JsonString(leftover.shown) + ", \"whole\": " + (leftover.whole ? "true" : "false") +
           ", \"action\": \"" + LeftoverActionName(leftover.action) + "\", \"target\": " +
           JsonString(leftover.target) + ", \"carried\": " + carried + "]" +
           ", \"why\": " + (leftover.why.empty() ? std::string("null") : JsonString(leftover.why)) + "}";
  }
  // With no leftovers the bracket closes on the same line, giving []; otherwise it goes on a line
  // of its own.
  out += report.leftovers.empty() ? "],\n" : "\n  ],\n";
  out += "  \"packets\": [";
  // Walks the plan and takes the result at the same index, so `results` must hold an entry for
  // every planned packet by now, even if it is a default one.
  for (std::size_t i = 0; i < report.plan.packets.size(); ++i) {
    const PlannedPacket& packet = report.plan.packets[i];
    const PacketResult& result = report.results[i];
    out += i ? ",\n    {" : "\n    {";
    out += "\"packet\": " + JsonString(packet.shown);
    out += ", \"form\": " + std::to_string(packet.form);
    out += ", \"target\": " + (packet.targetShown.empty() ? std::string("null") : JsonString(packet.targetShown));
    out += ", \"action\": \"" + std::string(ActionName(packet.action)) + "\"";
    out += ", \"status\": \"" + std::string(OutcomeName(result.outcome)) + "\"";
    out += ", \"message\": " + (result.message.empty() ? std::string("null") : JsonString(result.message));
    out += ", \"file\": " + (result.file.empty() ? std::string("null") : JsonString(result.file));
    // Read back whole, or its first difference, or not read back.
    out += ", \"verified\": " + (result.verified ? std::string("true")
                                  : result.difference.empty() ? std::string("null")
                                                              : JsonString(result.difference));
    out += ", \"command\": " + (packet.command.empty() ? std::string("null") : JsonString(packet.command));
    const Figures figures = FiguresOf(packet, result, marks);
    // "marks_empty" does not say why the marks are empty, so both lists are merged. Sorting
    // restores slot order: missing {5} and damaged {2} give [2, 5].
    std::vector<int> empty = figures.marks.emptyMissing;
    empty.insert(empty.end(), figures.marks.emptyDamaged.begin(), figures.marks.emptyDamaged.end());
    std::sort(empty.begin(), empty.end());
    out += ", \"tests\": " + std::to_string(figures.tests);
    out += ", \"questions\": " + std::to_string(figures.questions);
    out += ", \"marks_from_marks_file\": " + JsonSlots(figures.marks.fromFile);
    out += ", \"marks_empty\": " + JsonSlots(empty);
    out += "}";
  }
  out += report.plan.packets.empty() ? "],\n" : "\n  ],\n";
  const Counts counts = Count(report);
  out += "  \"summary\": {\"packets\": " + std::to_string(report.results.size()) +
         ", \"converted\": " + std::to_string(counts.converted) + ", \"skipped\": " + std::to_string(counts.skipped) +
         ", \"failed\": " + std::to_string(counts.failed) + ", \"interrupted\": " +
         std::to_string(counts.interrupted) + ", \"planned\": " + std::to_string(counts.planned) + "},\n";
  // Writes the stored `exitCode` and does not call ExitCodeOf, so the field must be set before
  // this text is made.
  out += "  \"exit_code\": " + std::to_string(report.exitCode) + "\n}\n";
  return out;
}

namespace {

// ProgressLine and ProgressGone both build the visible text here. That keeps the number of blanks
// equal to the number of characters drawn.
std::string Progress(std::size_t k, std::size_t n, const std::string& shown) {
  std::string line = "[";
  line += std::to_string(k) + "/" + std::to_string(n) + "] " + shown;
  return line;
}

}  // namespace

// "\r" returns to the first column and "\x1b[K" erases from there to the end of the line. Without
// erasing, a shorter line would leave the tail of a longer one showing, so the old line has to be
// taken away with ProgressGone first. No newline is added, so the next text lands on the same
// line.
std::string ProgressLine(std::size_t k, std::size_t n, const std::string& shown, bool erases) {
  std::string line = erases ? "\r\x1b[K" : "\r";
  line += Progress(k, n, shown);
  return line;
}

// Without `erases`, the arguments must be those of the line last drawn, since its length is worked
// out again from them.
std::string ProgressGone(std::size_t k, std::size_t n, const std::string& shown, bool erases) {
  if (erases) return "\r\x1b[K";
  // As many blanks as the line has characters (UTF-8: those that begin one).
  const std::string line = Progress(k, n, shown);
  // UTF-8 continuation bytes have the top bits 10, so masking with 0xC0 gives 0x80 and they are
  // not counted. "[1/9] Ж" is eight bytes but seven characters, and gets seven blanks.
  const auto characters = static_cast<std::size_t>(
      std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  std::string blanks = "\r";
  blanks.append(characters, ' ');
  // The second return leaves the cursor in the first column, ready for the next text.
  blanks += '\r';
  return blanks;
}

// A kept leftover gives 1 even if every packet was converted. Planned, converted and skipped
// results do not raise the code, so a refused packet affects it only through a failed outcome in
// `results`.
int ExitCodeOf(const Report& report) {
  for (const Leftover& leftover : report.leftovers)
    if (leftover.action == Leftover::Action::kKept) return 1;
  for (const PacketResult& result : report.results)
    if (result.outcome == Outcome::kFailed || result.outcome == Outcome::kInterrupted) return 1;
  return 0;
}

}  // namespace zelm::batch
