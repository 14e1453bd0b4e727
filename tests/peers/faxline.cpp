// faxline: a telephone line with a fax machine at its far end, for tests and
// the demo.
//
//   faxline --line /tmp/modem --tiff-dir out [--busy 555] [--no-answer 666]
//           [--speed 2] [--calls 1] [--lifetime 300] [--station ID] [--no-fine]
//           [--modems v27,v29,v17] [--flow xon|none] [--coding 1d|2d|t6] [--no-ecm]
//           [--noise DBM0] [--seed N] [--verbose]
//
// It opens a pseudo-terminal whose slave side (symlinked at --line) behaves as
// a Class 1 fax modem: SpanDSP's T.31 modem emulation interprets the AT
// commands and modulates the audio. A dialled number is answered by SpanDSP's
// T.30 receiving terminal, which writes each received fax into a TIFF file.
// Busy numbers answer BUSY, unanswered ones NO ANSWER after a while (or never,
// with --no-answer-after 0).
//
// The fax machine offers T.4 one- and two-dimensional coding and T.6 with
// error correction (ECM); `--coding` limits the codings it offers (1d: MH
// only, 2d: MH and MR, t6: all three, the default) and `--no-ecm` takes ECM
// away. `--noise` adds SpanDSP's white noise of that level (dBm0; at -33 a
// page without ECM comes back RTN) to the sender's signal while it sends page
// data, once the fax machine has trained on it (seeded from `--seed` and the
// call's number): the line is disturbed while pages pass, and clean for the
// trainings and the T.30 messages. (Noise that never stops breaks the far
// end's training first: from about -45 dBm0 on its receiver takes the noise
// alone for a carrier, and noise that damages pages fails the training check
// before they are sent.)
//
// Every call prints one line on standard output:
//   call 1 number=5551234 pages=1 code=0 "OK" rate=9600 width=1728 lines=1143 resolution=standard
//          coding=MR ecm=off rtn=0 ppr=0 seconds=41.20 file=out/call-1.tif
//          dialled=8312.041 ended=8333.187
// (on one line; coding and ecm are those of the last page; rtn and ppr count
// the RTN and PPR answers the fax machine gave; seconds is the line's time
// from answering to the end of the call; dialled and ended are the moments of
// the dial and of this line in seconds of the system's monotonic clock, the
// same for every process, so that the calls of several lines can be laid side
// by side).
// (busy or unanswered calls print result=busy / result=no-answer instead).
//
// Audio runs in 20 ms blocks paced by the clock: `--speed` times faster than
// real time while the modem is busy on the line, in real time while it waits
// for the program (for its next command, or after CONNECT for the first bytes
// of a frame or of page data). SpanDSP counts T.30's timers in samples, so the
// far end keeps the protocol's timing whatever the speed, and each pause of
// the program lasts as long on the line as with a real modem. (The program
// waits a quarter second between the end of its training and AT+FRH=3; that
// must end within the one-second preamble of the far end's CFR, and four
// quarter seconds of line time do not.)
//
// When the modem's transmit buffer fills it drops CTS; faxline then stops
// feeding it, keeps what the program sends, and sends XOFF to the program once
// that grows too large (XON when it may go on), as a modem configured for
// software flow control does; what may wait grows with the speed, so the
// program has as much real time to answer as with a real modem.
//
// --verbose logs SpanDSP's view of the call, the program's commands and the
// modem's answers on standard error, each at the line's time.
//
// faxline stops by itself after --calls calls or --lifetime seconds.
#include "peers/pseudo_terminal.h"

// The modem's command state (at_state.at_rx_mode) sets the line's pace.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <poll.h>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

// The line's clock in samples, for the time stamps of the verbose log.
long long lineSamples = 0;

void logWithLineTime(int, const char* text)
{
    std::fprintf(stderr, "[%9.3f] %s", double(lineSamples) / 8000, text);
}

// Whether the fax machine's receiver has trained on the signal it receives,
// followed through its T.30 log (SpanDSP tells it nowhere else); the log is
// shown too with --verbose.
bool farEndTrained = false;
bool showFarEndLog = false;

