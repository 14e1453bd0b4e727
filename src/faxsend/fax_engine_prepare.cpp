// Preparing the modem when sending starts: runs on the caller's thread with
// dispatch suspended, talking to the modem one command at a time. Detects the
// class when asked to, initialises the modem and readies the class in use.
#include "fax_engine.h"

#include "class2_commands.h"
#include "engine_timing.h"
#include "serial_dispatcher.h"

#include "common/fax_codes.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace nimbra::fax {

using namespace engine;

namespace {

// The default init by blind dialing and busy detection (X4 waits for the
// dial tone and reports busy; X1 does neither).
std::string defaultInit(bool blindDial, bool detectBusy)
{
    const char* level = !blindDial ? (detectBusy ? "X4" : "X2") : (detectBusy ? "X3" : "X1");
    return std::string("ATE0Q0V1") + level + "S0=0S2=43";
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The classes a modem names in its answer to AT+FCLASS=? ("0,1,2,2.0", or
// "+FCLASS: (0,1,1.0)"): the list after ":" or "=", items between commas.
struct ClassList {
    bool class1 = false, class10 = false, class2 = false, class20 = false;
};

ClassList readClassList(const std::string& answer)
{
    const std::size_t mark = answer.find_first_of(":=");
    const std::string list = trimmed(mark == std::string::npos ? answer : answer.substr(mark + 1));
    ClassList classes;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::string item = trimmed(std::string_view(list).substr(start, comma - start));
        std::erase_if(item, [](char c) { return c == '(' || c == ')'; });
        classes.class1 = classes.class1 || item == "1" || item == "1.0";
        classes.class10 = classes.class10 || item == "1.0";
        classes.class2 = classes.class2 || item == "2";
        classes.class20 = classes.class20 || item == "2.0";
        start = comma + 1;
    }
    return classes;
}

} // namespace

int FaxEngine::prepare()
{
    SerialDispatcher& d = *dispatcher_;
    d.SetLineSpeed(kCommandLineSpeed);
    d.SetDtr(true);
    d.SetRts(true);
    {
        std::lock_guard guard(valuesLock_);
        remoteId_.clear();
        currentPage_ = 1;
        totalPages_ = 0;
        bytesSent_ = pageLength_ = 0;
        faxFile_.clear();
        coverFile_.clear();
        phoneNumber_.clear();
        dialAttempt_ = 0;
        errorCode_ = 0;
        hangupCode_ = 0;
        errorCorrection_ = false;
        statusCode_ = fpInitModem;
    }
    setState(stNextFax);
    notifyStatus(true, false);

    const bool wasSuspended = d.SuspendDispatch(true);
    int result = ecOK;
    if (settings_.faxClass == fcDetect)
        result = detectClass();
    if (result == ecOK && !modemInitialised_) {
        if (!settings_.modemInit.empty() && syncCommand(settings_.modemInit) != ecOK)
            result = ecFaxInitError;
        else if (syncCommand(defaultInit(settings_.blindDial, settings_.detectBusy)) != ecOK)
            result = ecFaxInitError;
        else
            modemInitialised_ = true;
    }
    class2_ = nullptr;
    if (result == ecOK && settings_.faxClass == fcClass1) {
        result = prepareClass1();
    } else if (result == ecOK) {
        // The modem carries T.30 itself: it only needs its class's commands
        // and the rate we ask for.
        class2_ = &class2Commands(settings_.faxClass);
        std::lock_guard guard(valuesLock_);
        speedIndex_ = rateIndexOfCode(rateCodeFor(settings_.desiredBps));
    }
    d.SuspendDispatch(wasSuspended);
    // A line that died says more than the silence it left behind.
    if (d.DeviceError())
        result = d.DeviceError();
    if (result != ecOK)
        fail(result, false);
    return result;
}

// Sends the default init until it is accepted, then asks for the classes.
// The highest wins: Class 2.0, then Class 2, then Class 1.
int FaxEngine::detectClass()
{
    bool accepted = false;
    for (int i = 0; i < kInitTries && !accepted; ++i)
        accepted = syncCommand(defaultInit(settings_.blindDial, settings_.detectBusy)) == ecOK;
    std::string answer;
    if (!accepted || syncCommand("AT+FCLASS=?", &answer) != ecOK)
        return ecFaxInitError;
    const ClassList classes = readClassList(answer);
    FaxClass detected = fcDetect;
    if (classes.class20)
        detected = fcClass2_0;
    else if (classes.class2)
        detected = fcClass2;
    else if (classes.class1)
        detected = fcClass1;
    else
        return ecFaxInitError;
    if (detected == fcClass1)
        classCommand_ = classes.class10 ? "AT+FCLASS=1.0" : "AT+FCLASS=1";
    std::lock_guard guard(valuesLock_);
    settings_.faxClass = detected;
    return ecOK;
}

// Class 1: the class command is established once, then the modem's transmit
// modulations are read.
int FaxEngine::prepareClass1()
{
    if (classCommand_.empty()) {
        if (syncCommand("AT+FCLASS=1") == ecOK)
            classCommand_ = "AT+FCLASS=1";
        else if (syncCommand("AT+FCLASS=1.0") == ecOK)
            classCommand_ = "AT+FCLASS=1.0";
        else
            return ecFaxInitError;
    }
    return readLocalRates();
}

// The modem's transmit modulations; the speed starts at the highest.
int FaxEngine::readLocalRates()
{
    SerialDispatcher& d = *dispatcher_;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    d.WriteText("AT+FTM=?\r");
    std::string lines, line;
    Tick quietUntil = currentTick() + kCommandTimeout;
    bool done = false;
    while (!done && !timerExpired(quietUntil, currentTick()) && !d.DeviceError()) {
        std::uint8_t byte;
        while (!done && d.ReadByte(byte) == ecOK) {
            if (byte != '\r') {
                if (byte >= ' ')
                    line += static_cast<char>(byte);
                continue;
            }
            if (line.empty())
                continue;
            done = lineHolds(line, "OK") || lineHolds(line, "ERROR");
            lines += line + ",";
            line.clear();
            quietUntil = currentTick() + kFtmQuietTicks;
        }
        if (!done) {
            if (settings_.processMessages)
                settings_.processMessages();
            d.WaitForInput(std::chrono::milliseconds(20));
        }
    }
    d.DiscardInput();
    std::lock_guard guard(valuesLock_);
    localRates_ = localRatesFrom(lines);
    speedIndex_ = kLowestRate;
    for (int index = kHighestRate; index >= kLowestRate; --index)
        if (localRates_[index]) {
            speedIndex_ = index;
            break;
        }
    return ecOK;
}

// One command and its answer: lines end at CR, other control characters are
// dropped, the echo is ignored. ERROR fails, OK succeeds, and any other line
// succeeds once one more line follows in time (it is the `answer`).
int FaxEngine::syncCommand(std::string_view command, std::string* answer)
{
    SerialDispatcher& d = *dispatcher_;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    d.WriteText(command);
    d.WriteText("\r");
    const Tick expiry = currentTick() + kCommandTimeout;
    std::string line;
    bool informed = false;
    int result = ecTimeout;
    while (result == ecTimeout && !timerExpired(expiry, currentTick()) && !d.DeviceError()) {
        std::uint8_t byte;
        while (result == ecTimeout && d.ReadByte(byte) == ecOK) {
            if (byte != '\r') {
                if (byte >= ' ')
                    line += static_cast<char>(byte);
                continue;
            }
            const std::string got = trimmed(line);
            line.clear();
            if (got.empty() || got == command)
                continue;
            if (lineHolds(got, "ERROR"))
                result = ecFaxBadModemResult;
            else if (lineHolds(got, "OK") || informed)
                result = ecOK;
            else {
                informed = true;
                if (answer)
                    *answer = got;
            }
        }
        if (result == ecTimeout) {
            if (settings_.processMessages)
                settings_.processMessages();
            d.WaitForInput(std::chrono::milliseconds(20));
        }
    }
    d.DiscardInput();
    return result;
}

} // namespace nimbra::fax
