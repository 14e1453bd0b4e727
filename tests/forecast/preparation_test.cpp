// Forecast preparation: column detection, trailing rows, slots that have
// begun, the heading, the phrase grid and its wording, Deviate.
#include "forecast/deviation.h"
#include "forecast/forecast_extraction.h"
#include "forecast/forecast_preparation.h"
#include "test_pages.h"

#include <gtest/gtest.h>

#include <map>

using namespace nimbra;
using namespace nimbra::forecast;
using namespace nimbra::forecast::test;

namespace {

// One slot row as the extraction leaves it.
struct Slot {
    // The date cell runs on to the label, so cells() appends the rest of a real cell after this
    // text.
    std::string date; // "2026-12-14 03:00"
    std::string cloud = "Облачно";
    std::string temp = "-5";
    std::string pressure = "745";
    std::string wind = "СЗ";
    std::string windTitle = "Северо-Западный";
    std::string speed = "3";
    std::string humidity = "85";
};

// Builds one row in the extraction's shape: the date cell, an icon, then cells tagged by class c,
// t, p, w and h for cloud, temperature, pressure, wind and humidity, and a feels-like cell last;
// preparation finds the columns by these texts.
std::vector<std::string> cells(const Slot& s)
{
    return {s.date + "\">Ночь",
            "c3.png",
            "class=\"c\">" + s.cloud,
            "class=\"t\">" + s.temp,
            "class=\"p\">" + s.pressure,
            "class=\"w\"><dl class=\"w\"><dt class=\"w\" title=\"" + s.windTitle + "\">" + s.wind + "</dt><dd>" + s.speed
                + "</dd></dl>",
            "class=\"h\">" + s.humidity,
            "class=\"f\">-9"};
}

StringGrid slotGrid(const std::vector<Slot>& slots)
{
    Rows rows;
    for (const auto& s : slots)
        rows.push_back(cells(s));
    return gridOf(rows);
}

// Slot i falls on the day i / hours.size() after the start, at hours[i % hours.size()]. With four
// hours and a count of 8, that is 03, 09, 15 and 21 on the 14th, then the same four on the 15th;
// addDays carries the date over the ends of months and years.
std::vector<Slot> slotsFrom(int year, int month, int day, int count, const std::vector<int>& hours = {3, 9, 15, 21})
{
    std::vector<Slot> out;
    for (int i = 0; i < count; ++i) {
        DateTime d = DateTime{year, month, day}.addDays(i / static_cast<int>(hours.size()));
        // 32 bytes is ample for the 16 characters of "yyyy-mm-dd hh:00".
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:00", d.year, d.month, d.day,
                      hours[i % hours.size()]);
        // Aggregate initialization sets only the date; the other fields keep their defaults.
        out.push_back(Slot{text});
    }
    return out;
}

struct Prepared {
    std::string heading;
    StringGrid forecast;
    StringGrid phrases;
};

// The grid is taken by value and moved into the result, where prepareForecast rewrites it and
// fills a fresh phrase grid in place. Its return value is the heading, whose town comes from the
// town argument.
Prepared prepare(StringGrid grid, DateTime now, Deviation* deviation = nullptr, std::string town = "Туле")
{
    Prepared p{{}, std::move(grid), phraseGridWithCaptions()};
    p.heading = prepareForecast(p.forecast, p.phrases, {town, deviation, now});
    return p;
}

} // namespace

