#include "call_log.h"

#include "common/day_numbers.h"

#include <cstdio>

namespace nimbra::data {

std::string callTimeText(const DateTime& at)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", at.hour, at.minute, at.second);
    return buf;
}

void appendCallRow(TableView& callLog, std::string_view phone, bool success, std::string_view errMsg, const DateTime& now)
{
    Record row;
    row.emplace_back("PHONE", std::string(phone));
    row.emplace_back("CALLDATE", dayNumber(now));
    row.emplace_back("CALLTIME", callTimeText(now));
    row.emplace_back("SUCCESS", success);
    row.emplace_back("ERRMSG", std::string(errMsg));
    callLog.append(std::move(row));
}

void LogSkippedCall(TableView& callLog, const TableView& subscribers, std::optional<std::string_view> reason,
                    const DateTime& now)
{
    std::string message = "skipped";
    if (reason)
        message += " (" + std::string(*reason) + ")";
    appendCallRow(callLog, subscribers.value("PHONE").toText(), false, message, now);
}

std::optional<int> latestSuccessfulCall(Database& db, std::string_view phone)
{
    const Value day = db.queryValue(
        "select CallDate from CallList where (Phone = ?) and (Success = TRUE) order by CallDate desc limit 1",
        {std::string(phone)});
    if (day.isNull())
        return std::nullopt;
    return static_cast<int>(day.toInt());
}

} // namespace nimbra::data
