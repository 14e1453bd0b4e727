// The serial dispatcher and the port component on pseudo-terminals.
#include "faxsend/com_port.h"
#include "faxsend/dispatch_events.h"
#include "faxsend/serial_dispatcher.h"

#include "common/fax_codes.h"
#include "common/fax_error.h"
#include "peers/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace nimbra::fax;
using nimbra::peers::PseudoTerminal;
using namespace std::chrono_literals;

namespace {

struct Event {
    int code;
    int arg;
    std::uint32_t combined;
};

// Collects the events a dispatcher delivers; the handler may take bytes.
class EventLog {
public:
    void add(const Event& e)
    {
        std::lock_guard guard(lock_);
        events_.push_back(e);
        changed_.notify_all();
    }
    std::vector<Event> events()
    {
        std::lock_guard guard(lock_);
        return events_;
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return events_.size() >= count; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

std::shared_ptr<SerialDispatcher> openDispatcher(const PseudoTerminal& line, std::size_t outSize = 8192)
{
    DispatcherConfig config;
    config.devicePath = line.path();
    config.outSize = outSize;
    std::shared_ptr<SerialDispatcher> dispatcher;
    EXPECT_EQ(SerialDispatcher::Create(config, dispatcher), ecOK);
    return dispatcher;
}

// The unread count once the delivery in progress has taken its bytes (the
// handlers report before the dispatcher advances the read position).
std::size_t settledInputCount(SerialDispatcher& d, std::size_t expected)
{
    for (int i = 0; i < 200 && d.InputCount() != expected; ++i)
        std::this_thread::sleep_for(5ms);
    return d.InputCount();
}

constexpr char XOFF = 0x13;
constexpr char XON = 0x11;

// Stops the dispatcher's output the way a modem does: XOFF with transmit
// flow control on.
void stallOutput(SerialDispatcher& d, PseudoTerminal& line)
{
    ASSERT_EQ(d.SetSoftwareFlow(3000, 1000, sfTransmit), ecOK);
    line.write(std::string(1, XOFF));
    std::this_thread::sleep_for(50ms);
}

} // namespace

TEST(ComPort, OpeningErrorsLeaveThePortClosed)
{
    ComPort port;
    port.SetPromptForPort(false);
    try {
        port.SetOpen(true);
        FAIL() << "opened without a port number";
    } catch (const FaxError& e) {
        EXPECT_EQ(e.code(), ecNoComNumber);
        EXPECT_STREQ(e.what(), "The ComNumber property of the ComPort has not been set");
    }
    EXPECT_FALSE(port.Open());

    port.SetComDevice("/nonexistent/modem");
    try {
        port.SetOpen(true);
        FAIL();
    } catch (const FaxError& e) {
        EXPECT_EQ(e.code(), ecBadId);
    }
    EXPECT_FALSE(port.Open());

    // The operator's choice stands in for a missing number; cancel is -2011.
    ComPort prompted;
    prompted.PortPrompt = [] { return 0u; };
    EXPECT_THROW(prompted.SetOpen(true), FaxError);
    EXPECT_FALSE(prompted.Open());
}

TEST(ComPort, APortInUseGivesAlreadyOpenAndReopensAfterClose)
{
    PseudoTerminal line;
    ComPort first, second;
    first.SetComDevice(line.path());
    second.SetComDevice(line.path());
    first.SetOpen(true);
    try {
        second.SetOpen(true);
        FAIL() << "a held port opened twice";
    } catch (const FaxError& e) {
        EXPECT_EQ(e.code(), ecAlreadyOpen);
    }
    EXPECT_FALSE(second.Open());
    first.SetOpen(false);
    second.SetOpen(true);
    EXPECT_TRUE(second.Open());
}

TEST(ComPort, AwaitTextRestartsTheMatchAndTimesOut)
{
    PseudoTerminal line;
    ComPort port;
    port.SetComDevice(line.path());
    port.SetOpen(true);
    line.write("xxOOK");
    EXPECT_TRUE(port.AwaitText("OK", 18, false, false));
    line.write("ok");
    EXPECT_TRUE(port.AwaitText("OK", 18, false, true));
    const auto start = std::chrono::steady_clock::now();
    line.write("OOPS");
    EXPECT_FALSE(port.AwaitText("OK", 4, false, false));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4 * 55ms);
    EXPECT_TRUE(port.AwaitText("", 0, false, false));

