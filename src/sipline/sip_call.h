// The signalling of one outgoing fax call over SIP: INVITE offering G.711,
// digest authentication on 401 and 407, the switch to T.38 by the far end's
// re-INVITE or by our own, and CANCEL or BYE at the end.
//
// Lives on the agent's thread. After hangUp() the call may still be ending;
// the agent frees it then (SipAgent::adopt).
#pragma once

#include "sdp_media.h"
#include "sip_address.h"

#include <cstdint>
#include <optional>
#include <string>

struct nua_handle_s;
struct sip_s;

namespace nimbra::sip {

class SipAgent;

class SipCall {
public:
    // What the call tells its line.
    class Listener {
    public:
        virtual ~Listener() = default;
        // The far end answered with `media`.
        virtual void callAnswered(const MediaDescription& media) = 0;
        // The media changed by a re-INVITE (T.38, or audio again).
        virtual void callMediaChanged(const MediaDescription& media) = 0;
        // The call did not come about: fax code `code` (-8064 busy, ...).
        virtual void callFailed(int code) = 0;
        // The far end hung up after answering.
        virtual void callEndedByFarEnd() = 0;
        // A line for the log: what was sent and what came back.
        virtual void callLog(const std::string& text) = 0;
    };

    // A call to `target` for `user` (the dialled number), our media on
    // `mediaPort` of the agent's address.
    SipCall(SipAgent& agent, Listener& listener, const SipTarget& target, const std::string& user,
            std::uint16_t mediaPort);
    ~SipCall();
    SipCall(const SipCall&) = delete;
    SipCall& operator=(const SipCall&) = delete;

    // Sends the INVITE.
    void start();
    // Asks the far end for T.38 with a re-INVITE (once per call).
    void offerT38();
    bool t38Offered() const { return t38Offered_; }
    // CANCEL before the answer, BYE after it; the listener hears no more.
    void hangUp();
    // The dialog is over and the call may be freed.
    bool ended() const { return ended_; }

    // An event of the call's handle (from the agent); `callState` is the
    // new state of a state event (nua_callstate).
    void onEvent(int event, int status, const char* phrase, const sip_s* sip, int callState);

private:
    enum class Phase { Idle, Inviting, Answered, Ending };

    void invited(int status, const char* phrase, const sip_s* sip);
    void reinvited(int status, const char* phrase, const sip_s* sip);
    void offeredByFarEnd(const sip_s* sip);
    bool authenticate(int status, const sip_s* sip);
    void fail(int code);
    std::string ourAudio(std::optional<std::uint8_t> payloadType = std::nullopt);
    void log(const std::string& text);

    SipAgent& agent_;
    Listener* listener_;
    SipTarget target_;
    std::string user_;
    std::uint16_t mediaPort_;
    nua_handle_s* handle_ = nullptr;
    SdpOrigin origin_;
    Phase phase_ = Phase::Idle;
    bool heardFromFarEnd_ = false;
    bool reinvitePending_ = false;
    bool t38Offered_ = false;
    int authTries_ = 0;
    bool ended_ = false;
};

} // namespace nimbra::sip
