// Splits plain text (Windows-1251 bytes) into the lines and pages of a fax in
// the built-in font.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nimbra::fax {

struct TextLayout {
    int charsPerLine = 0;     // longer lines are cut
    int linesPerPage = 60;    // a new page after this many lines (0: no limit)
    int tabStop = 4;          // tabs expand to the next multiple of this
};

// Characters that fit on a fax line: (width div glyph width) - (left margin div glyph width).
int charsPerLine(int lineWidth, int leftMargin, int glyphWidth);

// The pages of `text`, each a list of lines. Lines end at LF (a CR before it
// is dropped); tabs expand (a line holds at most 255 characters); a form feed
// ends the page and the rest of its line starts the next one. Text without any
// line gives one page with one blank line.
std::vector<std::vector<std::string>> layoutTextPages(std::string_view text, const TextLayout& layout);

} // namespace nimbra::fax
