// nimbra-tool fax-convert: converts a picture (BMP, PNG, ...) or a text file
// into an NFX fax file with the main window's converter settings by default.
#include "command.h"

#include "faxconv/fax_converter.h"
#include "faxconv/nfx_reader.h"

#include <QImage>
#include <QPainter>

#include <cstdio>

using namespace nimbra::fax;

namespace {

unsigned number(const std::string& text, const char* option)
{
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used);
        if (used == text.size() && value <= 32768)
            return static_cast<unsigned>(value);
    } catch (const std::exception&) {
    }
    throw nimbra::tool::UsageError(std::string(option) + " needs a number from 0 to 32768");
}

// The picture as the converter reads it: 1-bit pictures stay one bit per pixel
// (1 white), everything else becomes 32-bit colour on a white background.
QImage converterImage(const QImage& loaded)
{
    if (loaded.depth() == 1) {
        QImage mono = loaded.convertToFormat(QImage::Format_Mono);
        if (qGray(mono.color(1)) < qGray(mono.color(0)))
            mono.invertPixels();
        return mono;
    }
    QImage colour(loaded.size(), QImage::Format_RGB32);
    colour.fill(Qt::white);
    QPainter painter(&colour);
    painter.drawImage(0, 0, loaded);
    painter.end();
    return colour;
}

int run(const nimbra::tool::Args& input)
{
    nimbra::tool::Args args = input;
    const bool text = nimbra::tool::takeFlag(args, "--text");
    FaxConverter converter;
    unsigned options = coDoubleWidth | coHalfHeight | coYield;
    if (nimbra::tool::takeFlag(args, "--fine"))
        converter.setResolution(FaxResolution::frHigh);
    if (nimbra::tool::takeFlag(args, "--wide"))
        converter.setWidth(FaxWidth::fwWide);
    if (nimbra::tool::takeFlag(args, "--center"))
        options |= coCenterImage;
    if (nimbra::tool::takeFlag(args, "--no-double-width"))
        options &= ~static_cast<unsigned>(coDoubleWidth);
    if (nimbra::tool::takeFlag(args, "--no-half-height"))
        options &= ~static_cast<unsigned>(coHalfHeight);
    if (nimbra::tool::takeFlag(args, "--small-font"))
        converter.setFontType(FontType::ffSmall);
    converter.setOptions(options);
    converter.setLeftMargin(number(nimbra::tool::takeOption(args, "--left", "50"), "--left"));
    converter.setTopMargin(number(nimbra::tool::takeOption(args, "--top", "0"), "--top"));
    converter.setStationId(nimbra::tool::takeOption(args, "--station"));
    nimbra::tool::expectPositional(args, 2);
    converter.setOutFileName(args[1]);

    if (text) {
        converter.setInputDocumentType(InputDocumentType::idText);
        const std::string out = converter.outFileName();
        converter.setDocumentFile(args[0]);
        converter.setOutFileName(out);
        converter.convertDocument();
    } else {
        const QImage loaded(QString::fromStdString(args[0]));
        if (loaded.isNull())
            throw std::runtime_error("cannot read the picture " + args[0]);
        const QImage image = converterImage(loaded);
        const RasterView view{image.width(), image.height(), image.depth(), image.constBits(), image.bytesPerLine()};
        converter.setInputDocumentType(InputDocumentType::idBmp);
        converter.ConvertBitmap(&view);
    }

    NfxReader reader;
    reader.open(converter.outputPath());
    std::printf("%s: %d page(s)\n", converter.outputPath().c_str(), reader.pageCount());
    return 0;
}

} // namespace

NIMBRA_TOOL_GUI_COMMAND(fax_convert, "fax-convert",
    "IMAGE OUT [--text] [--fine] [--wide] [--left PIXELS] [--top LINES] [--center] [--no-double-width] "
    "[--no-half-height] [--small-font] [--station ID]",
    "convert a picture (or with --text a Windows-1251 text file) into an NFX fax file", run)
