// Where the program's parts write their operator-log lines.
//
// The main window's log implements it in the application; the command-line
// tool and tests use the implementations below. Text is UTF-8.
#pragma once

#include "clock.h"

#include <string>
#include <string_view>
#include <vector>

namespace nimbra {

class LogSink {
public:
    virtual ~LogSink() = default;
    // One log line: the local date and time, a blank, the text.
    virtual void writeLog(std::string_view text) = 0;
    // One log line without the date-and-time prefix.
    virtual void writeLogPlain(std::string_view text) = 0;
};

// The date-and-time prefix of a log line: day.month.year h:mm:ss, as in
// "14.12.2026 9:05:07" (hours without a leading zero).
std::string logTimePrefix(const DateTime& at);

// A whole log line for `text` stamped with the program clock's now.
std::string logLine(std::string_view text);

// Keeps the lines in memory (tests, and the tool's --verbose output).
class MemoryLog : public LogSink {
public:
    void writeLog(std::string_view text) override { lines_.push_back(logLine(text)); }
    void writeLogPlain(std::string_view text) override { lines_.emplace_back(text); }
    const std::vector<std::string>& lines() const { return lines_; }
    // True when some line ends with `text`.
    bool contains(std::string_view text) const;

private:
    std::vector<std::string> lines_;
};

// Drops every line.
class NullLog final : public LogSink {
public:
    void writeLog(std::string_view) override {}
    void writeLogPlain(std::string_view) override {}
};

} // namespace nimbra
