// zelmview --json read back with the tests' JSON reader: the documented
// shape (keys, their order and types) and the content of each file, texts
// turned into UTF-8 with every escape undone.
#include <gtest/gtest.h>

#include "harness/json.h"
#include "view/view_support.h"

namespace zelm::test {
namespace {

using namespace packet;

// The documents of one run, one a line.
std::vector<Json> Documents(const std::string& out) {
  // Cuts the output at each newline and parses what lies between. Empty output gives no documents,
  // so callers check the count with ASSERT before they index.
  std::vector<Json> documents;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "every document ends its line";
    // The EXPECT above does not stop the function. Without this break, end + 1 would wrap from
    // npos to 0 and the loop would start over at the first document for ever.
    if (end == std::string::npos) break;
    documents.push_back(Json::Parse(std::string_view(out).substr(start, end - start)));
    start = end + 1;
  }
  return documents;
}

using Keys = std::vector<std::string>;
// The order counts, since keys() is compared as a whole vector. A file that exists has all of
// these, even when no layout reads it; a file that is not there stops after "error".
const Keys kFileKeys = {"file", "kind", "error", "size", "layout", "readsIn", "failures", "trailing"};

// keys is a copy, so kFileKeys stays as it is for the next call.
Keys Plus(Keys keys, const Keys& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// --with-tests nests each test file under its entry in testList, so the two arguments give two
// documents, not four. The marks file lies at the root of the tree, the packet in PACKETS.1.
TEST(ViewJson, PacketWithItsTestsInTheDocumentedShape) {
  TempTree tree;
  const SmallPacket small = MakeSmallPacket();
  LaySmallPacket(tree, small, "PACKETS.1", "");
  const RunResult run = View(tree, {"--json", "--with-tests", "PACKETS.1/SMALL.TST", "MARKS.ZL"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<Json> documents = Documents(run.out);
  ASSERT_EQ(documents.size(), 2u);

  const Json& packet = documents[0];
  EXPECT_EQ(packet.keys(), Plus(kFileKeys, {"packetHeader", "headerTexts", "testList"}));
  EXPECT_EQ(packet["file"].string(), "PACKETS.1/SMALL.TST");
  EXPECT_EQ(packet["kind"].string(), "packet");
  EXPECT_TRUE(packet["error"].isNull());
  EXPECT_EQ(packet["size"].integer(), static_cast<long long>(PacketFileBytes(small.packet, Layout::k20x).size()));
  EXPECT_EQ(packet["layout"].string(), "2.0x");
  ASSERT_EQ(packet["readsIn"].array().size(), 1u);
  EXPECT_EQ(packet["readsIn"][0].string(), "2.0x");
  // A layout stands either in readsIn or in failures: one and one here, none and two for the cut
  // file of the next test.
  ASSERT_EQ(packet["failures"].array().size(), 1u);
  EXPECT_EQ(packet["failures"][0]["layout"].string(), "2.10");
  EXPECT_TRUE(packet["trailing"].isNull());
  EXPECT_EQ(packet["packetHeader"].keys(), (Keys{"block", "packetNameLength", "packetName", "packetNameBytes"}));
  EXPECT_EQ(packet["packetHeader"]["block"].string(), HexOf(Block(100)));
  EXPECT_EQ(packet["packetHeader"]["packetName"].string(), "SMALL");
  EXPECT_EQ(packet["packetHeader"]["packetNameLength"].integer(), 5);
  // The name field is shown whole, all 8 bytes; packetName is its first 5, as packetNameLength
  // says.
  EXPECT_EQ(packet["packetHeader"]["packetNameBytes"].string(), HexOf("SMALLxxx"));
  EXPECT_EQ(packet["headerTexts"]["text1"].string(), "Алгебра");
  EXPECT_EQ(packet["headerTexts"]["text2"].string(), "");
  EXPECT_EQ(packet["headerTexts"]["text3"].string(), "Проверка \"кавычек\"");

  const Json& list = packet["testList"];
  EXPECT_EQ(list.keys(), (Keys{"count", "limit", "delta", "items"}));
  EXPECT_EQ(list["count"].integer(), 2);
  ASSERT_EQ(list["items"].array().size(), 2u);
  // Index 1 is the second entry of the list, but its slot is 3: the slot, not the place in the
  // list, gives the file its extension.
  const Json& entry = list["items"][1];
  EXPECT_EQ(entry.keys(), (Keys{"header", "storedSlot", "slot", "file", "test"}));
  EXPECT_EQ(entry["header"].keys(), (Keys{"block", "word51"}));  // the {2.0x} layout has no word53..word57
  EXPECT_EQ(entry["header"]["word51"].integer(), 0x3400);
  EXPECT_EQ(entry["storedSlot"].integer(), 3);
  EXPECT_EQ(entry["slot"].integer(), 3);
  EXPECT_EQ(entry["file"].string(), "PACKETS.1/SMALL.3");

  const Json& second = entry["test"];
  EXPECT_EQ(second.keys(), Plus(kFileKeys, {"header", "headerTexts", "questionList", "marksStored", "markList"}));
  EXPECT_EQ(second["file"].string(), "PACKETS.1/SMALL.3");
  EXPECT_EQ(second["layout"].string(), "2.0x");
  // A null markList has two causes, and marksStored tells them apart: false here, where the file
  // ends behind its questions, and true in the next test, where a list is stored as none.
  EXPECT_FALSE(second["marksStored"].boolean());
  EXPECT_TRUE(second["markList"].isNull());
  const Json& question = second["questionList"]["items"][0];
  // Like the header, a question has fewer words in the {2.0x} layout: word2 comes with {2.10}, as
  // the next test shows.
  EXPECT_EQ(question.keys(), (Keys{"text1", "text2", "text3", "text4", "text5", "text6", "text7", "text8", "word1"}));
  EXPECT_EQ(question["text1"].string(), "Корень из 9:");
  EXPECT_EQ(question["text2"].string(), "3");
  EXPECT_EQ(question["text8"].string(), "");
  EXPECT_EQ(question["word1"].integer(), 0x0301);

  const Json& first = list["items"][0]["test"];
  EXPECT_TRUE(first["marksStored"].boolean());
  const Json& marks = first["markList"];
  EXPECT_EQ(marks.keys(), (Keys{"count", "limit", "delta", "duplicatesAllowed", "items"}));
  EXPECT_EQ(marks["delta"].integer(), 2);
  EXPECT_EQ(marks["items"][1]["text1"].string(), "Хорошо");
  EXPECT_EQ(marks["items"][1]["text2"].string(), "60");

  const Json& marksFile = documents[1];
  EXPECT_EQ(marksFile.keys(), Plus(kFileKeys, {"markList"}));
  EXPECT_EQ(marksFile["layout"].string(), "both");
  EXPECT_EQ(marksFile["markList"]["items"][0]["text1"].string(), "Зачёт");
}

TEST(ViewJson, NewLayoutWordsTextsWithEscapesAndDamage) {
  TempTree tree;
  TestFile test;
  // The words differ in value, so one read from a neighbour's place shows in the checks below.
  test.header = {.block = Block(4), .word51 = 7, .word53 = 1, .word55 = 2, .word57 = 3};
  // JSON has to escape the backslash, the tab and the control character 1. The length 9 counts
  // "tab", the tab character, "here" and the control character: 3 + 1 + 4 + 1.
  test.texts = {"a\\b", std::string("tab\there\x01", 9), "№ ё"};
  test.questions.items = {{{"q"}, 0x1234, 0x0201}};
  test.marks = MarkList{.missing = true};
  const Bytes bytes = TestFileBytes(test, Layout::k210);
  tree.Write("N.1", bytes);
  // Cut inside the question list's words, behind its type number.
  const std::size_t words = 59 + Encode(test.texts).size() + 2;
  tree.Write("CUT.1", bytes.substr(0, words + 3));
  const RunResult run = View(tree, {"--json", "N.1", "CUT.1", "NONE.1"});
  // One bad file makes the whole run give 1, yet each argument still gets its document, in the
  // order given.
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<Json> documents = Documents(run.out);
  ASSERT_EQ(documents.size(), 3u);

  const Json& good = documents[0];
  EXPECT_EQ(good["layout"].string(), "2.10");
  EXPECT_EQ(good["header"].keys(), (Keys{"block", "word51", "word53", "word55", "word57"}));
  EXPECT_EQ(good["header"]["word53"].integer(), 1);
  EXPECT_EQ(good["header"]["word57"].integer(), 3);
  EXPECT_EQ(good["headerTexts"]["text1"].string(), "a\\b");
  EXPECT_EQ(good["headerTexts"]["text2"].string(), std::string("tab\there\x01", 9));
  EXPECT_EQ(good["headerTexts"]["text3"].string(), "№ ё");
  EXPECT_EQ(good["questionList"]["items"][0]["word2"].integer(), 0x0201);
  EXPECT_TRUE(good["marksStored"].boolean());
  EXPECT_TRUE(good["markList"].isNull());

  const Json& cut = documents[1];
  EXPECT_EQ(cut.keys(), kFileKeys);  // no content when no layout reads it
  EXPECT_TRUE(cut["layout"].isNull());
  EXPECT_TRUE(cut["readsIn"].array().empty());
  ASSERT_EQ(cut["failures"].array().size(), 2u);
  EXPECT_EQ(cut["failures"][1]["layout"].string(), "2.10");
  // The offset is where the piece that does not fit begins, not where the file ends: words here,
  // against words + 3, the size named in the message.
  EXPECT_EQ(cut["failures"][1]["offset"].integer(), static_cast<long long>(words));
  EXPECT_EQ(cut["failures"][1]["message"].string(),
            "список вопросов, число элементов: " + CutFile(words + 3));

  const Json& missing = documents[2];
  EXPECT_EQ(missing.keys(), (Keys{"file", "kind", "error"}));
  EXPECT_EQ(missing["error"].string(), "нет такого файла");
}

}  // namespace
}  // namespace zelm::test
