// Writing and reading the call log (CallList): one row per fax call and one
// per subscriber passed over in a distribution.
#pragma once

#include "table_view.h"

#include "common/clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace nimbra::data {

// "hh:mm:ss", each part two digits.
std::string callTimeText(const DateTime& at);

// Appends a call row through the call log view: CallDate today (no time),
// CallTime now, Success, ErrMsg (empty after a success).
void appendCallRow(TableView& callLog, std::string_view phone, bool success, std::string_view errMsg,
                   const DateTime& now = nimbra::now());

// Appends a skipped-call row for the subscriber view's current row: Success
// False, ErrMsg "skipped", or "skipped (REASON)" with a reason ("inactive").
void LogSkippedCall(TableView& callLog, const TableView& subscribers, std::optional<std::string_view> reason = std::nullopt,
                    const DateTime& now = nimbra::now());

// The day number of the latest successful call to `phone`, if any.
std::optional<int> latestSuccessfulCall(Database& db, std::string_view phone);

} // namespace nimbra::data
