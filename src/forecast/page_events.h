// The operator-log lines of the page views' events and the questions that offer
// a saved forecast (UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace nimbra::forecast {

// "WebBrowser1: загрузка: ADDRESS", with " (во фрейм "NAME")" for a frame.
std::string beforeNavigateLine(std::string_view view, std::string_view address, std::string_view frame = {});
std::string navigateCompleteLine(std::string_view view, std::string_view address);
std::string documentCompleteLine(std::string_view view, std::string_view address);
// "WebBrowser1: ошибка загрузки: ERROR" when a load failed.
std::string loadFailedLine(std::string_view view, std::string_view error);

// The question that offers a saved forecast file (bare name): at the start of
// a run after more than ten attempts, or from the menu command.
enum class SavedForecastOffer { AtRunStart, OnRequest };
std::string savedForecastQuestion(SavedForecastOffer offer, std::string_view fileName);

} // namespace nimbra::forecast