TEST(ForecastPreparation, FixturePageAtHalfPastTen)
{
    const ForecastTable t =
        extractForecastTable(savedFixture("weather_moscow.htm"), w("<td><h1>Погода в "), 3, "2026");
    ASSERT_TRUE(t.ok);
    // The town passed in is the one read from the same page.
    const Prepared p = prepare(t.grid, {2026, 12, 14, 10, 30}, nullptr, forecastTown(savedFixture("weather_moscow.htm")));

    EXPECT_EQ(p.heading, "Прогноз погоды в Москве на 14 декабря");
    const Rows phrases = {
        {"", "день 14 дек", "вечер 14 дек", "ночь 15 дек", "утро 15 дек", "день 15 дек", "вечер 15 дек", "ночь 16 дек", "утро 16 дек", ""},
        {"Облачность", "мало- обл.", "пасм.", "пасм.", "мало- обл.", "ясно", "мало- обл.", "обла чно", "пасм.", ""},
        {"Осадки", "", "снег", "", "", "", "", "небольшой снег", "", ""},
        {"Температура", "-1", "-3", "-6", "-8", "-4", "-7", "-9", "-5", ""},
        {"Ветер", "с 2 м/с", "с-в 2 м/с", "в 1 м/с", "ю-в 2 м/с", "ю 5 м/с", "ю-з 4 м/с", "з 6 м/с", "с-з 7 м/с", ""},
        {"Давление", "747", "748", "750", "752", "753", "751", "749", "744", ""},
        {"Влажность", "71%", "90%", "92%", "80%", "64%", "75%", "88%", "97%", ""},
    };
    // Seven lines by ten columns: the captions first, then eight slots, then an empty last column.
    EXPECT_EQ(p.phrases.rowsOfCells(), phrases);

    ASSERT_EQ(p.forecast.columnCount(), 9);
    ASSERT_EQ(p.forecast.rowCount(), 9);
    // Row 0 of the prepared forecast grid is empty, and the slots fill rows 1 to 8.
    EXPECT_EQ(p.forecast.rowsOfCells()[0], std::vector<std::string>(9));
    // The first slot is 15:00 because the earlier ones had begun by 10:30; cloud and wind cells
    // are rewritten to plain text, while the date cell keeps its raw form.
    const std::vector<std::string> firstSlot = {"2026-12-14 15:00\">День 14.12", "c2.png", "Малооблачно", "-1", "747",
                                                "с 2 м/с", "71", "-3", "c2.png"};
    EXPECT_EQ(p.forecast.rowsOfCells()[1], firstSlot);
}

// The cloud text before a comma is shortened, what follows the comma becomes precipitation, and
// "без осадков" alone yields nothing. Text with no known form is kept whole, and a "c4.st" mark
// with no comma keeps the text and adds "возм. гроза".
TEST(ForecastPreparation, CloudinessAndPrecipitationWording)
{
    const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
        {"Облачно, небольшой дождь", {"обла чно", "небольшой дождь"}},
        {"Пасмурно, без осадков", {"пасм.", ""}},
        {"Ясно", {"ясно", ""}},
        {"Слабая облачность, снег", {"мало- обл.", "снег"}},
        {"Малооблачно", {"мало- обл.", ""}},
        {"Переменная облачность", {"Переменная облачность", ""}},
        {"Пасмурно c4.st", {"Пасмурно c4.st", "возм. гроза"}},
        {"Пасмурно, без осадков c4.st", {"пасм.", "без осадков c4.st"}},
        {"Облачно,", {"обла чно", ""}},
    };
    for (const auto& [cloud, expected] : cases) {
        auto slots = slotsFrom(2026, 12, 14, 8);
        slots[0].cloud = cloud;
        // At midnight with eight slots none is dropped, so slots[0] is phrase column 1.
        const Prepared p = prepare(slotGrid(slots), {2026, 12, 14, 0, 0});
        // cell takes the column, here slot 1, then the line: 1 for cloudiness, 2 for
        // precipitation.
        EXPECT_EQ(p.phrases.cell(1, 1), expected.first) << cloud;
        EXPECT_EQ(p.phrases.cell(1, 2), expected.second) << cloud;
    }
}

// 100 becomes 99, while 0 and text that is not a number become 1; every other value keeps its
// number with a percent sign.
TEST(ForecastPreparation, HumidityIsKeptBetweenOneAndNinetyNine)
{
    const std::pair<std::string, std::string> cases[] = {
        {"100", "99%"}, {"0", "1%"}, {"нет", "1%"}, {"55", "55%"}, {"99", "99%"}, {"1", "1%"}};
    for (const auto& [humidity, shown] : cases) {
        auto slots = slotsFrom(2026, 12, 14, 8);
        slots[1].humidity = humidity; // the humidity column is found in the first row
        const Prepared p = prepare(slotGrid(slots), {2026, 12, 14, 0, 0});
        EXPECT_EQ(p.phrases.cell(2, 6), shown) << humidity;
    }
}

