// A file's contents as one HTML page to read and to print: UTF-8, in
// Russian, everything in the page itself (its style included; no script,
// no other file), A4 pages, a packet's texts as its title page and each of
// its tests from a page of its own.
#pragma once

#include "view/contents.h"
#include "view/output.h"

namespace zelm::view {

// Gives whether the file, and every test file of a packet, could be shown.
// `date` ("04.01.2027", the day the page is made) goes on a packet's title
// page, with the file's name: the pages of its tests carry neither, so that
// they can be handed to a class.
bool RenderHtml(const FileContents& contents, Output& out, std::string_view date);

// One part of a packet's page as RenderHtml shows it, alone on a page with
// the same head: its title page (part 0) or its test `part` (1 to the number
// of tests). Gives whether it could be shown.
bool RenderHtmlPart(const FileContents& contents, std::size_t part, Output& out, std::string_view date);

// A text that `out << HtmlEscaped(text)` writes with &, <, >, " and ' as
// HTML writes them.
struct HtmlEscaped {
  // Spelled out: emscripten's clang makes no aggregate from parentheses.
  explicit HtmlEscaped(std::string_view escaped) : text(escaped) {}
  std::string_view text;
};
Output& operator<<(Output& out, HtmlEscaped escaped);

}  // namespace zelm::view
