// nimbra-tool report: builds today's report from the tables of a program
// folder and prints it as the report text file holds it.
#include "command.h"

#include "common/log_sink.h"
#include "data/daily_report.h"
#include "data/database.h"
#include "data/tables.h"

#include <cstdio>

namespace {

int run(const nimbra::tool::Args& input)
{
    using namespace nimbra::data;
    nimbra::tool::Args args = input;
    const std::filesystem::path home = nimbra::tool::takeOption(args, "--home", ".");
    const bool save = nimbra::tool::takeFlag(args, "--save");
    nimbra::tool::expectPositional(args, 0);

    Database db(home);
    nimbra::MemoryLog log;
    BuildReport(db, log);
    TableView report(db, kReportView.table, kReportView.orderBy);
    report.open();
    const auto lines = reportLines(report);
    for (const auto& line : lines)
        std::printf("%s\n", line.c_str());
    if (save) {
        const auto file = writeReportFile(home, lines, log);
        std::fprintf(stderr, "saved %s\n", file.string().c_str());
    }
    return 0;
}

} // namespace

NIMBRA_TOOL_COMMAND(report, "report", "[--home DIR] [--save]",
                    "build today's report (Report.dbf) and print it; --save also writes the stamped Report.txt", run)
