// Reading what a Class 2 or 2.0 modem reports, and the call parameters it is
// given.
#include "faxsend/class2_commands.h"

#include <gtest/gtest.h>

using namespace nimbra::fax;

TEST(EngineClass2Reports, HangUpCodes)
{
    const std::pair<const char*, int> cases[] = {
        {"+FHNG:0", 0},    {"+FHNG: 11", 11}, {"+FHNG:100", 100}, {"+FHS:00", 0},
        {"+FHS:A3", 103},  {"+FHS:F0", 100},  {"+FHS:B", 100},    {"+FHNG:", 0},
        {"+FHNG", 0},      {"+FHNG:1234", 123}, {"+FHNG: 5x", 5},
    };
    for (const auto& [report, code] : cases)
        EXPECT_EQ(hangUpCode(report), code) << report;
}

TEST(EngineClass2Reports, RemoteIdentifiers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"+FCSI: \"74951234567\"", "74951234567"},
        {"+FCSI:\"   74951234567 \"", "74951234567"}, // padded inside the quotes
        {"+FCI: \"+7 495 123-45-67\"", "+7 495 123-45-67"},
        {"+FCSI: OFFICE.", "OFFICE"},
        {"+FCSI: \"\"", ""},
        {"+FCSI: \"A234567890123456789012345\"", "A2345678901234567890"},
    };
    for (const auto& [report, id] : cases)
        EXPECT_EQ(remoteIdFrom(report), id) << report;
}

TEST(EngineClass2Reports, SessionParametersByPosition)
{
    const SessionParameters p = readSessionParameters(" 1,5,1,2,0,2,0,3 ");
    EXPECT_TRUE(p.fine);
    EXPECT_EQ(p.rateIndex, 6);
    EXPECT_TRUE(p.wide);
    EXPECT_TRUE(p.errorCorrection);
    EXPECT_EQ(p.scanTimeCode, 3);
    const SessionParameters normal = readSessionParameters("0,3,0,2,0,0,0,0");
    EXPECT_FALSE(normal.fine || normal.wide || normal.errorCorrection);
    EXPECT_EQ(normal.rateIndex, 4);
    const SessionParameters cut = readSessionParameters("0,1");
    EXPECT_EQ(cut.rateIndex, 2);
    EXPECT_EQ(cut.scanTimeCode, 0);
    EXPECT_EQ(readSessionParameters("0,9,0").rateIndex, 4) << "an unknown rate code is 9600";
}

TEST(EngineClass2Reports, CallParametersAndRateCodes)
{
    EXPECT_EQ(callParameters(false, 9600, false, false), "0,3,0,2,0,0,0,0");
    EXPECT_EQ(callParameters(true, 14400, true, true), "1,5,1,2,0,1,0,0");
    const std::pair<std::uint32_t, char> rates[] = {{2400, '0'}, {4800, '1'}, {7200, '2'}, {9600, '3'},
                                                    {12000, '4'}, {14400, '5'}, {19200, '3'}, {0, '3'}};
    for (const auto& [bps, code] : rates) {
        EXPECT_EQ(rateCodeFor(bps), code) << bps;
        if (bps <= 14400 && bps > 0) {
            EXPECT_EQ(rateIndexOfCode(code), static_cast<int>(bps / 2400)) << bps;
        }
    }
}

TEST(EngineClass2Reports, ReportsAreWholeWords)
{
    EXPECT_TRUE(holdsReport("+FCS:0,3,0,2,0,0,0,0", "+FCS"));
    EXPECT_FALSE(holdsReport("+FCSI: \"1\"", "+FCS"));
    EXPECT_TRUE(holdsReport("+FCON", "+FCON"));
    EXPECT_FALSE(holdsReport("+FCON", "+FCO"));
    EXPECT_TRUE(holdsReport("+FHNG:11", "FHNG"));
    EXPECT_TRUE(holdsReport("+FPS: 2", "+FPS"));
    EXPECT_EQ(class2Commands(fcClass2).hangUpReport, "FHNG");
    EXPECT_EQ(class2Commands(fcClass2_0).localId, "AT+FLI");
}
