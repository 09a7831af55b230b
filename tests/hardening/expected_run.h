// What a run of the converter over an old packet must print and write,
// worked out from the bytes of the old files alone. It has its own small
// reader of the {2.0x} layout (a cursor that fails for good at the first
// read past the end, as a stream does), the slot rules of the test entries,
// the marks fallback and the new layout, so that the randomized runs can
// compare every run, good or damaged, with a whole expected output and tree.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelm::test::hardening {

// An old test file as it lies in the old packet's directory.
struct OldTestFile {
  enum class Kind { kFile, kReadOnly, kDirectory } kind = Kind::kFile;
  std::string bytes;  // a file's content
};

struct OldPacket {
  std::string packetFile;                   // NAME.TST
  std::map<int, OldTestFile> testFiles;     // NAME.<slot>; a slot not listed has none
  std::optional<std::string> marksFile;     // MARKS.ZL in the current directory
  int form = 1;                             // the digit of the directory's extension
  std::string newName;                      // the new packet's name (at most 8 characters)
  std::string oldBase;                      // the old packet's path without extension, as printed
  std::string newBase;                      // the new packet's path without extension, as printed
};

struct ExpectedRun {
  // Everything printed from the line of the old packet file on.
  std::string out;
  int exitCode = 0;
  // Empty test files made for entries stored with slot 0, by slot.
  std::map<int, std::string> madeTestFiles;
  // The new packet's files by extension ("TST", "1", ...).
  std::map<std::string, std::string> newFiles;
};

ExpectedRun Expect(const OldPacket& packet);

// Where the parts of a file begin, as its reader meets them: the places at
// which a cut or a changed byte hits a boundary of each kind.
struct Boundaries {
  std::vector<std::size_t> lengthBytes;  // the length byte of a text
  std::vector<std::size_t> typeNumbers;  // the type number of a list
  std::vector<std::size_t> listWords;    // count, limit and delta of a list
  std::vector<std::size_t> items;        // the first byte of a list item
  std::vector<std::size_t> parts;        // every boundary above and each part's end
};

Boundaries PacketFileBoundaries(std::string_view bytes);
Boundaries TestFileBoundaries(std::string_view bytes);
Boundaries MarksFileBoundaries(std::string_view bytes);

}  // namespace zelm::test::hardening
