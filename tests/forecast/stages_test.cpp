// The stages as a run calls them: log lines, saved pages, the currency log and
// the data objects the tabs show.
#include "common/clock.h"
#include "common/day_numbers.h"
#include "common/log_sink.h"
#include "forecast/forecast_stages.h"
#include "test_pages.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::forecast;
using namespace nimbra::forecast::test;
namespace fs = std::filesystem;

namespace {

// A page view holding a fixed document (or none at all).
class FixedSource : public DocumentSource {
public:
    // With no document, currentDocument throws NoDocumentError, which is the path the failure
    // tests take.
    FixedSource() = default;
    explicit FixedSource(std::string bytes, std::string contentType = "text/html; charset=utf-8")
        : document_{std::move(bytes), std::move(contentType)}, loaded_(true) {}
    // Counts the stopLoading calls, so a test can check that a stage stops the view exactly once.
    void stopLoading() override { ++stops; }
    PageDocument currentDocument() const override
    {
        if (!loaded_)
            throw NoDocumentError("Документ не загружен");
        return document_;
    }
    int stops = 0;

private:
    PageDocument document_;
    bool loaded_ = false;
};

class RecordingDisplay : public StageDisplay {
public:
    void showStage(std::string_view label) override { labels.emplace_back(label); }
    std::vector<std::string> labels;
};

// The clock is fixed at 2026-12-15 08:30:00 before scope installs it. state, savedForecastFile and
// forecastTown are declared before stages because it is built from them, and members initialize in
// declaration order.
struct StagesTest : ::testing::Test {
    FixedClock clock{{2026, 12, 15, 8, 30, 0}};
    ScopedClock scope{clock};
    TempFolder home;
    MemoryLog log;
    MemoryCurrencyLog currencyLog;
    ForecastState state;
    std::string savedForecastFile, forecastTown;
    RecordingDisplay display;
    ForecastStages stages{state, {savedForecastFile, forecastTown}, log, home.path()};
    SourcePageSaving saving{true, false, true, true};

    // The display and currency log are attached before each test, so labels and currency records
    // are captured from the first call.
    void SetUp() override
    {
        stages.setDisplay(&display);
        stages.setCurrencyLog(&currencyLog);
    }
    // Cuts each line through its second space, keeping only the message. For example, "f1 f2 some
    // message" becomes "some message".
    std::vector<std::string> plainLog() const
    {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            out.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1));
        return out;
    }
};

} // namespace

// One read stops the view once, shows one label, logs three lines, saves the page as Windows-1251
// and puts a copy in the outgoing folder.
TEST_F(StagesTest, CurrencyRatesGoToTheGridTheLogAndTheCurrencyLog)
{
    FixedSource view(readFixture("currency_2026-12-15.htm"));
    int notified = 0;
    state.currencyGrid.addListener([&] { ++notified; });
    EXPECT_TRUE(stages.readCurrencyRates(view, {}, saving));
    EXPECT_EQ(view.stops, 1);
    EXPECT_EQ(display.labels, std::vector<std::string>{"Парсинг курса валют"});
    EXPECT_EQ(plainLog(), (std::vector<std::string>{"Парсинг курса валют",
                                                    "Сохранение курса валют в 15-12-2026 08-30 Currency.htm",
                                                    "Парсинг курса валют закончен"}));
    EXPECT_EQ(home.read("15-12-2026 08-30 Currency.htm"), savedFixture("currency_2026-12-15.htm"));
    EXPECT_TRUE(fs::exists(outgoingFolder(home.path()) / "15-12-2026 08-30 Currency.htm"));
    // The grid gets 35 rows while the currency log gets 34 records.
    EXPECT_EQ(state.currencyGrid.rowCount(), 35);
    EXPECT_GE(notified, 1);

    ASSERT_EQ(currencyLog.rows().size(), 34u);
    // Record 10 is USD. The rate 91,2345 is held as 912345 ten-thousandths, that is 91.2345 ×
    // 10000.
    const CurrencyRecord usd = currencyLog.rows()[10];
    EXPECT_EQ(usd.getAt, "2026-12-15 08:30:00");
    EXPECT_EQ(usd.currFor, dayNumber(2026, 12, 15));
    EXPECT_EQ(usd.kodeN, "840");
    EXPECT_EQ(usd.kodeC, "USD");
    EXPECT_EQ(usd.numb, 1);
    EXPECT_EQ(usd.curr.tenThousandths, 912345);
    EXPECT_EQ(usd.valName, "Доллар США");

    // A second fetch the same day adds a complete set with its own fetch time.
    clock.advance(3600);
    // After the one-hour advance the fetch time is 09:30. The second set is appended, giving 34 +
    // 34 = 68 records, and index 44 = 34 + 10 is USD again with the same rate date.
    EXPECT_TRUE(stages.readCurrencyRates(view, {}, saving));
    ASSERT_EQ(currencyLog.rows().size(), 68u);
    EXPECT_EQ(currencyLog.rows()[44].getAt, "2026-12-15 09:30:00");
    EXPECT_EQ(currencyLog.rows()[44].currFor, usd.currFor);
}

