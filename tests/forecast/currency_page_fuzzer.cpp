// Whatever the currency page holds: the parse, the rows taken from its grid and
// the currency block built from them must neither crash nor read outside a
// buffer, and the tokenizer must agree with its plain reading.
#include "common/cp1251.h"
#include "forecast/currency_block.h"
#include "forecast/currency_page.h"
#include "forecast/page_tokenizers.h"
#include "reference_tokenizers.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace nimbra::forecast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int tableEnds = data[0] % 16 + 1;
    const std::string page(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (!reference::sameStore(tokenizeCurrencyTables(page), reference::currencyTables(page)))
        std::abort();

    static const std::string search = nimbra::utf8ToCp1251("Центральный банк Российской Федерации установил с");
    CurrencyTable table = parseCurrencyPage(page, data[0] & 0x80 ? "<" : search, tableEnds);
    if (!table.ok)
        return 0;
    MemoryCurrencyLog log;
    int day = 46370;
    for (const auto& row : currencyRows(table.grid)) {
        const auto numb = parseWholeNumber(row.numb);
        const auto curr = parseMoney(row.curr);
        if (numb && curr)
            log.append({"2026-12-14 08:00:00", day++ % 3 + 46370, row.kodeN, row.kodeC, *numb, *curr, row.valName});
    }
    buildCurrencyBlock(log, table.grid);
    return 0;
}
