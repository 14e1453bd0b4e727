#include "sip_call.h"

#include "sip_agent.h"
#include "sip_outcome.h"

#include "common/fax_codes.h"

#include <sofia-sip/msg_header.h>
#include <sofia-sip/nua.h>
#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_protos.h>
#include <sofia-sip/sip_status.h>

namespace nimbra::sip {

namespace {

// Answers to one challenge before the credentials count as refused.
constexpr int kMostAuthTries = 2;

std::string payloadOf(const sip_t* sip)
{
    if (!sip || !sip->sip_payload || !sip->sip_payload->pl_data)
        return {};
    return std::string(sip->sip_payload->pl_data, sip->sip_payload->pl_len);
}

std::string statusText(int status, const char* phrase)
{
    return std::to_string(status) + " " + phrase;
}

} // namespace

SipCall::SipCall(SipAgent& agent, Listener& listener, const SipTarget& target, const std::string& user,
                 std::uint16_t mediaPort)
    : agent_(agent), listener_(&listener), target_(target), user_(user), mediaPort_(mediaPort)
{
}

SipCall::~SipCall()
{
    if (handle_) {
        nua_handle_bind(handle_, nullptr);
        nua_handle_destroy(handle_);
    }
}

std::string SipCall::ourAudio(std::optional<std::uint8_t> payloadType)
{
    return audioDescription(origin_.next(agent_.localAddress()), agent_.localAddress(), mediaPort_, payloadType);
}

void SipCall::log(const std::string& text)
{
    if (listener_)
        listener_->callLog(text);
}

void SipCall::start()
{
    const std::string to = "<" + callAddress(target_, user_) + ">";
    handle_ = nua_handle(agent_.nua(), static_cast<nua_hmagic_t*>(static_cast<void*>(this)), SIPTAG_TO_STR(to.c_str()),
                         TAG_END());
    if (!handle_) {
        fail(fax::ecLineUnreachable);
        return;
    }
    phase_ = Phase::Inviting;
    const std::string sdp = ourAudio();
    log("INVITE " + callAddress(target_, user_));
    nua_invite(handle_, SIPTAG_CONTENT_TYPE_STR("application/sdp"), SIPTAG_PAYLOAD_STR(sdp.c_str()), TAG_END());
}

void SipCall::offerT38()
{
    if (phase_ != Phase::Answered || t38Offered_ || reinvitePending_)
        return;
    t38Offered_ = reinvitePending_ = true;
    const std::string sdp =
        t38Description(origin_.next(agent_.localAddress()), agent_.localAddress(), mediaPort_, t38Offer());
    log("re-INVITE offering T.38");
    nua_invite(handle_, SIPTAG_CONTENT_TYPE_STR("application/sdp"), SIPTAG_PAYLOAD_STR(sdp.c_str()), TAG_END());
}

void SipCall::hangUp()
{
    listener_ = nullptr;
    switch (phase_) {
    case Phase::Idle:
        ended_ = true;
        break;
    case Phase::Inviting:
        nua_cancel(handle_, TAG_END());
        break;
    case Phase::Answered:
        nua_bye(handle_, TAG_END());
        break;
    case Phase::Ending:
        break;
    }
    phase_ = Phase::Ending;
}

void SipCall::fail(int code)
{
    phase_ = Phase::Ending;
    if (Listener* listener = listener_) {
        listener_ = nullptr;
        listener->callFailed(code);
    }
}

void SipCall::onEvent(int event, int status, const char* phrase, const sip_t* sip, int callState)
{
    switch (event) {
    case nua_r_invite:
        if (phase_ == Phase::Inviting)
            invited(status, phrase, sip);
        else if (phase_ == Phase::Answered && reinvitePending_)
            reinvited(status, phrase, sip);
        break;
    case nua_i_invite:
        if (phase_ == Phase::Answered)
            offeredByFarEnd(sip);
        break;
    case nua_i_bye:
        log("BYE from the far end");
        if (phase_ == Phase::Answered) {
            phase_ = Phase::Ending;
            if (Listener* listener = listener_) {
                listener_ = nullptr;
                listener->callEndedByFarEnd();
            }
        }
        break;
    case nua_r_bye:
    case nua_r_cancel:
        log((event == nua_r_bye ? "BYE: " : "CANCEL: ") + statusText(status, phrase));
        break;
    case nua_i_state: {
        if (callState != nua_callstate_terminated)
            break;
        ended_ = true;
        if (phase_ == Phase::Answered) { // the dialog went without a BYE of ours or theirs
            phase_ = Phase::Ending;
            if (Listener* listener = listener_) {
                listener_ = nullptr;
                listener->callEndedByFarEnd();
            }
        } else if (phase_ == Phase::Inviting) {
            fail(fax::ecLineUnreachable);
        }
        break;
    }
    default:
        break;
    }
}

void SipCall::invited(int status, const char* phrase, const sip_t* sip)
{
    if (status < 200) {
        if (status > 100 && !heardFromFarEnd_)
            log(statusText(status, phrase));
        heardFromFarEnd_ = heardFromFarEnd_ || sip != nullptr;
        return;
    }
    if (status < 300) {
        heardFromFarEnd_ = true;
        phase_ = Phase::Answered;
        log(statusText(status, phrase));
        std::string why;
        const auto media = readSessionDescription(payloadOf(sip), &why);
        if (!media) {
            log("answer unusable: " + why);
            nua_bye(handle_, TAG_END());
            fail(fax::ecLineNoCommonMedia);
            return;
        }
        if (listener_)
            listener_->callAnswered(*media);
        return;
    }
    log(statusText(status, phrase));
    if ((status == 401 || status == 407) && authenticate(status, sip))
        return;
    if (authTries_ > 0 && (status == 403 || status >= 900)) { // our credentials refused
        fail(fax::ecLineAuthFailed);
        return;
    }
    fail(failedCallCode(status, heardFromFarEnd_ || (sip && status < 900 && status != 408 && status != 503)));
}

void SipCall::reinvited(int status, const char* phrase, const sip_t* sip)
{
    if (status < 200)
        return;
    if ((status == 401 || status == 407) && authenticate(status, sip))
        return;
    reinvitePending_ = false;
    log("re-INVITE: " + statusText(status, phrase));
    if (status >= 300) {
        log("staying on G.711 audio");
        return;
    }
    const auto media = readSessionDescription(payloadOf(sip));
    if (media && listener_)
        listener_->callMediaChanged(*media);
}

void SipCall::offeredByFarEnd(const sip_t* sip)
{
    if (reinvitePending_) {
        nua_respond(handle_, SIP_491_REQUEST_PENDING, TAG_END());
        return;
    }
    std::string why;
    auto media = readSessionDescription(payloadOf(sip), &why);
    std::string answer;
    if (media && media->kind == MediaKind::T38) {
        if (const auto ours = answerT38(media->t38)) {
            answer = t38Description(origin_.next(agent_.localAddress()), agent_.localAddress(), mediaPort_, *ours);
            media->t38.errorControl = ours->errorControl;
            log("re-INVITE from the far end: T.38");
        }
    } else if (media) {
        answer = ourAudio(media->payloadType);
        log("re-INVITE from the far end: audio");
    }
    if (answer.empty()) {
        log("re-INVITE from the far end refused: " + (why.empty() ? std::string("local TCF") : why));
        nua_respond(handle_, SIP_488_NOT_ACCEPTABLE, TAG_END());
        return;
    }
    nua_respond(handle_, SIP_200_OK, SIPTAG_CONTENT_TYPE_STR("application/sdp"), SIPTAG_PAYLOAD_STR(answer.c_str()),
                TAG_END());
    t38Offered_ = t38Offered_ || media->kind == MediaKind::T38;
    if (listener_)
        listener_->callMediaChanged(*media);
}

bool SipCall::authenticate(int status, const sip_t* sip)
{
    const SipSettings& settings = agent_.settings();
    if (settings.Password.empty() || !sip || ++authTries_ > kMostAuthTries)
        return false;
    const msg_auth_t* challenge = status == 401 ? sip->sip_www_authenticate : sip->sip_proxy_authenticate;
    if (!challenge || !challenge->au_scheme)
        return false;
    const char* realm = msg_params_find(challenge->au_params, "realm=");
    if (!realm)
        return false;
    const std::string credentials = std::string(challenge->au_scheme) + ":" + realm + ":"
        + (settings.User.empty() ? "anonymous" : settings.User) + ":" + settings.Password;
    log("answering the challenge of realm " + std::string(realm));
    nua_authenticate(handle_, NUTAG_AUTH(credentials.c_str()), TAG_END());
    return true;
}

} // namespace nimbra::sip
