// The currency page (rate date, table, cleaning) and the currency block.
#include "forecast/currency_block.h"
#include "forecast/currency_page.h"
#include "forecast/stage_texts.h"
#include "common/day_numbers.h"
#include "test_pages.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::forecast;
using namespace nimbra::forecast::test;

namespace {

// Written in UTF-8; parse passes both the page and this text through w before parsing.
const std::string search = "Центральный банк Российской Федерации установил с";

CurrencyTable parse(const std::string& pageUtf8, int tableEnds = 4)
{
    return parseCurrencyPage(w(pageUtf8), w(search), tableEnds);
}

// Fills the numeric code with "000" and parses the rate text. The rate must be a valid money text,
// because the result is dereferenced unchecked.
CurrencyRecord record(const std::string& getAt, int day, const std::string& code, int units, const char* rate,
                      const std::string& name)
{
    return {getAt, day, "000", code, units, *parseMoney(rate), name};
}

} // namespace

TEST(CurrencyPage, FixturePageGivesRateDateAndThirtyFourCurrencies)
{
    // Four table ends are passed for the saved fixture.
    const CurrencyTable t = parseCurrencyPage(savedFixture("currency_2026-12-15.htm"), w(search), 4);
    ASSERT_TRUE(t.ok) << t.failure;
    EXPECT_EQ(t.rateDate, (RateDate{2026, 12, 15}));
    EXPECT_EQ(t.grid.columnCount(), 5);
    // 5 columns: numeric code, letter code, units, name, rate. The 35 rows are the header row,
    // stored as empty cells, plus 34 currencies.
    EXPECT_EQ(t.grid.rowCount(), 35);
    EXPECT_EQ(t.grid.rowsOfCells()[0], std::vector<std::string>(5)); // header cells are not stored
    EXPECT_EQ(t.grid.rowsOfCells()[1], (std::vector<std::string>{"036", "AUD", "1", "Австралийский доллар", "58,1234"}));
    EXPECT_EQ(t.grid.rowsOfCells()[4], (std::vector<std::string>{"974", "BYR", "10000", "Белорусских рублей", "28,7301"}));
    // currencyRows skips the header row, so 34 rows remain.
    const auto rows = currencyRows(t.grid);
    ASSERT_EQ(rows.size(), 34u);
    EXPECT_EQ(rows[28].valName, "Фунт стерлингов Соединенного королевства");
}

TEST(CurrencyPage, EdgeCases)
{
    struct Case {
        const char* what;
        std::string page;
        int tableEnds;
        bool ok;
        std::string_view failure;
        RateDate date;
        Rows grid;
    };
    // The search text followed by a date, which becomes the rate date.
    const std::string sentence = search + " 15.12.2026 следующие курсы";
    // Each case's expected grid shows a cleaning rule. &nbsp; vanishes inside a number and bold
    // tags are stripped. Upper-case TR and TD are ignored, so only "1" is read. A \r\n drops the
    // cell text before it, keeping "США". A td with attributes keeps part of their text. The
    // failures cover a missing or impossible date, a missing search text, no table after the
    // sentence, and fewer table ends than asked for.
    const Case cases[] = {
        {"the date and one table", sentence + "<table><tr><td>840</td><td>91,2345</td></tr></table>", 1, true, {},
         {2026, 12, 15}, {{"840", "91,2345"}}},
        {"non-breaking spaces inside a number, bold text",
         sentence + "<table><tr><td>1&nbsp;000</td><td><b>91,2345</b></td></tr></table>", 1, true, {}, {2026, 12, 15},
         {{"1000", "91,2345"}}},
        {"upper-case tags are not recognised",
         sentence + "<table><tr><td>1</td></tr><TR><TD>2</TD></TR></table>", 1, true, {}, {2026, 12, 15}, {{"1"}}},
        {"a line break empties the cell text",
         sentence + "<table><tr><td>Доллар\r\nСША</td></tr></table>", 1, true, {}, {2026, 12, 15}, {{"США"}}},
        {"a td with attributes and a title", sentence + "<table><tr><td title=\"x\" class=\"y\">5</td></tr></table>", 1,
         true, {}, {2026, 12, 15}, {{"=\"x\" class=\"y\">5"}}},
        {"no date after the search text", search + " сегодня <table><tr><td>1</td></tr></table>", 1, false, {}, {}, {}},
        {"a day that does not exist", search + " 31.02.2026 <table></table>", 1, false, {}, {}, {}},
        {"no search text", "<table><tr><td>1</td></tr></table>", 1, false, texts::searchTextMissing, {}, {}},
        {"no table after the sentence", "<table></table>" + sentence, 1, false, texts::tableStartMissing,
         {2026, 12, 15}, {}},
        {"too few table ends", sentence + "<table><tr><td>1</td></tr></table>", 2, false, texts::tableEndMissing,
         {2026, 12, 15}, {}},
    };
    // failure is compared in every case, so a successful parse must leave it empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CurrencyTable t = parse(c.page, c.tableEnds);
        EXPECT_EQ(t.ok, c.ok);
        EXPECT_EQ(t.failure, c.failure);
        // The date and grid are checked only on success. "no table after the sentence" parses a
        // date yet still fails.
        if (c.ok) {
            EXPECT_EQ(t.rateDate, c.date);
            EXPECT_EQ(t.grid.rowsOfCells(), c.grid);
        }
    }
}

