// What the forecast and currency commands share: reading a page file, the
// options common to both, and printing grids as text or JSON. Header-only: the
// tool builds its cmd_*.cpp files.
#pragma once

#include "command.h"
#include "common/clock.h"
#include "forecast/document_text.h"
#include "forecast/string_grid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace nimbra::tool {

// Takes --search, --tables (1..16), --utf8 and --json; FILE is left to the command.
struct PageOptions {
    std::string file;
    std::string search; // UTF-8
    int tables = 0;
    bool utf8 = false;
    bool json = false;
};

inline PageOptions takePageOptions(Args& args, const std::string& defaultSearch, int defaultTables)
{
    PageOptions o;
    o.search = takeOption(args, "--search", defaultSearch);
    const std::string tables = takeOption(args, "--tables", std::to_string(defaultTables));
    try {
        size_t used = 0;
        o.tables = std::stoi(tables, &used);
        if (used != tables.size())
            throw std::invalid_argument(tables);
    } catch (const std::exception&) {
        throw UsageError("--tables needs a whole number");
    }
    if (o.tables < 1 || o.tables > 16)
        throw UsageError("--tables must lie between 1 and 16");
    o.utf8 = takeFlag(args, "--utf8");
    o.json = takeFlag(args, "--json");
    return o;
}

// --now "YYYY-MM-DD hh:mm".
inline DateTime parseNow(const std::string& text)
{
    DateTime at{};
    char extra = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &at.year, &at.month, &at.day, &at.hour, &at.minute, &extra)
            != 5
        || at.month < 1 || at.month > 12 || at.day < 1 || at.day > 31 || at.hour > 23 || at.minute > 59)
        throw UsageError("--now needs \"YYYY-MM-DD hh:mm\"");
    return at;
}

inline std::string readPage(const PageOptions& options)
{
    std::ifstream in(options.file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + options.file);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read " + options.file);
    return options.utf8 ? forecast::documentText({std::move(bytes), {}}) : bytes;
}

inline QJsonArray gridJson(const forecast::StringGrid& grid)
{
    QJsonArray rows;
    for (const auto& row : grid.rowsOfCells()) {
        QJsonArray cells;
        for (const auto& cell : row)
            cells.append(QString::fromStdString(cell));
        rows.append(cells);
    }
    return rows;
}

inline void printGrid(const forecast::StringGrid& grid)
{
    int r = 0;
    for (const auto& row : grid.rowsOfCells()) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c)
            line += (c ? " | " : "") + row[c];
        std::printf("  %2d: %s\n", r++, line.c_str());
    }
}

inline void printJson(const QJsonObject& object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
}

} // namespace nimbra::tool
