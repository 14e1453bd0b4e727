// The fax engine: one state machine per send component that sends NFX files
// through a fax modem: a Class 1 modem with the T.30 procedure carried by the
// engine itself, or a Class 2 or Class 2.0 modem that carries it on its own.
//
// StartSending prepares the modem on the caller's thread, then the machine
// runs as a handler of the port's dispatcher: every data, timer and output
// event (and the cancel request, delivered as an event too) advances it. It
// reaches its owner only through the EngineHost notifications.
//
// States keep their numbers (table below); the states 4-8, 19, 20 and 38-44
// serve only Class 2 and 2.0 (fax_engine_class2.cpp), and state 33 is never
// entered.
#pragma once

#include "ecm_page.h"
#include "response_collector.h"
#include "t30_frames.h"
#include "tick.h"

#include "faxconv/nfx_reader.h"
#include "faxconv/page_transcoder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nimbra::fax {

class SerialDispatcher;
struct Class2Commands;

// Renders text into coded fax lines with the fax font: the page header line
// and text cover pages. Implemented over the converter's font and coder.
class PageTextRenderer {
public:
    // Size selectors of the fax font: small, and standard (the header line's
    // and a text cover's).
    static constexpr int kSmallFont = 16;
    static constexpr int kLargeFont = 48;

    virtual ~PageTextRenderer() = default;
    // Gets ready for the small (16) or the large (48) font at the page's
    // resolution and width; 0, or a fax error code such as -8052.
    virtual int prepare(int sizeSelector, bool fine, bool wide) = 0;
    // The coded lines (EOL, runs, fill, as NFX line records hold them) of one
    // line of Windows-1251 text, top raster row first.
    virtual int render(std::string_view text, std::vector<std::vector<std::uint8_t>>& lines) = 0;
};

enum FaxClass : int { fcUnknown = 0, fcDetect = 1, fcClass1 = 2, fcClass2 = 3, fcClass2_0 = 4 };

// Log points of a fax (the receive codes exist for the fax history's sake).
enum FaxLogCode : int {
    lfaxNone = 0,
    lfaxTransmitStart = 1,
    lfaxTransmitOk = 2,
    lfaxTransmitFail = 3,
    lfaxReceiveStart = 4,
    lfaxReceiveOk = 5,
    lfaxReceiveSkip = 6,
    lfaxReceiveFail = 7,
};

enum EngineOption : unsigned {
    eoAbortNoConnect = 1, // a call that does not connect ends the whole run
    eoExitOnError = 2,    // any failed fax ends the whole run
    eoSoftwareFlow = 8,   // XON/XOFF towards the modem during TCF and page data
};

// The event code of a cancel request.
constexpr int kCancelEvent = 0x7EA0;

// What the engine takes from its component when sending starts.
struct EngineSettings {
    FaxClass faxClass = fcUnknown;
    unsigned options = 0;             // EngineOption bits
    std::string stationId;            // up to 20 characters
    std::string modemInit;            // upper case, begins with "AT" (or empty)
    std::string defaultExtension = "NFX";
    std::string headerLine, headerSender, headerRecipient, headerTitle;
    int dialAttempts = 3;             // 0: no limit
    Tick dialWait = 1092;
    Tick redialWait = 1092;
    bool toneDial = true;
    bool blindDial = false;
    bool detectBusy = true;
    std::string dialPrefix;
    std::uint32_t desiredBps = 9600;
    bool desiredEcm = false;          // error correction when the far end offers it
    // Class 1: the most compact coding to use when the far end offers it
    // (MMR only with error correction).
    FaxCoding coding = FaxCoding::MMR;
    int maxSendCount = 50;
    int bufferMinimum = 1000;
    std::uint32_t statusIntervalSeconds = 1;
    std::uint32_t initBaud = 0;       // 0: no switching between command and call speed
    std::uint32_t normalBaud = 0;
    // Lets the owner's events run while preparation waits for the modem.
    std::function<void()> processMessages;
    // Renders header lines and text covers (the fax font); null: none.
    PageTextRenderer* textRenderer = nullptr;
};

struct NextFaxAnswer {
    std::string phoneNumber; // empty: no more faxes
    std::string faxFile;
    std::string coverFile;
};

// The engine's owner. Calls come from the dispatcher's thread (and, during
// preparation, from the thread that started sending); the owner decides where
// they run and how long the engine waits for them.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    // The next fax of the run; nothing (or an empty number) ends the run.
    virtual std::optional<NextFaxAnswer> engineNextFax() = 0;
    virtual void engineStatus(bool first, bool last) = 0;
    virtual void engineLog(int logCode) = 0;
    virtual void engineError(int errorCode) = 0;
    // Posted without waiting; the last call of a run.
    virtual void engineFinish(int errorCode) = 0;
};

