#include "sip_agent.h"

#include "sip_call.h"

#include "common/fax_codes.h"
#include "common/fax_error.h"

#include <sofia-sip/nua.h>
#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/su_wait.h>

#include <algorithm>
#include <future>
#include <mutex>

namespace nimbra::sip {

namespace {

// Agents by local address and settings; an agent goes when its last line does.
std::mutex agentsLock;
std::vector<std::weak_ptr<SipAgent>> agents;

bool sameSettings(const SipSettings& a, const SipSettings& b)
{
    return a.User == b.User && a.DisplayName == b.DisplayName && a.Password == b.Password
        && a.LocalPort == b.LocalPort && a.MediaPorts == b.MediaPorts;
}

// A display name inside double quotes: quotes and backslashes escaped,
// control characters dropped.
std::string quotedDisplayName(const std::string& name)
{
    std::string out = "\"";
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 32)
            continue;
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The user part with every character outside RFC 3261's user set escaped.
std::string escapedUser(const std::string& user)
{
    static const std::string allowed = "-_.!~*'()&=+$,;?/";
    std::string out;
    for (const char c : user) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || allowed.find(c) != std::string::npos) {
            out += c;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

} // namespace

struct SipAgent::Watch {
    su_wait_t wait[1];
    int fd = -1;
    int index = -1;
    std::function<void()> ready;
};

// sofia-sip's callbacks, passed on to the agent and its calls.
struct AgentCallbacks {
    static void event(nua_event_t event, int status, char const* phrase, nua_t* nua, nua_magic_t* magic,
                      nua_handle_t* nh, nua_hmagic_t* hmagic, sip_t const* sip, tagi_t tags[])
    {
        auto* agent = static_cast<SipAgent*>(static_cast<void*>(magic));
        if (event == nua_r_shutdown) {
            if (status >= 200)
                su_root_break(agent->root_);
            return;
        }
        int state = nua_callstate_init;
        if (event == nua_i_state)
            tl_gets(tags, NUTAG_CALLSTATE_REF(state), TAG_END());
        if (hmagic) {
            static_cast<SipCall*>(static_cast<void*>(hmagic))->onEvent(event, status, phrase ? phrase : "", sip, state);
            agent->collectEnded();
            return;
        }
        // Requests outside our calls: nobody calls this program.
        if (event == nua_i_invite)
            nua_respond(nh, SIP_603_DECLINE, NUTAG_WITH_THIS(nua), TAG_END());
        else if (event == nua_i_state) {
            if (state == nua_callstate_terminated)
                nua_handle_destroy(nh);
        } else if (nh && nua_event_is_incoming_request(event)) {
            nua_handle_destroy(nh);
        }
    }

