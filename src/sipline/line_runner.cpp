#include "line_runner.h"

#include "sip_agent.h"

#include "common/fax_codes.h"
#include "common/fax_error.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <array>

namespace nimbra::sip {

namespace {

constexpr int kTickMs = 20;
constexpr int kSamplesPerTick = 160;
// G.711 this long without a T.38 re-INVITE from the far end: we send ours.
constexpr int kTicksBeforeOurT38 = 5000 / kTickMs;
// Ticks made up at most after the thread was held up.
constexpr std::uint64_t kMostCatchUp = 5;

} // namespace

LineRunner::LineRunner(SipAgent& agent, const SipTarget& target, PortRange mediaPorts)
    : agent_(agent), target_(target), mediaPorts_(mediaPorts), modem_(*this)
{
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd_ < 0)
        throw fax::FaxError(-errno, "cannot make the line's timer");
    dteWatch_ = agent_.watch(modem_.dteFd(), [this] { serviceDte(); });
    timerWatch_ = agent_.watch(timerFd_, [this] { onTick(); });
}

LineRunner::~LineRunner()
{
    endCall();
    agent_.unwatch(dteWatch_);
    agent_.unwatch(timerWatch_);
    ::close(timerFd_);
}

// ------------------------------------------------------------ the modem

void LineRunner::modemDials(const std::string& dialString)
{
    endCall();
    const std::string user = dialledUser(dialString);
    if (user.empty()) {
        modem_.failed(fax::ecLineNoSuchNumber);
        return;
    }
    try {
        media_ = std::make_unique<MediaStream>(agent_.localAddress(), mediaPorts_);
    } catch (const fax::FaxError& e) {
        callLog(e.what());
        modem_.failed(e.code());
        return;
    }
    mediaWatch_ = agent_.watch(media_->fd(), [this] { onMedia(); });
    farEndGone_ = false;
    ticksOnAudio_ = 0;
    call_ = std::make_unique<SipCall>(agent_, *this, target_, user, media_->port());
    call_->start();
}

void LineRunner::modemHangsUp()
{
    endCall();
}

void LineRunner::modemSendsIfp(std::span<const std::uint8_t> ifp, int count)
{
    if (!media_ || !media_->t38() || farEndGone_)
        return;
    for (int i = 0; i < std::max(count, 1); ++i)
        media_->sendIfp(ifp);
}

void LineRunner::endCall()
{
    stopTimer();
    if (call_) {
        call_->hangUp();
        agent_.adopt(std::move(call_));
    }
    if (media_) {
        agent_.unwatch(mediaWatch_);
        media_.reset();
    }
}

// ------------------------------------------------------------- the call

void LineRunner::useMedia(const MediaDescription& media)
{
    if (!media_->setFarEnd(media.address, media.port))
        callLog("media address not usable: " + media.address);
    if (media.kind == MediaKind::T38) {
        media_->useT38(media.t38);
        modem_.useT38(media.t38);
        callLog("T.38 to " + media.address + ":" + std::to_string(media.port));
    } else {
        media_->useAudio(media.payloadType);
        modem_.useAudio();
        callLog(std::string(media.payloadType == ptPcma ? "PCMA" : "PCMU") + " audio to " + media.address + ":"
                + std::to_string(media.port));
    }
}

void LineRunner::callAnswered(const MediaDescription& media)
{
    useMedia(media);
    startTimer();
    modem_.answered();
}

void LineRunner::callMediaChanged(const MediaDescription& media)
{
    if (media_)
        useMedia(media);
}

void LineRunner::callFailed(int code)
{
    endCall();
    if (code == fax::ecFaxBusy)
        modem_.busy();
    else
        modem_.failed(code);
}

void LineRunner::callEndedByFarEnd()
{
    farEndGone_ = true;
    modem_.farEndGone();
}

void LineRunner::callLog(const std::string& text)
{
    if (log_)
        log_(text);
}

// ------------------------------------------------------ timer and media

void LineRunner::startTimer()
{
    itimerspec every{};
    every.it_interval.tv_nsec = kTickMs * 1'000'000L;
    every.it_value = every.it_interval;
    ::timerfd_settime(timerFd_, 0, &every, nullptr);
}

void LineRunner::stopTimer()
{
    const itimerspec off{};
    ::timerfd_settime(timerFd_, 0, &off, nullptr);
}

void LineRunner::onTick()
{
    std::uint64_t expirations = 0;
    if (::read(timerFd_, &expirations, sizeof expirations) != sizeof expirations)
        return;
    for (std::uint64_t i = 0; i < std::min(expirations, kMostCatchUp) && media_; ++i) {
        if (!media_->t38()) {
            std::array<std::int16_t, kSamplesPerTick> samples;
            modem_.audioOut(samples);
            if (!farEndGone_)
                media_->sendAudio(samples);
            if (call_ && !call_->t38Offered() && ++ticksOnAudio_ >= kTicksBeforeOurT38)
                call_->offerT38();
        }
        modem_.tick(kSamplesPerTick);
    }
    agent_.setWatching(dteWatch_, modem_.takesDte());
}

void LineRunner::serviceDte()
{
    modem_.serviceDte();
    agent_.setWatching(dteWatch_, modem_.takesDte());
}

void LineRunner::onMedia()
{
    if (!media_)
        return;
    media_->receive([this](std::span<const std::int16_t> samples) { modem_.audioIn(samples); },
                    [this](const IfpPacket& packet) { modem_.ifpIn(packet.ifp, packet.seq); });
}

} // namespace nimbra::sip
