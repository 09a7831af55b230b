// An old packet, test or marks file as the viewer's check reads it, in the
// {2.0x} layout the converter reads: whether it can be read, the viewer's
// verdict where it cannot, and what it holds.
#pragma once

#include <string>
#include <vector>

#include "view/file_reading.h"
#include "view/test_files.h"

namespace zelm::batch {

struct OldFile {
  bool opened = false;
  // Where the file is damaged and how, as `zelmview --check` says it
  // ("вопрос 12, текст 1: файл обрезан (в нём всего 300 байт)"); empty when it reads.
  std::string damage;
  int questions = 0;
  bool hasMarks = false;  // a test file may end behind its questions
  int marks = 0;
  std::vector<view::TestFileRef> tests;  // a packet's, with their slots
};

// Reads the file `dosName` (only ever opened for reading); `shown` names it
// in the verdict.
OldFile CheckOldFile(std::string shown, std::string dosName, view::FileKind kind);

}  // namespace zelm::batch
