// What a file holds: for its reader, in Russian (its texts, questions,
// answers and marks); in detail (every header byte, word and list word, in
// plain UTF-8 lines that page well); for a program (one JSON document per
// file, in the shape the manual page zelmview(1) gives); and the one-line
// verdict of a check, in Russian.
#pragma once

#include <functional>
#include <vector>

#include "view/contents.h"
#include "view/file_reading.h"
#include "view/output.h"
#include "view/test_files.h"

namespace zelm::view {

struct TextParts {
  bool questions = true;
  bool marks = true;
};

// Gives whether the file, and every test file of a packet, could be shown.
bool RenderContents(const FileContents& contents, Output& out);

void RenderDetails(const FileView& view, Output& out, TextParts parts);

// A packet's entries may carry their test files: `nested` writes the
// document of one entry's test file (or nothing, when not wanted).
using NestedTest = std::function<void(const TestFileRef&, Output&)>;
void RenderJson(const FileView& view, Output& out, const NestedTest& nested = {});

// The lines of a check: "NAME: well formed, ..." or one line per failure.
// Gives whether the file is well formed.
// `test`: the place of a packet's test file in its packet, named in what is
// damaged ("тест 3, вопрос 12, ..."); 0 for a file checked alone.
bool RenderCheck(const FileView& view, Output& out, int test = 0);

}  // namespace zelm::view
