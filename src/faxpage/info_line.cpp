/*
 * Picks this page's information line from a 1-based counter and works out the counter value for
 * the next page.
 */
#include "info_line.h"

namespace nimbra::faxpage {

InfoLineChoice chooseInfoLine(const std::vector<std::string>& lines, int current, bool getHtml)
{
    if (lines.empty())
        return {std::nullopt, current};
    const int count = static_cast<int>(lines.size());
    if (count < current || current < 1)
        current = 1;
    InfoLineChoice choice{lines[static_cast<size_t>(current - 1)], current};
    if (!getHtml) {
        ++choice.next;
        if (count < choice.next)
            choice.next = 1;
    }
    return choice;
}

} // namespace nimbra::faxpage
