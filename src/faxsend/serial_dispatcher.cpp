#include "serial_dispatcher.h"

#include "dispatch_events.h"

#include "common/fax_codes.h"

#include <algorithm>
#include <cmath>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace nimbra::fax {

namespace {

// The table of open dispatchers; a freed index is reused by the next one.
std::mutex tableLock;
std::vector<SerialDispatcher*> openDispatchers;

int enterTable(SerialDispatcher* dispatcher)
{
    std::lock_guard guard(tableLock);
    for (std::size_t i = 0; i < openDispatchers.size(); ++i)
        if (!openDispatchers[i]) {
            openDispatchers[i] = dispatcher;
            return static_cast<int>(i);
        }
    openDispatchers.push_back(dispatcher);
    return static_cast<int>(openDispatchers.size() - 1);
}

void leaveTable(int index)
{
    std::lock_guard guard(tableLock);
    if (index >= 0 && static_cast<std::size_t>(index) < openDispatchers.size())
        openDispatchers[index] = nullptr;
}

// How often modem lines and line errors are looked at while a watch needs them.
constexpr int kLinePollMs = 50;
// Waiting for the output to drain before the line changes: checks and spacing.
constexpr int kDrainChecks = 5000;
constexpr std::chrono::milliseconds kDrainCheckSpacing{2};

} // namespace

SerialDispatcher::SerialDispatcher(const DispatcherConfig& config)
    : config_(config), outSize_(config.outSize), output_(config.outSize)
{
}

int SerialDispatcher::Create(const DispatcherConfig& config, std::shared_ptr<SerialDispatcher>& dispatcher)
{
    dispatcher.reset();
    if (config.outSize == 0 || config.inSize == 0)
        return ecBadArgument;
    std::shared_ptr<SerialDispatcher> created(new SerialDispatcher(config));
    const int result = created->open();
    if (result < 0)
        return result;
    dispatcher = std::move(created);
    return ecOK;
}

int SerialDispatcher::open()
{
    int result = device_.open(config_.devicePath);
    if (result < 0)
        return result;
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        return -errno;
    dtr_ = config_.dtr;
    rts_ = config_.rts;
    line_ = config_.line;
    if ((result = device_.apply(line_)) < 0)
        return result;
    if (!(line_.flow.hardware & hfUseDtr) && (result = device_.setDtr(dtr_)) < 0)
        return result;
    if (!(line_.flow.hardware & hfUseRts) && (result = device_.setRts(rts_)) < 0)
        return result;
    device_.purgeInput();
    lastErrorCounts_ = device_.lineErrorCounts();
    index_ = enterTable(this);
    thread_ = std::thread([this] { run(); });
    threadId_ = thread_.get_id();
    return ecOK;
}

