// nimbra-tool fax-page: draws the day's fax page from a saved forecast page and
// a saved currency page as a morning's run would (extraction, preparation,
// currency block, page), and writes it as a PNG picture or as the NFX fax file.
//
// With --home the program folder's settings (contact phones, rights line,
// information lines, search texts), its `Curr` table (the previous rates) and
// its pictures are used; the folder is only read: the rates of the currency
// page are added to the table's in memory. Without --home the settings'
// defaults, an empty currency log and the built-in pictures are used.
#include "command.h"
#include "forecast_tool_io.h"

#include "common/clock.h"
#include "common/cp1251.h"
#include "common/day_numbers.h"
#include "common/log_sink.h"
#include "data/database.h"
#include "faxconv/fax_converter.h"
#include "faxpage/default_pictures.h"
#include "faxpage/fax_page.h"
#include "faxpage/info_line.h"
#include "faxpage/page_conversion.h"
#include "faxpage/subscriber_page.h"
#include "forecast/curr_table.h"
#include "forecast/forecast_stages.h"
#include "program/password_vault.h"
#include "program/settings.h"
#include "program/settings_file.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <tuple>

using namespace nimbra;
using namespace nimbra::forecast;

namespace {

// A saved page: bytes as the program saves them (Windows-1251) or as a server
// sends them (UTF-8), told apart by the bytes themselves.
class PageFile : public DocumentSource {
public:
    explicit PageFile(const std::string& path) : bytes_(readPageFile(path)) {}
    void stopLoading() override {}
    PageDocument currentDocument() const override
    {
        const bool utf8 = isValidUtf8(bytes_)
                          && std::any_of(bytes_.begin(), bytes_.end(), [](char c) { return (c & 0x80) != 0; });
        return {bytes_, utf8 ? "text/html; charset=utf-8" : "text/html; charset=windows-1251"};
    }

private:
    std::string bytes_;
};

bool laterFetch(const std::optional<CurrencyFetch>& a, const std::optional<CurrencyFetch>& b)
{
    if (!b)
        return false;
    return !a || std::tie(b->currFor, b->getAt) > std::tie(a->currFor, a->getAt);
}

// The program folder's currency log, read only: new fetches stay in memory.
class ReadOnlyCurrencyLog final : public CurrencyLog {
public:
    explicit ReadOnlyCurrencyLog(CurrencyLog* stored) : stored_(stored) {}
    void append(const CurrencyRecord& record) override { added_.append(record); }
    std::optional<CurrencyFetch> latestFetch() override
    {
        return later(stored_ ? stored_->latestFetch() : std::nullopt, added_.latestFetch());
    }
    std::optional<CurrencyFetch> latestFetchBefore(int day) override
    {
        return later(stored_ ? stored_->latestFetchBefore(day) : std::nullopt, added_.latestFetchBefore(day));
    }
    std::vector<CurrencyRecord> ratesOf(const CurrencyFetch& fetch, std::span<const std::string_view> codes) override
    {
        std::vector<CurrencyRecord> rates = added_.ratesOf(fetch, codes);
        if (rates.empty() && stored_)
            rates = stored_->ratesOf(fetch, codes);
        return rates;
    }

private:
    static std::optional<CurrencyFetch> later(std::optional<CurrencyFetch> a, std::optional<CurrencyFetch> b)
    {
        return laterFetch(a, b) ? b : a;
    }
    CurrencyLog* stored_;
    MemoryCurrencyLog added_;
};

bool endsWithPng(const std::string& name)
{
    return QString::fromStdString(name).endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
}

void printLog(const MemoryLog& log)
{
    for (const auto& line : log.lines())
        std::printf("%s\n", line.c_str());
}

int run(const tool::Args& arguments)
{
    tool::Args args = arguments;
    const std::string forecastFile = tool::takeOption(args, "--forecast");
    const std::string currencyFile = tool::takeOption(args, "--currency");
    const std::string nowText = tool::takeOption(args, "--now");
    const bool hasInfoLine = std::find(args.begin(), args.end(), "--info-line") != args.end();
    const std::string infoLine = tool::takeOption(args, "--info-line");
    const bool hasPhones = std::find(args.begin(), args.end(), "--phones") != args.end();
    const std::string phones = tool::takeOption(args, "--phones");
    const bool hasCopyright = std::find(args.begin(), args.end(), "--copyright") != args.end();
    const std::string copyright = tool::takeOption(args, "--copyright");
    const std::string home = tool::takeOption(args, "--home");
    const bool noCurrency = tool::takeFlag(args, "--no-currency");
    tool::expectPositional(args, 1);
    const std::string out = args[0];
    if (forecastFile.empty())
        throw tool::UsageError("--forecast FILE is needed");
    if (currencyFile.empty() && !noCurrency)
        throw tool::UsageError("--currency FILE is needed (or --no-currency)");

    FixedClock fixed(nowText.empty() ? nimbra::now() : tool::parseNow(nowText));
    ScopedClock useFixed(fixed);

    MemoryLog log;
    program::Settings settings;
    std::unique_ptr<data::Database> database;
    std::unique_ptr<CurrTable> storedRates;
    QTemporaryDir scratch;
    std::filesystem::path folder;
    if (!home.empty()) {
        folder = home;
        if (!std::filesystem::is_directory(folder))
            throw std::runtime_error("no folder " + home);
        program::SettingsFile(folder / "Nimbra.ini", program::PasswordVault({})).load(settings, log);
        database = std::make_unique<data::Database>(folder, data::Database::Access::ReadOnly);
        if (database->tableExists("Curr"))
            storedRates = std::make_unique<CurrTable>(*database);
    } else {
        if (!scratch.isValid())
            throw std::runtime_error("cannot make a temporary folder");
        folder = scratch.path().toStdString();
        NullLog quiet;
        faxpage::installDefaultPictures(folder, quiet);
    }

    ForecastState state;
    std::string savedForecastFile, forecastTown;
    ForecastStages stages(state, {savedForecastFile, forecastTown}, log, folder);
    ReadOnlyCurrencyLog rates(storedRates.get());
    if (!noCurrency) {
        stages.setCurrencyLog(&rates);
        PageFile currencyPage(currencyFile);
        stages.readCurrencyRates(currencyPage, {settings.currency.ParsingSearch, settings.currency.ParseTableEnd}, {});
    }
    PageFile forecastPage(forecastFile);
    const ForecastStageSettings forecastSettings{settings.main.ParsingSearch, settings.main.ParseTableEnd, false};
    if (!stages.extractForecast(forecastPage, forecastSettings, {})) {
        printLog(log);
        return 1;
    }
    stages.prepareForecast(forecastSettings);
    printLog(log);

    std::optional<std::string> line;
    if (hasInfoLine)
        line = infoLine;
    else if (!home.empty()) // the line the next run prints
        line = faxpage::chooseInfoLine(settings.misc.InfoLines, settings.misc.CurrInfoLine, true).line;
    const faxpage::PageContent content{state.heading.text(), state.phraseGrid, state.currencyGrid, line,
                                       hasPhones ? phones : settings.misc.Phones,
                                       hasCopyright ? copyright : settings.misc.Copyright};
    QImage page = faxpage::drawFaxPage(content, folder);
    if (noCurrency)
        page = faxpage::subscriberPage(page, {false, std::nullopt, false}, content.phones, dayNumber(nimbra::now()));

    if (endsWithPng(out)) {
        if (!page.save(QString::fromStdString(out), "PNG"))
            throw std::runtime_error("cannot write " + out);
    } else {
        faxpage::convertPageToFile(page, out);
    }
    std::printf("%s: %dx%d\n", out.c_str(), page.width(), page.height());
    return 0;
}

} // namespace

NIMBRA_TOOL_GUI_COMMAND(fax_page, "fax-page",
    "--forecast FILE --currency FILE [--now \"YYYY-MM-DD hh:mm\"] [--info-line TEXT] [--phones TEXT] "
    "[--copyright TEXT] [--no-currency] [--home DIR] OUT.png|OUT.nfx",
    "draw the day's fax page from a saved forecast page and currency page (Windows-1251 as saved, or UTF-8 as "
    "served) into a PNG picture or an NFX fax file; --no-currency: the page without the currency block",
    run)
