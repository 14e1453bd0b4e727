// Faxes made by the converter, sent by the real `nimbra-tool fax-send` through
// `faxline`, arrive at SpanDSP's T.30 receiver: the TIFF it writes holds the
// pages exactly as the NFX file codes them.
#include "faxconv/fax_converter.h"
#include "faxconv/fax_unpacker.h"
#include "faxconv/nfx_reader.h"

#include "peers/child_process.h"
#include "peers/received_fax.h"
#include "peers/scripted_modem.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

using namespace nimbra::fax;
using nimbra::peers::ChildProcess;
using nimbra::peers::field;
using nimbra::peers::readTiff;
using nimbra::peers::TiffPage;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The line runs at twice real time: SpanDSP counts T.30's timers in samples,
// and the line waits for the sender in real time.
const char* kSpeed = "2";
constexpr int kLeadingBlankLines = 8;

// A colour picture with shapes of many run lengths: stripes, a chequer board,
// a grey ramp (dithered by the converter) and solid blocks.
std::vector<std::uint32_t> drawPicture(int width, int height)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFFFFFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t& p = pixels[static_cast<std::size_t>(y) * width + x];
            if (y < 40)
                p = (x / (1 + y / 4)) % 2 ? 0x000000 : 0xFFFFFF;          // stripes of growing width
            else if (y < 120 && x < 800)
                p = ((x / 8) + (y / 8)) % 2 ? 0x202020 : 0xF0F0F0;        // chequer board
            else if (y < 120)
                p = 0x010101u * static_cast<std::uint32_t>((x - 800) * 255 / (width - 800)); // grey ramp
            else if ((x / 100 + y / 50) % 3 == 0)
                p = 0x103080;                                           // dark blue blocks
        }
    return pixels;
}

void convertPicture(const std::string& path, int height)
{
    const int width = 1600;
    auto pixels = drawPicture(width, height);
    RasterView view;
    view.width = width;
    view.height = height;
    view.bitsPerPixel = 32;
    view.bits = reinterpret_cast<const std::uint8_t*>(pixels.data());
    view.stride = width * 4;
    FaxConverter converter;
    converter.setOptions(coDoubleWidth | coHalfHeight);
    converter.setOutFileName(path);
    converter.ConvertBitmap(&view);
}

// Two pages of text through the converter's text input (a form feed parts them).
void convertText(const std::string& path, const std::string& folder)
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

    int send(const std::string& nfx, const std::string& number, const std::string& rate)
    {
        ChildProcess tool({NIMBRA_TOOL, "fax-send", "--device", modemPath, "--number", number, "--rate", rate,
                           "--station", "Nimbra", nfx},
                          (dir / "tool.out").string());
        const int status = tool.wait(200s);
        toolOutput = tool.output();
        return status;
    }

    // The received TIFF against the NFX file: page count, width, standard
    // resolution, and every row equal to the decoded page behind the
    // sender's leading blank lines.
    void expectSameImage(const std::string& nfx, const std::string& tiffPath)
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
            EXPECT_NEAR(got.yResolution, 98.0, 1.0) << "standard resolution (3.85 lines/mm)";
            ASSERT_EQ(got.rows, kLeadingBlankLines + sent.rows);
            for (int y = 0; y < kLeadingBlankLines; ++y)
                EXPECT_TRUE(std::all_of(got.lines[y].begin(), got.lines[y].end(), [](auto b) { return b == 0; }));
            int differing = 0;
            for (int y = 0; y < sent.rows; ++y)
                differing += !std::equal(got.lines[kLeadingBlankLines + y].begin(),
                                         got.lines[kLeadingBlankLines + y].end(), sent.row(y));
            EXPECT_EQ(differing, 0) << "rows differing from the NFX page";
        }
    }

    fs::path dir;
    std::string modemPath;
    std::string toolOutput;
};

} // namespace

TEST_F(FaxLineTest, OnePageAt9600ArrivesIntact)
{
    const std::string nfx = (dir / "Fax.$$$").string();
    convertPicture(nfx, 240);
    auto line = startLine();
    EXPECT_EQ(send(nfx, "5551234", "9600"), 0) << toolOutput << line->output();
    EXPECT_NE(toolOutput.find("finished: 0 OK"), std::string::npos) << toolOutput;
    EXPECT_NE(toolOutput.find("status 4841 Got called-station ID \"FAXLINE\""), std::string::npos) << toolOutput;
    ASSERT_EQ(line->wait(30s), 0);
    const std::string summary = line->output();
    EXPECT_EQ(field(summary, "pages"), "1") << summary;
    EXPECT_EQ(field(summary, "code"), "0") << summary;
    EXPECT_EQ(field(summary, "rate"), "9600") << summary;
    EXPECT_EQ(field(summary, "width"), "1728") << summary;
    EXPECT_EQ(field(summary, "resolution"), "standard") << summary;
    expectSameImage(nfx, field(summary, "file"));
}

