#include "scripted_modem.h"

#include <algorithm>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace nimbra::peers {

namespace {

constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t ETX = 0x03;

// FCFs of the far end (the called station: X bit clear).
std::uint8_t fcfOf(const std::string& name)
{
    if (name == "CSI") return 0x40;
    if (name == "DIS") return 0x80;
    if (name == "CFR") return 0x84;
    if (name == "FTT") return 0x44;
    if (name == "MCF") return 0x8C;
    if (name == "RTN") return 0x4C;
    if (name == "RTP") return 0xCC;
    if (name == "DCN") return 0xFA;
    if (name == "PPR") return 0xBC;
    if (name == "RNR") return 0xEC;
    if (name == "CTR") return 0xC4;
    if (name == "ERR") return 0x1C;
    if (name == "CRP") return 0x1A;
    return 0;
}

// "PPR:1,5": the name before the colon.
std::string frameName(const std::string& answer)
{
    return answer.substr(0, answer.find(':'));
}

} // namespace

ScriptedModem::ScriptedModem(std::string linkPath) : line_(std::move(linkPath))
{
}

ScriptedModem::~ScriptedModem()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void ScriptedModem::start()
{
    pendingFrames_.clear();
    thread_ = std::thread([this] { run(); });
}

void ScriptedModem::run()
{
    while (!stop_ && !dead_) {
        if (dropRequested_) {
            resetAfterDrop();
            dropRequested_ = false;
        }
        pollfd p{line_.masterFd(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
            continue;
        std::uint8_t buffer[4096];
        const ssize_t n = ::read(line_.masterFd(), buffer, sizeof buffer);
        for (ssize_t i = 0; i < n && !dead_; ++i)
            handleByte(buffer[i]);
    }
}

void ScriptedModem::portDropped()
{
    dropRequested_ = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dropRequested_ && !dead_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void ScriptedModem::resetAfterDrop()
{
    line_.resetAfterProgramGone();
    mode_ = Mode::Command;
    silent_ = false;
    commandLine_.clear();
    collected_.clear();
    afterDle_ = false;
    dcsSeen_ = false;
    pendingFrames_.clear();
    noise_.clear();
    faxClass_ = "1";
}

std::vector<std::string> ScriptedModem::commands()
{
    std::lock_guard guard(lock_);
    return commands_;
}

std::vector<ScriptedModem::SentFrame> ScriptedModem::frames()
{
    std::lock_guard guard(lock_);
    return frames_;
}

std::vector<ScriptedModem::DataBlock> ScriptedModem::dataBlocks()
{
    std::lock_guard guard(lock_);
    return data_;
}

std::string ScriptedModem::strayText()
{
    std::lock_guard guard(lock_);
    return stray_;
}

bool ScriptedModem::waitForCommand(const std::string& prefix, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& c : commands())
            if (c.starts_with(prefix))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string ScriptedModem::nextOf(std::deque<std::string>& queue, const std::string& otherwise)
{
    if (queue.empty())
        return otherwise;
    std::string next = queue.front();
    queue.pop_front();
    return next;
}

std::deque<std::string> ScriptedModem::framesOf(const std::string& answer)
{
    std::deque<std::string> names;
    for (std::size_t start = 0; start < answer.size();) {
        const std::size_t space = std::min(answer.find(' ', start), answer.size());
        if (space > start)
            names.push_back(answer.substr(start, space - start));
        start = space + 1;
    }
    return names;
}

void ScriptedModem::sendLine(const std::string& text)
{
    if (silent_ || dead_)
        return;
    line_.write(std::exchange(noise_, {}) + "\r\n" + text + "\r\n");
}

// A frame of the far end as a Class 1 modem hands it over: CONNECT, the
// octets with DLE doubled, two check octets, DLE ETX, OK.
void ScriptedModem::sendRemoteFrame(const std::string& name)
{
    if (name == "none" || silent_)
        return;
    std::vector<std::uint8_t> frame;
    frame.reserve(64);
    frame.push_back(0xFF);
    frame.push_back(0x03);
    frame.push_back(fcfOf(frameName(name)));
    if (name == "CSI") {
        std::string id = script_.calledId.substr(0, 20);
        id.resize(20, ' ');
        for (auto it = id.rbegin(); it != id.rend(); ++it)
            frame.push_back(static_cast<std::uint8_t>(*it));
    } else if (name == "DIS") {
        for (const std::uint8_t b : script_.dis)
            frame.push_back(b);
    } else if (frameName(name) == "PPR") {
        // The frames asked for again: bit n of the 256-bit map for frame n.
        std::uint8_t map[32] = {};
        for (std::size_t at = name.find(':'); at != std::string::npos; at = name.find(',', at + 1)) {
            const int n = std::atoi(name.c_str() + at + 1);
            map[n / 8] = static_cast<std::uint8_t>(map[n / 8] | 1 << (n % 8));
        }
        frame.insert(frame.end(), std::begin(map), std::end(map));
    }
    // Final unless more of the far end's frames follow in this message.
    const bool more = name == "CSI";
    frame[1] = more ? 0x03 : 0x13;
    frame.push_back(0x5A);
    frame.push_back(0xA5);
    std::string bytes = std::exchange(noise_, {}) + "\r\nCONNECT\r\n";
    for (const std::uint8_t b : frame) {
        bytes += static_cast<char>(b);
        if (b == DLE)
            bytes += static_cast<char>(DLE);
    }
    bytes += static_cast<char>(DLE);
    bytes += static_cast<char>(ETX);
    bytes += "\r\nOK\r\n";
    line_.write(bytes);
}

void ScriptedModem::handleByte(std::uint8_t byte)
{
    switch (mode_) {
    case Mode::Command:
    case Mode::FrameAwaited:
        if (mode_ == Mode::FrameAwaited) {
            // Any character ends the wait for a frame (a receive abort).
            mode_ = Mode::Command;
            sendLine("OK");
            return;
        }
        if (byte == '\r') {
            const std::string command = commandLine_;
            commandLine_.clear();
            if (!command.empty())
                handleCommand(command);
        } else if (byte >= ' ') {
            commandLine_ += static_cast<char>(byte);
            if (commandLine_ == "+++") {
                std::lock_guard guard(lock_);
                stray_ += "+++";
                commandLine_.clear();
            }
        } else if (byte != '\n') {
            std::lock_guard guard(lock_);
            stray_ += static_cast<char>(byte);
        }
        return;
    case Mode::HdlcSend:
    case Mode::DataSend:
        if (afterDle_) {
            afterDle_ = false;
            if (byte == ETX) {
                mode_ == Mode::HdlcSend ? frameFinished() : dataFinished();
                return;
            }
            if (mode_ == Mode::DataSend && faxClass_ == "2.0" && (byte == ',' || byte == ';' || byte == '.')) {
                class2PageEnd(static_cast<char>(byte));
                return;
            }
            collected_.push_back(byte); // DLE DLE is one DLE
            return;
        }
        if (byte == DLE) {
            afterDle_ = true;
            return;
        }
        collected_.push_back(byte);
        if (mode_ == Mode::DataSend && !dcsSeen_) {
            const std::size_t seen = ++pageBytes_;
            if (script_.hangUpAfterPageBytes && seen >= script_.hangUpAfterPageBytes) {
                dead_ = true;
                line_.hangUp();
            }
            if (script_.holdAfterPageBytes && seen == script_.holdAfterPageBytes)
                line_.write("\x13");
        }
        return;
    }
}

void ScriptedModem::handleCommand(const std::string& command)
{
    {
        std::lock_guard guard(lock_);
        commands_.push_back(command);
    }
    if (silent_)
        return;
    for (const auto& [prefix, noise] : script_.noiseBefore)
        if (command.starts_with(prefix))
            noise_ = noise;
    if (!script_.silentAfter.empty() && command.starts_with(script_.silentAfter))
        silent_ = true;
    for (auto& [prefix, answers] : script_.replies) {
        if (!command.starts_with(prefix) || answers.empty())
            continue;
        const std::string answer = nextOf(answers, {});
        if (answer == "CONNECT" && command.starts_with("ATD"))
            break; // the far end picks up: the normal answer
        if (!answer.empty())
            sendLine(answer);
        return;
    }
    normalAnswer(command);
}

void ScriptedModem::normalAnswer(const std::string& command)
{
    if (command == "AT+FCLASS=?") {
        sendLine(script_.classList);
        sendLine("OK");
        return;
    }
    if (command.starts_with("AT+FCLASS=")) {
        faxClass_ = command.substr(10);
        sendLine("OK");
        return;
    }
    if (class2()) {
        class2Answer(command);
        return;
    }
    if (command.starts_with("ATD")) {
        pendingFrames_ = script_.answerFrames;
        dcsSeen_ = false;
        answerFrameRequest();
    } else if (command == "AT+FTM=?") {
        sendLine(script_.ftmAnswer);
        sendLine("OK");
    } else if (command == "AT+FRH=3") {
        answerFrameRequest();
    } else if (command == "AT+FTH=3") {
        mode_ = Mode::HdlcSend;
        collected_.clear();
        sendLine("CONNECT");
    } else if (command.starts_with("AT+FTM=")) {
        modulation_ = std::atoi(command.c_str() + 7);
        mode_ = Mode::DataSend;
        collected_.clear();
        pageBytes_ = 0;
        sendLine("CONNECT");
        if (script_.xonAfterDataConnect && !silent_)
            line_.write("\x11");
    } else {
        sendLine("OK");
    }
}

// AT+FRH=3 (or the dial): the next frame of the far end, or silence.
void ScriptedModem::answerFrameRequest()
{
    if (pendingFrames_.empty()) {
        mode_ = Mode::FrameAwaited;
        return;
    }
    const std::string name = pendingFrames_.front();
    pendingFrames_.pop_front();
    if (name == "none") {
        mode_ = Mode::FrameAwaited;
        return;
    }
    sendRemoteFrame(name);
}

void ScriptedModem::frameFinished()
{
    SentFrame frame{0, 0, {}};
    if (collected_.size() >= 3) {
        frame.control = collected_[1];
        frame.fcf = collected_[2];
        frame.fif.assign(collected_.begin() + 3, collected_.end());
    }
    {
        std::lock_guard guard(lock_);
        frames_.push_back(frame);
    }
    collected_.clear();
    const bool final = frame.control & 0x10;
    mode_ = final ? Mode::Command : Mode::HdlcSend;
    sendLine(final ? "OK" : "CONNECT");
    switch (frame.fcf & 0xFE) {
    case 0x82: // DCS: the TCF follows
        dcsSeen_ = true;
        break;
    case 0x4E: // MPS
    case 0x2E: // EOP
    case 0xBE: // PPS
    case 0x6E: // RR
        pendingFrames_ = framesOf(nextOf(script_.pageAnswers, "MCF"));
        break;
    case 0xCE: // EOR
        pendingFrames_ = framesOf(nextOf(script_.pageAnswers, "ERR"));
        break;
    case 0x12: // CTC
        pendingFrames_ = framesOf(nextOf(script_.pageAnswers, "CTR"));
        break;
    default:
        break;
    }
}

// ------------------------------------------------------- Class 2 and 2.0

// A report's name in the class in use.
std::string ScriptedModem::class2Report(const char* class2Name, const char* class20Name) const
{
    return faxClass_ == "2.0" ? class20Name : class2Name;
}

// The session: our parameters as far as the far end goes along (resolution,
// rate, width), its scan time.
std::string ScriptedModem::sessionReport() const
{
    std::vector<std::string> session = ourParameters_;
    std::vector<std::string> remote;
    for (std::size_t start = 0; start <= script_.remoteCapabilities.size();) {
        const std::size_t comma = std::min(script_.remoteCapabilities.find(',', start), script_.remoteCapabilities.size());
        remote.push_back(script_.remoteCapabilities.substr(start, comma - start));
        start = comma + 1;
    }
    remote.resize(8, "0");
    for (const std::size_t i : {0u, 1u, 2u})
        session[i] = std::min(session[i], remote[i]);
    session[7] = remote[7];
    std::string text;
    for (const auto& value : session)
        text += (text.empty() ? "" : ",") + value;
    return text;
}

void ScriptedModem::class2Answer(const std::string& command)
{
    if (command.starts_with("ATD")) {
        sendLine(class2Report("+FCON", "+FCO"));
        sendLine(class2Report("+FCSI", "+FCI") + ": \"" + script_.calledId + "\"");
        sendLine(class2Report("+FDIS", "+FIS") + ": " + script_.remoteCapabilities);
        sendLine("OK");
    } else if (command == "AT+FDT") {
        sendLine(class2Report("+FDCS", "+FCS") + ": " + sessionReport());
        modulation_ = 0;
        mode_ = Mode::DataSend;
        collected_.clear();
        pageBytes_ = 0;
        sendLine("CONNECT");
        if (script_.xonAfterDataConnect && !silent_)
            line_.write("\x11");
        if (faxClass_ == "2" && !silent_ && !dead_)
            line_.write("\x11"); // ready for the page data
    } else if (command.starts_with("AT+FDIS=") || command.starts_with("AT+FIS=")) {
        const std::string list = command.substr(command.find('=') + 1);
        std::size_t index = 0;
        for (std::size_t start = 0; start <= list.size() && index < ourParameters_.size(); ++index) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            if (comma > start)
                ourParameters_[index] = list.substr(start, comma - start);
            start = comma + 1;
        }
        sendLine("OK");
    } else if (command.starts_with("AT+FET=")) {
        lastPageStatus_ = nextOf(script_.pageStatuses, "1");
        sendLine("+FPTS:" + lastPageStatus_);
        const bool accepted = lastPageStatus_ == "1" || lastPageStatus_ == "3";
        if (command == "AT+FET=2" && accepted)
            sendLine("+FHNG:0");
        sendLine("OK");
    } else if (command == "AT+FPS?") {
        sendLine("+FPS: " + lastPageStatus_);
        sendLine("OK");
    } else {
        sendLine("OK");
    }
}

// The end of a Class 2.0 page: the far end's verdict is the modem's answer.
void ScriptedModem::class2PageEnd(char ending)
{
    {
        std::lock_guard guard(lock_);
        data_.push_back({modulation_, collected_, ending});
    }
    collected_.clear();
    mode_ = Mode::Command;
    lastPageStatus_ = nextOf(script_.pageStatuses, "1");
    if (lastPageStatus_ != "1") {
        sendLine("ERROR");
        return;
    }
    if (ending == '.')
        sendLine("+FHS:00");
    sendLine("OK");
}

void ScriptedModem::dataFinished()
{
    {
        std::lock_guard guard(lock_);
        data_.push_back({modulation_, collected_});
    }
    collected_.clear();
    mode_ = Mode::Command;
    sendLine("OK");
    if (dcsSeen_) {
        dcsSeen_ = false;
        pendingFrames_ = framesOf(nextOf(script_.trainingAnswers, "CFR"));
    }
}

} // namespace nimbra::peers