// Values for displays and logs; a consistent copy taken under the engine's lock.
struct EngineSnapshot {
    int statusCode = 0;
    int errorCode = 0;
    std::string remoteId;
    std::uint32_t lineRate = 0;
    bool fine = false;
    bool wide = false;
    bool errorCorrection = false;
    // Class 1: the coding on the line, once the far end's DIS has been read.
    std::optional<FaxCoding> coding;
    int framesResent = 0;         // ECM frames sent again in this call
    FaxClass faxClass = fcUnknown;  // the class in use once the modem is known
    int totalPages = 0;
    int currentPage = 0;          // 0 while a cover page is sent
    std::uint32_t pageLength = 0;
    std::uint32_t bytesSent = 0;
    std::uint32_t outputPending = 0; // bytes written to the port and not yet sent
    int hangupCode = 0;           // 0 in Class 1
    int dialAttempt = 1;          // failed attempts of this fax + 1
    std::string phoneNumber, faxFile, coverFile;
};

class FaxEngine {
public:
    enum State : std::uint8_t {
        stNextFax = 1,
        stInitModem = 2,
        stClassAccepted = 3,
        stSetupIdentifier = 4,   // Class 2 and 2.0 from here to stSetupDone
        stSetupFlow = 5,
        stSetupReporting = 6,
        stSetupParameters = 7,
        stSetupDone = 8,
        stDial = 9,
        stRedialWait = 10,
        stDialResponse = 11,
        stTsiConnect = 12,
        stDcsConnect = 13,
        stTrainStart = 14,
        stSendTcf = 15,
        stTcfSent = 16,
        stTrainResponse = 17,
        stPageConnect = 18,
        stClass2DialResponse = 19,
        stCallSetup = 20,
        stAwaitXon = 21,
        stAwaitRoom = 22,
        stPageStart = 23,
        stCoverOpen = 24,
        stCoverText = 25,
        stPageDataStart = 26,
        stPageData = 27,
        stPageDrain = 28,
        stPageEndOk = 29,
        stPostPageStart = 30,
        stPostPageConnect = 31,
        stPostPageSent = 32,
        stPostPageResponse = 34,
        stDcnConnect = 35,
        stDcnSent = 36,
        stHangUp = 37,
        stPageEnd = 38,          // Class 2 and 2.0 from here to stPageStatus20
        stPostPageCommand = 39,
        stPageStatus = 40,
        stPageRetry = 41,
        stNewResolution = 42,
        stNextPage = 43,
        stPageStatus20 = 44,
        stCallDone = 45,
        stAllDone = 46,
        stCallFailed = 47,
        stFinished = 48,
    };

    // What the post-page exchange sends: MPS or EOP after a page without
    // error correction; with it PPS after a partial page, EOR, CTC or RR.
    enum class PostPageMessage : std::uint8_t { PageEnd, Pps, Eor, Ctc, Rr };

    explicit FaxEngine(EngineHost& host);
    ~FaxEngine();
    FaxEngine(const FaxEngine&) = delete;
    FaxEngine& operator=(const FaxEngine&) = delete;

    // Starts a run on `dispatcher`. Returns 0 when the machine runs; on a
    // preparation error the run has already finished with the returned code.
    int StartSending(SerialDispatcher& dispatcher, const EngineSettings& settings);
    // Hands the cancel event to the running machine.
    void CancelSending();
    // Leaves the dispatcher for good and waits for a running event to end;
    // the owner hears nothing more. For an owner that goes away mid-run.
    void Detach();
    bool Active() const { return active_; }
    State CurrentState() const { return state_; }
    EngineSnapshot Snapshot() const;

private:
    enum class Loop { Again, AgainWhileInput, Wait };
    enum class EventKind { Data, Timeout, StatusTimer, Room, Drain, Cancel, DeviceFailed };
    struct StateRow {
        State state;
        bool collecting;
        Loop loop;
    };

    // --- event handling
    void EngineEvent(int event, int arg, std::uint32_t combined);
    void runMachine(EventKind kind);
    static const StateRow& rowOf(State state);
    bool collectResponse();
    void handleFrame(std::span<const std::uint8_t> frame);
    void handleTimeout();
    void runAction(EventKind kind);
    void runLineAction(std::string_view line);