void followFarEndLog(int level, const char* text)
{
    if (std::strstr(text, "signal status is Training succeeded"))
        farEndTrained = true;
    else if (std::strstr(text, "signal status is Carrier") || std::strstr(text, "signal status is Training"))
        farEndTrained = false; // carrier up or down, training under way or failed
    if (showFarEndLog)
        logWithLineTime(level, text);
}

using Clock = std::chrono::steady_clock;
constexpr int kSampleRate = 8000;
constexpr int kBlock = 160; // 20 ms of audio
constexpr char XON = 0x11;
constexpr char XOFF = 0x13;
// Bytes from the program that may wait here before it is held back with XOFF
// (at real time; times the speed when faster); XON lets it go on once half of
// them have gone into the modem. Together with the modem's own buffer this
// gives the program a second or more to answer an XON before the line runs
// dry, as a real modem's buffer does (a page line cut by an empty buffer
// arrives damaged).
constexpr std::size_t kMostWaiting = 4096;
constexpr int kLogLevel = int(SPAN_LOG_SHOW_TAG) | int(SPAN_LOG_FLOW);
// Samples below this are the silence between two signals.
constexpr int kSilence = 64;

struct Options {
    std::string line;
    std::string tiffDir = ".";
    std::set<std::string> busy;
    std::set<std::string> unanswered;
    double speed = 1.0;
    int calls = 0;               // 0: no limit
    int lifetimeSeconds = 600;
    double ringSeconds = 1.0;    // ringing before the fax machine answers
    double noAnswerSeconds = 5;  // until NO ANSWER; 0: never
    double busySeconds = 1.0;    // until BUSY
    std::string station = "FAXLINE";
    bool fine = true;
    bool wide = true;
    int modems = T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17;
    bool xonXoff = true;
    int compressions = T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION | T30_SUPPORT_T6_COMPRESSION;
    bool ecm = true;
    std::optional<float> noiseDbm0;
    int seed = 1;
    bool verbose = false;
};

[[noreturn]] void usage(const char* message)
{
    std::fprintf(stderr,
                 "faxline: %s\nusage: faxline --line PATH [--tiff-dir DIR] [--busy NUM]... [--no-answer NUM]...\n"
                 "        [--speed F] [--calls N] [--lifetime S] [--ring S] [--no-answer-after S] [--station ID]\n"
                 "        [--no-fine] [--no-wide] [--modems v27,v29,v17] [--flow xon|none] [--coding 1d|2d|t6]\n"
                 "        [--no-ecm] [--noise DBM0] [--seed N] [--verbose]\n",
                 message);
    std::exit(2);
}

// The digits of a dial string (the modem's 'T'/'P' and separators dropped).
std::string digitsOf(const char* dial)
{
    std::string digits;
    for (const char* p = dial ? dial : ""; *p; ++p)
        if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '*' || *p == '#')
            digits += *p;
    return digits;
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage((arg + " needs a value").c_str());
            return argv[++i];
        };
        if (arg == "--line") o.line = value();
        else if (arg == "--tiff-dir") o.tiffDir = value();
        else if (arg == "--busy") o.busy.insert(digitsOf(value().c_str()));
        else if (arg == "--no-answer") o.unanswered.insert(digitsOf(value().c_str()));
        else if (arg == "--speed") o.speed = std::atof(value().c_str());
        else if (arg == "--calls") o.calls = std::atoi(value().c_str());
        else if (arg == "--lifetime") o.lifetimeSeconds = std::atoi(value().c_str());
        else if (arg == "--ring") o.ringSeconds = std::atof(value().c_str());
        else if (arg == "--no-answer-after") o.noAnswerSeconds = std::atof(value().c_str());
        else if (arg == "--station") o.station = value();
        else if (arg == "--no-fine") o.fine = false;
        else if (arg == "--no-wide") o.wide = false;
        else if (arg == "--verbose") o.verbose = true;
        else if (arg == "--no-ecm") o.ecm = false;
        else if (arg == "--noise") o.noiseDbm0 = static_cast<float>(std::atof(value().c_str()));
        else if (arg == "--seed") o.seed = std::atoi(value().c_str());
        else if (arg == "--coding") {
            const std::string v = value();
            o.compressions = T30_SUPPORT_T4_1D_COMPRESSION;
            if (v == "2d" || v == "t6")
                o.compressions |= T30_SUPPORT_T4_2D_COMPRESSION;
            if (v == "t6")
                o.compressions |= T30_SUPPORT_T6_COMPRESSION;
            if (v != "1d" && v != "2d" && v != "t6")
                usage("--coding takes 1d, 2d or t6");
        }
        else if (arg == "--flow") {
            const std::string v = value();
            if (v != "xon" && v != "none")
                usage("--flow takes xon or none");
            o.xonXoff = v == "xon";
        } else if (arg == "--modems") {
            const std::string v = value();
            o.modems = 0;
            if (v.find("v27") != std::string::npos) o.modems |= T30_SUPPORT_V27TER;
            if (v.find("v29") != std::string::npos) o.modems |= T30_SUPPORT_V29;
            if (v.find("v17") != std::string::npos) o.modems |= T30_SUPPORT_V17;
            if (!o.modems)
                usage("--modems names none of v27, v29, v17");
        } else
            usage(("unknown argument " + arg).c_str());
    }
    if (o.line.empty())
        usage("--line is required");
    if (o.speed < 0.1 || o.speed > 20)
        usage("--speed must lie between 0.1 and 20");
    return o;
}

