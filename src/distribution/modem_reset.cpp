/*
 * Brings a modem back to command mode as a phase machine advanced by step. Escape sends "+++" and
 * counts a try. Reset sends ATZ and holds the port's dispatch so that awaitOk can read the answer
 * itself. Await scans the input for "OK" until it comes or the wait ends, and the end of the wait
 * returns to Escape. endAwait gives dispatch back on every exit, the destructor's included.
 */
#include "modem_reset.h"

#include "common/ascii_case.h"
#include "common/fax_codes.h"
#include "common/log_sink.h"
#include "faxsend/com_port.h"

#include <stdexcept>

namespace nimbra::distribution {

namespace {

constexpr auto kEscapePause = std::chrono::milliseconds(1000); // the escape needs a quiet line after it
constexpr fax::Tick kOkWait = 1000;                             // ticks of 55 ms: 55 s
constexpr auto kReadInterval = std::chrono::milliseconds(20);
constexpr std::string_view kOk = "OK";

} // namespace

ModemReset::ModemReset(fax::ComPort& port, LogSink& log) : port_(port), log_(log) {}

ModemReset::~ModemReset()
{
    endAwait();
}

std::optional<std::chrono::milliseconds> ModemReset::step()
{
    try {
        switch (phase_) {
        case Phase::Escape:
            return escape();
        case Phase::Reset:
            port_.WriteText("ATZ\r");
            // The deadline is set once per try; later Await steps keep checking it.
            expiry_ = fax::currentTick() + kOkWait;
            matched_ = 0;
            // With no dispatcher nothing is suspended, and awaitOk then throws not-open, which
            // step logs before ending the reset.
            if (fax::SerialDispatcher* dispatcher = port_.Dispatcher()) {
                // The returned value is kept and handed back to SuspendDispatch by endAwait.
                wasSuspended_ = dispatcher->SuspendDispatch(true); // the answer is read here, not dispatched
                suspended_ = true;
            }
            phase_ = Phase::Await;
            return awaitOk();
        case Phase::Await:
            return awaitOk();
        case Phase::Over:
            return std::nullopt;
        }
    } catch (const std::exception& e) {
        log_.writeLog(std::string("Сброс модема не выполнен: ") + e.what());
    }
    // Only a thrown error reaches here: dispatch is given back and the reset ends without another
    // try.
    endAwait();
    phase_ = Phase::Over;
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> ModemReset::escape()
{
    // After eleven tries the reset ends with answered_ still false.
    if (tries_ == kModemResetTries) {
        phase_ = Phase::Over;
        return std::nullopt;
    }
    ++tries_;
    port_.DiscardInput();
    port_.DiscardOutput();
    port_.WriteText("+++\r");
    phase_ = Phase::Reset;
    return kEscapePause;
}

std::optional<std::chrono::milliseconds> ModemReset::awaitOk()
{
    fax::SerialDispatcher* dispatcher = port_.Dispatcher();
    if (!dispatcher)
        throw std::runtime_error(fax::ErrorText(fax::ecNotOpen));
    std::uint8_t byte;
    while (dispatcher->ReadByte(byte) == fax::ecOK) {
        const auto same = [](std::uint8_t a, char b) { return asciiUpper(char(a)) == b; };
        // The match is case-blind, and a byte that breaks it restarts it, counting 1 when it is
        // itself an O. With "OOK" the second O leaves matched_ at 1, and K completes the match.
        if (same(byte, kOk[matched_]))
            ++matched_;
        else
            matched_ = same(byte, kOk[0]) ? 1 : 0;
        if (matched_ == kOk.size()) {
            answered_ = true;
            endAwait();
            phase_ = Phase::Over;
            return std::nullopt;
        }
    }
    // This is checked only once the buffered bytes are used up, and a timeout or device error
    // starts the next try at once.
    if (fax::timerExpired(expiry_, fax::currentTick()) || dispatcher->DeviceError()) {
        endAwait();
        phase_ = Phase::Escape;
        return std::chrono::milliseconds(0); // the next try
    }
    return kReadInterval;
}

void ModemReset::endAwait()
{
    if (!suspended_)
        return;
    suspended_ = false;
    // A port closed in the meantime has no dispatch to restore.
    if (fax::SerialDispatcher* dispatcher = port_.Open() ? port_.Dispatcher() : nullptr)
        dispatcher->SuspendDispatch(wasSuspended_);
}

} // namespace nimbra::distribution
