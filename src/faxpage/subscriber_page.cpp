/*
 * Builds a subscriber's copy of the prepared page. The page is converted to 32-bit RGB, and the
 * currency block may be cut off the bottom. Then either the free-until stamp is written or the
 * stamp area is blanked, and last the contact line is drawn.
 */
#include "subscriber_page.h"

#include "forecast/money.h"

#include "fax_page.h"
#include "page_canvas.h"
#include "page_layout.h"

#include "common/clock.h"
#include "common/day_numbers.h"

#include <cstdio>
#include <stdexcept>

namespace nimbra::faxpage {

using namespace layout;

namespace {

// The stamp's date, "dd.mm.yyyy" ("14.12.2026").
std::string freeToText(int dayNumber)
{
    const DateTime date = fromDayNumber(dayNumber);
    return forecast::shortDateText(date.year, date.month, date.day);
}

constexpr int kStampCellHeight = 60;
// Each cell is 60 pixels high (kStampCellHeight), so the two cells are 120-180 and 170-230 and
// overlap by 10 rows.
constexpr int kStampLines[] = {120, 170}; // cell tops of "Бесплатно до" and the date

void drawFreeToStamp(QImage& page, int freeTo)
{
    PageCanvas canvas(page);
    canvas.setSize(kStampSize);
    const QString texts[] = {QStringLiteral("Бесплатно до"), qtext(freeToText(freeTo))};
    // Each text is centred across the 320-pixel stamp width and down its own 60-pixel cell.
    for (int i = 0; i < 2; ++i)
        canvas.textOut((kStampWidth - canvas.textWidth(texts[i])) / 2,
                       kStampLines[i] + (kStampCellHeight - canvas.textHeight()) / 2, texts[i]);
}

} // namespace

QImage subscriberPage(const QImage& prepared, const SubscriberVariant& subscriber, const std::string& phones, int today)
{
    if (prepared.isNull())
        throw std::invalid_argument("Нет подготовленного факса");
    // The conversion gives a separate image (implicitly shared at most), so drawing below does not
    // alter `prepared`.
    QImage page = prepared.convertToFormat(QImage::Format_RGB32);
    // The height check keeps a page no taller than the currency block from being cut to nothing.
    if (!subscriber.valuta && page.height() > kCurrencyHeight)
        page = page.copy(0, 0, page.width(), page.height() - kCurrencyHeight);

    // A stamp dated today still shows; a past date is treated like no FreeTo.
    if (subscriber.freeTo && *subscriber.freeTo >= today) {
        drawFreeToStamp(page, *subscriber.freeTo);
    } else {
        PageCanvas canvas(page);
        canvas.blank(0, kStampTop, kStampWidth, kStampBottom - kStampTop);
    }
    drawContactLine(page, phones, !subscriber.hideTel);
    return page;
}

} // namespace nimbra::faxpage