class FaxLine {
public:
    explicit FaxLine(const Options& options)
        : options_(options), line_(options.line),
          mostWaiting_(static_cast<std::size_t>(double(kMostWaiting) * std::max(options.speed, 1.0)))
    {
        t31_ = t31_init(nullptr, &FaxLine::atTx, this, &FaxLine::modemControl, this, nullptr, nullptr);
        if (!t31_) {
            std::fprintf(stderr, "faxline: cannot start the modem emulation\n");
            std::exit(1);
        }
        t31_set_transmit_on_idle(t31_, 1);
        if (options_.verbose) {
            span_log_set_level(t31_get_logging_state(t31_), kLogLevel);
            span_log_set_message_handler(t31_get_logging_state(t31_), logWithLineTime);
        }
    }

    ~FaxLine()
    {
        endCall("line closed");
        t31_free(t31_);
    }

    // Runs the line until the call limit or the lifetime is reached.
    void run()
    {
        std::printf("ready %s\n", line_.path().c_str());
        std::fflush(stdout);
        const auto blockAt = [](double speed) {
            return std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(double(kBlock) / kSampleRate / speed));
        };
        const auto busyBlock = blockAt(options_.speed);
        const auto waitingBlock = blockAt(std::min(options_.speed, 1.0));
        const auto endOfLife = Clock::now() + std::chrono::seconds(options_.lifetimeSeconds);
        auto nextBlock = Clock::now();
        // After the last call the line stays up a moment longer, so the
        // program reads the modem's last answers before the line goes away.
        std::optional<Clock::time_point> closing;
        while (!stopRequested && Clock::now() < endOfLife && !(closing && Clock::now() > *closing)) {
            if (!closing && callLimitReached())
                closing = Clock::now() + std::chrono::seconds(2);
            waitForDte(nextBlock);
            feedModem();
            if (Clock::now() >= nextBlock) {
                audioBlock();
                nextBlock += waitingForProgram() ? waitingBlock : busyBlock;
                // After a stall (a slow machine), catch up without a burst.
                if (Clock::now() - nextBlock > std::chrono::milliseconds(200))
                    nextBlock = Clock::now();
            }
        }
    }

