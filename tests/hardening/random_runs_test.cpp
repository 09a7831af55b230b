// Randomized runs of the real zelmconv over generated packets, good and
// damaged: packets of a few tests with random texts, questions and marks,
// entries with fresh, repeated and zero slots, test files missing, read-only
// or directories, MARKS.ZL present or not; then one damage: a file cut at a
// boundary of its parts (or a byte beside one), a text's length byte
// changed, a list's type number replaced, counts and limits no list can
// have, slots set to 0 or to another entry's, bytes flipped, bytes appended.
// Every run is checked against the invariants and against the expected run
// worked out from the old bytes (expected_run.h).
//
// The seed is fixed for CI. By hand:
//   ZELM_HARDENING_SEED=7 ZELM_HARDENING_RUNS=5000 zelm_hardening_tests --gtest_filter='RandomRuns*'
//   ZELM_HARDENING_SEED=7 ZELM_HARDENING_RUN=123 ...   (only run 123, as a failure names it)
//   ZELM_HARDENING_KEEP=/tmp/run123 ...                 (a failing run's tree is copied there)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "hardening/expected_run.h"
#include "hardening/hardening_support.h"
#include "packet/packet_builder.h"
#include "harness/compare.h"
#include "harness/console_texts.h"
#include "encoding/codepage.h"

namespace zelm::test::hardening {
namespace {

namespace pb = zelm::packet;

// Shard n takes the runs n, n + 8, n + 16 and so on, so every run number belongs to exactly one
// shard: run 123 falls to shard 3, as 123 = 15 * 8 + 3.
constexpr int kShards = 8;

// An unset or empty variable gives the fallback; text that doesn't begin with a number gives 0, as
// strtol does.
long Setting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

// All draws come from one engine, so a run depends on the number and order of draws: one draw
// added or moved changes everything after it, and a run number noted earlier then names another
// scene. The standard distributions also differ between library implementations, so a seed repeats
// a run only with the same standard library.
class Generator {
 public:
  explicit Generator(std::seed_seq& seed) : rng_(seed) {}

  // Both ends are included, and low must not exceed high.
  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  // The vector must not be empty. Callers that pass a braced list get a reference into a
  // temporary, so they must copy the result within the same statement.
  template <class T>
  const T& Pick(const std::vector<T>& from) {
    return from[static_cast<std::size_t>(Int(0, static_cast<int>(from.size()) - 1))];
  }

  // A text of `length` code page 866 bytes, as UTF-8 for the builder: mostly
  // letters, any byte now and then.
  std::string Text(int length) {
    // Already in code page 866, one byte a character, so that an index picks a whole letter.
    static const std::string kLetters = pb::Dos("абвгдежзийклмнопрстуфхцчшщъыьэюяАБВГДЁЖЯ ■░│0123456789?!.,ABCXYZ");
    std::string dos;
    for (int i = 0; i < length; ++i)
      dos += Chance(0.9) ? kLetters[static_cast<std::size_t>(Int(0, static_cast<int>(kLetters.size()) - 1))]
                         : static_cast<char>(Int(0, 255));
    return codepage::ToUtf8(dos);
  }
  // Three in ten are empty; of the rest one in twenty has 255 bytes, the most a length byte can
  // hold.
  std::string SomeText() { return Chance(0.3) ? "" : Text(Chance(0.05) ? 255 : Int(1, 24)); }

  std::string Bytes(int length) {
    std::string out;
    for (int i = 0; i < length; ++i) out += static_cast<char>(Int(0, 255));
    return out;
  }

  pb::TestHeader Header() {
    pb::TestHeader header;
    header.block = Bytes(51);
    // Byte 52 around 50, the levels the package uses; now and then anything.
    const int high = Chance(0.8) ? Int(46, 60) : Int(0, 255);
    // The level goes into the high byte: 50 with a low byte of 7 gives 0x3207.
    header.word51 = static_cast<std::uint16_t>(high << 8 | Int(0, 255));
    return header;
  }

