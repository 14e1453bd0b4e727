// A morning's acquisition against a loopback server: both page views load the
// configured addresses, the stages read the rates, extract and prepare the
// forecast, and the tabs' grids show the result.
#include "common/clock.h"
#include "common/log_sink.h"
#include "forecast/forecast_stages.h"
#include "forecast/web/grid_views.h"
#include "forecast/web/page_event_log.h"
#include "forecast/web/page_view.h"
#include "forecast/web/page_view_widget.h"
#include "forecast/web/string_grid_model.h"
#include "test_http_server.h"
#include "test_pages.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::forecast;
using namespace nimbra::forecast::test;

TEST(Acquisition, PagesFromTheServerFillTheGridsOfTheTabs)
{
    // The currency address carries its query string. The same string is used to navigate and to
    // look for the DocumentComplete line in the log, so all three must match.
    TestHttpServer server;
    server.route("/towns/26781.htm",
                 {200, "text/html; charset=utf-8", QByteArray::fromStdString(readFixture("weather_moscow.htm")), {}, -1});
    server.route("/currency_base/D_print.aspx?date_req=01/01/2029",
                 {200, "text/html; charset=utf-8", QByteArray::fromStdString(readFixture("currency_2026-12-15.htm")), {},
                  -1});
    // The fixed time of 14 December, 10:30 sets the date in the heading and the stamps in the
    // saved page names checked at the end.
    FixedClock clock({2026, 12, 14, 10, 30, 0});
    ScopedClock scope(clock);
    TempFolder home;
    MemoryLog log;
    MemoryCurrencyLog currencyLog;
    ForecastState state;
    std::string savedForecastFile, forecastTown;
    // The tab widgets below are built on this same state object, so what the stages write into it
    // is what the grids show.
    ForecastStages stages(state, {savedForecastFile, forecastTown}, log, home.path());
    stages.setCurrencyLog(&currencyLog);

    PageView weather("WebBrowser1"), currency("WebBrowser2");
    // Both views log their events under their names. The test later finds the currency view's
    // DocumentComplete line there, prefixed with WebBrowser2.
    logPageEvents(weather, log);
    logPageEvents(currency, log);
    PageViewWidget weatherTab(weather), currencyTab(currency);
    ForecastGridsPanel forecastTab(state);
    StringGridView currencyGridTab(state.currencyGrid, true);
    // The fixed size gives the phrase grid a known viewport. Its column width is checked against
    // that viewport's width: a viewport 900 wide would give 900 / 9 - 1 = 99.
    forecastTab.resize(900, 600);
    forecastTab.show();

    // The start of a run: both addresses, then the download wait.
    weather.navigate(server.url("/towns/26781.htm"));
    currency.navigate(server.url("/currency_base/D_print.aspx?date_req=01/01/2029"));
    // Waits up to 10 s for both loads to finish. The page texts are checked only after that, since
    // a view still loading may show partial text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !weather.isLoading() && !currency.isLoading(); }, 10000));
    EXPECT_TRUE(weatherTab.toPlainText().contains(QStringLiteral("Погода в Москве")));
    EXPECT_TRUE(currencyTab.toPlainText().contains(QStringLiteral("Доллар США")));

    // Only the first saving flag is set here. The test then expects both source pages saved under
    // names stamped with the clock's time.
    SourcePageSaving saving{true, false, false, false};
    EXPECT_TRUE(stages.readCurrencyRates(currency, {}, saving));
    // This is an assert because prepareForecast works from the extracted grid, and none of the
    // checks below would mean anything without it.
    ASSERT_TRUE(stages.extractForecast(weather, {}, saving));
    stages.prepareForecast({});

    EXPECT_EQ(forecastTab.headingLabel()->text(), QStringLiteral("Прогноз погоды в Москве на 14 декабря"));
    const QAbstractItemModel* phrases = forecastTab.phraseGridView()->model();
    // The phrase grid is 10 columns by 7 rows and read-only. Row 0 holds period headings and
    // column 0 holds row names such as the temperature.
    EXPECT_EQ(phrases->columnCount(), 10);
    EXPECT_EQ(phrases->rowCount(), 7);
    EXPECT_EQ(phrases->index(0, 1).data().toString(), QStringLiteral("день 14 дек"));
    EXPECT_EQ(phrases->index(4, 2).data().toString(), QStringLiteral("с-в 2 м/с"));
    EXPECT_EQ(phrases->index(3, 0).data().toString(), QStringLiteral("Температура"));
    EXPECT_FALSE(phrases->flags(phrases->index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_EQ(forecastTab.phraseGridView()->columnWidth(1), forecastTab.phraseGridView()->viewport()->width() / 9 - 1);

    QAbstractItemModel* forecast = forecastTab.forecastGridView()->model();
    EXPECT_EQ(forecast->rowCount(), 9);
    EXPECT_EQ(forecast->index(1, 2).data().toString(), QStringLiteral("Малооблачно"));
    ASSERT_TRUE(forecast->flags(forecast->index(1, 2)) & Qt::ItemIsEditable);
    // Model indexes are (row, column) but StringGrid::cell takes (column, row). So the edit at row
    // 1, column 3 must appear as cell(3, 1).
    EXPECT_TRUE(forecast->setData(forecast->index(1, 3), QStringLiteral("-2"), Qt::EditRole));
    EXPECT_EQ(state.forecastGrid.cell(3, 1), "-2"); // the operator's correction reaches the data

    const QAbstractItemModel* rates = currencyGridTab.model();
    // 35 rows: the rate date row plus 34 currencies. Only the 34 currency rows go to the currency
    // log.
    EXPECT_EQ(rates->rowCount(), 35);
    EXPECT_EQ(rates->index(0, 0).data().toString(), QStringLiteral("15.12.2026"));
    EXPECT_EQ(rates->index(2, 2).data().toString(), QStringLiteral("Доллар США"));
    EXPECT_EQ(rates->index(2, 3).data().toString(), QStringLiteral("91,2345"));
    EXPECT_EQ(currencyLog.rows().size(), 34u);

    EXPECT_TRUE(std::filesystem::exists(home.path() / "14-12-2026 10-30 Weather.htm"));
    EXPECT_TRUE(std::filesystem::exists(home.path() / "14-12-2026 10-30 Currency.htm"));
    EXPECT_TRUE(log.contains("WebBrowser2: DocumentComplete: "
                             + server.url("/currency_base/D_print.aspx?date_req=01/01/2029").toStdString()));
    EXPECT_TRUE(log.contains("Парсинг прогноза закончен"));
}
