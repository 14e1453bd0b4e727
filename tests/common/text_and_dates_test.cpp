#include "common/clock.h"
#include "common/cp1251.h"
#include "common/day_numbers.h"
#include "common/file_stamp.h"
#include "common/log_sink.h"

#include <gtest/gtest.h>

using namespace nimbra;

TEST(Cp1251, RoundTripsEveryAssignedByte)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98)
            all += static_cast<char>(b);
    EXPECT_EQ(utf8ToCp1251(cp1251ToUtf8(all)), all);
    EXPECT_EQ(cp1251ToUtf8("\xcf\xf0\xe8\xe2\xe5\xf2"), "Привет");
    EXPECT_EQ(cp1251ToUtf8("\xb8\xa8\xb9"), "ёЁ№");
}

TEST(Cp1251, UnmappableAndMalformedBecomeReplacement)
{
    EXPECT_EQ(utf8ToCp1251("a€b"), "a\x88" "b");         // the euro sign has a code
    EXPECT_EQ(utf8ToCp1251("a\xe2\x82\xac\xf0\x9f\x98\x80z"), "a\x88?z");  // emoji has none
    EXPECT_EQ(utf8ToCp1251("a\xff\xc3z"), "a??z");
    EXPECT_TRUE(isValidUtf8("Погода 😀"));
    EXPECT_FALSE(isValidUtf8("\xc0\xaf"));             // overlong '/'
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));         // surrogate
    EXPECT_FALSE(isValidUtf8("\xe2\x82"));             // cut short
}

TEST(DayNumbers, CountFromThirtiethOfDecember1899)
{
    struct Case { int y, m, d, number, weekday; } cases[] = {
        {1899, 12, 30, 0, 6}, {1900, 1, 1, 2, 1}, {2026, 12, 14, 46370, 1},
        {2026, 12, 20, 46376, 7}, {2024, 2, 29, 45351, 4}, {2000, 3, 1, 36586, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(dayNumber(c.y, c.m, c.d), c.number);
        const DateTime back = fromDayNumber(c.number);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
        EXPECT_EQ(back.dayOfWeek(), c.weekday);
    }
}

TEST(DateTime, AddSecondsCrossesYearEnd)
{
    const DateTime t{2026, 12, 31, 23, 59, 30, 0};
    EXPECT_EQ(t.addSeconds(45), (DateTime{2027, 1, 1, 0, 0, 15, 0}));
    EXPECT_EQ(t.addSeconds(-86400), (DateTime{2026, 12, 30, 23, 59, 30, 0}));
    EXPECT_EQ(t.addDays(60), (DateTime{2027, 3, 1, 23, 59, 30, 0}));
}

TEST(FileStamp, WritesAndReadsBack)
{
    const DateTime t{2026, 12, 14, 16, 40, 59, 0};
    EXPECT_EQ(fileStamp(t), "14-12-2026 16-40");
    const auto back = parseFileStamp("14-12-2026 16-40 Weather.htm");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (DateTime{2026, 12, 14, 16, 40, 0, 0}));

    for (const char* bad : {"", "14-12-2026 16-4", "31-02-2026 10-00 x", "14.12.2026 16-40", "14-13-2026 10-00",
                            "14-12-2026 24-00", "Weather.htm"})
        EXPECT_FALSE(parseFileStamp(bad)) << bad;
}

TEST(Clock, ScopedClockSetsNowForLogLines)
{
    FixedClock fixed({2026, 12, 14, 9, 5, 7, 0});
    ScopedClock scope(fixed);
    EXPECT_EQ(logLine("Отправка факсов завершена"), "14.12.2026 9:05:07 Отправка факсов завершена");
    fixed.advance(3600 * 15);
    EXPECT_EQ(logTimePrefix(nimbra::now()), "15.12.2026 0:05:07");
}
