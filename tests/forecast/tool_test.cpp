// nimbra-tool forecast and currency on pages as the program saves them.
#include "test_pages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace nimbra::forecast::test;

namespace {

struct ToolRun {
    int status;
    QByteArray out;
};

// Waits up to 30 s. A tool that does not start or does not finish gives status -1 and no output,
// so the assertions fail rather than hang.
ToolRun tool(const QStringList& args)
{
    QProcess p;
    p.start(QString(NIMBRA_BINARY_DIR) + "/nimbra-tool", args);
    if (!p.waitForFinished(30000))
        return {-1, {}};
    return {p.exitCode(), p.readAllStandardOutput()};
}

// Output that is not a JSON object gives an empty object, so field checks fail instead of
// crashing.
QJsonObject json(const ToolRun& run)
{
    return QJsonDocument::fromJson(run.out).object();
}

// Writes the fixture in Windows-1251, the form the program saves, and returns the file's full
// path.
QString saved(const TempFolder& home, const std::string& fixture, const std::string& name)
{
    home.write(name, savedFixture(fixture));
    return QString::fromStdString((home.path() / name).string());
}

} // namespace

TEST(Tool, ForecastOfASavedPage)
{
    TempFolder home;
    const QString file = saved(home, "weather_moscow.htm", "14-12-2026 07-00 Weather.htm");
    // --now fixes the tool's current time, so the heading's date and the phrases do not depend on
    // when the test runs.
    const ToolRun run = tool({"forecast", file, "--now", "2026-12-14 10:30", "--json"});
    ASSERT_EQ(run.status, 0) << run.out.toStdString();
    const QJsonObject o = json(run);
    EXPECT_TRUE(o["ok"].toBool());
    EXPECT_EQ(o["message"].toString(), QStringLiteral("Парсинг прогноза закончен"));
    EXPECT_EQ(o["town"].toString(), QStringLiteral("Москве"));
    EXPECT_EQ(o["grid"].toArray().size(), 13);
    EXPECT_EQ(o["grid"][0][1].toString(), "c3.png");
    EXPECT_EQ(o["heading"].toString(), QStringLiteral("Прогноз погоды в Москве на 14 декабря"));
    EXPECT_EQ(o["phrases"].toArray().size(), 7);
    // The phrases form 7 rows, the first of them with 10 cells.
    EXPECT_EQ(o["phrases"][0].toArray().size(), 10);
    EXPECT_EQ(o["phrases"][1][8].toString(), QStringLiteral("пасм."));
    EXPECT_EQ(o["forecast_after"][1][5].toString(), QStringLiteral("с 2 м/с"));

    // The same page as served, and the text form.
    const ToolRun served = tool({"forecast", QString::fromStdString(fixturePath("weather_moscow.htm")), "--utf8", "--now",
                             "2026-12-14 10:30"});
    EXPECT_EQ(served.status, 0);
    EXPECT_TRUE(served.out.contains("heading: Прогноз погоды в Москве на 14 декабря"));

    // A search text that is not there, and a count of tables out of range.
    const ToolRun missing = tool({"forecast", file, "--search", "<h2>", "--json"});
    // A parse failure or a missing file gives status 1. Bad arguments, such as zero tables or a
    // date not in the "2026-12-14 10:30" form, give status 2.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(json(missing)["message"].toString(), QStringLiteral("Не могу найти строку для поиска в загруженном файле"));
    EXPECT_EQ(tool({"forecast", file, "--tables", "0"}).status, 2);
    EXPECT_EQ(tool({"forecast", file, "--now", "14.12.2026"}).status, 2);
    EXPECT_EQ(tool({"forecast", file + ".missing"}).status, 1);
}

TEST(Tool, CurrencyOfASavedPage)
{
    TempFolder home;
    const QString file = saved(home, "currency_2026-12-15.htm", "15-12-2026 08-30 Currency.htm");
    const ToolRun run = tool({"currency", file, "--json"});
    ASSERT_EQ(run.status, 0) << run.out.toStdString();
    const QJsonObject o = json(run);
    EXPECT_TRUE(o["ok"].toBool());
    EXPECT_EQ(o["rate_date"].toString(), "2026-12-15");
    EXPECT_EQ(o["grid"].toArray().size(), 35);
    // Row 11 of the grid is USD, with each field kept as text and the rate in comma-decimal form.
    EXPECT_EQ(o["grid"][11].toArray(),
              (QJsonArray{"840", "USD", "1", QStringLiteral("Доллар США"), "91,2345"}));

    const ToolRun text = tool({"currency", file, "--tables", "3"});
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(text.out.contains("rate date: 2026-12-15"));
    // The same page reads with 3 tables but fails with status 1 when 5 are asked for.
    EXPECT_EQ(tool({"currency", file, "--tables", "5"}).status, 1);
}