// Each failure returns false with the reason logged, and none throws.
TEST_F(StagesTest, CurrencyFailuresAreLoggedAndNeverThrown)
{
    FixedSource never;
    EXPECT_FALSE(stages.readCurrencyRates(never, {}, saving));
    EXPECT_EQ(plainLog().back(), "Ошибка при чтении курса валют: Документ не загружен");

    FixedSource foreign("<html><body>Сервер недоступен</body></html>");
    EXPECT_FALSE(stages.readCurrencyRates(foreign, {}, saving));
    EXPECT_EQ(plainLog().back(), "Не могу найти строку для поиска в загруженном файле");

    FixedSource broken("\xff\xfe");
    EXPECT_FALSE(stages.readCurrencyRates(broken, {}, saving));
    EXPECT_TRUE(log.contains("Получен курс валют нулевой длины. Возможно- не полностью загружен. Файл не сохранён."));

    // A row whose rate is not a number is left out; the others are stored.
    std::string page = readFixture("currency_2026-12-15.htm");
    // Replaces the 7 characters of "58,1234" with a non-number. The earlier failed reads stored
    // nothing, so 34 − 1 = 33 records remain.
    page.replace(page.find("58,1234"), 7, "н/д");
    FixedSource oneBad(page);
    EXPECT_TRUE(stages.readCurrencyRates(oneBad, {}, saving));
    EXPECT_EQ(currencyLog.rows().size(), 33u);
    EXPECT_TRUE(log.contains("Курс валюты AUD не записан: \"1\" или \"н/д\" не число"));
}

TEST_F(StagesTest, ForecastFromTheViewThenFromASavedFileThenTheViewAgain)
{
    FixedSource view(readFixture("weather_moscow.htm"));
    EXPECT_TRUE(stages.extractForecast(view, {}, saving));
    EXPECT_EQ(plainLog(), (std::vector<std::string>{"Парсинг прогноза", "Сохранение прогноза в 15-12-2026 08-30 Weather.htm",
                                                    "Парсинг прогноза закончен"}));
    EXPECT_EQ(forecastTown, "Москве");
    EXPECT_EQ(state.forecastGrid.rowCount(), 13);

    // The menu command finds the page just saved (it covers today) and records it.
    const std::string found = stages.findSavedForecast();
    EXPECT_EQ(found, "15-12-2026 08-30 Weather.htm");
    // The next extractForecast reads this saved file instead of the view, so the Tula page is
    // ignored and the town stays "Москве". After that one load, the saved name is cleared.
    stages.useSavedForecast(found);
    FixedSource elsewhere("<html><title>Погода в Туле</title></html>");
    EXPECT_TRUE(stages.extractForecast(elsewhere, {}, {}));
    EXPECT_TRUE(log.contains("Загрузка прогноза из " + (home.path() / found).string()));
    EXPECT_EQ(forecastTown, "Москве");
    EXPECT_TRUE(savedForecastFile.empty());

    // The next run reads the view again.
    EXPECT_FALSE(stages.extractForecast(elsewhere, {}, {}));
    EXPECT_EQ(plainLog().back(), "Не могу найти строку для поиска в загруженном файле");
    EXPECT_EQ(forecastTown, "Туле");
    EXPECT_EQ(state.forecastGrid.rowCount(), 13); // a failure keeps the previous grid
}

TEST_F(StagesTest, ForecastFailuresGiveFalseWithTheReasonInTheLog)
{
    FixedSource never;
    EXPECT_FALSE(stages.extractForecast(never, {}, saving));
    EXPECT_EQ(plainLog().back(), "Ошибка при парсинге прогноза: Документ не загружен");

    // A saved file that does not exist still fails, and its name is cleared all the same.
    stages.useSavedForecast("gone Weather.htm");
    EXPECT_FALSE(stages.extractForecast(never, {}, saving));
    EXPECT_TRUE(savedForecastFile.empty());

    FixedSource view(readFixture("weather_moscow.htm"));
    // With this search setting, parsing stops at the missing end-of-table tag.
    EXPECT_FALSE(stages.extractForecast(view, {"<td><h1>Погода в ", 4}, saving));
    EXPECT_EQ(plainLog().back(), "Не найден тег конца таблицы в загруженном файле");
}

TEST_F(StagesTest, PreparationFillsHeadingPhrasesAndTheCurrencyBlock)
{
    FixedSource before(readFixture("currency_2026-12-14.htm"));
    FixedSource today(readFixture("currency_2026-12-15.htm"));
    FixedSource weather(readFixture("weather_moscow.htm"));
    // The clock is set before each read, so the two sets carry consecutive dates for the currency
    // block to compare.
    clock.set({2026, 12, 14, 8, 0, 0});
    ASSERT_TRUE(stages.readCurrencyRates(before, {}, saving));
    clock.set({2026, 12, 15, 8, 0, 0});
    ASSERT_TRUE(stages.readCurrencyRates(today, {}, saving));
    ASSERT_TRUE(stages.extractForecast(weather, {}, saving));

    std::string heading;
    // The listener records the heading text each time it changes.
    state.heading.addListener([&] { heading = state.heading.text(); });
    stages.prepareForecast({});
    EXPECT_EQ(heading, "Прогноз погоды в Москве на 15 декабря");
    EXPECT_EQ(state.phraseGrid.cell(1, 0), "ночь 15 дек"); // begun, but only eight slots are left
    EXPECT_EQ(state.currencyGrid.cell(0, 0), "15.12.2026");
    EXPECT_EQ(state.currencyGrid.cell(4, 0), "14.12.2026");
    const std::vector<std::string> names = {"Белорусских рублей", "Доллар США", "Евро", "Украинских гривен",
                                            "Фунт стерлингов"};
    // Rows 1 to 5 of column 2 hold the names, and column 5 holds the change shown beside each.
    EXPECT_EQ(column(state.currencyGrid, 2, 1, 5), names);
    EXPECT_EQ(column(state.currencyGrid, 5, 1, 5),
              (std::vector<std::string>{"(+0,03)", "(+0,1234)", "", "(-0,0358)", "(-0,0679)"}));

    // A forecast grid edited into nonsense stops the preparation with a clear error.
    state.forecastGrid = gridOf({{"x"}});
    EXPECT_THROW(stages.prepareForecast({}), ForecastDateError);
}
