// The currency log `Curr`: one row per currency and fetch. The currency stage
// appends a fetch; the currency block reads the latest fetch of the latest rate
// date and of the date before it. The program keeps the log in the data
// engine's table; MemoryCurrencyLog keeps it in memory (tool, tests).
#pragma once

#include "money.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::forecast {

struct CurrencyRecord {
    std::string getAt;   // fetch time "YYYY-MM-DD hh:mm:ss"
    int currFor = 0;     // rate date as a day number (days from 30 December 1899)
    std::string kodeN;   // numeric code
    std::string kodeC;   // letter code
    int numb = 0;        // units the rate is given for
    Money curr;          // the rate for `numb` units
    std::string valName; // currency name (UTF-8)
};

// A fetch: the rate date and the fetch time of its rows.
struct CurrencyFetch {
    int currFor = 0;
    std::string getAt;
    friend bool operator==(const CurrencyFetch&, const CurrencyFetch&) = default;
};

class CurrencyLog {
public:
    virtual ~CurrencyLog() = default;
    virtual void append(const CurrencyRecord& record) = 0;
    // The greatest rate date with its greatest fetch time; nothing for an empty log.
    virtual std::optional<CurrencyFetch> latestFetch() = 0;
    // The same for the greatest rate date before `day`.
    virtual std::optional<CurrencyFetch> latestFetchBefore(int day) = 0;
    // The rows of one fetch whose letter code is one of `codes`, by name.
    virtual std::vector<CurrencyRecord> ratesOf(const CurrencyFetch& fetch, std::span<const std::string_view> codes) = 0;
};

class MemoryCurrencyLog final : public CurrencyLog {
public:
    void append(const CurrencyRecord& record) override { rows_.push_back(record); }
    std::optional<CurrencyFetch> latestFetch() override;
    std::optional<CurrencyFetch> latestFetchBefore(int day) override;
    std::vector<CurrencyRecord> ratesOf(const CurrencyFetch& fetch, std::span<const std::string_view> codes) override;
    const std::vector<CurrencyRecord>& rows() const { return rows_; }

private:
    std::optional<CurrencyFetch> latestFetchWhere(bool (*keep)(int currFor, int day), int day) const;
    std::vector<CurrencyRecord> rows_;
};

} // namespace nimbra::forecast
