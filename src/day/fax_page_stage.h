// The stage "Подготовка факса" of a day's run: draws the fax page from the
// forecast heading, the phrase grid and the currency grid, saves it as
// "LastTodayFax.bmp", puts its half-size grey JPEG into the outgoing folder
// when the mail robot sends the prepared fax, shows it in the preview, converts
// it into "Fax.$$$" and, when asked to, prints the fax file.
//
// The run sequence calls DrawFaxPage() after the forecast preparation. Errors
// (a missing row icon, the converter, the printer) leave it as exceptions for
// the caller to show; a page that could not be drawn is neither saved nor
// converted. A mailed copy that cannot be written is only logged.
#pragma once

#include <QImage>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QString;

namespace nimbra::forecast {
struct ForecastState;
}

namespace nimbra::program {
class Shell;
}

namespace nimbra::day {


class FaxPageStage {
public:
    // The printer the prepared fax is printed on, its job named `jobName`
    // (the window's is the system's default printer, a PDF file in tests).
    // It throws when there is no printer.
    using PrinterFactory = std::function<std::unique_ptr<QPagedPaintDevice>(const QString& jobName)>;

    // `showPage` puts the drawn page into the window's preview.
    FaxPageStage(program::Shell& shell, const forecast::ForecastState& forecast,
                 std::function<void(const QImage&)> showPage);

    void DrawFaxPage();

    void setPrinterFactory(PrinterFactory factory) { printerFactory_ = std::move(factory); }

private:
    QImage drawPage();
    void saveMailedCopy(const QImage& page);
    void convert(const QImage& page);
    void printFax();

    program::Shell& shell_;
    const forecast::ForecastState& forecast_;
    std::function<void(const QImage&)> showPage_;
    PrinterFactory printerFactory_;
};

// The file of the whole page in the program folder.
inline constexpr const char* kLastTodayFaxFile = "LastTodayFax.bmp";

} // namespace nimbra::day
