// The operator log: the running, time-stamped account of everything the
// program does. It starts empty at each start, grows while the program runs
// and is written to disk only at close (NMLogLast.txt, NMLogPrev.txt).
#pragma once

#include "common/log_sink.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nimbra::program {

class OperatorLog : public LogSink {
public:
    // Told of every new line (the "Лог работы" tab shows them).
    using Listener = std::function<void(const std::string& line)>;

    // A line stamped with the program clock: "14.12.2026 9:05:07 text".
    void writeLog(std::string_view text) override;
    // A line without the date-and-time prefix.
    void writeLogPlain(std::string_view text) override;

    const std::vector<std::string>& lines() const { return lines_; }
    void setListener(Listener listener) { listener_ = std::move(listener); }
    // Also writes every new line to `stream` in UTF-8, one text line each
    // (standard error of a program without a display, which a service
    // manager puts into its journal); nullptr stops it.
    void setEcho(std::FILE* stream) { echo_ = stream; }

    // The whole log as a file: Windows-1251, every line ended by CR LF.
    std::string fileBytes() const;
    // Writes fileBytes() to `path`, replacing it. Throws std::runtime_error.
    void saveTo(const std::filesystem::path& path) const;

private:
    void append(std::string line);

    std::vector<std::string> lines_;
    Listener listener_;
    std::FILE* echo_ = nullptr;
};

} // namespace nimbra::program
