// A single value as the data engine hands it out: empty, whole number, real
// number or UTF-8 text. Dates travel as whole numbers (day numbers counted from
// 30 December 1899) and logical values as 0 and 1; the column's FieldDef says
// how to show them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nimbra::data {

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : v_(static_cast<long long>(v)) {}
    Value(long long v) : v_(v) {}
    Value(bool v) : v_(static_cast<long long>(v ? 1 : 0)) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}

    bool isNull() const { return v_.index() == 0; }
    bool isInteger() const { return v_.index() == 1; }
    bool isReal() const { return v_.index() == 2; }
    bool isText() const { return v_.index() == 3; }

    // The value as a whole number (text is parsed; empty or unparsable gives 0).
    long long toInt() const;
    // The value as a real number (text is parsed; empty or unparsable gives 0).
    double toDouble() const;
    // The value's plain text: numbers in their shortest form, empty for null.
    std::string toText() const;
    // The text itself; only for text values.
    const std::string& text() const { return std::get<std::string>(v_); }

    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<std::monostate, long long, double, std::string> v_;
};

using Params = std::vector<Value>;

// Column values by name, for inserting and changing rows.
using Record = std::vector<std::pair<std::string, Value>>;

// The value of `column` in `record` (names compared without regard to case);
// null when absent.
const Value& recordValue(const Record& record, std::string_view column);
// Sets `column` in `record`, adding it when absent.
void setRecordValue(Record& record, std::string_view column, Value value);

// True when the two names are equal without regard to Latin letter case.
bool sameName(std::string_view a, std::string_view b);
// The name in upper case (Latin letters only).
std::string upperName(std::string_view name);

} // namespace nimbra::data
