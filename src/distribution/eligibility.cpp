/*
 * Decides who gets a fax today, by the work-day digits and by the day of the latest successful
 * call.
 */
#include "eligibility.h"

#include "common/day_numbers.h"
#include "data/call_log.h"

namespace nimbra::distribution {

bool worksOnDay(std::string_view workDays, int dayNumber)
{
    // Outside 0 to 9, '0' + dayNumber is no digit: 12 would look for '<'.
    if (dayNumber < 0 || dayNumber > 9)
        return false;
    return workDays.find(static_cast<char>('0' + dayNumber)) != std::string_view::npos;
}

bool NeedsResend(data::Database& db, std::string_view phone, const DateTime& today)
{
    const auto latest = data::latestSuccessfulCall(db, phone);
    return !latest || *latest < dayNumber(today);
}

} // namespace nimbra::distribution
