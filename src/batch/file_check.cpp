// The viewer's reading of an old file, taken apart for the batch's plan.
#include "batch/file_check.h"


namespace zelm::batch {

OldFile CheckOldFile(std::string shown, std::string dosName, view::FileKind kind) {
  const view::FileView file = view::ReadFileView(std::move(shown), std::move(dosName), kind, view::Layout::kOld);
  OldFile old;
  old.opened = file.opened();
  if (!old.opened) return old;
  if (file.chosen == nullptr) {
    old.damage = file.readings[0].failure.message;
    return old;
  }
  const view::Reading& reading = *file.chosen;
  old.questions = reading.questions ? reading.questions->count : 0;
  old.hasMarks = reading.marksStored;
  old.marks = reading.marks ? reading.marks->count : 0;
  old.tests = view::TestFilesOf(file);
  return old;
}

}  // namespace zelm::batch
