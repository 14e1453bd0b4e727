/*
 * Wraps a QPainter over a page image with antialiasing off and a black pen, so drawing stays pure
 * black and white. Every size change reloads the page font through pageFont. Texts are placed by
 * their top left corner rather than by Qt's baseline.
 */
#include "page_canvas.h"

#include "page_font.h"

#include <QFontMetrics>

namespace nimbra::faxpage {

PageCanvas::PageCanvas(QImage& page) : painter_(&page)
{
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    painter_.setPen(Qt::black);
    // Sets a font at once so that measuring works even before the first setSize call.
    setSize(1);
}

void PageCanvas::setSize(int points)
{
    painter_.setFont(pageFont(points));
}

int PageCanvas::textWidth(const QString& text) const
{
    return painter_.fontMetrics().horizontalAdvance(text);
}

int PageCanvas::textHeight() const
{
    const QFontMetrics metrics = painter_.fontMetrics();
    // Leading is left out, so this is exactly the height of the white box that textOut clears.
    return metrics.ascent() + metrics.descent();
}

void PageCanvas::textOut(int x, int y, const QString& text)
{
    if (text.isEmpty())
        return;
    const QFontMetrics metrics = painter_.fontMetrics();
    // The white box wipes whatever was drawn there before, and drawText takes a baseline, hence
    // the added ascent.
    painter_.fillRect(x, y, metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent(), Qt::white);
    painter_.drawText(x, y + metrics.ascent(), text);
}

void PageCanvas::blank(int x, int y, int width, int height)
{
    // A zero or negative width or height draws nothing.
    if (width > 0 && height > 0)
        painter_.fillRect(x, y, width, height, Qt::white);
}

void PageCanvas::fill(int x, int y, int width, int height)
{
    if (width > 0 && height > 0)
        painter_.fillRect(x, y, width, height, Qt::black);
}

void PageCanvas::drawPicture(int x, int y, const QImage& picture)
{
    painter_.drawImage(x, y, picture);
}

void PageCanvas::clipTo(int x, int y, int width, int height)
{
    painter_.setClipRect(x, y, width, height);
}

void PageCanvas::unclip()
{
    painter_.setClipping(false);
}

} // namespace nimbra::faxpage
