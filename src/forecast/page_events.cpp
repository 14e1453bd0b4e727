/*
 * Builds operator-log lines by joining a view name, an event text and an address or error text.
 */
#include "page_events.h"

#include "stage_texts.h"

namespace nimbra::forecast {

namespace {

// No separator is added, so any spacing must come from the view and event texts.
std::string line(std::string_view view, std::string_view event, std::string_view address)
{
    std::string text(view);
    text += event;
    text += address;
    return text;
}

} // namespace

std::string beforeNavigateLine(std::string_view view, std::string_view address, std::string_view frame)
{
    std::string text = line(view, texts::eventLoading, address);
    // The frame suffix is added only when a frame name is given.
    if (!frame.empty())
        text += " (во фрейм \"" + std::string(frame) + "\")";
    return text;
}

std::string navigateCompleteLine(std::string_view view, std::string_view address)
{
    return line(view, texts::eventNavigateComplete, address);
}

std::string documentCompleteLine(std::string_view view, std::string_view address)
{
    return line(view, texts::eventDocumentComplete, address);
}

std::string loadFailedLine(std::string_view view, std::string_view error)
{
    return line(view, texts::eventLoadFailed, error);
}

} // namespace nimbra::forecast
