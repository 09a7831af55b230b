// Fuzz target: an old packet file (its 60-byte header, its texts, its test
// list in the {2.0x} layout), read as the conversion of a packet reads it,
// beside a fixed set of test files: OLD.1 a good test, OLD.2 read-only, OLD.3
// a directory, every other slot missing. Reading the list takes slots, opens
// every test file and makes empty test files for entries stored with slot 0.
//
// Checks: the list is well formed and, after a good read, holds an entry in
// every place; every entry's slot is 1..255 and taken, and its file opened
// exactly when a writable file is there; no file appears but the empty test
// (79 bytes: the first entry of that slot's header and the fixed rest) of a
// slot some entry holds, so an entry cut short makes nothing; OLD.1 and OLD.2
// stay as they were; a good read is written anew in the size its parts add up
// to, each entry as its 53 old header bytes, six zero bytes and its slot;
// destroying the list frees every slot and closes every file.
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "model/format_level.h"

namespace zelm::fuzz {
namespace {

constexpr char kGoodTest[] = "C:\\P\\OLD.1";
constexpr char kReadOnlyTest[] = "C:\\P\\OLD.2";
constexpr char kDirectoryTest[] = "C:\\P\\OLD.3";

// A small good test file in the {2.0x} layout.
const std::string kGoodTestBytes = std::string(53, '\x11') + std::string("\x01T\x00\x00", 4) +
                                   std::string("\x21\x4E\x00\x00\x00\x00\x01\x00", 8);
const std::string kReadOnlyBytes = std::string(53, '\x22') + std::string(3, '\0') + std::string("\x00\x00", 2);
// What an empty test file holds behind its 59-byte header.
const std::string kEmptyTestTail("\x00\x00\x00\x21\x4E\x00\x00\x00\x00\x01\x00\x26\x4E\x00\x00\x00\x00\x01\x00\x01", 20);

void LayTestFiles() {
  PutFile(kGoodTest, kGoodTestBytes);
  PutFile(kReadOnlyTest, kReadOnlyBytes);
  MakeReadOnly(kReadOnlyTest);
  PutDirectory(kDirectoryTest);
}

// Names in P other than the packet file and the fixed test files; each is removed.
std::set<std::string> TakeNewFiles() {
  std::set<std::string> names;
  for (const std::string& name : Names("C:\\P")) {
    if (name == "OLD.TST" || name == "NEW.TST" || name == "OLD.1" || name == "OLD.2" || name == "OLD.3") continue;
    names.insert(name);
  }
  return names;
}

void Run(const std::uint8_t* data, std::size_t size) {
  static const bool laid = (LayTestFiles(), true);
  (void)laid;
  const std::string packet(reinterpret_cast<const char*>(data), size);
  PutFile("C:\\P\\OLD.TST", packet);
  OldPacketBase = MakeOptionalString("C:\\P\\OLD");

  FormatLevel = LevelOld;
  auto work = std::make_unique<BufferedFileStream>("C:\\P\\OLD.TST", ModeOpenRead, 2048);
  ZELM_FUZZ_CHECK(work->status == StatusOk);
  PacketHeader header;
  work->ReadBytes(header.bytes, PacketHeader::kSize);
  std::unique_ptr<HeaderTexts> texts = HeaderTexts::LoadFrom(*work);
  const bool textsRead = work->status == StatusOk;
  std::unique_ptr<TestList> tests = work->ReadObject<TestList>();
  if (textsRead && work->status == StatusUnregisteredType)
    ZELM_FUZZ_CHECK(static_cast<std::uint16_t>(work->errorDetail) != TypeTestList);
  const bool read = work->status == StatusOk;
  work.reset();

  // The entries and their files.
  const std::set<std::string> made = TakeNewFiles();
  std::set<std::string> explained;
  if (tests) {
    ZELM_FUZZ_CHECK(WellFormed(*tests));
    std::set<int> seen;
    for (std::int16_t i = 0; i < tests->count; ++i) {
      const TestEntry* entry = tests->At(i);
      if (entry == nullptr) {
        ZELM_FUZZ_CHECK(!read);  // only a failed read leaves a place empty
        continue;
      }
      ZELM_FUZZ_CHECK(entry->slot >= 1);
      ZELM_FUZZ_CHECK(Slots.Taken(entry->slot));
      ZELM_FUZZ_CHECK(entry->stream != nullptr);
      const std::string name = "OLD." + std::to_string(entry->slot);
      const bool usable = WritableFile("C:\\P\\" + name);
      ZELM_FUZZ_CHECK((entry->stream->status == StatusOk) == usable);
      if (made.contains(name) && seen.insert(entry->slot).second) {
        // The first entry of a slot made its empty test.
        const std::string bytes = FileBytes("C:\\P\\" + name);
        ZELM_FUZZ_CHECK(bytes == std::string(reinterpret_cast<const char*>(entry->header.bytes), TestHeader::kSize) + kEmptyTestTail);
        explained.insert(name);
      }
      // Read in the {2.0x} layout: the new words are not there yet.
      for (std::size_t b = TestHeader::kOldSize; b < TestHeader::kSize; ++b) ZELM_FUZZ_CHECK(entry->header.bytes[b] == 0);
    }
  }
  ZELM_FUZZ_CHECK(explained == made);  // nothing made from bytes that failed to read
  for (const std::string& name : made) Remove("C:\\P\\" + name);
  ZELM_FUZZ_CHECK(FileBytes(kGoodTest) == kGoodTestBytes);
  ZELM_FUZZ_CHECK(FileBytes(kReadOnlyTest) == kReadOnlyBytes);
  ZELM_FUZZ_CHECK(!WritableFile(kReadOnlyTest));

  if (read) {
    ZELM_FUZZ_CHECK(texts != nullptr);
    if (tests)
      for (std::int16_t i = 0; i < tests->count; ++i) ZELM_FUZZ_CHECK(tests->At(i) != nullptr);
    FormatLevel = LevelNew;
    {
      auto out = std::make_unique<BufferedFileStream>("C:\\P\\NEW.TST", ModeCreate, 2048);
      out->WriteBytes(header.bytes, PacketHeader::kSize);
      texts->StoreTo(*out);
      out->WriteObject(tests.get());
      out->Flush();
      ZELM_FUZZ_CHECK(out->status == StatusOk);
    }
    const std::string written = FileBytes("C:\\P\\NEW.TST");
    const std::size_t textsSize = StoredSize(*texts);
    const std::size_t count = tests ? static_cast<std::size_t>(tests->count) : 0;
    ZELM_FUZZ_CHECK(written.size() == PacketHeader::kSize + textsSize + (tests ? 8 + 60 * count : 2));
    ZELM_FUZZ_CHECK(written.compare(0, PacketHeader::kSize + textsSize, packet, 0, PacketHeader::kSize + textsSize) == 0);
    const std::size_t oldItems = PacketHeader::kSize + textsSize + 8;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = oldItems + 60 * i;
      ZELM_FUZZ_CHECK(written.compare(at, 53, packet, oldItems + 54 * i, 53) == 0);
      ZELM_FUZZ_CHECK(written.compare(at + 53, 6, std::string(6, '\0')) == 0);
      ZELM_FUZZ_CHECK(static_cast<std::uint8_t>(written[at + 59]) == tests->At(static_cast<std::int16_t>(i))->slot);
    }
  }

  tests.reset();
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