TEST(ForecastPreparation, ColumnsAreFoundByTheirTextsButNeverInTheLastColumn)
{
    // Humidity only in the last column: no humidity line, and the others stay.
    Rows rows;
    for (const auto& s : slotsFrom(2026, 12, 14, 8)) {
        auto c = cells(s);
        c.pop_back(); // without the feels-like column, humidity is the last one
        rows.push_back(c);
    }
    Prepared p = prepare(gridOf(rows), {2026, 12, 14, 0, 0});
    // The humidity line is empty, while pressure and wind, found in earlier columns, are still
    // filled.
    EXPECT_EQ(p.phrases.cell(1, 6), "");
    EXPECT_EQ(p.phrases.cell(1, 5), "745");
    EXPECT_EQ(p.phrases.cell(1, 4), "с-з 3 м/с");

    // A grid with no wind, pressure or temperature columns leaves those lines empty.
    Rows bare;
    for (const auto& s : slotsFrom(2026, 12, 14, 8))
        bare.push_back({s.date + "\">", "class=\"c\">Ясно", "x"});
    p = prepare(gridOf(bare), {2026, 12, 14, 0, 0});
    for (int line = 3; line <= 6; ++line)
        EXPECT_EQ(p.phrases.cell(1, line), "") << line;
    // The cloud line still works on its own.
    EXPECT_EQ(p.phrases.cell(1, 1), "ясно");
}

// The rewritten cell is a lowercase, hyphenated direction mark, the speed and " м/с"; a cell with
// neither mark nor speed still yields the spaces and the unit.
TEST(ForecastPreparation, WindDirectionsAndMissingMarks)
{
    const std::pair<std::string, std::string> cases[] = {
        {"<dl class=\"w\"><dt class=\"w\" title=\"Северо-Западный\">СЗ</dt><dd>3</dd></dl>", "с-з 3 м/с"},
        {"<dl class=\"w\"><dt class=\"w\" title=\"Южный\">Ю</dt><dd>5</dd></dl>", "ю 5 м/с"},
        {"<dl class=\"w\"><dt class=\"w\" title=\"Северо-Восточный\">СВ</dt><dd>2</dd></dl>", "с-в 2 м/с"},
        {"<dl class=\"w\"><dt class=\"w\" title=\"Юго-Западный\">ЮЗ</dt><dd>4</dd></dl>", "ю-з 4 м/с"},
        {"<dl class=\"w\"><dt class=\"w\" title=\"x\">ССЗ</dt><dd>4</dd></dl>", "с-С 4 м/с"},
        {"<dl class=\"w\"><dt class=\"w\" title=\"x\">штиль</dt></dl>", "ш-т  м/с"},
        {"xxСЗ<dd>7", "с-з 7 м/с"},
        {"", "  м/с"},
        {"\">", "  м/с"},
    };
    // rewriteWindCell works on Windows-1251 text, so the input is converted with w and the result
    // converted back for comparison.
    for (const auto& [cell, shown] : cases)
        EXPECT_EQ(cp1251ToUtf8(rewriteWindCell(w(cell))), shown) << cell;
}

// While more than eight slots remain, each slot at the front whose start has passed is dropped.
// With 12 slots from 03:00 on the 14th and now at 10:30, 03:00 and 09:00 go and 15:00 leads. At
// 12:00 on the 15th six slots have begun, but only four can go, which leaves 03:00 on the 15th
// first.
TEST(ForecastPreparation, SlotsThatHaveBegunGiveWayWhileMoreThanEightRemain)
{
    struct Case {
        DateTime now;
        int slots;
        std::string first, last;
    } cases[] = {
        {{2026, 12, 14, 10, 30}, 12, "день 14 дек", "утро 16 дек"},
        {{2026, 12, 14, 15, 0}, 12, "день 14 дек", "утро 16 дек"},   // 15:00 has not begun before 15:00
        {{2026, 12, 14, 15, 0, 1}, 12, "вечер 14 дек", "день 16 дек"},
        {{2026, 12, 15, 12, 0}, 12, "ночь 15 дек", "вечер 16 дек"}, // only eight left at most
        {{2026, 12, 14, 10, 30}, 8, "ночь 14 дек", "вечер 15 дек"},  // exactly eight: none dropped
    };
    for (const auto& c : cases) {
        const Prepared p = prepare(slotGrid(slotsFrom(2026, 12, 14, c.slots)), c.now);
        EXPECT_EQ(p.phrases.cell(1, 0), c.first);
        // Column 8 is the eighth slot kept; its label shows where the window ends.
        EXPECT_EQ(p.phrases.cell(8, 0), c.last);
    }
}

