// A fax modem on a pseudo-terminal whose far end follows a script: for the
// paths a real receiver cannot be made to take (errors to commands, busy
// lines, odd capabilities, refused training or pages, missing answers, a line
// that dies mid-page). It speaks Class 1 until AT+FCLASS=2 or AT+FCLASS=2.0
// selects Class 2 or Class 2.0, in which it carries T.30 itself and reports
// the call with +F lines.
//
//   ScriptedModem modem;
//   modem.script().replies["ATD"] = {"BUSY"};          // first dial: BUSY
//   modem.script().trainingAnswers = {"FTT", "CFR"};   // first TCF refused
//   modem.start();
//   ... open modem.path() ...
//   modem.commands();                                  // what the program sent
//
// Commands are answered like a Class 1 modem does. An entry of `replies`
// (matched by the start of the command) overrides the answer once per use,
// in order; an exhausted list falls back to the normal answer. ATD's normal
// answer is "CONNECT": the far end picks up and its CSI and DIS follow; a
// reply of "" keeps the modem silent. Frames of the far end are named
// "CSI", "DIS", "CFR", "FTT", "MCF", "RTN", "RTP", "DCN", and for error
// correction "PPR:1,5" (frames 1 and 5 again), "RNR", "CTR", "ERR", "CRP";
// "none" sends nothing, as a receiver that does not answer. An answer to a
// TCF or a post-page message may be several frames, one per AT+FRH=3: "CSI
// DIS" is a far end that heard nothing and starts over. The post-page
// messages are MPS, EOP and error correction's PPS, RR (answered from
// `pageAnswers`, by default MCF), EOR (ERR) and CTC (CTR).
//
// Class 2 and 2.0: ATD answers "+FCON" ("+FCO"), the identifier report with
// `calledId` in quotes, the far end's capabilities `remoteCapabilities` and
// OK; AT+FDT the session's parameters (ours as set by AT+FDIS=, limited by
// the far end's) and CONNECT (Class 2 then XON); each page ends with the page
// status taken from `pageStatuses` ("1" accepted, "2" refused, ...): Class 2
// reports it to AT+FET=, Class 2.0 answers OK for "1", else ERROR and tells
// the status to AT+FPS?. After the last page the hang-up report (code 0)
// comes before the OK.
#pragma once

#include "peers/pseudo_terminal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nimbra::peers {

class ScriptedModem {
public:
    struct Script {
        std::map<std::string, std::deque<std::string>> replies;
        std::string ftmAnswer = "24,48,72,73,74,96,97,98,121,122,145,146";
        std::string calledId = "SCRIPTED";                   // sent in CSI
        // DIS FIF: V.27 ter, V.29 and V.17, fine, 215 and 255 mm, 20 ms.
        std::vector<std::uint8_t> dis{0x00, 0x6E, 0x01, 0x00};
        std::deque<std::string> answerFrames{"CSI", "DIS"}; // after CONNECT to ATD
        std::deque<std::string> trainingAnswers;              // per TCF; empty: CFR
        std::deque<std::string> pageAnswers;                  // per post-page message; empty: see above
        // The modem stops answering once it has seen a command starting so.
        std::string silentAfter;
        // The line goes dead after this many bytes of page data (0: never).
        std::size_t hangUpAfterPageBytes = 0;
        // The modem sends XOFF after this many bytes of page data and holds
        // the program there (0: never).
        std::size_t holdAfterPageBytes = 0;
        // Bytes sent right before the answer to a command starting with the
        // key (noise on the line, overlong responses).
        std::map<std::string, std::string> noiseBefore;
        // The answer to AT+FCLASS=?.
        std::string classList = "0,1,1.0";
        // Class 2 and 2.0: the far end's capabilities (VR,BR,WD,LN,DF,EC,BF,ST):
        // fine, 14400 bit/s, 255 mm, 20 ms.
        std::string remoteCapabilities = "1,5,1,2,0,0,0,5";
        std::deque<std::string> pageStatuses; // per page end; empty: "1"
        // Class 1: XON right after the CONNECT to AT+FTM=, as a modem set
        // for software flow control sends it (the sender need not wait for it
        // to time out).
        bool xonAfterDataConnect = false;
    };

    struct SentFrame {
        std::uint8_t control;
        std::uint8_t fcf;
        std::vector<std::uint8_t> fif;
    };
    struct DataBlock {
        int modulation;                 // the AT+FTM= code (0 in Class 2 and 2.0)
        std::vector<std::uint8_t> bytes; // DLE doubling removed
        char ending = 0x03;             // the code after the closing DLE: ETX, or Class 2.0's ',' ';' '.'
    };

    explicit ScriptedModem(std::string linkPath = {});
    ~ScriptedModem();

    Script& script() { return script_; }
    void start();
    const std::string& path() const { return line_.path(); }

    std::vector<std::string> commands();
    std::vector<SentFrame> frames();
    std::vector<DataBlock> dataBlocks();
    // Bytes that were neither commands nor data (an escape "+++", noise).
    std::string strayText();
    // Waits until a command starting with `prefix` has arrived.
    bool waitForCommand(const std::string& prefix, std::chrono::milliseconds limit);
    // Bytes of page data received in the current (or last) data block.
    std::size_t pageBytes() const { return pageBytes_; }
    bool lineDead() const { return dead_; }
    // The program at the other end has gone without hanging up (killed): as a
    // modem does when DTR drops, forget the call under way, drop what is
    // still on the line and wait for commands. Returns once that is done.
    void portDropped();

private:
    enum class Mode { Command, HdlcSend, DataSend, FrameAwaited };

    void run();
    void resetAfterDrop();
    void handleByte(std::uint8_t byte);
    void handleCommand(const std::string& command);
    void normalAnswer(const std::string& command);
    void sendLine(const std::string& text);
    void sendRemoteFrame(const std::string& name);
    void frameFinished();
    void dataFinished();
    void answerFrameRequest();
    std::string nextOf(std::deque<std::string>& queue, const std::string& otherwise);
    // The frames of an answer: its names, separated by spaces.
    static std::deque<std::string> framesOf(const std::string& answer);
    bool class2() const { return faxClass_ == "2" || faxClass_ == "2.0"; }
    void class2Answer(const std::string& command);
    void class2PageEnd(char ending);
    std::string class2Report(const char* class2Name, const char* class20Name) const;
    std::string sessionReport() const;

    PseudoTerminal line_;
    Script script_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> dead_{false};
    std::atomic<bool> dropRequested_{false};
    std::mutex lock_;

    Mode mode_ = Mode::Command;
    bool silent_ = false;
    std::string commandLine_;
    std::vector<std::uint8_t> collected_;
    bool afterDle_ = false;
    int modulation_ = 0;
    bool dcsSeen_ = false;                    // the next data block is the TCF
    std::deque<std::string> pendingFrames_;   // the far end's frames for AT+FRH=3
    std::atomic<std::size_t> pageBytes_{0};
    std::string noise_;                       // due before the next answer
    std::string faxClass_ = "1";              // as set by AT+FCLASS=
    std::vector<std::string> ourParameters_{"0", "3", "0", "2", "0", "0", "0", "0"}; // by AT+FDIS=
    std::string lastPageStatus_ = "1";

    std::vector<std::string> commands_;
    std::vector<SentFrame> frames_;
    std::vector<DataBlock> data_;
    std::string stray_;
};

} // namespace nimbra::peers
