// nimbra-tool tables: prepares the tables of a program folder as the program
// does at start-up and lists them with their row counts.
#include "command.h"

#include "common/log_sink.h"
#include "data/database.h"
#include "data/table_preparation.h"
#include "data/tables.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The setting CallListStoreDays of the folder's Nimbra.ini (section "misc"),
// or its default 30 when the file or the key is missing.
int callListStoreDays(const std::filesystem::path& home)
{
    std::ifstream in(home / "Nimbra.ini", std::ios::binary);
    std::string line, section;
    int days = 30;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || section != "misc" || line.substr(0, eq) != "CallListStoreDays")
            continue;
        int value = 0;
        const auto r = std::from_chars(line.data() + eq + 1, line.data() + line.size(), value);
        if (r.ec == std::errc())
            days = value;
    }
    return days;
}

class PrintLog : public nimbra::LogSink {
public:
    void writeLog(std::string_view text) override { std::printf("%s\n", nimbra::logLine(text).c_str()); }
    void writeLogPlain(std::string_view text) override { std::printf("%.*s\n", int(text.size()), text.data()); }
};

int run(const nimbra::tool::Args& input)
{
    using namespace nimbra::data;
    nimbra::tool::Args args = input;
    const std::filesystem::path home = nimbra::tool::takeOption(args, "--home", ".");
    const std::string days = nimbra::tool::takeOption(args, "--store-days", "");
    nimbra::tool::expectPositional(args, 0);
    const int storeDays = days.empty() ? callListStoreDays(home) : std::stoi(days);

    Database db(home);
    PrintLog log;
    PrepareTables(db, storeDays, log);
    for (const auto* table : {&kUserList, &kCallList, &kCurr, &kTowns}) {
        const auto columns = db.columns(table->name);
        const long long rows = db.queryValue(std::string("select count(*) from ") + table->name).toInt();
        std::printf("%-10s %2zu columns %8lld rows\n", table->name, columns.size(), rows);
    }
    return 0;
}

} // namespace

NIMBRA_TOOL_COMMAND(tables, "tables", "[--home DIR] [--store-days N]",
                    "prepare the tables of a program folder as at start-up and list them with row counts", run)
