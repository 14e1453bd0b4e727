// The nimbra-tool fax commands, run as the real binary: a PNG page converted
// into "Fax.$$$" and unpacked again shows the same (thresholded) page.
#include "faxconv/threshold.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdio>
#include <filesystem>

using namespace nimbra::fax;

namespace {

struct Result {
    int status;
    std::string output;
};

Result tool(const faxtest::TempDir& dir, const std::string& args)
{
    const std::string command = "cd '" + dir.path().string() + "' && QT_QPA_PLATFORM=offscreen '" NIMBRA_BINARY_DIR
                                "/nimbra-tool' " + args + " 2>&1";
    Result r{-1, {}};
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            r.output.append(buffer, n);
        r.status = WEXITSTATUS(::pclose(pipe));
    }
    return r;
}

} // namespace

TEST(FaxTool, ConvertThenUnpackShowsTheSamePage)
{
    faxtest::TempDir dir;
    QImage page(1600, 101, QImage::Format_RGB32);
    page.fill(Qt::white);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if ((x / 100 + y / 20) % 2 == 0)
                page.setPixelColor(x, y, QColor::fromHsv((x * 3) % 360, 255, (y * 5) % 256));
    ASSERT_TRUE(page.save(QString::fromStdString(dir.file("page.png"))));

    const Result convert = tool(dir, "fax-convert page.png 'Fax.$$$'");
    ASSERT_EQ(convert.status, 0) << convert.output;
    ASSERT_TRUE(std::filesystem::exists(dir.file("Fax.$$$")));

    const Result info = tool(dir, "fax-info 'Fax.$$$'");
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("pages: 1"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("52 records, 51 lines, 0 bad codes"), std::string::npos) << info.output;

    const Result unpack = tool(dir, "fax-unpack 'Fax.$$$' 1 page.pbm");
    ASSERT_EQ(unpack.status, 0) << unpack.output;
    const QImage unpacked(QString::fromStdString(dir.file("page.pbm")));
    ASSERT_EQ(unpacked.size(), QSize(1728, 102));
    for (int y = 0; y < unpacked.height(); ++y)
        for (int x = 0; x < unpacked.width(); ++x) {
            const int px = x - 50, py = y / 2 * 2;
            bool black = false;
            if (px >= 0 && px < page.width()) {
                const QRgb c = page.pixel(px, py);
                black = qRed(c) + qGreen(c) + qBlue(c) < ditherThreshold(px, py);
            }
            ASSERT_EQ(qGray(unpacked.pixel(x, y)) < 128, black) << x << "," << y;
        }

    const Result print = tool(dir, "fax-print 'Fax.$$$' --pdf fax.pdf");
    ASSERT_EQ(print.status, 0) << print.output;
    EXPECT_TRUE(std::filesystem::file_size(dir.file("fax.pdf")) > 0);
}

TEST(FaxTool, BadInputGivesAClearError)
{
    faxtest::TempDir dir;
    faxtest::writeFile(dir.file("not-a-fax"), {'h', 'e', 'l', 'l', 'o'});
    struct Case { std::string args; int status; std::string message; } cases[] = {
        {"fax-info not-a-fax", 1, "File is not an NFX file"},
        {"fax-info missing.nfx", 1, "File not found"},
        {"fax-convert missing.png out.nfx", 1, "cannot read the picture missing.png"},
        {"fax-unpack not-a-fax 1 out.gif", 2, "OUT must end in .png or .pbm"},
        {"fax-convert a.png b.nfx --left wide", 2, "--left needs a number"},
    };
    for (const auto& c : cases) {
        const Result r = tool(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
    }
}
