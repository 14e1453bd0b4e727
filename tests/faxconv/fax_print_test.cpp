// Printing fax files: sheets, picture size and position, the page count kept
// for a name set twice. The printer is a PDF file, checked with poppler's
// pdfimages.
#include "faxconv/mh_encoder.h"
#include "faxconv/nfx_writer.h"
#include "faxconv/print/fax_printer.h"
#include "test_support.h"

#include "common/fax_error.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPdfWriter>

#include <cstdio>
#include <sstream>

using namespace nimbra::fax;
using faxtest::Bytes;

namespace {

QGuiApplication& application()
{
    static int argc = 1;
    static char name[] = "fax_print_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// A file of `pages` standard pages of `lines` lines with a black bar each.
void writeFax(const std::string& path, int pages, int lines)
{
    MhLineCoder coder(kStandardWidth);
    NfxWriter writer;
    writer.create(path);
    Bytes raw(216, 0);
    faxtest::paint(raw, 100, 400);
    for (int p = 0; p < pages; ++p) {
        writer.beginPage(pfLengthWords);
        for (int i = 0; i < lines; ++i) {
            const auto line = coder.codeLine(raw.data());
            writer.writeLine(line.data(), line.size());
        }
        writer.endPage();
    }
    writer.close();
}

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// "WIDTHxHEIGHT/ENCODING/PPI" of every image in a PDF, in page order
// (encoding "image" is lossless, "jpeg" is not).
std::vector<std::string> pdfImages(const std::string& pdf)
{
    std::istringstream list(run("pdfimages -list '" + pdf + "' 2>/dev/null"));
    std::vector<std::string> images;
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string page, num, type, width, height, color, comp, bpc, enc, interp, object, id, ppi;
        if (fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object >> id >> ppi
            && type == "image")
            images.push_back(width + "x" + height + "/" + enc + "/" + ppi);
    }
    return images;
}

} // namespace

TEST(FaxPrinter, EveryPageIsOneSheetAt200PixelsPerInch)
{
    application();
    faxtest::TempDir dir;
    writeFax(dir.file("Fax.$$$"), 3, 751);
    FaxPrinter printer;
    printer.setCaption("NM fax print");
    printer.setPrintScale(PrintScale::psNone);
    printer.setFileName(QString::fromStdString(dir.file("Fax.$$$")));
    EXPECT_EQ(printer.pageCount(), 3);
    EXPECT_EQ(printer.firstPage(), 1);
    EXPECT_EQ(printer.lastPage(), 3);
    EXPECT_EQ(printer.pageWidth(), 1728);

    printer.writePdf(QString::fromStdString(dir.file("fax.pdf")));
    // Three sheets, each with the page as a lossless picture of 1502 rows at 200 pixels per inch.
    EXPECT_EQ(pdfImages(dir.file("fax.pdf")),
              (std::vector<std::string>{"1728x1502/image/200", "1728x1502/image/200", "1728x1502/image/200"}));
    EXPECT_NE(run("pdfinfo '" + dir.file("fax.pdf") + "'").find("NM fax print"), std::string::npos);

    // At 600 dpi the picture covers 5184 x 4506 printer pixels from the corner;
    // a taller picture is squeezed into the sheet's height.
    EXPECT_EQ(FaxPrinter::targetRect({1728, 1502}, 600, 600, {4800, 6600}, PrintScale::psNone), QRect(0, 0, 5184, 4506));
    EXPECT_EQ(FaxPrinter::targetRect({1728, 3000}, 600, 600, {4800, 6600}, PrintScale::psNone), QRect(0, 0, 5184, 6600));
    EXPECT_EQ(FaxPrinter::targetRect({1728, 1502}, 300, 300, {2400, 3300}, PrintScale::psFitToPage), QRect(0, 0, 2400, 2086));
}

TEST(FaxPrinter, SameNameKeepsWhatWasReadAndBadFilesFail)
{
    application();
    faxtest::TempDir dir;
    const std::string path = dir.file("Fax.$$$");
    writeFax(path, 1, 10);
    FaxPrinter printer;
    printer.setFileName(QString::fromStdString(path));
    ASSERT_EQ(printer.pageCount(), 1);
    writeFax(path, 3, 10);
    printer.setFileName(QString::fromStdString(path));
    EXPECT_EQ(printer.pageCount(), 1);

    faxtest::writeFile(dir.file("bad.nfx"), Bytes(100, 'x'));
    try {
        printer.setFileName(QString::fromStdString(dir.file("bad.nfx")));
        FAIL() << "accepted";
    } catch (const FaxError& e) {
        EXPECT_EQ(e.code(), ecFaxBadFormat);
    }

    // A page that decodes to no lines cannot be printed.
    NfxWriter writer;
    writer.create(dir.file("empty.nfx"));
    writer.beginPage(pfLengthWords);
    writer.endPage();
    writer.close();
    FaxPrinter empty;
    empty.setFileName(QString::fromStdString(dir.file("empty.nfx")));
    QPdfWriter pdf(QString::fromStdString(dir.file("empty.pdf")));
    try {
        empty.printFaxFile(pdf);
        FAIL() << "printed";
    } catch (const FaxError& e) {
        EXPECT_EQ(e.code(), ecCreateBitmapFailed);
    }
}
