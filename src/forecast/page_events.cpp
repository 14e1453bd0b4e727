#include "page_events.h"

#include "stage_texts.h"

namespace nimbra::forecast {

namespace {

std::string line(std::string_view view, std::string_view event, std::string_view address)
{
    std::string text(view);
    text += event;
    text += address;
    return text;
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

} // namespace

std::string beforeNavigateLine(std::string_view view, std::string_view address, std::string_view frame)
{
    std::string text = line(view, texts::eventLoading, address);
    if (!frame.empty())
        text += " (во фрейм " + quoted(frame) + ")";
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

std::string savedForecastQuestion(SavedForecastOffer offer, std::string_view fileName)
{
    const std::string_view start =
        offer == SavedForecastOffer::AtRunStart ? texts::savedForecastAtRunStart : texts::savedForecastOnRequest;
    return std::string(start) + quoted(fileName) + std::string(texts::savedForecastLoadQuestion);
}

} // namespace nimbra::forecast
