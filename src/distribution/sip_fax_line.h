// A fax line over SIP ("sip:HOST[:PORT]"): the serial line's engine, history
// and status display on the in-process modem of a SIP line, which is opened
// when the line's first call starts. Its signalling steps go to the log.
#pragma once

#include "fax_line.h"

#include <memory>
#include <string>

namespace nimbra::distribution {

std::unique_ptr<FaxLine> makeSipFaxLine(const std::string& setting, const LineServices& services);

} // namespace nimbra::distribution
