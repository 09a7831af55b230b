// Texts holding every byte value, shown by the real zelmview byte for byte:
// as UTF-8 lines, as JSON strings (escapes included) and in the lines of a
// compare, on texts short and 255 bytes long.
#include <gtest/gtest.h>

#include "harness/compare.h"
#include "harness/json.h"
#include "harness/zelm_tree.h"
#include "view/view_support.h"

namespace zelm::test {
namespace {

using namespace packet;

// The forms of the pieces of view_support.h on a plain line.
constexpr std::string_view kControlsPlain =
    "\\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\t\\n\\x0b\\x0c\\r\\x0e\\x0f"
    "\\x10\\x11\\x12\\x13\\x14\\x15\\x16\\x17\\x18\\x19\\x1a\\x1b\\x1c\\x1d\\x1e\\x1f";
constexpr std::string_view kDeletePlain = "\\x7f";
// Only the tab, CR and LF turn into escapes. The quotes and the single backslash of C:\ЗЕЛЬ are
// expected as they are, so a backslash on a plain line does not by itself mark an escape.
constexpr std::string_view kMixedPlain = "Ёлка \"в лесу\":\\t╔═╗ C:\\ЗЕЛЬ\\r\\n";

// And inside a JSON string.
constexpr std::string_view kControlsJson =
    "\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\u0008\\u0009\\u000a\\u000b\\u000c\\u000d\\u000e\\u000f"
    "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f";
// Of the 95 printable characters only the quote and the backslash gain a backslash; the slash
// stays bare.
constexpr std::string_view kPrintableJson =
    " !\\\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
constexpr std::string_view kDeleteJson = "\\u007f";
constexpr std::string_view kMixedJson = "Ёлка \\\"в лесу\\\":\\u0009╔═╗ C:\\\\ЗЕЛЬ\\u000d\\u000a";

// The views may point into temporaries such as PrintableBytes(): those live until the end of the
// full expression, and the joined string owns its bytes.
std::string Cat(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (std::string_view piece : pieces) joined += piece;
  return joined;
}

class ViewTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's texts are the bytes it says.
    ASSERT_EQ(Dos(std::string(kHighHalf)).size(), 128u);
    // The size is checked first so that the index stays in range. Position gives the value: the
    // first letter, А, must become 0x80 and the closing no-break space 0xFF. A failed ASSERT in
    // SetUp keeps the test body from running.
    for (int i = 0; i < 128; ++i) ASSERT_EQ(static_cast<unsigned char>(Dos(std::string(kHighHalf))[i]), 0x80 + i);
    LayEveryBytePacket(zelm.tree(), every, "zelm/PACKETS.1");
  }

  RunResult ViewIn(const std::vector<std::string>& args) const { return View(zelm.tree(), args, "zelm/PACKETS.1"); }

  ZelmTree zelm;
  EveryBytePacket every = MakeEveryBytePacket();
};

TEST_F(ViewTexts, EveryByteOnPlainLines) {
  const RunResult packet = ViewIn({"--details", "EVERY.TST"});
  EXPECT_EQ(packet.exitCode, 0);
  // The whole output is compared, so a changed blank fails too. The byte count comes from building
  // the same packet again, not from a fixed number.
  EXPECT_TRUE(SameBytes(
      "EVERY.TST: packet file, " + std::to_string(PacketFileBytes(every.packet, Layout::k20x).size()) +
          " bytes, layout {2.0x}\n"
          "  packetHeader\n"
          "    block       " + HexOf(Block(100)) + "\n"
          "    packetName  EVERY  (length 5, bytes 45 56 45 52 59 00 00 00)\n"
          "  headerTexts\n"
          "    text1  " + Cat({kControlsPlain, PrintableBytes(), kDeletePlain}) + "\n"
          "    text2  " + std::string(kHighHalf) + "\n"
          "    text3  " + std::string(kMixedPlain) + "\n"
          "  testList  1 test (count 1, limit 1, delta 1)\n"
          "    entry 1  slot 1  EVERY.1\n"
          "      block   " + HexOf(Block(5)) + "\n"
          "      word51  0x3301\n",
      packet.out));

  const RunResult test = ViewIn({"--details", "EVERY.1"});
  EXPECT_EQ(test.exitCode, 0);
  // The header's text3 starts at 0x01, so substr(4) drops the four characters of \x00. The
  // question's text1 is 128 high bytes, 32 controls and 95 printable ones, 255 in all, without
  // 0x7F. An empty text shows as its bare label.
  EXPECT_TRUE(SameBytes(
      "EVERY.1: test file, " + std::to_string(TestFileBytes(every.test, Layout::k20x).size()) +
          " bytes, layout {2.0x}\n"
          "  header\n"
          "    block   " + HexOf(Block(5)) + "\n"
          "    word51  0x3301\n"
          "  headerTexts\n"
          "    text1  " + std::string(kMixedPlain) + "\n"
          "    text2\n"
          "    text3  " + Cat({kControlsPlain.substr(4), PrintableBytes(), kDeletePlain}) + "\n"
          "  questionList  1 question (count 1, limit 1, delta 1)\n"
          "    question 1  word1 0x0101\n"
          "      text1  " + Cat({kHighHalf, kControlsPlain, PrintableBytes()}) + "\n"
          "      text2  " + std::string(kMixedPlain) + "\n"
          "      text3  " + Cat({kControlsPlain.substr(4), PrintableBytes(), kDeletePlain, kHighHalf}) + "\n"
          "      text4\n      text5\n      text6\n      text7\n      text8\n"
          "  markList  2 marks (count 2, limit 2, delta 1, duplicatesAllowed 1)\n"
          "    mark 1  text2 0  text1 " + std::string(kMixedPlain) + "\n"
          "    mark 2  text2 90  text1 Отлично \"5\"\n",
      test.out));
}

