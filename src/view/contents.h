// What a file says to the teacher who wrote it: a packet's texts and, read
// from their own files one at a time, its tests, each with its texts, its
// questions and their answers, and its marks; as UTF-8 texts, ready for a
// page in plain text or in HTML. Russian words for counting them are here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "view/file_reading.h"
#include "view/test_files.h"

namespace zelm::view {

// "1 тест", "3 теста", "5 тестов": a number (grouped, "12 400") with the form of the word that goes with it.
std::string Counted(std::uint64_t number, const char* one, const char* few, const char* many);

// A code page 866 text as UTF-8 on one line (control characters as \r, \n, \t, \xNN).
std::string Utf8Text(std::string_view dos);

struct AnswerContents {
  int number = 0;    // its place among the answers, 1 to 7 (the question's texts 2 to 8)
  std::string text;  // never empty: empty answers are left out
};

struct QuestionContents {
  int number = 0;
  std::string text;
  std::vector<AnswerContents> answers;
};

struct MarkContents {
  std::string name;  // the mark
  std::string from;  // the least result that gets it, as stored (may be empty)
};

enum class MarksState {
  kListed,     // the marks, possibly none
  kNotStored,  // the test file ends behind its questions: a conversion takes MARKS.ZL
};

struct TestContents {
  int number = 0;         // its place in the packet; 0 for a test file shown alone
  std::string file;       // the test file's name as shown
  std::string problem;    // why the test cannot be shown, in Russian; empty when it can
  std::vector<std::string> problemLines;  // what failed, in each layout
  bool good = true;       // read, or a file that a conversion makes
  std::vector<std::string> texts;  // its texts that are not empty, in order
  bool withQuestions = true, withMarks = true;  // the parts taken
  std::vector<QuestionContents> questions;
  MarksState marksState = MarksState::kListed;
  std::vector<MarkContents> marks;
  std::uint64_t trailing = 0;  // bytes behind its last object
};

struct FileContents {
  FileKind kind = FileKind::kPacket;
  std::string file;       // the name as shown
  std::string layout;     // "формат {2.0x}", "форматы {2.0x} и {2.10 beta 2}"; empty when it did not read
  std::string problem;    // why it cannot be shown, in Russian; empty when it can
  std::vector<std::string> problemLines;
  bool directory = false;  // the name given is a directory's
  std::uint64_t trailing = 0;
  // A packet: its tests are read one at a time, by TestOf, in `testLayout`
  // (the packet's, as a conversion reads an old packet's; none when it reads
  // the same in both).
  std::string packetName;
  std::vector<std::string> texts;  // its texts that are not empty, in order
  std::vector<TestFileRef> testFiles;
  std::optional<Layout> testLayout;
  bool questions = true, marks = true;  // the parts of a test to take
  // A test file alone, or a marks file (its marks only):
  TestContents test;
};

// "Пакет тестов NAME", or "Пакет тестов" when the packet has no name.
std::string PacketTitle(const std::string& packetName);

// Reads the contents of `view`, taking only the parts in `questions` and
// `marks` of a test.
FileContents ContentsOf(const FileView& view, bool questions = true, bool marks = true);

// The test of a packet's test file `ref`, read from that file in `layout`
// (either layout when none).
TestContents TestOf(const TestFileRef& ref, std::optional<Layout> layout, bool questions = true, bool marks = true);

}  // namespace zelm::view
