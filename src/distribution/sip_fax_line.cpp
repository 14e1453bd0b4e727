/*
 * Builds a SIP fax line as a SerialFaxLine whose opener creates a SipCarrier at the first call;
 * the carrier owns the SIP line and lends it its modem device path.
 */
#include "sip_fax_line.h"

#include "common/executor.h"
#include "common/log_sink.h"
#include "serial_fax_line.h"
#include "sipline/sip_line.h"

namespace nimbra::distribution {

namespace {

class SipCarrier final : public ModemCarrier {
public:
    SipCarrier(const std::string& setting, const LineServices& services) : line_(setting, services.sip)
    {
        // The steps come on the SIP agent's thread; the log is the window's.
        line_.setLog([&executor = services.executor, &log = services.log, setting](const std::string& text) {
            // The text, with the setting as its prefix, is copied into the posted task, since the
            // caller's string need not outlive the post.
            executor.post([&log, text = setting + ": " + text] { log.writeLog(text); });
        });
    }

    const std::string& devicePath() const override { return line_.devicePath(); }

private:
    sip::SipLine line_;
};

} // namespace

std::unique_ptr<FaxLine> makeSipFaxLine(const std::string& setting, const LineServices& services)
{
    return std::make_unique<SerialFaxLine>(
        setting, [setting, services] { return std::make_unique<SipCarrier>(setting, services); }, services);
}

} // namespace nimbra::distribution
