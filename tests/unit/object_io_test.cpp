// Objects behind their type numbers and length-prefixed strings, written to
// and read from real files; the registry of stream types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "model/format_level.h"
#include "model/lists.h"
#include "model/registrations.h"
#include "model/records.h"
#include "model/test_entry.h"
#include "streams/file_stream.h"
#include "unit/unit_support.h"

namespace zelm {
namespace {

using unit::Hex;
using unit::SameBytes;

using ObjectIo = unit::StreamWorld;

// A null object is stored as two zero bytes and nothing else, and reading them back is a success
// with a null result. The status starts at 99 so that StatusOk can only come from the write. The
// bytes 21 4E behind the zero word must stay unread, hence position 2.
TEST_F(ObjectIo, NoObjectIsTheWordZero) {
  std::int16_t status = 99;
  EXPECT_TRUE(SameBytes(Hex("00 00"), Written([](ObjectStream& s) { s.WriteObject(nullptr); }, &status)));
  EXPECT_EQ(status, StatusOk);

  auto stream = Reading(Hex("00 00 21 4E"));
  EXPECT_EQ(stream->ReadObject(), nullptr);
  EXPECT_EQ(stream->status, StatusOk);
  EXPECT_EQ(stream->Position(), 2);

  auto typed = Reading(Hex("00 00 21 4E"));
  EXPECT_EQ(typed->ReadObject<QuestionList>(), nullptr);  // the word 0 is no object for a typed read too
  EXPECT_EQ(typed->status, StatusOk);
  EXPECT_EQ(typed->Position(), 2);
}

TEST_F(ObjectIo, UnregisteredTypeNumbers) {
  // The first three numbers have constants of their own but no registration, so a constant alone
  // does not make a type readable. 51 lies just above 50, the number a plain Collection is stored
  // under.
  const std::uint16_t numbers[] = {TypeQuestionRecord, TypeHeaderTexts, TypeMarkEntry, 1, 51, 0xFFFF};
  for (const std::uint16_t number : numbers) {
    // Numbers are stored low byte first: 51 becomes 33 00.
    std::string bytes = {static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)};
    // These six bytes would make a valid empty list: count 0, limit 0, delta 1. The refusal
    // therefore comes from the number and not from input that is too short.
    bytes += Hex("00 00 00 00 01 00");
    auto stream = Reading(bytes);
    EXPECT_EQ(stream->ReadObject(), nullptr) << number;
    EXPECT_EQ(stream->status, StatusUnregisteredType) << number;
    // The detail is a signed 16-bit field, so the refused number 0xFFFF appears there as -1.
    // Callers that want the number must cast it back to unsigned.
    EXPECT_EQ(stream->errorDetail, static_cast<std::int16_t>(number)) << number;
    stream->status = StatusOk;  // to ask where the stream stands
    EXPECT_EQ(stream->Position(), 2) << "nothing more is read after the number " << number;
  }
}

// Adds nothing to its base, so only its dynamic type differs. It shows that the class is looked up
// by exact identity: an object derived from a registered class does not borrow the number of its
// base.
class UnregisteredList : public QuestionList {
 public:
  using QuestionList::QuestionList;
};

// The class is looked up before the first byte goes out, so a refused object leaves no type number
// behind that a later read would trip over.
TEST_F(ObjectIo, ObjectsOfUnregisteredClassesWriteNothing) {
  HeaderTexts texts;
  texts.text1 = MakeOptionalString("abc");
  QuestionRecord question;
  MarkEntry mark;
  UnregisteredList derived(0, 1);
  const BaseObject* objects[] = {&texts, &question, &mark, &derived};
  for (const BaseObject* object : objects) {
    std::int16_t status = 0;
    std::int16_t detail = 0;
    EXPECT_EQ(Written([&](ObjectStream& s) { s.WriteObject(object); }, &status), "")
        << object->ClassIdentity().name();
    EXPECT_EQ(status, StatusUnregisteredClass);

    // Whatever the status was before.
    EXPECT_EQ(Written(
                  [&](ObjectStream& s) {
                    char byte;
                    s.ReadBytes(&byte, 1);  // an empty file: past the end
                    EXPECT_EQ(s.status, StatusPastEnd);
                    // The stream has already failed here, yet StatusPastEnd is replaced by
                    // StatusUnregisteredClass. Reading differs: ReadObject on a failed stream
                    // leaves the earlier status alone.
                    s.WriteObject(object);
                  },
                  &status, &detail),
              "");
    EXPECT_EQ(status, StatusUnregisteredClass) << object->ClassIdentity().name();
  }
}

TEST_F(ObjectIo, ListsStartWithTheirTypeNumbers) {
  const QuestionList questions(0, 1);
  const TestList tests(0, 2);
  const MarkList marks(0, 1);
  const Collection plain(0, 1);
  // After the type number come count, limit and delta as words, low byte first. TestList(0, 2)
  // thus gives 22 4E, count 0, limit 0, delta 2. A MarkList adds one more byte, its
  // duplicatesAllowed flag, here 1.
  const struct {
    const BaseObject* list;
    std::string bytes;
  } cases[] = {
      {&questions, Hex("21 4E 00 00 00 00 01 00")},
      {&tests, Hex("22 4E 00 00 00 00 02 00")},
      {&marks, Hex("26 4E 00 00 00 00 01 00 01")},
      {&plain, Hex("32 00 00 00 00 00 01 00")},
  };
  for (const auto& c : cases) {
    std::int16_t status = 99;
    EXPECT_TRUE(SameBytes(c.bytes, Written([&](ObjectStream& s) { s.WriteObject(c.list); }, &status)));
    EXPECT_EQ(status, StatusOk);
  }
}

TEST_F(ObjectIo, AListReadBackIsOfItsOwnClass) {
  QuestionList questions(2, 1);
  auto record = std::make_unique<QuestionRecord>();
  record->texts[0] = MakeOptionalString("Q");
  record->word1 = 0x0501;
  record->word2 = 0x0201;
  questions.Add(std::move(record));
  // The level decides how records are laid out, so it must be set before the write and stay the
  // same for the read.
  FormatLevel = LevelNew;
  const std::string bytes = Written([&](ObjectStream& s) { s.WriteObject(&questions); });
  // After the 8-byte list header comes the record: text 51 with its length 1, seven absent texts
  // of one zero byte each, then word1 0x0501 as 01 05 and word2 0x0201 as 01 02.
  EXPECT_TRUE(SameBytes(Hex("21 4E 01 00 02 00 01 00  01 51 00 00 00 00 00 00 00 01 05 01 02"), bytes));

  auto stream = Reading(bytes);
  std::unique_ptr<BaseObject> read = stream->ReadObject();
  EXPECT_EQ(stream->status, StatusOk);
  auto* list = dynamic_cast<QuestionList*>(read.get());
  ASSERT_NE(list, nullptr) << "the object is created as the registered class";
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(list->limit, 2);
  EXPECT_EQ(list->At(0)->texts[0].view(), "Q");
  EXPECT_EQ(list->At(0)->word2, 0x0201);
  EXPECT_EQ(stream->Position(), static_cast<std::int32_t>(bytes.size()));
}

// A non-null result does not mean a complete one: the list keeps its stored count of 2, with an
// object in each place, although the bytes run out in the second record. Callers have to look at
// the status as well as the pointer.
TEST_F(ObjectIo, AListWhoseItemsFailToLoadIsStillGiven) {
  FormatLevel = LevelOld;
  auto stream = Reading(Hex("21 4E 02 00 02 00 01 00  01 51 00 00 00 00 00 00 00 01 05  02 41"));
  std::unique_ptr<QuestionList> list = stream->ReadObject<QuestionList>();
  EXPECT_EQ(stream->status, StatusPastEnd);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->At(0)->texts[0].view(), "Q");
  EXPECT_EQ(list->At(0)->word1, 0x0501);
  ASSERT_NE(list->At(1), nullptr);
  EXPECT_EQ(list->At(1)->word1, 0) << "the fields read after the failure are zero";
}

