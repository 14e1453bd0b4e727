// How the grids' cells share the space of their tabs.
#include "app/layout_rules.h"

#include <gtest/gtest.h>

namespace nimbra::app {
namespace {

TEST(LayoutRules, CellsShareTheGridEvenlyWithHalvesToEven)
{
    EXPECT_EQ(roundHalfEven(2.5), 2);
    EXPECT_EQ(roundHalfEven(3.5), 4);
    EXPECT_EQ(roundHalfEven(-2.5), -2);
    EXPECT_EQ(roundHalfEven(2.6), 3);
    // 900 / 8 = 112.5 -> 112; 100 / 8 = 12.5 -> 12, less 3 is 9, raised to 16.
    EXPECT_EQ(forecastGridCell(900, 100, 8, 8).width, 109);
    EXPECT_EQ(forecastGridCell(900, 100, 8, 8).height, 16);
    EXPECT_EQ(phraseGridCell(900, 100, 8, 8).height, 9);
    EXPECT_EQ(currencyGridCell(600, 210, 6, 6).height, 34);
    EXPECT_EQ(currencyGridCell(600, 210, 0, 0).width, 0); // an empty grid is left alone
}

} // namespace
} // namespace nimbra::app