    port.WriteText("ATZ\r");
    EXPECT_EQ(line.readUntil("\r", 2s), "ATZ\r");
}

TEST(Dispatcher, ThresholdEventsComeOncePerArrival)
{
    PseudoTerminal line;
    auto d = openDispatcher(line);
    EventLog log;
    std::atomic<int> take{1};
    d->AddHandler([&](int code, int arg, std::uint32_t combined) {
        if (code == deDataAvailable)
            for (int i = take; i > 0; --i) {
                std::uint8_t b;
                d->ReadByte(b);
            }
        log.add({code, arg, combined});
    });
    d->SetNotifyThreshold(1);
    line.write("abc");
    ASSERT_TRUE(log.waitFor(1, 2s));
    std::this_thread::sleep_for(150ms);
    auto events = log.events();
    ASSERT_EQ(events.size(), 1u) << "no further event while bytes stay unread";
    EXPECT_EQ(events[0].code, deDataAvailable);
    EXPECT_EQ(events[0].arg, 3);
    EXPECT_EQ(dispatcherIndexOf(events[0].combined), d->Index());
    EXPECT_EQ(SerialDispatcher::FromIndex(d->Index()), d.get());

    line.write("d");
    ASSERT_TRUE(log.waitFor(2, 2s));
    EXPECT_EQ(log.events()[1].arg, 3); // b, c and the new d
    EXPECT_EQ(settledInputCount(*d, 2), 2u);
}

TEST(Dispatcher, ProvisionalReadsLetEveryHandlerSeeTheSameBytes)
{
    PseudoTerminal line;
    auto d = openDispatcher(line);
    std::mutex lock;
    std::vector<std::string> seen;
    EventLog log;
    auto reader = [&](int count) {
        return [&, count](int code, int, std::uint32_t) {
            if (code != deDataAvailable)
                return;
            std::string got;
            for (int i = 0; i < count; ++i) {
                std::uint8_t b;
                if (d->ReadByte(b) == ecOK)
                    got += static_cast<char>(b);
            }
            std::lock_guard guard(lock);
            seen.push_back(got);
            log.add({code, 0, 0});
        };
    };
    d->AddHandler(reader(1));
    const int second = d->AddHandler(reader(3));
    d->SetNotifyThreshold(1);
    line.write("wxyz");
    ASSERT_TRUE(log.waitFor(2, 2s));
    EXPECT_EQ(seen, (std::vector<std::string>{"w", "wxy"}));
    EXPECT_EQ(settledInputCount(*d, 1), 1u) << "the largest take counts";
    std::uint8_t b;
    EXPECT_EQ(d->ReadByte(b), ecOK);
    EXPECT_EQ(b, 'z');
    EXPECT_EQ(d->ReadByte(b), ecBufferIsEmpty);

    d->RemoveHandler(second);
    line.write("q");
    ASSERT_TRUE(log.waitFor(3, 2s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log.events().size(), 3u);
}

TEST(Dispatcher, TimersFireAfterTheirTicksAndRemovedHandlesAreRefused)
{
    PseudoTerminal line;
    auto d = openDispatcher(line);
    EventLog log;
    d->AddHandler([&](int code, int arg, std::uint32_t) { log.add({code, arg, 0}); });
    const int timer = d->NewTimer();
    ASSERT_GT(timer, 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(d->ArmTimer(timer, 4, true), ecOK);
    ASSERT_TRUE(log.waitFor(1, 2s));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 4 * 55ms);
    EXPECT_LT(took, 5 * 55ms + 50ms);
    EXPECT_EQ(log.events()[0].code, deTimer);
    EXPECT_EQ(log.events()[0].arg, timer);

    ASSERT_EQ(d->DropTrigger(timer), ecOK);
    EXPECT_EQ(d->ArmTimer(timer, 4, true), ecBadTriggerHandle);
    EXPECT_EQ(d->DropTrigger(timer), ecBadTriggerHandle);
    EXPECT_EQ(d->NewStatusWatch(6), ecBadArgument);
    EXPECT_EQ(d->AttachEngine(4, nullptr), ecBadArgument);
}

TEST(Dispatcher, OutputIsAllOrNothingAndRoomWatchesWaitForTheLine)
{
    PseudoTerminal line;
    auto d = openDispatcher(line, 8192);
    stallOutput(*d, line);
    ASSERT_EQ(d->WriteText(std::string(3000, 'a')), ecOK);
    ASSERT_EQ(d->OutputPending(), 3000u);
    const std::string tooLong(d->OutputRoom() + 1, 'b');
    EXPECT_EQ(d->WriteText(tooLong), ecOutputBufferTooSmall);
    EXPECT_EQ(d->OutputPending(), 3000u) << "a refused block queues nothing";
    EXPECT_EQ(d->WriteText(std::string(d->OutputRoom(), 'c')), ecOK);
    EXPECT_EQ(d->OutputRoom(), 0u);

    EventLog log;
    d->AddHandler([&](int code, int arg, std::uint32_t combined) { log.add({code, arg, combined}); });
    const int room = d->NewStatusWatch(wkOutputRoom);
    const int drained = d->NewStatusWatch(wkOutputPending);
    ASSERT_EQ(d->ArmStatusWatch(room, 4096, true), ecOK);
    ASSERT_EQ(d->ArmStatusWatch(drained, 0, true), ecOK);
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(log.events().empty()) << "no room while the modem holds the line";

    line.write(std::string(1, XON));
    std::string received;
    while (received.size() < 8192) {
        const std::string got = line.read(2s);
        if (got.empty())
            break;
        received += got;
    }
    EXPECT_EQ(received.size(), 8192u);
    ASSERT_TRUE(log.waitFor(2, 2s));
    const auto events = log.events();
    EXPECT_EQ(events[0].code, deStatus);
    EXPECT_EQ(events[0].arg, room);
    EXPECT_GE(events[0].combined & 0xFFFF, 4096u) << "room comes with the event";
    EXPECT_EQ(events[1].arg, drained);
}

TEST(Dispatcher, IdenticalLineSettingsDoNotWaitForTheOutput)
{
    PseudoTerminal line;
    auto d = openDispatcher(line);
    EXPECT_EQ(d->SetLineSpeed(12345), -2002);
    stallOutput(*d, line);
    ASSERT_EQ(d->WriteText("pending"), ecOK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d->SetLineFormat(0, 5, 9, 3), ecOK);
    EXPECT_EQ(d->SetLineSpeed(19200), ecOK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    const LineFormat format = d->ReadLineFormat();
    EXPECT_EQ(format.baud, 19200u);
    EXPECT_EQ(format.dataBits, 8);
}

TEST(Dispatcher, AHungUpLineIsReportedOnceAndThePortReopens)
{
    const std::string link = ::testing::TempDir() + "nimbra-hangup-line";
    auto line = std::make_unique<PseudoTerminal>(link);
    ComPort port;
    port.SetComDevice(link);
    port.SetOpen(true);
    SerialDispatcher* d = port.Dispatcher();
    EventLog log;
    d->AddHandler([&](int code, int arg, std::uint32_t) { log.add({code, arg, 0}); });
    line->hangUp();
    ASSERT_TRUE(log.waitFor(1, 2s));
    std::this_thread::sleep_for(100ms);
    const auto events = log.events();
    ASSERT_EQ(events.size(), 1u) << "no storm of events from a dead line";
    EXPECT_EQ(events[0].code, deDeviceError);
    EXPECT_EQ(events[0].arg, ecDeviceReadError);
    EXPECT_EQ(d->WriteText("ATH0\r"), ecOK) << "writes to a dead line are dropped";
    EXPECT_EQ(d->OutputPending(), 0u);
    port.SetOpen(false);

    line = std::make_unique<PseudoTerminal>(link);
    port.SetOpen(true);
    port.WriteText("AT\r");
    EXPECT_EQ(line->readUntil("\r", 2s), "AT\r");
}

TEST(Dispatcher, SuspendedDispatchHoldsEventsButKeepsReading)
{
    PseudoTerminal line;
    auto d = openDispatcher(line);
    EventLog log;
    d->AddHandler([&](int code, int arg, std::uint32_t) { log.add({code, arg, 0}); });
    d->SetNotifyThreshold(1);
    EXPECT_FALSE(d->SuspendDispatch(true));
    line.write("OK");
    EXPECT_TRUE(d->WaitForInput(2s));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(log.events().empty());
    EXPECT_EQ(d->InputCount(), 2u);
    EXPECT_TRUE(d->SuspendDispatch(false));
    ASSERT_TRUE(log.waitFor(1, 2s));
    EXPECT_EQ(log.events()[0].arg, 2);
}

TEST(Dispatcher, AHandlerMayCloseItsOwnPort)
{
    PseudoTerminal line;
    auto d = openDispatcher(line);
    std::weak_ptr<SerialDispatcher> watch = d;
    EventLog log;
    d->AddHandler([&, raw = d.get()](int code, int, std::uint32_t) {
        raw->Close();
        log.add({code, 0, 0});
    });
    d->PostEvent(0x7EA0, 0);
    ASSERT_TRUE(log.waitFor(1, 2s));
    d.reset();
    for (int i = 0; i < 100 && !watch.expired(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(watch.expired());
}
