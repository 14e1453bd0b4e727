// The dispatcher of an open serial port: one I/O thread moves bytes between
// the device and two memory buffers and turns arriving data, elapsed time and
// buffer levels into events for the registered handlers.
//
//   auto d = SerialDispatcher::Create(config);        // opens the device
//   int timer = d->NewTimer();
//   d->AddHandler([&](int event, int arg, uint32_t combined) { ... });
//   d->ArmTimer(timer, 18, true);                      // about one second
//
// The thread sleeps in poll() on the device and a wake-up descriptor; it wakes
// for input, for room to write, for the earliest timer and when another thread
// queues output, changes a trigger or posts an event. Handlers run on that
// thread, one at a time, without any of the dispatcher's locks held, and may
// call every operation below.
//
// Operations return 0 or a negative code of the fax code table unless stated.
#pragma once

#include "byte_ring.h"
#include "line_settings.h"
#include "serial_device.h"
#include "tick.h"
#include "trigger_table.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nimbra::fax {

using DispatchHandler = std::function<void(int event, int arg, std::uint32_t combined)>;

struct DispatcherConfig {
    std::string devicePath;
    std::size_t inSize = 4096;     // the input queue size flow thresholds refer to
    std::size_t outSize = 4096;    // size of the output ring
    LineSettings line;
    bool dtr = true;
    bool rts = true;
};

class SerialDispatcher : public std::enable_shared_from_this<SerialDispatcher> {
public:
    static constexpr std::size_t kDispatchBufferSize = 8192;

    // Opens the device, applies the line and starts the I/O thread. On failure
    // `dispatcher` stays empty and the code says why.
    static int Create(const DispatcherConfig& config, std::shared_ptr<SerialDispatcher>& dispatcher);
    ~SerialDispatcher();
    SerialDispatcher(const SerialDispatcher&) = delete;
    SerialDispatcher& operator=(const SerialDispatcher&) = delete;

    // Stops the I/O thread and closes the device. Called from a handler, the
    // release happens when that delivery has ended.
    void Close();

    // The index in the process-wide table of open dispatchers, and the lookup
    // by index (nullptr when no open dispatcher has it).
    int Index() const { return index_; }
    static SerialDispatcher* FromIndex(int index);

    // --- input (the dispatch buffer) ---
    bool HasInput();
    // Takes the next unread byte; -3007 when there is none.
    int ReadByte(std::uint8_t& byte);
    std::size_t InputCount();
    // Waits until unread bytes are there or `limit` has passed; true when
    // there are some. For readers outside the I/O thread.
    bool WaitForInput(std::chrono::milliseconds limit);

