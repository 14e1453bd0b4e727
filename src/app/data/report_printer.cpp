#include "app/data/report_printer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

namespace nimbra::app {

namespace {

const QString kFamily = QStringLiteral("Courier New");
constexpr int kStartSize = 100;

QFont reportFont(const QString& family, int points)
{
    QFont font(family);
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(points);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

} // namespace

int fittingFontSize(const QStringList& lines, QPaintDevice& device, int pageWidth, const QString& family)
{
    int size = kStartSize;
    for (const QString& line : lines)
        while (size > 1 && QFontMetrics(reportFont(family, size), &device).horizontalAdvance(line) > pageWidth)
            --size;
    return size;
}

int printReport(QPrinter& printer, const QStringList& lines)
{
    QPainter painter;
    if (!painter.begin(&printer))
        throw PrintError("Принтер не начинает печать: отчёт не распечатан");
    const int pageWidth = printer.width();
    const int pageHeight = printer.height();
    const QFont font = reportFont(kFamily, fittingFontSize(lines, printer, pageWidth, kFamily));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font, &printer);
    const int lineHeight = metrics.height();

    int page = 1;
    auto footer = [&] {
        const QString text = QStringLiteral("PAGE %1").arg(page);
        const int x = (pageWidth - metrics.horizontalAdvance(text)) / 2;
        painter.drawText(x, pageHeight - lineHeight + metrics.ascent(), text);
    };
    int y = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        painter.drawText(0, y + metrics.ascent(), lines[i]);
        y += lineHeight + 1;
        if (i + 1 < lines.size() && y + 2 * lineHeight > pageHeight) {
            footer();
            if (!printer.newPage())
                throw PrintError("Принтер не начинает новую страницу: отчёт распечатан не полностью");
            ++page;
            y = 0;
        }
    }
    footer();
    if (!painter.end())
        throw PrintError("Принтер не завершает печать отчёта");
    return page;
}

} // namespace nimbra::app
