// The working parts of one SIP line on its agent's thread: the modem, the
// current call with its media stream, and the line's one 20 ms timer that
// paces audio packets and T.38's send time-out while a call is up.
#pragma once

#include "line_modem.h"
#include "media_stream.h"
#include "sip_call.h"
#include "sip_settings.h"

#include <functional>
#include <memory>
#include <string>

namespace nimbra::sip {

class SipAgent;

class LineRunner : public LineModem::Line, public SipCall::Listener {
public:
    // Only on the agent's thread, like everything of the runner.
    LineRunner(SipAgent& agent, const SipTarget& target, PortRange mediaPorts);
    ~LineRunner() override;

    const std::string& devicePath() const { return modem_.devicePath(); }
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

private:
    // LineModem::Line
    void modemDials(const std::string& dialString) override;
    void modemHangsUp() override;
    void modemSendsIfp(std::span<const std::uint8_t> ifp, int count) override;
    // SipCall::Listener
    void callAnswered(const MediaDescription& media) override;
    void callMediaChanged(const MediaDescription& media) override;
    void callFailed(int code) override;
    void callEndedByFarEnd() override;
    void callLog(const std::string& text) override;

    void useMedia(const MediaDescription& media);
    void endCall();
    void startTimer();
    void stopTimer();
    void onTick();
    void serviceDte();
    void onMedia();

    SipAgent& agent_;
    SipTarget target_;
    PortRange mediaPorts_;
    LineModem modem_;
    std::unique_ptr<MediaStream> media_;
    std::unique_ptr<SipCall> call_;
    int timerFd_ = -1;
    int dteWatch_ = 0, timerWatch_ = 0, mediaWatch_ = 0;
    int ticksOnAudio_ = 0;          // 20 ms ticks of the call on G.711 so far
    bool farEndGone_ = false;
    std::function<void(const std::string&)> log_;
};

} // namespace nimbra::sip
