#include "fax_page.h"

#include "page_canvas.h"
#include "page_layout.h"

namespace nimbra::faxpage {

namespace fs = std::filesystem;
using namespace layout;

namespace {

// Titles never grow past this size, whatever the font reports.
constexpr int kLargestTitleSize = 400;

QImage readPicture(const fs::path& file, bool mustExist)
{
    const QString name = QString::fromStdString(file.string());
    if (mustExist && !fs::exists(file))
        throw PictureError("Нет файла рисунка " + file.string());
    QImage picture;
    if (!picture.load(name))
        throw PictureError("Не удалось прочитать рисунок " + file.string());
    return picture;
}

// Centred in a band: start + (band - length) / 2, the division truncating
// toward zero (a text wider than its band starts left of it).
int centred(int start, int band, int length)
{
    return start + (band - length) / 2;
}

void textCentredInColumn(PageCanvas& canvas, int column, int top, int bandHeight, const std::string& text)
{
    const QString q = qtext(text);
    canvas.textOut(centred(slotLeft(column), kSlotWidth, canvas.textWidth(q)),
                   centred(top, bandHeight, canvas.textHeight()), q);
}

// The largest size at which the heading is under the limits: what raising the
// size one by one from 1 while it fits, then taking one back, gives. Height
// and width grow with the size, so the first size that does not fit is found
// by halving the range (each size tried costs a font at that size).
int titleSize(PageCanvas& canvas, const QString& heading)
{
    const auto fits = [&](int size) {
        canvas.setSize(size);
        return canvas.textHeight() < kTitleHeightLimit && canvas.textWidth(heading) < kPageWidth;
    };
    int fitting = 1;                 // fits, or is the smallest size
    int tooLarge = kLargestTitleSize; // does not fit, or is the ceiling
    while (tooLarge - fitting > 1) {
        const int middle = (fitting + tooLarge) / 2;
        (fits(middle) ? fitting : tooLarge) = middle;
    }
    return fitting;
}

void drawTitle(PageCanvas& canvas, const std::string& heading)
{
    const QString text = qtext(heading);
    canvas.setSize(titleSize(canvas, text));
    canvas.textOut(0, 0, text);
}

void drawRowIcons(PageCanvas& canvas, const fs::path& folder)
{
    int row = 1;
    for (const auto name : kRowIcons)
        canvas.drawPicture(0, rowTop(row++), readPicture(folder / std::string(name), true));
}

void drawInfoLine(PageCanvas& canvas, const std::string& line)
{
    canvas.setSize(kTextSize);
    const QString text = qtext(line);
    const int width = canvas.textWidth(text);
    canvas.textOut(width <= kPageWidth ? (kInfoLineCentre - width) / 2 : kLongInfoLineX, kInfoLineY, text);
}

void contactLine(PageCanvas& canvas, const std::string& phones, bool show)
{
    canvas.setSize(kTextSize);
    const QString text = qtext(phones);
    canvas.blank(0, kContactY, canvas.textWidth(text), text.isEmpty() ? 0 : canvas.textHeight());
    if (show)
        canvas.textOut(0, kContactY, text);
}

void drawSlotLabel(PageCanvas& canvas, int column, const std::string& label)
{
    canvas.setSize(kTextSize);
    const SplitText parts = splitAtFirstBlank(label);
    textCentredInColumn(canvas, column, kLabelTop, kLabelHalf, parts.first);
    textCentredInColumn(canvas, column, kLabelTop + kLabelHalf, kLabelHalf, parts.rest);
}

// Rows 1 to 5: two lines when the phrase has a blank, else one in the middle.
void drawPhrase(PageCanvas& canvas, int column, int row, const std::string& phrase)
{
    canvas.setSize(row == 3 ? kTemperatureSize : kTextSize);
    const int top = rowTop(row);
    const SplitText parts = splitAtFirstBlank(phrase);
    if (!parts.hasBlank) {
        textCentredInColumn(canvas, column, top, kRowHeight, phrase);
        return;
    }
    textCentredInColumn(canvas, column, top, kRowHeight / 2, parts.first);
    textCentredInColumn(canvas, column, top + kRowHeight / 2, kRowHeight / 2, parts.rest);
}

void drawMorningMark(PageCanvas& canvas, int column)
{
    for (int y = kDashFirst; y <= kDashLast; y += kDashStep)
        canvas.fill(slotLeft(column) - kMarkPen / 2, y, kMarkPen, kDashLength);
}

void drawSlotColumn(PageCanvas& canvas, int column, const forecast::StringGrid& phrases, const fs::path& folder)
{
    const std::string& label = phrases.cell(column, 0);
    drawSlotLabel(canvas, column, label);
    for (int row = 1; row <= 5; ++row) {
        const std::string& phrase = phrases.cell(column, row);
        if (row == 2) {
            const auto picture = precipitationPicture(folder, phrase);
            if (picture && fs::exists(*picture)) {
                canvas.drawPicture(slotLeft(column), rowTop(row) + kPicturePadding, readPicture(*picture, false));
                continue;
            }
        }
        drawPhrase(canvas, column, row, phrase);
    }
    canvas.setSize(kTextSize);
    textCentredInColumn(canvas, column, rowTop(6), kRowHeight, phrases.cell(column, 6));
    if (column >= 2 && label.find("утро") != std::string::npos)
        drawMorningMark(canvas, column);
}

void drawRightsLine(PageCanvas& canvas, const std::string& copyright)
{
    if (copyright.empty())
        return;
    canvas.setSize(kTextSize);
    const QString text = qtext(copyright);
    canvas.textOut(kRightsEnd - canvas.textWidth(text), kContactY, text);
}

void drawCurrencyBlock(PageCanvas& canvas, const forecast::StringGrid& currency)
{
    canvas.fill(0, kSeparatorY - kMarkPen / 2, kPageWidth, kMarkPen);
    canvas.setSize(kTextSize);
    const QString heading = QStringLiteral("Курсы валют, установленные ЦБРФ на ") + qtext(currency.cell(0, 0))
                            + QStringLiteral(" :");
    canvas.textOut(centred(0, kPageWidth, canvas.textWidth(heading)), kCurrencyHeadingY, heading);
    for (int n = 1; n <= 5; ++n) {
        const int y = kCurrencyHeadingY + kCurrencyRowStep * n;
        const QString units = qtext(currency.cell(0, n));
        canvas.textOut(kUnitsEnd - canvas.textWidth(units), y, units);
        canvas.textOut(kNameX, y, qtext(currency.cell(2, n)));
        canvas.textOut(kRateX, y, qtext(currency.cell(3, n)));
        canvas.textOut(kChangeX, y, qtext(currency.cell(5, n)));
    }
    if (!currency.cell(4, 0).empty()) {
        const QString line = QStringLiteral("(в сравнении с курсами на ") + qtext(currency.cell(4, 0))
                             + QStringLiteral(")");
        canvas.textOut(kPageWidth - canvas.textWidth(line), kComparisonY, line);
    }
}

} // namespace

int titleFontSize(const std::string& heading)
{
    QImage scratch(1, 1, QImage::Format_RGB32);
    PageCanvas canvas(scratch);
    return titleSize(canvas, qtext(heading));
}

SplitText splitAtFirstBlank(const std::string& text)
{
    const size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return {false, {}, text};
    return {true, text.substr(0, blank), text.substr(blank + 1)};
}

std::optional<fs::path> precipitationPicture(const fs::path& pictureFolder, const std::string& phrase)
{
    // The phrase comes from a downloaded page: it may name a file of the
    // folder, never one elsewhere.
    if (phrase.find('/') != std::string::npos || phrase.find('\\') != std::string::npos
        || phrase.find('\0') != std::string::npos)
        return std::nullopt;
    return pictureFolder / (phrase + ".bmp");
}

QImage drawFaxPage(const PageContent& content, const fs::path& pictureFolder)
{
    QImage page(kPageWidth, kPageHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    PageCanvas canvas(page);

    // The weather part is drawn on its own 1080 rows: nothing spills into the
    // currency block below.
    canvas.clipTo(0, 0, kPageWidth, kWeatherHeight);
    drawTitle(canvas, content.heading);
    drawRowIcons(canvas, pictureFolder);
    if (content.infoLine)
        drawInfoLine(canvas, *content.infoLine);
    contactLine(canvas, content.phones, true);
    for (int column = 1; column <= 8; ++column)
        drawSlotColumn(canvas, column, content.phrases, pictureFolder);
    drawRightsLine(canvas, content.copyright);
    canvas.unclip();

    drawCurrencyBlock(canvas, content.currency);
    return page;
}

void drawContactLine(QImage& page, const std::string& phones, bool show)
{
    PageCanvas canvas(page);
    contactLine(canvas, phones, show);
}

} // namespace nimbra::faxpage