  // Call it once the items are in, since the limit is built on their number: 3 items usually get a
  // limit of 3 to 6. One list in twenty gets a limit above 255 instead.
  template <class Item>
  void Words(pb::List<Item>& list) {
    const int items = static_cast<int>(list.items.size());
    list.limit = static_cast<std::int16_t>(Chance(0.05) ? Int(256, 32767) : items + Int(0, 3));
    list.delta = static_cast<std::int16_t>(Int(0, 4));
  }

  pb::TestFile Test() {
    pb::TestFile test;
    test.header = Header();
    test.texts = {SomeText(), SomeText(), SomeText()};
    for (int q = Int(0, 5); q > 0; --q) {
      pb::Question question;
      for (int t = Int(0, 8); t > 0; --t) question.texts.push_back(SomeText());
      question.word1 = static_cast<std::uint16_t>(Int(0, 0xFFFF));
      test.questions.items.push_back(question);
    }
    Words(test.questions);
    test.questions.missing = Chance(0.05);
    // A test without marks differs from one whose mark list is there but flagged missing; both
    // occur.
    if (Chance(0.75)) test.marks = Marks();
    return test;
  }

  // Serves both the marks inside a test file and the contents of MARKS.ZL.
  pb::MarkList Marks() {
    pb::MarkList marks;
    for (int m = Int(0, 4); m > 0; --m)
      marks.items.push_back({SomeText(), Chance(0.8) ? std::to_string(Int(-5, 100)) : SomeText()});
    Words(marks);
    marks.duplicatesAllowed = static_cast<std::uint8_t>(Chance(0.9) ? 1 : Int(0, 255));
    marks.missing = Chance(0.05);
    return marks;
  }

  Scene Make() {
    Scene scene;
    scene.form = Int(1, 3);
    scene.oldName = Pick<std::string>({"OLD", "P", "PACKET12", "T9"});
    scene.newName = Pick<std::string>({"NEW", "N", "NEWNAME8", ""});
    pb::Packet packet;
    packet.header = pb::PacketHeader::Named(scene.oldName, Chance(0.5) ? '\0' : 'x');
    // Replaces the block that Named set; the header's other fields stay as Named left them.
    packet.header.block = Bytes(51);
    packet.texts = {SomeText(), SomeText(), SomeText()};
    // Holds the nonzero slots given so far. Being ordered, it lets a drawn index pick the same
    // slot whenever the run is repeated.
    std::set<int> slots;
    const int tests = Chance(0.08) ? 0 : Int(1, Chance(0.1) ? 24 : 6);
    for (int t = 0; t < tests; ++t) {
      int slot;
      if (Chance(0.12)) {
        slot = 0;
      } else if (!slots.empty() && Chance(0.08)) {
        slot = *std::next(slots.begin(), Int(0, static_cast<int>(slots.size()) - 1));
      } else {
        // Ends because there are at most 24 tests, far fewer than 255 slots; the wider range gives
        // a way out when 1 to 12 are all taken.
        do slot = Chance(0.7) ? Int(1, 12) : Int(1, 255);
        while (slots.contains(slot));
      }
      if (slot != 0) slots.insert(slot);
      packet.tests.items.push_back({Header(), static_cast<std::uint8_t>(slot)});
    }
    Words(packet.tests);
    packet.tests.missing = Chance(0.03);
    scene.packetFile = pb::PacketFileBytes(packet, pb::Layout::k20x);

    // Test files for the stored slots, and now and then for the slots that
    // entries stored with 0 will take.
    for (int slot = 1; slot <= 255; ++slot) {
      if (!slots.contains(slot) && !(slot <= 8 && Chance(0.15))) continue;
      // Of a hundred, 4 are missing, 4 read-only, 3 directories and 89 plain files.
      const int kind = Int(0, 99);
      if (kind < 4) continue;  // missing
      OldTestFile file;
      file.kind = kind < 8 ? OldTestFile::Kind::kReadOnly
                           : kind < 11 ? OldTestFile::Kind::kDirectory : OldTestFile::Kind::kFile;
      // A directory keeps no bytes, and Damage passes over it.
      if (file.kind != OldTestFile::Kind::kDirectory) file.bytes = pb::TestFileBytes(Test(), pb::Layout::k20x);
      scene.testFiles[slot] = file;
    }
    if (Chance(0.75)) scene.marksFile = pb::MarksFileBytes(Marks());
    return scene;
  }

