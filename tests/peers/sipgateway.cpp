// sipgateway: a SIP fax gateway on loopback with a fax machine behind it,
// for tests, the demo and the benchmark.
//
//   sipgateway [--port 0] [--tiff-dir DIR] [--answer t38|t38-wait|audio|busy|ring]
//              [--reject STATUS] [--ring S] [--drop PERCENT] [--seed N]
//              [--auth USER:PASSWORD] [--codec pcmu|pcma] [--calls N]
//              [--lifetime S] [--timing FILE] [--busy NUMBERS] [--no-answer NUMBERS]
//              [--verbose]
//
// It answers SIP calls (UDP, 127.0.0.1) with sofia-sip and receives the fax
// with SpanDSP: by its T.38 terminal, or by its fax receiver on G.711 audio;
// each fax goes into a TIFF file. How a call is answered:
//   t38       answer with audio, then re-INVITE to T.38 at once (default)
//   t38-wait  answer with audio and accept the caller's re-INVITE to T.38
//   audio     answer with audio and refuse every re-INVITE (488)
//   busy      486 Busy Here
//   ring      180 Ringing and nothing more, until the caller gives up
// --reject STATUS answers with that final status after ringing instead.
// --busy and --no-answer name numbers (by their digits, comma-separated) that
// get 486 Busy Here, or 480 Temporarily Unavailable after ringing, whatever
// --answer says.
// --drop throws away that share of the UDPTL datagrams either way (at random,
// the same for the same --seed); --auth asks for digest authentication.
// --timing appends "CALL MICROSECONDS" for every UDPTL datagram that arrives.
// Two seconds after a fax has ended the gateway hangs up unless the caller
// has.
//
// It prints "ready PORT" once it listens, and one line per call:
//   call 1 number=5551234 media=t38 pages=1 code=0 "OK" rate=9600 lines=1143
//          udptl=412 dropped=20 file=DIR/call-1.tif
// (busy, rejected and unanswered calls print result=busy / result=STATUS /
// result=cancelled instead of the fax's figures).
//
// It stops by itself after --calls calls or --lifetime seconds.
#include "sipline/rtp_packet.h"
#include "sipline/sdp_media.h"
#include "sipline/udptl.h"

#include <sofia-sip/auth_digest.h>
#include <sofia-sip/nua.h>
#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/su_wait.h>

#include <spandsp.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace nimbra::sip;
using Clock = std::chrono::steady_clock;

constexpr int kBlock = 160; // 20 ms of audio
constexpr const char* kRealm = "sipgateway";

volatile std::sig_atomic_t stopRequested = 0;

struct Options {
    int port = 0;
    std::string tiffDir = ".";
    std::string answer = "t38";
    int reject = 0;
    double ringSeconds = 0.5;
    double dropPercent = 0;
    unsigned seed = 1;
    std::string authUser, authPassword;
    bool pcma = false;
    int calls = 0;
    int lifetimeSeconds = 600;
    std::string timing;
    std::vector<std::string> busy, noAnswer; // digits of the numbers so answered
    bool verbose = false;
};

