// zelmconv, zelmbatch and zelmview in locales whose character set is
// neither UTF-8 nor ASCII: what they print, on a terminal and redirected, is
// in that set, a character without a form there as "?". The locales are
// made by localedef into a directory of the tests' own (LOCPATH), so that
// none needs to be installed on the machine.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/process.h"
#include "harness/temp_tree.h"
#include "harness/zelm_tree.h"
#include "packet/packet_builder.h"

namespace zelm::test {
namespace {

using namespace packet;

constexpr const char* kLocaledef = "/usr/bin/localedef";

// A UTF-8 text in `charset`, each character converted alone by the C
// library: one that has no form in the set becomes "?".
std::string InCharset(const std::string& utf8, const std::string& charset) {
  const iconv_t converter = iconv_open(charset.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open " + charset);
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::string one = utf8.substr(pos, length);
    pos += length;
    char buffer[8];
    char* in = one.data();
    std::size_t left = one.size();
    char* to = buffer;
    std::size_t room = sizeof buffer;
    if (iconv(converter, &in, &left, &to, &room) == static_cast<std::size_t>(-1)) {
      out += '?';
    } else {
      out.append(buffer, static_cast<std::size_t>(to - buffer));
    }
  }
  iconv_close(converter);
  return out;
}

bool HasNonAscii(const std::string& text) {
  for (const char c : text)
    if ((c & 0x80) != 0) return true;
  return false;
}

class Locales : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (access(kLocaledef, X_OK) != 0) return;
    locales_ = std::make_unique<TempTree>();
    // With LOCPATH set, the C library keeps the list of its directories for
    // the whole process, which a leak checker (the sanitizer build) reports
    // at the end of every run: that list alone is not counted.
    locales_->Write("leaks.supp", "leak:__argz_add_sep\n");
    for (const char* charset : {"KOI8-R", "CP1251", "IBM866"}) {
      // A path, never a bare name, which localedef would add to the system's own archive.
      const RunResult made = RunProgram(kLocaledef, {"-c", "-i", "ru_RU", "-f", charset, locales_->Path(std::string("ru_RU.") + charset)},
                                        locales_->root(), {.timeout = std::chrono::seconds(60)});
      // -c writes the locale even where it warns; exit 1 means warnings only.
      if (made.exitCode > 1 || !locales_->Exists(std::string("ru_RU.") + charset)) {
        std::printf("localedef could not make ru_RU.%s: %s\n", charset, made.err.c_str());
        locales_.reset();
        return;
      }
    }
  }
  static void TearDownTestSuite() { locales_.reset(); }

  void SetUp() override {
    if (locales_ == nullptr) GTEST_SKIP() << "no localedef with the ru_RU locale source and charmaps here";
  }

  // The environment of a locale of ours: "ru_RU.KOI8-R" and the like, or a
  // built-in one ("C.UTF-8", "C").
  static RunOptions In(const std::string& locale, bool terminal) {
    return {.outputToTerminal = terminal,
            .environment = {{"LC_ALL", locale}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt},
                            {"LOCPATH", locales_->root()},
                            {"LSAN_OPTIONS", "suppressions=" + locales_->Path("leaks.supp") + ":print_suppressions=0"}}};
  }

  static std::unique_ptr<TempTree> locales_;
};

std::unique_ptr<TempTree> Locales::locales_;

// A Zelm directory with one old packet whose texts hold characters that
// KOI8-R (Ў) and CP1251 (╬) have no form for.
struct Installation {
  ZelmTree z;
  Installation() {
    Packet packet{.header = PacketHeader::Named("OLD"), .texts = {.text1 = "Пакет Ў ╬ по физике"}};
    packet.tests.items.push_back({.header = {}, .slot = 1});
    z.tree().Write("zelm/PACKETS.1/ФИЗИКА.TST", PacketFileBytes(packet, Layout::k20x));
    TestFile test{.texts = {.text1 = "Тест: движение"},
                  .questions = {.items = {{.texts = {"Скорость - это?", "путь за время"}}}}};
    z.tree().Write("zelm/PACKETS.1/ФИЗИКА.1", TestFileBytes(test, Layout::k20x));
  }
  std::string Path(const std::string& relative) const { return z.tree().Path(relative); }
};

struct Call {
  const char* name;
  std::string program;  // empty: zelmconv in the Zelm directory
  std::vector<std::string> args;
  int exitCode;
};

