// The status display's texts: fields, elapsed clock and redial countdown.
#include "faxsend/fax_status.h"
#include "faxsend/plain_executor.h"
#include "faxsend/send_fax.h"

#include "common/clock.h"
#include "common/fax_codes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nimbra::fax;

namespace {

class RecordingView : public FaxStatusView {
public:
    void showDisplay(const std::string& caption) override { calls.push_back("show " + caption); }
    void hideDisplay() override { calls.push_back("hide"); }
    void updateValues(const FaxStatusFields& f) override { calls.push_back("update " + f.status); }
    std::vector<std::string> calls;
};

FaxStatusInput inputWith(int status)
{
    FaxStatusInput in;
    in.values.statusCode = status;
    return in;
}

} // namespace

TEST(FaxStatus, FieldsShowTheFaxValues)
{
    RecordingView view;
    FaxStatus status(view);
    FaxStatusInput in;
    in.phoneNumber = "8,4951234567";
    in.faxFile = "/var/spool/nimbra/abcdefghijklmnopqrstuvwxy.nfx"; // 29 characters
    in.coverFile = "Cover.txt";
    in.values.statusCode = fpSendPage;
    in.values.remoteId = "REMOTE";
    in.values.lineRate = 14400;
    in.values.fine = true;
    in.values.wide = true;
    in.values.errorCorrection = true;
    in.values.coding = FaxCoding::MMR;
    in.values.totalPages = 3;
    in.values.currentPage = 2;
    in.values.dialAttempt = 2;
    in.values.pageLength = 3000;
    in.values.bytesSent = 2000;
    in.values.outputPending = 1015; // 985 of 3000 transferred: 32.8 %
    const FaxStatusFields f = status.Fields(in);
    EXPECT_EQ(f.phoneNumber, "8,4951234567");
    EXPECT_EQ(f.faxFileName, "abcdefghijklmnopqrst...");
    EXPECT_EQ(f.coverFileName, "Cover.txt");
    EXPECT_EQ(f.totalPages, "3");
    EXPECT_EQ(f.dialAttempt, "2");
    EXPECT_EQ(f.remoteId, "REMOTE");
    EXPECT_EQ(f.connectBps, "14400");
    EXPECT_EQ(f.resolution, "high");
    EXPECT_EQ(f.width, "2048");
    EXPECT_EQ(f.errorControl, "on");
    EXPECT_EQ(f.coding, "MMR");
    EXPECT_EQ(f.currentPage, "2");
    EXPECT_EQ(f.pageLength, "3000");
    EXPECT_EQ(f.bytesTransferred, "985");
    EXPECT_EQ(f.progress, 33);
    EXPECT_EQ(f.status, "Sending page data");
    EXPECT_EQ(f.elapsedTime, "00:00");

    in.values = {};
    in.values.currentPage = 0;
    in.values.bytesSent = 10;
    in.values.outputPending = 500;
    const FaxStatusFields cover = status.Fields(in);
    EXPECT_EQ(cover.currentPage, "<cover page>");
    EXPECT_EQ(cover.resolution, "standard");
    EXPECT_EQ(cover.width, "1728");
    EXPECT_EQ(cover.errorControl, "off");
    EXPECT_EQ(cover.coding, "") << "not chosen yet";
    EXPECT_EQ(cover.bytesTransferred, "0") << "never below 0";
    EXPECT_EQ(cover.progress, 0) << "no page length";

    // What the far end sends as its identifier is shown as printable ASCII.
    in.values.remoteId = "<b>X</b>\a\xC0\n1";
    EXPECT_EQ(status.Fields(in).remoteId, "<b>X</b>???1");
}

TEST(FaxStatus, FileNamesAreShortenedByCharacters)
{
    EXPECT_EQ(shortFileName("Fax.$$$"), "Fax.$$$");
    EXPECT_EQ(shortFileName("dir/12345678901234567890"), "12345678901234567890");
    EXPECT_EQ(shortFileName("123456789012345678901"), "12345678901234567890...");
    // 21 Cyrillic letters: cut after the 20th letter, not inside one.
    EXPECT_EQ(shortFileName("АБВГДЕЖЗИЙКЛМНОПРСТУФ"), "АБВГДЕЖЗИЙКЛМНОПРСТУ...");
    EXPECT_EQ(clockText(65), "  1:05");
    EXPECT_EQ(clockText(0), "  0:00");
    EXPECT_EQ(clockText(6000), "100:00");
}

TEST(FaxStatus, ElapsedClockRunsFromConnectParametersToTheEnd)
{
    nimbra::FixedClock clock({2026, 12, 14, 23, 59, 50});
    const nimbra::ScopedClock scoped(clock);
    RecordingView view;
    FaxStatus status(view);
    EXPECT_EQ(status.Fields(inputWith(fpDialing)).elapsedTime, "00:00");
    clock.advance(30);
    EXPECT_EQ(status.Fields(inputWith(fpGetConnectParams)).elapsedTime, "  0:00") << "starts";
    clock.advance(3);
    EXPECT_EQ(status.Fields(inputWith(fpGotRemoteID)).elapsedTime, "  0:03") << "keeps running";
    clock.advance(62); // past midnight
    EXPECT_EQ(status.Fields(inputWith(fpSendPage)).elapsedTime, "  1:05");
    clock.advance(5);
    EXPECT_EQ(status.Fields(inputWith(fpFinished)).elapsedTime, "00:00") << "stops";
    EXPECT_EQ(status.Fields(inputWith(fpGotRemoteID)).elapsedTime, "  0:00") << "the next fax starts it again";
    clock.advance(4);
    EXPECT_EQ(status.Fields(inputWith(fpCancel)).elapsedTime, "00:00");
}

TEST(FaxStatus, RedialWaitCountsDownOncePerWait)
{
    nimbra::FixedClock clock({2026, 12, 14, 9, 0, 0});
    const nimbra::ScopedClock scoped(clock);
    RecordingView view;
    FaxStatus status(view);
    FaxStatusInput busy = inputWith(fpBusyWait);
    busy.dialRetryWait = 20;
    EXPECT_EQ(status.Fields(busy).status, "Busy, waiting until redial...  0:20");
    clock.advance(5);
    EXPECT_EQ(status.Fields(busy).status, "Busy, waiting until redial...  0:15");
    clock.advance(30);
    EXPECT_EQ(status.Fields(busy).status, "Busy, waiting until redial...  0:00") << "never below 0";
    EXPECT_EQ(status.Fields(inputWith(fpDialing)).status, "Dialing");
    clock.advance(1);
    EXPECT_EQ(status.Fields(busy).status, "Busy, waiting until redial...  0:20") << "a new wait, a new countdown";
}

TEST(FaxStatus, FirstShowsLastHidesAndCancelReachesTheFax)
{
    PlainExecutor executor;
    SendFax fax(executor);
    RecordingView view;
    FaxStatus status(view);
    status.UpdateDisplay(true, false);
    EXPECT_TRUE(view.calls.empty()) << "not linked: nothing shown";
    status.SetFax(&fax);
    EXPECT_EQ(fax.GetStatusDisplay(), &status);
    status.Caption = "Факс";
    status.UpdateDisplay(true, false);
    status.UpdateDisplay(false, false);
    status.UpdateDisplay(false, true);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"update OK", "show Факс", "update OK", "hide"}));
    status.CancelClick(); // an idle fax has nothing to cancel
    EXPECT_FALSE(fax.Active());
    fax.SetStatusDisplay(nullptr);
    EXPECT_EQ(status.Fax(), nullptr);
}