TEST_F(FaxLineTest, TwoPagesAt14400ArriveIntact)
{
    const std::string nfx = (dir / "letter.nfx").string();
    convertText(nfx, dir.string());
    auto line = startLine();
    EXPECT_EQ(send(nfx, "5551234", "14400"), 0) << toolOutput << line->output();
    ASSERT_EQ(line->wait(30s), 0);
    const std::string summary = line->output();
    EXPECT_EQ(field(summary, "pages"), "2") << summary;
    EXPECT_EQ(field(summary, "code"), "0") << summary;
    EXPECT_EQ(field(summary, "rate"), "14400") << summary;
    expectSameImage(nfx, field(summary, "file"));
}

// Far faster than real time: the program's pauses still fit the far end's
// timing (a quarter second from the end of a TCF or a post-page message to
// AT+FRH=3, within the one-second preamble of the answer), and the page data
// still keeps up with V.17.
TEST_F(FaxLineTest, TwoPagesArriveIntactAtEightTimesRealTime)
{
    const std::string nfx = (dir / "letter.nfx").string();
    convertText(nfx, dir.string());
    auto line = startLine({}, "8");
    EXPECT_EQ(send(nfx, "5551234", "14400"), 0) << toolOutput << line->output();
    ASSERT_EQ(line->wait(30s), 0);
    const std::string summary = line->output();
    EXPECT_EQ(field(summary, "pages"), "2") << summary;
    EXPECT_EQ(field(summary, "code"), "0") << summary;
    EXPECT_EQ(field(summary, "rate"), "14400") << summary;
    expectSameImage(nfx, field(summary, "file"));
}

TEST_F(FaxLineTest, ABusyNumberFailsWithItsCode)
{
    const std::string nfx = (dir / "Fax.$$$").string();
    convertPicture(nfx, 40);
    auto line = startLine({"--busy", "5550000"});
    EXPECT_EQ(send(nfx, "5550000", "9600"), 1);
    EXPECT_NE(toolOutput.find("error -8064 Called fax number was busy"), std::string::npos) << toolOutput;
    EXPECT_NE(toolOutput.find("finished: -8064 Called fax number was busy"), std::string::npos) << toolOutput;
    ASSERT_EQ(line->wait(30s), 0);
    EXPECT_NE(line->output().find("result=busy"), std::string::npos) << line->output();
}

TEST_F(FaxLineTest, BadArgumentsAreRefused)
{
    struct Case { std::vector<std::string> args; } cases[] = {
        {{"fax-send", "--number", "1", "x.nfx"}},                               // no modem
        {{"fax-send", "--device", "/dev/null", "--com", "1", "--number", "1", "x.nfx"}}, // two modems
        {{"fax-send", "--device", "/dev/null", "x.nfx"}},                        // no number
        {{"fax-send", "--device", "/dev/null", "--number", "1", "--rate", "9601", "x.nfx"}},
        {{"fax-send", "--device", "/dev/null", "--number", "1", "--class", "3", "x.nfx"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{NIMBRA_TOOL};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess tool(argv, (dir / "usage.out").string());
        EXPECT_EQ(tool.wait(10s), 2) << c.args[1] << " " << c.args[2];
    }
    ChildProcess missing({NIMBRA_TOOL, "fax-send", "--device", (dir / "nothing").string(), "--number", "1", "x.nfx"},
                         (dir / "missing.out").string());
    EXPECT_EQ(missing.wait(10s), 1);
}

// The tool with a Class 2.0 modem (the scripted one: SpanDSP's line speaks
// Class 1 only), writing the fax history as the program does.
TEST_F(FaxLineTest, TheToolSendsThroughAClass20ModemAndWritesTheHistory)
{
    const std::string nfx = (dir / "Fax.$$$").string();
    convertPicture(nfx, 40);
    nimbra::peers::ScriptedModem modem;
    modem.script().classList = "0,1,2,2.0";
    modem.start();
    const std::string history = (dir / "NMFaxLog.txt").string();
    ChildProcess tool({NIMBRA_TOOL, "fax-send", "--device", modem.path(), "--number", "5551234", "--class", "detect",
                       "--history", history, nfx},
                      (dir / "tool.out").string());
    EXPECT_EQ(tool.wait(60s), 0) << tool.output();
    EXPECT_NE(tool.output().find("Class 2.0, hang-up code 0"), std::string::npos) << tool.output();
    EXPECT_NE(tool.output().find("finished: 0 OK"), std::string::npos) << tool.output();
    const auto commands = modem.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+FCLASS=2.0"), commands.end());
    ASSERT_EQ(modem.dataBlocks().size(), 1u);
    EXPECT_EQ(modem.dataBlocks()[0].ending, '.');

    std::ifstream in(history, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Three lines: start, success, empty (the times are the machine's).
    EXPECT_TRUE(text.starts_with("Transmit " + nfx + " to 5551234 started at ")) << text;
    EXPECT_NE(text.find("\r\nTransmit to SCRIPTED finished OK at "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" (0)\r\n\r\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}
