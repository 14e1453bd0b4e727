// The send-fax component: the fax's settings as properties, BeginTransmit and
// AbortTransmit, and the engine's notifications turned into events on the
// owner's thread.
//
//   PlainExecutor executor;                  // the application uses its Qt executor
//   ComPort port;  port.SetComDevice("/dev/ttyACM0");
//   SendFax fax(executor);
//   fax.SetComPort(&port);                   // 19200 8N1, 8192-byte buffers, RTS/CTS
//   fax.FaxClass = fcClass1;
//   fax.PhoneNumber = "5551234";
//   fax.SetFaxFile("Fax.$$$");
//   fax.OnFaxFinish = [](SendFax&, int code) { ... };
//   FaxLog history;  history.FaxHistoryName = "NMFaxLog.txt";
//   history.SetFax(&fax);                    // an entry at each log point
//   fax.BeginTransmit();                     // raises FaxError for a bad port
//
// Events run on the thread that called BeginTransmit, brought there by the
// executor: the engine waits up to 2000 ms for OnFaxNext and 1000 ms for each
// status, log and error event; the finish is posted without waiting. A new run
// may start from inside OnFaxFinish.
#pragma once

#include "fax_engine.h"
#include "fax_font_renderer.h"

#include "common/clock.h"
#include "common/executor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nimbra::fax {

class ComPort;
class FaxLog;
class AbstractFaxStatus;

class SendFax : private EngineHost {
public:
    explicit SendFax(Executor& owner);
    ~SendFax() override;
    SendFax(const SendFax&) = delete;
    SendFax& operator=(const SendFax&) = delete;

    // ---- shared fax properties
    fax::FaxClass FaxClass = fcUnknown; // fcUnknown sends as fcDetect
    const std::string& ModemInit() const { return modemInit_; }
    // Stored upper-cased with "AT" in front when missing, at most 40 characters.
    void SetModemInit(const std::string& init);
    const std::string& StationID() const { return stationId_; }
    void SetStationID(const std::string& id); // at most 20 characters
    ComPort* GetComPort() const { return port_; }
    // Links the port and sets it to 19200 bit/s 8N1, 8192-byte buffers and
    // RTS/CTS handshaking.
    void SetComPort(ComPort* port);
    // The fax history that writes an entry at each log point, before
    // OnFaxLog; linking sets both sides (FaxLog::SetFax does the same).
    fax::FaxLog* GetFaxLog() const { return faxLog_; }
    void SetFaxLog(fax::FaxLog* log);
    // The status display, updated at each status notification before
    // OnFaxStatus; linking sets both sides (AbstractFaxStatus::SetFax too).
    AbstractFaxStatus* GetStatusDisplay() const { return statusDisplay_; }
    void SetStatusDisplay(AbstractFaxStatus* display);
    std::string FaxFile() const { return FaxFileList.empty() ? std::string() : FaxFileList.front(); }
    void SetFaxFile(const std::string& file) { FaxFileList = {file}; }
    std::string FaxFileExt = "NFX";
    std::uint32_t InitBaud = 0;
    std::uint32_t NormalBaud = 0;
    bool AbortNoConnect = false;
    bool ExitOnError = false;
    bool SoftwareFlow = false;
    unsigned StatusInterval = 1;     // seconds
    unsigned DesiredBPS = 9600;
    bool DesiredECM = false;         // error correction when the far end offers it
    // Class 1: the most compact coding the pages go out in when the far end
    // takes it (MMR needs error correction); MH is what the files hold.
    FaxCoding Coding = FaxCoding::MMR;

    // ---- send properties
    std::string PhoneNumber;
    std::vector<std::string> FaxFileList;
    std::string CoverFile;
    bool ToneDial = true;
    bool BlindDial = false;
    bool DetectBusy = true;
    std::string DialPrefix;          // at most 40 characters are used
    unsigned DialWait = 60;          // seconds
    unsigned DialAttempts = 3;       // 0: no limit
    unsigned DialRetryWait = 60;     // seconds
    unsigned MaxSendCount = 50;
    unsigned BufferMinimum = 1000;
    std::string HeaderLine, HeaderSender, HeaderRecipient, HeaderTitle;
    // The program's header line on every page: date and time, the station
    // identifier, `text` and "стр. N" (HeaderLine and HeaderTitle); an empty
    // text: no header line.
    void SetPageHeader(const std::string& text);
    bool EnhTextEnabled = false;     // render with EnhancedRenderer instead of the fax font
    PageTextRenderer* EnhancedRenderer = nullptr;
    bool SafeMode = true;            // stored only

    // ---- events
    std::function<void(SendFax&, bool first, bool last)> OnFaxStatus;
    std::function<void(SendFax&, FaxLogCode)> OnFaxLog;
    std::function<void(SendFax&, int errorCode)> OnFaxError;
    std::function<void(SendFax&, int errorCode)> OnFaxFinish;
    std::function<void(SendFax&, std::string& phoneNumber, std::string& faxFile, std::string& coverFile)> OnFaxNext;

    // Starts a run. Raises FaxError: -1005 without a port, -2007 when
    // the port is closed and may not open itself, -3006 for an output buffer
    // below 8192 bytes, -8001 for a bad file in a list to merge, and the
    // port's own opening errors. Everything after that comes as events.
    void BeginTransmit();
    // Ends an active run with -6005 through OnFaxFinish.
    void AbortTransmit();
    bool Active() const { return engine_.Active(); }

    // ---- values for displays and logs
    unsigned DialAttempt() const { return static_cast<unsigned>(engine_.Snapshot().dialAttempt); }
    EngineSnapshot Values() const { return engine_.Snapshot(); }
    // When status 4841 was first seen in the run.
    std::optional<DateTime> ConnectTime() const;

private:
    std::optional<NextFaxAnswer> engineNextFax() override;
    void engineStatus(bool first, bool last) override;
    void engineLog(int logCode) override;
    void engineError(int errorCode) override;
    void engineFinish(int errorCode) override;

    // Runs `task` on the owner's thread: at once when already there, else
    // through the executor, waiting at most `limit`.
    bool onOwner(std::function<void()> task, std::chrono::milliseconds limit);
    EngineSettings engineSettings();
    void mergeFileList();
    NextFaxAnswer answerNextFax();

    Executor& owner_;
    std::thread::id ownerThread_;
    FaxFontRenderer fontRenderer_;
    FaxEngine engine_;
    ComPort* port_ = nullptr;
    fax::FaxLog* faxLog_ = nullptr;
    AbstractFaxStatus* statusDisplay_ = nullptr;
    std::string modemInit_;
    std::string stationId_;
    std::string mergedFile_;        // the temporary file of a merged list
    std::string listAnswer_;        // the file that stands for a list of several
    bool alreadyGiven_ = false;
    std::optional<DateTime> connectTime_;
    // Tasks that reach the owner after this component is gone do nothing.
    std::shared_ptr<SendFax*> alive_;
};

} // namespace nimbra::fax