SerialDispatcher::~SerialDispatcher()
{
    if (thread_.joinable() && !OnDispatchThread()) {
        stopping_ = true;
        wake();
        thread_.join();
    }
    leaveTable(index_);
    device_.close();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void SerialDispatcher::Close()
{
    stopping_ = true;
    inputArrived_.notify_all();
    if (OnDispatchThread()) {
        // A handler closes its own port: the thread ends after this delivery.
        selfWhileClosing_ = shared_from_this();
        closeDeferred_ = true;
        return;
    }
    wake();
    if (thread_.joinable())
        thread_.join();
    leaveTable(std::exchange(index_, -1));
    device_.close();
}

SerialDispatcher* SerialDispatcher::FromIndex(int index)
{
    std::lock_guard guard(tableLock);
    if (index < 0 || static_cast<std::size_t>(index) >= openDispatchers.size())
        return nullptr;
    return openDispatchers[index];
}

void SerialDispatcher::wake()
{
    if (wakeFd_ < 0 || OnDispatchThread())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

// ---------------------------------------------------------------- I/O thread

void SerialDispatcher::run()
{
    while (!stopping_) {
        pollOnce(pollTimeout());
        if (!stopping_)
            dispatchEvents();
    }
    if (closeDeferred_) {
        leaveTable(std::exchange(index_, -1));
        device_.close();
        thread_.detach();
        auto last = std::move(selfWhileClosing_); // may end this object's life
    }
}

int SerialDispatcher::pollTimeout()
{
    std::lock_guard guard(lock_);
    int timeout = -1;
    const bool lineWatch = std::any_of(triggers_.watches().begin(), triggers_.watches().end(), [](const auto& w) {
        return w.active && (w.kind == wkModemLines || w.kind == wkLineError);
    });
    if (lineWatch)
        timeout = kLinePollMs;
    const std::uint64_t ms = monotonicMilliseconds();
    const Tick now = static_cast<Tick>(ms / kMillisecondsPerTick);
    if (const auto expiry = triggers_.nextExpiry(now)) {
        // A timer fires once the current tick has passed its expiry tick.
        const std::int64_t ticksLeft = static_cast<std::int32_t>(*expiry + 1 - now);
        std::int64_t msLeft = ticksLeft * kMillisecondsPerTick - static_cast<std::int64_t>(ms % kMillisecondsPerTick);
        msLeft = std::clamp<std::int64_t>(msLeft, 0, 60'000);
        timeout = timeout < 0 ? static_cast<int>(msLeft) : std::min(timeout, static_cast<int>(msLeft));
    }
    return timeout;
}

void SerialDispatcher::pollOnce(int timeoutMs)
{
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
    if (!deviceError_) {
        fds[1].fd = device_.fd();
        {
            std::lock_guard guard(inLock_);
            if (dispatch_.room() > 0)
                fds[1].events |= POLLIN;
        }
        {
            std::lock_guard guard(outLock_);
            if (!output_.empty())
                fds[1].events |= POLLOUT;
        }
    }
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready <= 0)
        return;
    if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] const auto got = ::read(wakeFd_, &count, sizeof count);
    }
    const short events = fds[1].revents;
    if (events & POLLIN)
        readDevice();
    if (events & POLLOUT) {
        std::lock_guard guard(outLock_);
        deviceFull_ = false;
        flushOutputLocked();
    }
    if ((events & (POLLHUP | POLLERR | POLLNVAL)) && !deviceError_) {
        readDevice(); // what arrived before the line went down
        failDevice(ecDeviceReadError);
    }
}

void SerialDispatcher::readDevice()
{
    bool arrived = false;
    {
        std::lock_guard guard(inLock_);
        while (dispatch_.room() > 0) {
            const auto piece = dispatch_.freePiece();
            const long n = device_.read(piece.data(), piece.size());
            if (n < 0) {
                failDevice(ecDeviceReadError);
                break;
            }
            if (n == 0)
                break;
            dispatch_.commit(static_cast<std::size_t>(n));
            arrivedSinceNotify_ = arrived = true;
        }
    }
    if (arrived)
        inputArrived_.notify_all();
}

void SerialDispatcher::flushOutputLocked()
{
    while (!output_.empty() && !deviceError_) {
        const auto piece = output_.firstPiece();
        const long n = device_.write(piece.data(), piece.size());
        if (n < 0) {
            output_.clear();
            ++outputEpoch_;
            failDevice(ecDeviceWriteError);
            return;
        }
        if (n == 0) {
            deviceFull_ = true; // wait for POLLOUT before trying again
            return;
        }
        output_.consume(static_cast<std::size_t>(n));
        ++outputEpoch_;
    }
}

void SerialDispatcher::failDevice(int code)
{
    int expected = 0;
    if (deviceError_.compare_exchange_strong(expected, code))
        inputArrived_.notify_all();
}

// ------------------------------------------------------------------ delivery

void SerialDispatcher::dispatchEvents()
{
    if (suspended_)
        return;
    // Device failure first: nothing else will come from this line.
    if (deviceError_ && !deviceErrorDelivered_) {
        deviceErrorDelivered_ = true;
        {
            std::lock_guard guard(outLock_);
            output_.clear();
            ++outputEpoch_;
        }
        deliver(deDeviceError, deviceError_, 0, false);
    }
    // Watches and arriving data, then watches and timers, each until quiet;
    // every delivery starts the evaluation over.
    while (!stopping_ && !suspended_ && (fireStatusWatch() || fireDataAvailable())) {
    }
    while (!stopping_ && !suspended_ && (fireStatusWatch() || fireTimer() || firePostedEvent())) {
    }
    std::lock_guard guard(outLock_);
    writtenSinceEvaluation_ = false;
}

