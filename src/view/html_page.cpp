// The HTML page of a file's contents, with its style for screen and print.
#include "view/html_page.h"

#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelm::view {

namespace {

// The page's own style: A4 with margins, the title page centred, each test
// from a new page (on a screen, below a rule), a question never cut in two,
// DejaVu Sans first for its Cyrillic letters. The margins hold the page's
// number and nothing else: a browser that honours the page's own margin
// boxes then prints no header or footer of its own (the date, the file's
// address) on the sheets.
constexpr std::string_view kStyle = R"(
@page { size: A4; margin: 18mm 16mm 18mm 20mm;
        @top-center { content: ""; }
        @bottom-center { content: counter(page); font-family: "DejaVu Sans", sans-serif; font-size: 9pt; } }
html { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 11pt; line-height: 1.4;
       color: #000; background: #fff; }
body { max-width: 46em; margin: 0 auto; padding: 1.5em; }
@media print { body { max-width: none; padding: 0; } }
section + section { break-before: page; page-break-before: always; }
@media screen { section + section { border-top: 1px solid #bbb; margin-top: 2.5em; padding-top: 1.5em; } }
.t { white-space: pre-wrap; overflow-wrap: anywhere; }
.kind { color: #555; margin: 0; }
h1 { font-size: 1.9em; margin: .3em 0 .5em; }
h2 { font-size: 1.45em; margin: .2em 0 .4em; }
h3 { font-size: 1.1em; margin: 1.6em 0 .4em; }
.title { text-align: center; padding-top: 6em; }
.title .text { font-size: 1.2em; margin: .3em 0; }
.title .about { color: #555; margin-top: 3em; }
.title ol { display: inline-block; text-align: left; margin: 1em auto; padding-left: 2em; }
.test .text { margin: .2em 0; font-size: 1.1em; }
.question { break-inside: avoid; page-break-inside: avoid; margin: 1.1em 0 0; }
.question p { margin: 0; }
.question .ask { font-weight: bold; }
.answer { padding-left: 2.8em; text-indent: -1.6em; margin: .15em 0 0; }
table.marks { border-collapse: collapse; break-inside: avoid; page-break-inside: avoid; }
table.marks td { border: 1px solid #888; padding: .25em .8em; }
.note { color: #444; font-style: italic; }
.problem { color: #900; border: 1px solid #900; padding: .5em .8em; }
)";

// The characters that HTML escapes: & < > " '.
constexpr std::string_view kToEscape = "&<>\"'";
constexpr auto kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (const unsigned char c : kToEscape) escaped[c] = true;
  return escaped;
}();

// What stands for a name or a first text that is empty.
constexpr std::string_view kNoName = "(без названия)";

std::string_view EntityOf(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return "&#39;";
  }
}

// Where the next character to escape lies in `text`, from `from` on;
// text.size() when there is none. Where the compiler offers SSE2, sixteen
// bytes are looked at in one step (most blocks of a text hold none of the
// five); the rest a byte a step.
std::size_t NextEscaped(std::string_view text, std::size_t from) {
#if defined(__SSE2__)
  for (; text.size() - from >= 16; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    __m128i found = _mm_setzero_si128();
    for (const char c : kToEscape) found = _mm_or_si128(found, _mm_cmpeq_epi8(block, _mm_set1_epi8(c)));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found)); mask != 0)
      return from + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  while (from < text.size() && !kEscaped[static_cast<unsigned char>(text[from])]) ++from;
  return from;
}

// Only the text is escaped; tag and class go out as they are and must be fixed words from this
// code, not contents of a file.
void Text(Output& out, std::string_view tag, std::string_view cls, std::string_view text) {
  out << "<" << tag << " class=\"" << cls << "\">" << HtmlEscaped(text) << "</" << tag << ">\n";
}

void Problem(Output& out, const std::string& problem, const std::vector<std::string>& lines) {
  out << "<div class=\"problem\"><p class=\"t\">" << HtmlEscaped(problem) << "</p>\n";
  for (const std::string& line : lines) out << "<p class=\"t\">" << HtmlEscaped(line) << "</p>\n";
  out << "</div>\n";
}

// The first text as the heading, the others below it.
void Texts(Output& out, std::string_view heading, const std::vector<std::string>& texts) {
  // Without texts nothing is written, not even an empty heading.
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (i == 0) {
      out << "<" << heading << " class=\"t\">" << HtmlEscaped(texts[0]) << "</" << heading << ">\n";
    } else {
      Text(out, "p", "t text", texts[i]);
    }
}

// The three word forms are for Russian counting, as with 1, 2 and 5; Counted picks the one that
// suits the number.
void Trailing(Output& out, std::uint64_t trailing) {
  if (trailing == 0) return;
  out << "<p class=\"note\">В конце файла "
      << Counted(trailing, "лишний байт", "лишних байта", "лишних байт")
      << "; конвертер их не берёт.</p>\n";
}

void Marks(Output& out, const TestContents& test) {
  out << "<h3>Оценки</h3>\n";
  if (test.marksState == MarksState::kNotStored) {
    out << "<p class=\"note\">В файле теста их нет, при конвертации они берутся из MARKS.ZL.</p>\n";
    return;
  }
  if (test.marks.empty()) {
    out << "<p class=\"note\">Оценок нет.</p>\n";
    return;
  }
  out << "<table class=\"marks\">\n";
  for (const MarkContents& mark : test.marks) {
    out << "<tr><td class=\"t\">" << HtmlEscaped(mark.name.empty() ? kNoName : mark.name)
        << "</td><td class=\"t\">";
    if (!mark.from.empty()) out << "от " << HtmlEscaped(mark.from);
    out << "</td></tr>\n";
  }
  out << "</table>\n";
}

// Writes one test as a section, closed on both ways out, and gives whether it counts as shown.
// With a problem the answer is test.good, so a problem can be printed without making the whole
// page a failure.
bool Test(Output& out, const TestContents& test, std::string_view kind) {
  out << "<section class=\"test\">\n";
  Text(out, "p", "kind t", kind);
  if (!test.problem.empty()) {
    Problem(out, test.problem, test.problemLines);
    out << "</section>\n";
    return test.good;
  }
  Texts(out, "h2", test.texts);
  // An empty list of questions gets its note only if questions were asked for; otherwise their
  // absence would be reported as a fact about the file.
  if (test.withQuestions) {
    if (test.questions.empty()) out << "<p class=\"note\">Вопросов нет.</p>\n";
    for (const QuestionContents& question : test.questions) {
      out << "<div class=\"question\">\n<p class=\"t ask\">" << static_cast<long long>(question.number) << ". "
          << HtmlEscaped(question.text) << "</p>\n";
      for (const AnswerContents& answer : question.answers)
        out << "<p class=\"t answer\">" << static_cast<long long>(answer.number) << ") " << HtmlEscaped(answer.text)
            << "</p>\n";
      out << "</div>\n";
    }
  }
  if (test.withMarks) Marks(out, test);
  Trailing(out, test.trailing);
  out << "</section>\n";
  return true;
}

// Gives plain text that the caller has to escape. A packet's texts lie in contents itself, those
// of the other kinds in contents.test; the first one, if there is one, follows the dash.
std::string PageTitle(const FileContents& contents) {
  std::string title;
  switch (contents.kind) {
    case FileKind::kPacket: title = PacketTitle(contents.packetName); break;
    case FileKind::kTest: title = "Тест " + contents.file; break;
    case FileKind::kMarks: title = "Файл оценок " + contents.file; break;
  }
  const std::vector<std::string>& texts = contents.kind == FileKind::kPacket ? contents.texts : contents.test.texts;
  if (!texts.empty()) title += " — " + texts[0];
  return title;
}

void TitlePage(Output& out, const FileContents& contents, std::string_view date) {
  out << "<section class=\"title\">\n";
  Text(out, "p", "kind t", PacketTitle(contents.packetName));
  Texts(out, "h1", contents.texts);
  const auto count = static_cast<long long>(contents.testFiles.size());
  out << "<p class=\"about t\">"
      << (count == 0 ? std::string("Тестов нет") : Counted(static_cast<std::uint64_t>(count), "тест", "теста", "тестов"))
      << " · " << HtmlEscaped(contents.file) << " · " << HtmlEscaped(contents.layout) << " · " << HtmlEscaped(date)
      << "</p>\n";
  Trailing(out, contents.trailing);
  if (count > 0) {
    // The list of the tests by their first texts: each test file read for its texts alone.
    out << "<ol>\n";
    for (const TestFileRef& ref : contents.testFiles) {
      const TestContents test = TestOf(ref, contents.testLayout, false, false);
      out << "<li class=\"t\">" << HtmlEscaped(test.texts.empty() ? kNoName : test.texts[0]) << "</li>\n";
    }
    out << "</ol>\n";
  }
  out << "</section>\n";
}

}  // namespace

Output& operator<<(Output& out, HtmlEscaped escaped) {
  const std::string_view text = escaped.text;
  // The runs between the characters to escape go in whole.
  std::size_t run = 0;
  for (std::size_t at; (at = NextEscaped(text, run)) < text.size(); run = at + 1)
    out << text.substr(run, at - run) << EntityOf(text[at]);
  return out << text.substr(run);
}

namespace {

void Head(const FileContents& contents, Output& out) {
  out << "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
      << HtmlEscaped(PageTitle(contents)) << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
}

void Foot(Output& out) { out << "</body>\n</html>\n"; }

// Test `index` (from 0) of a packet, as its page shows it: named by the
// packet's first text and its number, with no file and no layout.
bool PacketTest(const FileContents& contents, std::size_t index, Output& out) {
  const TestContents test = TestOf(contents.testFiles[index], contents.testLayout, contents.questions, contents.marks);
  return Test(out, test,
              (contents.texts.empty() ? std::string() : contents.texts[0] + " · ") + "Тест " +
                  std::to_string(test.number) + " из " + std::to_string(contents.testFiles.size()));
}

}  // namespace

bool RenderHtmlPart(const FileContents& contents, std::size_t part, Output& out, std::string_view date) {
  if (contents.kind != FileKind::kPacket || !contents.problem.empty() || part > contents.testFiles.size())
    return RenderHtml(contents, out, date);
  Head(contents, out);
  bool good = true;
  if (part == 0)
    TitlePage(out, contents, date);
  else
    good = PacketTest(contents, part - 1, out);
  Foot(out);
  return good;
}

bool RenderHtml(const FileContents& contents, Output& out, std::string_view date) {
  Head(contents, out);
  bool good = contents.problem.empty();
  if (!good) {
    out << "<section>\n";
    Text(out, "p", "kind t", contents.file);
    Problem(out, contents.problem, contents.problemLines);
    out << "</section>\n";
  } else {
    switch (contents.kind) {
      case FileKind::kPacket:
        TitlePage(out, contents, date);
        for (std::size_t i = 0; i < contents.testFiles.size(); ++i) good = PacketTest(contents, i, out) && good;
        break;
      case FileKind::kTest:
        good = Test(out, contents.test, contents.file + " · " + contents.layout);
        break;
      case FileKind::kMarks:
        out << "<section>\n";
        Text(out, "p", "kind t", "Файл оценок " + contents.file + " · " + contents.layout);
        Marks(out, contents.test);
        out << "</section>\n";
        break;
    }
  }
  Foot(out);
  return good;
}

}  // namespace zelm::view
