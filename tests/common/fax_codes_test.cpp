#include "common/fax_codes.h"

#include <gtest/gtest.h>

using namespace nimbra::fax;

TEST(FaxCodes, TextsAreLookedUpByAbsoluteValue)
{
    struct Case { int code; const char* text; } cases[] = {
        {0, "OK"},
        {-8064, "Called fax number was busy"},
        {8064, "Called fax number was busy"},
        {-2008, "ie_Open - device already open"},
        {fpBusyWait, "Busy, waiting until redial..."},
        {-6005, "Cancel requested"},
        {4832, "Not monitoring for incoming faxes"},
        {-8075, "Directory already being monitored"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

TEST(FaxCodes, FallsBackToSystemMessageThenEmpty)
{
    // 13 has no table row but is a system error number (permission denied).
    EXPECT_EQ(tableText(-13), nullptr);
    EXPECT_FALSE(ErrorText(-13).empty());
    EXPECT_EQ(ErrorText(-7777), "");
    EXPECT_EQ(ErrorText(std::numeric_limits<int>::min()), "");
}
