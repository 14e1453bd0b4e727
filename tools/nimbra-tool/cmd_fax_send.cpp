// nimbra-tool fax-send: sends one NFX file through a Class 1, 2 or 2.0 fax
// modem (or the class the modem names itself) and prints what happens as it
// happens; optionally writes the fax history.
#include "command.h"

#include "faxsend/com_port.h"
#include "faxsend/fax_log.h"
#include "faxsend/plain_executor.h"
#include "faxsend/send_fax.h"
#include "sipline/sip_line.h"

#include "common/clock.h"
#include "common/fax_codes.h"
#include "common/fax_error.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

using namespace nimbra::fax;

namespace {

constexpr unsigned kRates[] = {2400, 4800, 7200, 9600, 12000, 14400};

unsigned parseNumber(const std::string& text, const char* option)
{
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used);
        if (used == text.size() && value <= 0xFFFF)
            return static_cast<unsigned>(value);
    } catch (const std::exception&) {
    }
    throw nimbra::tool::UsageError(std::string(option) + " takes a number, not '" + text + "'");
}

FaxCoding parseCoding(const std::string& text)
{
    if (text == "mh")
        return FaxCoding::MH;
    if (text == "mr")
        return FaxCoding::MR;
    if (text == "mmr" || text == "auto")
        return FaxCoding::MMR;
    throw nimbra::tool::UsageError("--coding is one of mh, mr, mmr, auto, not '" + text + "'");
}

bool parseOnOff(const std::string& text, const char* option)
{
    if (text == "on" || text == "off")
        return text == "on";
    throw nimbra::tool::UsageError(std::string(option) + " is on or off, not '" + text + "'");
}

// How the pages went out: coding, error correction, frames sent again.
std::string transferText(const EngineSnapshot& v)
{
    std::string text = std::string("coding ") + std::string(codingName(*v.coding)) + ", ECM "
        + (v.errorCorrection ? "on" : "off");
    if (v.errorCorrection)
        text += ", " + std::to_string(v.framesResent) + " frames sent again";
    return text;
}

FaxClass parseClass(const std::string& text)
{
    if (text == "1")
        return fcClass1;
    if (text == "2")
        return fcClass2;
    if (text == "2.0")
        return fcClass2_0;
    if (text == "detect")
        return fcDetect;
    throw nimbra::tool::UsageError("--class is one of 1, 2, 2.0, detect, not '" + text + "'");
}

// SIGTERM or SIGINT ends the call: the transmission is aborted and the port
// closed, which hangs up and removes the port's lock file. (While the modem
// is being initialised, which the send component does before it returns,
// the signal waits for that to end.)
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int number)
{
    stopSignal = number;
}

void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void say(const std::string& text)
{
    const nimbra::DateTime at = nimbra::now();
    std::printf("%02d:%02d:%02d %s\n", at.hour, at.minute, at.second, text.c_str());
    std::fflush(stdout);
}

const char* logText(FaxLogCode code)
{
    switch (code) {
    case lfaxTransmitStart: return "transmit started";
    case lfaxTransmitOk: return "transmit finished OK";
    case lfaxTransmitFail: return "transmit failed";
    default: return "log";
    }
}

// The status line, with what is known at that point of the call.
std::string statusText(const EngineSnapshot& v)
{
    std::string text = "status " + std::to_string(v.statusCode) + " " + ErrorText(v.statusCode);
    if (v.statusCode == fpGotRemoteID)
        text += " \"" + v.remoteId + "\"";
    else if (v.statusCode == fpGetConnectParams)
        text += ": " + std::to_string(v.lineRate) + " bit/s, " + (v.fine ? "fine" : "standard") + ", "
            + (v.wide ? "2048" : "1728") + (v.coding ? ", " + transferText(v) : "");
    else if (v.statusCode == fpSendPage && v.pageLength > 0)
        text += ": page " + std::to_string(v.currentPage) + " of " + std::to_string(v.totalPages) + ", "
            + std::to_string(v.bytesSent) + " of " + std::to_string(v.pageLength) + " bytes";
    else if (v.statusCode == fpSendPage)
        text += ": page " + std::to_string(v.currentPage) + " of " + std::to_string(v.totalPages);
    else if (v.statusCode == fpBusyWait)
        text += " (attempt " + std::to_string(v.dialAttempt) + ")";
    return text;
}

