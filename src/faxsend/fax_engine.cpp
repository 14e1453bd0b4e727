// The fax engine's event handling, response collection, notifications and
// the small steps every state shares: commands, frames, time-outs, hang-up.
#include "fax_engine.h"

#include "class2_commands.h"
#include "engine_timing.h"
#include "dispatch_events.h"
#include "line_failure.h"
#include "serial_dispatcher.h"

#include "common/fax_codes.h"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

namespace nimbra::fax {

using namespace engine;

// Only one engine in the process asks its owner for the next fax at a time.
std::atomic<bool> FaxEngine::nextFaxBusy_{false};

// The state table: which states collect responses and how each one loops
// (A: again at once, I: again while input remains, W: wait for an event).
const FaxEngine::StateRow& FaxEngine::rowOf(State state)
{
    using L = FaxEngine::Loop;
    static constexpr std::array<StateRow, 47> rows{{
        {stNextFax, false, L::Again},
        {stInitModem, false, L::Again},
        {stClassAccepted, true, L::AgainWhileInput},
        {stSetupIdentifier, true, L::AgainWhileInput},
        {stSetupFlow, true, L::AgainWhileInput},
        {stSetupReporting, true, L::AgainWhileInput},
        {stSetupParameters, true, L::AgainWhileInput},
        {stSetupDone, true, L::AgainWhileInput},
        {stDial, false, L::Again},
        {stRedialWait, false, L::Wait},
        {stDialResponse, true, L::AgainWhileInput},
        {stTsiConnect, true, L::AgainWhileInput},
        {stDcsConnect, true, L::AgainWhileInput},
        {stTrainStart, true, L::AgainWhileInput},
        {stSendTcf, true, L::AgainWhileInput},
        {stTcfSent, true, L::AgainWhileInput},
        {stTrainResponse, true, L::AgainWhileInput},
        {stPageConnect, true, L::AgainWhileInput},
        {stClass2DialResponse, true, L::AgainWhileInput},
        {stCallSetup, true, L::AgainWhileInput},
        {stAwaitXon, false, L::Wait},
        {stAwaitRoom, false, L::Wait},
        {stPageStart, false, L::Again},
        {stCoverOpen, false, L::Again},
        {stCoverText, false, L::Wait},
        {stPageDataStart, false, L::Again},
        {stPageData, false, L::Wait},
        {stPageDrain, false, L::Wait},
        {stPageEndOk, true, L::AgainWhileInput},
        {stPostPageStart, false, L::Again},
        {stPostPageConnect, true, L::AgainWhileInput},
        {stPostPageSent, true, L::AgainWhileInput},
        {stPostPageResponse, true, L::AgainWhileInput},
        {stDcnConnect, true, L::AgainWhileInput},
        {stDcnSent, true, L::AgainWhileInput},
        {stHangUp, true, L::AgainWhileInput},
        {stPageEnd, false, L::Again},
        {stPostPageCommand, true, L::AgainWhileInput},
        {stPageStatus, true, L::AgainWhileInput},
        {stPageRetry, true, L::AgainWhileInput},
        {stNewResolution, false, L::Again},
        {stNextPage, false, L::Again},
        {stPageStatus20, true, L::AgainWhileInput},
        {stCallDone, false, L::Again},
        {stAllDone, false, L::Again},
        {stCallFailed, false, L::Again},
        {stFinished, false, L::Wait},
    }};
    for (const auto& row : rows)
        if (row.state == state)
            return row;
    return rows.back();
}

FaxEngine::FaxEngine(EngineHost& host) : host_(host)
{
    readBuffer_.reserve(4096);
    sendBuffer_.reserve(8192);
}

FaxEngine::~FaxEngine()
{
    Detach();
}

std::shared_ptr<SerialDispatcher> FaxEngine::openDispatcher() const
{
    std::shared_ptr<SerialDispatcher> dispatcher = dispatcherAlive_.lock();
    if (dispatcher && SerialDispatcher::FromIndex(dispatcher->Index()) != dispatcher.get())
        dispatcher.reset(); // closed
    return dispatcher;
}

void FaxEngine::Detach()
{
    detached_ = true;
    if (const auto dispatcher = openDispatcher(); active_ && dispatcher) {
        dispatcher->RemoveHandler(handlerId_);
        dispatcher->AttachEngine(2, nullptr);
    }
    // An event that is still running ends before the caller goes on.
    std::lock_guard guard(eventLock_);
    active_ = false;
}

// ------------------------------------------------------------------- start

int FaxEngine::StartSending(SerialDispatcher& dispatcher, const EngineSettings& settings)
{
    // A finished run's last event may still be on its way out.
    std::lock_guard guard(eventLock_);
    dispatcher_ = &dispatcher;
    dispatcherAlive_ = dispatcher.weak_from_this();
    settings_ = settings;
    if (settings_.faxClass == fcUnknown)
        settings_.faxClass = fcDetect;
    errorCode_ = 0;

    dispatcher.ClearTriggers();
    dispatcher.SetNotifyThreshold(1);
    statusTimer_ = dispatcher.NewTimer();
    timeoutTimer_ = dispatcher.NewTimer();
    roomWatch_ = dispatcher.NewStatusWatch(wkOutputRoom);
    drainWatch_ = dispatcher.NewStatusWatch(wkOutputPending);
    active_ = true;
    if (statusTimer_ < 0 || timeoutTimer_ < 0 || roomWatch_ < 0 || drainWatch_ < 0) {
        fail(ecNoMoreTriggers);
        finish();
        return ecNoMoreTriggers;
    }
    dispatcher.AttachEngine(2, this);
    // A line without modem-control lines (a pseudo-terminal) has no CTS to
    // stop us; such a modem can only hold us back with XOFF.
    softwareFlow_ = (settings_.options & eoSoftwareFlow) || !dispatcher.HasModemLines();

    const int result = prepare();
    if (result != ecOK) {
        notifyStatus(false, true);
        finish();
        return result;
    }
    handlerId_ = dispatcher.AddHandler([this](int event, int arg, std::uint32_t combined) {
        EngineEvent(event, arg, combined);
    });
    // The machine starts at state 1 when this timer fires.
    dispatcher.ArmTimer(statusTimer_, 2, true);
    return ecOK;
}

void FaxEngine::CancelSending()
{
    if (const auto dispatcher = openDispatcher(); active_ && dispatcher)
        dispatcher->PostEvent(kCancelEvent, 0);
}

EngineSnapshot FaxEngine::Snapshot() const
{
    std::lock_guard guard(valuesLock_);
    EngineSnapshot s;
    s.statusCode = statusCode_;
    s.errorCode = errorCode_;
    s.remoteId = remoteId_;
    s.lineRate = kRateTable[std::clamp(speedIndex_, kLowestRate, kHighestRate)].bitsPerSecond;
    s.fine = fine_;
    s.wide = wide_;
    s.errorCorrection = errorCorrection_;
    if (modeKnown_)
        s.coding = mode_.coding;
    s.framesResent = framesResent_;
    s.faxClass = settings_.faxClass;
    s.hangupCode = hangupCode_;
    s.totalPages = totalPages_;
    s.currentPage = sendingCover_ ? 0 : currentPage_;
    s.pageLength = pageLength_;
    s.bytesSent = bytesSent_;
    s.dialAttempt = dialAttempt_ + 1;
    s.phoneNumber = phoneNumber_;
    s.faxFile = faxFile_;
    s.coverFile = coverFile_;
    if (const auto dispatcher = openDispatcher(); active_ && dispatcher)
        s.outputPending = static_cast<std::uint32_t>(dispatcher->OutputPending());
    return s;
}

// ---------------------------------------------------------- event handling

void FaxEngine::EngineEvent(int event, int arg, std::uint32_t)
{
    EventKind kind;
    switch (event) {
    case deDataAvailable:
        kind = EventKind::Data;
        break;
    case deTimer:
        if (arg == statusTimer_)
            kind = EventKind::StatusTimer;
        else if (arg == timeoutTimer_)
            kind = EventKind::Timeout;
        else
            return;
        break;
    case deStatus:
        if (arg == roomWatch_)
            kind = EventKind::Room;
        else if (arg == drainWatch_)
            kind = EventKind::Drain;
        else
            return;
        break;
    case kCancelEvent:
        kind = EventKind::Cancel;
        break;
    case deDeviceError:
        kind = EventKind::DeviceFailed;
        deviceError_ = arg;
        break;
    default:
        return;
    }
    std::lock_guard guard(eventLock_);
    if (!active_ || state_ == stCallFailed || state_ == stFinished)
        return;
    runMachine(kind);
}

void FaxEngine::runMachine(EventKind kind)
{
    for (;;) {
        currentEvent_ = kind;
        if (detached_)
            return;
        if (state_ == stNextFax && nextFaxBusy_) {
            // Another engine is asking its owner: the status timer brings us
            // back (its event may have been this one, so it is set again).
            dispatcher_->ArmTimer(statusTimer_, 1, true);
            return;
        }

        bool statusTimerOnly = false;
        if (kind == EventKind::Cancel) {
            setStatus(fpCancel);
            fail(ecCancelRequested);
            notifyStatus();
            runAction(kind);
        } else if (kind == EventKind::DeviceFailed) {
            fail(deviceError_);
            runAction(kind);
        } else {
            if (kind == EventKind::StatusTimer || statusChanged_) {
                notifyStatus();
                dispatcher_->ArmTimer(statusTimer_, secondsToTicks(settings_.statusIntervalSeconds), true);
                statusTimerOnly = kind == EventKind::StatusTimer;
            }
            if (!statusTimerOnly) {
                if (!rowOf(state_).collecting) {
                    runAction(kind);
                } else if (kind == EventKind::Data) {
                    if (!collectResponse())
                        return; // nothing complete yet
                } else if (kind == EventKind::Timeout) {
                    handleTimeout();
                }
            }
        }

        if (state_ == stFinished)
            return;
        const Loop loop = rowOf(state_).loop;
        if (loop == Loop::Wait)
            return;
        if (loop == Loop::AgainWhileInput && !dispatcher_->HasInput())
            return;
        kind = EventKind::Data; // later rounds count as data available
    }
}

// Collects bytes until a line or a frame is complete. A frame is handled at
// once; a line goes to the state's action. False when input ran out first.
bool FaxEngine::collectResponse()
{
    std::uint8_t byte;
    while (dispatcher_->ReadByte(byte) == ecOK) {
        switch (collector_.feed(byte)) {
        case ResponseCollector::Result::None:
            continue;
        case ResponseCollector::Result::Frame:
            handleFrame(collector_.frame());
            if (state_ != stCallFailed) {
                collector_.clear();
                armTimeout(kCommandTimeout);
            }
            return true;
        case ResponseCollector::Result::Line: {
            const std::string line(collector_.line());
            collector_.clear();
            const bool errorAllowed =
                state_ == stPostPageConnect || state_ == stPostPageResponse || state_ == stPageStatus20;
            if (const std::optional<int> code = lineFailureCode(line))
                fail(*code); // the line's own account of a failed call
            else if (!errorAllowed && line.find("ERROR") != std::string::npos)
                fail(ecFaxBadModemResult);
            else if (!hangUpReportOutOfTurn(line))
                runLineAction(line);
            return true;
        }
        }
    }
    return false;
}

void FaxEngine::handleFrame(std::span<const std::uint8_t> frame)
{
    if (frame.size() < 3)
        return;
    finalFrameSeen_ = (frame[1] & kFinalBit) != 0;
    lastFcf_ = frame[2];
    const auto fif = frame.subspan(3);
    switch (withoutXBit(lastFcf_)) {
    case fcfCsi:
    case fcfTsi:
        setRemoteId(identifierFrom(fif));
        setStatus(fpGotRemoteID);
        break;
    case fcfDis:
        remote_ = decodeDis(fif);
        if ((fine_ && !remote_.fine) || (wide_ && !remote_.wide)) {
            fail(ecFaxIncompatible);
            return;
        }
        {
            std::lock_guard guard(valuesLock_);
            mode_ = chooseTransferMode(remote_, settings_.coding, settings_.desiredEcm);
            modeKnown_ = true;
            errorCorrection_ = mode_.errorCorrection;
        }
        chooseDcsRate();
        setStatus(fpGetConnectParams);
        break;
    case fcfDcs:
        adoptDcs(fif);
        break;
    case fcfCfr:
        cfrSeen_ = true;
        break;
    case fcfFtt:
    case fcfRtn:
        if (withoutXBit(lastFcf_) == fcfRtn && state_ == stPostPageResponse && !morePages_) {
            // The last page was refused and there is none left to send: say
            // goodbye properly, then the fax fails.
            failAfterDcn(ecFaxSessionError);
            break;
        }
        if (const int lower = stepDownRate(speedIndex_, localRates_, remote_.rates)) {
            {
                std::lock_guard guard(valuesLock_);
                speedIndex_ = lower;
            }
            updateMinimumLineLength();
            command("AT+FTH=3");
            setState(stDcsConnect);
        } else {
            fail(ecFaxTrainError);
        }
        break;
    case fcfDcn:
        fail(ecCancelRequested);
        break;
    case fcfPpr:
        lastPprFrames_ = framesRequested(fif);
        break;
    default:
        break;
    }
}

// The time-out timer in a collecting state.
void FaxEngine::handleTimeout()
{
    switch (state_) {
    case stDialResponse:
    case stClass2DialResponse:
        fail(ecFaxNoAnswer);
        break;
    case stPostPageResponse:
        write(std::array<std::uint8_t, 1>{' '}); // ends the modem's receive
        setState(stPostPageStart);
        break;
    case stHangUp:
        hangUpProcedure();
        setState(stCallDone);
        break;
    default:
        fail(ecTimeout);
        break;
    }
}

// ------------------------------------------------------------ notifications

void FaxEngine::setStatus(int code)
{
    std::lock_guard guard(valuesLock_);
    statusCode_ = code;
    statusChanged_ = true;
}

void FaxEngine::notifyStatus(bool first, bool last)
{
    statusChanged_ = false;
    if (!detached_)
        host_.engineStatus(first, last);
}

void FaxEngine::setRemoteId(std::string id)
{
    std::lock_guard guard(valuesLock_);
    remoteId_ = std::move(id);
}

void FaxEngine::notifyLog(int logCode)
{
    if (!detached_)
        host_.engineLog(logCode);
}

void FaxEngine::fail(int code, bool toCallFailed)
{
    {
        std::lock_guard guard(valuesLock_);
        errorCode_ = code;
    }
    if (!detached_)
        host_.engineError(code);
    if (toCallFailed)
        setState(stCallFailed);
}

void FaxEngine::finish()
{
    if (dispatcher_) {
        for (const int trigger : {statusTimer_, timeoutTimer_, roomWatch_, drainWatch_})
            if (trigger > 0)
                dispatcher_->DropTrigger(trigger);
        if (handlerId_)
            dispatcher_->RemoveHandler(std::exchange(handlerId_, 0));
        dispatcher_->AttachEngine(2, nullptr);
    }
    setState(stFinished);
    active_ = false;
    if (!detached_)
        host_.engineFinish(errorCode_);
}

// ------------------------------------------------------------ line helpers

void FaxEngine::pause(int ms)
{
    dispatcher_->Pause(std::chrono::milliseconds(ms));
}

int FaxEngine::write(std::span<const std::uint8_t> bytes)
{
    return dispatcher_->WriteBlock(bytes);
}

void FaxEngine::writeText(std::string_view text)
{
    dispatcher_->WriteText(text);
}

void FaxEngine::armTimeout(Tick ticks)
{
    dispatcher_->ArmTimer(timeoutTimer_, ticks, true);
}

void FaxEngine::armRoomWatch()
{
    dispatcher_->ArmStatusWatch(roomWatch_, kRoomForData, true);
}

void FaxEngine::armDrainWatch()
{
    dispatcher_->ArmStatusWatch(drainWatch_, 0, true);
}

// A command of the state machine: the T.30 commands follow 40 ms after the
// last event, others 100 ms; then the answer is awaited for 10 s.
void FaxEngine::command(std::string_view text)
{
    const bool t30Command = text.starts_with("AT+FTH") || text.starts_with("AT+FRH") || text.starts_with("AT+FTM");
    pause(t30Command ? 40 : 100);
    writeText(text);
    writeText("\r");
    collector_.clear();
    armTimeout(kCommandTimeout);
}

void FaxEngine::sendFrame(const std::vector<std::uint8_t>& frame)
{
    pause(20);
    write(frame);
}

// The training check: zeros for 1.5 s of the line rate, then DLE ETX.
void FaxEngine::sendTcf()
{
    const std::size_t zeros = std::min<std::size_t>(kRateTable[speedIndex_].bitsPerSecond / 100 * 18, 8192);
    if (softwareFlow_)
        dispatcher_->SetSoftwareFlow(0, 0, sfTransmit);
    std::vector<std::uint8_t> tcf(zeros, 0);
    tcf.push_back(DLE);
    tcf.push_back(ETX);
    // The TCF may be longer than the room: it goes out in pieces as room comes.
    std::size_t done = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDataTimeout * kMillisecondsPerTick);
    while (done < tcf.size() && std::chrono::steady_clock::now() < until && !dispatcher_->DeviceError()) {
        const std::size_t piece = std::min(tcf.size() - done, dispatcher_->OutputRoom());
        if (piece > 0 && write({tcf.data() + done, piece}) == ecOK)
            done += piece;
        else
            pause(10);
    }
    if (softwareFlow_)
        dispatcher_->ClearSoftwareFlow();
}