    // --- states (one function per row of the table)
    void stateNextFax();
    void stateInitModem();
    void stateClassAccepted(std::string_view line);
    void stateDial();
    void stateRedialWait();
    void stateDialResponse(std::string_view line);
    void stateTsiConnect(std::string_view line);
    void stateDcsConnect(std::string_view line);
    void stateTrainStart(std::string_view line);
    void stateSendTcf(std::string_view line);
    void stateTcfSent(std::string_view line);
    void stateTrainResponse(std::string_view line);
    void statePageConnect(std::string_view line);
    void stateAwaitXon(EventKind kind);
    void stateAwaitRoom(EventKind kind);
    void statePageStart();
    void stateCoverOpen();
    void stateCoverText(EventKind kind);
    void statePageDataStart();
    void statePageData(EventKind kind);
    void statePageDrain(EventKind kind);
    void statePageEndOk(std::string_view line);
    void statePostPageStart();
    void statePostPageConnect(std::string_view line);
    void statePostPageSent(std::string_view line);
    void statePostPageResponse(std::string_view line);
    void stateDcnConnect(std::string_view line);
    void stateDcnSent(std::string_view line);
    void stateHangUp(std::string_view line);
    void stateCallDone();
    void stateAllDone();
    void stateCallFailed();
    bool dialFailureLine(std::string_view line);
    void nextPageOrGoodbye();
    void failAfterDcn(int code);
    void failedDialAttempt();
    void ignoreLine();

    // --- Class 2 and 2.0 states (fax_engine_class2.cpp)
    void stateSetupIdentifier(std::string_view line);
    void stateSetupFlow(std::string_view line);
    void stateSetupReporting(std::string_view line);
    void stateSetupParameters(std::string_view line);
    void stateSetupDone(std::string_view line);
    void stateClass2DialResponse(std::string_view line);
    void recordHangUpCode(std::string_view line);
    void stateCallSetup(std::string_view line);
    void statePageEnd();
    void statePostPageCommand(std::string_view line);
    void statePageStatus(std::string_view line);
    void statePageRetry(std::string_view line);
    void stateNewResolution();
    void stateNextPage();
    void statePageStatus20(std::string_view line);
    bool class2() const { return class2_ != nullptr; }
    // Ends a Class 2 line that is a hang-up report outside the post-page
    // states: true when the fax failed on it.
    bool hangUpReportOutOfTurn(std::string_view line);
    void setupCommand(std::string_view line, std::string_view next, State nextState);
    void writePageEndCode();
    void adoptSessionParameters(std::string_view report);
    int retryPage();

    // --- error correction mode (fax_engine_ecm.cpp)
    int buildEcmPage();
    std::vector<std::uint8_t> postPageFrame() const;
    std::uint8_t pageEndFcf() const;
    bool ecmAnswer();
    void ecmBlockAccepted();
    void ecmFramesRequested();
    void postPageMessage(PostPageMessage message);

    // --- preparation (on the caller's thread)
    int prepare();
    int syncCommand(std::string_view command, std::string* answer = nullptr);
    int detectClass();
    int prepareClass1();
    int readLocalRates();

    // --- pages
    int openFaxFile();
    int loadPage(int number);
    int openNfxCover();
    int openTextCover();
    int writePageStart();
    void writeBlankLines();
    int writeHeaderLine();
    void topUpZeros();
    void queueLine(std::span<const std::uint8_t> line);
    void startPageLines(std::function<void(std::span<const std::uint8_t>)> out);
    void emitBlankLine();
    void emitMhLine(std::span<const std::uint8_t> line);
    void emitEndOfPage();
    bool morePagesFollow() const;
    int readBlock();
    int readRecord(bool& more);
    int sendPageData();
    bool flushSendBuffer();
    void queueEscaped(std::span<const std::uint8_t> bytes);
    void queuePageEnd();
    int advancePage();
    int sendTextCoverLines();
    std::string expandHeaderMacros(std::string_view text) const;
    void closeFiles();

    // --- helpers
    void setState(State next) { state_ = next; }
    void setStatus(int code);
    void setRemoteId(std::string id);
    void notifyStatus(bool first = false, bool last = false);
    void notifyLog(int logCode);
    // Stores the fax's error and notifies it; the state becomes CallFailed
    // unless the caller winds the call down first.
    void fail(int code, bool toCallFailed = true);
    void finish();
    void command(std::string_view text);
    void sendFrame(const std::vector<std::uint8_t>& frame);
    void sendTcf();
    void hangUpProcedure();
    void restoreLineSpeed();
    void armTimeout(Tick ticks);
    void armRoomWatch();
    void armDrainWatch();
    void pause(int ms);
    int write(std::span<const std::uint8_t> bytes);
    void writeText(std::string_view text);
    void discardInput();
    void skipInput();
    void chooseDcsRate();
    void adoptDcs(std::span<const std::uint8_t> fif);
    void updateMinimumLineLength();
    int currentScanMs() const;

    // The run's dispatcher, if it still exists and is open. The owner may
    // close the port mid-run, which frees the dispatcher: calls from the
    // owner's side go through this, never through dispatcher_.
    std::shared_ptr<SerialDispatcher> openDispatcher() const;

