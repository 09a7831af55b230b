// zelmview --html: one page that holds everything itself (no script, no
// address of another file), with every text escaped; and the page printed
// by a real browser, Chromium without a window, whose PDF holds the texts
// and starts each test on a page of its own.
#include <gtest/gtest.h>

#include <ctime>

#include "harness/compare.h"
#include "view/view_support.h"

namespace zelm::test {
namespace {

using namespace packet;

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Whether the page needs nothing but itself: no script, and no address of
// anything outside it in an attribute or the style.
::testing::AssertionResult SelfContained(std::string_view page) {
  for (std::string_view bad : {"<script", "http", " src=", " href=", "<link", "url(", "@import", "<iframe", "<object"})
    if (page.find(bad) != std::string_view::npos) return ::testing::AssertionFailure() << "the page holds " << bad;
  return ::testing::AssertionSuccess();
}

TEST(ViewHtml, EveryTextEscapedInOneSelfContainedPage) {
  TempTree tree;
  const EveryBytePacket every = MakeEveryBytePacket();
  LayEveryBytePacket(tree, every, "");
  const RunResult run = View(tree, {"--html", "EVERY.TST"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string& page = run.out;
  EXPECT_TRUE(StartsWithBytes("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n", page));
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
  EXPECT_TRUE(SelfContained(page));
  // The printable bytes and the mixed line, as the page holds them.
  const std::string printable =
      " !&quot;#$%&amp;&#39;()*+,-./0123456789:;&lt;=&gt;?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  const std::string mixed = "Ёлка &quot;в лесу&quot;:\\t╔═╗ C:\\ЗЕЛЬ\\r\\n";
  EXPECT_NE(page.find(printable), std::string::npos);
  EXPECT_NE(page.find(mixed), std::string::npos);
  EXPECT_EQ(page.find(PrintableBytes()), std::string::npos) << "a text left unescaped";
  EXPECT_EQ(page.find("<=>"), std::string::npos);
  // The mark named with quotes, in the table of marks.
  EXPECT_NE(page.find("<tr><td class=\"t\">Отлично &quot;5&quot;</td><td class=\"t\">от 90</td></tr>\n"),
            std::string::npos);
  // Every tag the texts could have opened stays closed: the page's own tags only.
  EXPECT_EQ(Count(page, "<section"), 2u);
  EXPECT_EQ(Count(page, "<section"), Count(page, "</section>"));
  EXPECT_EQ(Count(page, "<p"), Count(page, "</p>"));
}

// The five characters at every place around the steps in which a text is
// searched (sixteen bytes, the rest one by one), alone, side by side, a
// text of nothing else, and beside Cyrillic letters (two bytes in UTF-8):
// each question comes out with exactly those characters escaped.
TEST(ViewHtml, EscapesTheFiveCharactersWhereverTheyStand) {
  constexpr std::string_view kFive = "&<>\"'";
  std::vector<std::string> texts;
  for (const std::size_t at : {0, 1, 14, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 127, 239, 240, 253, 254})
    for (const char c : kFive) {
      std::string text(255, at % 2 == 0 ? 'x' : '7');
      text[at] = c;
      texts.push_back(text);
    }
  texts.push_back(std::string(255, '&'));
  std::string mixed;
  while (mixed.size() + 5 <= 255) mixed += kFive;
  texts.push_back(mixed);
  texts.push_back(std::string(15, 'a') + "<>" + std::string(14, 'b') + "\"'" + std::string(30, 'c'));
  texts.push_back("ЁлкаЁлкаЁлкаЁлка<ёжик>" + std::string(40, ' ') + "\"ЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯ'&");
  texts.push_back("<");
  texts.push_back("без знаков, ровно шестнадцать...");
  Packet packet;
  packet.header = PacketHeader::Named("SIGNS");
  packet.texts = {"Знаки", "", ""};
  TestFile test;
  test.texts = {"Знаки", "", ""};
  for (const std::string& text : texts) test.questions.items.push_back({{text}, 0x0101});
  test.marks = MarkList{};
  packet.tests.items = {{{}, 1}};
  TempTree tree;
  tree.Write("SIGNS.TST", PacketFileBytes(packet, Layout::k20x));
  tree.Write("SIGNS.1", TestFileBytes(test, Layout::k20x));
  const RunResult run = View(tree, {"--html", "SIGNS.TST"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto escaped = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
      }
    }
    return out;
  };
  for (std::size_t q = 0; q < texts.size(); ++q) {
    const std::string line = "<p class=\"t ask\">" + std::to_string(q + 1) + ". " + escaped(texts[q]) + "</p>\n";
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
  }
}

TEST(ViewHtml, TheTitlePageThenEachTest) {
  TempTree tree;
  LaySmallPacket(tree, MakeSmallPacket(), "", "");
  const RunResult run = View(tree, {"--html", "SMALL.TST"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string& page = run.out;
  EXPECT_NE(page.find("<title>Пакет тестов SMALL — Алгебра</title>"), std::string::npos);
  const std::size_t title = page.find("<section class=\"title\">\n<p class=\"kind t\">Пакет тестов SMALL</p>\n"
                                      "<h1 class=\"t\">Алгебра</h1>\n<p class=\"t text\">Проверка &quot;кавычек&quot;</p>\n");
  const std::size_t first = page.find("<section class=\"test\">\n<p class=\"kind t\">Алгебра · Тест 1 из 2</p>\n"
                                      "<h2 class=\"t\">Дроби</h2>\n<p class=\"t text\">Сложение</p>\n");
  const std::size_t second = page.find("<section class=\"test\">\n<p class=\"kind t\">Алгебра · Тест 2 из 2</p>\n");
  ASSERT_NE(title, std::string::npos) << page;
  ASSERT_NE(first, std::string::npos) << page;
  ASSERT_NE(second, std::string::npos) << page;
  EXPECT_LT(title, first);
  EXPECT_LT(first, second);
  EXPECT_NE(page.find("<div class=\"question\">\n<p class=\"t ask\">1. 1/2 + 1/4 =</p>\n"
                      "<p class=\"t answer\">1) 3/4</p>\n<p class=\"t answer\">2) 2/6</p>\n</div>\n"),
            std::string::npos);
  EXPECT_NE(page.find("В файле теста их нет, при конвертации они берутся из MARKS.ZL."), std::string::npos);
  EXPECT_NE(page.find("@page { size: A4;"), std::string::npos);

  // A damaged test is said in its place (read in the packet's layout), and the run gives 1.
  tree.Write("SMALL.3", "cut");
  const RunResult damaged = View(tree, {"--html", "SMALL.TST"});
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_NE(damaged.out.find("<div class=\"problem\"><p class=\"t\">файл повреждён: не читается в формате {2.0x}</p>"),
            std::string::npos);
  EXPECT_TRUE(damaged.out.ends_with("</html>\n"));
}

// The text of each page of a PDF, by pdftotext; empty when it fails.
std::vector<std::string> PagesOf(const std::string& pdftotext, const std::string& pdf, const std::string& cwd) {
  std::vector<std::string> pages;
  for (int page = 1; page < 100; ++page) {
    const RunResult text =
        RunProgram(pdftotext, {"-f", std::to_string(page), "-l", std::to_string(page), "-enc", "UTF-8", pdf, "-"}, cwd);
    if (text.exitCode != 0) break;
    pages.push_back(text.out);
  }
  return pages;
}

constexpr const char* kNeedsPrinting =
    "needs chromium and pdftotext on the PATH (Debian: apt-get install chromium fonts-dejavu-core poppler-utils)";

// Chromium without a window prints `html` to PDF, with its own header and
// footer (the date, the page's title and address) unless the page's style
// keeps them out; the text of each page, by pdftotext.
std::vector<std::string> Printed(const std::string& chromium, const std::string& pdftotext, TempTree& tree,
                                 const std::string& html, bool browserHeaders) {
  tree.Write("page.html", html);
  RunOptions slow;
  slow.timeout = std::chrono::seconds(60);
  std::vector<std::string> args = {"--no-sandbox", "--headless", "--disable-gpu", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + tree.Path("profile"), "--print-to-pdf=" + tree.Path("page.pdf"),
                                   "file://" + tree.Path("page.html")};
  if (!browserHeaders) args.insert(args.begin() + 7, "--no-pdf-header-footer");
  const RunResult printed = RunProgram(chromium, args, tree.root(), slow);
  EXPECT_EQ(printed.exitCode, 0) << printed.err;
  return PagesOf(pdftotext, tree.Path("page.pdf"), tree.root());
}

// Chromium prints the page to PDF: the title page holds the packet's texts
// and no test; each test starts at the top of a page of its own, also behind
// a test that took more than one page; the Cyrillic texts come out as text.
TEST(ViewHtml, ChromiumPrintsEachTestFromAPageOfItsOwn) {
  const std::string chromium = OnPath("chromium");
  const std::string pdftotext = OnPath("pdftotext");
  if (chromium.empty() || pdftotext.empty()) GTEST_SKIP() << kNeedsPrinting;
  TempTree tree;
  ASSERT_EQ(RunProgram(ZELM_MAKE_PACKET, {"sample", tree.Path("zelm")}, tree.root()).exitCode, 0);
  // A packet whose first test takes several pages.
  Packet longer;
  longer.header = PacketHeader::Named("LONG");
  longer.texts = {"Длинный пакет", "", ""};
  TestFile many;
  many.texts = {"Сорок вопросов", "", ""};
  for (int q = 1; q <= 40; ++q)
    many.questions.items.push_back({{"Вопрос номер " + std::to_string(q) + " о том, что длинно", "да", "нет", "может быть"}, 0x0101});
  many.marks = MarkList{};
  TestFile last;
  last.texts = {"Последний тест", "", ""};
  last.questions.items = {{{"Итог?", "да"}, 0x0101}};
  last.marks = MarkList{.items = {{"Отлично", "90"}}};
  longer.tests.items = {{{}, 1}, {{}, 2}};
  tree.Write("zelm/LONG/LONG.TST", PacketFileBytes(longer, Layout::k20x));
  tree.Write("zelm/LONG/LONG.1", TestFileBytes(many, Layout::k20x));
  tree.Write("zelm/LONG/LONG.2", TestFileBytes(last, Layout::k20x));

  const struct {
    std::string packet;
    std::vector<std::string> titleTexts;
    std::vector<std::string> testStarts;  // the first line of each test's first page
    std::vector<std::string> inside;      // texts found on some page
  } cases[] = {
      {"PACKETS.1/PHYSICS.TST",
       {"Пакет тестов PHYSICS", "Физика, 9 класс", "Контрольные тесты за первое полугодие", "Составил: Иванова Н. П."},
       {"Физика, 9 класс · Тест 1 из 3", "Физика, 9 класс · Тест 2 из 3", "Физика, 9 класс · Тест 3 из 3"},
       {"Равномерное и равноускоренное движение", "Единица измерения скорости в СИ:", "Угол падения равен 30°.",
        "Незачёт", "от 60", "Закон Ома для участка цепи:", "I = U/R", "Средне", "от 75"}},
      {"LONG/LONG.TST",
       {"Пакет тестов LONG", "Длинный пакет"},
       {"Длинный пакет · Тест 1 из 2", "Длинный пакет · Тест 2 из 2"},
       {"40. Вопрос номер 40 о том, что длинно", "Итог?", "Отлично"}},
  };
  for (const auto& c : cases) {
    const RunResult html = View(tree, {"--html", c.packet}, "zelm");
    ASSERT_EQ(html.exitCode, 0) << html.err;
    const std::vector<std::string> pages = Printed(chromium, pdftotext, tree, html.out, false);
    ASSERT_GT(pages.size(), c.testStarts.size()) << c.packet;

    for (const std::string& text : c.titleTexts) EXPECT_NE(pages[0].find(text), std::string::npos) << text;
    EXPECT_EQ(pages[0].find("· Тест 1 из"), std::string::npos) << "a test on the title page\n" << pages[0];
    // Where each test starts: the first line of a page, in order.
    std::size_t previous = 0;
    for (const std::string& start : c.testStarts) {
      std::size_t found = 0;
      for (std::size_t p = 1; p < pages.size() && found == 0; ++p)
        if (pages[p].starts_with(start + "\n")) found = p;
      EXPECT_GT(found, previous) << start << " does not start a page of its own";
      if (found > 0) previous = found;
    }
    std::string all;
    for (const std::string& page : pages) all += page;
    for (const std::string& text : c.inside) EXPECT_NE(all.find(text), std::string::npos) << text;
    for (const std::string& start : c.testStarts) EXPECT_EQ(Count(all, start), 1u) << start;
  }
  // The long test really took more than one page (page.pdf is the last case's).
  EXPECT_GT(PagesOf(pdftotext, tree.Path("page.pdf"), tree.root()).size(), 3u);
}

// The sheets for a class, printed as a browser prints by default (its
// header and footer on): the title page names the file and the day the
// page was made; the pages of the tests hold the packet's and the test's
// texts, the questions and the marks, and no file, address, layout or
// date. With --questions the students' sheets hold no marks.
TEST(ViewHtml, TheSheetsOfTheTestsNameNoFileAndNoDate) {
  const std::string chromium = OnPath("chromium");
  const std::string pdftotext = OnPath("pdftotext");
  if (chromium.empty() || pdftotext.empty()) GTEST_SKIP() << kNeedsPrinting;
  TempTree tree;
  ASSERT_EQ(RunProgram(ZELM_MAKE_PACKET, {"sample", tree.Path("zelm")}, tree.root()).exitCode, 0);
  // The day as the page writes it, taken before and after the run (a run across midnight).
  const auto today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.%Y", &local);
    return std::string(text);
  };
  const std::string before = today();
  const RunResult all = View(tree, {"--html", "PACKETS.1/PHYSICS.TST"}, "zelm");
  const RunResult questions = View(tree, {"--html", "--questions", "PACKETS.1/PHYSICS.TST"}, "zelm");
  const std::string after = today();
  ASSERT_EQ(all.exitCode, 0) << all.err;
  ASSERT_EQ(questions.exitCode, 0) << questions.err;

  for (const bool withMarks : {true, false}) {
    SCOPED_TRACE(withMarks ? "the whole packet" : "--questions");
    const std::vector<std::string> pages = Printed(chromium, pdftotext, tree, withMarks ? all.out : questions.out, true);
    ASSERT_EQ(pages.size(), 4u);
    const std::string& title = pages[0];
    EXPECT_NE(title.find("3 теста · PACKETS.1/PHYSICS.TST · формат {2.0x} · "), std::string::npos) << title;
    EXPECT_TRUE(title.find(before) != std::string::npos || title.find(after) != std::string::npos) << title;
    for (std::size_t p = 1; p < pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const std::string& sheet = pages[p];
      EXPECT_TRUE(sheet.starts_with("Физика, 9 класс · Тест " + std::to_string(p) + " из 3\n")) << sheet;
      for (const std::string& foreign : {std::string("PACKETS"), std::string("PHYSICS"), std::string("file:"),
                                         std::string("формат"), tree.root(), before, after})
        EXPECT_EQ(sheet.find(foreign), std::string::npos) << foreign << " on\n" << sheet;
      // Its number, alone on the last line.
      std::string end = sheet;
      while (!end.empty() && (end.back() == '\n' || end.back() == '\f')) end.pop_back();
      // Built up in two steps: mingw's GCC 12 sees an overlap that is not
      // there in "\n" + std::to_string(...).
      std::string number = "\n";
      number += std::to_string(p + 1);
      EXPECT_TRUE(end.ends_with(number)) << sheet;
      EXPECT_EQ(sheet.find("Оценки") != std::string::npos, withMarks) << sheet;
    }
    EXPECT_NE(pages[1].find("Единица измерения скорости в СИ:"), std::string::npos);
  }
}

}  // namespace
}  // namespace zelm::test
