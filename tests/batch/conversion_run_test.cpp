// What a conversion run in process hands back: what each test got, and for
// a run that stopped, the converter's message and the file it concerns.
#include "batch/conversion_run.h"

#include <gtest/gtest.h>

#include "batch/batch_fixture.h"
#include "support/dos_literal.h"

namespace zelm::batch {
namespace {

using namespace test;
using namespace test::batch;
using namespace packet;

// The run zelmbatch makes for the packet: zelmconv started in the Zelm
// directory, from the Zelm directory.
ConversionOutcome Convert(const ZelmTree& z, const std::string& packet,
                          std::function<void(int)> testBegun = nullptr) {
  const std::string zelm = z.tree().Path(z.zelmDir());
  ConversionRequest request;
  request.world = dos::HostDos::ForProcess(0, nullptr);
  const dos::HostDos host(request.world);
  const std::string zelmDos = host.HostToDos(zelm);
  request.world.programName = zelm + "/zelmconv";
  request.world.ownDirectories = {zelm};
  request.world.currentDrive = zelmDos[0];
  request.world.currentDirectories[zelmDos[0]] = zelmDos.substr(3);
  request.commandTail = packet;
  request.testBegun = std::move(testBegun);
  return RunConversion(request);
}

// A test as "slot:questions:source", for a readable comparison.
std::vector<std::string> Shown(const std::vector<ConvertedTest>& tests) {
  std::vector<std::string> out;
  for (const ConvertedTest& test : tests)
    out.push_back(std::to_string(test.slot) + ":" + std::to_string(test.questions) + ":" +
                  std::to_string(static_cast<int>(test.marks)));
  return out;
}

TEST(RunConversion, HandsBackWhatEachTestGotOrWhereItStopped) {
  struct Case {
    const char* what;
    std::string marksFile;  // MARKS.ZL's bytes; none when empty
    void (*prepare)(ZelmTree&);
    int exitCode;
    std::vector<ConvertedTest> tests;
    std::string message;  // code page 866
    std::string file;     // below the Zelm directory, as the converter names it
  };
  const std::string marks = MarksFileBytes(SampleMarks());
  const Case cases[] = {
      {"marks from MARKS.ZL", marks, [](ZelmTree&) {}, 0,
       {{1, 3, MarksSource::kOwn}, {2, 3, MarksSource::kMarksFile}}, "", "PACKETS\\PHYSICS\\PHYSICS.TST"},
      {"no MARKS.ZL", "", [](ZelmTree&) {}, 0,
       {{1, 3, MarksSource::kOwn}, {2, 3, MarksSource::kMarksFileMissing}}, "", "PACKETS\\PHYSICS\\PHYSICS.TST"},
      {"a damaged MARKS.ZL", marks.substr(0, 12), [](ZelmTree&) {}, 0,
       {{1, 3, MarksSource::kOwn}, {2, 3, MarksSource::kMarksFileDamaged}}, "", "PACKETS\\PHYSICS\\PHYSICS.TST"},
      {"a test file that does not open: that file, not the one printed last", marks,
       [](ZelmTree& z) { z.tree().Remove("zelm/PACKETS.1/PHYSICS.2"); }, 1, {{1, 3, MarksSource::kOwn}},
       std::string("Нет доступа к файлу!"_dos), "PACKETS.1\\PHYSICS.2"},
      {"a new test file that cannot be written", marks,
       [](ZelmTree& z) { z.tree().Write("zelm/PACKETS/PHYSICS", "in the way"); }, 1, {},
       std::string("Ошибка при записи файла!"_dos), "PACKETS\\PHYSICS\\PHYSICS.1"},
      {"a target there already", marks,
       [](ZelmTree& z) { z.tree().Write("zelm/PACKETS/PHYSICS/PHYSICS.TST", "before"); }, 1, {},
       std::string("Такой файл УЖЕ есть!"_dos), "PACKETS\\PHYSICS\\PHYSICS.TST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZelmTree z;
    Lay(z, {SamplePacket("PACKETS.1", "PHYSICS", {1, 2}, {2})});
    if (!c.marksFile.empty()) z.tree().Write("zelm/MARKS.ZL", c.marksFile);
    c.prepare(z);

    const ConversionOutcome outcome = Convert(z, "PACKETS.1\\PHYSICS.TST");

    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(Shown(outcome.run.tests), Shown(c.tests));
    EXPECT_EQ(outcome.run.message, c.message);
    EXPECT_EQ(outcome.run.file, z.ZelmDos() + c.file);
  }
}

// The progress comes as the run goes: each new test file begun is told, with
// the count so far; a run that stops has told the ones it began.
TEST(RunConversion, TellsEachTestFileBegunAsItGoes) {
  struct Case {
    const char* what;
    void (*prepare)(ZelmTree&);
    std::vector<int> told;
  };
  const Case cases[] = {
      {"every test converted", [](ZelmTree&) {}, {1, 2, 3}},
      {"the second test file does not open", [](ZelmTree& z) { z.tree().Remove("zelm/PACKETS.1/PHYSICS.2"); }, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZelmTree z;
    Lay(z, {SamplePacket("PACKETS.1", "PHYSICS", {1, 2, 3}, {})});
    c.prepare(z);
    std::vector<int> told;
    const ConversionOutcome outcome = Convert(z, "PACKETS.1\\PHYSICS.TST", [&](int begun) { told.push_back(begun); });
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(outcome.run.begun, static_cast<int>(c.told.size()));
  }
}

}  // namespace
}  // namespace zelm::batch