std::vector<Call> Calls(const Installation& at) {
  const std::string packet = at.Path("zelm/PACKETS.1/ФИЗИКА.TST");
  return {
      {"zelmconv's help", "", {}, 0},
      {"zelmconv's error box", "", {"NOSUCH"}, 1},
      {"zelmconv converting", "", {"PACKETS.1\\ФИЗИКА", "NEW"}, 0},
      {"zelmbatch's plan", ZELMBATCH_BINARY, {"--dry-run", at.Path("zelm")}, 0},
      {"zelmbatch's usage error", ZELMBATCH_BINARY, {"--несуществующий"}, 2},
      {"zelmview's contents", ZELMVIEW_BINARY, {"--with-tests", packet}, 0},
      {"zelmview's check", ZELMVIEW_BINARY, {"--check", packet}, 0},
      {"zelmview's usage error", ZELMVIEW_BINARY, {"--несуществующий"}, 2},
  };
}

// Runs the call in the Zelm directory, where no packet was converted yet.
RunResult RunCall(Installation& at, const Call& call, const RunOptions& options) {
  if (at.z.tree().Exists("zelm/PACKETS")) at.z.tree().Remove("zelm/PACKETS");
  if (call.program.empty()) return at.z.Run(call.args, "zelm", options);
  return RunProgram(call.program, call.args, at.Path("zelm"), options);
}

TEST_F(Locales, EveryProgramWritesInTheLocalesCharacterSetOnATerminalAndRedirected) {
  Installation at;
  for (const std::string charset : {"KOI8-R", "CP1251"}) {
    for (const bool terminal : {false, true}) {
      for (const Call& call : Calls(at)) {
        SCOPED_TRACE(std::string(call.name) + " in " + charset + (terminal ? " on a terminal" : " redirected"));
        const RunResult utf8 = RunCall(at, call, In("C.UTF-8", terminal));
        const RunResult run = RunCall(at, call, In("ru_RU." + charset, terminal));
        ASSERT_TRUE(HasNonAscii(utf8.out + utf8.err)) << "the case shows no Russian text";
        EXPECT_EQ(run.out, InCharset(utf8.out, charset));
        EXPECT_EQ(run.err, InCharset(utf8.err, charset));
        EXPECT_EQ(utf8.exitCode, call.exitCode);
        EXPECT_EQ(run.exitCode, call.exitCode);
      }
    }
  }
}

TEST_F(Locales, ACharacterWithoutAFormInTheSetIsAQuestionMark) {
  const Installation at;
  const std::string packet = at.Path("zelm/PACKETS.1/ФИЗИКА.TST");
  // "Пакет Ў ╬": KOI8-R has no Ў, CP1251 no ╬.
  const struct {
    const char* locale;
    std::string text;
  } cases[] = {
      {"ru_RU.KOI8-R", "\xF0\xC1\xCB\xC5\xD4 ? \xBE"},
      {"ru_RU.CP1251", "\xCF\xE0\xEA\xE5\xF2 \xA1 ?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const RunResult run = RunProgram(ZELMVIEW_BINARY, {packet}, at.Path("zelm"), In(c.locale, false));
    EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST_F(Locales, ACodePage866LocaleGetsTheDosProgramsOwnBytes) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "redirected");
    const Installation at;
    const RunResult dos = at.z.Run({}, "zelm", In("C", false));
    const RunResult run = at.z.Run({}, "zelm", In("ru_RU.IBM866", terminal));
    ASSERT_TRUE(HasNonAscii(dos.out));
    EXPECT_EQ(run.out, dos.out);
  }
}

// JSON is UTF-8 by its own definition, and the page says so in its head:
// both stay UTF-8 in every locale.
TEST_F(Locales, JsonAndThePageStayUtf8) {
  const Installation at;
  const std::string packet = at.Path("zelm/PACKETS.1/ФИЗИКА.TST");
  const std::vector<std::pair<std::string, std::vector<std::string>>> calls = {
      {ZELMVIEW_BINARY, {"--json", packet}},
      {ZELMVIEW_BINARY, {"--html", packet}},
      {ZELMBATCH_BINARY, {"--dry-run", "--json", at.Path("zelm")}},
  };
  for (const auto& [program, args] : calls) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult utf8 = RunProgram(program, args, at.Path("zelm"), In("C.UTF-8", false));
    const RunResult run = RunProgram(program, args, at.Path("zelm"), In("ru_RU.KOI8-R", false));
    ASSERT_TRUE(HasNonAscii(utf8.out));
    EXPECT_EQ(run.out, utf8.out);
  }
}

}  // namespace
}  // namespace zelm::test