bool SerialDispatcher::watchHolds(const StatusWatch& watch)
{
    switch (watch.kind) {
    case wkModemLines: {
        const unsigned mask = watch.value >> 8;
        return (device_.modemStatus() & mask) != (watch.value & mask);
    }
    case wkLineError:
        return (lineErrorBits() & watch.value) != 0;
    case wkOutputRoom: {
        std::lock_guard guard(outLock_);
        return output_.room() >= watch.value;
    }
    case wkOutputPending: {
        std::lock_guard guard(outLock_);
        return output_.size() <= watch.value;
    }
    case wkWritten: {
        std::lock_guard guard(outLock_);
        return writtenSinceEvaluation_;
    }
    }
    return false;
}

std::uint16_t SerialDispatcher::lineErrorBits()
{
    const auto counts = device_.lineErrorCounts();
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] != lastErrorCounts_[i])
            lineErrors_ |= static_cast<std::uint16_t>(1u << i);
    lastErrorCounts_ = counts;
    return lineErrors_;
}

bool SerialDispatcher::fireStatusWatch()
{
    int handle = 0;
    int kind = 0;
    {
        std::lock_guard guard(lock_);
        std::uint64_t epoch;
        {
            std::lock_guard out(outLock_);
            epoch = outputEpoch_;
        }
        std::erase_if(parked_, [&](const Parked& p) { return p.epoch != epoch; });
        for (auto& watch : triggers_.watches()) {
            if (!watch.active)
                continue;
            if (std::any_of(parked_.begin(), parked_.end(), [&](const Parked& p) { return p.handle == watch.handle; }))
                continue;
            if (!watchHolds(watch))
                continue;
            watch.active = 0;
            watch.fired = 1;
            handle = watch.handle;
            kind = watch.kind;
            break;
        }
    }
    if (!handle)
        return false;
    std::size_t pendingBefore, third = 0;
    std::uint64_t epochBefore;
    {
        std::lock_guard out(outLock_);
        pendingBefore = output_.size();
        epochBefore = outputEpoch_;
        if (kind == wkOutputRoom)
            third = output_.room();
        else if (kind == wkOutputPending)
            third = output_.size();
    }
    {
        std::lock_guard guard(lock_);
        deliveringWatch_ = handle;
    }
    deliver(deStatus, handle, static_cast<std::uint32_t>(third), false);
    // Re-armed by its own handler with the output unchanged: firing again at
    // once would only spin. Hold it until the device takes bytes.
    std::lock_guard guard(lock_);
    deliveringWatch_ = 0;
    const StatusWatch* watch = triggers_.findWatch(handle);
    if (watch && watch->active && (kind == wkOutputRoom || kind == wkOutputPending)) {
        std::lock_guard out(outLock_);
        if (output_.size() == pendingBefore && outputEpoch_ == epochBefore)
            parked_.push_back({handle, outputEpoch_});
    }
    return true;
}

bool SerialDispatcher::fireDataAvailable()
{
    std::size_t count;
    {
        std::lock_guard guard(inLock_);
        if (threshold_ == 0 || !arrivedSinceNotify_ || dispatch_.size() < threshold_)
            return false;
        arrivedSinceNotify_ = false;
        count = dispatch_.size();
    }
    deliver(deDataAvailable, static_cast<int>(count), 0, true);
    return true;
}

bool SerialDispatcher::fireTimer()
{
    std::optional<int> handle;
    {
        std::lock_guard guard(lock_);
        handle = triggers_.takeExpiredTimer(currentTick());
    }
    if (!handle)
        return false;
    deliver(deTimer, *handle, 0, false);
    return true;
}

bool SerialDispatcher::firePostedEvent()
{
    PostedEvent posted;
    {
        std::lock_guard guard(lock_);
        if (posted_.empty())
            return false;
        posted = posted_.front();
        posted_.pop_front();
    }
    deliver(posted.event, posted.arg, 0, false);
    return true;
}

