/*
 * Fills the fax's currency grid from a CurrencyLog. It takes the latest fetch and the latest fetch
 * of the rate date before it, and reads the block's currencies from both. It then writes one grid
 * row per current rate, together with the matching previous rate and the change. Rows left over up
 * to blockRows are blanked, and the grid is told of the change once, at the end.
 */
#include "currency_block.h"

#include "common/day_numbers.h"
#include "common/clock.h"

#include <algorithm>

namespace nimbra::forecast {

namespace {

constexpr std::string_view poundPrefix = "Фунт";
constexpr std::string_view poundName = "Фунт стерлингов";

std::string dateText(int day)
{
    const DateTime d = fromDayNumber(day);
    return shortDateText(d.year, d.month, d.day);
}

std::string shortenPound(std::string text)
{
    // Any text that starts with poundPrefix is replaced whole by poundName. Other texts pass
    // through unchanged.
    return text.starts_with(poundPrefix) ? std::string(poundName) : text;
}

} // namespace

std::string extendRateText(std::string text)
{
    // Worked example: "92.5" has its stop at 2 in a size of 4, so 1 digit follows; three zeros
    // then give "92.5000". Texts with four or more digits after the stop are left as they are.
    const size_t stop = text.find('.');
    if (stop != std::string::npos)
        while (text.size() - stop - 1 < 4)
            text += '0';
    return text;
}

std::string changeText(Money change)
{
    // A zero change shows nothing. Only a positive change gets "+"; a negative one carries the
    // sign that moneyText writes.
    if (change.tenThousandths == 0)
        return {};
    return (change.tenThousandths > 0 ? "(+" : "(") + moneyText(change) + ")";
}

void buildCurrencyBlock(CurrencyLog& log, StringGrid& grid)
{
    const auto latest = log.latestFetch();
    grid.setCell(0, 0, latest ? dateText(latest->currFor) : std::string());
    const auto rates = latest ? log.ratesOf(*latest, blockCurrencies) : std::vector<CurrencyRecord>{};

    // Without a latest fetch there is no previous one either, and the previous-date cell is left
    // empty.
    const auto previous = latest ? log.latestFetchBefore(latest->currFor) : std::nullopt;
    grid.setCell(4, 0, previous ? dateText(previous->currFor) : std::string());
    const auto previousRates = previous ? log.ratesOf(*previous, blockCurrencies) : std::vector<CurrencyRecord>{};

    int row = 1;
    for (const auto& rate : rates) {
        grid.setCell(0, row, shortenPound(std::to_string(rate.numb)));
        grid.setCell(1, row, shortenPound(rate.kodeC));
        grid.setCell(2, row, shortenPound(rate.valName));
        grid.setCell(3, row, extendRateText(shortenPound(moneyText(rate.curr))));
        // The previous rate of the same currency (a currency may have come or gone).
        const auto before = std::find_if(previousRates.begin(), previousRates.end(),
                                         [&](const auto& p) { return p.kodeC == rate.kodeC; });
        if (before != previousRates.end()) {
            grid.setCell(4, row, extendRateText(moneyText(before->curr)));
            grid.setCell(5, row, changeText(rate.curr - before->curr));
        } else {
            // Without a matching previous rate, both cells are cleared, so nothing from an earlier
            // build remains in this row.
            grid.setCell(4, row, {});
            grid.setCell(5, row, {});
        }
        ++row;
    }
    // Rows of the block without a currency are emptied, so that no row of the
    // bank's table shows through on the fax.
    for (; row <= blockRows; ++row)
        for (int c = 0; c < 6; ++c)
            grid.setCell(c, row, {});
    // A single notification follows, after every cell has been set.
    grid.notifyChanged();
}

} // namespace nimbra::forecast
