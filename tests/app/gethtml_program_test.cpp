// The real program under /GETHTML, end to end: it downloads the day's pages
// from a loopback server for the whole download wait, parses them, draws the
// fax page and saves it (bitmap, mailed JPEG copy, fax file), then asks
// whether to close, and closes by itself when nobody answers. The clock is the
// morning of 14 December 2026, the day the fixture pages describe.
#include "common/cp1251.h"
#include "faxconv/fax_unpacker.h"
#include "faxconv/nfx_reader.h"
#include "faxconv/threshold.h"
#include "program/temp_home.h"
#include "program_run.h"
#include "test_http_server.h"
#include "test_pages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <setjmp.h>

namespace nimbra::app {
namespace {

using forecast::test::readFixture;
using forecast::test::TestHttpServer;
using testing::logSecondOfDay;
using testing::ProgramRun;
using program::testing::readBytes;
using program::testing::TempHome;
using program::testing::writeBytes;
namespace fs = std::filesystem;

constexpr int kTimeOut = 3; // the shortest download wait the settings allow

// A 24- or 32-bit uncompressed BMP file read by hand, as another program
// would read it (nothing of the toolkit that wrote it).
struct BmpPicture {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<std::uint8_t> rgb; // top row first, 3 bytes a pixel

    int sum(int x, int y) const // red + green + blue
    {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return p[0] + p[1] + p[2];
    }
    int grey(int x, int y) const { return sum(x, y) / 3; }
};

std::uint32_t le32(const std::string& b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8
           | std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at)
{
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

BmpPicture readBmp(const std::string& bytes)
{
    BmpPicture bmp;
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || le32(bytes, 14) < 40 || le32(bytes, 30) != 0)
        throw std::runtime_error("not an uncompressed BMP file");
    const std::uint32_t dataOffset = le32(bytes, 10);
    bmp.width = static_cast<std::int32_t>(le32(bytes, 18));
    const int storedHeight = static_cast<std::int32_t>(le32(bytes, 22));
    bmp.height = std::abs(storedHeight);
    bmp.bitsPerPixel = le16(bytes, 28);
    if (le16(bytes, 26) != 1 || (bmp.bitsPerPixel != 24 && bmp.bitsPerPixel != 32))
        throw std::runtime_error("unexpected BMP pixel format");
    const std::size_t bytesPerPixel = bmp.bitsPerPixel / 8;
    const std::size_t stride = (bmp.width * bytesPerPixel + 3) / 4 * 4;
    if (dataOffset + stride * bmp.height > bytes.size())
        throw std::runtime_error("BMP file shorter than its header says");
    bmp.rgb.resize(static_cast<std::size_t>(bmp.width) * bmp.height * 3);
    for (int y = 0; y < bmp.height; ++y) {
        const int stored = storedHeight > 0 ? bmp.height - 1 - y : y; // bottom-up unless the height is negative
        const char* row = bytes.data() + dataOffset + stride * stored;
        for (int x = 0; x < bmp.width; ++x) {
            const char* p = row + x * bytesPerPixel; // blue, green, red
            std::uint8_t* out = &bmp.rgb[(static_cast<std::size_t>(y) * bmp.width + x) * 3];
            out[0] = std::uint8_t(p[2]);
            out[1] = std::uint8_t(p[1]);
            out[2] = std::uint8_t(p[0]);
        }
    }
    return bmp;
}

// A JPEG file decoded with libjpeg.
struct JpegPicture {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<std::uint8_t> samples;
};

struct JpegFailure {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

JpegPicture readJpeg(const std::string& bytes)
{
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = [](j_common_ptr c) {
        auto* f = reinterpret_cast<JpegFailure*>(c->err);
        f->manager.format_message(c, f->message);
        longjmp(f->jump, 1);
    };
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        throw std::runtime_error(std::string("JPEG: ") + failure.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    JpegPicture jpeg;
    jpeg.width = static_cast<int>(info.output_width);
    jpeg.height = static_cast<int>(info.output_height);
    jpeg.components = info.output_components;
    jpeg.samples.resize(static_cast<std::size_t>(jpeg.width) * jpeg.height * jpeg.components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &jpeg.samples[static_cast<std::size_t>(info.output_scanline) * jpeg.width * jpeg.components];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return jpeg;
}

fs::path onlyFileEndingWith(const fs::path& folder, const std::string& suffix)
{
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().ends_with(suffix))
            found.push_back(e.path());
    if (found.size() != 1)
        throw std::runtime_error(std::to_string(found.size()) + " files ending with \"" + suffix + "\" in "
                                 + folder.string());
    return found[0];
}

// Index of the first line at or after `from` ending with " " + `text`, or -1.
int findLog(const std::vector<std::string>& lines, const std::string& text, int from = 0)
{
    for (int i = from; i < int(lines.size()); ++i)
        if (lines[i].ends_with(" " + text))
            return i;
    return -1;
}

TEST(GetHtmlProgram, DownloadsDrawsTheFaxAndClosesByItself)
{
    TempHome home;
    const fs::path folder = home / "nimbra";
    fs::create_directories(folder);

    TestHttpServer server;
    server.route("/towns/26781.htm", {200, "text/html; charset=utf-8",
                                      QByteArray::fromStdString(readFixture("weather_moscow.htm")), {}, -1});
    server.route("/rates", {200, "text/html; charset=utf-8",
                            QByteArray::fromStdString(readFixture("currency_2026-12-15.htm")), {}, -1});
    const std::string weatherUrl = server.url("/towns/26781.htm").toStdString();
    const std::string ratesUrl = server.url("/rates").toStdString();
    writeBytes(folder / "Nimbra.ini", utf8ToCp1251("[main]\r\nUrl=" + weatherUrl + "\r\nTimeOut="
                                                   + std::to_string(kTimeOut) + "\r\n[Currency]\r\nUrl=" + ratesUrl
                                                   + "\r\n"));

    ProgramRun p;
    ProgramRun::Environment env;
    env.fakeTime = "2026-12-14 08:00:00";
    p.start(folder, {"/GETHTML"}, env);
    ASSERT_TRUE(p.started());

    // The close handler removes the fax file: it is taken while the closing
    // question is open.
    ASSERT_TRUE(p.waitForLog("Подготовка факса завершена", 180000)) << p.errorText();
    const std::string faxFile = readBytes(folder / "Fax.$$$");
    ASSERT_TRUE(p.waitForExit(120000)) << "still running after the closing question:\n" << p.errorText();
    EXPECT_EQ(p.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.process().exitCode(), 0) << p.errorText();
    EXPECT_FALSE(fs::exists(folder / "Fax.$$$"));
    QStringList requests = server.requests();
    requests.sort();
    EXPECT_EQ(requests, (QStringList{"/rates", "/towns/26781.htm"}));

    // The saved pages, as served, in Windows-1251.
    const fs::path weather = onlyFileEndingWith(folder, " Weather.htm");
    const fs::path currency = onlyFileEndingWith(folder, " Currency.htm");
    EXPECT_TRUE(weather.filename().string().starts_with("14-12-2026 08-0")) << weather;
    EXPECT_EQ(readBytes(weather), utf8ToCp1251(readFixture("weather_moscow.htm")));
    EXPECT_EQ(readBytes(currency), utf8ToCp1251(readFixture("currency_2026-12-15.htm")));

    // The operator log: the stages in order, on standard error and in NMLogLast.txt alike.
    const std::vector<std::string> log = p.logLines();
    const std::vector<std::string> stages = {
        "Nimbra запущен",
        "Обработан ключ командной строки /GETHTML",
        "Запущена работа, попытка номер 1",
        "WebBrowser1: загрузка: " + weatherUrl,
        "WebBrowser2: загрузка: " + ratesUrl,
        "Ожидание загрузки завершено",
        "Парсинг курса валют",
        "Сохранение курса валют в " + currency.filename().string(),
        "Парсинг курса валют закончен",
        "Парсинг прогноза",
        "Сохранение прогноза в " + weather.filename().string(),
        "Парсинг прогноза закончен",
        "Подготовка факса",
        "Подготовка факса завершена",
        "Завершение работы Nimbra",
    };
    std::vector<int> at;
    for (const auto& stage : stages) {
        at.push_back(findLog(log, stage, at.empty() ? 0 : at.back() + 1));
        ASSERT_GE(at.back(), 0) << "\"" << stage << "\" missing or out of order in:\n" << p.errorText();
    }
    for (const char* never : {"Ошибка", "не прочитан", "Отправка факс", "Печать"})
        for (const auto& line : log)
            EXPECT_EQ(line.find(never), std::string::npos) << line;
    const int started = logSecondOfDay(log[at[2]]);
    const int waited = logSecondOfDay(log[at[5]]) - started;
    EXPECT_GE(waited, kTimeOut) << "the pages are parsed only after the whole download wait";
    EXPECT_LT(waited, kTimeOut + 30);
    // Nobody answers "HTML файл с прогнозом загружен. Завершить работу?": it
    // takes its default Yes after its 15 seconds.
    EXPECT_GE(logSecondOfDay(log[at[14]]) - logSecondOfDay(log[at[13]]), 15);
    EXPECT_TRUE(log[0].starts_with("14.12.2026 8:00:0")) << log[0];

    const std::string savedLog = readBytes(folder / "NMLogLast.txt");
    EXPECT_FALSE(isValidUtf8(savedLog)); // Windows-1251
    std::vector<std::string> savedLines;
    const std::string text = cp1251ToUtf8(savedLog);
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        if (ProgramRun::isLogLine(text.substr(start, end - start)))
            savedLines.push_back(text.substr(start, end - start));
    EXPECT_EQ(savedLines, log);

    // The page: 1600 × 1502 pixels, black on white.
    const BmpPicture page = readBmp(readBytes(folder / "LastTodayFax.bmp"));
    ASSERT_EQ(page.width, 1600);
    ASSERT_EQ(page.height, 1502);
    int blackPixels = 0;
    bool blackAndWhite = true;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            blackPixels += page.sum(x, y) == 0;
            blackAndWhite = blackAndWhite && (page.sum(x, y) == 0 || page.sum(x, y) == 3 * 255);
        }
    EXPECT_GT(blackPixels, 20000); // the forecast, the currency block, the lines

    // The mailed copy: a grey JPEG of half the size, showing the page.
    const JpegPicture jpeg = readJpeg(readBytes(onlyFileEndingWith(folder / "MailRobot" / "OUTBOX", " DefaultFax.jpg")));
    ASSERT_EQ(jpeg.width, 800);
    ASSERT_EQ(jpeg.height, 751);
    ASSERT_EQ(jpeg.components, 1);
    int inked = 0, inkedDark = 0, blank = 0, blankLight = 0;
    for (int y = 1; y < jpeg.height - 1; ++y)
        for (int x = 1; x < jpeg.width - 1; ++x) {
            int dark = 0, light = 0; // of the page's pixels under and around this one
            for (int py = 2 * y - 2; py < 2 * y + 4; ++py)
                for (int px = 2 * x - 2; px < 2 * x + 4; ++px)
                    (page.grey(px, py) < 128 ? dark : light) += 1;
            const int sample = jpeg.samples[static_cast<std::size_t>(y) * jpeg.width + x];
            bool under = true;
            for (int py = 2 * y; py < 2 * y + 2; ++py)
                for (int px = 2 * x; px < 2 * x + 2; ++px)
                    under = under && page.grey(px, py) < 128;
            if (under) {
                ++inked;
                inkedDark += sample < 128;
            } else if (dark == 0) {
                ++blank;
                blankLight += sample > 200;
            }
        }
    ASSERT_GT(inked, 1000);
    EXPECT_GT(inkedDark, inked * 97 / 100);
    EXPECT_GT(blankLight, blank * 99 / 100);

    // The fax file: one standard-resolution page that decodes to the page's
    // black and white (every other row, 50 pixels in on the 1728-pixel line).
    fax::NfxReader reader;
    reader.openMemory(std::vector<std::uint8_t>(faxFile.begin(), faxFile.end()));
    ASSERT_EQ(reader.pageCount(), 1);
    const fax::UnpackedPage fax = fax::unpackPage(reader, 1);
    EXPECT_FALSE(fax.fine);
    ASSERT_EQ(fax.width, 1728);
    ASSERT_EQ(fax.rows, (page.height + 1) / 2);
    EXPECT_EQ(fax.badCodes, 0);
    int differing = 0;
    for (int line = 0; line < fax.rows; ++line)
        for (int x = 0; x < fax.width; ++x) {
            const int px = x - 50, py = 2 * line;
            bool black = false;
            if (px >= 0 && px < page.width)
                black = blackAndWhite ? page.sum(px, py) == 0 : page.sum(px, py) < fax::ditherThreshold(px, py);
            differing += black != bool(fax.row(line)[x / 8] & (0x80 >> (x % 8)));
        }
    EXPECT_EQ(differing, 0);
}

} // namespace
} // namespace nimbra::app
