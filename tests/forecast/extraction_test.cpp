// Forecast table extraction: locating the stretch, the tokenizer's leftovers,
// the cleaning of cells and the town name.
#include "forecast/forecast_extraction.h"
#include "forecast/page_tokenizers.h"
#include "forecast/stage_texts.h"
#include "reference_tokenizers.h"
#include "test_pages.h"

#include <gtest/gtest.h>

#include <random>

using namespace nimbra::forecast;
using namespace nimbra::forecast::test;

namespace {

// The start of the heading cell that holds the town name.
const std::string defaultSearch = "<td><h1>Погода в ";

// Passes the page and search text through w and uses 3 table ends by default. The year "2026" is
// where header cells' text starts, as the expected grids show.
ForecastTable extract(const std::string& pageUtf8, int tableEnds = 3, const std::string& search = defaultSearch)
{
    return extractForecastTable(w(pageUtf8), w(search), tableEnds, "2026");
}

} // namespace

TEST(ForecastExtraction, EdgeCasesOfTheStretchAndTheTokenizer)
{
    struct Case {
        const char* what;
        std::string page;
        int tableEnds;
        std::string search;
        Rows grid;
    };
    // Opens the table and the row that hold the search text, which start the stretch in most
    // cases.
    const std::string h1 = "<table><tr><td><h1>Погода в Туле</h1></td></tr>";
    // Cell text starts right after the tag name, so a plain td keeps its ">". A td with attributes
    // keeps them, without the leading blank. &deg; is dropped. A \r\n drops the cell text before
    // it; \n alone does not. An image gives its file name, or its alt text if it has one, and an
    // image without a title wipes the cell.
    const Case cases[] = {
        {"search text inside a comment is found all the same",
         "<table><tr><td>x</td></tr></table><!-- <td><h1>Погода в Туле --><table><tr><td>y</td></tr></table>", 1,
         defaultSearch, {{">x"}}},
        {"one table end: the table holding the search text up to its first end",
         h1 + "<tr><td>a</td><td>b</td></tr></table><table><tr><td>other</td></tr></table>", 1, defaultSearch,
         {{"><h1>Погода в Туле</h1>", ""}, {">a", ">b"}}},
        {"a nested table counts as a table and its end as an end",
         h1 + "<tr><td>\r\n<table><tr><td>inner</td></tr></table>\r\n"
              "<table><tr><td>f1</td><td>f2</td></tr></table>\r\n</td></tr></table>",
         3, defaultSearch, {{">f1", ">f2"}}},
        {"with two ends the nested table is the one taken",
         h1 + "<tr><td>\r\n<table><tr><td>inner</td></tr></table>\r\n"
              "<table><tr><td>f1</td><td>f2</td></tr></table>\r\n</td></tr></table>",
         2, defaultSearch, {{">inner"}}},
        {"tags in capitals are not recognised", h1 + "<TR><TD>a</TD><TD>b</TD></TR></table>", 1, defaultSearch,
         {{"><h1>Погода в Туле</h1>"}}},
        {"td without and with attributes", h1 + "<tr><td>+5&deg;</td><td class=\"t\">+5&deg;</td></tr></table>", 1,
         defaultSearch, {{"><h1>Погода в Туле</h1>", ""}, {">+5", "class=\"t\">+5"}}},
        {"a header over two lines keeps its stamp; a broken cell loses its first line",
         h1 + "<tr><th title=\"Local: 2026-12-14 09:00\">Утро<br>\r\n14.12</th><td>первая\r\nвторая</td></tr></table>",
         1, defaultSearch, {{"><h1>Погода в Туле</h1>", ""}, {"2026-12-14 09:00\">Утро 14.12", "вторая"}}},
        {"icons: a file name, an alternative text, an image without title wipes the cell",
         h1 + "<tr><td><img src=\"/i/icons/c3.png\" title=\"Облачно\">, дальше</td>"
              "<td><img src=\"/i/c3.gif\" title=\"x\" alt=\"Облачно\"></td>"
              "<td>до<img src=\"a.gif\">после</td></tr></table>",
         1, defaultSearch, {{"><h1>Погода в Туле</h1>", "", ""}, {"c3.png", "Облачно", "после"}}},
        {"comments, spans, line tags, blanks, commas and full stops",
         h1 + "<tr><td><!-- x -->  <span class=sml>a</span>,<br><br>b. </td></tr></table>", 1, defaultSearch,
         {{"><h1>Погода в Туле</h1>"}, {"> a, b"}}},
        {"a table of header cells only fills column 0",
         "<table><tr><th title=\"Local: 2026-12-14 03:00\">Ночь</th></tr>"
         "<tr><th title=\"Local: 2026-12-14 09:00\">Утро</th></tr></table>",
         1, "Local: 2026", {{"2026-12-14 03:00\">Ночь"}, {"2026-12-14 09:00\">Утро"}}},
        {"a line feed alone does not break a cell", h1 + "<tr><td>одна\nстрока</td></tr></table>", 1, defaultSearch,
         {{"><h1>Погода в Туле</h1>"}, {">одна\nстрока"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ForecastTable t = extract(c.page, c.tableEnds, c.search);
        // An assert, so one failed extraction stops the loop instead of comparing a grid that is
        // not there.
        ASSERT_TRUE(t.ok) << t.failure;
        EXPECT_EQ(t.grid.rowsOfCells(), c.grid);
    }
}

// An empty page and a page without the heading cell fail on the search text. A heading not
// followed by "<table" fails on the table start. A third end that never comes fails on the table
// end. Two ends succeed once a second table closes.
TEST(ForecastExtraction, FailuresNameWhatIsMissing)
{
    struct Case {
        std::string page;
        int tableEnds;
        std::string_view failure;
    } cases[] = {
        {"", 3, texts::searchTextMissing},
        {"<table><tr><td>Погода в Туле</td></tr></table>", 3, texts::searchTextMissing},
        {"<td><h1>Погода в Туле</h1></td><table></table>", 1, texts::tableStartMissing},
        {"<table><tr><td><h1>Погода в Туле</h1></td></tr></table></table>", 3, texts::tableEndMissing},
        {"<table><tr><td><h1>Погода в Туле</h1></td></tr></table> <table></table>", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const ForecastTable t = extract(c.page, c.tableEnds);
        EXPECT_EQ(t.ok, c.failure.empty());
        EXPECT_EQ(t.failure, c.failure);
    }
    // The search text must start before the page's last byte.
    EXPECT_TRUE(extractForecastTable("<table>az/table>", "z", 1, "2026").ok);
    EXPECT_FALSE(extractForecastTable("<table>a/table>z", "z", 1, "2026").ok);
}

// The town is the word after "Погода в " in the title, whatever the case of the tag letters, up to
// a blank or a full stop: "Нижнем Новгороде" gives "Нижнем". Without a closing title tag, or
// without those words, the town is empty.
TEST(ForecastExtraction, TownFromTitle)
{
    const std::pair<std::string, std::string> cases[] = {
        {"<title>Погода в Москве. Прогноз погоды на три дня</title>", "Москве"},
        {"<TITLE>Погода в Туле</TITLE>", "Туле"},
        {"<Title>Погода в Нижнем Новгороде</Title>", "Нижнем"},
        {"<title>Прогноз для Тулы</title>", ""},
        {"<html><body>Погода в Туле</body></html>", ""},
        {"<title>Погода в Туле", ""},
    };
    for (const auto& [page, town] : cases)
        EXPECT_EQ(forecastTown(w(page)), town) << page;
}

TEST(ForecastExtraction, FixturePageGivesTheForecastTable)
{
    const std::string page = savedFixture("weather_moscow.htm");
    EXPECT_EQ(forecastTown(page), "Москве");
    const ForecastTable t = extractForecastTable(page, w(defaultSearch), 3, "2026");
    ASSERT_TRUE(t.ok) << t.failure;
    EXPECT_FALSE(t.overflowed);
    // The fixture's stretch fits the store, giving 8 columns by 13 rows with no overflow.
    EXPECT_EQ(t.grid.columnCount(), 8);
    EXPECT_EQ(t.grid.rowCount(), 13);
    const std::vector<std::string> firstRow = {
        "2026-12-14 03:00\">Ночь 14.12",
        "c3.png",
        "class=\"cltext\">Облачно, небольшой снег",
        "class=\"temp\">-5",
        "class=\"press\">745",
        "class=\"wind\"><dl class=\"wind\"><dt class=\"wind\" title=\"Северо-Западный\">СЗ</dt><dd>3</dd></dl>",
        "class=\"hum\">85",
        "class=\"feel\">-9",
    };
    EXPECT_EQ(t.grid.rowsOfCells()[0], firstRow);
    // cell takes (column, row): column 3, row 4 is a temperature.
    EXPECT_EQ(t.grid.cell(3, 4), "class=\"temp\">-6"); // the comment inside the cell is gone
    EXPECT_EQ(t.grid.cell(0, 5), "2026-12-15 09:00\">Утро 15.12"); // header over two lines
    EXPECT_EQ(t.grid.cell(1, 9), "c4.st.png");
    EXPECT_EQ(t.grid.cell(0, 12), "colspan=\"8\" class=\"note\">Данные обновляются каждые три часа");
}

TEST(ForecastExtraction, CellsBeyondTheStoreAreDroppedAndReported)
{
    std::string wide = "<table><tr><td><h1>Погода в Туле</h1></td>";
    // Cells 1 to 69 follow the heading cell, giving 70 in the row. The store keeps columns 0 to
    // 63, drops the rest and sets overflowed.
    for (int c = 1; c < 70; ++c)
        wide += "<td>" + std::to_string(c) + "</td>";
    wide += "</tr></table>";
    const ForecastTable t = extract(wide, 1);
    ASSERT_TRUE(t.ok);
    EXPECT_TRUE(t.overflowed);
    EXPECT_EQ(t.grid.columnCount(), 64);
    EXPECT_EQ(t.grid.cell(63, 0), ">63");

    std::string many = "<table><tr><td><h1>Погода в Туле</h1></td></tr>";
    for (int i = 0; i < 20; ++i)
        many += "<tr><td>\r\n<table><tr><td>" + std::to_string(i) + "</td></tr></table>\r\n</td></tr>";
    many += "</table>";
    const ForecastTable m = extract(many, 16);
    ASSERT_TRUE(m.ok);
    EXPECT_TRUE(m.overflowed);
    // The outer table is the first "<table", so inner table 14 is the sixteenth. overflowed is
    // reported for this stretch as well.
    EXPECT_EQ(m.grid.cell(0, 0), ">14"); // the sixteenth "<table" of the stretch
}

// The tokenizers' linear-time buffer against the plain reference, on pages
// made of the fragments the tokenizers react to.
TEST(PageTokenizers, AgreeWithThePlainReadingOnRandomPages)
{
    // Fragments the tokenizers react to, including partial tags, bare closing names and each kind
    // of line break, so random joins form edge cases.
    const std::vector<std::string> pieces = {
        "<table", "<table>", " class=\"x\">", "<tr>", "<tr", "<td>", "<td", "</td>", "</th>", "<th title=\"Local: ",
        "<th>", "<img src=\"/a/b.png\" title=\"t\">", "<img>", "</tr>", "</table>", "/table>", "\r\n", "\r", "\n",
        "\t", " ", "2026", "-12-14 03:00\">", "title=", "Local:", ">", "<", "x", "Облачно", "/", "td>", "<t",
        "/td", "/th", "/tr", "/table", "2026/td\r\n"};
    // A fixed seed makes every run build the same pages, so a page printed on a failure reproduces
    // it.
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        std::string page;
        // Each page has 1 to 60 pieces, and the same page is checked against both reference
        // readings.
        const int length = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i)
            page += pieces[random() % pieces.size()];
        page = w(page);
        ASSERT_TRUE(reference::sameStore(tokenizeForecastTables(page, "2026"), reference::forecastTables(page, "2026")))
            << page;
        ASSERT_TRUE(reference::sameStore(tokenizeCurrencyTables(page), reference::currencyTables(page))) << page;
    }
}
