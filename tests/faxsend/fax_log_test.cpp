// The fax history file: the entry texts, and how they reach the file.
#include "faxsend/fax_log.h"
#include "faxsend/plain_executor.h"
#include "faxsend/send_fax.h"

#include "common/clock.h"
#include "common/fax_codes.h"
#include "common/fax_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace nimbra::fax;

namespace {

const nimbra::DateTime kAt{2026, 12, 14, 16, 40, 3};

std::filesystem::path scratch()
{
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("nimbra-faxlog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(FaxLog, EntryTexts)
{
    FaxLogValues v;
    v.faxFiles = {"Fax", "C:/faxes/extra.nfx"};
    v.phoneNumber = "8,4951234567";
    v.remoteId = "REMOTE 1";
    v.errorCode = ecFaxBusy;
    v.hangupCode = 52;
    struct Case {
        const char* name;
        FaxLogCode code;
        FaxClass faxClass;
        std::string text;
    };
    const Case cases[] = {
        {"start names every file, the last line without CR LF", lfaxTransmitStart, fcClass1,
         "Transmit Fax to 8,4951234567 started at 14.12.2026 16:40:03\r\n"
         "Transmit C:/faxes/extra.nfx to 8,4951234567 started at 14.12.2026 16:40:03"},
        {"success with the hang-up code", lfaxTransmitOk, fcClass2,
         "Transmit to REMOTE 1 finished OK at 14.12.2026 16:40:03 (52)\r\n"},
        {"Class 1 failure", lfaxTransmitFail, fcClass1,
         "Transmit failed at 14.12.2026 16:40:03\r\n  (Called fax number was busy)\r\n"},
        {"Class 2 failure with the hang-up code", lfaxTransmitFail, fcClass2,
         "Transmit failed at 14.12.2026 16:40:03\r\n  (Called fax number was busy) (52)\r\n"},
        {"Class 2.0 failure with the hang-up code", lfaxTransmitFail, fcClass2_0,
         "Transmit failed at 14.12.2026 16:40:03\r\n  (Called fax number was busy) (52)\r\n"},
        {"a receive code has no text", lfaxReceiveOk, fcClass1, ""},
    };
    for (const Case& c : cases) {
        v.faxClass = c.faxClass;
        EXPECT_EQ(FaxLog::EntryText(c.code, v, kAt), c.text) << c.name;
    }
}

TEST(FaxLog, TheRemoteIdentifierIsWrittenAsPrintableAsciiOnly)
{
    // Twenty bytes off the line: a line break, an escape, a Cyrillic byte.
    FaxLogValues v;
    v.remoteId = "EVIL\r\nTransmit\x1b[2J\xC0 +7";
    EXPECT_EQ(FaxLog::EntryText(lfaxTransmitOk, v, kAt),
              "Transmit to EVIL??Transmit?[2J? +7 finished OK at 14.12.2026 16:40:03 (0)\r\n");
}

// A Class 1 fax whose coding was chosen tells how its pages went out.
TEST(FaxLog, Class1EntriesTellTheCodingAndErrorCorrection)
{
    FaxLogValues v;
    v.remoteId = "FAXLINE";
    v.errorCode = ecFaxSessionError;
    v.coding = FaxCoding::MMR;
    v.errorCorrection = true;
    v.framesResent = 12;
    EXPECT_EQ(FaxLog::EntryText(lfaxTransmitOk, v, kAt),
              "Transmit to FAXLINE finished OK at 14.12.2026 16:40:03 (0)\r\n"
              "  (coding MMR, ECM on, 12 frames sent again)\r\n");
    v.coding = FaxCoding::MR;
    v.errorCorrection = false;
    EXPECT_EQ(FaxLog::EntryText(lfaxTransmitFail, v, kAt),
              "Transmit failed at 14.12.2026 16:40:03\r\n  (Fax failed in mid-session)\r\n  (coding MR, ECM off)\r\n");
}

TEST(FaxLog, EntriesAreAppendedInWindows1251WithTheirEmptyLine)
{
    const nimbra::FixedClock clock(kAt);
    const nimbra::ScopedClock scoped(clock);
    const auto path = scratch() / "NMFaxLog.txt";
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << "earlier entry\r\n";

    PlainExecutor executor;
    SendFax fax(executor);
    FaxLog history;
    history.FaxHistoryName = path.string();
    fax.SetFaxLog(&history);
    EXPECT_EQ(history.Fax(), &fax) << "linking sets both sides";
    fax.FaxFileList = {"Факс"};
    fax.PhoneNumber = "5551234";
    history.AppendEntry(lfaxTransmitStart);
    history.AppendEntry(lfaxTransmitOk);
    EXPECT_EQ(contents(path), "earlier entry\r\n"
                              "Transmit \xD4\xE0\xEA\xF1 to 5551234 started at 14.12.2026 16:40:03\r\n"
                              "Transmit to  finished OK at 14.12.2026 16:40:03 (0)\r\n"
                              "\r\n");
}

TEST(FaxLog, NoNameOrNoFaxWritesNothingAndAnUnwritableFileRaises)
{
    PlainExecutor executor;
    const auto dir = scratch();
    {
        FaxLog unlinked;
        unlinked.FaxHistoryName = (dir / "unlinked.txt").string();
        unlinked.AppendEntry(lfaxTransmitStart);
        EXPECT_FALSE(std::filesystem::exists(dir / "unlinked.txt"));
    }
    SendFax fax(executor);
    FaxLog history;
    history.SetFax(&fax);
    EXPECT_EQ(fax.GetFaxLog(), &history);
    history.FaxHistoryName.clear();
    history.AppendEntry(lfaxTransmitStart); // nothing to write to

    history.FaxHistoryName = (dir / "no-such-folder" / "NMFaxLog.txt").string();
    try {
        history.AppendEntry(lfaxTransmitFail);
        FAIL() << "no error";
    } catch (const FaxError& e) {
        EXPECT_EQ(e.code(), ecFileNotFound);
        EXPECT_NE(std::string(e.what()).find("no-such-folder"), std::string::npos) << e.what();
    }
}

TEST(FaxLog, UnlinksFromAFaxThatGoesFirst)
{
    PlainExecutor executor;
    FaxLog history;
    {
        SendFax fax(executor);
        history.SetFax(&fax);
    }
    EXPECT_EQ(history.Fax(), nullptr);
    SendFax other(executor);
    {
        FaxLog shortLived;
        other.SetFaxLog(&shortLived);
        EXPECT_EQ(shortLived.Fax(), &other);
    }
    EXPECT_EQ(other.GetFaxLog(), nullptr);
}