    // --- output (the output ring) ---
    // All or nothing: -3006 when the ring lacks room for the whole block.
    int WriteBlock(std::span<const std::uint8_t> bytes);
    int WriteByte(std::uint8_t byte) { return WriteBlock({&byte, 1}); }
    int WriteText(std::string_view text)
    {
        return WriteBlock({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    std::size_t OutputPending();
    std::size_t OutputRoom();
    std::size_t OutSize() const { return outSize_; }
    void DiscardInput();
    void DiscardOutput();

    // --- line ---
    int SetLineSpeed(std::uint32_t baud);
    // 0 speed, parity 5, data bits 9 and stop bits 3 keep the current value.
    int SetLineFormat(std::uint32_t baud, int parity, int dataBits, int stopBits);
    LineFormat ReadLineFormat();
    // 1 (nothing done) while the line is a handshake line.
    int SetDtr(bool on);
    int SetRts(bool on);
    bool CarrierPresent();
    // True when the device has modem-control lines (not a pseudo-terminal).
    bool HasModemLines();
    // Options: 1 DTR handshake, 2 RTS handshake, 4 require DSR, 8 require CTS.
    int SetHardwareFlow(std::uint32_t full, std::uint32_t resume, unsigned options);
    // Options: 1 output obeys XOFF/XON, 2 input sends them.
    int SetSoftwareFlow(std::uint32_t full, std::uint32_t resume, unsigned options);
    int ClearSoftwareFlow();
    int SetFlowCharacters(char xon, char xoff);

    // --- triggers ---
    void SetNotifyThreshold(std::size_t bytes);
    int NewTimer();
    int ArmTimer(int handle, Tick ticks, bool activate);
    int NewStatusWatch(int kind);
    int ArmStatusWatch(int handle, std::uint16_t value, bool activate);
    // Handle 1 stands for the notification threshold.
    int DropTrigger(int handle);
    void ClearTriggers();
    TriggerTable SaveTriggers();
    void RestoreTriggers(const TriggerTable& triggers);

    // --- handlers, engines, events ---
    // Returns the handler's id for RemoveHandler.
    int AddHandler(DispatchHandler handler);
    void RemoveHandler(int id);
    // Queues an event for the handlers; delivered on the I/O thread.
    void PostEvent(int event, int arg);
    int AttachEngine(int slot, void* engine);
    void* EngineOf(int slot);
    // Returns the previous value.
    bool SuspendDispatch(bool on);

    // A pause of the calling thread. On the I/O thread the bytes keep moving
    // meanwhile, but no event is delivered.
    void Pause(std::chrono::milliseconds length);
    bool OnDispatchThread() const { return std::this_thread::get_id() == threadId_; }
    // -161 or -160 once the device has failed (hung up, unplugged); else 0.
    int DeviceError() const { return deviceError_.load(); }

private:
    struct HandlerEntry {
        int id;
        DispatchHandler handler;
        bool removed = false;
    };
    struct PostedEvent {
        int event;
        int arg;
    };

    explicit SerialDispatcher(const DispatcherConfig& config);
    int open();
    void run();
    void wake();
    // One poll round: waits at most `timeout` and moves bytes.
    void pollOnce(int timeoutMs);
    int pollTimeout();
    void readDevice();
    void flushOutputLocked();
    void failDevice(int code);
    void dispatchEvents();
    bool fireStatusWatch();
    bool fireDataAvailable();
    bool fireTimer();
    bool firePostedEvent();
    void deliver(int event, int arg, std::uint32_t third, bool dataEvent);
    bool watchHolds(const StatusWatch& watch);
    int applyLine(const LineSettings& settings);
    LineSettings currentLine();
    void waitForOutputDrain();
    std::uint16_t lineErrorBits();

    DispatcherConfig config_;
    SerialDevice device_;
    int index_ = -1;
    std::size_t outSize_;

    std::thread thread_;
    std::thread::id threadId_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> closeDeferred_{false};
    std::shared_ptr<SerialDispatcher> selfWhileClosing_;
    int wakeFd_ = -1;
    std::atomic<int> deviceError_{0};
    bool deviceErrorDelivered_ = false;

    // Dispatcher lock: triggers, handlers, line settings, engine slots.
    std::recursive_mutex lock_;
    TriggerTable triggers_;
    std::vector<std::shared_ptr<HandlerEntry>> handlers_;
    int nextHandlerId_ = 1;
    bool delivering_ = false;
    int deliveringWatch_ = 0;
    std::deque<PostedEvent> posted_;
    std::array<void*, 3> engines_{};
    std::atomic<bool> suspended_{false};
    LineSettings line_;
    bool dtr_ = true;
    bool rts_ = true;
    std::uint32_t hwFull_ = 0, hwResume_ = 0, swFull_ = 0, swResume_ = 0;
    std::array<std::uint32_t, 5> lastErrorCounts_{};
    std::uint16_t lineErrors_ = 0;

    // Input lock: the dispatch buffer and its notification state.
    std::mutex inLock_;
    std::condition_variable inputArrived_;
    ByteRing dispatch_{kDispatchBufferSize};
    std::size_t threshold_ = 0;
    bool arrivedSinceNotify_ = false;
    bool provisional_ = false;     // reads during a data event do not consume
    std::size_t provisionalTaken_ = 0;

    // Output lock: the output ring.
    std::mutex outLock_;
    ByteRing output_;
    std::uint64_t outputEpoch_ = 0; // counts hand-overs to the device and discards
    bool writtenSinceEvaluation_ = false;
    bool deviceFull_ = false;       // the device refused bytes; wait for POLLOUT

    // A watch that its handler re-armed without any change of the output is
    // held back until the output moves, so a full line does not spin.
    struct Parked {
        int handle = 0;
        std::uint64_t epoch = 0;
    };
    std::vector<Parked> parked_;
};

} // namespace nimbra::fax