  // One damage to one of the scene's files; says what it did.
  std::string Damage(Scene& scene) {
    // The pointers lead into the scene itself, so a change through them is what Lay later writes.
    // The packet file must stay first: index 0 stands for it below.
    std::vector<std::pair<std::string, std::string*>> files = {{"packet file", &scene.packetFile}};
    for (auto& [slot, file] : scene.testFiles)
      if (file.kind != OldTestFile::Kind::kDirectory) files.push_back({"test file " + std::to_string(slot), &file.bytes});
    if (scene.marksFile) files.push_back({"MARKS.ZL", &*scene.marksFile});
    // The kind picks a damage by ranges. A branch that finds no place for its damage falls through
    // to the next, and appending, which always works, comes last. A kind of 50 on a file without
    // length bytes thus replaces a type number, if there is one.
    const int kind = Int(0, 99);
    if (kind < 22) return "none";
    // The packet file gets 45 in a hundred outright and its even share of the rest: with 4 files
    // about 59.
    const std::size_t which = Chance(0.45) ? 0 : static_cast<std::size_t>(Int(0, static_cast<int>(files.size()) - 1));
    auto& [name, bytes] = files[which];
    // Found before anything changes, as the offsets hold only for the undamaged bytes.
    const Boundaries found = which == 0                ? PacketFileBoundaries(*bytes)
                             : name == "MARKS.ZL"      ? MarksFileBoundaries(*bytes)
                                                       : TestFileBoundaries(*bytes);
    const auto at = [&](const std::vector<std::size_t>& places) -> std::optional<std::size_t> {
      if (places.empty()) return std::nullopt;
      return places[static_cast<std::size_t>(Int(0, static_cast<int>(places.size()) - 1))];
    };
    // Low byte first, and negative values in two's complement: 20001 (0x4E21) is stored as 21 4E,
    // -1 as FF FF.
    const auto setWord = [&](std::size_t offset, int value) {
      if (offset + 2 > bytes->size()) return;
      (*bytes)[offset] = static_cast<char>(value & 0xFF);
      (*bytes)[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    };
    const std::string where = " in the " + name;
    if (kind < 45) {
      // The file's end is added, so the list is never empty and at() always has a place to give.
      std::vector<std::size_t> cuts = found.parts;
      cuts.push_back(bytes->size());
      // Signed, so that one byte before offset 0 is -1 and clamps to 0 rather than wrapping round.
      // One past the end clamps to the full size and leaves the file whole.
      const long cut = static_cast<long>(*at(cuts)) + Int(-1, 1);
      bytes->resize(static_cast<std::size_t>(std::clamp<long>(cut, 0, static_cast<long>(bytes->size()))));
      return "cut at " + std::to_string(bytes->size()) + where;
    }
    if (kind < 55) {
      if (const auto offset = at(found.lengthBytes); offset && *offset < bytes->size()) {
        (*bytes)[*offset] = static_cast<char>(Chance(0.5) ? Int(0, 255) : (*bytes)[*offset] + (Chance(0.5) ? 1 : -1));
        return "length byte at " + std::to_string(*offset) + where;
      }
    }
    if (kind < 65) {
      if (const auto offset = at(found.typeNumbers)) {
        const int type = Pick<int>({0, 50, 20001, 20002, 20003, 20004, 20005, 20006, Int(1, 0xFFFF)});
        setWord(*offset, type);
        return "type number " + std::to_string(type) + " at " + std::to_string(*offset) + where;
      }
    }
    if (kind < 77) {
      if (const auto offset = at(found.listWords)) {
        // The count is the word at the offset, the limit the word after it.
        const bool count = Chance(0.6);
        const int value = count ? Pick<int>({-1, -32768, 256, 32767, Int(0, 300)}) : Pick<int>({-1, 0, 300, Int(-5, 5)});
        setWord(*offset + (count ? 0 : 2), value);
        return std::string(count ? "count " : "limit ") + std::to_string(value) + " at " + std::to_string(*offset) + where;
      }
    }
    if (kind < 85 && which == 0 && !found.items.empty()) {
      // The slot byte follows the entry's header: 51 bytes of block and a word of 2 make 53.
      const std::size_t slotByte = *at(found.items) + 53;
      if (slotByte < bytes->size()) {
        // Either 0 or the first entry's slot, which makes a duplicate when another entry is hit.
        const int slot = Chance(0.5) ? 0 : static_cast<unsigned char>((*bytes)[found.items.front() + 53]);
        (*bytes)[slotByte] = static_cast<char>(slot);
        return "slot " + std::to_string(slot) + " at " + std::to_string(slotByte) + where;
      }
    }
    if (kind < 95 && !bytes->empty()) {
      std::string what = "flipped";
      // Offsets may repeat, and the same bit flipped twice is back as it was.
      for (int n = Int(1, 3); n > 0; --n) {
        const std::size_t offset = static_cast<std::size_t>(Int(0, static_cast<int>(bytes->size()) - 1));
        (*bytes)[offset] = static_cast<char>((*bytes)[offset] ^ (1 << Int(0, 7)));
        what += " " + std::to_string(offset);
      }
      return what + where;
    }
    const int extra = Int(1, 40);
    *bytes += Bytes(extra);
    return std::to_string(extra) + " bytes appended" + where;
  }

 private:
  std::mt19937_64 rng_;
};

class RandomRuns : public ::testing::TestWithParam<int> {};

// Each run builds a scene, damages it, lays it out, runs the program on it and compares the tree
// and output with the expected run.
TEST_P(RandomRuns, EveryRunKeepsTheInvariantsAndIsTheExpectedRun) {
  const long seed = Setting("ZELM_HARDENING_SEED", 20260101);
  const long runs = Setting("ZELM_HARDENING_RUNS", 400);
  const long only = Setting("ZELM_HARDENING_RUN", -1);
  ZelmTree z;
  int done = 0;
  // The second condition lets a single run be asked for beyond the usual number, such as run 5000
  // with 400 runs set.
  for (long run = GetParam(); run < runs || (only >= 0 && run <= only); run += kShards) {
    if (only >= 0 && run != only) continue;
    // Seeded from both numbers, not carried over from the run before, so a single run can be
    // repeated without those ahead of it.
    std::seed_seq seeds{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(run)};
    Generator generate(seeds);
    Scene scene = generate.Make();
    const std::string damage = generate.Damage(scene);
    Tally("randomized runs, " + std::string(damage == "none" ? "undamaged" : "damaged"), true);

    // The shard's runs share one tree, so the last run's files must go before the new scene is
    // laid.
    Clear(z);
    Lay(z.tree(), scene);
    const TreeSnapshot before = z.tree().Snapshot();
    const RunResult result = RunScene(z, scene, z.program());
    const TreeSnapshot after = z.tree().Snapshot();
    const ExpectedRun expected = Expect(ModelOf(z, scene));
    std::string ending = "a conversion";
    // Sorted by the expected output, not the real one, so the tally tells what the generator
    // covered even when a check fails.
    for (const std::string& message : {kNoAccess, kReadError, kWriteError})
      if (expected.out.ends_with(console::ErrorBox(message))) ending = Readable(message);
    Tally("randomized runs ending in " + ending, true);
    const ::testing::AssertionResult checked = CheckRun(z, scene, expected, result, before, after);
    EXPECT_TRUE(checked) << "run " << run << " (" << damage << "), to repeat it: ZELM_HARDENING_SEED=" << seed
                         << " ZELM_HARDENING_RUN=" << run;
    if (const char* keep = std::getenv("ZELM_HARDENING_KEEP"); keep != nullptr && !checked) {
      // Whatever stands at the given path is deleted first, so name a directory that can be lost.
      // The copy must be made here, before the next run clears the tree.
      std::filesystem::remove_all(keep);
      std::filesystem::copy(z.tree().root(), keep, std::filesystem::copy_options::recursive);
    }
    ++done;
    if (HasFailure() && only < 0) break;  // the first failing run says enough
  }
  // The skip leaves the test, so the check below counts only for shards that had work. With fewer
  // than 8 runs set, the higher shards have none and fail there.
  if (only >= 0 && done == 0) GTEST_SKIP() << "run " << only << " belongs to another shard";
  EXPECT_GT(done, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomRuns, ::testing::Range(0, kShards));

}  // namespace
}  // namespace zelm::test::hardening
