/*
 * Wraps a SerialDispatcher together with the port's settings. Setters store each value and pass it
 * on only while a dispatcher exists, so settings made while the port is closed take effect at the
 * next open. Opening takes the lock file and creates the dispatcher. It then applies saved
 * triggers, flow control, the notify threshold, DTR and RTS. Closing saves the triggers for the
 * same device.
 */
#include "com_port.h"

#include "common/fax_codes.h"
#include "common/fax_error.h"
#include "common/ascii_case.h"

#include <cerrno>
#include <cmath>

namespace nimbra::fax {

namespace {

// A negative code of a port operation becomes the exception.
int raiseOnError(int code)
{
    if (code < 0)
        throw FaxError(code);
    return code;
}

unsigned roundedShare(unsigned size, double share)
{
    // Rounds to nearest: 4096 * 0.9 = 3686.4 gives 3686.
    return static_cast<unsigned>(std::lround(size * share));
}

// Flow-control thresholds: unset or out-of-range values derive from the input
// size (0.9/0.1 for hardware, 0.75/0.25 for software flow).
std::pair<unsigned, unsigned> thresholds(unsigned inSize, unsigned full, unsigned resume, double fullShare,
                                         double resumeShare)
{
    // A full mark above the buffer size, or a resume mark above the full mark, is derived as well.
    // With inSize 4096 and both marks unset, hardware flow gets 3686 and 410.
    if (full == 0 || full > inSize)
        full = roundedShare(inSize, fullShare);
    if (resume == 0 || resume > full)
        resume = roundedShare(inSize, resumeShare);
    return {full, resume};
}

unsigned softwareOptions(SWFlowOptions options)
{
    unsigned bits = 0;
    // swfBoth sets both bits; a value other than these three gives 0, which applyFlow treats as
    // clearing software flow.
    if (options == swfTransmit || options == swfBoth)
        bits |= sfTransmit;
    if (options == swfReceive || options == swfBoth)
        bits |= sfReceive;
    return bits;
}

} // namespace

ComPort::~ComPort()
{
    close();
}

std::string ComPort::DevicePath() const
{
    if (!comDevice_.empty())
        return comDevice_;
    return comNumber_ ? comPortPath(comNumber_) : std::string();
}

DispatcherConfig ComPort::config() const
{
    DispatcherConfig config;
    config.devicePath = DevicePath();
    config.inSize = inSize_;
    config.outSize = outSize_;
    config.line.format = format_;
    config.line.flow.xonChar = xonChar_;
    config.line.flow.xoffChar = xoffChar_;
    config.dtr = dtr_;
    config.rts = rts_;
    return config;
}

void ComPort::SetOpen(bool open)
{
    if (open && !dispatcher_)
        this->open();
    else if (!open && dispatcher_)
        close();
}

void ComPort::open()
{
    if (comDevice_.empty() && comNumber_ == 0) {
        // The prompt is used only when promptForPort_ is set and PortPrompt is given; a 0 answer,
        // or no prompt, ends in ecNoComNumber.
        const unsigned chosen = promptForPort_ && PortPrompt ? PortPrompt() : 0;
        if (chosen == 0)
            throw FaxError(ecNoComNumber);
        comNumber_ = chosen;
    }
    // The lock file first, as every serial program does before it touches
    // the device.
    PortLock lock;
    switch (lock.acquire(DevicePath(), lockFolder_)) {
    case PortLock::Taken:
        break;
    case PortLock::Busy:
        throw FaxError(ecAlreadyOpen, ErrorText(ecAlreadyOpen) + " (" + DevicePath() + " занят процессом "
                                          + std::to_string(lock.holder()) + ", файл блокировки "
                                          + lock.holderFile().string() + ")");
    case PortLock::Unavailable:
        // The notice is logged once per ComPort object, and opening goes on without a lock.
        if (WriteLog && !lockNoticeGiven_) {
            lockNoticeGiven_ = true;
            WriteLog("Порт " + DevicePath() + " открывается без файла блокировки: " + lock.problem());
        }
        break;
    }
    std::shared_ptr<SerialDispatcher> dispatcher;
    const int result = SerialDispatcher::Create(config(), dispatcher);
    // Permission denied gets its own text naming the dialout group; any other negative result
    // becomes a plain FaxError.
    if (result == -EACCES)
        throw FaxError(result, ErrorText(result) + " (" + DevicePath()
                                       + ": the user needs to be in the dialout group)");
    raiseOnError(result);
    // The dispatcher and the lock are stored before the setup steps so that close() in the catch
    // below releases both.
    dispatcher_ = std::move(dispatcher);
    lock_ = std::move(lock);
    try {
        // Triggers saved at the last close are put back only when the device path is the same.
        if (savedTriggers_ && savedTriggersPath_ == DevicePath())
            dispatcher_->RestoreTriggers(*savedTriggers_);
        applyFlow();
        dispatcher_->SetNotifyThreshold(1);
        raiseOnError(dispatcher_->SetDtr(dtr_));
        raiseOnError(dispatcher_->SetRts(rts_));
    } catch (...) {
        close();
        throw;
    }
}

void ComPort::close()
{
    if (!dispatcher_)
        return;
    // Triggers are saved before the dispatcher closes, and the lock is released only after the
    // device is closed.
    savedTriggers_ = dispatcher_->SaveTriggers();
    savedTriggersPath_ = DevicePath();
    dispatcher_->Close();
    dispatcher_.reset();
    lock_.release();
}

void ComPort::applyFlow()
{
    if (!dispatcher_)
        return;
    const auto [hwFull, hwResume] = thresholds(inSize_, bufferFull_, bufferResume_, 0.9, 0.1);
    // With hardware flow on, the derived marks are written back into bufferFull_ and
    // bufferResume_. Software flow below then keeps these 0.9/0.1 marks instead of deriving
    // 0.75/0.25. With hardware flow off, the hardware call still receives the derived values.
    if (hwFlow_ != 0) {
        bufferFull_ = hwFull;
        bufferResume_ = hwResume;
    }
    raiseOnError(dispatcher_->SetHardwareFlow(hwFull, hwResume, hwFlow_));
    const unsigned sw = softwareOptions(swFlow_);
    if (sw != 0) {
        const auto [swFull, swResume] = thresholds(inSize_, bufferFull_, bufferResume_, 0.75, 0.25);
        raiseOnError(dispatcher_->SetSoftwareFlow(swFull, swResume, sw));
    } else {
        raiseOnError(dispatcher_->ClearSoftwareFlow());
    }
}

void ComPort::applyLineFormat()
{
    if (dispatcher_)
        raiseOnError(dispatcher_->SetLineFormat(format_.baud, format_.parity, format_.dataBits, format_.stopBits));
}

void ComPort::SetBaud(std::uint32_t baud)
{
    format_.baud = baud;
    applyLineFormat();
}

void ComPort::SetParity(Parity parity)
{
    format_.parity = parity;
    applyLineFormat();
}

void ComPort::SetDataBits(unsigned bits)
{
    format_.dataBits = static_cast<int>(bits);
    applyLineFormat();
}

void ComPort::SetStopBits(unsigned bits)
{
    format_.stopBits = static_cast<int>(bits);
    applyLineFormat();
}

void ComPort::SetDTR(bool on)
{
    dtr_ = on;
    if (dispatcher_)
        raiseOnError(dispatcher_->SetDtr(on));
}

void ComPort::SetRTS(bool on)
{
    rts_ = on;
    if (dispatcher_)
        raiseOnError(dispatcher_->SetRts(on));
}

void ComPort::SetHWFlowOptions(unsigned options)
{
    hwFlow_ = options;
    applyFlow();
}

void ComPort::SetSWFlowOptions(SWFlowOptions options)
{
    swFlow_ = options;
    applyFlow();
}

void ComPort::SetXOnChar(char c)
{
    xonChar_ = c;
    if (dispatcher_)
        raiseOnError(dispatcher_->SetFlowCharacters(xonChar_, xoffChar_));
}

void ComPort::SetXOffChar(char c)
{
    xoffChar_ = c;
    if (dispatcher_)
        raiseOnError(dispatcher_->SetFlowCharacters(xonChar_, xoffChar_));
}

void ComPort::SetBufferFull(unsigned bytes)
{
    bufferFull_ = bytes;
    applyFlow();
}

void ComPort::SetBufferResume(unsigned bytes)
{
    bufferResume_ = bytes;
    applyFlow();
}

SerialDispatcher* ComPort::Dispatcher()
{
    // With autoOpen_ set, asking for the dispatcher opens the port, which may throw; without it a
    // closed port yields null and requireOpen raises ecNotOpen.
    if (!dispatcher_ && autoOpen_)
        open();
    return dispatcher_.get();
}

SerialDispatcher& ComPort::requireOpen()
{
    SerialDispatcher* dispatcher = Dispatcher();
    if (!dispatcher)
        throw FaxError(ecNotOpen);
    return *dispatcher;
}

void ComPort::DiscardInput()
{
    requireOpen().DiscardInput();
}

void ComPort::DiscardOutput()
{
    requireOpen().DiscardOutput();
}

void ComPort::WriteText(std::string_view text)
{
    raiseOnError(requireOpen().WriteText(text));
}

bool ComPort::AwaitText(std::string_view text, Tick ticks, bool yield, bool ignoreCase)
{
    if (text.empty())
        return true;
    SerialDispatcher& dispatcher = requireOpen();
    // Dispatch is suspended so this loop reads the bytes itself; the earlier state is put back
    // before returning.
    const bool wasSuspended = dispatcher.SuspendDispatch(true);
    const auto same = [&](std::uint8_t a, std::uint8_t b) {
        return ignoreCase ? asciiUpper(char(a)) == asciiUpper(char(b)) : a == b;
    };
    const Tick expiry = currentTick() + ticks;
    std::size_t matched = 0;
    bool found = false;
    while (!found) {
        std::uint8_t byte;
        while (!found && dispatcher.ReadByte(byte) == ecOK) {
            // On a mismatch the count restarts at 1 if the byte equals the first character, else
            // at 0. For "OK" and input "OOK": O gives 1, the second O mismatches but restarts at
            // 1, and K gives 2.
            if (same(byte, static_cast<std::uint8_t>(text[matched])))
                ++matched;
            else
                matched = same(byte, static_cast<std::uint8_t>(text[0])) ? 1 : 0;
            found = matched == text.size();
        }
        // The loop ends on a match, at the tick deadline or on a device error; the last two return
        // false.
        if (found || timerExpired(expiry, currentTick()) || dispatcher.DeviceError())
            break;
        if (yield && ProcessMessages)
            ProcessMessages();
        // Polls every 10 ms while events are being processed, otherwise every 50 ms.
        dispatcher.WaitForInput(std::chrono::milliseconds(yield && ProcessMessages ? 10 : 50));
    }
    dispatcher.SuspendDispatch(wasSuspended);
    return found;
}

} // namespace nimbra::fax
