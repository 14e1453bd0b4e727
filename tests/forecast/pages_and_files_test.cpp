// Document text, saving source pages and finding a saved forecast.
#include "common/clock.h"
#include "common/log_sink.h"
#include "forecast/document_text.h"
#include "forecast/page_events.h"
#include "forecast/saved_pages.h"
#include "test_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace nimbra;
using namespace nimbra::forecast;
using namespace nimbra::forecast::test;
namespace fs = std::filesystem;


// UTF-8 pages become Windows-1251. A character with no Windows-1251 form turns into '?', and any
// malformed sequence empties the whole result. A leading byte-order mark is dropped. A page
// declared as Windows-1251 in the header or in an early meta tag is returned as it is, and the
// header decides when both are given.
TEST(DocumentText, Utf8BecomesWindows1251OrNothing)
{
    // One case: the label shown on failure, the page bytes, the Content-Type header and the
    // expected text.
    struct Case {
        const char* what;
        std::string bytes;
        std::string contentType;
        std::string text;
    } cases[] = {
        {"Russian text", "<p>Погода</p>", "text/html; charset=utf-8", w("<p>Погода</p>")},
        {"a character without a Windows-1251 form", "a\xe2\x98\x80z", "", "a?z"},
        {"a four-byte character", "a\xf0\x9f\x98\x80z", "", "a?z"},
        {"a lone continuation byte", "a\x80z", "", ""},
        {"a sequence cut by the end", "a\xd0", "", ""},
        {"an overlong form", "\xc0\xaf", "", ""},
        {"a byte-order mark", "\xef\xbb\xbf<p>", "", "<p>"},
        {"windows-1251 in the header", "\xcf\xee\xe3\xee\xe4\xe0", "text/html; charset=Windows-1251",
         "\xcf\xee\xe3\xee\xe4\xe0"},
        {"windows-1251 in a meta tag",
         "<META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\xcf", "",
         "<META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\xcf"},
        {"html5 meta charset", "<meta charset='cp1251'>\xcf", "", "<meta charset='cp1251'>\xcf"},
        {"the header wins over the meta tag", "<meta charset=\"windows-1251\">\xcf", "text/html; charset=utf-8", ""},
        {"an empty page", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(documentText({c.bytes, c.contentType}), c.text) << c.what;

    // A meta tag past the first 1024 bytes is not looked at.
    EXPECT_EQ(documentText({std::string(1100, ' ') + "<meta charset=windows-1251>\xcf", ""}), "");
}

// Saving follows the switches in SourcePageSaving. In these cases the home copy is written when
// either of the first two switches is set, and the outgoing copy only when the first and third are
// both set.
TEST(SavedPages, SavingFollowsTheSwitchesAndLogs)
{
    // The file name takes the minutes from the clock; the log line adds the seconds.
    FixedClock clock({2026, 12, 14, 16, 40, 5});
    ScopedClock scope(clock);
    const std::string page = w("<p>Погода</p>");
    struct Case {
        SourcePageSaving saving;
        bool saved, mailed;
    } cases[] = {
        {{false, false, true, true}, false, false},
        {{true, false, false, true}, true, false},
        {{false, true, true, false}, true, false},
        {{true, false, true, true}, true, true},
    };
    for (const auto& c : cases) {
        // A fresh folder and log for each case, so no file or line carries over.
        TempFolder home;
        MemoryLog log;
        // Returns the written path, or an empty path when nothing was saved.
        const fs::path file = saveSourcePage(page, SourcePage::Forecast, home.path(), c.saving, log);
        EXPECT_EQ(!file.empty(), c.saved);
        EXPECT_EQ(fs::exists(home.path() / "14-12-2026 16-40 Weather.htm"), c.saved);
        EXPECT_EQ(fs::exists(outgoingFolder(home.path()) / "14-12-2026 16-40 Weather.htm"), c.mailed);
        if (c.saved) {
            EXPECT_EQ(home.read("14-12-2026 16-40 Weather.htm"), page);
            // Exactly one line is logged for each save.
            EXPECT_EQ(log.lines(), std::vector<std::string>{"14.12.2026 16:40:05 Сохранение прогноза в 14-12-2026 16-40 Weather.htm"});
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
    }

    TempFolder home;
    MemoryLog log;
    // A page of zero length is refused with its own log line and no file; braces with one value
    // set only the first switch and leave the rest false.
    EXPECT_TRUE(saveSourcePage("", SourcePage::Currency, home.path(), {true}, log).empty());
    EXPECT_TRUE(log.contains("Получен курс валют нулевой длины. Возможно- не полностью загружен. Файл не сохранён."));
    EXPECT_TRUE(fs::is_empty(home.path()));
    EXPECT_FALSE(saveSourcePage("x", SourcePage::Currency, home.path(), {true}, log).empty());
    EXPECT_TRUE(log.contains("Сохранение курса валют в 14-12-2026 16-40 Currency.htm"));

    // A folder that cannot be written: the failure is logged, nothing thrown.
    MemoryLog failing;
    // Writing into a folder that does not exist returns an empty path and logs two lines rather
    // than throwing.
    EXPECT_TRUE(saveSourcePage("x", SourcePage::Forecast, home.path() / "missing", {true}, failing).empty());
    EXPECT_EQ(failing.lines().size(), 2u);
}

// A saved page qualifies when a "Local:" stamp in it is dated today or later. Among those the
// newest by the date in its name wins, and names without a date come last. Only files ending
// exactly in "Weather.htm" are read.
TEST(SavedPages, FindsTheNewestForecastCoveringToday)
{
    // Seven in the morning of 14 December 2026.
    const DateTime now{2026, 12, 14, 7, 0};
    const std::string today = "<th title=\"Local: 2026-12-14 03:00\">";
    const std::string tomorrow = "<th title=\"Local: 2026-12-15 03:00\">";
    const std::string yesterday = "<th title=\"Local: 2026-12-13 03:00\">";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string found;
    } cases[] = {
        {"nothing saved", {}, ""},
        {"yesterday's page that covers today", {{"13-12-2026 16-40 Weather.htm", yesterday + today}}, "13-12-2026 16-40 Weather.htm"},
        {"yesterday's dates only", {{"13-12-2026 16-40 Weather.htm", yesterday}}, ""},
        {"tomorrow's stamp at the very end", {{"14-12-2026 05-00 Weather.htm", "x" + tomorrow.substr(0, 28)}}, "14-12-2026 05-00 Weather.htm"},
        {"the later of two the same day",
         {{"14-12-2026 08-05 Weather.htm", today}, {"14-12-2026 16-40 Weather.htm", today}}, "14-12-2026 16-40 Weather.htm"},
        {"months ordered by date, not by name",
         {{"30-11-2026 08-00 Weather.htm", today}, {"01-12-2026 08-00 Weather.htm", today}}, "01-12-2026 08-00 Weather.htm"},
        {"a name without a stamp comes last",
         {{"Weather.htm", today}, {"01-12-2026 08-00 Weather.htm", today}}, "01-12-2026 08-00 Weather.htm"},
        {"a name without a stamp is still read", {{"old Weather.htm", today}}, "old Weather.htm"},
        {"other files and folders are not looked at",
         {{"14-12-2026 08-05 Currency.htm", today}, {"14-12-2026 08-05 weather.htm", today}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder home;
        for (const auto& [name, bytes] : c.files)
            home.write(name, bytes);
        // The result is the bare file name, or empty when nothing qualifies.
        EXPECT_EQ(findSavedForecast(home.path(), now), c.found);
    }

    TempFolder home;
    // A folder named like a newer page is passed over, so the older file is found.
    fs::create_directory(home.path() / "15-12-2026 08-00 Weather.htm");
    home.write("10-12-2026 08-00 Weather.htm", today);
    EXPECT_EQ(findSavedForecast(home.path(), now), "10-12-2026 08-00 Weather.htm");
}

TEST(PageEvents, LogLines)
{
    EXPECT_EQ(beforeNavigateLine("WebBrowser1", "http://127.0.0.1/towns/26781.htm"),
              "WebBrowser1: загрузка: http://127.0.0.1/towns/26781.htm");
    // A frame name adds the frame, in quotes, after the address.
    EXPECT_EQ(beforeNavigateLine("WebBrowser2", "http://a/", "main"), "WebBrowser2: загрузка: http://a/ (во фрейм \"main\")");
    EXPECT_EQ(navigateCompleteLine("WebBrowser1", "http://a/"), "WebBrowser1: NavigateComplete2: http://a/");
    EXPECT_EQ(documentCompleteLine("WebBrowser2", "http://a/"), "WebBrowser2: DocumentComplete: http://a/");
}
