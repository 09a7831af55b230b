// The record of a run, filled as the driver goes.
#include "driver/run_outcome.h"

namespace zelm {

namespace {

constinit thread_local RunOutcome* record = nullptr;

}  // namespace

void RecordRunInto(RunOutcome* outcome) { record = outcome; }

void NoteFile(std::string_view dosPath) {
  if (record != nullptr) record->file = dosPath;
}

void NoteTestBegun() {
  if (record == nullptr) return;
  ++record->begun;
  if (record->testBegun) record->testBegun(record->begun);
}

void NoteTest(int slot, int questions, MarksSource marks) {
  if (record != nullptr) record->tests.push_back({slot, questions, marks});
}

void NoteStop(std::string_view message) {
  if (record != nullptr) record->message = message;
}

}  // namespace zelm
