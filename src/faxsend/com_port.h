// The serial port component: owns the modem's port, its line settings and,
// while open, its dispatcher.
//
// Port number n is /dev/ttyS{n-1}; a device path, when set, is used instead
// (a USB modem, a /dev/serial/by-id name, a pseudo-terminal). Properties set on
// an open port take effect at once; on a closed port at the next opening.
// Operations that fail raise FaxError with the fax code and its text.
//
// While open, the port holds the device's lock file (port_lock.h), so other
// serial programs leave the modem alone and are left alone in turn.
#pragma once

#include "line_settings.h"
#include "port_lock.h"
#include "serial_dispatcher.h"
#include "tick.h"
#include "trigger_table.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::fax {

enum HWFlowOption : unsigned {
    hwfUseDTR = hfUseDtr,
    hwfUseRTS = hfUseRts,
    hwfRequireDSR = hfRequireDsr,
    hwfRequireCTS = hfRequireCts,
};
enum SWFlowOptions : int { swfNone = 0, swfReceive = 1, swfTransmit = 2, swfBoth = 3 };
enum TraceLogState : int { tlOff, tlOn, tlDump, tlAppend, tlClear, tlPause, tlAppendAndContinue };

class ComPort {
public:
    ComPort() = default;
    ~ComPort();
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    unsigned ComNumber() const { return comNumber_; }
    void SetComNumber(unsigned number) { comNumber_ = number; }
    // A device path that replaces the numbered port when not empty.
    const std::string& ComDevice() const { return comDevice_; }
    void SetComDevice(std::string path) { comDevice_ = std::move(path); }
    // The device the port opens (or would open).
    std::string DevicePath() const;
    // Where the device's lock file is made (PortLock::defaultFolder()).
    const std::filesystem::path& LockFolder() const { return lockFolder_; }
    void SetLockFolder(std::filesystem::path folder) { lockFolder_ = std::move(folder); }

    std::uint32_t Baud() const { return format_.baud; }
    void SetBaud(std::uint32_t baud);
    Parity GetParity() const { return format_.parity; }
    void SetParity(Parity parity);
    unsigned DataBits() const { return static_cast<unsigned>(format_.dataBits); }
    void SetDataBits(unsigned bits);
    unsigned StopBits() const { return static_cast<unsigned>(format_.stopBits); }
    void SetStopBits(unsigned bits);
    unsigned InSize() const { return inSize_; }
    void SetInSize(unsigned size) { inSize_ = size; }
    unsigned OutSize() const { return outSize_; }
    void SetOutSize(unsigned size) { outSize_ = size; }

    bool Open() const { return dispatcher_ != nullptr; }
    // Opens or closes the port; opening failures raise.
    void SetOpen(bool open);
    bool AutoOpen() const { return autoOpen_; }
    void SetAutoOpen(bool on) { autoOpen_ = on; }
    bool PromptForPort() const { return promptForPort_; }
    void SetPromptForPort(bool on) { promptForPort_ = on; }

    bool DTR() const { return dtr_; }
    void SetDTR(bool on);
    bool RTS() const { return rts_; }
    void SetRTS(bool on);
    unsigned HWFlowOptions() const { return hwFlow_; }
    void SetHWFlowOptions(unsigned options);
    SWFlowOptions GetSWFlowOptions() const { return swFlow_; }
    void SetSWFlowOptions(SWFlowOptions options);
    char XOnChar() const { return xonChar_; }
    void SetXOnChar(char c);
    char XOffChar() const { return xoffChar_; }
    void SetXOffChar(char c);
    unsigned BufferFull() const { return bufferFull_; }
    void SetBufferFull(unsigned bytes);
    unsigned BufferResume() const { return bufferResume_; }
    void SetBufferResume(unsigned bytes);

    // Diagnostic trace and dispatcher log: kept as settings; nothing in the
    // program reads these files.
    TraceLogState Tracing = tlOff;
    TraceLogState Logging = tlOff;
    std::string TraceName = "FAXPORT.TRC";
    std::string LogName = "FAXPORT.LOG";
    std::uint32_t TraceSize = 10000;
    std::uint32_t LogSize = 10000;

    // Asks the operator for a port when ComNumber is 0 and PromptForPort is
    // set; returns the chosen number, 0 when cancelled. Without it -2011.
    std::function<unsigned()> PortPrompt;
    // Lets the owner's pending events run during waits with the yield flag.
    std::function<void()> ProcessMessages;
    // Where the port writes what the operator should know: that it opens
    // without a lock file because the lock folder cannot be written (said
    // once, at the first such opening of this port).
    std::function<void(const std::string&)> WriteLog;

    // Drops everything received and not yet read.
    void DiscardInput();
    // Drops everything not yet written.
    void DiscardOutput();
    // Queues the bytes of `text`; raises when the output refuses them.
    void WriteText(std::string_view text);
    // Reads input until `text` has arrived (true) or `ticks` have passed
    // (false). Dispatch is suspended meanwhile.
    bool AwaitText(std::string_view text, Tick ticks, bool yield, bool ignoreCase);

    // The open port's dispatcher; opens the port first when AutoOpen is set.
    // nullptr when the port is closed and may not open itself.
    SerialDispatcher* Dispatcher();

private:
    void open();
    void close();
    DispatcherConfig config() const;
    void applyFlow();
    void applyLineFormat();
    SerialDispatcher& requireOpen();

    unsigned comNumber_ = 0;
    std::string comDevice_;
    LineFormat format_;
    unsigned inSize_ = 4096;
    unsigned outSize_ = 4096;
    bool autoOpen_ = true;
    bool promptForPort_ = true;
    bool dtr_ = true;
    bool rts_ = true;
    unsigned hwFlow_ = 0;
    SWFlowOptions swFlow_ = swfNone;
    char xonChar_ = 17;
    char xoffChar_ = 19;
    unsigned bufferFull_ = 0;
    unsigned bufferResume_ = 0;
    std::filesystem::path lockFolder_ = PortLock::defaultFolder();
    PortLock lock_;                 // held while open
    bool lockNoticeGiven_ = false;

    std::shared_ptr<SerialDispatcher> dispatcher_;
    // Triggers of the last dispatcher, restored when the same port reopens.
    std::optional<TriggerTable> savedTriggers_;
    std::string savedTriggersPath_;
};

} // namespace nimbra::fax
