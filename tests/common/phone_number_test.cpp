#include "common/phone_number.h"

#include <gtest/gtest.h>

using namespace nimbra;

TEST(PhoneNumber, OnlyThePartsOfAPhoneNumberAreDialled)
{
    struct Case {
        const char* phone;
        bool diallable;
    } cases[] = {
        {"21-43-65", true},
        {"8 (495) 123-45-67", true},
        {"+7 495 1234567", true},
        {"9W21-43-65", true},       // wait for the second dial tone
        {"p21,,43t65", true},       // pulse, pauses, tone
        {"*70#123", true},
        {"0", true},
        {"", false},
        {"   ", false},             // no digit: nothing to dial
        {"-()", false},
        {"555;S0=1", false},        // ends the dial command, sets a register
        {"777&W", false},           // writes the modem's profile
        {"12-34-56\r\nATZ", false},
        {"12 34;", false},
        {"12\t34", false},
        {"12-34-56 доб. 7", false},
        {"12@34", false},
        {"R12", false},             // reverse mode is no dial modifier here
        {"12-34-56!", false},       // hook flash
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDiallablePhone(c.phone), c.diallable) << '"' << c.phone << '"';
    EXPECT_FALSE(isDiallablePhone(std::string_view("12\0" "34", 5))); // a NUL inside
}