void SerialDispatcher::deliver(int event, int arg, std::uint32_t third, bool dataEvent)
{
    std::size_t count;
    {
        std::lock_guard guard(lock_);
        delivering_ = true;
        count = handlers_.size();
    }
    const std::uint32_t combined = combineEventValue(index_, third);
    std::size_t mostTaken = 0;
    for (std::size_t i = 0; i < count && !stopping_; ++i) {
        std::shared_ptr<HandlerEntry> entry;
        {
            std::lock_guard guard(lock_);
            entry = handlers_[i];
            if (entry->removed)
                continue;
        }
        if (dataEvent) {
            std::lock_guard guard(inLock_);
            provisional_ = true;
            provisionalTaken_ = 0;
        }
        entry->handler(event, arg, combined);
        if (dataEvent) {
            std::lock_guard guard(inLock_);
            mostTaken = std::max(mostTaken, provisionalTaken_);
        }
    }
    if (dataEvent) {
        std::lock_guard guard(inLock_);
        provisional_ = false;
        dispatch_.consume(std::min(mostTaken, dispatch_.size()));
    }
    std::lock_guard guard(lock_);
    delivering_ = false;
    std::erase_if(handlers_, [](const auto& e) { return e->removed; });
}

// --------------------------------------------------------------------- input

bool SerialDispatcher::HasInput()
{
    return InputCount() > 0;
}

std::size_t SerialDispatcher::InputCount()
{
    std::lock_guard guard(inLock_);
    const std::size_t unread = dispatch_.size();
    if (provisional_ && OnDispatchThread())
        return unread - std::min(unread, provisionalTaken_);
    return unread;
}

int SerialDispatcher::ReadByte(std::uint8_t& byte)
{
    bool wasFull;
    {
        std::lock_guard guard(inLock_);
        if (provisional_ && OnDispatchThread()) {
            if (provisionalTaken_ >= dispatch_.size())
                return ecBufferIsEmpty;
            byte = dispatch_.peek(provisionalTaken_++);
            return ecOK;
        }
        if (dispatch_.empty())
            return ecBufferIsEmpty;
        wasFull = dispatch_.room() == 0;
        byte = dispatch_.peek(0);
        dispatch_.consume(1);
    }
    if (wasFull)
        wake(); // the thread stopped reading the device while the buffer was full
    return ecOK;
}

bool SerialDispatcher::WaitForInput(std::chrono::milliseconds limit)
{
    std::unique_lock guard(inLock_);
    return inputArrived_.wait_for(guard, limit, [&] { return !dispatch_.empty() || stopping_ || deviceError_; })
        && !dispatch_.empty();
}

void SerialDispatcher::DiscardInput()
{
    {
        std::lock_guard guard(inLock_);
        dispatch_.clear();
        provisionalTaken_ = 0;
        device_.purgeInput();
    }
    wake();
}

// -------------------------------------------------------------------- output

int SerialDispatcher::WriteBlock(std::span<const std::uint8_t> bytes)
{
    std::size_t pending;
    {
        std::lock_guard guard(outLock_);
        if (bytes.size() > output_.room())
            return ecOutputBufferTooSmall;
        if (deviceError_)
            return ecOK; // the line is gone; its failure has been reported
        if (!output_.push(bytes))
            return ecPutBlockFail;
        writtenSinceEvaluation_ = true;
        if (!deviceFull_)
            flushOutputLocked();
        pending = output_.size();
    }
    if (pending)
        wake();
    return ecOK;
}

std::size_t SerialDispatcher::OutputPending()
{
    std::lock_guard guard(outLock_);
    return output_.size();
}

std::size_t SerialDispatcher::OutputRoom()
{
    std::lock_guard guard(outLock_);
    return output_.room();
}

void SerialDispatcher::DiscardOutput()
{
    std::lock_guard guard(outLock_);
    deviceFull_ = false;
    output_.clear();
    ++outputEpoch_;
    device_.purgeOutput();
}

// ---------------------------------------------------------------------- line

