// Column types of the tables and their dBASE field forms.
//
//   type text (as in "create table" lists)   dBASE field
//   int                                      N, width 11, no decimals
//   money                                    N, width 20, 4 decimals
//   bit                                      L, width 1
//   date, DateTime                           D, width 8 (a date only)
//   string(n)                                C, width n
//
// The virtual table declares each column to SQLite with a type text that keeps
// the whole field definition (CHAR(32), INTEGER(11), NUMERIC(20,4), LOGICAL,
// DATE), so a query's declared column types tell how to store and show results.
#pragma once

#include "value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::data {

enum class FieldType { Text, Integer, Number, Logical, Date };

struct FieldDef {
    std::string name;            // upper case, at most 10 characters on disk
    FieldType type = FieldType::Text;
    int width = 1;               // characters in the record
    int decimals = 0;            // Number only

    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

// Parses one column type ("int", "string(32)", "money", "bit", "date",
// "DateTime", "char(16)", "numeric(20,4)", "integer(11)", "logical");
// nothing when the text is not a known type.
std::optional<FieldDef> parseFieldType(std::string_view typeText);

// Parses a column list such as "UIN int,Phone string(32), Active bit".
// Throws std::invalid_argument naming the bad entry.
std::vector<FieldDef> parseColumnList(std::string_view columns);

// The type text the virtual table declares for the field (see above).
std::string declaredType(const FieldDef& field);

// The dBASE type letter: C, N, L or D.
char dbaseTypeLetter(FieldType type);

// How a value of the field reads for a person: dates as DD.MM.YYYY, logical
// values "True"/"False", numbers in their shortest form, empty for null.
std::string displayText(const Value& value, const FieldDef& field);

} // namespace nimbra::data
