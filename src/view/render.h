// What a file holds, for a person (plain UTF-8 lines that page well) or for
// a program (one JSON document per file, in the shape the manual page zelmview(1)
// gives), and the one-line verdict of a check.
#pragma once

#include <functional>
#include <vector>

#include "view/file_reading.h"
#include "view/output.h"
#include "view/test_files.h"

namespace zelm::view {

struct TextParts {
  bool questions = true;
  bool marks = true;
};

void RenderText(const FileView& view, Output& out, TextParts parts);

// A packet's entries may carry their test files: `nested` writes the
// document of one entry's test file (or nothing, when not wanted).
using NestedTest = std::function<void(const TestFileRef&, Output&)>;
void RenderJson(const FileView& view, Output& out, const NestedTest& nested = {});

// The lines of a check: "NAME: well formed, ..." or one line per failure.
// Gives whether the file is well formed.
bool RenderCheck(const FileView& view, Output& out);

}  // namespace zelm::view
