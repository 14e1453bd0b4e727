#include "line_modem.h"

#include "faxsend/line_failure.h"

#include "common/fax_codes.h"

// The modem's command state (at_state.at_rx_mode) tells whether the engine
// waits for the far end; the T.38 front end's packet interval is set to the
// line's 20 ms.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>
#include <vector>

namespace nimbra::sip {

namespace {

constexpr std::size_t kPiece = 64;           // bytes handed to the modem at a time
constexpr std::size_t kMostFromDte = 4096;   // read ahead of the modem at most
constexpr std::size_t kMostToDte = 65536;    // the modem's output kept for the engine at most
constexpr int kPacketMs = 20;
constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t ETX = 0x03;

} // namespace

// SpanDSP's callbacks, passed on to the modem object.
struct ModemCallbacks {
    static int atTx(at_state_t*, void* user, const uint8_t* bytes, size_t length)
    {
        auto* self = static_cast<LineModem*>(user);
        if (!self->muted_)
            self->toDte({bytes, length});
        return 0;
    }

    static int modemControl(t31_state_t*, void* user, int op, const char* number)
    {
        return static_cast<LineModem*>(user)->control(op, number);
    }

    static int t38Tx(t38_core_state_t*, void* user, const uint8_t* bytes, int length, int count)
    {
        if (length > 0)
            static_cast<LineModem*>(user)->line_.modemSendsIfp({bytes, static_cast<std::size_t>(length)}, count);
        return 0;
    }
};

LineModem::LineModem(Line& line) : line_(line)
{
    t31_ = t31_init(nullptr, &ModemCallbacks::atTx, this, &ModemCallbacks::modemControl, this, &ModemCallbacks::t38Tx,
                    this);
    if (!t31_)
        throw std::runtime_error("cannot start the line's modem");
    t31_set_transmit_on_idle(t31_, 1);
}

LineModem::~LineModem()
{
    // The modem does not free its receive queue itself.
    queue_state_t* queue = t31_->rx_queue;
    t31_free(t31_);
    queue_free(queue);
}

// ------------------------------------------------------------- the engine

void LineModem::serviceDte()
{
    std::uint8_t buffer[kMostFromDte];
    while (fromDte_.size() < kMostFromDte) {
        const std::size_t n = pty_.read(buffer, std::min(sizeof buffer, kMostFromDte - fromDte_.size()));
        if (n == 0)
            break;
        if (failureCode_)
            intercept({buffer, n});
        else
            fromDte_.insert(fromDte_.end(), buffer, buffer + n);
    }
    feedModem();
    checkFarEndGone();
    flushToDte();
}

bool LineModem::takesDte() const
{
    return fromDte_.size() < kMostFromDte;
}

void LineModem::feedModem()
{
    while (!fromDte_.empty() && clearToSend_ && !failureCode_) {
        char piece[kPiece];
        const std::size_t n = std::min(fromDte_.size(), sizeof piece);
        std::copy_n(fromDte_.begin(), n, piece);
        fromDte_.erase(fromDte_.begin(), fromDte_.begin() + static_cast<long>(n));
        insideModem_ = true;
        t31_at_rx(t31_, piece, static_cast<int>(n));
        insideModem_ = false;
        // A call that failed at once (in the modem's own ATD) is ended now
        // that the modem has finished the command.
        if (const int code = std::exchange(pendingFailure_, 0))
            failed(code);
    }
}

void LineModem::toDte(std::span<const std::uint8_t> bytes)
{
    if (toDte_.size() + bytes.size() <= kMostToDte)
        toDte_.insert(toDte_.end(), bytes.begin(), bytes.end());
    flushToDte();
}

void LineModem::flushToDte()
{
    while (!toDte_.empty()) {
        std::uint8_t buffer[1024];
        const std::size_t n = std::min(toDte_.size(), sizeof buffer);
        std::copy_n(toDte_.begin(), n, buffer);
        const std::size_t written = pty_.write(buffer, n);
        toDte_.erase(toDte_.begin(), toDte_.begin() + static_cast<long>(written));
        if (written < n)
            return;
    }
}

int LineModem::control(int op, const char* number)
{
    switch (op) {
    case AT_MODEM_CONTROL_CALL:
        line_.modemDials(number ? number : "");
        break;
    case AT_MODEM_CONTROL_HANGUP:
    case AT_MODEM_CONTROL_ONHOOK:
        if (!goingOnHook_)
            line_.modemHangsUp();
        break;
    case AT_MODEM_CONTROL_CTS:
        clearToSend_ = number != nullptr;
        break;
    default:
        break;
    }
    return 0;
}

// ------------------------------------------------------- call progress

void LineModem::answered()
{
    farEndGone_ = false;
    t31_call_event(t31_, AT_CALL_EVENT_CONNECTED);
    flushToDte();
}

void LineModem::busy()
{
    goingOnHook_ = true;
    t31_call_event(t31_, AT_CALL_EVENT_BUSY);
    goingOnHook_ = false;
    flushToDte();
}

void LineModem::failed(int code)
{
    if (insideModem_) {
        pendingFailure_ = code;
        return;
    }
    failureCode_ = code;
    command_.clear();
    afterDle_ = false;
    fromDte_.clear();
    goOnHookQuietly();
    report();
}

void LineModem::farEndGone()
{
    farEndGone_ = true;
    checkFarEndGone();
}

// After the far end has gone, the engine hears of it when it next waits for
// the far end: at once when it is waiting now, at its next command otherwise
// (unless that command hangs up); what the modem is sending goes out first.
void LineModem::checkFarEndGone()
{
    if (!farEndGone_ || failureCode_)
        return;
    const int mode = t31_->at_state.at_rx_mode;
    if (mode == AT_MODE_DELIVERY || mode == AT_MODE_CONNECTED) {
        farEndGone_ = false;
        failed(fax::ecLineDropped);
    } else if (mode == AT_MODE_OFFHOOK_COMMAND || mode == AT_MODE_ONHOOK_COMMAND) {
        // The next command decides: intercept() reports anything but a hang-up.
        farEndGone_ = false;
        failureCode_ = fax::ecLineDropped;
        command_.clear();
        std::deque<std::uint8_t> pending;
        pending.swap(fromDte_);
        goOnHookQuietly();
        const std::vector<std::uint8_t> bytes(pending.begin(), pending.end());
        intercept(bytes);
    }
}

void LineModem::goOnHookQuietly()
{
    muted_ = true;
    goingOnHook_ = true;
    t31_call_event(t31_, AT_CALL_EVENT_HANGUP);
    goingOnHook_ = false;
    muted_ = false;
    if (t38_)
        useAudio();
}

void LineModem::report()
{
    const std::string text = fax::lineFailureReport(failureCode_);
    toDte({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// While a failure stands, the engine's commands are answered with its
// report; a hang-up (ATH, ATZ) goes to the modem and ends the failure.
void LineModem::intercept(std::span<const std::uint8_t> bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        if (afterDle_ && b == ETX) { // the end of data the modem would have confirmed
            report();
            command_.clear();
        }
        afterDle_ = b == DLE && !afterDle_;
        if (b == '\r') {
            std::string command;
            for (const char c : command_)
                if (c != ' ')
                    command += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            command_.clear();
            if (command.starts_with("ATH") || command.starts_with("ATZ")) {
                failureCode_ = 0;
                fromDte_.insert(fromDte_.end(), command.begin(), command.end());
                fromDte_.push_back('\r');
                fromDte_.insert(fromDte_.end(), bytes.begin() + static_cast<long>(i) + 1, bytes.end());
                feedModem();
                return;
            }
            if (command.starts_with("AT"))
                report();
        } else if (std::isprint(b) && command_.size() < 64) {
            command_ += static_cast<char>(b);
        } else {
            command_.clear();
        }
    }
}

// ---------------------------------------------------------------- media

void LineModem::useAudio()
{
    t38_ = false;
    t31_set_mode(t31_, 0);
}

void LineModem::useT38(const T38Parameters& parameters)
{
    t38_ = true;
    t31_set_mode(t31_, 1);
    t31_set_t38_config(t31_, 0);
    t31_->t38_fe.ms_per_tx_chunk = kPacketMs;
    t38_core_state_t* core = t31_get_t38_core_state(t31_);
    // Each call's T.38 starts afresh: the last call's sequence numbers and
    // indicators would make the far end's first packets look old.
    t38_core_restart(core);
    t38_set_t38_version(core, parameters.version);
    t38_set_data_rate_management_method(core, T38_DATA_RATE_MANAGEMENT_TRANSFERRED_TCF);
    t38_set_fastest_image_data_rate(core, std::min(parameters.maxBitRate, 14400));
}

void LineModem::audioIn(std::span<const std::int16_t> samples)
{
    if (t38_)
        return;
    t31_rx(t31_, const_cast<int16_t*>(samples.data()), static_cast<int>(samples.size()));
    flushToDte();
}

void LineModem::audioOut(std::span<std::int16_t> samples)
{
    int made = t38_ ? 0 : t31_tx(t31_, samples.data(), static_cast<int>(samples.size()));
    std::fill(samples.begin() + std::max(made, 0), samples.end(), 0);
}

void LineModem::ifpIn(std::span<const std::uint8_t> ifp, std::uint16_t seq)
{
    if (!t38_)
        return;
    t38_core_rx_ifp_packet(t31_get_t38_core_state(t31_), ifp.data(), static_cast<int>(ifp.size()), seq);
    flushToDte();
}

void LineModem::tick(int samples)
{
    if (t38_)
        t31_t38_send_timeout(t31_, samples);
    serviceDte();
}

} // namespace nimbra::sip