TEST_F(ObjectIo, ReadingAFailedStreamGivesNoObject) {
  auto stream = Reading(Hex("21"));
  char two[2];
  // Two bytes are asked for and one is there, which puts the stream into the failed state that the
  // reads below start from.
  stream->ReadBytes(two, 2);
  ASSERT_EQ(stream->status, StatusPastEnd);
  EXPECT_EQ(stream->ReadObject(), nullptr);
  EXPECT_EQ(stream->ReadObject<MarkList>(), nullptr);
  EXPECT_TRUE(stream->ReadString().none());
  EXPECT_EQ(stream->status, StatusPastEnd) << "no further failure is recorded";
  EXPECT_EQ(stream->errorDetail, 0);
}

// Where one list class is read, the type number of another class is refused
// before anything more is read.
TEST_F(ObjectIo, TypedReadRefusesAnotherRegisteredClass) {
  // Count 0, limit 2, delta 2 and a last byte 1. Only a MarkList reads that last byte; the other
  // lists leave it behind, so one body serves every row.
  const std::string body = Hex("00 00 02 00 02 00 01");
  const struct {
    const char* expected;
    std::string bytes;
    std::uint16_t refused;  // 0: accepted
  } cases[] = {
      {"TestList", Hex("21 4E") + body, TypeQuestionList},
      {"TestList", Hex("32 00") + body, TypeCollection},
      {"TestList", Hex("26 4E") + body, TypeMarkList},
      {"QuestionList", Hex("32 00") + body, TypeCollection},
      {"QuestionList", Hex("22 4E") + body, TypeTestList},
      {"QuestionList", Hex("23 4E") + body, TypeQuestionRecord},
      {"MarkList", Hex("21 4E") + body, TypeQuestionList},
      {"MarkList", Hex("32 00") + body, TypeCollection},
      {"TestList", Hex("22 4E") + body, 0},
      {"QuestionList", Hex("21 4E") + body, 0},
      {"MarkList", Hex("26 4E") + body, 0},
  };
  for (const auto& c : cases) {
    auto stream = Reading(c.bytes);
    const std::string expected = c.expected;
    bool given = false;
    // The class is a template argument and cannot be picked from the table at run time, so its
    // name selects the call. Exactly one of the three matches in each row, and each row has a
    // fresh stream.
    if (expected == "TestList") given = stream->ReadObject<TestList>() != nullptr;
    if (expected == "QuestionList") given = stream->ReadObject<QuestionList>() != nullptr;
    if (expected == "MarkList") given = stream->ReadObject<MarkList>() != nullptr;
    const std::string what = expected + " from " + unit::ShowHex(c.bytes.substr(0, 2));
    if (c.refused == 0) {
      EXPECT_TRUE(given) << what;
      EXPECT_EQ(stream->status, StatusOk) << what;
      continue;
    }
    EXPECT_FALSE(given) << what;
    EXPECT_EQ(stream->status, StatusUnregisteredType) << what;
    EXPECT_EQ(stream->errorDetail, static_cast<std::int16_t>(c.refused)) << what;
    stream->status = StatusOk;
    EXPECT_EQ(stream->Position(), 2) << what;
  }
}

