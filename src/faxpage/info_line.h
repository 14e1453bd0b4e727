// Which information line the page prints, and the number of the next one:
// each page prints the next line of the list, starting again with line 1
// after the last; a run started with /GETHTML does not move on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbra::faxpage {

struct InfoLineChoice {
    std::optional<std::string> line; // nothing when there are no lines
    int next = 1;                    // the new value of "Следующая информационная линия: "
};

// `current` is the number (from 1) of the line for this page. A number past
// the last line (or below 1) starts again at line 1; after the page the number
// moves on by one, back to 1 past the last line, unless `getHtml` is set.
// Without lines nothing is printed and the number stays as it is.
InfoLineChoice chooseInfoLine(const std::vector<std::string>& lines, int current, bool getHtml);

} // namespace nimbra::faxpage
