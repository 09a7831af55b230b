// Everything the converter prints: one write per text to standard output,
// the error box that ends a failed run, the banner texts.
#pragma once

#include <string_view>

#include "support/text.h"

namespace zelm {

// One write of the text's bytes to standard output; no line end is added.
void ConsoleWrite(std::string_view text);

// Prints the error box around the message and ends the run with exit code 1.
[[noreturn]] void FatalError(std::string_view message);

// The two fixed lines of the banner, set once at start-up.
extern thread_local OptionalString AuthorLine;
extern thread_local OptionalString ContactLine;
void InitBannerTexts();

}  // namespace zelm