TEST_F(ObjectIo, MarkListReadTyped) {
  auto stream = Reading(Hex("26 4E 00 00 02 00 02 00 01"));
  std::unique_ptr<MarkList> marks = stream->ReadObject<MarkList>();
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(marks->count, 0);
  EXPECT_EQ(marks->limit, 2);
  EXPECT_EQ(marks->delta, 2);
  EXPECT_EQ(marks->duplicatesAllowed, 1);
  EXPECT_EQ(stream->Position(), 9);
}

// An absent string and an empty one are both stored as a single zero byte, so the difference is
// lost in the file. The length takes one byte, which makes 255 the longest text.
TEST_F(ObjectIo, WriteString) {
  const struct {
    OptionalString string;
    std::string bytes;
  } cases[] = {
      {MakeOptionalString("abc"), Hex("03 61 62 63")},
      {OptionalString{}, Hex("00")},
      {MakeOptionalString(""), Hex("00")},
      {MakeOptionalString(std::string(255, 'x')), "\xFF" + std::string(255, 'x')},
  };
  for (const auto& c : cases) {
    counting().Reset();
    EXPECT_TRUE(SameBytes(c.bytes, Written([&](ObjectStream& s) { s.WriteString(c.string); })));
    // The recorded sizes include the length byte: "abc" must show up as one write of 4 bytes, the
    // longest text as one of 256.
    EXPECT_EQ(counting().writes, std::vector<std::uint16_t>{static_cast<std::uint16_t>(c.bytes.size())})
        << "length and text in one write";
  }
}

