// The engine tests' fixture: a send component on the scripted modem, with
// every event it raises recorded.
#pragma once

#include "faxsend/com_port.h"
#include "faxsend/plain_executor.h"
#include "faxsend/send_fax.h"

#include "faxconv/nfx_format.h"
#include "faxconv/nfx_writer.h"

#include "common/fax_codes.h"
#include "peers/scripted_modem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace nimbra::fax::fixture {

using nimbra::peers::ScriptedModem;
using namespace std::chrono_literals;

// A coded line with a DLE byte in it, shorter than any minimum line length.
inline const std::vector<std::uint8_t> kLineWithDle{0x00, 0x80, 0x10, 0x42, 0x00};

// Writes an NFX file of `pages` pages, each `lines` copies of kLineWithDle
// (and `linesAddedEachPage` more on every page after the first, so that the
// pages differ).
inline void writeFax(const std::string& path, int pages, int lines, bool fine = false, int linesAddedEachPage = 0)
{
    NfxWriter writer;
    writer.create(path);
    for (int p = 0; p < pages; ++p) {
        writer.beginPage(static_cast<std::uint16_t>(pfLengthWords | (fine ? pfFine : 0)));
        for (int i = 0; i < lines + p * linesAddedEachPage; ++i)
            writer.writeLine(kLineWithDle.data(), kLineWithDle.size());
        writer.endPage();
    }
    writer.close();
}

// Writes an NFX file with one page per entry of `finePages` (true: fine).
inline void writeFaxPages(const std::string& path, const std::vector<bool>& finePages, int lines)
{
    NfxWriter writer;
    writer.create(path);
    for (const bool fine : finePages) {
        writer.beginPage(static_cast<std::uint16_t>(pfLengthWords | (fine ? pfFine : 0)));
        for (int i = 0; i < lines; ++i)
            writer.writeLine(kLineWithDle.data(), kLineWithDle.size());
        writer.endPage();
    }
    writer.close();
}

// What a page of `lines` copies of kLineWithDle ends with on the line: each
// line and the end-of-page record padded to `minimumLength` bytes.
inline std::vector<std::uint8_t> pageTail(int lines, std::size_t minimumLength)
{
    std::vector<std::uint8_t> line = kLineWithDle;
    line.resize(minimumLength, 0);
    std::vector<std::uint8_t> tail;
    for (int i = 0; i < lines; ++i)
        tail.insert(tail.end(), line.begin(), line.end());
    tail.insert(tail.end(), std::begin(kEndOfPageRecord), std::end(kEndOfPageRecord));
    tail.resize(tail.size() + minimumLength - sizeof kEndOfPageRecord, 0);
    return tail;
}

inline bool endsWith(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& tail)
{
    return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<long>(tail.size()));
}

inline std::string folder()
{
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("nimbra-engine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

inline bool anyStartsWith(const std::vector<std::string>& commands, const std::string& prefix)
{
    return std::any_of(commands.begin(), commands.end(), [&](const auto& c) { return c.starts_with(prefix); });
}

inline int countStartingWith(const std::vector<std::string>& commands, const std::string& prefix)
{
    return static_cast<int>(
        std::count_if(commands.begin(), commands.end(), [&](const auto& c) { return c.starts_with(prefix); }));
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        faxPath = folder() + "/Fax.$$$";
        writeFax(faxPath, 1, 20);
        fax.FaxClass = fcClass1;
        fax.PhoneNumber = "5551234";
        fax.SetFaxFile(faxPath);
        fax.FaxFileExt = "$$$";
        fax.SetStationID("Nimbra7");
        fax.DialAttempts = 1;
        fax.DialRetryWait = 1;
        fax.OnFaxStatus = [this](SendFax& f, bool first, bool last) {
            const int code = f.Values().statusCode;
            if (statuses.empty() || statuses.back() != code)
                statuses.push_back(code);
            firsts += first;
            lasts += last;
        };
        fax.OnFaxLog = [this](SendFax&, FaxLogCode code) { logs.push_back(code); };
        fax.OnFaxError = [this](SendFax&, int code) { errors.push_back(code); };
        fax.OnFaxFinish = [this](SendFax&, int code) {
            finishCode = code;
            ++finishes;
        };
    }

    void start()
    {
        modem.start();
        port.SetComDevice(modem.path());
        fax.SetComPort(&port);
        fax.BeginTransmit();
    }

    // Runs the owner's side until the run has finished; its code.
    int finish(std::chrono::seconds limit = 40s)
    {
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(executor.runUntil([&] { return finishes > 0; }, limit)) << "no finish within " << limit.count() << " s";
        took = std::chrono::steady_clock::now() - began;
        return finishCode;
    }

    bool sawStatus(int code) const { return std::find(statuses.begin(), statuses.end(), code) != statuses.end(); }

    std::vector<ScriptedModem::SentFrame> framesWith(std::uint8_t fcf)
    {
        std::vector<ScriptedModem::SentFrame> found;
        for (const auto& f : modem.frames())
            if (f.fcf == fcf)
                found.push_back(f);
        return found;
    }

    std::string faxPath;
    ScriptedModem modem;
    PlainExecutor executor;
    ComPort port;
    SendFax fax{executor};
    std::vector<int> statuses, errors, logs;
    int firsts = 0, lasts = 0;
    int finishCode = 1;
    int finishes = 0;
    std::chrono::steady_clock::duration took{};
};

} // namespace nimbra::fax::fixture
