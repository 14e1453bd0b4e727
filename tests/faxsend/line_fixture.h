// The fixture of the tests that send through `faxline`: pages made by the
// converter, the real `nimbra-tool fax-send`, and what SpanDSP's receiver
// wrote, read back with libtiff and compared with the NFX file row by row.
#pragma once

#include "faxconv/fax_converter.h"
#include "faxconv/fax_unpacker.h"
#include "faxconv/nfx_reader.h"

#include "peers/child_process.h"
#include "peers/test_picture.h"
#include "peers/received_fax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace nimbra::fax::linetest {

namespace fs = std::filesystem;
using nimbra::peers::ChildProcess;
using nimbra::peers::field;
using nimbra::peers::readTiff;
using nimbra::peers::TiffPage;
using nimbra::peers::convertPicture;
using nimbra::peers::drawPicture;
using namespace std::chrono_literals;

// The line runs at twice real time: SpanDSP counts T.30's timers in samples,
// and the line waits for the sender in real time.
inline const char* kSpeed = "2";
constexpr int kLeadingBlankLines = 8;

// Two pages of text through the converter's text input (a form feed parts them).
inline void convertText(const std::string& path, const std::string& folder)
{
    const std::string textPath = folder + "/letter.txt";
    std::ofstream(textPath) << "Weather for the fourteenth\n\tcloudy, light snow\n-12..-8 C\n\f"
                               "Page two: rates\nUSD 92,15 EUR 99,80\n";
    FaxConverter converter;
    converter.setInputDocumentType(InputDocumentType::idText);
    converter.setDocumentFile(textPath);
    converter.setOutFileName(path);
    converter.convertDocument();
}

inline bool isWhite(const std::vector<std::uint8_t>& row)
{
    return std::all_of(row.begin(), row.end(), [](auto b) { return b == 0; });
}

class FaxLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) / ("nimbra-faxline-" + std::to_string(::getpid()) + "-"
                                                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        modemPath = (dir / "modem").string();
    }
    void TearDown() override
    {
        if (!getenv("NIMBRA_KEEP"))
            fs::remove_all(dir);
    }

    std::unique_ptr<ChildProcess> startLine(std::vector<std::string> extra = {}, const char* speed = kSpeed)
    {
        std::vector<std::string> argv{FAXLINE, "--line", modemPath, "--tiff-dir", dir.string(), "--calls", "1",
                                      "--speed", speed, "--lifetime", "240"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto line = std::make_unique<ChildProcess>(argv, (dir / "faxline.out").string());
        EXPECT_TRUE(line->waitForOutput("ready", 10s));
        return line;
    }

    // nimbra-tool fax-send to `number` at `rate`, with `extra` options.
    int send(const std::string& nfx, const std::string& number, const std::string& rate,
             std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv{NIMBRA_TOOL, "fax-send", "--device", modemPath, "--number", number, "--rate",
                                      rate, "--station", "Nimbra"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(nfx);
        ChildProcess tool(argv, (dir / "tool.out").string());
        const int status = tool.wait(200s);
        toolOutput = tool.output();
        return status;
    }

    // The received TIFF against the NFX file: page count, width, resolution,
    // and every row equal to the decoded page behind the sender's leading
    // blank lines and `headerRows` rows of a header line.
    void expectSameImage(const std::string& nfx, const std::string& tiffPath, int headerRows = 0)
    {
        NfxReader reader;
        reader.open(nfx);
        const auto pages = readTiff(tiffPath);
        ASSERT_EQ(static_cast<int>(pages.size()), reader.pageCount());
        for (int p = 1; p <= reader.pageCount(); ++p) {
            const UnpackedPage sent = unpackPage(reader, p);
            const TiffPage& got = pages[p - 1];
            SCOPED_TRACE("page " + std::to_string(p));
            EXPECT_EQ(got.width, 1728);
            EXPECT_NEAR(got.yResolution, sent.fine ? 196.0 : 98.0, 1.0) << "standard 3.85 or fine 7.7 lines/mm";
            const int top = kLeadingBlankLines + headerRows;
            ASSERT_EQ(got.rows, top + sent.rows);
            for (int y = 0; y < kLeadingBlankLines; ++y)
                EXPECT_TRUE(isWhite(got.lines[y]));
            int differing = 0;
            for (int y = 0; y < sent.rows; ++y)
                differing += !std::equal(got.lines[top + y].begin(), got.lines[top + y].end(), sent.row(y));
            EXPECT_EQ(differing, 0) << "rows differing from the NFX page";
        }
    }

    fs::path dir;
    std::string modemPath;
    std::string toolOutput;
};

} // namespace nimbra::fax::linetest