// Reads and drops what has arrived. Unlike a purge of the driver, this leaves
// flow control alone: an XOFF the driver has yet to act on is not lost.
void FaxEngine::skipInput()
{
    std::uint8_t byte;
    while (dispatcher_->ReadByte(byte) == ecOK) {
    }
}

void FaxEngine::discardInput()
{
    dispatcher_->DiscardInput();
    collector_.clear();
}

// Ends the call whatever the modem is doing. A modem still sending page data
// takes everything as data until DLE ETX, so that comes first; with carrier
// the escape sequence returns the modem to commands before ATH0, and DTR is
// dropped when even that does not end the call.
void FaxEngine::hangUpProcedure()
{
    if (sendingData_) {
        // Page data still waiting (perhaps held back by the modem's XOFF) is
        // dropped, and the modem may no longer hold us back.
        dispatcher_->DiscardOutput();
        if (softwareFlow_)
            dispatcher_->ClearSoftwareFlow();
        write(std::array<std::uint8_t, 2>{DLE, ETX});
        sendingData_ = false;
        pause(1000);
    }
    if (dispatcher_->CarrierPresent()) {
        pause(1000);
        writeText("+++");
        pause(1000);
        writeText("ATH0\r");
        pause(1000);
        discardInput();
        if (dispatcher_->CarrierPresent()) {
            dispatcher_->DiscardInput();
            dispatcher_->DiscardOutput();
            dispatcher_->SetDtr(false);
            dispatcher_->SetRts(false);
            pause(500);
            dispatcher_->SetDtr(true);
            dispatcher_->SetRts(true);
            pause(500);
        }
    } else {
        writeText("ATH0\r");
        pause(1000);
        discardInput();
    }
}

