// Draws the pictures the program brings along (resources/pictures/*.bmp):
//
//   the six row icons "Облачность.bmp" ... "Влажность.bmp", 310 x 120: a symbol
//   and the row's name, drawn at x 0 of their row, left of the first slot
//   column at x 320;
//   a picture for each common precipitation phrase ("снег.bmp", ...), 160 x 119:
//   a cloud with what falls from it and the phrase as a caption, drawn in the
//   slot's precipitation band.
//
// The fax is black and white and codes every other pixel row, so everything is
// drawn in pure black and white without anti-aliasing, with strokes at least
// three pixels thick, and saved as one-bit BMP files.
//
//   generate_pictures OUTDIR
//
// Captions and names are in Liberation Sans Bold (Debian package
// fonts-liberation2, SIL Open Font License 1.1), loaded from its file.
#include "faxpage/default_pictures.h"
#include "faxpage/page_layout.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

constexpr const char* kCaptionFontFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
constexpr int kIconWidth = 310, kIconHeight = 120;
constexpr int kNameLeft = 114; // row icons: the symbol left of it, the name from here
constexpr int kPictureWidth = 160, kPictureHeight = 119;
constexpr int kStroke = 4;
constexpr int kCaptionTop = 56; // precipitation pictures: cloud and what falls above, caption below

QString captionFamily;

QFont captionFont(int pixels)
{
    QFont font(captionFamily);
    font.setPixelSize(pixels);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setKerning(false);
    return font;
}

QPen pen(int width = kStroke)
{
    return QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A cloud: three bumps on a flat base, filling the rectangle.
QPainterPath cloudPath(const QRectF& r)
{
    const double w = r.width(), h = r.height();
    QPainterPath base, left, middle, right;
    base.addRoundedRect(QRectF(r.left(), r.top() + h * 0.45, w, h * 0.55), h * 0.27, h * 0.27);
    left.addEllipse(QRectF(r.left() + w * 0.10, r.top() + h * 0.30, w * 0.38, h * 0.62));
    middle.addEllipse(QRectF(r.left() + w * 0.30, r.top(), w * 0.46, h * 0.80));
    right.addEllipse(QRectF(r.left() + w * 0.58, r.top() + h * 0.25, w * 0.34, h * 0.60));
    return base.united(left).united(middle).united(right);
}

void drawCloud(QPainter& p, const QRectF& r)
{
    p.setPen(pen());
    p.setBrush(Qt::white);
    p.drawPath(cloudPath(r));
}

// A rain drop with its point up, its round bottom at `bottom`.
void drawDrop(QPainter& p, QPointF bottom, double size)
{
    const double r = size * 0.32;
    const QPointF centre(bottom.x(), bottom.y() - r);
    QPainterPath path;
    path.moveTo(bottom.x(), bottom.y() - size);
    path.cubicTo(bottom.x() + r * 0.3, bottom.y() - size * 0.75, centre.x() + r, centre.y() - r * 0.4, centre.x() + r,
                 centre.y());
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 0, -180);
    path.cubicTo(centre.x() - r, centre.y() - r * 0.4, bottom.x() - r * 0.3, bottom.y() - size * 0.75, bottom.x(),
                 bottom.y() - size);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(path);
}

// A snowflake: three strokes through the centre.
void drawFlake(QPainter& p, QPointF centre, double radius)
{
    p.setPen(pen(3));
    for (int i = 0; i < 3; ++i) {
        const double a = M_PI / 2 + i * M_PI / 3;
        const QPointF d(std::cos(a) * radius, std::sin(a) * radius);
        p.drawLine(centre - d, centre + d);
    }
}

// A slanted streak of heavy rain.
void drawStreak(QPainter& p, QPointF top, double length)
{
    p.setPen(pen(4));
    p.drawLine(top, top + QPointF(-length * 0.35, length));
}

// A lightning bolt hanging from `top`; hollow for a possible thunderstorm.
void drawBolt(QPainter& p, QPointF top, double height, bool hollow)
{
    const double s = height / 30.0;
    const QPointF points[] = {
        top + QPointF(4 * s, 0),   top + QPointF(-7 * s, 16 * s), top + QPointF(0, 16 * s),
        top + QPointF(-5 * s, 30 * s), top + QPointF(10 * s, 11 * s), top + QPointF(2 * s, 11 * s),
        top + QPointF(9 * s, 0),
    };
    p.setPen(hollow ? pen(3) : QPen(Qt::NoPen));
    p.setBrush(hollow ? Qt::white : Qt::black);
    p.drawPolygon(points, 7);
}

// A gust of wind: a line ending in a curl.
void drawGust(QPainter& p, QPointF start, double length, double curl)
{
    QPainterPath path;
    path.moveTo(start);
    const QPointF end = start + QPointF(length, 0);
    path.lineTo(end);
    path.arcTo(QRectF(end.x() - curl, end.y() - 2 * curl, 2 * curl, 2 * curl), -90, 250);
    p.setPen(pen());
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Words spread over lines no wider than `width`.
QStringList wrap(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.back() + QLatin1Char(' ') + word) <= width)
            lines.back() += QLatin1Char(' ') + word;
        else
            lines.append(word);
    }
    return lines;
}

