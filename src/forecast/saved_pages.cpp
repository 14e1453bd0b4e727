/*
 * Saves downloaded source pages into the program folder and, when the mail robot sends them,
 * copies them into MailRobot/OUTBOX. It also finds the newest saved forecast page whose bytes
 * carry the "Local: " date stamp of today or tomorrow. saveSourcePage names files as fileStamp()
 * plus a suffix, and findSavedForecast orders candidates by parseFileStamp() of those names, so
 * both depend on that naming. readPageFile reads each candidate the lookup checks.
 */
#include "saved_pages.h"

#include "common/file_stamp.h"
#include "common/log_sink.h"
#include "stage_texts.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace nimbra::forecast {

namespace fs = std::filesystem;

namespace {

// Matched with ends_with, so any file name ending in this text is a candidate, including the "
// Weather.htm" names that saveSourcePage writes.
constexpr std::string_view savedForecastPattern = "Weather.htm"; // "*Weather.htm"

void writeFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failure while flushing on close count as well, so one test
    // of the stream covers open, write and close.
    out.close();
    if (!out)
        throw std::runtime_error("не удалось записать файл " + path.string());
}

// Builds the stamp text looked for in saved pages: year, month and day zero-padded to 4, 2 and 2
// digits, so month 3 day 7 gives "-03-07".
std::string localStamp(const DateTime& day)
{
    char text[32];
    std::snprintf(text, sizeof text, "Local: %04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

} // namespace

std::string readPageFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Не удалось открыть файл " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only badbit is tested, because running to the end of the file is the normal way this read
    // stops.
    if (in.bad())
        throw std::runtime_error("Не удалось прочитать файл " + path.string());
    return bytes;
}

fs::path outgoingFolder(const fs::path& programFolder)
{
    return programFolder / "MailRobot" / "OUTBOX";
}

fs::path saveSourcePage(std::string_view page, SourcePage kind, const fs::path& programFolder,
                        const SourcePageSaving& saving, LogSink& log)
{
    // With neither switch set, nothing is written and nothing is logged.
    if (!saving.saveNativeInfo && !saving.getHtmlSwitch)
        return {};
    const bool forecast = kind == SourcePage::Forecast;
    if (page.empty()) {
        log.writeLog(forecast ? texts::emptyForecast : texts::emptyCurrency);
        return {};
    }
    const std::string name = fileStamp() + std::string(forecast ? texts::weatherSuffix : texts::currencySuffix);
    log.writeLog(std::string(forecast ? texts::savingForecast : texts::savingCurrency) + name);
    const fs::path saved = programFolder / name;
    // The error_code overload of exists is used so the catch block cannot throw in turn.
    std::error_code ignored;
    try {
        writeFile(saved, page);
        // The outbox copy is made only after the local file is written. If either step throws, the
        // catch logs it and still returns the local file when it exists, so a failed mail copy
        // does not hide a good save.
        if (saving.mailRobotActive && saving.sendNativeInfo) {
            const fs::path outbox = outgoingFolder(programFolder);
            fs::create_directories(outbox);
            fs::copy_file(saved, outbox / name, fs::copy_options::overwrite_existing);
        }
    } catch (const std::exception& e) {
        log.writeLog(std::string("Ошибка сохранения: ") + e.what());
        return fs::exists(saved, ignored) ? saved : fs::path();
    }
    return saved;
}

std::string findSavedForecast(const fs::path& programFolder, const DateTime& now)
{
    struct Candidate {
        std::string name;
        std::optional<DateTime> stamp;
    };
    std::vector<Candidate> candidates;
    std::error_code error;
    // A folder that cannot be opened yields no entries and sets error. An error from is_directory
    // lands in the same variable and is also reported by the throw below.
    for (const auto& entry : fs::directory_iterator(programFolder, error)) {
        std::string name = entry.path().filename().string();
        if (name.ends_with(savedForecastPattern) && !entry.is_directory(error))
            candidates.push_back({name, parseFileStamp(name)});
    }
    if (error)
        throw std::runtime_error("Не удалось прочитать папку " + programFolder.string() + ": " + error.message());

    // Newest first; equal stamps keep the order of their names.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // The name sort above fixes the order of ties. This stable sort then puts the newest stamp
    // first and stamped names before unstamped ones, so two unstamped names B and A come out as A,
    // B after every stamped name.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.stamp && b.stamp)
            return *a.stamp > *b.stamp;
        return a.stamp.has_value() && !b.stamp.has_value();
    });

    const std::string today = localStamp(now);
    const std::string tomorrow = localStamp(now.addDays(1));
    // Files are read newest first, and the first that contains either stamp wins. A file that
    // cannot be read ends the lookup with readPageFile's exception, even if an older file would
    // have matched.
    for (const auto& c : candidates) {
        const std::string bytes = readPageFile(programFolder / c.name);
        if (bytes.find(today) != std::string::npos || bytes.find(tomorrow) != std::string::npos)
            return c.name;
    }
    // Empty also when the folder holds no candidates at all.
    return {};
}

} // namespace nimbra::forecast
