// The file stamp: local date and time written DD-MM-YYYY hh-mm, put in front of
// the names of saved and mailed files ("14-12-2026 16-40 Weather.htm").
#pragma once

#include "clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace nimbra {

std::string fileStamp(const DateTime& at);
// The stamp of the current clock.
std::string fileStamp();
// Reads a stamp at the start of a file name; nothing when the name does not
// begin with a valid one.
std::optional<DateTime> parseFileStamp(std::string_view name);

} // namespace nimbra
