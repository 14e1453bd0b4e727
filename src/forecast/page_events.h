// The operator-log lines of the page views' events (UTF-8).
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

} // namespace nimbra::forecast
