// The read-back of a converted packet: a packet converted in process, then
// its new files (or the MARKS.ZL it is held against) changed, and the first
// difference that the comparison names.
#include "batch/read_back.h"

#include <gtest/gtest.h>

#include "batch/batch_fixture.h"
#include "batch/conversion_run.h"

namespace zelm::batch {
namespace {

using namespace test;
using namespace test::batch;
using namespace packet;

TEST(ReadBack, NamesTheFirstDifferenceOfTheNewPacket) {
  struct Case {
    const char* what;
    // Changes the tree after the conversion and before the comparison. A plain function pointer is
    // enough, as the lambdas capture nothing.
    void (*change)(ZelmTree&);
    std::string difference;
  };
  // Offsets count from 0, so in a file of 187 bytes the added one is at byte 187. In the last case
  // the new files are untouched: test 2 holds the two marks it took from MARKS.ZL, which now has
  // one, and the count is named before any text.
  const Case cases[] = {
      {"as converted", [](ZelmTree&) {}, ""},
      {"a byte behind the new test file's marks (it is 187 bytes long)", [](ZelmTree& z) {
         const std::string file = "zelm/PACKETS/PHYSICS/PHYSICS.1";
         z.tree().Write(file, z.tree().Read(file) + "x");
       },
       "PACKETS/PHYSICS/PHYSICS.1: лишние байты за последним объектом: 1, с байта 187 (конвертация их не пишет)"},
      {"a new test file gone", [](ZelmTree& z) { z.tree().Remove("zelm/PACKETS/PHYSICS/PHYSICS.2"); },
       "PACKETS/PHYSICS/PHYSICS.2: нет такого файла"},
      {"another MARKS.ZL than the conversion read", [](ZelmTree& z) {
         z.tree().Write("zelm/MARKS.ZL", MarksFileBytes({.items = {{.text1 = "не та", .text2 = "1"}}}));
       },
       "PACKETS/PHYSICS/PHYSICS.2: тест 2: оценок 2, а в MARKS.ZL 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZelmTree z;
    // Test 2 is laid without marks of its own, so the conversion has to take them from MARKS.ZL,
    // which must therefore be written first.
    Lay(z, {SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2})});
    z.tree().Write("zelm/MARKS.ZL", MarksFileBytes(SampleMarks()));
    const std::string zelm = z.tree().Path("zelm");
    ConversionRequest request;
    request.world = dos::HostDos::ForProcess(0, nullptr);
    const std::string zelmDos = DosPath(zelm);
    request.world.programName = zelm + "/zelmconv";
    request.world.ownDirectories = {zelm};
    request.world.currentDrive = zelmDos[0];
    // Skips the drive letter, colon and backslash: C:\ZELM gives drive C and directory ZELM. The
    // relative path in the command tail is found from there.
    request.world.currentDirectories[zelmDos[0]] = zelmDos.substr(3);
    request.commandTail = "PACKETS.1\\PHYSICS.TST";
    // Without a finished conversion there would be no new files to change or compare.
    ASSERT_EQ(RunConversion(request).exitCode, 0);
    c.change(z);

    // Each file goes in twice: the DOS path to open it and the name to show in a difference.
    ReadBackFiles files;
    files.oldShown = "PACKETS.1/PHYSICS.TST";
    files.oldDos = DosPath(z.tree().Path("zelm/PACKETS.1/PHYSICS.TST"));
    files.newShown = "PACKETS/PHYSICS/PHYSICS.TST";
    files.newDos = DosPath(z.tree().Path("zelm/PACKETS/PHYSICS/PHYSICS.TST"));
    files.marksShown = "MARKS.ZL";
    files.marksDos = DosPath(z.tree().Path("zelm/MARKS.ZL"));
    EXPECT_EQ(FirstDifference(files), c.difference);
  }
}

}  // namespace
}  // namespace zelm::batch