int run(const nimbra::tool::Args& given)
{
    nimbra::tool::Args args = given;
    const std::string device = nimbra::tool::takeOption(args, "--device");
    const std::string com = nimbra::tool::takeOption(args, "--com");
    const std::string number = nimbra::tool::takeOption(args, "--number");
    const std::string station = nimbra::tool::takeOption(args, "--station");
    const std::string init = nimbra::tool::takeOption(args, "--init");
    const std::string rate = nimbra::tool::takeOption(args, "--rate", "9600");
    const FaxClass faxClass = parseClass(nimbra::tool::takeOption(args, "--class", "1"));
    const std::string history = nimbra::tool::takeOption(args, "--history");
    const unsigned dialWait = parseNumber(nimbra::tool::takeOption(args, "--dial-wait", "60"), "--dial-wait");
    nimbra::sip::SipSettings sip;
    sip.User = nimbra::tool::takeOption(args, "--sip-user");
    sip.Password = nimbra::tool::takeOption(args, "--sip-password");
    sip.LocalPort = static_cast<int>(parseNumber(nimbra::tool::takeOption(args, "--sip-local-port", "5060"),
                                                 "--sip-local-port"));
    sip.MediaPorts = nimbra::tool::takeOption(args, "--sip-media-ports", sip.MediaPorts);
    const FaxCoding coding = parseCoding(nimbra::tool::takeOption(args, "--coding", "auto"));
    const bool ecm = parseOnOff(nimbra::tool::takeOption(args, "--ecm", "on"), "--ecm");
    const std::string header = nimbra::tool::takeOption(args, "--header");
    nimbra::tool::expectPositional(args, 1);
    if (device.empty() == com.empty())
        throw nimbra::tool::UsageError("give the modem as either --device PATH or --com N");
    if (number.empty())
        throw nimbra::tool::UsageError("--number is required");
    const unsigned bps = parseNumber(rate, "--rate");
    if (std::find(std::begin(kRates), std::end(kRates), bps) == std::end(kRates))
        throw nimbra::tool::UsageError("--rate is one of 2400, 4800, 7200, 9600, 12000, 14400");

    PlainExecutor executor;
    // A SIP line's modem answers behind a device of its own.
    std::unique_ptr<nimbra::sip::SipLine> sipLine;
    if (nimbra::sip::isSipLine(device)) {
        try {
            sipLine = std::make_unique<nimbra::sip::SipLine>(device, sip);
        } catch (const FaxError& e) {
            std::fprintf(stderr, "nimbra-tool fax-send: %s: %d %s\n", device.c_str(), e.code(), e.what());
            return 1;
        }
        sipLine->setLog([](const std::string& text) { say("sip: " + text); });
    }
    ComPort port;
    port.SetPromptForPort(false);
    port.WriteLog = [](const std::string& text) { say(text); };
    if (sipLine)
        port.SetComDevice(sipLine->devicePath());
    else if (!device.empty())
        port.SetComDevice(device);
    else
        port.SetComNumber(parseNumber(com, "--com"));

    SendFax fax(executor);
    fax.SetComPort(&port);
    fax.FaxClass = faxClass;
    FaxLog faxLog;
    faxLog.FaxHistoryName = history;
    if (!history.empty())
        faxLog.SetFax(&fax);
    fax.PhoneNumber = number;
    fax.SetFaxFile(args[0]);
    fax.SetStationID(station);
    fax.SetModemInit(init);
    fax.DesiredBPS = bps;
    fax.DialAttempts = 1;
    fax.DialWait = dialWait;
    fax.Coding = coding;
    fax.DesiredECM = ecm;
    fax.SetPageHeader(header);

    int lastStatus = 0;
    std::uint32_t lastBytes = 0;
    bool finished = false;
    int finishCode = 0;
    fax.OnFaxStatus = [&](SendFax& f, bool, bool) {
        const EngineSnapshot v = f.Values();
        // A line per new status, and about one per 10 kB of page data.
        const bool progress = v.statusCode == fpSendPage && v.bytesSent >= lastBytes + 10000;
        if (v.statusCode != lastStatus || progress) {
            lastStatus = v.statusCode;
            lastBytes = v.bytesSent;
            say(statusText(v));
        }
    };
    fax.OnFaxLog = [&](SendFax&, FaxLogCode code) { say(logText(code)); };
    fax.OnFaxError = [&](SendFax&, int code) { say("error " + std::to_string(code) + " " + ErrorText(code)); };
    fax.OnFaxFinish = [&](SendFax&, int code) {
        finishCode = code;
        finished = true;
    };

    say("sending " + args[0] + " to " + number + " through " + (sipLine ? device : port.DevicePath()));
    catchStopSignals();
    try {
        fax.BeginTransmit();
    } catch (const FaxError& e) {
        std::fprintf(stderr, "nimbra-tool fax-send: %s: %d %s\n", port.DevicePath().c_str(), e.code(), e.what());
        return 1;
    }
    try {
        executor.runUntil([&] { return finished || stopSignal != 0; }, std::chrono::hours(24));
        if (stopSignal != 0) {
            say(std::string("stopped by ") + (stopSignal == SIGINT ? "SIGINT" : "SIGTERM"));
            if (!finished)
                fax.AbortTransmit();
            executor.runUntil([&] { return finished; }, std::chrono::seconds(10));
        }
    } catch (const FaxError& e) {
        // The fax history could not be written; the call is ended without it
        // (the abort's own entry would fail the same way).
        std::fprintf(stderr, "nimbra-tool fax-send: %d %s\n", e.code(), e.what());
        faxLog.SetFax(nullptr);
        fax.AbortTransmit();
        executor.runUntil([&] { return finished; }, std::chrono::minutes(1));
        port.SetOpen(false);
        return 1;
    }
    port.SetOpen(false);
    const EngineSnapshot v = fax.Values();
    if (v.faxClass == fcClass2 || v.faxClass == fcClass2_0)
        say(std::string(v.faxClass == fcClass2_0 ? "Class 2.0" : "Class 2") + ", hang-up code "
            + std::to_string(v.hangupCode));
    if (v.coding)
        say(transferText(v));
    say("finished: " + std::to_string(finishCode) + " " + ErrorText(finishCode));
    if (stopSignal != 0)
        return 128 + stopSignal;
    return finishCode == ecOK ? 0 : 1;
}

} // namespace

NIMBRA_TOOL_COMMAND(fax_send, "fax-send",
                    "--device PATH|sip:HOST[:PORT] | --com N --number NUM FILE.nfx [--station ID] [--init AT...]"
                    " [--rate 9600|14400] [--class 1|2|2.0|detect] [--coding mh|mr|mmr|auto] [--ecm on|off]"
                    " [--header TEXT] [--history NMFaxLog.txt] [--dial-wait 60] [--sip-user USER]"
                    " [--sip-password PASS] [--sip-local-port 5060] [--sip-media-ports 40000-40999]",
                    "send an NFX fax file through a Class 1, 2 or 2.0 fax modem (default Class 1), or over a SIP line"
                    " by T.38 or G.711, printing status, log and the finish code; --coding caps the coding on the line"
                    " (auto: the most compact the far end takes), --ecm on uses error correction when the far end"
                    " offers it (default on), --header puts a header line with date, time, station identifier, TEXT"
                    " and page number on every page; --history appends the fax history entries to that file",
                    run)