void SerialDispatcher::waitForOutputDrain()
{
    for (int check = 0; check < kDrainChecks && OutputPending() > 0 && !deviceError_; ++check) {
        if (OnDispatchThread())
            pollOnce(static_cast<int>(kDrainCheckSpacing.count()));
        else
            std::this_thread::sleep_for(kDrainCheckSpacing);
    }
    // Then the time of 18 characters at the current speed (36 when that is
    // under a millisecond), so the last bytes leave the line unchanged.
    const double charMs = 10000.0 / std::max<std::uint32_t>(currentLine().format.baud, 1);
    const double waitMs = 18 * charMs < 1.0 ? 36 * charMs : 18 * charMs;
    Pause(std::chrono::milliseconds(static_cast<long>(std::ceil(waitMs))));
}

int SerialDispatcher::applyLine(const LineSettings& settings)
{
    {
        std::lock_guard guard(lock_);
        if (settings == line_)
            return ecOK;
    }
    // Not under the lock: the I/O thread needs it to go on writing.
    waitForOutputDrain();
    std::lock_guard guard(lock_);
    const int result = device_.apply(settings);
    if (result == ecOK)
        line_ = settings;
    return result;
}

int SerialDispatcher::SetLineSpeed(std::uint32_t baud)
{
    return SetLineFormat(baud, 5, 9, 3);
}

int SerialDispatcher::SetLineFormat(std::uint32_t baud, int parity, int dataBits, int stopBits)
{
    LineSettings settings = currentLine();
    if (baud != 0)
        settings.format.baud = baud;
    if (parity != 5) {
        if (parity < pNone || parity > pSpace)
            return ecBadArgument;
        settings.format.parity = static_cast<Parity>(parity);
    }
    if (dataBits != 9)
        settings.format.dataBits = dataBits;
    if (stopBits != 3)
        settings.format.stopBits = stopBits;
    return applyLine(settings);
}

LineFormat SerialDispatcher::ReadLineFormat()
{
    return currentLine().format;
}

LineSettings SerialDispatcher::currentLine()
{
    std::lock_guard guard(lock_);
    return line_;
}

int SerialDispatcher::SetDtr(bool on)
{
    std::lock_guard guard(lock_);
    if (line_.flow.hardware & hfUseDtr)
        return 1;
    const int result = device_.setDtr(on);
    if (result == ecOK)
        dtr_ = on;
    return result;
}

int SerialDispatcher::SetRts(bool on)
{
    std::lock_guard guard(lock_);
    if (line_.flow.hardware & hfUseRts)
        return 1;
    const int result = device_.setRts(on);
    if (result == ecOK)
        rts_ = on;
    return result;
}

bool SerialDispatcher::CarrierPresent()
{
    return (device_.modemStatus() & msDcd) != 0;
}

bool SerialDispatcher::HasModemLines()
{
    return device_.hasModemLines();
}

int SerialDispatcher::SetHardwareFlow(std::uint32_t full, std::uint32_t resume, unsigned options)
{
    if (resume > full || full > config_.inSize)
        return ecBadArgument;
    LineSettings settings;
    {
        std::lock_guard guard(lock_);
        hwFull_ = full;
        hwResume_ = resume;
        settings = line_;
    }
    settings.flow.hardware = options & (hfUseDtr | hfUseRts | hfRequireDsr | hfRequireCts);
    const int result = applyLine(settings);
    // A line leaving handshake takes the level the port holds for it.
    std::lock_guard guard(lock_);
    if (result == ecOK && !(options & hfUseDtr))
        device_.setDtr(dtr_);
    if (result == ecOK && !(options & hfUseRts))
        device_.setRts(rts_);
    return result;
}

int SerialDispatcher::SetSoftwareFlow(std::uint32_t full, std::uint32_t resume, unsigned options)
{
    if (resume > full || full > config_.inSize)
        return ecBadArgument;
    LineSettings settings;
    {
        std::lock_guard guard(lock_);
        swFull_ = full;
        swResume_ = resume;
        settings = line_;
    }
    settings.flow.software = options & (sfTransmit | sfReceive);
    return applyLine(settings);
}

int SerialDispatcher::ClearSoftwareFlow()
{
    LineSettings settings = currentLine();
    settings.flow.software = 0;
    return applyLine(settings);
}

int SerialDispatcher::SetFlowCharacters(char xon, char xoff)
{
    LineSettings settings = currentLine();
    settings.flow.xonChar = xon;
    settings.flow.xoffChar = xoff;
    return applyLine(settings);
}

