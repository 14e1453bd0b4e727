// The currency stage and block on the `Curr` table of the data engine, read
// back by an independent dBASE reader.
#include "../data/data_test_support.h"
#include "common/clock.h"
#include "common/log_sink.h"
#include "common/day_numbers.h"
#include "data/database.h"
#include "data/tables.h"
#include "forecast/curr_table.h"
#include "forecast/currency_block.h"
#include "forecast/forecast_stages.h"
#include "test_pages.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::forecast;
using namespace nimbra::forecast::test;

namespace {

// A DocumentSource that serves a fixture's bytes as an already loaded HTML page. It holds nothing
// in flight, so stopLoading has nothing to do.
class PageSource : public DocumentSource {
public:
    explicit PageSource(const std::string& fixture) : bytes_(readFixture(fixture)) {}
    void stopLoading() override {}
    PageDocument currentDocument() const override { return {bytes_, "text/html; charset=utf-8"}; }

private:
    std::string bytes_;
};

} // namespace

TEST(CurrTable, FetchesAreStoredAndTheBlockReadsTheLatestAgainstThePrevious)
{
    TempFolder home;
    FixedClock clock({2026, 12, 14, 8, 0, 0});
    ScopedClock scope(clock);
    data::Database db(home.path());
    // The Curr table must exist before CurrTable works on it, since this test creates it from the
    // kCurr definition.
    db.createTable(data::kCurr.name, data::kCurr.columns);
    CurrTable curr(db);
    MemoryLog log;
    ForecastState state;
    std::string savedForecastFile, forecastTown;
    ForecastStages stages(state, {savedForecastFile, forecastTown}, log, home.path());
    // With CurrTable as the currency log, every fetch of the stage is appended to the Curr table
    // in the database.
    stages.setCurrencyLog(&curr);

    PageSource before("currency_2026-12-14.htm"), today("currency_2026-12-15.htm");
    ASSERT_TRUE(stages.readCurrencyRates(before, {}, {}));
    clock.set({2026, 12, 15, 7, 0, 0});
    ASSERT_TRUE(stages.readCurrencyRates(today, {}, {}));
    clock.set({2026, 12, 15, 9, 30, 0});
    ASSERT_TRUE(stages.readCurrencyRates(today, {}, {})); // a second fetch of the same rates
    // The fixture for the 14th gives 7 rows and each fetch of the 15th gives 34. The repeated
    // fetch is stored again, not merged, so the total is 75.
    EXPECT_EQ(db.queryValue("select count(*) from Curr").toInt(), 7 + 34 + 34);

    // The block compares the latest fetch (the 15th at 09:30) with the latest fetch of an earlier
    // day (the 14th at 08:00).
    stages.buildCurrencyBlock();
    const Rows block = {
        {"15.12.2026", "", "", "", "14.12.2026", ""},
        {"10000", "BYR", "Белорусских рублей", "28,7301", "28,7001", "(+0,03)"},
        {"1", "USD", "Доллар США", "91,2345", "91,1111", "(+0,1234)"},
        {"1", "EUR", "Евро", "98,7654", "98,7654", ""},
        {"10", "UAH", "Украинских гривен", "24,8642", "24,9", "(-0,0358)"},
        {"1", "GBP", "Фунт стерлингов", "115,4321", "115,5", "(-0,0679)"},
    };
    const Rows grid = state.currencyGrid.rowsOfCells();
    // Only the first six rows are compared: the row of the two dates and the five block
    // currencies.
    EXPECT_EQ(Rows(grid.begin(), grid.begin() + 6), block);

    // The same answers as the in-memory log, fetch by fetch.
    EXPECT_EQ(curr.latestFetch(), (CurrencyFetch{dayNumber(2026, 12, 15), "2026-12-15 09:30:00"}));
    EXPECT_EQ(curr.latestFetchBefore(dayNumber(2026, 12, 15)), (CurrencyFetch{dayNumber(2026, 12, 14), "2026-12-14 08:00:00"}));
    // Nothing was fetched before the 14th, so there is no earlier fetch.
    EXPECT_EQ(curr.latestFetchBefore(dayNumber(2026, 12, 14)), std::nullopt);

    // A name with an apostrophe is a value like any other.
    curr.append({"2026-12-16 08:00:00", dayNumber(2026, 12, 16), "840", "USD", 1, *parseMoney("92"), "Доллар 'США'"});
    const auto rates = curr.ratesOf(*curr.latestFetch(), blockCurrencies);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].valName, "Доллар 'США'");
    // The table is closed so that everything is written out before a separate reader opens
    // Curr.dbf.
    db.closeTable("Curr");

    const dbftest::PeerTable peer = dbftest::readWithDbfread(home.path() / "Curr.dbf");
    // 75 stored rows plus the row of the 16th give 76. Index 17 skips the 7 rows of the 14th and
    // lands on the tenth row of the 07:00 fetch. The rate is stored with a decimal point, unlike
    // the page's comma.
    ASSERT_EQ(peer.rows.size(), 76u);
    EXPECT_EQ(peer.rows[7 + 10], "2026-12-15 07:00:00|2026-12-15|840|USD|1|91.2345|Доллар США");
}
