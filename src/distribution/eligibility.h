// Who gets a fax today: active subscribers working on the run's weekday, and
// in the repeat pass only those without a successful call today.
#pragma once

#include "common/clock.h"

#include <string_view>

namespace nimbra::data {
class Database;
}

namespace nimbra::distribution {

// True when the decimal digit of `dayNumber` (Monday 1 ... Sunday 7) occurs
// anywhere in `workDays` ("12345" for working days; order and other
// characters do not matter).
bool worksOnDay(std::string_view workDays, int dayNumber);

// True when the call log holds no successful call to `phone` dated `today`
// or later. The phone is bound as a statement parameter.
bool NeedsResend(data::Database& db, std::string_view phone, const DateTime& today = nimbra::now());

} // namespace nimbra::distribution