TEST(CurrencyBlock, LatestFetchAgainstThePreviousDate)
{
    const int d13 = dayNumber(2026, 12, 13), d14 = dayNumber(2026, 12, 14);
    MemoryCurrencyLog log;
    // JPY is logged but never appears: the block shows only BYR, USD, EUR, UAH and GBP, always in
    // that order, whatever the log's order.
    for (const auto& [code, units, rate, name] : std::vector<std::tuple<std::string, int, const char*, std::string>>{
             {"USD", 1, "91,1111", "Доллар США"},
             {"EUR", 1, "98,7654", "Евро"},
             {"GBP", 1, "115,5", "Фунт стерлингов Соединенного королевства"},
             {"BYR", 10000, "28,7001", "Белорусских рублей"},
             {"UAH", 10, "24,9", "Украинских гривен"},
             {"JPY", 100, "60,4826", "Японских иен"}})
        log.append(record("2026-12-13 08:00:05", d13, code, units, rate, name));
    // An early fetch of the 14th, superseded by the later one of the same day.
    log.append(record("2026-12-14 07:00:00", d14, "USD", 1, "1", "Доллар США"));
    // The 09:30 fetch of the 14th is the latest. The 07:00 fetch, with USD at "1", plays no part
    // in the block.
    for (const auto& [code, units, rate, name] : std::vector<std::tuple<std::string, int, const char*, std::string>>{
             {"GBP", 1, "115,4321", "Фунт стерлингов Соединенного королевства"},
             {"USD", 1, "91,2345", "Доллар США"},
             {"EUR", 1, "98,7654", "Евро"},
             {"UAH", 10, "24,8642", "Украинских гривен"},
             {"BYR", 10000, "28,7301", "Белорусских рублей"}})
        log.append(record("2026-12-14 09:30:00", d14, code, units, rate, name));

    // Row 6 is filled beforehand to show that the block writes only rows 0 to 5.
    StringGrid grid(5, 35);
    grid.setCell(0, 6, "бank row six stays");
    buildCurrencyBlock(log, grid);
    // The columns are units, letter code, name, latest rate, previous rate, change. USD: 91,2345 -
    // 91,1111 = +0,1234. GBP: 115,4321 - 115,5 = -0,0679. An unchanged rate (EUR) leaves the
    // change empty. The long pound name is shortened in the block.
    const Rows block = {
        {"14.12.2026", "", "", "", "13.12.2026", ""},
        {"10000", "BYR", "Белорусских рублей", "28,7301", "28,7001", "(+0,03)"},
        {"1", "USD", "Доллар США", "91,2345", "91,1111", "(+0,1234)"},
        {"1", "EUR", "Евро", "98,7654", "98,7654", ""},
        {"10", "UAH", "Украинских гривен", "24,8642", "24,9", "(-0,0358)"},
        {"1", "GBP", "Фунт стерлингов", "115,4321", "115,5", "(-0,0679)"},
    };
    const auto rows = grid.rowsOfCells();
    EXPECT_EQ(Rows(rows.begin(), rows.begin() + 6), block);
    EXPECT_EQ(grid.cell(0, 6), "бank row six stays");
}

