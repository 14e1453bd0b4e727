/*
 * Keeps the currency log in the database table Curr behind the CurrencyLog interface. When a table
 * view is set and open, rows are appended through it; otherwise a parameterised insert adds them.
 * latestFetch and latestFetchBefore both hand their grouped query to fetchOf, which turns the
 * first row into a CurrencyFetch. ratesOf then asks for the rows that have exactly that rate date
 * and fetch time.
 */
#include "curr_table.h"

#include "data/database.h"
#include "data/table_view.h"

namespace nimbra::forecast {

namespace {

// The latest fetch of one rate date: the date and its greatest fetch time.
std::optional<CurrencyFetch> fetchOf(const data::QueryResult& result)
{
    // An empty result and a null CurrFor both mean that no rate date matched.
    if (result.rows.empty() || result.value(0, "CurrFor").isNull())
        return std::nullopt;
    return CurrencyFetch{static_cast<int>(result.value(0, "CurrFor").toInt()), result.value(0, "MaxGet").toText()};
}

} // namespace

void CurrTable::append(const CurrencyRecord& r)
{
    // A view that is set but closed falls back to the statement below.
    if (view_ && view_->isOpen()) {
        data::Record row = view_->newRecord();
        data::setRecordValue(row, "GetAt", r.getAt);
        data::setRecordValue(row, "CurrFor", r.currFor);
        data::setRecordValue(row, "KodeN", r.kodeN);
        data::setRecordValue(row, "KodeC", r.kodeC);
        data::setRecordValue(row, "Numb", r.numb);
        // The rate is stored as a double, and ratesOf turns it back with Money::fromDouble.
        data::setRecordValue(row, "Curr", r.curr.toDouble());
        data::setRecordValue(row, "ValName", r.valName);
        view_->append(std::move(row));
        return;
    }
    db_.execute("insert into Curr(GetAt, CurrFor, KodeN, KodeC, Numb, Curr, ValName) values(?, ?, ?, ?, ?, ?, ?)",
                {r.getAt, r.currFor, r.kodeN, r.kodeC, r.numb, r.curr.toDouble(), r.valName});
}

std::optional<CurrencyFetch> CurrTable::latestFetch()
{
    // The inner select picks the greatest rate date. Grouping by that single date gives one row,
    // holding its latest GetAt.
    return fetchOf(db_.query("select CurrFor, max(GetAt) as MaxGet from Curr\n"
                             "where CurrFor = (select max(CurrFor) from Curr)\n"
                             "group by CurrFor"));
}

std::optional<CurrencyFetch> CurrTable::latestFetchBefore(int day)
{
    // Same query, but the rate date must lie below `day`. Passing the latest date therefore yields
    // the rate date before it. When no earlier date exists, the result has no row and the answer
    // is nothing.
    return fetchOf(db_.query("select CurrFor, max(GetAt) as MaxGet from Curr\n"
                             "where CurrFor = (select max(CurrFor) from Curr where CurrFor < ?)\n"
                             "group by CurrFor",
                             {day}));
}

std::vector<CurrencyRecord> CurrTable::ratesOf(const CurrencyFetch& fetch, std::span<const std::string_view> codes)
{
    std::string sql = "select GetAt, CurrFor, KodeN, KodeC, Numb, Curr, ValName from Curr\n"
                      "where CurrFor = ? and GetAt = ?\nand KodeC in (";
    data::Params params{fetch.currFor, fetch.getAt};
    // One placeholder per code: three codes give "in (?, ?, ?)". Their parameters follow the rate
    // date and the fetch time, in the same order as the placeholders.
    for (size_t i = 0; i < codes.size(); ++i) {
        sql += i ? ", ?" : "?";
        params.emplace_back(codes[i]);
    }
    // Sorting by name gives the same order as MemoryCurrencyLog::ratesOf.
    sql += ")\norder by ValName";
    const data::QueryResult result = db_.query(sql, params);
    std::vector<CurrencyRecord> rates;
    for (size_t row = 0; row < result.rows.size(); ++row)
        rates.push_back({result.value(row, "GetAt").toText(), static_cast<int>(result.value(row, "CurrFor").toInt()),
                         result.value(row, "KodeN").toText(), result.value(row, "KodeC").toText(),
                         static_cast<int>(result.value(row, "Numb").toInt()),
                         Money::fromDouble(result.value(row, "Curr").toDouble()), result.value(row, "ValName").toText()});
    return rates;
}

} // namespace nimbra::forecast
