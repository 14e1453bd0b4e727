// A fax line of the distribution: whatever carries one fax call at a time to
// a subscriber's fax machine. The distribution sees a line only through this
// interface, and a line is made from its setting string by makeFaxLine: a
// serial device path is a Class 1 modem on that port (serial_fax_line.h),
// "sip:HOST[:PORT]" a SIP line whose modem runs in-process (sip_fax_line.h).
//
//   auto line = makeFaxLine("/dev/ttyACM0", services);
//   line->OnFinish = [](int code) { ... };       // on the window's thread
//   line->startCall({"555-0001", "Fax1.$$$", "ATM2S7=120", "NIMBRA", 120});
//   line->cancel();                              // the call ends with -6005
//   line->recover([] { ... });                   // after a failed call
#pragma once

#include "faxsend/fax_status.h"
#include "sipline/sip_settings.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace nimbra {
class Executor;
class LogSink;
}

namespace nimbra::distribution {

// What one call sends where.
struct CallRequest {
    std::string phone;         // as the subscriber table holds it
    std::string faxFile;       // the NFX file, by its name in the working folder
    std::string modemInit;     // "ATM2S7=120", "AT*P6M0S7=60"
    std::string stationId;
    int dialWaitSeconds = 120; // the wait for an answer after dialling
    bool errorCorrection = true; // ECM when the far end offers it
    std::string headerLine;    // the text of the header line on every page; empty: none
};

// What every line gets from the program.
struct LineServices {
    Executor& executor;                 // brings a call's events to the window's thread
    LogSink& log;                       // what a line has to tell the operator
    std::filesystem::path faxHistory;   // the fax history all lines append to ("NMFaxLog.txt")
    std::function<void()> processEvents; // lets the window's events run while a line readies its modem
    sip::SipSettings sip;               // what every SIP line shares (section "SIP")
};

class FaxLine {
public:
    virtual ~FaxLine() = default;

    // The setting the line was made from.
    virtual const std::string& setting() const = 0;
    // Starts a call. Throws FaxError (with the fax code) when the line cannot
    // be used now, its device not opening; otherwise OnFinish follows.
    virtual void startCall(const CallRequest& call) = 0;
    // Ends the call under way; OnFinish then comes with -6005.
    virtual void cancel() = 0;
    // True while a call runs (its status window row has a Cancel button).
    virtual bool inCall() const = 0;
    // The status display's fields of the call under way (or the last one).
    virtual fax::FaxStatusFields callStatus() const = 0;
    // Brings the line back into shape after a failed call, without blocking;
    // `done` runs on the window's thread once it is ready (never from inside
    // this call).
    virtual void recover(std::function<void()> done) = 0;
    // Lets go of the device while no call runs (the Internet connection may
    // need the modem, the distribution is over).
    virtual void release() = 0;

    // The end of a call: 0 when the fax went through, else its fax code.
    std::function<void(int code)> OnFinish;
    // The call's status display has changed.
    std::function<void()> OnStatus;
};

// A line from its setting: a device path ("/dev/ttyACM0", "/dev/serial/by-id/...")
// or a SIP address ("sip:gw.example.net:5060").
std::unique_ptr<FaxLine> makeFaxLine(const std::string& setting, const LineServices& services);

} // namespace nimbra::distribution