// "555-0006" and "5550006" are the same number.
std::string digitsOf(std::string_view number)
{
    std::string digits;
    for (const char c : number)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

std::vector<std::string> numberList(const std::string& text)
{
    std::vector<std::string> numbers;
    std::size_t from = 0;
    while (from <= text.size()) {
        const auto comma = std::min(text.find(',', from), text.size());
        if (auto digits = digitsOf(std::string_view(text).substr(from, comma - from)); !digits.empty())
            numbers.push_back(std::move(digits));
        from = comma + 1;
    }
    return numbers;
}

[[noreturn]] void usage(const std::string& message)
{
    std::fprintf(stderr,
                 "sipgateway: %s\nusage: sipgateway [--port N] [--tiff-dir DIR] [--answer t38|t38-wait|audio|busy|ring]\n"
                 "        [--reject STATUS] [--ring S] [--drop PERCENT] [--seed N] [--auth USER:PASSWORD]\n"
                 "        [--codec pcmu|pcma] [--calls N] [--lifetime S] [--timing FILE]\n"
                 "        [--busy NUMBERS] [--no-answer NUMBERS] [--verbose]\n",
                 message.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--port") o.port = std::atoi(value().c_str());
        else if (arg == "--tiff-dir") o.tiffDir = value();
        else if (arg == "--answer") o.answer = value();
        else if (arg == "--reject") o.reject = std::atoi(value().c_str());
        else if (arg == "--ring") o.ringSeconds = std::atof(value().c_str());
        else if (arg == "--drop") o.dropPercent = std::atof(value().c_str());
        else if (arg == "--seed") o.seed = static_cast<unsigned>(std::atoi(value().c_str()));
        else if (arg == "--calls") o.calls = std::atoi(value().c_str());
        else if (arg == "--lifetime") o.lifetimeSeconds = std::atoi(value().c_str());
        else if (arg == "--timing") o.timing = value();
        else if (arg == "--verbose") o.verbose = true;
        else if (arg == "--busy") o.busy = numberList(value());
        else if (arg == "--no-answer") o.noAnswer = numberList(value());
        else if (arg == "--codec") {
            const std::string v = value();
            if (v != "pcmu" && v != "pcma")
                usage("--codec takes pcmu or pcma");
            o.pcma = v == "pcma";
        } else if (arg == "--auth") {
            const std::string v = value();
            const auto colon = v.find(':');
            if (colon == std::string::npos)
                usage("--auth takes USER:PASSWORD");
            o.authUser = v.substr(0, colon);
            o.authPassword = v.substr(colon + 1);
        } else
            usage("unknown argument " + arg);
    }
    const std::string answers[] = {"t38", "t38-wait", "audio", "busy", "ring"};
    if (std::find(std::begin(answers), std::end(answers), o.answer) == std::end(answers))
        usage("--answer is one of t38, t38-wait, audio, busy, ring");
    if (o.reject && (o.reject < 300 || o.reject > 699))
        usage("--reject takes a final failure status (300..699)");
    return o;
}

std::string payloadOf(const sip_t* sip)
{
    if (!sip || !sip->sip_payload || !sip->sip_payload->pl_data)
        return {};
    return std::string(sip->sip_payload->pl_data, sip->sip_payload->pl_len);
}

class Gateway;

// One call and the fax machine that answers it.
struct Call {
    Gateway* gateway = nullptr;
    nua_handle_t* handle = nullptr;
    int number = 0;
    std::string dialled;
    int media = -1;                  // our UDP socket
    std::uint16_t mediaPort = 0;
    sockaddr_in farEnd{};
    bool haveFarEnd = false;
    bool answered = false;
    bool t38 = false;
    std::uint8_t payloadType = ptPcmu;
    RtpHeader rtp;
    UdptlSender udptlOut;
    UdptlReceiver udptlIn;
    fax_state_t* audioFax = nullptr;
    t38_terminal_state_t* t38Fax = nullptr;
    std::string tiffPath;
    bool reported = false;
    std::optional<Clock::time_point> answerAt;   // ringing until then
    std::optional<Clock::time_point> rejectAt;
    int rejectStatus = 0;
    std::optional<Clock::time_point> byeAt;      // after the fax, unless the caller hangs up
    std::mt19937 random;
    long udptlReceived = 0, udptlDropped = 0;
    SdpOrigin origin;
};

class Gateway {
public:
    explicit Gateway(const Options& options) : options_(options) {}

    int run()
    {
        su_init();
        root_ = su_root_create(nullptr);
        const std::string url = "sip:127.0.0.1:" + (options_.port ? std::to_string(options_.port) : std::string("*"))
            + ";transport=udp";
        nua_ = nua_create(root_, &Gateway::event, reinterpret_cast<nua_magic_t*>(this), NUTAG_URL(url.c_str()),
                          NUTAG_MEDIA_ENABLE(0), NUTAG_AUTOANSWER(0), NUTAG_AUTOACK(1), NUTAG_SESSION_TIMER(0),
                          NUTAG_USER_AGENT("sipgateway"), TAG_NULL());
        if (!nua_) {
            std::fprintf(stderr, "sipgateway: cannot listen on %s\n", url.c_str());
            return 1;
        }
        timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        itimerspec every{};
        every.it_interval.tv_nsec = 20'000'000;
        every.it_value = every.it_interval;
        ::timerfd_settime(timerFd_, 0, &every, nullptr);
        su_wait_create(timerWait_, timerFd_, SU_WAIT_IN);
        su_root_register(root_, timerWait_, &Gateway::timerReady, reinterpret_cast<su_wakeup_arg_t*>(this), 0);
        endOfLife_ = Clock::now() + std::chrono::seconds(options_.lifetimeSeconds);
        printReady(options_.port);
        su_root_run(root_);
        for (auto& [handle, call] : calls_)
            finishFax(*call, "gateway stopped");
        calls_.clear();
        nua_destroy(nua_);
        su_root_destroy(root_);
        su_deinit();
        return 0;
    }

private:
    static void event(nua_event_t event, int status, char const* phrase, nua_t*, nua_magic_t* magic,
                      nua_handle_t* nh, nua_hmagic_t*, sip_t const* sip, tagi_t tags[])
    {
        reinterpret_cast<Gateway*>(magic)->onEvent(event, status, phrase ? phrase : "", nh, sip, tags);
    }

    static int timerReady(su_root_magic_t*, su_wait_t*, su_wakeup_arg_t* arg)
    {
        reinterpret_cast<Gateway*>(arg)->tick();
        return 0;
    }

    static int mediaReady(su_root_magic_t*, su_wait_t*, su_wakeup_arg_t* arg)
    {
        Call* call = reinterpret_cast<Call*>(arg);
        call->gateway->receiveMedia(*call);
        return 0;
    }

    void log(const char* format, const std::string& a = {}, const std::string& b = {})
    {
        if (options_.verbose) {
            std::fprintf(stderr, format, a.c_str(), b.c_str());
            std::fputc('\n', stderr);
        }
    }

    void onEvent(nua_event_t event, int status, const std::string& phrase, nua_handle_t* nh, const sip_t* sip,
                 tagi_t tags[])
    {
        if (options_.verbose)
            std::fprintf(stderr, "sipgateway: %s %d %s\n", nua_event_name(event), status, phrase.c_str());
        switch (event) {
        case nua_r_shutdown:
            if (status >= 200)
                su_root_break(root_);
            break;
        case nua_i_invite:
            if (calls_.count(nh))
                reinvited(*calls_[nh], sip);
            else
                invited(nh, sip);
            break;
        case nua_i_ack:
            if (auto it = calls_.find(nh); it != calls_.end() && options_.answer == "t38" && !it->second->t38)
                offerT38(*it->second);
            break;
        case nua_r_invite:
            if (auto it = calls_.find(nh); it != calls_.end() && status >= 200 && status < 300)
                useMedia(*it->second, payloadOf(sip));
            break;
        case nua_i_cancel:
            if (auto it = calls_.find(nh); it != calls_.end())
                report(*it->second, "result=cancelled");
            break;
        case nua_i_bye:
            if (auto it = calls_.find(nh); it != calls_.end())
                finishFax(*it->second, "caller hung up");
            break;
        case nua_i_state: {
            int state = nua_callstate_init;
            tl_gets(tags, NUTAG_CALLSTATE_REF(state), TAG_END());
            if (state == nua_callstate_terminated) {
                if (auto it = calls_.find(nh); it != calls_.end()) {
                    finishFax(*it->second, "call ended");
                    closeMedia(*it->second);
                    calls_.erase(it);
                }
                nua_handle_destroy(nh);
            }
            break;
        }
        default:
            break;
        }
    }

    // Prints "ready PORT" with the port the SIP stack listens on.
    void printReady(int port)
    {
        if (!port) {
            // The stack's socket: the one UDP socket on 127.0.0.1 so far.
            for (int fd = 3; fd < 1024 && !port; ++fd) {
                sockaddr_in local{};
                socklen_t length = sizeof local;
                int type = 0;
                socklen_t typeLength = sizeof type;
                if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM)
                    continue;
                if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET
                    && local.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
                    port = ntohs(local.sin_port);
            }
        }
        std::printf("ready %d\n", port);
        std::fflush(stdout);
    }

    // ---- calls

    void invited(nua_handle_t* nh, const sip_t* sip)
    {
        if (!options_.authUser.empty() && !authorised(nh, sip))
            return;
        auto call = std::make_unique<Call>();
        call->gateway = this;
        call->handle = nh;
        call->number = ++callCount_;
        call->random.seed(options_.seed + static_cast<unsigned>(call->number));
        call->dialled = dialledOf(sip);
        Call& c = *call;
        calls_[nh] = std::move(call);

        const auto listed = [digits = digitsOf(c.dialled)](const std::vector<std::string>& numbers) {
            return std::find(numbers.begin(), numbers.end(), digits) != numbers.end();
        };
        if (options_.answer == "busy" || listed(options_.busy)) {
            nua_respond(nh, SIP_486_BUSY_HERE, TAG_END());
            report(c, "result=busy");
            return;
        }
        nua_respond(nh, SIP_180_RINGING, TAG_END());
        c.rejectStatus = listed(options_.noAnswer) ? 480 : options_.reject;
        if (c.rejectStatus) {
            c.rejectAt = Clock::now() + std::chrono::milliseconds(static_cast<int>(options_.ringSeconds * 1000));
            return;
        }
        if (options_.answer == "ring")
            return;
        const auto offer = readSessionDescription(payloadOf(sip));
        if (!offer || offer->kind != MediaKind::Audio) {
            nua_respond(nh, SIP_488_NOT_ACCEPTABLE, TAG_END());
            report(c, "result=488");
            return;
        }
        if (!openMedia(c)) {
            nua_respond(nh, SIP_500_INTERNAL_SERVER_ERROR, TAG_END());
            report(c, "result=500");
            return;
        }
        c.payloadType = options_.pcma ? ptPcma : ptPcmu;
        setFarEnd(c, *offer);
        c.answerAt = Clock::now() + std::chrono::milliseconds(static_cast<int>(options_.ringSeconds * 1000));
    }

    static std::string dialledOf(const sip_t* sip)
    {
        if (sip && sip->sip_request && sip->sip_request->rq_url->url_user)
            return sip->sip_request->rq_url->url_user;
        return {};
    }

    // Digest authentication: a challenge first, then the caller's answer is
    // checked against the password; a wrong answer is challenged once more,
    // the second wrong one refused with 403. The challenge of a call is kept
    // by its Call-ID, since each new INVITE comes on a new handle.
    bool authorised(nua_handle_t* nh, const sip_t* sip)
    {
        const std::string callId = sip && sip->sip_call_id && sip->sip_call_id->i_id ? sip->sip_call_id->i_id : "";
        Challenge& challenge = challenges_[callId];
        const sip_authorization_t* credentials = sip ? sip->sip_authorization : nullptr;
        if (credentials && !challenge.nonce.empty()) {
            su_home_t home[1] = {SU_HOME_INIT(home)};
            auth_response_t ar[1] = {};
            ar->ar_size = sizeof ar[0];
            auth_hexmd5_t ha1, expected;
            bool good = false;
            if (auth_digest_response_get(home, ar, credentials->au_params) > 0 && ar->ar_username
                && auth_strcmp(ar->ar_username, options_.authUser.c_str()) == 0 && ar->ar_nonce
                && auth_strcmp(ar->ar_nonce, challenge.nonce.c_str()) == 0 && ar->ar_response) {
                auth_digest_ha1(ha1, options_.authUser.c_str(), kRealm, options_.authPassword.c_str());
                auth_digest_response(ar, expected, ha1, "INVITE", nullptr, 0);
                good = auth_strcmp(ar->ar_response, expected) == 0;
            }
            su_home_deinit(home);
            if (good)
                return true;
            if (++challenge.failures >= 2) {
                nua_respond(nh, SIP_403_FORBIDDEN, TAG_END());
                std::printf("call %d number=%s result=403\n", ++callCount_, dialledOf(sip).c_str());
                std::fflush(stdout);
                ++callsEnded_;
                return false;
            }
        }
        char nonce[33];
        std::snprintf(nonce, sizeof nonce, "%08x%08x", static_cast<unsigned>(nonceRandom_()),
                      static_cast<unsigned>(nonceRandom_()));
        challenge.nonce = nonce;
        const std::string header =
            std::string("Digest realm=\"") + kRealm + "\", nonce=\"" + challenge.nonce + "\", algorithm=MD5";
        nua_respond(nh, SIP_401_UNAUTHORIZED, SIPTAG_WWW_AUTHENTICATE_STR(header.c_str()), TAG_END());
        return false;
    }

    void reinvited(Call& c, const sip_t* sip)
    {
        const auto offer = readSessionDescription(payloadOf(sip));
        if (options_.answer == "audio" || !offer) {
            nua_respond(c.handle, SIP_488_NOT_ACCEPTABLE, TAG_END());
            return;
        }
        if (offer->kind == MediaKind::T38) {
            const auto ours = answerT38(offer->t38);
            if (!ours) {
                nua_respond(c.handle, SIP_488_NOT_ACCEPTABLE, TAG_END());
                return;
            }
            const std::string sdp = t38Description(c.origin.next("127.0.0.1"), "127.0.0.1", c.mediaPort, *ours);
            nua_respond(c.handle, SIP_200_OK, SIPTAG_CONTENT_TYPE_STR("application/sdp"),
                        SIPTAG_PAYLOAD_STR(sdp.c_str()), TAG_END());
        } else {
            const std::string sdp =
                audioDescription(c.origin.next("127.0.0.1"), "127.0.0.1", c.mediaPort, c.payloadType);
            nua_respond(c.handle, SIP_200_OK, SIPTAG_CONTENT_TYPE_STR("application/sdp"),
                        SIPTAG_PAYLOAD_STR(sdp.c_str()), TAG_END());
        }
        setFarEnd(c, *offer);
        switchMedia(c, offer->kind == MediaKind::T38, offer->t38);
    }

    void offerT38(Call& c)
    {
        const std::string sdp = t38Description(c.origin.next("127.0.0.1"), "127.0.0.1", c.mediaPort, t38Offer());
        nua_invite(c.handle, SIPTAG_CONTENT_TYPE_STR("application/sdp"), SIPTAG_PAYLOAD_STR(sdp.c_str()), TAG_END());
    }

    void useMedia(Call& c, const std::string& sdp)
    {
        const auto answer = readSessionDescription(sdp);
        if (!answer)
            return;
        setFarEnd(c, *answer);
        switchMedia(c, answer->kind == MediaKind::T38, answer->t38);
    }

    void answerNow(Call& c)
    {
        c.answerAt.reset();
        const std::string sdp = audioDescription(c.origin.next("127.0.0.1"), "127.0.0.1", c.mediaPort, c.payloadType);
        nua_respond(c.handle, SIP_200_OK, SIPTAG_CONTENT_TYPE_STR("application/sdp"), SIPTAG_PAYLOAD_STR(sdp.c_str()),
                    TAG_END());
        c.answered = true;
        c.tiffPath = options_.tiffDir + "/call-" + std::to_string(c.number) + ".tif";
        switchMedia(c, false, {});
    }

    // ---- the fax machine

    void switchMedia(Call& c, bool t38, const T38Parameters& farEnd)
    {
        if (c.reported || (c.t38 == t38 && (c.audioFax || c.t38Fax)))
            return;
        c.t38 = t38;
        if (c.audioFax) {
            fax_free(c.audioFax);
            c.audioFax = nullptr;
        }
        t30_state_t* t30;
        if (t38) {
            c.udptlOut = UdptlSender(farEnd.errorControl == T38ErrorControl::None ? 0 : 3, farEnd.maxDatagram);
            c.t38Fax = t38_terminal_init(nullptr, 0, &Gateway::t38Out, &c);
            t38_core_state_t* core = t38_terminal_get_t38_core_state(c.t38Fax);
            t38_set_t38_version(core, 0);
            t38_set_data_rate_management_method(core, T38_DATA_RATE_MANAGEMENT_TRANSFERRED_TCF);
            t38_set_fastest_image_data_rate(core, 14400);
            t30 = t38_terminal_get_t30_state(c.t38Fax);
        } else {
            c.audioFax = fax_init(nullptr, 0);
            fax_set_transmit_on_idle(c.audioFax, 1);
            t30 = fax_get_t30_state(c.audioFax);
        }
        t30_set_tx_ident(t30, "SIPGATEWAY");
        t30_set_rx_file(t30, c.tiffPath.c_str(), -1);
        t30_set_ecm_capability(t30, 0);
        t30_set_supported_modems(t30, T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
        t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION);
        t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION | T30_SUPPORT_FINE_RESOLUTION);
        t30_set_supported_image_sizes(t30, T30_SUPPORT_215MM_WIDTH | T30_SUPPORT_255MM_WIDTH
                                               | T30_SUPPORT_UNLIMITED_LENGTH | T30_SUPPORT_A4_LENGTH
                                               | T30_SUPPORT_B4_LENGTH);
        t30_set_phase_e_handler(t30, &Gateway::phaseE, &c);
        if (options_.verbose) {
            span_log_set_level(t30_get_logging_state(t30), int(SPAN_LOG_SHOW_TAG) | int(SPAN_LOG_FLOW));
            if (c.t38Fax)
                span_log_set_level(t38_core_get_logging_state(t38_terminal_get_t38_core_state(c.t38Fax)),
                                   int(SPAN_LOG_SHOW_TAG) | int(SPAN_LOG_FLOW));
        }
    }

    static int t38Out(t38_core_state_t*, void* user, const uint8_t* bytes, int length, int count)
    {
        Call& c = *static_cast<Call*>(user);
        for (int i = 0; i < std::max(count, 1); ++i) {
            const auto datagram = c.udptlOut.pack({bytes, static_cast<std::size_t>(length)});
            if (!c.gateway->lost(c))
                c.gateway->send(c, datagram);
        }
        return 0;
    }

    static void phaseE(t30_state_t* t30, void* user, int completion)
    {
        Call& c = *static_cast<Call*>(user);
        t30_stats_t stats;
        t30_get_transfer_statistics(t30, &stats);
        char text[512];
        std::snprintf(text, sizeof text, "media=%s pages=%d code=%d \"%s\" rate=%d lines=%d udptl=%ld dropped=%ld file=%s",
                      c.t38 ? "t38" : "audio", stats.pages_rx, completion, t30_completion_code_to_str(completion),
                      stats.bit_rate, stats.length, c.udptlReceived, c.udptlDropped, c.tiffPath.c_str());
        c.gateway->report(c, text);
        c.byeAt = Clock::now() + std::chrono::seconds(2);
    }

    // The fax machine hangs up: its file is closed and the call reported.
    void finishFax(Call& c, const char* why)
    {
        if (c.t38Fax) {
            t30_terminate(t38_terminal_get_t30_state(c.t38Fax));
            t38_terminal_free(c.t38Fax);
            c.t38Fax = nullptr;
        }
        if (c.audioFax) {
            t30_terminate(fax_get_t30_state(c.audioFax));
            fax_free(c.audioFax);
            c.audioFax = nullptr;
        }
        if (!c.reported && c.answered)
            report(c, std::string("result=incomplete (") + why + ")");
    }

    void report(Call& c, const std::string& text)
    {
        if (c.reported)
            return;
        c.reported = true;
        std::printf("call %d number=%s %s\n", c.number, c.dialled.c_str(), text.c_str());
        std::fflush(stdout);
        ++callsEnded_;
    }

    // ---- media

    bool openMedia(Call& c)
    {
        c.media = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (c.media < 0 || ::bind(c.media, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::getsockname(c.media, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return false;
        c.mediaPort = ntohs(local.sin_port);
        c.rtp.ssrc = c.random();
        auto* wait = new su_wait_t[1];
        su_wait_create(wait, c.media, SU_WAIT_IN);
        mediaWaits_[&c] = std::unique_ptr<su_wait_t[]>(wait);
        su_root_register(root_, wait, &Gateway::mediaReady, reinterpret_cast<su_wakeup_arg_t*>(&c), 0);
        return true;
    }

    void closeMedia(Call& c)
    {
        if (c.media < 0)
            return;
        if (auto it = mediaWaits_.find(&c); it != mediaWaits_.end()) {
            su_root_unregister(root_, it->second.get(), &Gateway::mediaReady, reinterpret_cast<su_wakeup_arg_t*>(&c));
            mediaWaits_.erase(it);
        }
        ::close(c.media);
        c.media = -1;
    }

    void setFarEnd(Call& c, const MediaDescription& media)
    {
        c.farEnd = {};
        c.farEnd.sin_family = AF_INET;
        c.farEnd.sin_port = htons(media.port);
        c.haveFarEnd = ::inet_pton(AF_INET, media.address.c_str(), &c.farEnd.sin_addr) == 1;
    }

    void send(Call& c, const std::vector<std::uint8_t>& datagram)
    {
        if (c.haveFarEnd && c.media >= 0)
            ::sendto(c.media, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&c.farEnd),
                     sizeof c.farEnd);
    }

    void receiveMedia(Call& c)
    {
        std::uint8_t buffer[2048];
        for (;;) {
            const ssize_t n = ::recv(c.media, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            const std::span<const std::uint8_t> datagram(buffer, static_cast<std::size_t>(n));
            if (c.t38Fax) {
                if (!parseUdptl(datagram))
                    continue; // audio that was under way at the switch
                ++c.udptlReceived;
                logTiming(c);
                if (lost(c))
                    continue;
                for (const IfpPacket& p : c.udptlIn.receive(datagram))
                    t38_core_rx_ifp_packet(t38_terminal_get_t38_core_state(c.t38Fax), p.ifp.data(),
                                           static_cast<int>(p.ifp.size()), p.seq);
            } else if (c.audioFax) {
                const auto packet = parseRtp(datagram);
                if (!packet || (packet->header.payloadType != ptPcmu && packet->header.payloadType != ptPcma))
                    continue;
                int16_t samples[2048];
                const std::size_t count = std::min<std::size_t>(packet->payload.size(), 2048);
                for (std::size_t i = 0; i < count; ++i)
                    samples[i] = packet->header.payloadType == ptPcma ? alaw_to_linear(packet->payload[i])
                                                                        : ulaw_to_linear(packet->payload[i]);
                fax_rx(c.audioFax, samples, static_cast<int>(count));
            }
        }
    }

    // A UDPTL datagram the network loses (--drop), either way.
    bool lost(Call& c)
    {
        if (std::uniform_real_distribution<double>(0, 100)(c.random) >= options_.dropPercent)
            return false;
        ++c.udptlDropped;
        return true;
    }

    void logTiming(const Call& c)
    {
        if (options_.timing.empty())
            return;
        if (!timing_)
            timing_ = std::fopen(options_.timing.c_str(), "a");
        if (!timing_)
            return;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
        std::fprintf(timing_, "%d %lld\n", c.number, static_cast<long long>(us));
    }

    void tick()
    {
        std::uint64_t expirations = 0;
        [[maybe_unused]] const auto got = ::read(timerFd_, &expirations, sizeof expirations);
        const auto now = Clock::now();
        for (auto& [handle, call] : calls_) {
            Call& c = *call;
            if (c.rejectAt && now >= *c.rejectAt) {
                c.rejectAt.reset();
                nua_respond(c.handle, c.rejectStatus, sip_status_phrase(c.rejectStatus), TAG_END());
                report(c, "result=" + std::to_string(c.rejectStatus));
            }
            if (c.answerAt && now >= *c.answerAt)
                answerNow(c);
            if (c.byeAt && now >= *c.byeAt) {
                c.byeAt.reset();
                nua_bye(c.handle, TAG_END());
            }
            if (c.t38Fax) {
                t38_terminal_send_timeout(c.t38Fax, kBlock);
            } else if (c.audioFax) {
                int16_t samples[kBlock];
                const int made = fax_tx(c.audioFax, samples, kBlock);
                std::fill(samples + std::max(made, 0), samples + kBlock, 0);
                std::vector<std::uint8_t> coded(kBlock);
                for (int i = 0; i < kBlock; ++i)
                    coded[i] = c.payloadType == ptPcma ? linear_to_alaw(samples[i]) : linear_to_ulaw(samples[i]);
                c.rtp.payloadType = c.payloadType;
                send(c, buildRtp(c.rtp, coded));
                ++c.rtp.seq;
                c.rtp.timestamp += kBlock;
            }
        }
        const bool allCalls = options_.calls > 0 && callsEnded_ >= options_.calls && calls_.empty();
        if ((stopRequested || now > endOfLife_ || allCalls) && !shuttingDown_) {
            if (timing_)
                std::fclose(std::exchange(timing_, nullptr));
            shuttingDown_ = true;
            nua_shutdown(nua_);
        }
    }

    Options options_;
    su_root_t* root_ = nullptr;
    nua_t* nua_ = nullptr;
    int timerFd_ = -1;
    su_wait_t timerWait_[1];
    std::map<nua_handle_t*, std::unique_ptr<Call>> calls_;
    std::map<Call*, std::unique_ptr<su_wait_t[]>> mediaWaits_;
    struct Challenge {
        std::string nonce;
        int failures = 0;
    };
    std::map<std::string, Challenge> challenges_;
    std::mt19937 nonceRandom_{std::random_device{}()};
    int callCount_ = 0;
    int callsEnded_ = 0;
    bool shuttingDown_ = false;
    Clock::time_point endOfLife_;
    FILE* timing_ = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    Gateway gateway(options);
    return gateway.run();
}
