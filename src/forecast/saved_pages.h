// Source pages saved under the file stamp (" Weather.htm", " Currency.htm") in
// the program folder, their copies for the mail robot, and the lookup of the
// newest saved forecast that covers today.
#pragma once

#include "common/clock.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace nimbra {
class LogSink;
}

namespace nimbra::forecast {

enum class SourcePage { Forecast, Currency };

// The switches that decide whether a source page is saved and mailed.
struct SourcePageSaving {
    bool saveNativeInfo = false;  // misc/SaveNativeInfo, "Сохранять исходный прогноз"
    bool getHtmlSwitch = false;   // the program was started with /GETHTML
    bool mailRobotActive = false; // MailRobot/Active
    bool sendNativeInfo = false;  // MailRobot/SendNativeInfo
};

// The mail robot's outgoing folder under the program folder.
std::filesystem::path outgoingFolder(const std::filesystem::path& programFolder);

// Saves the page text (Windows-1251) as "<file stamp><suffix>" in the program
// folder when the switches ask for it, with its log line, and copies it to the
// outgoing folder when the mail robot sends source pages. An empty page is not
// saved: its log line says so. A file that cannot be written is reported in the
// log; the run goes on. Returns the saved file, or an empty path.
std::filesystem::path saveSourcePage(std::string_view page, SourcePage kind, const std::filesystem::path& programFolder,
                                     const SourcePageSaving& saving, LogSink& log);

// A saved page's bytes as they are; throws std::runtime_error naming the file
// when it cannot be read.
std::string readPageFile(const std::filesystem::path& path);

// The bare name of the newest "*Weather.htm" in the program folder that
// contains the "Local: " stamp of today or tomorrow; empty when none does.
// Newest by the file stamp in the name; names without a valid stamp come last.
// Throws std::runtime_error when a candidate file cannot be read.
std::string findSavedForecast(const std::filesystem::path& programFolder, const DateTime& now);

} // namespace nimbra::forecast
