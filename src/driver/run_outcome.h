// What a run of the converter did, handed as a value to a program that runs
// it in process (zelmbatch): what each test got, and for a run that stopped,
// its message and the file it concerns. A zelmconv run fills none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelm {

// Where a converted test's marks came from.
enum class MarksSource : std::uint8_t {
  kOwn,              // the old test file held them
  kMarksFile,        // read from MARKS.ZL
  kMarksFileMissing, // MARKS.ZL did not open: the marks are empty
  kMarksFileDamaged, // MARKS.ZL did not read: the marks are empty
};

struct ConvertedTest {
  int slot = 0;
  int questions = 0;
  MarksSource marks = MarksSource::kOwn;
};

struct RunOutcome {
  std::vector<ConvertedTest> tests;  // every test whose new file was written, in packet order
  std::string message;               // code page 866: the framed error's message; empty when none
  std::string file;                  // DOS path: the file the run was at when it stopped
  // Told each time a new test file is begun, with how many have been begun
  // in this run: a program's progress as the conversion goes; may be empty.
  std::function<void(int begun)> testBegun;
  int begun = 0;
};

// The record that the run being started fills; nullptr for none.
void RecordRunInto(RunOutcome* outcome);

// What the driver notes as it goes; nothing without a record.
void NoteFile(std::string_view dosPath);
void NoteTestBegun();
void NoteTest(int slot, int questions, MarksSource marks);
void NoteStop(std::string_view message);

}  // namespace zelm