TEST(CurrencyBlock, MissingDatesAndCurrenciesLeaveNoForeignRows)
{
    // An empty log: both dates empty, the five rows emptied.
    StringGrid grid(5, 8);
    // Every cell starts as "bank". With an empty log, rows 0 to 5 are emptied except columns 1 to
    // 3 of row 0, and row 6 is untouched.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 5; ++c)
            grid.setCell(c, r, "bank");
    MemoryCurrencyLog empty;
    buildCurrencyBlock(empty, grid);
    for (int r = 0; r <= 5; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(grid.cell(c, r), r == 0 && c >= 1 && c <= 3 ? "bank" : "") << c << "," << r;
    EXPECT_EQ(grid.cell(0, 6), "bank");

    // One date only, and a currency gone since the previous date.
    MemoryCurrencyLog log;
    const int d1 = dayNumber(2026, 12, 14), d2 = dayNumber(2026, 12, 15);
    log.append(record("2026-12-14 08:00:00", d1, "BYR", 10000, "28", "Белорусских рублей"));
    log.append(record("2026-12-14 08:00:00", d1, "USD", 1, "91", "Доллар США"));
    // With one date only, the previous-date cell and the previous rates stay empty. BYR fills row
    // 1 and USD row 2.
    buildCurrencyBlock(log, grid);
    EXPECT_EQ(grid.cell(0, 0), "14.12.2026");
    EXPECT_EQ(grid.cell(4, 0), "");
    EXPECT_EQ(grid.cell(2, 2), "Доллар США");
    EXPECT_EQ(grid.cell(4, 2), "");

    // On the 15th only USD is fetched. The block lists just the currencies of the latest fetch,
    // packed from row 1: BYR drops out, USD moves up, and row 2 is emptied. Change: 92,5 - 91 =
    // +1,5.
    log.append(record("2026-12-15 08:00:00", d2, "USD", 1, "92,5", "Доллар США"));
    buildCurrencyBlock(log, grid);
    EXPECT_EQ(grid.rowsOfCells()[1], (std::vector<std::string>{"1", "USD", "Доллар США", "92,5", "91", "(+1,5)"}));
    EXPECT_EQ(grid.rowsOfCells()[2], std::vector<std::string>(6));
}

TEST(CurrencyBlock, TextsOfAmounts)
{
    // Zeros are padded to four decimals only after a dot: 92.5 becomes 92.5000. Comma texts, whole
    // numbers and longer fractions stay as they are.
    EXPECT_EQ(extendRateText("92.5"), "92.5000");
    EXPECT_EQ(extendRateText("92.12345"), "92.12345");
    EXPECT_EQ(extendRateText("92,5"), "92,5");
    EXPECT_EQ(extendRateText("92"), "92");
    // Money counts ten-thousandths. 1234 gives +0,1234 and -500 gives -0,05, with trailing zeros
    // dropped. Zero gives an empty text and -1000000 gives -100, with no comma.
    EXPECT_EQ(changeText(Money{1234}), "(+0,1234)");
    EXPECT_EQ(changeText(Money{-500}), "(-0,05)");
    EXPECT_EQ(changeText(Money{0}), "");
    EXPECT_EQ(changeText(Money{-1'000'000}), "(-100)");

    // Either a comma or a dot is accepted and outer blanks are trimmed. Fractions round to four
    // places: 1,23456 gives 12346. Empty text, an inner space, a dash, a lone comma and two
    // separators are all refused.
    const std::pair<const char*, std::optional<std::int64_t>> parsed[] = {
        {"92,5000", 925000}, {"92.5", 925000}, {" 7 ", 70000}, {"-0,05", -500}, {"1,23456", 12346},
        {"", std::nullopt},  {"1 000", std::nullopt}, {"—", std::nullopt}, {",", std::nullopt}, {"1,2,3", std::nullopt},
    };
    for (const auto& [text, value] : parsed) {
        const auto money = parseMoney(text);
        EXPECT_EQ(money ? std::optional(money->tenThousandths) : std::nullopt, value) << text;
    }
}