    static int ready(su_root_magic_t*, su_wait_t* wait, su_wakeup_arg_t* arg)
    {
        auto* watch = static_cast<SipAgent::Watch*>(static_cast<void*>(arg));
        su_wait_events(wait, watch->fd);
        watch->ready();
        return 0;
    }
};

std::shared_ptr<SipAgent> SipAgent::forAddress(const SipSettings& settings, const std::string& localAddress)
{
    std::lock_guard guard(agentsLock);
    std::erase_if(agents, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : agents)
        if (auto agent = weak.lock(); agent && agent->localAddress_ == localAddress && sameSettings(agent->settings_, settings))
            return agent;
    std::shared_ptr<SipAgent> agent(new SipAgent(settings, localAddress));
    std::promise<int> started;
    auto result = started.get_future();
    agent->thread_ = std::thread([raw = agent.get(), &started] {
        raw->run([&started](int code) { started.set_value(code); });
    });
    if (const int code = result.get(); code != fax::ecOK) {
        agent->thread_.join();
        throw fax::FaxError(code, "cannot use SIP port " + std::to_string(settings.LocalPort) + " on " + localAddress);
    }
    agents.push_back(agent);
    return agent;
}

SipAgent::SipAgent(SipSettings settings, std::string localAddress)
    : settings_(std::move(settings)), localAddress_(std::move(localAddress))
{
}

SipAgent::~SipAgent()
{
    stop();
}

std::string SipAgent::fromAddress() const
{
    const std::string user = settings_.User.empty() ? "anonymous" : escapedUser(settings_.User);
    const std::string address = "<sip:" + user + "@" + localAddress_ + ">";
    return settings_.DisplayName.empty() ? address : quotedDisplayName(settings_.DisplayName) + " " + address;
}

void SipAgent::run(std::function<void(int)> started)
{
    su_init();
    root_ = su_root_create(nullptr);
    const std::string port = settings_.LocalPort > 0 ? std::to_string(settings_.LocalPort) : "*";
    const std::string url = "sip:" + localAddress_ + ":" + port + ";transport=udp";
    if (root_)
        nua_ = nua_create(root_, &AgentCallbacks::event, static_cast<nua_magic_t*>(static_cast<void*>(this)),
                          NUTAG_URL(url.c_str()), NUTAG_MEDIA_ENABLE(0), NUTAG_AUTOANSWER(0), NUTAG_AUTOACK(1),
                          NUTAG_ENABLEMESSAGE(0), NUTAG_SESSION_TIMER(0), NUTAG_USER_AGENT("Nimbra"),
                          SIPTAG_FROM_STR(fromAddress().c_str()), TAG_NULL());
    if (!nua_) {
        if (root_)
            su_root_destroy(root_);
        root_ = nullptr;
        su_deinit();
        started(fax::ecLineUnreachable);
        return;
    }
    started(fax::ecOK);
    su_root_run(root_);
    ending_.clear();
    for (auto& [handle, watch] : watches_)
        su_root_deregister(root_, watch->index);
    watches_.clear();
    nua_destroy(nua_);
    su_root_destroy(root_);
    su_deinit();
}

void SipAgent::stop()
{
    if (!thread_.joinable())
        return;
    execute([this] {
        shutDown_ = true;
        nua_shutdown(nua_);
    });
    thread_.join();
}

namespace {

int runTask(void* arg)
{
    (*static_cast<const std::function<void()>*>(arg))();
    return 0;
}

} // namespace

void SipAgent::execute(const std::function<void()>& task)
{
    if (thread_.get_id() == std::this_thread::get_id()) {
        task();
        return;
    }
    int ignored = 0;
    su_task_execute(su_root_task(root_), &runTask, const_cast<std::function<void()>*>(&task), &ignored);
}

int SipAgent::watch(int fd, std::function<void()> ready)
{
    auto watch = std::make_unique<Watch>();
    watch->ready = std::move(ready);
    watch->fd = fd;
    su_wait_create(watch->wait, fd, SU_WAIT_IN);
    watch->index = su_root_register(root_, watch->wait, &AgentCallbacks::ready,
                                    static_cast<su_wakeup_arg_t*>(static_cast<void*>(watch.get())), 0);
    const int handle = nextWatch_++;
    watches_[handle] = std::move(watch);
    return handle;
}

void SipAgent::unwatch(int handle)
{
    const auto it = watches_.find(handle);
    if (it == watches_.end())
        return;
    su_root_deregister(root_, it->second->index);
    watches_.erase(it);
}

void SipAgent::setWatching(int handle, bool watching)
{
    const auto it = watches_.find(handle);
    if (it != watches_.end())
        su_root_eventmask(root_, it->second->index, it->second->fd, watching ? SU_WAIT_IN : 0);
}

void SipAgent::adopt(std::unique_ptr<SipCall> call)
{
    if (call && !call->ended())
        ending_.push_back(std::move(call));
}

void SipAgent::collectEnded()
{
    std::erase_if(ending_, [](const auto& call) { return call->ended(); });
}

} // namespace nimbra::sip