// --------------------------------------------------------------- row icons

using Symbol = std::function<void(QPainter&)>; // draws into a 112 x 112 box

void cloudiness(QPainter& p)
{
    // The sun behind a cloud.
    const QPointF sun(78, 36);
    p.setPen(pen());
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(sun + QPointF(std::cos(a) * 28, std::sin(a) * 28), sun + QPointF(std::cos(a) * 38, std::sin(a) * 38));
    }
    p.setBrush(Qt::white);
    p.drawEllipse(sun, 20, 20);
    drawCloud(p, QRectF(8, 44, 92, 58));
}

void precipitation(QPainter& p)
{
    // An umbrella in the rain.
    QPainterPath canopy;
    canopy.moveTo(14, 58);
    canopy.arcTo(QRectF(14, 18, 92, 80), 180, -180);
    for (int i = 0; i < 4; ++i)
        canopy.quadTo(106 - 23 * i - 11.5, 50, 106 - 23 * (i + 1), 58);
    p.setPen(pen());
    p.setBrush(Qt::black);
    p.drawPath(canopy);
    p.setBrush(Qt::NoBrush);
    QPainterPath handle;
    handle.moveTo(60, 56);
    handle.lineTo(60, 98);
    handle.arcTo(QRectF(44, 88, 16, 18), 0, -180);
    p.drawPath(handle);
    drawDrop(p, QPointF(22, 16), 14);
    drawDrop(p, QPointF(100, 12), 12);
    drawDrop(p, QPointF(18, 96), 14);
    drawDrop(p, QPointF(98, 92), 14);
}

void temperature(QPainter& p)
{
    // A thermometer with its scale.
    p.setPen(pen());
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(46, 6, 22, 80), 11, 11);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(57, 92), 16, 16);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(53, 40, 8, 50));
    p.setPen(pen(3));
    for (int y = 20; y <= 76; y += 14)
        p.drawLine(QPointF(76, y), QPointF(y % 28 == 20 ? 92 : 86, y));
}

void wind(QPainter& p)
{
    drawGust(p, QPointF(8, 40), 70, 12);
    drawGust(p, QPointF(20, 64), 78, 10);
    drawGust(p, QPointF(8, 88), 56, 11);
}

void pressure(QPainter& p)
{
    // A barometer dial with its needle.
    const QPointF c(58, 60);
    p.setPen(pen());
    p.setBrush(Qt::white);
    p.drawEllipse(c, 50, 50);
    p.setPen(pen(3));
    for (int i = 0; i <= 8; ++i) {
        const double a = M_PI * (1.25 - i * 1.5 / 8);
        const QPointF d(std::cos(a), -std::sin(a));
        p.drawLine(c + d * 34, c + d * (i % 2 ? 40 : 44));
    }
    const double needle = M_PI * 0.32;
    p.setPen(pen(5));
    p.drawLine(c, c + QPointF(std::cos(needle) * 36, -std::sin(needle) * 36));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(c, 8, 8);
}

void humidity(QPainter& p)
{
    // A large drop with a per cent sign.
    const QPointF c(58, 72);
    const double r = 36;
    QPainterPath drop;
    drop.moveTo(58, 4);
    drop.cubicTo(64, 22, c.x() + r, c.y() - r * 0.6, c.x() + r, c.y());
    drop.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 0, -180);
    drop.cubicTo(c.x() - r, c.y() - r * 0.6, 52, 22, 58, 4);
    p.setPen(pen());
    p.setBrush(Qt::white);
    p.drawPath(drop);
    p.setFont(captionFont(40));
    p.setPen(Qt::black);
    p.drawText(QRectF(c.x() - r, c.y() - 26, 2 * r, 50), Qt::AlignCenter, QStringLiteral("%"));
}

