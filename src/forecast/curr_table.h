// The currency log kept in the `Curr` table of the data engine: one row per
// currency and fetch. Rows are appended through the currency log view when one
// is open (so its grid shows them at once), else by a statement. Every value
// reaches the statements as a bound parameter.
#pragma once

#include "currency_log.h"

namespace nimbra::data {
class Database;
class TableView;
}

namespace nimbra::forecast {

class CurrTable final : public CurrencyLog {
public:
    // The table must exist (the table preparation at start-up creates it).
    explicit CurrTable(data::Database& database, data::TableView* view = nullptr) : db_(database), view_(view) {}

    void append(const CurrencyRecord& record) override;
    std::optional<CurrencyFetch> latestFetch() override;
    std::optional<CurrencyFetch> latestFetchBefore(int day) override;
    std::vector<CurrencyRecord> ratesOf(const CurrencyFetch& fetch, std::span<const std::string_view> codes) override;

private:
    data::Database& db_;
    data::TableView* view_;
};

} // namespace nimbra::forecast