TEST_F(ObjectIo, ReadString) {
  {
    // The z behind the text would be taken if the length byte were counted wrongly.
    auto stream = Reading("\xFF" + std::string(255, 'y') + "z");
    counting().Reset();
    OptionalString string = stream->ReadString();
    ASSERT_FALSE(string.none());
    EXPECT_EQ(string.size(), 255u);
    EXPECT_EQ(string.block()[0], 255);
    EXPECT_EQ(string.view(), std::string(255, 'y'));
    // Length and text are two separate reads here, unlike the single write of WriteString.
    EXPECT_EQ(counting().reads, (std::vector<std::uint16_t>{1, 255}));
  }
  {
    auto stream = Reading(Hex("00 41"));
    // A zero length gives an absent string, never an empty one, and the 41 behind it stays unread.
    EXPECT_TRUE(stream->ReadString().none());
    EXPECT_EQ(stream->Position(), 1);
    EXPECT_EQ(stream->status, StatusOk);
  }
  // Length 5, only 2 bytes behind it: five zero bytes, even in a block that
  // held another text before.
  for (const bool buffered : {false, true}) {
    OptionalString before = MakeOptionalString("XXXXX");
    // Released before the read so that the new string, of the same length, may get this memory
    // again. Any X left in it would then show up in the result.
    before.Release();
    PutFile("IN.BIN", Hex("05 41 42"));
    std::unique_ptr<FileStream> stream =
        buffered ? std::make_unique<BufferedFileStream>("C:\\WORK\\IN.BIN", ModeOpenRead, 2048)
                 : std::make_unique<FileStream>("C:\\WORK\\IN.BIN", ModeOpenRead);
    OptionalString string = stream->ReadString();
    ASSERT_FALSE(string.none());
    EXPECT_EQ(string.size(), 5u);
    // The two bytes that are there, 41 42, are not delivered either: the result is five zeros and
    // not AB with three zeros. The string is present and has its full length, so only the status
    // tells of the failure.
    EXPECT_EQ(string.view(), std::string(5, '\0')) << (buffered ? "buffered" : "unbuffered");
    EXPECT_EQ(stream->status, StatusPastEnd);
  }
}

using ObjectIoDeathTest = ObjectIo;

// Registration cannot be undone, so each of these runs in a child process.
TEST_F(ObjectIoDeathTest, RegisteringANumberTwiceOrZeroIsRunTimeError212) {
  // Zero in a file already means no object, so a class registered under it could not be told from
  // a null.
  static StreamRegistration zero = MakeStreamRegistration<QuestionList>(0);
  static StreamRegistration again = MakeStreamRegistration<MarkList>(TypeQuestionList);
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        RegisterStreamType(zero);
      },
      ::testing::ExitedWithCode(212), unit::RunErrorPattern(212));
  // Even the very same registration is refused the second time, not just a different class under a
  // used number.
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        RegisterStreamType(QuestionListRegistration);
      },
      ::testing::ExitedWithCode(212), unit::RunErrorPattern(212));
  EXPECT_EXIT(
      {
        unit::StandardOutputToError();
        RegisterStreamType(again);  // another class, the same number
      },
      ::testing::ExitedWithCode(212), unit::RunErrorPattern(212));
}

// Searches go from the newest registration to the oldest: a second
// registration of a class gives its objects the newer number.
TEST_F(ObjectIoDeathTest, TheNewestRegistrationOfAClassWins) {
  // 30000 is 0x7530, stored as 30 75, the two bytes the child process is expected to print.
  static StreamRegistration second = MakeStreamRegistration<QuestionList>(30000);
  EXPECT_EXIT(
      {
        RegisterStreamType(second);
        const QuestionList list(0, 1);
        const std::string bytes = Written([&](ObjectStream& s) { s.WriteObject(&list); });
        auto stream = Reading(Hex("21 4E 00 00 00 00 01 00"));
        const bool oldNumberStillReads = stream->ReadObject<QuestionList>() != nullptr;
        std::fprintf(stderr, "%s %d", unit::ShowHex(bytes.substr(0, 2)).c_str(), oldNumberStillReads ? 1 : 0);
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^30 75 1$");
}

}  // namespace
}  // namespace zelm
