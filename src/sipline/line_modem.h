// The SIP line's fax modem: SpanDSP's T.31 Class 1 modem, in-process,
// between the engine's serial device (a pseudo-terminal) and the call's media
// (G.711 audio or T.38 IFP packets). To the engine it is a Class 1 modem like
// any other: ATD places the call, ATH ends it, AT+FTH/FRH/FTM carry T.30.
//
// Where a modem has a result code for a failed call (BUSY) the modem gives
// it; for everything else it reports the fax code in the line failure report
// (faxsend/line_failure.h) and keeps answering the engine's commands with it
// until the engine hangs up (ATH or ATZ).
//
// Everything runs on the thread of the line's SIP agent.
#pragma once

#include "modem_pty.h"
#include "sdp_media.h"

#include <cstdint>
#include <deque>
#include <span>
#include <string>

struct t31_state_s;

namespace nimbra::sip {

class LineModem {
public:
    // What the modem asks of its line.
    class Line {
    public:
        virtual ~Line() = default;
        // ATD: the engine dials `dialString`.
        virtual void modemDials(const std::string& dialString) = 0;
        // ATH, or the modem going on hook: the call is to end.
        virtual void modemHangsUp() = 0;
        // An IFP packet for the far end; `count` is how often T.38 asks to
        // send it.
        virtual void modemSendsIfp(std::span<const std::uint8_t> ifp, int count) = 0;
    };

    explicit LineModem(Line& line);
    ~LineModem();
    LineModem(const LineModem&) = delete;
    LineModem& operator=(const LineModem&) = delete;

    const std::string& devicePath() const { return pty_.devicePath(); }
    int dteFd() const { return pty_.masterFd(); }

    // Takes what the engine has written and hands it to the modem as far as
    // it is clear to send; then writes what the modem has for the engine.
    void serviceDte();
    // False while the modem holds as much of the engine's output as it takes
    // ahead (it is not clear to send): the device need not be read now.
    bool takesDte() const;

    // ---- the call's progress
    void answered();
    void busy();
    // The call failed with fax code `code`: reported, modem back on hook.
    void failed(int code);
    // The far end has hung up: reported as soon as the engine waits for it
    // (what the modem is still sending goes out first).
    void farEndGone();

    // ---- media
    void useAudio();
    void useT38(const T38Parameters& parameters);
    // 20 ms of received audio.
    void audioIn(std::span<const std::int16_t> samples);
    // Fills `samples` with what the modem sends (silence when idle).
    void audioOut(std::span<std::int16_t> samples);
    void ifpIn(std::span<const std::uint8_t> ifp, std::uint16_t seq);
    // `samples` of time have passed (T.38: packets due are sent).
    void tick(int samples);

private:
    friend struct ModemCallbacks;
    int control(int op, const char* number);
    void toDte(std::span<const std::uint8_t> bytes);
    void flushToDte();
    void feedModem();
    void intercept(std::span<const std::uint8_t> bytes);
    void checkFarEndGone();
    void goOnHookQuietly();
    void report();

    Line& line_;
    ModemPty pty_;
    t31_state_s* t31_ = nullptr;
    std::deque<std::uint8_t> fromDte_;   // read, not yet taken by the modem
    std::deque<std::uint8_t> toDte_;     // the modem's output the device did not take yet
    bool clearToSend_ = true;
    bool muted_ = false;                 // the modem's output is dropped
    bool goingOnHook_ = false;           // our own hang-up: not the engine's ATH
    bool t38_ = false;
    bool farEndGone_ = false;
    int failureCode_ = 0;                // reported failure, until ATH or ATZ
    bool insideModem_ = false;           // the modem is taking the engine's bytes
    int pendingFailure_ = 0;             // a failure that came while it did
    std::string command_;                // the engine's command so far, while intercepting
    bool afterDle_ = false;
};

} // namespace nimbra::sip
