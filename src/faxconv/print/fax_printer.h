// FaxPrinter: prints an NFX fax file, one sheet per page, every page decoded
// back into a picture at 200 pixels per inch (standard-resolution lines taken
// twice). Errors throw FaxError (file and decoding) or std::runtime_error
// (the device refuses a sheet).
//
// The sheets go to any paged device: a PDF file here, the system's printer in
// the window (a QPrinter is one too), so that this library needs Qt Gui only.
//
//   FaxPrinter printer;
//   printer.setFileName("Fax.$$$");
//   printer.writePdf("fax.pdf");            // or printer.printFaxFile(qprinter)
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QPagedPaintDevice;

namespace nimbra::fax {

enum class PrintScale { psNone, psFitToPage };

class FaxPrinter {
public:
    // Title of the print job.
    QString caption() const { return caption_; }
    void setCaption(const QString& caption) { caption_ = caption; }
    PrintScale printScale() const { return printScale_; }
    void setPrintScale(PrintScale scale) { printScale_ = scale; }

    QString fileName() const { return fileName_; }
    // A new name reads the file's page count and the first page's width at
    // once (FaxError for a file that is not an NFX file); the same name again
    // reads nothing.
    void setFileName(const QString& fileName);

    int pageCount() const { return pageCount_; }
    int firstPage() const { return firstPage_; }
    int lastPage() const { return lastPage_; }
    int pageWidth() const { return pageWidth_; }

    // Prints every page on `sheets`, one sheet each. The caller names the job
    // (QPrinter::setDocName, QPdfWriter::setTitle) before.
    void printFaxFile(QPagedPaintDevice& sheets);
    // Prints every page into a PDF file at printer resolution, titled with the caption.
    void writePdf(const QString& pdfFile);

    // Where a picture lands on a sheet of `printable` size (device pixels) at
    // the printer's resolution: the top left corner, 200 pixels per inch, with
    // psNone squeezed to the sheet height; with psFitToPage as large as fits
    // with the picture's proportions.
    static QRect targetRect(QSize picture, int dpiX, int dpiY, QSize printable, PrintScale scale);

private:
    QString caption_ = QStringLiteral("Fax");
    PrintScale printScale_ = PrintScale::psFitToPage;
    QString fileName_;
    int pageCount_ = 0;
    int firstPage_ = 0;
    int lastPage_ = 0;
    int pageWidth_ = 1728;
};

} // namespace nimbra::fax
