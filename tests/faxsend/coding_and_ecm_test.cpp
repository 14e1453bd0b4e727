// The codings and error correction on the emulated line: pages made by the
// converter go out in MH, MR or MMR, with or without ECM, as far as SpanDSP's
// receiver offers them, and arrive pixel-exact (MH without ECM and MMR over
// two pages: faxline_test.cpp); a header line adds its rows above the page;
// on a noisy line ECM repairs what comes back RTN without it.
#include "line_fixture.h"

#include "common/cp1251.h"

#include <regex>

using namespace nimbra::fax;
using namespace nimbra::fax::linetest;

namespace {

// The pages need no real time: the line runs eight times faster.
const char* kFastSpeed = "8";

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

TEST_F(FaxLineTest, EveryCodingArrivesPixelExactAsFarAsTheReceiverOffersIt)
{
    struct Case {
        const char* name;
        std::vector<std::string> line;   // what the receiver offers
        std::vector<std::string> tool;   // what the sender may use
        bool fine;
        int headerRows;
        const char* coding;
        const char* ecm;
    } cases[] = {
        {"MR, ECM not wanted", {}, {"--ecm", "off", "--header", "Погода"}, false, 16, "MR", "off"},
        {"MR, a receiver without ECM", {"--no-ecm"}, {}, true, 0, "MR", "off"},
        {"MH with ECM, a 1-D receiver", {"--coding", "1d"}, {}, true, 0, "MH", "on"},
        {"MR with ECM, a receiver without T.6", {"--coding", "2d"}, {}, false, 0, "MR", "on"},
        {"MMR fine with a header line", {}, {"--header", "Курсы $ валют"}, true, 32, "MMR", "on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string nfx = (dir / (std::string("page-") + c.coding + ".nfx")).string();
        convertPicture(nfx, 120, c.fine);
        auto line = startLine(c.line, kFastSpeed);
        EXPECT_EQ(send(nfx, "5551234", "14400", c.tool), 0) << toolOutput << line->output();
        ASSERT_EQ(line->wait(30s), 0);
        const std::string summary = line->output();
        EXPECT_EQ(field(summary, "code"), "0") << summary;
        EXPECT_EQ(field(summary, "coding"), c.coding) << summary;
        EXPECT_EQ(field(summary, "ecm"), c.ecm) << summary;
        EXPECT_EQ(field(summary, "resolution"), c.fine ? "fine" : "standard") << summary;
        EXPECT_NE(toolOutput.find(std::string("coding ") + c.coding + ", ECM " + c.ecm), std::string::npos)
            << toolOutput;
        const std::string tiff = field(summary, "file");
        expectSameImage(nfx, tiff, c.headerRows);
        if (c.headerRows > 0) {
            // The header's rows hold its text; the blank lines above stay white.
            const auto page = readTiff(tiff).at(0);
            int inked = 0;
            for (int y = kLeadingBlankLines; y < kLeadingBlankLines + c.headerRows; ++y)
                inked += !isWhite(page.lines[y]);
            EXPECT_GE(inked, c.headerRows / 2) << "rows of the header line with ink";
        }
        fs::remove(tiff);
    }
}

// On a line whose noise damages page data, the page without ECM comes back
// RTN and the fax fails; with ECM the damaged frames go out again (the rate
// stepping down if need be) until the page is whole, and the fax history
// tells how many.
TEST_F(FaxLineTest, OnANoisyLineEcmRepairsWhatComesBackRtnWithout)
{
    const std::string nfx = (dir / "Fax.$$$").string();
    convertPicture(nfx, 600);
    const std::vector<std::string> noisy{"--noise", "-33", "--seed", "5"};

    auto plain = startLine(noisy, kFastSpeed);
    EXPECT_EQ(send(nfx, "5551234", "14400", {"--ecm", "off"}), 1) << toolOutput;
    ASSERT_EQ(plain->wait(30s), 0);
    EXPECT_NE(field(plain->output(), "rtn"), "0") << plain->output();
    EXPECT_EQ(field(plain->output(), "ecm"), "off") << plain->output();

    const fs::path history = dir / "NMFaxLog.txt";
    auto corrected = startLine(noisy, kFastSpeed);
    EXPECT_EQ(send(nfx, "5551234", "14400", {"--history", history.string()}), 0) << toolOutput;
    ASSERT_EQ(corrected->wait(30s), 0);
    const std::string summary = corrected->output();
    EXPECT_EQ(field(summary, "code"), "0") << summary;
    EXPECT_EQ(field(summary, "ecm"), "on") << summary;
    EXPECT_NE(field(summary, "ppr"), "0") << summary;
    expectSameImage(nfx, field(summary, "file"));

    const std::string text = nimbra::cp1251ToUtf8(readText(history));
    std::smatch resent;
    ASSERT_TRUE(std::regex_search(text, resent, std::regex(R"(\(coding MMR, ECM on, (\d+) frames sent again\))")))
        << text;
    EXPECT_GT(std::stoi(resent[1]), 0) << text;
    EXPECT_NE(text.find(" finished OK at "), std::string::npos) << text;
}