TEST(ForecastPreparation, OnTheLastDayOfTheYearRowsOfTheNextYearAreDropped)
{
    // 31 December 2026 and three days of the next year, four slots a day.
    const Prepared p = prepare(slotGrid(slotsFrom(2026, 12, 31, 16)), {2026, 12, 31, 2, 0});
    EXPECT_EQ(p.heading, "Прогноз погоды в Туле на 31 декабря");
    // The header row plus eight slot rows.
    EXPECT_EQ(p.forecast.rowCount(), 9);
    const std::vector<std::string> labels = {"ночь 31 дек", "утро 31 дек", "день 31 дек", "вечер 31 дек",
                                             "ночь 1 янв",  "утро 1 янв",  "день 1 янв",  "вечер 1 янв"};
    for (int slot = 1; slot <= 8; ++slot)
        EXPECT_EQ(p.phrases.cell(slot, 0), labels[slot - 1]);
}

// Hours 04, 10, 16 and 22 map to ночь, утро, день and вечер, and noon gives no word. A
// single-digit hour is read, and months become short Russian names.
TEST(ForecastPreparation, TimeMarkersAndMonthNames)
{
    const std::pair<std::string, std::string> cases[] = {
        {"2026-01-05 04:00", "ночь 5 янв"}, {"2026-02-10 10:00", "утро 10 фев"}, {"2026-03-01 16:00", "день 1 мар"},
        {"2026-04-30 22:00", "вечер 30 апр"}, {"2026-05-09 12:00", "9 май"},     {"2026-06-15 3:00", "ночь 15 июн"},
        {"2026-07-01 09:00", "утро 1 июл"}, {"2026-08-02 09:00", "утро 2 авг"}, {"2026-09-03 09:00", "утро 3 сен"},
        {"2026-10-04 09:00", "утро 4 окт"}, {"2026-11-13 09:00", "утро 13 ноя"}, {"2026-12-21 21:00", "вечер 21 дек"},
    };
    for (const auto& [date, label] : cases) {
        auto slots = slotsFrom(2026, 1, 1, 8);
        slots[0].date = date;
        const Prepared p = prepare(slotGrid(slots), {2026, 1, 1, 0, 0});
        EXPECT_EQ(p.phrases.cell(1, 0), label) << date;
    }
}

// The draws cover exactly the six values from -3 to 2. With 6000 draws each value is expected
// about 1000 times, so each must appear more than 800 times.
TEST(ForecastPreparation, DeviationShiftsPressureAndHumidityByMinusThreeToTwo)
{
    SeededDeviation generator(7);
    std::map<int, int> seen;
    for (int i = 0; i < 6000; ++i)
        ++seen[generator.draw()];
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen.begin()->first, -3);
    EXPECT_EQ(seen.rbegin()->first, 2);
    for (const auto& [value, count] : seen)
        EXPECT_GT(count, 800) << value;

    // The same seed gives the same phrases; draws go pressure, humidity, slot by slot.
    SeededDeviation a(42), b(42), order(42);
    const Prepared first = prepare(slotGrid(slotsFrom(2026, 12, 14, 8)), {2026, 12, 14, 0, 0}, &a);
    const Prepared second = prepare(slotGrid(slotsFrom(2026, 12, 14, 8)), {2026, 12, 14, 0, 0}, &b);
    EXPECT_EQ(first.phrases, second.phrases);
    for (int slot = 1; slot <= 8; ++slot) {
        EXPECT_EQ(first.phrases.cell(slot, 5), std::to_string(745 + order.draw()));
        EXPECT_EQ(first.phrases.cell(slot, 6), std::to_string(85 + order.draw()) + "%");
    }
}

TEST(ForecastPreparation, DateCellsWithoutADateStopThePreparation)
{
    auto slots = slotsFrom(2026, 12, 14, 8);
    // Text with no date throws instead of producing a label.
    slots[0].date = "завтра";
    EXPECT_THROW(prepare(slotGrid(slots), {2026, 12, 14, 0, 0}), ForecastDateError);

    slots = slotsFrom(2026, 12, 14, 8);
    // Month 13 is rejected as well.
    slots[3].date = "2026-13-14 09:00";
    EXPECT_THROW(prepare(slotGrid(slots), {2026, 12, 14, 0, 0}), ForecastDateError);

    // Fewer than eight slots: the columns without a slot stay empty.
    const Prepared p = prepare(slotGrid(slotsFrom(2026, 12, 14, 3)), {2026, 12, 14, 0, 0});
    EXPECT_EQ(p.phrases.cell(3, 0), "день 14 дек");
    for (int line = 0; line < 7; ++line)
        EXPECT_EQ(p.phrases.cell(4, line), "") << line;
}