// ------------------------------------------------------------------ triggers

void SerialDispatcher::SetNotifyThreshold(std::size_t bytes)
{
    {
        std::lock_guard guard(inLock_);
        threshold_ = bytes;
    }
    wake();
}

int SerialDispatcher::NewTimer()
{
    std::lock_guard guard(lock_);
    return triggers_.newTimer();
}

int SerialDispatcher::ArmTimer(int handle, Tick ticks, bool activate)
{
    int result;
    {
        std::lock_guard guard(lock_);
        result = triggers_.armTimer(handle, ticks, activate, currentTick());
    }
    wake();
    return result;
}

int SerialDispatcher::NewStatusWatch(int kind)
{
    std::lock_guard guard(lock_);
    return triggers_.newStatusWatch(kind);
}

int SerialDispatcher::ArmStatusWatch(int handle, std::uint16_t value, bool activate)
{
    int result;
    {
        std::lock_guard guard(lock_);
        const StatusWatch* watch = triggers_.findWatch(handle);
        if (!watch)
            return ecBadTriggerHandle;
        if (watch->kind == wkModemLines) {
            const unsigned mask = value & 0xFF;
            value = static_cast<std::uint16_t>(mask << 8 | (device_.modemStatus() & mask));
        } else if (watch->kind == wkLineError) {
            lineErrorBits();
            lineErrors_ = 0;
        }
        result = triggers_.armStatusWatch(handle, value, activate);
        if (handle != deliveringWatch_)
            std::erase_if(parked_, [&](const Parked& p) { return p.handle == handle; });
    }
    wake();
    return result;
}

int SerialDispatcher::DropTrigger(int handle)
{
    if (handle == 1) {
        SetNotifyThreshold(0);
        return ecOK;
    }
    std::lock_guard guard(lock_);
    std::erase_if(parked_, [&](const Parked& p) { return p.handle == handle; });
    return triggers_.drop(handle);
}

void SerialDispatcher::ClearTriggers()
{
    {
        std::lock_guard guard(lock_);
        triggers_.clear();
        parked_.clear();
    }
    SetNotifyThreshold(0);
}

TriggerTable SerialDispatcher::SaveTriggers()
{
    std::lock_guard guard(lock_);
    return triggers_;
}

void SerialDispatcher::RestoreTriggers(const TriggerTable& triggers)
{
    {
        std::lock_guard guard(lock_);
        triggers_ = triggers;
    }
    wake();
}

// ------------------------------------------------------------------ handlers

int SerialDispatcher::AddHandler(DispatchHandler handler)
{
    std::lock_guard guard(lock_);
    const int id = nextHandlerId_++;
    handlers_.push_back(std::make_shared<HandlerEntry>(HandlerEntry{id, std::move(handler)}));
    return id;
}

void SerialDispatcher::RemoveHandler(int id)
{
    std::lock_guard guard(lock_);
    for (auto& entry : handlers_)
        if (entry->id == id)
            entry->removed = true;
    if (!delivering_)
        std::erase_if(handlers_, [](const auto& e) { return e->removed; });
}

void SerialDispatcher::PostEvent(int event, int arg)
{
    {
        std::lock_guard guard(lock_);
        posted_.push_back({event, arg});
    }
    wake();
}

int SerialDispatcher::AttachEngine(int slot, void* engine)
{
    if (slot < 1 || slot > 3)
        return ecBadArgument;
    std::lock_guard guard(lock_);
    engines_[slot - 1] = engine;
    return ecOK;
}

void* SerialDispatcher::EngineOf(int slot)
{
    if (slot < 1 || slot > 3)
        return nullptr;
    std::lock_guard guard(lock_);
    return engines_[slot - 1];
}

bool SerialDispatcher::SuspendDispatch(bool on)
{
    const bool previous = suspended_.exchange(on);
    if (previous && !on)
        wake();
    return previous;
}

void SerialDispatcher::Pause(std::chrono::milliseconds length)
{
    if (!OnDispatchThread()) {
        std::this_thread::sleep_for(length);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + length;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || stopping_)
            return;
        pollOnce(static_cast<int>(left.count()));
    }
}

} // namespace nimbra::fax
