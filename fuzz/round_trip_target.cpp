// Fuzz target: write-back round trips. The first input byte picks what the
// rest is (a test file's body: texts, questions and marks; a packet file; a
// marks file) and the layouts it is read in and written in. What reads well
// is written, read again and written again.
//
// Checks: the second reading succeeds, takes exactly the bytes written and
// gives the same records, words and list words as the first (word2 only where
// the layout written stores it); writing that again gives the same bytes; in
// the layout it was read in, a good file is written back in as many bytes as
// were read (a packet grows by 6 bytes per entry, its entries being always
// written with their 59-byte header); every handle is closed and every slot
// freed afterwards.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "model/format_level.h"

namespace zelm::fuzz {
namespace {

enum class Kind { kTestBody, kPacket, kMarks };

// What one reading of a file gave, and how it ended.
struct Contents {
  PacketHeader header;
  std::unique_ptr<HeaderTexts> texts;
  std::unique_ptr<QuestionList> questions;
  std::unique_ptr<MarkList> marks;
  std::unique_ptr<TestList> tests;
  bool ownMarks = false;  // the test body held a marks list
  bool read = false;      // the stream's status was 0 at the end
  std::int32_t consumed = 0;
};

std::unique_ptr<FileStream> OpenFor(Kind kind, const std::string& name, std::uint16_t mode) {
  if (kind == Kind::kPacket) return std::make_unique<BufferedFileStream>(name, mode, 2048);
  return std::make_unique<FileStream>(name, mode);
}

Contents Read(Kind kind, const std::string& name, std::uint16_t level) {
  Contents contents;
  FormatLevel = level;
  std::unique_ptr<FileStream> in = OpenFor(kind, name, ModeOpenRead);
  ZELM_FUZZ_CHECK(in->status == StatusOk);
  switch (kind) {
    case Kind::kTestBody: {
      contents.texts = HeaderTexts::LoadFrom(*in);
      contents.questions = in->ReadObject<QuestionList>();
      contents.ownMarks = in->Size() != in->Position();
      if (contents.ownMarks) contents.marks = in->ReadObject<MarkList>();
      break;
    }
    case Kind::kPacket:
      in->ReadBytes(contents.header.bytes, PacketHeader::kSize);
      contents.texts = HeaderTexts::LoadFrom(*in);
      contents.tests = in->ReadObject<TestList>();
      break;
    case Kind::kMarks:
      contents.marks = in->ReadObject<MarkList>();
      break;
  }
  contents.read = in->status == StatusOk;
  contents.consumed = in->Position();
  return contents;
}

void Write(Kind kind, const Contents& contents, const std::string& name, std::uint16_t level) {
  FormatLevel = level;
  std::unique_ptr<FileStream> out = OpenFor(kind, name, ModeCreate);
  switch (kind) {
    case Kind::kTestBody:
      contents.texts->StoreTo(*out);
      out->WriteObject(contents.questions.get());
      if (contents.ownMarks) out->WriteObject(contents.marks.get());
      break;
    case Kind::kPacket:
      out->WriteBytes(contents.header.bytes, PacketHeader::kSize);
      contents.texts->StoreTo(*out);
      out->WriteObject(contents.tests.get());
      break;
    case Kind::kMarks:
      out->WriteObject(contents.marks.get());
      break;
  }
  out->Flush();
  ZELM_FUZZ_CHECK(out->status == StatusOk);
}

bool SameContents(Kind kind, const Contents& a, const Contents& b, bool withWord2) {
  switch (kind) {
    case Kind::kTestBody:
      return Same(*a.texts, *b.texts) && Same(a.questions.get(), b.questions.get(), withWord2) &&
             a.ownMarks == b.ownMarks && Same(a.marks.get(), b.marks.get());
    case Kind::kPacket:
      return std::memcmp(a.header.bytes, b.header.bytes, PacketHeader::kSize) == 0 && Same(*a.texts, *b.texts) &&
             Same(a.tests.get(), b.tests.get());
    case Kind::kMarks:
      return Same(a.marks.get(), b.marks.get());
  }
  return false;
}

// Empty test files made for entries stored with slot 0 go again.
void ClearTestFiles() {
  for (const std::string& name : Names("C:\\R"))
    if (name.starts_with("OLD.")) Remove("C:\\R\\" + name);
}

void Run(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const Kind kind = static_cast<Kind>(data[0] % 3);
  const std::uint16_t levelIn = (data[0] & 4) ? LevelNew : LevelOld;
  // A test list is written in the {2.10 beta 2} layout whatever the level.
  const std::uint16_t levelOut = (data[0] & 8) || kind == Kind::kPacket ? LevelNew : LevelOld;
  OldPacketBase = MakeOptionalString("C:\\R\\OLD");
  PutFile("C:\\R\\IN", std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  {
    const Contents first = Read(kind, "C:\\R\\IN", levelIn);
    if (first.read) {
      Write(kind, first, "C:\\R\\ONCE", levelOut);
      const std::string once = FileBytes("C:\\R\\ONCE");
      const Contents second = Read(kind, "C:\\R\\ONCE", levelOut);
      ZELM_FUZZ_CHECK(second.read);
      ZELM_FUZZ_CHECK(static_cast<std::size_t>(second.consumed) == once.size());
      ZELM_FUZZ_CHECK(SameContents(kind, first, second, levelOut == LevelNew));
      Write(kind, second, "C:\\R\\TWICE", levelOut);
      ZELM_FUZZ_CHECK(FileBytes("C:\\R\\TWICE") == once);
      std::int64_t expected = first.consumed;
      if (kind == Kind::kPacket && levelIn == LevelOld && first.tests) expected += 6 * first.tests->count;
      if (kind == Kind::kTestBody && levelIn != levelOut && first.questions)
        expected += (levelOut == LevelNew ? 2 : -2) * first.questions->count;
      ZELM_FUZZ_CHECK(static_cast<std::int64_t>(once.size()) == expected);
    }
  }
  ClearTestFiles();
  CheckSlotsFreeAndClosed();
}

}  // namespace
}  // namespace zelm::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelm::fuzz::Initialize();
  zelm::InitSlotTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelm::fuzz::Run(data, size);
  return 0;
}