QImage rowIcon(const QString& name, const Symbol& symbol, int nameSize)
{
    QImage image(kIconWidth, kIconHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.translate(2, 6);
    p.scale(0.92, 0.92);
    symbol(p);
    p.resetTransform();
    p.setFont(captionFont(nameSize));
    p.setPen(Qt::black);
    p.drawText(QRect(kNameLeft, 0, kIconWidth - kNameLeft, kIconHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
    return image;
}

// ------------------------------------------------------ precipitation pictures

using Fall = std::function<void(QPainter&)>; // draws below the cloud, y 36 to 60

void drops(QPainter& p, int count)
{
    for (int i = 0; i < count; ++i)
        drawDrop(p, QPointF(80 + (i - (count - 1) / 2.0) * 26, i % 2 ? 55 : 59), 17);
}

void flakes(QPainter& p, int count)
{
    for (int i = 0; i < count; ++i)
        drawFlake(p, QPointF(80 + (i - (count - 1) / 2.0) * 26, i % 2 ? 47 : 51), 8);
}

const std::map<QString, Fall>& falls()
{
    static const std::map<QString, Fall> table = {
        {QStringLiteral("небольшой дождь"), [](QPainter& p) { drops(p, 2); }},
        {QStringLiteral("дождь"), [](QPainter& p) { drops(p, 3); }},
        {QStringLiteral("сильный дождь"),
         [](QPainter& p) {
             for (int i = 0; i < 5; ++i)
                 drawStreak(p, QPointF(42 + i * 22, 40), 19);
         }},
        {QStringLiteral("небольшой снег"), [](QPainter& p) { flakes(p, 2); }},
        {QStringLiteral("снег"), [](QPainter& p) { flakes(p, 3); }},
        {QStringLiteral("сильный снег"), [](QPainter& p) { flakes(p, 5); }},
        {QStringLiteral("дождь со снегом"),
         [](QPainter& p) {
             drawDrop(p, QPointF(54, 59), 17);
             drawFlake(p, QPointF(80, 49), 8);
             drawDrop(p, QPointF(106, 59), 17);
         }},
        {QStringLiteral("гроза"), [](QPainter& p) { drawBolt(p, QPointF(78, 34), 26, false); }},
        {QStringLiteral("возм. гроза"), [](QPainter& p) { drawBolt(p, QPointF(78, 34), 26, true); }},
        {QStringLiteral("дождь, гроза"),
         [](QPainter& p) {
             drawDrop(p, QPointF(50, 59), 17);
             drawBolt(p, QPointF(80, 34), 26, false);
             drawDrop(p, QPointF(112, 59), 17);
         }},
        {QStringLiteral("снег, метель"),
         [](QPainter& p) {
             drawFlake(p, QPointF(42, 48), 8);
             drawFlake(p, QPointF(118, 48), 8);
             drawGust(p, QPointF(56, 56), 40, 8);
         }},
    };
    return table;
}

QImage precipitationPicture(const QString& phrase, const Fall& fall, int captionSize)
{
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.translate(8, 0);
    p.scale(0.9, 0.9); // the symbol in the top 54 rows
    drawCloud(p, QRectF(44, 3, 72, 32));
    fall(p);
    p.resetTransform();
    const QFont font = captionFont(captionSize);
    const QFontMetrics metrics(font);
    const QStringList lines = wrap(phrase, metrics, kPictureWidth - 4);
    p.setFont(font);
    p.setPen(Qt::black);
    const int lineHeight = metrics.height();
    int y = kCaptionTop + (kPictureHeight - kCaptionTop - lineHeight * static_cast<int>(lines.size())) / 2;
    for (const QString& line : lines) {
        p.drawText(QRect(0, y, kPictureWidth, lineHeight), Qt::AlignHCenter | Qt::AlignTop, line);
        y += lineHeight;
    }
    return image;
}

// The largest size in pixels (up to `largest`) at which every text fits `width`.
int fittingSize(const QStringList& texts, int width, int largest)
{
    for (int size = largest; size > 8; --size) {
        const QFontMetrics metrics(captionFont(size));
        bool fits = true;
        for (const QString& text : texts)
            for (const QString& word : text.split(QLatin1Char(' ')))
                fits = fits && metrics.horizontalAdvance(word) <= width;
        if (fits)
            return size;
    }
    return 8;
}

bool save(const QImage& image, const QString& folder, const QString& name)
{
    const QImage mono = image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::AvoidDither);
    const QString path = folder + QLatin1Char('/') + name;
    if (!mono.save(path, "BMP")) {
        std::fprintf(stderr, "generate_pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: generate_pictures OUTDIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kCaptionFontFile));
    if (id < 0) {
        std::fprintf(stderr, "generate_pictures: cannot load %s (package fonts-liberation2)\n", kCaptionFontFile);
        return 1;
    }
    captionFamily = QFontDatabase::applicationFontFamilies(id).front();
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    const Symbol symbols[] = {cloudiness, precipitation, temperature, wind, pressure, humidity};
    QStringList names;
    for (const auto file : nimbra::faxpage::layout::kRowIcons) {
        const QString name = QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size()));
        names.append(name.chopped(4));
    }
    const int nameSize = fittingSize(names, kIconWidth - kNameLeft - 4, 34);
    bool ok = true;
    for (int i = 0; i < names.size(); ++i)
        ok = save(rowIcon(names[i], symbols[i], nameSize), folder, names[i] + QStringLiteral(".bmp")) && ok;

    QStringList phrases;
    for (const auto phrase : nimbra::faxpage::kPrecipitationPictures)
        phrases.append(QString::fromUtf8(phrase.data(), static_cast<qsizetype>(phrase.size())));
    const int captionSize = fittingSize(phrases, kPictureWidth - 4, 27);
    for (const QString& phrase : phrases) {
        const auto fall = falls().find(phrase);
        if (fall == falls().end()) {
            std::fprintf(stderr, "generate_pictures: no drawing for \"%s\"\n", qPrintable(phrase));
            return 1;
        }
        ok = save(precipitationPicture(phrase, fall->second, captionSize), folder, phrase + QStringLiteral(".bmp")) && ok;
    }
    return ok ? 0 : 1;
}
