#include "fax_printer.h"

#include "fax_image.h"

#include "faxconv/nfx_reader.h"

#include <QCoreApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <stdexcept>

namespace nimbra::fax {

namespace {

// The resolution of a PDF file, as a printer's high resolution.
constexpr int kPrinterDpi = 1200;

NfxReader openReader(const QString& fileName)
{
    NfxReader reader;
    reader.open(fileName.toStdString());
    return reader;
}

} // namespace

void FaxPrinter::setFileName(const QString& fileName)
{
    if (fileName == fileName_)
        return;
    fileName_ = fileName;
    pageCount_ = firstPage_ = lastPage_ = 0;
    pageWidth_ = kStandardWidth;
    if (fileName.isEmpty())
        return;
    NfxReader reader = openReader(fileName);
    pageCount_ = reader.pageCount();
    firstPage_ = pageCount_ > 0 ? 1 : 0;
    lastPage_ = pageCount_;
    if (pageCount_ > 0)
        pageWidth_ = reader.locatePage(1).width();
}

QRect FaxPrinter::targetRect(QSize picture, int dpiX, int dpiY, QSize printable, PrintScale scale)
{
    if (scale == PrintScale::psFitToPage) {
        const QSize fitted = picture.scaled(printable, Qt::KeepAspectRatio);
        return {QPoint(0, 0), fitted};
    }
    const int width = static_cast<int>(static_cast<long long>(picture.width()) * dpiX / 200);
    const int height = static_cast<int>(std::min<long long>(static_cast<long long>(picture.height()) * dpiY / 200,
                                                            printable.height()));
    return {0, 0, width, height};
}

void FaxPrinter::printFaxFile(QPagedPaintDevice& sheets)
{
    if (fileName_.isEmpty() || pageCount_ == 0)
        return;
    NfxReader reader = openReader(fileName_);
    QPainter painter;
    if (!painter.begin(&sheets))
        throw std::runtime_error("the printer does not start the job");
    painter.setRenderHint(QPainter::LosslessImageRendering);
    // A paged device's logical resolution is its printer resolution.
    const int dpiX = sheets.logicalDpiX();
    const int dpiY = sheets.logicalDpiY();
    const QRect printable = sheets.pageLayout().paintRectPixels(dpiY);
    for (int page = firstPage_; page <= lastPage_; ++page) {
        if (page > firstPage_ && !sheets.newPage())
            throw std::runtime_error("the printer does not start a new sheet");
        const QImage image = decodePageImage(reader, page, true);
        painter.drawImage(targetRect(image.size(), dpiX, dpiY, printable.size(), printScale_), image);
        QCoreApplication::processEvents();
    }
    painter.end();
}

void FaxPrinter::writePdf(const QString& pdfFile)
{
    QPdfWriter pdf(pdfFile);
    pdf.setResolution(kPrinterDpi);
    pdf.setTitle(caption_);
    printFaxFile(pdf);
}

} // namespace nimbra::fax
