/*
 * Checks the tick clock and the trigger table. Seconds convert to ticks at about 18.2 per second,
 * and timer expiry still holds when the 32-bit counter wraps. Trigger handles are multiples of
 * eight; a status watch's handle adds an offset for the kind being watched. The tests also cover
 * the lifecycle: dropping and clearing handles, reusing slots once the counter runs out, and
 * arming timers, which fire once.
 */
#include "faxsend/tick.h"
#include "faxsend/trigger_table.h"

#include "common/fax_codes.h"

#include <gtest/gtest.h>

using namespace nimbra::fax;

TEST(Ticks, ConvertSecondsBothWays)
{
    // Worked values: 60 s gives 1092 ticks and 10 s gives 182, so 1 s gives 18 and 3 s gives 54.
    // Each pair must also convert back, so 18 ticks read as 1 s and 1092 read as 60.
    struct Case { std::uint32_t seconds; Tick ticks; } cases[] = {{60, 1092}, {10, 182}, {1, 18}, {3, 54}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(secondsToTicks(c.seconds), c.ticks) << c.seconds;
        EXPECT_EQ(ticksToSeconds(c.ticks), c.seconds) << c.ticks;
    }
}

TEST(Ticks, TimersExpireAcrossTheCounterWrap)
{
    // A timer counts as expired only once now is strictly past the expiry tick. Equal ticks do not
    // count.
    EXPECT_FALSE(timerExpired(100, 100));
    EXPECT_TRUE(timerExpired(100, 101));
    // Started 10 ticks before the counter wraps, 182 ticks long.
    const Tick start = 0xFFFFFFF0u;
    // 0xFFFFFFF0 + 182 wraps to 166. So start + 5 (0xFFFFFFF5) is numerically far above the expiry
    // yet must not count as expired, and 100, taken after the wrap, is still before it.
    const Tick expiry = start + 182;
    EXPECT_FALSE(timerExpired(expiry, start + 5));
    EXPECT_FALSE(timerExpired(expiry, 100));
    EXPECT_TRUE(timerExpired(expiry, expiry + 1));
}

TEST(TriggerTable, HandlesAreMultiplesOfEightAndNumberingRestarts)
{
    TriggerTable table;
    EXPECT_EQ(table.newTimer(), 8);
    EXPECT_EQ(table.newTimer(), 16);
    EXPECT_EQ(table.newStatusWatch(wkOutputRoom), 24 + 3);
    EXPECT_EQ(table.newStatusWatch(wkOutputPending), 32 + 4);
    EXPECT_EQ(table.newStatusWatch(6), ecBadArgument);
    EXPECT_EQ(table.drop(8), ecOK);
    // A dropped handle is refused in both its timer form and its status-watch form (8 + 3), and a
    // second drop of it fails too.
    EXPECT_EQ(table.armTimer(8, 10, true, 0), ecBadTriggerHandle);
    EXPECT_EQ(table.armStatusWatch(8 + 3, 1, true), ecBadTriggerHandle);
    EXPECT_EQ(table.drop(8), ecBadTriggerHandle);
    // clear resets the numbering, so the next handle is 8 again.
    table.clear();
    EXPECT_EQ(table.newTimer(), 8);
}

TEST(TriggerTable, AfterTheCounterRunsOutFreeSlotsAreReusedUpTo4096)
{
    TriggerTable table;
    // This issues handles 8 through 32760, 4095 in all, which uses up the counter.
    for (int i = 1; i < 4096; ++i)
        ASSERT_EQ(table.newTimer(), 8 * i);
    // The counter is spent; every slot up to 4096 is taken.
    EXPECT_EQ(table.newTimer(), ecNoMoreTriggers);
    ASSERT_EQ(table.drop(800), ecOK);
    ASSERT_EQ(table.drop(40), ecOK);
    // Freed slots go out again after the counter is spent, to either kind: slot 800 comes back as
    // a status watch with its offset.
    EXPECT_EQ(table.newTimer(), 40);
    EXPECT_EQ(table.newStatusWatch(wkWritten), 800 + 5);
    EXPECT_EQ(table.newTimer(), ecNoMoreTriggers);
}

TEST(TriggerTable, TimerReusesItsLengthAndFiresOnce)
{
    TriggerTable table;
    const int timer = table.newTimer();
    // Armed at tick 1000 for 18 ticks, the timer expires at 1018. It is taken only at 1019,
    // strictly past that tick, and taking it deactivates it.
    ASSERT_EQ(table.armTimer(timer, 18, true, 1000), ecOK);
    EXPECT_FALSE(table.takeExpiredTimer(1018));
    EXPECT_EQ(table.takeExpiredTimer(1019), timer);
    EXPECT_FALSE(table.takeExpiredTimer(1020)); // deactivated by firing
    // A length of 0 reuses the previous length of 18, giving 2018. Arming with the flag false
    // leaves the timer inactive, so nextExpiry has nothing.
    ASSERT_EQ(table.armTimer(timer, 0, true, 2000), ecOK);
    EXPECT_EQ(table.nextExpiry(2000), Tick(2018));
    ASSERT_EQ(table.armTimer(timer, 0, false, 2000), ecOK);
    EXPECT_FALSE(table.nextExpiry(2000));
}
