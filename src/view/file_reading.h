// Reading one packet, test or marks file for looking at it: the file is read
// once through the DOS layer (only ever opened for reading), as far as any
// reading can go, then read by the data model's own loaders in each layout in
// turn, on a stream that knows what it is reading, so that a failure names
// its offset and the object it met. The layout is the one whose reading has
// no failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/layouts.h"
#include "model/lists.h"
#include "model/records.h"
#include "model/test_entry.h"

namespace zelm::view {

enum class FileKind { kPacket, kTest, kMarks };
enum class Layout { kOld, kNew };  // {2.0x}, {2.10 beta 2}

// "packet", "test", "marks"; and back (false for another word).
const char* KindName(FileKind kind);
bool KindFromName(std::string_view name, FileKind& kind);
// The kind that a DOS file name shows: NAME.TST, NAME.1 .. NAME.255, MARKS.ZL.
std::optional<FileKind> KindOfName(std::string_view dosName);

// "{2.0x}", "{2.10 beta 2}"; and the short forms "2.0x", "2.10" of JSON and options.
const char* LayoutLabel(Layout layout);
const char* LayoutKey(Layout layout);

struct ReadFailure {
  std::size_t offset = 0;  // where the read that failed began
  std::string message;     // UTF-8: "файл кончается на 1204, посреди: вопрос 17, текст 5"
};

// One reading of a file in one layout. Which parts are filled depends on
// the kind: packet (packetHeader, texts, tests), test (testHeader, texts,
// questions, marks), marks (marks).
struct Reading {
  Layout layout = Layout::kOld;
  bool ok = false;
  ReadFailure failure;      // when not ok
  std::size_t consumed = 0; // bytes read up to the end of the last object

  PacketHeader packetHeader;
  TestHeader testHeader;
  std::unique_ptr<HeaderTexts> texts;
  std::unique_ptr<StoredTestList> tests;     // none: stored as the word 0
  std::unique_ptr<QuestionList> questions;   // none: stored as the word 0
  bool marksStored = false;                  // a test file may end behind its questions
  std::unique_ptr<MarkList> marks;           // none: stored as the word 0, or not stored
};

// The bytes of a file that are held: every byte that a reading can reach in
// either layout (a test file of 255 questions of eight 255-byte texts and
// 255 marks), and an excerpt of what lies behind. A longer file is held only
// that far; its size is its own.
inline constexpr std::size_t kExcerptBytes = 256;
inline constexpr std::size_t kLongestReading =
    TestHeader::kSize + 3 * 256 + 8 + MaxCollectionItems * (8 * 256 + 4) + 8 + MaxCollectionItems * 2 * 256 + 1;
inline constexpr std::size_t kHeldBytes = kLongestReading + kExcerptBytes;

struct FileView {
  std::string shown;    // the name shown to the user, UTF-8
  std::string dosName;  // the name it was opened by
  FileKind kind = FileKind::kPacket;
  std::string openError;  // UTF-8; empty when the file was read
  bool missing = false;    // not opened because no such file exists
  bool directory = false;  // not opened because it is a directory
  std::uint64_t size = 0;  // the file's size, 2 GiB and more included
  std::string_view bytes;  // its first bytes, at most kHeldBytes, which `held` holds
  std::unique_ptr<char[]> held;
  std::vector<Reading> readings;  // the layouts tried, {2.0x} first
  const Reading* chosen = nullptr;  // none when no layout reads
  bool both = false;  // both layouts read it, and read the same

  bool opened() const { return openError.empty(); }
  std::uint64_t trailing() const { return chosen ? size - chosen->consumed : 0; }
  // The first bytes behind the chosen reading's last object, at most kExcerptBytes.
  std::string_view trailingExcerpt() const;
  // The reading of the other layout, when that read too (and differently).
  const Reading* alsoReads() const;
};

// Reads the file `dosName` as `kind`, in `only` or else in both layouts.
FileView ReadFileView(std::string shown, std::string dosName, FileKind kind, std::optional<Layout> only);

// "1204", "12 400": a number as Russian texts write it, thousands apart
// by blanks from five digits on.
std::string Grouped(std::uint64_t number);

}  // namespace zelm::view
