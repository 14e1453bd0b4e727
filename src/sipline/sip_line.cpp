#include "sip_line.h"

#include "line_runner.h"
#include "sip_agent.h"

#include "common/fax_codes.h"
#include "common/fax_error.h"

#include <arpa/inet.h>
#include <exception>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbra::sip {

std::string localAddressFor(const SipTarget& target)
{
    std::string host = target.host;
    if (host.starts_with('['))
        throw fax::FaxError(fax::ecLineUnreachable, "IPv6 SIP lines are not supported: " + host);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(target.port);
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        throw fax::FaxError(fax::ecLineUnreachable, "SIP host not found: " + host);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    const bool routed = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::freeaddrinfo(found);
    if (fd >= 0)
        ::close(fd);
    if (!routed)
        throw fax::FaxError(fax::ecLineUnreachable, "no route to SIP host " + host);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    return text;
}

SipLine::SipLine(std::string_view line, const SipSettings& settings)
{
    const auto target = parseSipLine(line);
    if (!target)
        throw fax::FaxError(fax::ecBadArgument, "not a SIP line (sip:HOST[:PORT]): " + std::string(line));
    const auto mediaPorts = parsePortRange(settings.MediaPorts);
    if (!mediaPorts)
        throw fax::FaxError(fax::ecBadArgument, "MediaPorts is not a port range: " + settings.MediaPorts);
    if (settings.LocalPort < 0 || settings.LocalPort > 65535)
        throw fax::FaxError(fax::ecBadArgument, "LocalPort is not a port: " + std::to_string(settings.LocalPort));
    target_ = *target;
    agent_ = SipAgent::forAddress(settings, localAddressFor(target_));
    std::exception_ptr failure;
    agent_->execute([&] {
        try {
            runner_ = std::make_unique<LineRunner>(*agent_, target_, *mediaPorts);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    devicePath_ = runner_->devicePath();
}

SipLine::~SipLine()
{
    agent_->execute([this] { runner_.reset(); });
}

void SipLine::setLog(std::function<void(const std::string&)> log)
{
    agent_->execute([&] { runner_->setLog(std::move(log)); });
}

} // namespace nimbra::sip