// Back to the speed for modem commands: 19200 bit/s, or InitBaud when set
// (the modem gets 9 ticks to follow a change).
void FaxEngine::restoreLineSpeed()
{
    const std::uint32_t speed = settings_.initBaud ? settings_.initBaud : kCommandLineSpeed;
    if (dispatcher_->ReadLineFormat().baud == speed)
        return;
    dispatcher_->SetLineSpeed(speed);
    if (settings_.initBaud)
        pause(9 * static_cast<int>(kMillisecondsPerTick));
}

// --------------------------------------------------------------------- rates

// With error correction no line has a minimum length.
int FaxEngine::currentScanMs() const
{
    if (mode_.errorCorrection)
        return 0;
    return scanOverrideMs_ >= 0 ? scanOverrideMs_ : scanTimeMs(remote_.scanTimeCode, fine_);
}

void FaxEngine::updateMinimumLineLength()
{
    minimumLineLength_ = minimumLineLength(currentScanMs(), kRateTable[speedIndex_].bitsPerSecond);
}

void FaxEngine::chooseDcsRate()
{
    std::lock_guard guard(valuesLock_);
    speedIndex_ = chooseRate(localRates_, remote_.rates, settings_.desiredBps);
    scanOverrideMs_ = -1;
    minimumLineLength_ = minimumLineLength(currentScanMs(), kRateTable[speedIndex_].bitsPerSecond);
}

// A DCS from the far end (it calls the shots when it sends one): its rate,
// resolution, width and scan time replace ours.
void FaxEngine::adoptDcs(std::span<const std::uint8_t> fif)
{
    const DcsParameters dcs = decodeDcs(fif);
    {
        std::lock_guard guard(valuesLock_);
        if (dcs.rateIndex)
            speedIndex_ = dcs.rateIndex;
        fine_ = dcs.fine;
        wide_ = dcs.wide;
    }
    scanOverrideMs_ = dcs.scanMs;
    updateMinimumLineLength();
}

} // namespace nimbra::fax