TEST_F(ViewTexts, EveryByteInJsonStrings) {
  const RunResult run = ViewIn({"--json", "--with-tests", "EVERY.TST"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string low = Cat({kControlsJson, kPrintableJson, kDeleteJson});
  const std::string fromOne = Cat({kControlsJson.substr(6), kPrintableJson, kDeleteJson});
  // Each fragment spans neighbouring fields, so it pins their order and the lack of blanks between
  // them, but not the rest of the document. word1 is decimal here: 0x0101 is 257.
  for (const std::string& fragment : {
           Cat({"\"headerTexts\":{\"text1\":\"", low, "\",\"text2\":\"", kHighHalf, "\",\"text3\":\"", kMixedJson,
                "\"}"}),
           Cat({"\"headerTexts\":{\"text1\":\"", kMixedJson, "\",\"text2\":\"\",\"text3\":\"", fromOne, "\"}"}),
           Cat({"\"items\":[{\"text1\":\"", kHighHalf, kControlsJson, kPrintableJson, "\",\"text2\":\"", kMixedJson,
                "\",\"text3\":\"", fromOne, kHighHalf,
                "\",\"text4\":\"\",\"text5\":\"\",\"text6\":\"\",\"text7\":\"\",\"text8\":\"\",\"word1\":257}]"}),
           Cat({"\"items\":[{\"text1\":\"", kMixedJson, "\",\"text2\":\"0\"},{\"text1\":\"Отлично \\\"5\\\"\","
                "\"text2\":\"90\"}]"}),
       })
    EXPECT_NE(run.out.find(fragment), std::string::npos) << fragment << "\nin\n" << run.out;

  // A JSON reader gives back the texts' characters.
  const Json document = Json::Parse(run.out);
  const Json& test = document["testList"]["items"][0]["test"];
  // Bytes below 0x80 are the same in UTF-8, so the raw bytes serve as the expected characters.
  // 0x7F comes last, and substr(0, 127) below leaves it out.
  const std::string lowUtf8 = ControlBytes() + PrintableBytes() + "\x7f";
  EXPECT_EQ(document["headerTexts"]["text1"].string(), lowUtf8);
  EXPECT_EQ(document["headerTexts"]["text2"].string(), kHighHalf);
  EXPECT_EQ(test["questionList"]["items"][0]["text1"].string(), std::string(kHighHalf) + lowUtf8.substr(0, 127));
  EXPECT_EQ(test["markList"]["items"][0]["text1"].string(), kMixedText);
}

// The lines of a compare quote both texts in full.
TEST_F(ViewTexts, CompareQuotesEveryByte) {
  // SetUp lays only PACKETS.1, so this run has to write PACKETS/EVERY before the file there can be
  // read and changed.
  ASSERT_EQ(zelm.Run({"PACKETS.1/EVERY"}).exitCode, 0);
  // The new packet's text1 and text2 exchanged: both are 128 bytes long.
  std::string bytes = zelm.tree().Read("zelm/PACKETS/EVERY/EVERY.TST");
  const std::string text1 = String(every.packet.texts.text1);
  const std::string text2 = String(every.packet.texts.text2);
  // The joined pair is found only if the two texts lie next to each other in this order, which the
  // exchange relies on.
  const std::size_t at = bytes.find(text1 + text2);
  ASSERT_NE(at, std::string::npos);
  // Equal lengths keep the file size and every later offset, so these two texts are all that
  // changes.
  bytes.replace(at, text1.size() + text2.size(), text2 + text1);
  zelm.tree().Write("zelm/PACKETS/EVERY/EVERY.TST", bytes);

  const RunResult run = View(zelm.tree(), {"--compare", "PACKETS.1/EVERY.TST", "PACKETS/EVERY/EVERY.TST"}, "zelm");
  EXPECT_EQ(run.exitCode, 1);
  const std::string low = Cat({kControlsPlain, PrintableBytes(), kDeletePlain});
  // The old file is the first argument, yet the report is headed by the new one and quotes its
  // text first: text 1 is now the high half there and 0x00..0x7F in the old packet.
  EXPECT_TRUE(SameBytes(Cat({"PACKETS/EVERY/EVERY.TST:\n"
                             "  пакет, текст 1: \"", kHighHalf, "\", а в старом пакете \"", low, "\"\n"
                             "  пакет, текст 2: \"", low, "\", а в старом пакете \"", kHighHalf, "\"\n"
                             "2 различия\n"}),
                        run.out));
}

}  // namespace
}  // namespace zelm::test
