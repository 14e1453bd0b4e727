#include "fax_page_stage.h"

#include "common/file_stamp.h"
#include "faxconv/print/fax_printer.h"
#include "faxpage/fax_page.h"
#include "faxpage/grey_jpeg.h"
#include "faxpage/half_size_copy.h"
#include "faxpage/info_line.h"
#include "faxpage/page_conversion.h"
#include "forecast/forecast_stages.h"
#include "program/program_folder.h"
#include "program/questions.h"
#include "program/run_state.h"
#include "program/settings.h"
#include "program/shell.h"

#include <QPagedPaintDevice>

#include <stdexcept>

namespace nimbra::day {

using program::Answer;
using program::Settings;
using program::Shell;
using program::StageItem;
namespace questions = program::questions;

namespace {

constexpr const char* kStageText = "Подготовка факса";
constexpr int kMailedJpegQuality = 80;

} // namespace

FaxPageStage::FaxPageStage(Shell& shell, const forecast::ForecastState& forecast,
                           std::function<void(const QImage&)> showPage)
    : shell_(shell), forecast_(forecast), showPage_(std::move(showPage))
{
}

void FaxPageStage::DrawFaxPage()
{
    shell_.setStage(kStageText);
    shell_.processPendingEvents();
    shell_.writeLog(kStageText);

    const QImage page = drawPage();
    const std::filesystem::path bmp = shell_.folder().file(kLastTodayFaxFile);
    if (!page.save(QString::fromStdString(bmp.string()), "BMP"))
        throw std::runtime_error("Не удалось сохранить " + bmp.string());
    if (shell_.settings().mailRobot.SendFax)
        saveMailedCopy(page);

    showPage_(page);
    shell_.processPendingEvents();

    convert(page);
    const Settings& settings = shell_.settings();
    if (!shell_.runState().GetHtmlSwitch && settings.misc.PrintFax
        && shell_.AskTimed(questions::PrintFax) == Answer::Yes) {
        shell_.writeLog("Печать подготовленного факса");
        printFax();
    }

    shell_.tickStage(StageItem::PrepareFax);
    shell_.writeLog("Подготовка факса завершена");
}

// The page of the day's data; the information line moves on once the page is drawn.
QImage FaxPageStage::drawPage()
{
    Settings& settings = shell_.settings();
    const faxpage::InfoLineChoice info =
        faxpage::chooseInfoLine(settings.misc.InfoLines, settings.misc.CurrInfoLine, shell_.runState().GetHtmlSwitch);
    const faxpage::PageContent content{forecast_.heading.text(), forecast_.phraseGrid, forecast_.currencyGrid,
                                       info.line, settings.misc.Phones, settings.misc.Copyright};
    QImage page = faxpage::drawFaxPage(content, shell_.folder().root());
    if (info.next != settings.misc.CurrInfoLine) {
        settings.misc.CurrInfoLine = info.next;
        shell_.settingsChanged();
    }
    return page;
}

void FaxPageStage::saveMailedCopy(const QImage& page)
{
    const std::filesystem::path file = shell_.folder().outbox() / (fileStamp() + " DefaultFax.jpg");
    // The copy only goes out by mail: a day's faxes do not wait on it.
    try {
        faxpage::saveGreyJpeg(faxpage::halfSizeCopy(page), file, kMailedJpegQuality);
    } catch (const std::exception& e) {
        shell_.writeLog(e.what());
    }
}

void FaxPageStage::convert(const QImage& page)
{
    faxpage::convertPageToFile(page, shell_.folder().faxFile(), [this] { shell_.processPendingEvents(); });
}

// One page, no header or footer, at its own scale.
void FaxPageStage::printFax()
{
    fax::FaxPrinter printer;
    printer.setPrintScale(fax::PrintScale::psNone);
    printer.setFileName(QString::fromStdString(shell_.folder().faxFile().string()));
    if (!printerFactory_)
        throw std::logic_error("the fax page stage has no printer");
    const std::unique_ptr<QPagedPaintDevice> target = printerFactory_(printer.caption());
    printer.printFaxFile(*target);
}

} // namespace nimbra::day
