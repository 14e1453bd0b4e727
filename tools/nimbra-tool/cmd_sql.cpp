// nimbra-tool sql: runs one read-only query over the DBF tables of a folder.
#include "command.h"

#include "data/database.h"

#include <cstdio>

namespace {

int run(const nimbra::tool::Args& input)
{
    using namespace nimbra::data;
    nimbra::tool::Args args = input;
    const std::filesystem::path home = nimbra::tool::takeOption(args, "--home", ".");
    nimbra::tool::expectPositional(args, 1);

    Database db(home, Database::Access::ReadOnly);
    const QueryResult result = db.query(args[0]);
    for (size_t c = 0; c < result.columns.size(); ++c)
        std::printf("%s%s", c ? " | " : "", result.columns[c].name.c_str());
    std::printf("\n");
    for (const auto& row : result.rows) {
        for (size_t c = 0; c < row.size(); ++c)
            std::printf("%s%s", c ? " | " : "", displayText(row[c], result.columns[c]).c_str());
        std::printf("\n");
    }
    std::fprintf(stderr, "%zu row(s)\n", result.rows.size());
    return 0;
}

} // namespace

NIMBRA_TOOL_COMMAND(sql, "sql", "[--home DIR] \"SELECT ...\"",
                    "run a read-only query over the DBF tables of a folder (dates as DD.MM.YYYY)", run)
