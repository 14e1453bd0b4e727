/*
 * Makes a line from its setting: a SIP line when sip::isSipLine accepts the setting, otherwise a
 * serial modem line on that device path.
 */
#include "fax_line.h"

#include "serial_fax_line.h"
#include "sip_fax_line.h"
#include "sipline/sip_address.h"

namespace nimbra::distribution {

std::unique_ptr<FaxLine> makeFaxLine(const std::string& setting, const LineServices& services)
{
    if (sip::isSipLine(setting))
        return makeSipFaxLine(setting, services);
    return std::make_unique<SerialFaxLine>(setting, services);
}

} // namespace nimbra::distribution
