/*
 * Wraps one SendFax engine as a FaxLine. The constructor wires the port, history and status view
 * to it. startCall fills in a call's settings and begins transmitting. The engine reports back
 * through showDisplay, hideDisplay and updateValues, which record the state and call OnStatus, and
 * through OnFaxFinish. recover runs a ModemReset one step per single-shot timer firing and calls
 * done when it ends. release closes the port only while neither a call nor a reset is running.
 */
#include "serial_fax_line.h"

#include "common/log_sink.h"
#include "modem_reset.h"

namespace nimbra::distribution {

SerialFaxLine::SerialFaxLine(std::string device, const LineServices& services)
    : SerialFaxLine(device, nullptr, services)
{
    // The delegated constructor leaves the port's device unset; a carrier line sets it at its
    // first call instead.
    port_.SetComDevice(device_);
}

SerialFaxLine::SerialFaxLine(std::string setting, CarrierOpener openCarrier, const LineServices& services)
    : device_(std::move(setting)), log_(services.log), openCarrier_(std::move(openCarrier)), fax_(services.executor)
{
    port_.WriteLog = [this](const std::string& text) { log_.writeLog(text); }; // e.g. no lock folder
    // The modem is readied on the window's thread when a call starts; the
    // other lines' events run meanwhile.
    port_.ProcessMessages = services.processEvents;
    fax_.FaxClass = fax::fcClass1;
    fax_.SetComPort(&port_);
    fax_.DialAttempts = 1; // every redial is the distribution's own
    fax_.DialRetryWait = 20;
    fax_.MaxSendCount = 500;
    history_.FaxHistoryName = services.faxHistory.string();
    history_.SetFax(&fax_);
    status_.SetFax(&fax_);
    fax_.OnFaxFinish = [this](fax::SendFax&, int code) {
        if (OnFinish)
            OnFinish(code);
    };
    resetTimer_.setSingleShot(true);
    QObject::connect(&resetTimer_, &QTimer::timeout, [this] { resetStep(); });
}

SerialFaxLine::~SerialFaxLine()
{
    resetTimer_.stop();
    reset_.reset();
    if (fax_.Active())
        fax_.AbortTransmit();
}

void SerialFaxLine::startCall(const CallRequest& call)
{
    // The carrier is opened once and kept; an opener that throws leaves carrier_ empty, so the
    // next call tries again.
    if (openCarrier_ && !carrier_) {
        carrier_ = openCarrier_();
        port_.SetComDevice(carrier_->devicePath());
    }
    // "Fax" with the extension "$$$": the history names the file as "Fax".
    const auto dot = call.faxFile.rfind('.');
    // For "out/Fax.$$$" the engine gets "out/Fax" and the extension "$$$"; a name without a dot
    // keeps an empty extension.
    fax_.SetFaxFile(dot == std::string::npos ? call.faxFile : call.faxFile.substr(0, dot));
    fax_.FaxFileExt = dot == std::string::npos ? std::string() : call.faxFile.substr(dot + 1);
    fax_.DialWait = static_cast<unsigned>(call.dialWaitSeconds);
    fax_.SetStationID(call.stationId);
    fax_.SetModemInit(call.modemInit);
    fax_.DesiredECM = call.errorCorrection;
    fax_.SetPageHeader(call.headerLine);
    fax_.PhoneNumber = call.phone;
    // The previous call's fields are cleared so that callStatus shows nothing stale before the
    // first update.
    fields_ = {};
    fax_.BeginTransmit();
}

void SerialFaxLine::cancel()
{
    fax_.AbortTransmit();
}

void SerialFaxLine::recover(std::function<void()> done)
{
    recovered_ = std::move(done);
    reset_ = std::make_unique<ModemReset>(port_, log_);
    resetTimer_.start(0);
}

void SerialFaxLine::resetStep()
{
    if (const auto wait = reset_->step()) {
        resetTimer_.start(*wait);
        return;
    }
    reset_.reset();
    // exchange empties recovered_ before done runs, so a done that calls recover again keeps its
    // new callback.
    if (auto done = std::exchange(recovered_, nullptr))
        done();
}

void SerialFaxLine::release()
{
    if (!fax_.Active() && !reset_)
        port_.SetOpen(false);
}

void SerialFaxLine::showDisplay(const std::string&)
{
    shown_ = true;
    if (OnStatus)
        OnStatus();
}

void SerialFaxLine::hideDisplay()
{
    shown_ = false;
    if (OnStatus)
        OnStatus();
}

void SerialFaxLine::updateValues(const fax::FaxStatusFields& fields)
{
    fields_ = fields;
    if (OnStatus)
        OnStatus();
}

} // namespace nimbra::distribution
