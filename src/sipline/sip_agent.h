// The SIP stack of the lines that share one local address and the settings
// of section "SIP": sofia-sip's user agent bound to LocalPort, and the thread
// that runs it together with every line's modem, media and timer.
//
// Lines reach the agent through SipAgent::forAddress; the agent lives while
// a line holds it. All calls into sofia-sip, the modems and the media happen
// on the agent's thread; execute() brings work there from other threads.
#pragma once

#include "sip_settings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct nua_s;
struct su_root_s;

namespace nimbra::sip {

class SipCall;

class SipAgent {
public:
    // The running agent for `localAddress` and `settings`, started when there
    // is none yet. Raises FaxError ecLineUnreachable when the SIP port cannot
    // be bound.
    static std::shared_ptr<SipAgent> forAddress(const SipSettings& settings, const std::string& localAddress);
    ~SipAgent();
    SipAgent(const SipAgent&) = delete;
    SipAgent& operator=(const SipAgent&) = delete;

    // Runs `task` on the agent's thread and returns when it has run.
    void execute(const std::function<void()>& task);

    nua_s* nua() const { return nua_; }
    su_root_s* root() const { return root_; }
    const SipSettings& settings() const { return settings_; }
    const std::string& localAddress() const { return localAddress_; }
    // Our From address, "Display" <sip:User@address>.
    std::string fromAddress() const;

    // Calls `ready` on the agent's thread whenever `fd` can be read; a
    // handle for unwatch(). Only on the agent's thread.
    int watch(int fd, std::function<void()> ready);
    void unwatch(int handle);
    // Stops or resumes a watch without removing it (input that is not to be
    // read yet would otherwise wake the thread again and again).
    void setWatching(int handle, bool watching);

    // Takes a call that is still ending (a BYE or CANCEL on its way) and
    // frees it once it has ended. Only on the agent's thread.
    void adopt(std::unique_ptr<SipCall> call);

private:
    struct Watch;
    SipAgent(SipSettings settings, std::string localAddress);
    void run(std::function<void(int)> started);
    void stop();
    void collectEnded();
    friend struct AgentCallbacks;

    SipSettings settings_;
    std::string localAddress_;
    std::thread thread_;
    su_root_s* root_ = nullptr;
    nua_s* nua_ = nullptr;
    std::map<int, std::unique_ptr<Watch>> watches_;
    int nextWatch_ = 1;
    std::vector<std::unique_ptr<SipCall>> ending_;
    bool shutDown_ = false;
};

} // namespace nimbra::sip
