// A fax line on a serial port: a Class 1 fax modem driven by the send-fax
// component, its own fax history entries, and its own status display whose
// fields the status window shows in the line's row. After a failed call the
// modem reset runs on a timer of the line.
//
// The port is the machine's, or that of a modem carrier the line opens at its
// first call (a SIP line's in-process modem); a carrier that cannot be opened
// fails that call's start as a port that cannot be opened does.
#pragma once

#include "fax_line.h"

#include "faxsend/com_port.h"
#include "faxsend/fax_log.h"
#include "faxsend/fax_status.h"
#include "faxsend/send_fax.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace nimbra::distribution {

class ModemReset;

// What gives a line its modem when it is not a serial port of the machine.
class ModemCarrier {
public:
    virtual ~ModemCarrier() = default;
    // The serial device of the carrier's modem.
    virtual const std::string& devicePath() const = 0;
};

class SerialFaxLine final : public FaxLine, private fax::FaxStatusView {
public:
    // Opens a carrier; raises FaxError when it cannot.
    using CarrierOpener = std::function<std::unique_ptr<ModemCarrier>()>;

    // A modem on the serial port `device`.
    SerialFaxLine(std::string device, const LineServices& services);
    // A modem that `openCarrier` brings when the first call starts; `setting`
    // names the line.
    SerialFaxLine(std::string setting, CarrierOpener openCarrier, const LineServices& services);
    ~SerialFaxLine() override;

    const std::string& setting() const override { return device_; }
    void startCall(const CallRequest& call) override;
    void cancel() override;
    bool inCall() const override { return shown_; }
    fax::FaxStatusFields callStatus() const override { return fields_; }
    void recover(std::function<void()> done) override;
    void release() override;

    fax::ComPort& port() { return port_; }

private:
    // The status display's side: what the last notification showed.
    void showDisplay(const std::string& caption) override;
    void hideDisplay() override;
    void updateValues(const fax::FaxStatusFields& fields) override;
    void resetStep();

    std::string device_;
    LogSink& log_;
    CarrierOpener openCarrier_;
    std::unique_ptr<ModemCarrier> carrier_; // outlives the port that uses its device
    fax::ComPort port_;
    fax::SendFax fax_;
    fax::FaxLog history_;
    fax::FaxStatus status_{*this};
    fax::FaxStatusFields fields_;
    bool shown_ = false;

    std::unique_ptr<ModemReset> reset_;
    std::function<void()> recovered_;
    QTimer resetTimer_;
};

} // namespace nimbra::distribution
