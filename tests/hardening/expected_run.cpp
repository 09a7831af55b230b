// The expected run of the converter over an old packet; see expected_run.h.
#include "hardening/expected_run.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "harness/console_texts.h"
#include "support/dos_literal.h"

namespace zelm::test::hardening {

namespace {

using namespace console;

// Works out the full printed output, exit code and new files of a conversion by re-reading the old
// bytes with a small cursor. Expect reads the packet file first, which settles each entry's slot
// and may add a made test file, then walks the entries in order, rewriting each test and appending
// its printed lines. A return at a failure keeps what was printed and written before it. The
// Boundaries functions run the same list and text readers with a recorder attached, so a change to
// those readers moves the reported offsets too.
constexpr std::uint16_t kQuestionList = 20001;
constexpr std::uint16_t kTestList = 20002;
constexpr std::uint16_t kMarkList = 20006;

// Low byte first: 20001 is 0x4E21 and becomes the bytes 21 4E.
std::string Word(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// Undoes Word. The casts keep a byte of 0x80 or more from being sign-extended; the caller
// guarantees that at + 1 is inside the bytes.
std::uint16_t WordAt(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Reads a file from an offset; the first read that finds too few bytes
// fails it, and every read from then on gives zeros, as a stream does.
class Cursor {
 public:
  Cursor(std::string_view bytes, std::size_t start, Boundaries* boundaries = nullptr)
      : bytes_(bytes), position_(start), boundaries_(boundaries) {}

  bool ok() const { return ok_; }
  std::size_t position() const { return position_; }
  std::size_t size() const { return bytes_.size(); }
  void Fail() { ok_ = false; }

  // The result has exactly count bytes even on failure, so callers index it unchecked. The bounds
  // test must precede substr, which throws for a start past the end, such as offset 53 in a
  // shorter file.
  std::string Take(std::size_t count) {
    if (ok_ && position_ + count <= bytes_.size()) {
      const std::string taken(bytes_.substr(position_, count));
      position_ += count;
      return taken;
    }
    ok_ = false;
    return std::string(count, '\0');
  }
  std::uint16_t TakeWord() { return WordAt(Take(2), 0); }
  // A stored text: its length byte and its bytes, as they are written again.
  std::string TakeText() {
    Mark(&Boundaries::lengthBytes);
    std::string text = Take(1);
    text += Take(static_cast<unsigned char>(text[0]));
    return text;
  }
  // Records nothing once the cursor has failed. One offset can stand in parts several times, as
  // when an item begins with the length byte of a text.
  void Mark(std::vector<std::size_t> Boundaries::*kind) {
    if (boundaries_ == nullptr || !ok_) return;
    (boundaries_->*kind).push_back(position_);
    boundaries_->parts.push_back(position_);
  }

 private:
  std::string_view bytes_;
  std::size_t position_;
  Boundaries* boundaries_;
  bool ok_ = true;
};

// A list as read: its words (the limit as the list holds it, within 0..255)
// and its items as they are written again.
struct List {
  std::int16_t count = 0, limit = 0, delta = 0;
  std::vector<std::string> items;
  std::string duplicatesAllowed;  // a marks list's last byte

  std::string Words() const {
    return Word(static_cast<std::uint16_t>(count)) + Word(static_cast<std::uint16_t>(limit)) +
           Word(static_cast<std::uint16_t>(delta));
  }
};

// A list behind its type number: none for the word 0, a failure for any
// other number than its own, and for a count that no list can have.
template <class ReadItem>
std::optional<List> ReadList(Cursor& in, std::uint16_t ownType, bool sorted, ReadItem readItem) {
  in.Mark(&Boundaries::typeNumbers);
  const std::uint16_t type = in.TakeWord();
  // A cursor that has already failed reads 0 and leaves here too, so only ok() tells an absent
  // list from a failed read.
  if (type == 0) return std::nullopt;
  if (type != ownType) {
    in.Fail();
    return std::nullopt;
  }
  List list;
  in.Mark(&Boundaries::listWords);
  const std::string words = in.Take(6);
  const auto count = static_cast<std::int16_t>(WordAt(words, 0));
  const auto limit = static_cast<std::int16_t>(WordAt(words, 2));
  list.delta = static_cast<std::int16_t>(WordAt(words, 4));
  // The limit is clamped before the count is compared with it: a stored 300 becomes 255, so a
  // count of 256 fails, and a negative limit admits only a count of 0.
  list.limit = static_cast<std::int16_t>(std::clamp<int>(limit, 0, 255));
  if (count < 0 || count > list.limit) {
    in.Fail();
  } else {
    list.count = count;
    // A failure inside an item does not stop the loop; the remaining items are built from zeros,
    // at most 255 in all.
    for (int i = 0; i < count; ++i) {
      in.Mark(&Boundaries::items);
      list.items.push_back(readItem(in));
    }
  }
  if (sorted) list.duplicatesAllowed = in.Take(1);
  in.Mark(&Boundaries::parts);
  return list;
}


// `count` stored texts, read in their order.
std::string ReadTexts(Cursor& in, int count = 3) {
  std::string texts;
  for (int i = 0; i < count; ++i) texts += in.TakeText();
  return texts;
}

// The word stays the last two bytes of the item, even after a failed read; Expect relies on that
// when it rewrites the question's end.
std::string ReadQuestion(Cursor& in) {
  const std::string texts = ReadTexts(in, 8);
  return texts + in.Take(2);  // word1; the {2.0x} layout has no word2
}

std::string ReadMark(Cursor& in) { return ReadTexts(in, 2); }

// The test file body from offset 53: texts, questions, and marks when bytes remain.
struct TestBody {
  std::string texts;
  std::optional<List> questions, marks;
  bool ownMarks = false;
};

TestBody ReadTestBody(Cursor& in) {
  TestBody body;
  body.texts = ReadTexts(in);
  body.questions = ReadList(in, kQuestionList, false, ReadQuestion);
  // A failed stream gives -1 for both its size and its position.
  body.ownMarks = in.ok() && in.position() != in.size();
  // A single leftover byte is enough to get here. The type number then fails to read, but ownMarks
  // stays true, so that test gets the read error without any fallback lines.
  if (body.ownMarks) body.marks = ReadList(in, kMarkList, true, ReadMark);
  return body;
}

std::string WithType(std::uint16_t type, const std::optional<List>& list) {
  if (!list) return Word(0);
  std::string out = Word(type) + list->Words();
  for (const std::string& item : list->items) out += item;
  return out + list->duplicatesAllowed;
}

const std::string kReadError = std::string("Ошибка при чтении файла!"_dos);
const std::string kNoAccess = std::string("Нет доступа к файлу!"_dos);

// What an entry stored with slot 0 writes into a test file it makes.
const std::string kEmptyTestTail("\x00\x00\x00\x21\x4E\x00\x00\x00\x00\x01\x00\x26\x4E\x00\x00\x00\x00\x01\x00\x01", 20);

struct Entry {
  std::string header;  // 59 bytes
  int slot = 0;
  bool opened = false;
};

}  // namespace

// Works on a copy of the test files, so a file made for one entry is found by a later entry that
// names the same slot.
ExpectedRun Expect(const OldPacket& packet) {
  ExpectedRun run;
  run.out = PacketStart(packet.oldBase + ".TST");
  std::map<int, OldTestFile> files = packet.testFiles;
  std::set<int> taken;

  // The packet file, and every entry's slot and file.
  Cursor in(packet.packetFile, 0);
  std::string header = in.Take(60);
  const std::string texts = ReadTexts(in);
  std::vector<Entry> entries;
  const std::optional<List> tests = ReadList(in, kTestList, false, [&](Cursor& c) {
    const std::string stored = c.Take(53);
    const int storedSlot = static_cast<unsigned char>(c.Take(1)[0]);
    if (!c.ok()) return std::string();
    Entry entry{stored + std::string(6, '\0'), storedSlot};
    // Takes the lowest slot that no earlier entry holds: stored slots 1, 0, 3, 0 become 1, 2, 3,
    // 4. With at most 255 entries the result still fits the single byte written at the end.
    if (storedSlot == 0)
      for (entry.slot = 1; taken.contains(entry.slot); ++entry.slot) {
      }
    taken.insert(entry.slot);
    const auto file = files.find(entry.slot);
    const bool canOpen = file != files.end() && file->second.kind == OldTestFile::Kind::kFile;
    // A file is made only where nothing exists; a directory or read-only file in that slot is left
    // alone and the entry stays unopened.
    if (!canOpen && storedSlot == 0 && file == files.end()) {
      const std::string made = entry.header + kEmptyTestTail;
      files[entry.slot] = {OldTestFile::Kind::kFile, made};
      run.madeTestFiles[entry.slot] = made;
    }
    // Looked up again because the earlier iterator does not see a file made just above.
    const auto now = files.find(entry.slot);
    entry.opened = now != files.end() && now->second.kind == OldTestFile::Kind::kFile;
    entries.push_back(entry);
    return std::string();
  });
  // Test files made while the list was being read stay in the result although the run fails here.
  if (!in.ok()) {
    run.out += ErrorBox(kReadError);
    run.exitCode = 1;
    return run;
  }

  // Only nameLength characters are replaced, so older bytes after a short name remain: NEW changes
  // offsets 51 to 54 and leaves 55 to 59.
  const std::size_t nameLength = std::min<std::size_t>(packet.newName.size(), 8);
  header[51] = static_cast<char>(nameLength);
  header.replace(52, nameLength, packet.newName.substr(0, nameLength));

  bool first = true;
  for (Entry& entry : entries) {
    // Byte 52 is the high half of the word at 51. A value of 51 gives 1, and one below 50 wraps
    // round to a large word.
    const std::uint16_t word51 = static_cast<std::uint16_t>(static_cast<unsigned char>(entry.header[52]) - 50);
    // Four words replace the eight bytes from 51 to 58, so the header keeps its 59 bytes.
    entry.header.replace(51, 8, Word(word51) + Word(static_cast<std::uint16_t>(packet.form - 1)) + Word(2) + Word(3));
    if (!entry.opened) {
      run.out += ErrorBox(kNoAccess);
      run.exitCode = 1;
      return run;
    }
    const std::string slot = std::to_string(entry.slot);
    run.out += TestStart(first, packet.oldBase + "." + slot);
    first = false;

    Cursor test(files[entry.slot].bytes, 53);
    TestBody body = ReadTestBody(test);
    // This must come before the check of test.ok(): a test that failed before its marks also has
    // ownMarks false, and its fallback lines are printed ahead of the read error.
    if (!body.ownMarks) {
      bool marksRead = false;
      if (packet.marksFile) {
        Cursor marks(*packet.marksFile, 0);
        body.marks = ReadList(marks, kMarkList, true, ReadMark);
        marksRead = marks.ok();
      }
      if (!marksRead) body.marks = List{0, 2, 2, {}, std::string(1, '\x01')};
      run.out += MarksFallback(marksRead);
    }
    if (!test.ok()) {
      run.out += ErrorBox(kReadError);
      run.exitCode = 1;
      return run;
    }
    if (body.questions) {
      const std::string word2 = Word(static_cast<std::uint16_t>(packet.form * 256 + 1));
      for (std::string& question : body.questions->items) {
        const std::size_t at = question.size() - 2;
        // Adds word51 + 2 to the high byte, modulo 65536, and appends word2. With word51 = 1,
        // 0x0103 becomes 0x0403 and 0xFF00 wraps to 0x0200.
        question.replace(at, 2, Word(static_cast<std::uint16_t>(WordAt(question, at) + (word51 + 2) * 256)) + word2);
      }
    }
    run.out += NewTestFile(packet.newBase + "." + slot);
    run.newFiles[slot] = entry.header + body.texts + WithType(kQuestionList, body.questions) +
                         WithType(kMarkList, body.marks);
  }

  run.out += NewPacketFile(packet.newBase + ".TST");
  std::string newPacket = header + texts;
  // The count in Words matches the entries, because the reader added one entry per item and a
  // failed read has already returned.
  if (tests) {
    newPacket += Word(kTestList) + tests->Words();
    for (const Entry& entry : entries) newPacket += entry.header + static_cast<char>(entry.slot);
  } else {
    newPacket += Word(0);
  }
  run.newFiles["TST"] = newPacket;
  run.out += GroupDone() + FinishedLine();
  return run;
}

// Damaged input is fine: the offsets simply stop where the cursor fails.
Boundaries PacketFileBoundaries(std::string_view bytes) {
  Boundaries found;
  Cursor in(bytes, 0, &found);
  in.Take(60);
  in.Mark(&Boundaries::parts);
  ReadTexts(in);
  ReadList(in, kTestList, false, [](Cursor& c) {
    c.Take(53);
    c.Mark(&Boundaries::parts);
    return c.Take(1);
  });
  return found;
}

Boundaries TestFileBoundaries(std::string_view bytes) {
  Boundaries found;
  Cursor in(bytes, 53, &found);
  // Offset 53 is recorded before anything is read, so it appears even for a shorter file.
  in.Mark(&Boundaries::parts);
  ReadTestBody(in);
  return found;
}

Boundaries MarksFileBoundaries(std::string_view bytes) {
  Boundaries found;
  Cursor in(bytes, 0, &found);
  ReadList(in, kMarkList, true, ReadMark);
  return found;
}

}  // namespace zelm::test::hardening
