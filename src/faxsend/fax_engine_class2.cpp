// The states only Class 2 and Class 2.0 modems use, one function per row:
// setting the modem up for the call (4-8), the dial response and call set-up
// the modem reports (19, 20), and the page-end handshake (38-44). Dialing,
// page data, hang-up and the end states are shared with Class 1.
#include "fax_engine.h"

#include "class2_commands.h"
#include "engine_timing.h"
#include "serial_dispatcher.h"

#include "common/fax_codes.h"

#include <array>
#include <chrono>

namespace nimbra::fax {

using namespace engine;

// A hang-up report says the modem has ended the call. Only the post-page
// states expect one (the call's normal end); anywhere else the fax fails.
bool FaxEngine::hangUpReportOutOfTurn(std::string_view line)
{
    if (!class2() || !holdsReport(line, class2_->hangUpReport))
        return false;
    if (state_ == stPageStatus || state_ == stPageStatus20)
        return false;
    recordHangUpCode(line);
    fail(ecFaxBadModemResult);
    return true;
}

void FaxEngine::recordHangUpCode(std::string_view line)
{
    std::lock_guard guard(valuesLock_);
    hangupCode_ = hangUpCode(line);
}

// A set-up step: the modem's OK to the last command lets the next one go.
void FaxEngine::setupCommand(std::string_view line, std::string_view next, State nextState)
{
    if (!lineHolds(line, "OK")) {
        fail(ecFaxInitError);
        return;
    }
    command(next);
    setState(nextState);
}

// 4. The class is accepted: our identifier, in quotes.
void FaxEngine::stateSetupIdentifier(std::string_view line)
{
    const std::string localId = std::string(class2_->localId) + "=\"" + settings_.stationId + "\"";
    setupCommand(line, localId, settings_.faxClass == fcClass2_0 ? stSetupFlow : stSetupParameters);
}

// 5. Class 2.0: hardware flow control between computer and modem.
void FaxEngine::stateSetupFlow(std::string_view line)
{
    setupCommand(line, "AT+FLO=2", stSetupReporting);
}

// 6. Class 2.0: report the far end's capabilities, the session's parameters
// and the identifiers, but no non-standard frames.
void FaxEngine::stateSetupReporting(std::string_view line)
{
    setupCommand(line, "AT+FNR=1,1,1,0", stSetupParameters);
}

// 7. The call parameters of the first page.
void FaxEngine::stateSetupParameters(std::string_view line)
{
    const std::string parameters = std::string(class2_->callParameters) + "="
        + callParameters(fine_, settings_.desiredBps, wide_, settings_.desiredEcm);
    setupCommand(line, parameters, stSetupDone);
}

// 8.
void FaxEngine::stateSetupDone(std::string_view line)
{
    if (!lineHolds(line, "OK")) {
        fail(ecFaxInitError);
        return;
    }
    setState(stDial);
}

// 19. Until the far end answers as a fax. Lines the state does not know
// leave the dial wait running.
void FaxEngine::stateClass2DialResponse(std::string_view line)
{
    if (holdsReport(line, class2_->connectReport)) {
        armTimeout(kCommandTimeout);
        setState(stCallSetup);
    } else {
        dialFailureLine(line);
    }
}

// The session's parameters as the modem reports them replace ours.
void FaxEngine::adoptSessionParameters(std::string_view report)
{
    const SessionParameters session = readSessionParameters(reportValue(report));
    {
        std::lock_guard guard(valuesLock_);
        speedIndex_ = session.rateIndex;
        fine_ = session.fine;
        wide_ = session.wide;
        errorCorrection_ = session.errorCorrection;
    }
    remote_.scanTimeCode = session.scanTimeCode;
    scanOverrideMs_ = -1;
    updateMinimumLineLength();
}

// 20. The far end's capabilities and identifier, then AT+FDT for each page
// until the modem is ready for the page data.
void FaxEngine::stateCallSetup(std::string_view line)
{
    if (holdsReport(line, class2_->remoteCapabilities)) {
        const SessionParameters remote = readSessionParameters(reportValue(line));
        if ((fine_ && !remote.fine) || (wide_ && !remote.wide)) {
            fail(ecFaxIncompatible);
            return;
        }
        remote_.fine = remote.fine;
        remote_.wide = remote.wide;
        remote_.scanTimeCode = remote.scanTimeCode;
        updateMinimumLineLength();
        setStatus(fpGetConnectParams);
    } else if (holdsReport(line, class2_->remoteCsiReport)) {
        setRemoteId(remoteIdFrom(line));
        setStatus(fpGotRemoteID);
    } else if (holdsReport(line, class2_->callParametersReport)) {
        adoptSessionParameters(line);
        setStatus(fpGetConnectParams);
    } else if (lineHolds(line, "OK")) {
        command("AT+FDT");
        armTimeout(kPageConnectWait);
    } else if (lineHolds(line, "CONNECT")) {
        sendingData_ = true;
        if (settings_.faxClass == fcClass2_0) {
            // Class 2.0 holds us back by the handshake line, not by XON.
            armRoomWatch();
            armTimeout(kDataTimeout);
            setState(stAwaitRoom);
        } else {
            armTimeout(kXonWait);
            setState(stAwaitXon);
        }
    } else {
        ignoreLine();
    }
}

// After the drain: Class 2 ends the page with DLE ETX; Class 2.0 says with
// the code after DLE what follows: ',' a page of the same resolution, ';' a
// page of another, '.' nothing.
void FaxEngine::writePageEndCode()
{
    std::uint8_t code = ETX;
    if (settings_.faxClass == fcClass2_0)
        code = !morePages_ ? '.' : newResolution_ ? ';' : ',';
    write(std::array<std::uint8_t, 2>{DLE, code});
}

// 38.
void FaxEngine::statePageEnd()
{
    collector_.clear();
    armTimeout(kDataTimeout);
    setStatus(fpSendPageStatus);
    setState(settings_.faxClass == fcClass2_0 ? stPageStatus20 : stPostPageCommand);
}

// 39. Class 2: the post-page message the modem is to send: 0 another page,
// 1 another page at a new resolution, 2 the last page.
void FaxEngine::statePostPageCommand(std::string_view line)
{
    if (!lineHolds(line, "OK")) {
        fail(ecFaxSessionError);
        return;
    }
    const char message = !morePages_ ? '2' : newResolution_ ? '1' : '0';
    command(std::string("AT+FET=") + message);
    setState(stPageStatus);
}

// 40. Class 2: the far end's verdict on the page, then OK.
void FaxEngine::statePageStatus(std::string_view line)
{
    if (holdsReport(line, class2_->hangUpReport)) {
        recordHangUpCode(line);
        return;
    }
    if (holdsReport(line, class2_->pageStatusReport)) {
        const std::string status = reportValue(line);
        const char verdict = status.empty() ? '\0' : status.front();
        if (verdict == '1' || verdict == '3') {
            setStatus(fpPageOK);
        } else if (verdict == '2') {
            setStatus(fpPageError);
            setState(stPageRetry);
        } else if (verdict == '4' || verdict == '5') {
            fail(ecCancelRequested); // the far end asks for the operator
        } else {
            fail(ecFaxPageError);
        }
        return;
    }
    if (lineHolds(line, "OK"))
        setState(newResolution_ ? stNewResolution : stNextPage);
    else
        fail(ecFaxPageError);
}

// The page the far end refused becomes current again; a cover is restarted.
int FaxEngine::retryPage()
{
    if (sentCover_) {
        coverPending_ = true;
        return ecOK;
    }
    {
        std::lock_guard guard(valuesLock_);
        currentPage_ = sentPage_;
    }
    return loadPage(currentPage_);
}

// 41. A refused page goes again, at most twice per fax; then the modem is
// told to end the call. A page status report (the answer to AT+FPS? of
// Class 2.0) comes before the OK.
void FaxEngine::statePageRetry(std::string_view line)
{
    if (holdsReport(line, class2_->pageStatusReport))
        return ignoreLine();
    if (!lineHolds(line, "OK")) {
        fail(ecFaxSessionError);
        return;
    }
    if (++pageRetries_ > kMostPageRetries) {
        command("AT+FKS");
        fail(ecFaxSessionError);
        return;
    }
    if (const int result = retryPage(); result != ecOK) {
        fail(result);
        return;
    }
    command("AT+FDT");
    setState(stCallSetup);
}

// 42. The next page has another resolution: the modem is told first.
void FaxEngine::stateNewResolution()
{
    if (!morePages_) {
        setState(stCallDone);
        return;
    }
    command(std::string(class2_->callParameters) + "=" + (pageHeader_.fine() ? '1' : '0'));
    setState(stCallSetup);
}

// 43.
void FaxEngine::stateNextPage()
{
    if (!morePages_) {
        setState(stCallDone);
        return;
    }
    pause(static_cast<int>(kNextPagePause * kMillisecondsPerTick));
    command("AT+FDT");
    setState(stCallSetup);
}

// 44. Class 2.0: OK after the page-end code is the far end's acceptance;
// ERROR asks for the page status, and the page goes again.
void FaxEngine::statePageStatus20(std::string_view line)
{
    if (holdsReport(line, class2_->hangUpReport)) {
        recordHangUpCode(line);
        return;
    }
    if (lineHolds(line, "OK")) {
        setStatus(fpPageOK);
        setState(newResolution_ ? stNewResolution : stNextPage);
    } else if (lineHolds(line, "ERROR")) {
        command("AT+FPS?");
        setStatus(fpPageError);
        setState(stPageRetry);
    } else {
        fail(ecFaxPageError);
    }
}

} // namespace nimbra::fax
