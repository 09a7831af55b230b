// Writes the seed corpus of the fuzz targets: the files of the sample packet
// (as zelm_make_packet lays it out) cut to what each target reads, and small
// files from the packet builder that stand at the edges the readers must
// survive: lists stored as the word 0, another list's type number, counts no
// list can have, limits beyond 255, texts of 255 bytes, files cut short.
//
//   zelm_fuzz_corpus SAMPLE-ZELM-DIR CORPUS-DIR
//
// CORPUS-DIR gets one directory per target: test_file, packet_file,
// marks_file, round_trip.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packet/packet_builder.h"

namespace fs = std::filesystem;
using namespace zelm::packet;

namespace {

// Builds packets, tests and mark lists in memory, spoils chosen fields, turns them into bytes and
// saves each result as one seed. Seed writes the files, and RoundTripSeed goes through it after
// putting a selector byte in front. All of them write below this path, so main sets it before it
// calls the three seed functions. A file that can't be read or written throws, and main turns that
// into a message and exit code 1; seeds written by then stay.
fs::path corpus;

// A seed of the same name is replaced, so names must differ within a target.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(corpus / target);
  std::ofstream out(corpus / target / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers both steps: a stream that failed to open stays failed through the write.
  if (!out) throw std::runtime_error("cannot write " + (corpus / target / name).string());
}

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The round trip target's first byte: what the rest is, and the layouts.
enum RoundTrip : char { kTestBody = 0, kPacket = 1, kMarks = 2, kReadNew = 4, kWriteNew = 8 };

// The selector is one kind (0, 1 or 2) plus the layout flags: marks read and written in the new
// layout give 2 + 4 + 8 = 14. It is built as a string of length 1 because kTestBody is a zero
// byte, which a C string would lose.
void RoundTripSeed(const std::string& name, char selector, const Bytes& bytes) {
  Seed("round_trip", name, std::string(1, selector) + bytes);
}

// The sound test that most broken variants below start from. It has a question with three texts
// and one with none, a question limit above the count, and marks whose limit equals theirs.
TestFile SmallTest() {
  TestFile test;
  test.texts = {"Тема", "", "Составил: Петров"};
  test.questions.items = {{{"Вопрос?", "да", "нет"}, 0x0101, 0x0201}, {{}, 0xFF00, 0}};
  test.questions.limit = 4;
  test.questions.delta = 2;
  test.marks = MarkList{.items = {{"отлично", "90"}, {"плохо", "-5"}, {"странно", "$1F"}}, .limit = 3};
  return test;
}

Bytes Body(const TestFile& test, Layout layout) {
  // Cuts off the test header, 53 bytes in the old layout and 59 in the new, so that a seed begins
  // at the header texts.
  return TestFileBytes(test, layout).substr(layout == Layout::k20x ? 53 : 59);
}

void TestFileSeeds(const fs::path& packets) {
  for (const char* slot : {"1", "2", "4"}) {
    // A sample shorter than 53 bytes makes substr throw, which ends the run with exit code 1.
    const Bytes body = ReadAll(packets / (std::string("PHYSICS.") + slot)).substr(53);
    Seed("test_file", std::string("sample-physics-") + slot, body);
    RoundTripSeed(std::string("sample-physics-") + slot, kTestBody, body);
    // The same body again; only the selector differs, 8 in place of 0.
    RoundTripSeed(std::string("sample-physics-") + slot + "-to-new", kTestBody | kWriteNew, body);
  }
  const TestFile small = SmallTest();
  Seed("test_file", "small", Body(small, Layout::k20x));
  // The layout of the body has to match kReadNew in the selector.
  RoundTripSeed("small-new", kTestBody | kReadNew | kWriteNew, Body(small, Layout::k210));
  RoundTripSeed("small-new-to-old", kTestBody | kReadNew, Body(small, Layout::k210));

  TestFile empty;
  empty.marks = MarkList{.limit = 2, .delta = 2};
  Seed("test_file", "empty-lists", Body(empty, Layout::k20x));
  TestFile missing;
  missing.questions.missing = true;
  missing.marks = MarkList{.missing = true};
  Seed("test_file", "lists-stored-as-word-zero", Body(missing, Layout::k20x));
  TestFile noMarks = small;
  // No list at all, unlike the seed before, whose marks are a list flagged as missing.
  noMarks.marks.reset();
  Seed("test_file", "without-marks", Body(noMarks, Layout::k20x));

  TestFile full;
  Question question;
  // 255 is the most a length byte can state. Each text has its own letter, A to H, and such a
  // question takes 2 + 8 * 256 = 2050 bytes in the old layout.
  for (int i = 0; i < 8; ++i) question.texts.push_back(std::string(255, 'A' + i));
  full.questions.items = {question, question};
  full.marks = MarkList{.items = {{std::string(255, 'm'), std::string(255, '9')}}};
  Seed("test_file", "texts-of-255-bytes", Body(full, Layout::k20x));

  const struct {
    const char* name;
    std::int16_t count, limit;
  } counts[] = {{"count-negative", -1, 2}, {"count-above-limit", 3, 2}, {"count-above-255", 256, 300},
                {"limit-above-255", 2, 1000}, {"limit-negative", 0, -7}};
  for (const auto& c : counts) {
    // Starts again from the sound test for each list, so that a seed has wrong words in the
    // questions or in the marks, not in both. The items themselves are left as they were.
    TestFile test = small;
    test.questions.count = c.count;
    test.questions.limit = c.limit;
    Seed("test_file", std::string("questions-") + c.name, Body(test, Layout::k20x));
    test = small;
    test.marks->count = c.count;
    test.marks->limit = c.limit;
    Seed("test_file", std::string("marks-") + c.name, Body(test, Layout::k20x));
  }
  for (std::uint16_t type : {kCollectionType, kTestListType, kQuestionRecordType, kMarkListType}) {
    TestFile test = small;
    test.questions.typeNumber = type;
    // The type number in the name keeps these seeds from replacing one another.
    Seed("test_file", "questions-type-" + std::to_string(type), Body(test, Layout::k20x));
  }
  TestFile wrongMarks = small;
  wrongMarks.marks->typeNumber = kQuestionListType;
  Seed("test_file", "marks-type-20001", Body(wrongMarks, Layout::k20x));
  const Bytes whole = Body(small, Layout::k20x);
  // A cut at 1 leaves just the length byte of the first text. The size test is needed because
  // substr would return the whole body for a cut beyond its end.
  for (std::size_t cut : {1u, 7u, 20u, 40u})
    if (cut < whole.size()) Seed("test_file", "cut-at-" + std::to_string(cut), whole.substr(0, cut));
}

TestEntry Entry(int seed, int byte52, std::uint8_t slot) {
  TestHeader header;
  header.block = Block(seed);
  // byte52 becomes the high byte, which is stored last: 50 gives 0x3211, so byte 51 is 0x11 and
  // byte 52 is 0x32.
  header.word51 = static_cast<std::uint16_t>(byte52 << 8 | 0x11);
  return {header, slot};
}

Packet PacketOf(std::vector<TestEntry> entries) {
  Packet packet;
  // The packet target reads its input as OLD.TST, with test files named OLD and a slot number.
  packet.header = PacketHeader::Named("OLD");
  packet.texts = {"Пакет", "", "Автор"};
  packet.tests.items = std::move(entries);
  return packet;
}

void PacketFileSeeds(const fs::path& packets) {
  // Kept whole, unlike the test files: the packet target reads the 60-byte header itself.
  const Bytes sample = ReadAll(packets / "PHYSICS.TST");
  Seed("packet_file", "sample-physics", sample);
  RoundTripSeed("sample-physics", kPacket, sample);

  // The fuzz target's test files: OLD.1 good, OLD.2 read-only, OLD.3 a directory.
  const struct {
    const char* name;
    // The slots are chosen against that fixed set: 9 has no file there, and 0 makes the reader
    // take a slot and create an empty test.
    std::vector<TestEntry> entries;
  } lists[] = {
      {"no-tests", {}},
      {"good-read-only-directory-missing", {Entry(1, 50, 1), Entry(2, 51, 2), Entry(3, 48, 3), Entry(4, 49, 9)}},
      {"slots-3-0-0", {Entry(1, 50, 3), Entry(2, 50, 0), Entry(3, 50, 0)}},
      {"slots-0-1-shared", {Entry(1, 50, 0), Entry(2, 50, 1)}},
      {"slots-0-0-0-0-0", {Entry(1, 50, 0), Entry(2, 50, 0), Entry(3, 50, 0), Entry(4, 50, 0), Entry(5, 50, 0)}},
      {"slot-255", {Entry(1, 255, 255)}},
  };
  for (const auto& list : lists) {
    const Bytes bytes = PacketFileBytes(PacketOf(list.entries), Layout::k20x);
    Seed("packet_file", list.name, bytes);
    RoundTripSeed(list.name, kPacket, bytes);
  }
  // Index 2 is slots-3-0-0; a list added before it would shift this seed to other entries.
  RoundTripSeed("slots-3-0-0-new", kPacket | kReadNew, PacketFileBytes(PacketOf(lists[2].entries), Layout::k210));

  Packet missing = PacketOf({});
  missing.tests.missing = true;
  Seed("packet_file", "list-stored-as-word-zero", PacketFileBytes(missing, Layout::k20x));
  for (std::uint16_t type : {kCollectionType, kQuestionListType, kMarkListType, kMarkEntryType}) {
    Packet wrong = PacketOf({Entry(1, 50, 1)});
    wrong.tests.typeNumber = type;
    Seed("packet_file", "list-type-" + std::to_string(type), PacketFileBytes(wrong, Layout::k20x));
  }
  const struct {
    const char* name;
    std::int16_t count, limit;
  } counts[] = {{"count-negative", -3, 1}, {"count-above-limit", 2, 1}, {"limit-above-255", 1, 4000}};
  for (const auto& c : counts) {
    // One entry is there whatever the count says, so count-above-limit claims 2 and holds 1.
    Packet packet = PacketOf({Entry(1, 50, 1)});
    packet.tests.count = c.count;
    packet.tests.limit = c.limit;
    Seed("packet_file", c.name, PacketFileBytes(packet, Layout::k20x));
  }
  const Bytes two = PacketFileBytes(PacketOf({Entry(1, 50, 0), Entry(2, 50, 0)}), Layout::k20x);
  // Inside the second entry, which must then make no file.
  Seed("packet_file", "cut-in-second-entry", two.substr(0, two.size() - 20));
  // Half of the 60-byte header.
  Seed("packet_file", "cut-in-header", two.substr(0, 30));
}

void MarksFileSeeds(const fs::path& zelm) {
  const Bytes sample = ReadAll(zelm / "MARKS.ZL");
  Seed("marks_file", "sample", sample);
  RoundTripSeed("marks-sample", kMarks, sample);
  Seed("marks_file", "empty-limit-2-delta-2", MarksFileBytes({.limit = 2, .delta = 2}));
  Seed("marks_file", "stored-as-word-zero", MarksFileBytes({.missing = true}));
  Seed("marks_file", "type-50", MarksFileBytes({.items = {{"a", "1"}}, .typeNumber = kCollectionType}));
  Seed("marks_file", "count-negative", MarksFileBytes({.items = {{"a", "1"}}, .count = -1}));
  MarkList many;
  // The numbers run from -900 to 254 * 7 - 900 = 878, and 255 marks are the most a well-formed
  // list holds.
  for (int i = 0; i < 255; ++i) many.items.push_back({"m", std::to_string(i * 7 - 900)});
  Seed("marks_file", "255-marks", MarksFileBytes(many));
  // Number texts at the edges: a leading space or plus sign, hexadecimal digits, one above the
  // largest signed 32-bit value, the smallest such value, a trailing letter and nothing at all.
  Seed("marks_file", "numbers-and-not", MarksFileBytes({.items = {{"", " 7"}, {"", "+7"}, {"", "$FFFFFFFF"}, {"", "2147483648"}, {"", "-2147483648"}, {"", "1x"}, {"", ""}}}));
  RoundTripSeed("marks-numbers-and-not", kMarks | kReadNew | kWriteNew,
                MarksFileBytes({.items = {{"", "$ff"}, {"", "-"}}, .duplicatesAllowed = 0}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SAMPLE-ZELM-DIR CORPUS-DIR\n", argv[0]);
    return 2;
  }
  try {
    const fs::path zelm = argv[1];
    corpus = argv[2];
    TestFileSeeds(zelm / "PACKETS.1");
    PacketFileSeeds(zelm / "PACKETS.1");
    MarksFileSeeds(zelm);
  } catch (const std::exception& error) {
    // Also reached by errors of the filesystem library, such as a directory that can't be made.
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