    EngineHost& host_;
    SerialDispatcher* dispatcher_ = nullptr;       // for the machine, on the dispatcher's own thread
    std::weak_ptr<SerialDispatcher> dispatcherAlive_;
    EngineSettings settings_;
    std::atomic<bool> active_{false};
    std::atomic<State> state_{stFinished};
    int handlerId_ = 0;
    EventKind currentEvent_ = EventKind::Data;
    int deviceError_ = 0;
    std::mutex eventLock_;          // held while the machine runs an event
    std::atomic<bool> detached_{false};
    static std::atomic<bool> nextFaxBusy_;

    // Triggers of one transmission.
    int statusTimer_ = 0, timeoutTimer_ = 0, roomWatch_ = 0, drainWatch_ = 0;

    // The engine record.
    mutable std::mutex valuesLock_;  // guards what Snapshot() copies
    int errorCode_ = 0;
    int statusCode_ = 0;
    bool statusChanged_ = false;
    std::string remoteId_;
    std::string phoneNumber_, faxFile_, coverFile_;
    int dialAttempt_ = 0;            // failed attempts of this fax
    std::string classCommand_;       // "AT+FCLASS=1" or "AT+FCLASS=1.0" once known
    const Class2Commands* class2_ = nullptr; // the commands of Class 2 or 2.0; null in Class 1
    int hangupCode_ = 0;             // of the last Class 2 hang-up report
    bool errorCorrection_ = false;   // the session's: a Class 2 report, or Class 1's choice
    TransferMode mode_;              // Class 1: coding and error correction of the call
    bool modeKnown_ = false;         // ... chosen from the far end's DIS
    int pageRetries_ = 0;            // Class 2 page retries of this fax
    int sentPage_ = 0;               // the page just sent (for a retry)
    bool sentCover_ = false;         // ... or the cover page was
    bool newResolution_ = false;     // the next page's resolution differs
    bool modemInitialised_ = false;
    RateSet localRates_{};
    RemoteCapabilities remote_;
    int speedIndex_ = kHighestRate;
    bool fine_ = false, wide_ = false;
    int minimumLineLength_ = 0;
    int scanOverrideMs_ = -1;        // scan time from a DCS of the far end
    std::uint8_t lastFcf_ = 0;
    bool finalFrameSeen_ = false;
    bool cfrSeen_ = false;
    int unansweredTrainings_ = 0;    // trainings of this call that got no CFR or FTT
    bool morePages_ = false;
    int postPageTries_ = 0;
    bool failAfterDisconnect_ = false; // the call is wound down, then fails
    ResponseCollector collector_;
    int currentPage_ = 0, totalPages_ = 0;
    std::uint32_t bytesSent_ = 0, pageLength_ = 0;
    bool lineLengthFormat_ = false;

    // Files and page data.
    NfxReader fax_;
    NfxReader nfxCover_;
    NfxReader* pageFile_ = nullptr;       // the file page data comes from
    NfxPageHeader pageHeader_;            // of the page being sent
    bool coverPending_ = false;           // a cover page is yet to be sent
    std::atomic<bool> sendingCover_{false}; // the page being sent is the cover
    bool coverIsNfx_ = false;
    std::vector<std::string> coverTextLines_;
    std::size_t coverTextNext_ = 0;
    std::vector<std::uint8_t> readBuffer_;  // one file block or line
    std::vector<std::uint8_t> sendBuffer_;  // escaped bytes not yet queued
    std::size_t sendOffset_ = 0;
    bool pageEndQueued_ = false;
    bool sendingData_ = false;       // the modem takes our bytes as page data
    bool softwareFlow_ = false;      // XON/XOFF from the modem during data
    // Where the lines of the page being sent go (the send buffer, or the
    // ECM page), and in MR or MMR the coder that makes them from MH lines.
    std::function<void(std::span<const std::uint8_t>)> lineOut_;
    std::optional<PageTranscoder> transcoder_;

    // Error correction mode.
    EcmPage ecmPage_;                     // the coded page being sent
    bool ecmPageReady_ = false;           // ... holds the current page
    std::vector<std::uint8_t> ecmStream_; // the frames of one transmission
    std::size_t ecmStreamQueued_ = 0;
    int ecmPageCounter_ = 0;              // pages of the call sent in ECM, modulo 256 in PPS
    int pprCount_ = 0;                    // PPRs for the current partial page
    int framesRequestedBefore_ = 0;       // frames the previous round asked for
    int ctcRate_ = 0;                     // the rate CTC announced
    int framesResent_ = 0;
    bool ecmBlockSent_ = false;           // the partial page has gone out once
    bool ecmGaveUp_ = false;              // a partial page ended with EOR: the fax fails
    FrameMap lastPprFrames_;
    PostPageMessage postPage_ = PostPageMessage::PageEnd;
    std::optional<std::chrono::steady_clock::time_point> notReadySince_; // first RNR of a row
};

} // namespace nimbra::fax
