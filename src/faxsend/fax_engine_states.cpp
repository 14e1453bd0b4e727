// The state table of the fax engine, one function per row. Collecting states
// receive the completed modem line; the others the event that reached them.
#include "fax_engine.h"

#include "class2_commands.h"
#include "engine_timing.h"
#include "case_insensitive_path.h"
#include "serial_dispatcher.h"

#include "common/fax_codes.h"
#include "common/ascii_case.h"

#include <algorithm>

namespace nimbra::fax {

using namespace engine;

void FaxEngine::runAction(EventKind kind)
{
    switch (state_) {
    case stNextFax: return stateNextFax();
    case stInitModem: return stateInitModem();
    case stDial: return stateDial();
    case stRedialWait: return stateRedialWait();
    case stAwaitXon: return stateAwaitXon(kind);
    case stAwaitRoom: return stateAwaitRoom(kind);
    case stPageStart: return statePageStart();
    case stCoverOpen: return stateCoverOpen();
    case stCoverText: return stateCoverText(kind);
    case stPageDataStart: return statePageDataStart();
    case stPageData: return statePageData(kind);
    case stPageDrain: return statePageDrain(kind);
    case stPostPageStart: return statePostPageStart();
    case stPageEnd: return statePageEnd();
    case stNewResolution: return stateNewResolution();
    case stNextPage: return stateNextPage();
    case stCallDone: return stateCallDone();
    case stAllDone: return stateAllDone();
    case stCallFailed: return stateCallFailed();
    default: return; // collecting states act on lines only
    }
}

void FaxEngine::runLineAction(std::string_view line)
{
    switch (state_) {
    case stClassAccepted: return stateClassAccepted(line);
    case stSetupIdentifier: return stateSetupIdentifier(line);
    case stSetupFlow: return stateSetupFlow(line);
    case stSetupReporting: return stateSetupReporting(line);
    case stSetupParameters: return stateSetupParameters(line);
    case stSetupDone: return stateSetupDone(line);
    case stDialResponse: return stateDialResponse(line);
    case stTsiConnect: return stateTsiConnect(line);
    case stDcsConnect: return stateDcsConnect(line);
    case stTrainStart: return stateTrainStart(line);
    case stSendTcf: return stateSendTcf(line);
    case stTcfSent: return stateTcfSent(line);
    case stTrainResponse: return stateTrainResponse(line);
    case stPageConnect: return statePageConnect(line);
    case stClass2DialResponse: return stateClass2DialResponse(line);
    case stCallSetup: return stateCallSetup(line);
    case stPageEndOk: return statePageEndOk(line);
    case stPostPageConnect: return statePostPageConnect(line);
    case stPostPageSent: return statePostPageSent(line);
    case stPostPageResponse: return statePostPageResponse(line);
    case stDcnConnect: return stateDcnConnect(line);
    case stDcnSent: return stateDcnSent(line);
    case stHangUp: return stateHangUp(line);
    case stPostPageCommand: return statePostPageCommand(line);
    case stPageStatus: return statePageStatus(line);
    case stPageRetry: return statePageRetry(line);
    case stPageStatus20: return statePageStatus20(line);
    default: return;
    }
}

// A line the state does not expect: the command's time-out starts again.
void FaxEngine::ignoreLine()
{
    armTimeout(kCommandTimeout);
}

// 1. Ask the owner for the next fax and open its file.
void FaxEngine::stateNextFax()
{
    nextFaxBusy_ = true;
    const std::optional<NextFaxAnswer> next = detached_ ? std::nullopt : host_.engineNextFax();
    nextFaxBusy_ = false;
    if (!next || next->phoneNumber.empty()) {
        setState(stAllDone);
        return;
    }
    notifyLog(lfaxTransmitStart);
    {
        std::lock_guard guard(valuesLock_);
        phoneNumber_ = next->phoneNumber.substr(0, 40);
        faxFile_ = asciiUpper(next->faxFile);
        coverFile_ = asciiUpper(next->coverFile);
        dialAttempt_ = 0;
        currentPage_ = 1;
        totalPages_ = 0;
        bytesSent_ = pageLength_ = 0;
        remoteId_.clear();
        errorCode_ = 0;
        hangupCode_ = 0;
        errorCorrection_ = false;
        mode_ = {};
        modeKnown_ = false;
        framesResent_ = 0;
    }
    pageRetries_ = 0;
    ecmPageReady_ = false;
    ecmPageCounter_ = 0;
    ecmGaveUp_ = false;
    postPage_ = PostPageMessage::PageEnd;
    notReadySince_.reset();
    transcoder_.reset();
    coverPending_ = false;
    sendingCover_ = false;
    postPageTries_ = 0;
    failAfterDisconnect_ = false;
    scanOverrideMs_ = -1;
    if (!faxFile_.empty()) {
        const int result = openFaxFile();
        if (result != ecOK) {
            fail(result);
            return;
        }
    } else if (coverFile_.empty()) {
        fail(ecNoFilename);
        return;
    }
    if (softwareFlow_)
        dispatcher_->ClearSoftwareFlow();
    setState(stInitModem);
}

// 2. Page parameters of the first page to send, then the class command;
// Class 2 and 2.0 modems are set up for the call after it.
void FaxEngine::stateInitModem()
{
    settings_.stationId = asciiUpper(settings_.stationId);
    if (!coverFile_.empty()) {
        coverPending_ = true;
        const std::string ext = "." + asciiUpper(settings_.defaultExtension);
        coverIsNfx_ = coverFile_.find(ext) != std::string::npos;
    }
    int result = ecOK;
    if (!faxFile_.empty())
        result = loadPage(currentPage_);
    else if (coverIsNfx_)
        result = openNfxCover();
    if (result != ecOK) {
        fail(result);
        return;
    }
    setStatus(fpInitModem);
    if (class2()) {
        command(class2_->classCommand);
        setState(stSetupIdentifier);
        return;
    }
    command(classCommand_);
    setState(stClassAccepted);
}

// 3.
void FaxEngine::stateClassAccepted(std::string_view line)
{
    if (lineHolds(line, "OK"))
        setState(stDial);
    else
        fail(ecFaxInitError);
}

// 9.
void FaxEngine::stateDial()
{
    std::string dial = "ATD";
    dial += settings_.toneDial ? 'T' : 'P';
    dial += settings_.dialPrefix;
    dial += phoneNumber_;
    pause(100);
    writeText(dial);
    writeText("\r");
    collector_.clear();
    finalFrameSeen_ = false;
    unansweredTrainings_ = 0;
    armTimeout(settings_.dialWait);
    setStatus(fpDialing);
    setState(class2() ? stClass2DialResponse : stDialResponse);
}

// 10. Whatever reaches this state first, the redial wait or early input.
void FaxEngine::stateRedialWait()
{
    setState(stInitModem);
}

// 11.
void FaxEngine::stateDialResponse(std::string_view line)
{
    if (lineHolds(line, "CONNECT")) {
        return; // the answering machine's frames follow
    } else if (lineHolds(line, "OK")) {
        if (finalFrameSeen_) {
            pause(200);
            command("AT+FTH=3");
            finalFrameSeen_ = false;
            setState(stTsiConnect);
        } else {
            command("AT+FRH=3");
        }
    } else if (lineHolds(line, "RRIER")) {
        fail(ecFaxNoFax);
    } else if (!dialFailureLine(line)) {
        ignoreLine();
    }
}

// The fax fails with `code` once the far end has been told goodbye (DCN).
void FaxEngine::failAfterDcn(int code)
{
    fail(code, false);
    failAfterDisconnect_ = true;
    command("AT+FTH=3");
    setState(stDcnConnect);
}

// The modem's answers that end a dial without a fax at the other end, the
// same in every class; true when `line` was one of them.
bool FaxEngine::dialFailureLine(std::string_view line)
{
    if (lineHolds(line, "BUSY") || lineHolds(line, "ANSWER"))
        failedDialAttempt();
    else if (lineHolds(line, "VOICE") || lineHolds(line, "VCON"))
        fail(ecFaxVoiceCall);
    else if (lineHolds(line, "NO DIAL"))
        fail(ecFaxNoDialTone);
    else
        return false;
    return true;
}

// BUSY or NO ANSWER: redial after the wait while attempts are left.
void FaxEngine::failedDialAttempt()
{
    int attempts;
    {
        std::lock_guard guard(valuesLock_);
        attempts = ++dialAttempt_;
    }
    if (attempts < settings_.dialAttempts || settings_.dialAttempts == 0) {
        setStatus(fpBusyWait);
        armTimeout(settings_.redialWait);
        setState(stRedialWait);
        return;
    }
    notifyStatus();
    if (settings_.options & eoAbortNoConnect) {
        fail(ecFaxBusy);
        return;
    }
    closeFiles();
    fail(ecFaxBusy, false);
    notifyLog(lfaxTransmitFail);
    setStatus(fpInitModem);
    setState(stNextFax);
}

// 12.
void FaxEngine::stateTsiConnect(std::string_view line)
{
    if (!lineHolds(line, "CONNECT"))
        return ignoreLine();
    sendFrame(tsiFrame(settings_.stationId));
    setState(stDcsConnect);
}

// 13.
void FaxEngine::stateDcsConnect(std::string_view line)
{
    if (!lineHolds(line, "CONNECT"))
        return ignoreLine();
    sendFrame(dcsFrame(speedIndex_, fine_, wide_, currentScanMs(), mode_));
    setState(stTrainStart);
}

// 14.
void FaxEngine::stateTrainStart(std::string_view line)
{
    if (!lineHolds(line, "OK") && !lineHolds(line, "CONNECT"))
        return ignoreLine();
    command("AT+FTM=" + std::to_string(kRateTable[speedIndex_].tcfCode));
    setState(stSendTcf);
}

// 15.
void FaxEngine::stateSendTcf(std::string_view line)
{
    if (!lineHolds(line, "CONNECT") && !lineHolds(line, "OK"))
        return ignoreLine();
    sendTcf();
    setState(stTcfSent);
}

// 16. Only the modem's OK after the TCF matters.
void FaxEngine::stateTcfSent(std::string_view line)
{
    if (!lineHolds(line, "OK"))
        return;
    pause(200);
    command("AT+FRH=3");
    cfrSeen_ = false;
    setState(stTrainResponse);
}

// 17. CFR lets the page go; any other final frame asks for DCS again (FTT is
// handled with the frame). Each of those frames restarts the command's
// time-out, so the retries are counted: after the last one the call says
// goodbye and fails instead of training for ever.
void FaxEngine::stateTrainResponse(std::string_view line)
{
    if (!lineHolds(line, "OK"))
        return ignoreLine();
    if (!finalFrameSeen_) {
        command("AT+FRH=3");
        return;
    }
    pause(200);
    if (cfrSeen_) {
        unansweredTrainings_ = 0;
        command("AT+FTM=" + std::to_string(kRateTable[speedIndex_].pageCode));
        finalFrameSeen_ = false;
        setState(stPageConnect);
    } else if (++unansweredTrainings_ >= kMostTrainingTries) {
        failAfterDcn(ecFaxTrainError);
    } else {
        command("AT+FTH=3");
        setState(stDcsConnect);
    }
}

// 18.
void FaxEngine::statePageConnect(std::string_view line)
{
    if (!lineHolds(line, "CONNECT"))
        return ignoreLine();
    sendingData_ = true;
    armTimeout(kXonWait);
    setState(stAwaitXon);
}

// 21. The modem's XON, or a second without one.
void FaxEngine::stateAwaitXon(EventKind kind)
{
    bool go = kind == EventKind::Timeout;
    std::uint8_t byte;
    while (!go && dispatcher_->ReadByte(byte) == ecOK)
        go = byte == XON;
    if (!go)
        return;
    armRoomWatch();
    armTimeout(kDataTimeout);
    setState(stAwaitRoom);
}

// 22.
void FaxEngine::stateAwaitRoom(EventKind kind)
{
    if (kind == EventKind::Timeout) {
        fail(ecTimeout);
    } else if (kind == EventKind::Room) {
        setStatus(fpSendPage);
        if (softwareFlow_)
            dispatcher_->SetSoftwareFlow(0, 0, sfTransmit);
        setState(stPageStart);
    }
}

// 23. Leading blank lines (and the header line) before the page's own data;
// with error correction the frames of the page, coded whole beforehand.
void FaxEngine::statePageStart()
{
    if (mode_.errorCorrection) {
        const int result = buildEcmPage();
        if (result != ecOK) {
            fail(result);
            return;
        }
        setState(stPageDataStart);
        return;
    }
    const int result = writePageStart();
    if (result != ecOK) {
        fail(result);
        return;
    }
    setState(coverPending_ ? stCoverOpen : stPageDataStart);
}

// 24.
void FaxEngine::stateCoverOpen()
{
    sendingCover_ = true;
    coverPending_ = false;
    if (coverIsNfx_) {
        const int result = openNfxCover();
        if (result != ecOK) {
            fail(result);
            return;
        }
        setState(stPageDataStart);
        return;
    }
    const int result = openTextCover();
    if (result != ecOK) {
        fail(result);
        return;
    }
    armTimeout(kDataTimeout);
    armRoomWatch();
    setStatus(fpSendPage);
    setState(stCoverText);
}

// 25. The text cover's lines, rendered while the output has room.
void FaxEngine::stateCoverText(EventKind kind)
{
    if (kind == EventKind::Timeout) {
        fail(ecTimeout);
        return;
    }
    if (kind != EventKind::Room)
        return;
    const int result = sendTextCoverLines();
    if (result < 0) {
        fail(result);
        return;
    }
    if (result == 1) { // the cover's page end is queued
        armTimeout(kDataTimeout);
        armDrainWatch();
        setState(stPageDrain);
        return;
    }
    armTimeout(kDataTimeout);
    armRoomWatch();
}

// 26.
void FaxEngine::statePageDataStart()
{
    {
        std::lock_guard guard(valuesLock_);
        bytesSent_ = 0;
        pageLength_ = mode_.errorCorrection ? static_cast<std::uint32_t>(ecmStream_.size()) : pageHeader_.dataLength;
    }
    sendBuffer_.clear();
    sendOffset_ = 0;
    pageEndQueued_ = false;
    armTimeout(kDataTimeout);
    armRoomWatch();
    setState(stPageData);
    // With error correction nothing has been written since the room watch
    // fired, so it would not fire again: the frames start at once.
    if (mode_.errorCorrection)
        statePageData(EventKind::Room);
}

// 27.
void FaxEngine::statePageData(EventKind kind)
{
    if (kind == EventKind::Timeout) {
        fail(ecTimeout);
        return;
    }
    if (kind != EventKind::Room) {
        skipInput(); // nothing the modem says matters now
        return;
    }
    const int result = sendPageData();
    if (result < 0) {
        fail(result);
        return;
    }
    armTimeout(kDataTimeout);
    if (result == 1) { // the page and its DLE ETX are queued
        setStatus(fpSendPage);
        armDrainWatch();
        setState(stPageDrain);
    } else {
        armRoomWatch();
    }
}

// 28.
void FaxEngine::statePageDrain(EventKind kind)
{
    if (kind == EventKind::Timeout) {
        fail(ecTimeout);
        return;
    }
    if (kind != EventKind::Drain) {
        skipInput();
        return;
    }
    sendingData_ = false;
    if (softwareFlow_)
        dispatcher_->ClearSoftwareFlow();
    if (mode_.errorCorrection) {
        // The page moves on once the far end has all of it.
        morePages_ = morePagesFollow();
        postPage_ = PostPageMessage::Pps;
        setStatus(fpSendPage);
        setState(stPageEndOk);
        return;
    }
    // A Class 2 retry sends the page again that has just gone out.
    sentPage_ = currentPage_;
    sentCover_ = sendingCover_;
    const bool sentFine = pageHeader_.fine();
    const int result = advancePage();
    if (result != ecOK) {
        fail(result);
        return;
    }
    newResolution_ = morePages_ && pageHeader_.fine() != sentFine;
    setStatus(fpSendPage);
    if (class2()) {
        writePageEndCode();
        setState(stPageEnd);
        return;
    }
    setState(stPageEndOk);
}

// 29.
void FaxEngine::statePageEndOk(std::string_view line)
{
    if (!lineHolds(line, "OK"))
        return ignoreLine();
    postPageTries_ = 0;
    setStatus(fpSendPageStatus);
    setState(stPostPageStart);
}

// 30. The post-page message, at most three times. Error correction's
// messages keep T.30's gap after the page's signal rather than half a second.
void FaxEngine::statePostPageStart()
{
    if (++postPageTries_ > kMostPostPageTries) {
        fail(ecTimeout);
        return;
    }
    pause(postPage_ == PostPageMessage::PageEnd ? 500 : kEcmMessageGapMs);
    command("AT+FTH=3");
    setState(stPostPageConnect);
}

// 31. A line holding ERROR is no failure here.
void FaxEngine::statePostPageConnect(std::string_view line)
{
    if (!lineHolds(line, "CONNECT"))
        return ignoreLine();
    sendFrame(postPageFrame());
    setState(stPostPageSent);
}

// 32.
void FaxEngine::statePostPageSent(std::string_view line)
{
    if (!lineHolds(line, "OK"))
        return ignoreLine();
    pause(200);
    command("AT+FRH=3");
    armTimeout(kPostPageAnswer);
    setState(stPostPageResponse);
}

// 34. MCF: next page or goodbye; RTP: train again or goodbye (RTN is
// handled with the frame).
void FaxEngine::statePostPageResponse(std::string_view line)
{
    if (lineHolds(line, "CONNECT"))
        return; // the answer's frame follows
    if (lineHolds(line, "ERROR")) {
        setState(stPostPageStart);
        return;
    }
    if (!lineHolds(line, "OK"))
        return ignoreLine();
    if (!finalFrameSeen_) {
        command("AT+FRH=3");
        return;
    }
    if (mode_.errorCorrection && ecmAnswer())
        return;
    if (lastFcf_ == fcfMcf) {
        nextPageOrGoodbye();
    } else if (lastFcf_ == fcfRtp) {
        setStatus(fpPageOK);
        command("AT+FTH=3");
        setState(morePages_ ? stDcsConnect : stDcnConnect);
    } else {
        ignoreLine();
    }
}

// The page has gone through: the next one, or goodbye.
void FaxEngine::nextPageOrGoodbye()
{
    setStatus(fpPageOK);
    if (morePages_) {
        // The next page goes out like the first one after CFR: a V.17
        // receiver that has been trained expects the short training now.
        command("AT+FTM=" + std::to_string(kRateTable[speedIndex_].pageCode));
        setState(stPageConnect);
    } else if (ecmGaveUp_) {
        failAfterDcn(ecFaxSessionError); // a partial page ended with EOR
    } else {
        command("AT+FTH=3");
        setState(stDcnConnect);
    }
}

// 35.
void FaxEngine::stateDcnConnect(std::string_view line)
{
    if (!lineHolds(line, "CONNECT"))
        return ignoreLine();
    sendFrame(shortFrame(fcfSendDcn));
    setState(stDcnSent);
}

// 36.
void FaxEngine::stateDcnSent(std::string_view line)
{
    if (!lineHolds(line, "OK"))
        return ignoreLine();
    pause(100);
    writeText("ATH\r");
    collector_.clear();
    armTimeout(kHangUpAnswer);
    setState(stHangUp);
}

// 37.
void FaxEngine::stateHangUp(std::string_view line)
{
    if (!lineHolds(line, "OK"))
        return ignoreLine();
    setState(stCallDone);
}

// 45. A call wound down after a refused last page still fails.
void FaxEngine::stateCallDone()
{
    if (failAfterDisconnect_) {
        failAfterDisconnect_ = false;
        setState(stCallFailed);
        return;
    }
    closeFiles();
    setStatus(fpFinished);
    notifyLog(lfaxTransmitOk);
    restoreLineSpeed();
    setState(stNextFax);
}

// 46.
void FaxEngine::stateAllDone()
{
    notifyStatus(false, true);
    modemInitialised_ = false;
    finish();
}

// 47.
void FaxEngine::stateCallFailed()
{
    closeFiles();
    notifyLog(lfaxTransmitFail);
    hangUpProcedure();
    restoreLineSpeed();
    const bool endRun = (settings_.options & (eoExitOnError | eoAbortNoConnect)) || currentEvent_ == EventKind::Cancel;
    if (endRun) {
        setStatus(fpCancel);
        notifyStatus(false, true);
        modemInitialised_ = false;
        finish();
        return;
    }
    setState(stNextFax);
}

} // namespace nimbra::fax
