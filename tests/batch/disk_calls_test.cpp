// What zelmbatch asks of the disk, seen by strace around the real binary: a
// batch waits for the disk once for a group of packets, never says a packet
// is converted before its names are on the disk, and lists a directory once
// however many packets it makes there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "harness/compare.h"

namespace zelm::test::batch {
namespace {

bool Has(const std::string& line, const std::string& text) { return line.find(text) != std::string::npos; }

// The first line at or after `from` that holds every one of `texts`; the
// number of lines when none does.
std::size_t Find(const std::vector<std::string>& lines, std::size_t from, const std::vector<std::string>& texts) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    bool all = true;
    for (const std::string& text : texts) all = all && Has(lines[i], text);
    if (all) return i;
  }
  return lines.size();
}

std::vector<OldPacket> Packets(int count) {
  std::vector<OldPacket> packets;
  for (int i = 1; i <= count; ++i) {
    packets.push_back(SamplePacket("PACKETS.1", "P" + std::to_string(1000 + i).substr(1), {1}));
  }
  return packets;
}

// Every packet's names: its files renamed after the one wait for their bytes,
// its directory and PACKETS flushed after the renames, and only then its
// line of the report written. A group holds at most 64 packets.
TEST(BatchDisk, OneWaitForAGroupOfPacketsAndEachLineOnlyOnceItsNamesAreOnTheDisk) {
  struct Case {
    int packets;
    int waits;
  };
  for (const Case c : {Case{5, 1}, Case{65, 2}}) {
    SCOPED_TRACE(c.packets);
    ZelmTree z;
    const std::vector<OldPacket> packets = Packets(c.packets);
    Lay(z, packets);
    RunResult run;
    std::vector<std::string> lines;
    if (!RunBatchTraced(z, {}, {}, "syncfs,fsync,rename,write", run, lines)) GTEST_SKIP() << "strace is not installed";
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int waits = 0;
    for (const std::string& line : lines) waits += Has(line, "syncfs(") ? 1 : 0;
    EXPECT_EQ(waits, c.waits);

    const std::string zelm = z.tree().Path("zelm");
    for (const OldPacket& old : packets) {
      SCOPED_TRACE(old.name);
      const std::string directory = zelm + "/PACKETS/" + old.name;
      const std::size_t named = Find(lines, 0, {"rename(", "\"" + directory + "/" + old.name + ".TST\")"});
      ASSERT_LT(named, lines.size());
      // the bytes were on the disk before the name was given
      std::size_t wait = lines.size();
      for (std::size_t i = 0; i < named; ++i)
        if (Has(lines[i], "syncfs(")) wait = i;
      EXPECT_LT(wait, named);
      const std::size_t flushed = Find(lines, named, {"fsync(", "<" + directory + ">"});
      const std::size_t packetsFlushed = Find(lines, named, {"fsync(", "<" + zelm + "/PACKETS>"});
      const std::size_t line = Find(lines, 0, {"write(1", "-> PACKETS/" + old.name + "/" + old.name + ".TST: "});
      ASSERT_LT(line, lines.size());
      EXPECT_LT(flushed, line);
      EXPECT_LT(packetsFlushed, line);
    }
  }
}

// PACKETS/ and the directory of the old packets are read once in a batch,
// not once for each packet converted.
TEST(BatchDisk, EachDirectoryIsListedOnceHoweverManyPacketsAreMade) {
  std::vector<int> listings;
  for (const int count : {3, 12}) {
    ZelmTree z;
    Lay(z, Packets(count));
    RunResult run;
    std::vector<std::string> lines;
    if (!RunBatchTraced(z, {}, {}, "getdents64", run, lines)) GTEST_SKIP() << "strace is not installed";
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int packetsListed = 0;
    for (const std::string& line : lines)
      packetsListed += Has(line, "getdents64(") && Has(line, "/zelm/PACKETS>") ? 1 : 0;
    listings.push_back(packetsListed);
  }
  EXPECT_GT(listings[0], 0);
  EXPECT_EQ(listings[1], listings[0]);
}

}  // namespace
}  // namespace zelm::test::batch
