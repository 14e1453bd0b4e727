// Drawing on a page the way the layout measures it: texts written from their
// top left corner on a white background, widths and heights of the current
// font, sizes in points. Used by the page, the contact line and the
// subscriber's stamp.
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>

#include <string>

namespace nimbra::faxpage {

class PageCanvas {
public:
    explicit PageCanvas(QImage& page);

    // Sets the font size in points (the font is always the page font).
    void setSize(int points);

    int textWidth(const QString& text) const;
    // The height of a line of the current font, whatever the text.
    int textHeight() const;
    // Writes `text` with its top left corner at (x, y) on a white background
    // as wide as the text and as high as a line. An empty text draws nothing.
    void textOut(int x, int y, const QString& text);

    // A white rectangle.
    void blank(int x, int y, int width, int height);
    // A black rectangle (lines of a given pen width are drawn as these).
    void fill(int x, int y, int width, int height);
    void drawPicture(int x, int y, const QImage& picture);

    // Limits further drawing to a rectangle, until unclip().
    void clipTo(int x, int y, int width, int height);
    void unclip();


private:
    QPainter painter_;
};

// UTF-8 to QString.
inline QString qtext(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace nimbra::faxpage