private:
    // The last call has ended and the program has hung up (or had ten
    // seconds of the line's time to do so).
    bool callLimitReached() const
    {
        if (options_.calls <= 0 || callsEnded_ < options_.calls)
            return false;
        return onHook_ || sampleClock_ - lastReportSample_ > 10LL * kSampleRate;
    }

    // ---- the program's side of the modem (the pseudo-terminal)

    bool inCommandMode() const
    {
        const int mode = t31_->at_state.at_rx_mode;
        return mode == AT_MODE_ONHOOK_COMMAND || mode == AT_MODE_OFFHOOK_COMMAND;
    }

    // The modem waits for the program: for a command, or after CONNECT to
    // AT+FTH or AT+FTM for the bytes to send.
    bool waitingForProgram() const
    {
        const int mode = t31_->at_state.at_rx_mode;
        return inCommandMode() || (awaitingData_ && (mode == AT_MODE_HDLC || mode == AT_MODE_STUFFED));
    }

    void waitForDte(Clock::time_point until)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        const std::size_t mostRead = std::max<std::size_t>(65536, 2 * mostWaiting_);
        pollfd p{line_.masterFd(), static_cast<short>(fromDte_.size() < mostRead ? POLLIN : 0), 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) > 0 && (p.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::read(line_.masterFd(), buffer, sizeof buffer);
            if (n > 0)
                fromDte_.insert(fromDte_.end(), buffer, buffer + n);
        }
    }

    // Hands the program's bytes to the modem while it is clear to send, in
    // small pieces so that a full transmit buffer stops the flow in time.
    void feedModem()
    {
        while (!fromDte_.empty() && clearToSend_) {
            char piece[64];
            const std::size_t n = std::min(fromDte_.size(), sizeof piece);
            std::copy_n(fromDte_.begin(), n, piece);
            fromDte_.erase(fromDte_.begin(), fromDte_.begin() + static_cast<long>(n));
            if (options_.verbose)
                logCommand(piece, n);
            awaitingData_ = false;
            t31_at_rx(t31_, piece, static_cast<int>(n));
        }
        holdBackDte();
    }

    // The modem's buffer is the emulator's and ours together: while the
    // emulator is full (CTS off) the program's bytes wait here; the program is
    // held with XOFF when too many wait, and let go with XON when half have
    // gone on.
    void holdBackDte()
    {
        const bool hold = fromDte_.size() > (dteHeld_ ? mostWaiting_ / 2 : mostWaiting_);
        if (hold == dteHeld_ || !options_.xonXoff)
            return;
        dteHeld_ = hold;
        if (options_.verbose)
            std::fprintf(stderr, "faxline: %s (%zu bytes waiting)\n", hold ? "XOFF" : "XON", fromDte_.size());
        line_.write(std::string(1, hold ? XOFF : XON));
    }

    // For the verbose log: the program's command, once its CR has come.
    void logCommand(const char* piece, std::size_t length)
    {
        for (std::size_t i = 0; i < length && inCommandMode(); ++i) {
            if (piece[i] == '\r') {
                std::fprintf(stderr, "[%9.3f] program: %s\n", double(lineSamples) / kSampleRate, command_.c_str());
                command_.clear();
                break; // what follows the command is the modem's to interpret
            }
            if (std::isprint(static_cast<unsigned char>(piece[i])) && command_.size() < 80)
                command_ += piece[i];
        }
    }

    static int atTx(at_state_t*, void* user, const uint8_t* bytes, size_t length)
    {
        auto* self = static_cast<FaxLine*>(user);
        const std::string_view text(reinterpret_cast<const char*>(bytes), length);
        if (text == "CONNECT")
            self->awaitingData_ = true; // counts in the transmit modes only
        if (self->options_.verbose && !text.empty()
            && std::all_of(text.begin(), text.end(), [](char c) { return std::isprint(static_cast<unsigned char>(c)); }))
            std::fprintf(stderr, "[%9.3f] modem: %.*s\n", double(lineSamples) / kSampleRate, int(length), text.data());
        self->line_.write(text);
        return 0;
    }

    static int modemControl(t31_state_t*, void* user, int op, const char* number)
    {
        return static_cast<FaxLine*>(user)->control(op, number);
    }

    int control(int op, const char* number)
    {
        switch (op) {
        case AT_MODEM_CONTROL_CALL:
            dial(digitsOf(number));
            break;
        case AT_MODEM_CONTROL_HANGUP:
        case AT_MODEM_CONTROL_ONHOOK:
            endCall("hang-up");
            onHook_ = true;
            break;
        case AT_MODEM_CONTROL_CTS:
            clearToSend_ = number != nullptr;
            break;
        default:
            break;
        }
        return 0;
    }

    // ---- the telephone network

    void dial(const std::string& number)
    {
        endCall("new call");
        onHook_ = false;
        number_ = number;
        dialledAt_ = monotonicSeconds();
        ++callNumber_;
        pendingSample_ = sampleClock_;
        if (options_.busy.count(number)) {
            pendingEvent_ = AT_CALL_EVENT_BUSY;
            pendingSample_ += static_cast<long long>(options_.busySeconds * kSampleRate);
        } else if (options_.unanswered.count(number)) {
            pendingEvent_ = options_.noAnswerSeconds > 0 ? AT_CALL_EVENT_NO_ANSWER : 0;
            pendingSample_ += static_cast<long long>(options_.noAnswerSeconds * kSampleRate);
            if (!pendingEvent_)
                report("result=no-answer (silent)");
        } else {
            pendingEvent_ = AT_CALL_EVENT_CONNECTED;
            pendingSample_ += static_cast<long long>(options_.ringSeconds * kSampleRate);
        }
    }

    // Call events reach the modem from the line's clock, never from inside
    // the modem's own command handling.
    void deliverCallEvent()
    {
        if (!pendingEvent_ || sampleClock_ < pendingSample_)
            return;
        const int event = std::exchange(pendingEvent_, 0);
        if (event == AT_CALL_EVENT_CONNECTED)
            answer();
        t31_call_event(t31_, event);
        if (event == AT_CALL_EVENT_BUSY)
            report("result=busy");
        else if (event == AT_CALL_EVENT_NO_ANSWER)
            report("result=no-answer");
    }

    void answer()
    {
        tiffPath_ = options_.tiffDir + "/call-" + std::to_string(callNumber_) + ".tif";
        fax_ = fax_init(nullptr, 0 /* answering */);
        t30_state_t* t30 = fax_get_t30_state(fax_);
        t30_set_tx_ident(t30, options_.station.c_str());
        t30_set_rx_file(t30, tiffPath_.c_str(), -1);
        t30_set_ecm_capability(t30, options_.ecm ? 1 : 0);
        t30_set_supported_modems(t30, options_.modems);
        t30_set_supported_compressions(t30, options_.compressions);
        t30_set_supported_resolutions(
            t30, T30_SUPPORT_STANDARD_RESOLUTION | (options_.fine ? T30_SUPPORT_FINE_RESOLUTION : 0));
        t30_set_supported_image_sizes(t30, T30_SUPPORT_215MM_WIDTH | (options_.wide ? T30_SUPPORT_255MM_WIDTH : 0)
                                               | T30_SUPPORT_UNLIMITED_LENGTH | T30_SUPPORT_A4_LENGTH
                                               | T30_SUPPORT_B4_LENGTH);
        t30_set_phase_e_handler(t30, &FaxLine::phaseE, this);
        t30_set_real_time_frame_handler(t30, &FaxLine::frameSeen, this);
        rtnSent_ = pprSent_ = 0;
        pagesFollow_ = false;
        if (options_.noiseDbm0)
            noise_.reset(awgn_init_dbm0(nullptr, options_.seed + callNumber_, *options_.noiseDbm0));
        fax_set_transmit_on_idle(fax_, 1);
        span_log_set_level(t30_get_logging_state(t30), kLogLevel);
        span_log_set_message_handler(t30_get_logging_state(t30), followFarEndLog);
        showFarEndLog = options_.verbose;
        farEndTrained = false;
        phaseEDone_ = false;
        answeredSample_ = sampleClock_;
    }

    // Counts the fax machine's RTN and PPR answers, and follows whether the
    // sender's next high-speed signal is page data (after CFR) or a training
    // check (after DCS).
    static void frameSeen(t30_state_t*, void* user, int incoming, const uint8_t* msg, int length)
    {
        auto* self = static_cast<FaxLine*>(user);
        if (length < 3)
            return;
        const int fcf = msg[2] & 0xFE;
        if (incoming) {
            if (fcf == T30_DCS)
                self->pagesFollow_ = false;
            return;
        }
        self->pagesFollow_ = self->pagesFollow_ || fcf == T30_CFR;
        self->rtnSent_ += fcf == T30_RTN;
        self->pprSent_ += fcf == T30_PPR;
    }

    static const char* codingName(int encoding)
    {
        switch (encoding) {
        case T4_COMPRESSION_ITU_T4_1D: return "MH";
        case T4_COMPRESSION_ITU_T4_2D: return "MR";
        case T4_COMPRESSION_ITU_T6: return "MMR";
        default: return "other";
        }
    }

    static void phaseE(t30_state_t* t30, void* user, int completion)
    {
        auto* self = static_cast<FaxLine*>(user);
        if (self->phaseEDone_)
            return;
        self->phaseEDone_ = true;
        t30_stats_t stats;
        t30_get_transfer_statistics(t30, &stats);
        char text[512];
        const double seconds = double(self->sampleClock_ - self->answeredSample_) / kSampleRate;
        std::snprintf(text, sizeof text,
                      "pages=%d code=%d \"%s\" rate=%d width=%d lines=%d resolution=%s coding=%s ecm=%s rtn=%d "
                      "ppr=%d seconds=%.2f file=%s",
                      stats.pages_rx, completion, t30_completion_code_to_str(completion), stats.bit_rate,
                      stats.width, stats.length, stats.y_resolution > 5000 ? "fine" : "standard",
                      codingName(stats.encoding), stats.error_correcting_mode ? "on" : "off", self->rtnSent_,
                      self->pprSent_, seconds, self->tiffPath_.c_str());
        self->report(text);
    }

    // The far end goes on hook: the receiver finishes and its file closes.
    void endCall(const char*)
    {
        pendingEvent_ = 0;
        if (!fax_)
            return;
        t30_terminate(fax_get_t30_state(fax_));
        fax_free(std::exchange(fax_, nullptr));
        noise_.reset();
    }

    // Adds the line's noise to a block of the sender's signal while pages
    // pass: after CFR, once the fax machine's receiver has trained, and only
    // while the sender sends (so that the far end still hears its carrier end).
    void addNoise(int16_t* block)
    {
        if (!noise_ || !pagesFollow_ || !farEndTrained)
            return;
        const bool signal = std::any_of(block, block + kBlock, [](int16_t v) { return v > kSilence || v < -kSilence; });
        if (!signal)
            return;
        for (int i = 0; i < kBlock; ++i)
            block[i] = static_cast<int16_t>(std::clamp(int(block[i]) + int(awgn(noise_.get())), -32768, 32767));
    }

    static double monotonicSeconds()
    {
        return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    }

    void report(const std::string& text)
    {
        std::printf("call %d number=%s %s dialled=%.3f ended=%.3f\n", callNumber_, number_.c_str(), text.c_str(),
                    dialledAt_, monotonicSeconds());
        std::fflush(stdout);
        ++callsEnded_;
        lastReportSample_ = sampleClock_;
    }

    // ---- the audio path between the modem and the far end

    void audioBlock()
    {
        int16_t toFar[kBlock], toModem[kBlock];
        const int made = t31_tx(t31_, toFar, kBlock);
        std::fill(toFar + made, toFar + kBlock, 0);
        int farMade = 0;
        if (fax_) {
            addNoise(toFar);
            fax_rx(fax_, toFar, kBlock);
            farMade = fax_tx(fax_, toModem, kBlock);
        }
        std::fill(toModem + farMade, toModem + kBlock, 0);
        t31_rx(t31_, toModem, kBlock);
        sampleClock_ += kBlock;
        lineSamples = sampleClock_;
        deliverCallEvent();
        feedModem();
    }

    Options options_;
    nimbra::peers::PseudoTerminal line_;
    t31_state_t* t31_ = nullptr;
    fax_state_t* fax_ = nullptr;
    std::deque<char> fromDte_;
    std::size_t mostWaiting_;
    std::string command_;        // the program's command so far, for the log
    bool awaitingData_ = false;  // CONNECT given, none of the program's bytes yet
    bool clearToSend_ = true;
    bool dteHeld_ = false;
    long long sampleClock_ = 0;
    int pendingEvent_ = 0;
    long long pendingSample_ = 0;
    std::string number_;
    double dialledAt_ = 0;       // monotonic seconds
    std::string tiffPath_;
    int callNumber_ = 0;
    int callsEnded_ = 0;
    bool phaseEDone_ = true;
    bool onHook_ = true;
    long long lastReportSample_ = 0;
    long long answeredSample_ = 0;
    struct AwgnFree {
        void operator()(awgn_state_t* s) const { awgn_free(s); }
    };
    std::unique_ptr<awgn_state_t, AwgnFree> noise_;
    bool pagesFollow_ = false;   // the sender's next high-speed signal is page data
    int rtnSent_ = 0;
    int pprSent_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    try {
        FaxLine line(options);
        line.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "faxline: %s\n", e.what());
        return 1;
    }
    return 0;
}
