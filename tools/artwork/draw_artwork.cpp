// Draws every picture of the program's resource tree with QPainter, so the
// artwork is made here and can be drawn again after a change:
//   draw-artwork <resources folder>
// Pictures that carry words are drawn once per language with a font that has
// the script's glyphs; names, faces and sizes are the ones the windows expect.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Which state of a button a picture shows; faceColour, buttonFace, outlineFace, linkFace and
// drawCloseButton each branch on it to pick colours, offsets or underlines.
enum class Face { Normal, Hover, Pressed, Disabled };

// Pairs a face with the text placed between a picture's base name and ".png"; Normal's empty
// suffix yields the bare name, so "P_Login" becomes P_Login.png, P_Login-on.png and so on.
struct FaceInfo {
    Face face;
    const char* suffix;
};

// Three faces for pictures that have no disabled state; kFourFaces adds the "-x" disabled picture
// for buttons that can be switched off.
const FaceInfo kThreeFaces[] = {{Face::Normal, ""}, {Face::Hover, "-on"}, {Face::Pressed, "-down"}};
const FaceInfo kFourFaces[] = {
    {Face::Normal, ""}, {Face::Hover, "-on"}, {Face::Pressed, "-down"}, {Face::Disabled, "-x"}};

// The code serves both as the subfolder under the root and as the key wordsFor matches; the family
// is handed to every text drawing of that language so the script's glyphs are available.
struct Language {
    QString code;
    QString family;
};

// Shared palette: the two navy tones are the ends of every header gradient, teal is the default
// accent, ink colours dark text and paper fills the light panels.
const QColor kNavy(0x10, 0x2a, 0x43);
const QColor kNavyLight(0x1c, 0x4e, 0x75);
const QColor kTeal(0x1a, 0xa5, 0x9a);
const QColor kInk(0x22, 0x2e, 0x3a);
const QColor kPaper(0xf3, 0xf6, 0xf9);

// Counted up by save and printed by main when all drawing is done.
int g_written = 0;
// Set once by main before any drawing; save prefixes every relative path with it, so nothing may
// be saved before main assigns it.
QString g_root;

QImage canvas(int w, int h)
{
    // A QImage's pixels are not cleared on construction, so the transparent fill is what leaves
    // every unpainted area see-through in the saved PNG.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void save(const QImage& image, const QString& relative)
{
    const QString path = g_root + QLatin1Char('/') + relative;
    // Parent folders are created on demand, so a language subfolder or layout/ appears with its
    // first picture.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A failed write ends the whole run with status 1, so a run that finishes and prints its count
    // has written every picture it drew.
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    ++g_written;
}

// The largest font of the family, at most startPx high, whose text fits the box.
QFont fittingFont(const QString& family, const QString& text, qreal maxWidth, qreal maxHeight, qreal startPx,
                  bool bold)
{
    // Steps down by half a pixel while setPixelSize takes an int, so most whole sizes are tried
    // twice; for a 40-high button the start is 24, then 23.5 truncates to 23, and so on. The
    // height test allows 2 px over the box. If nothing fits by 6 px, the 6 px font is returned
    // even if the text still overflows.
    QFont font(family);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    for (qreal px = startPx; px >= 6; px -= 0.5) {
        font.setPixelSize(int(px));
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(text) <= maxWidth && metrics.height() <= maxHeight + 2)
            return font;
    }
    font.setPixelSize(6);
    return font;
}

// Picks the font with fittingFont and then places the text by its measured ink instead of relying
// on drawText's alignment; an empty text measures zero wide, fits at the start size and draws
// nothing.
void drawCentredText(QPainter& p, const QRectF& box, const QString& text, const QString& family, qreal startPx,
                     bool bold, const QColor& colour)
{
    const QFont font = fittingFont(family, text, box.width(), box.height(), startPx, bold);
    p.setFont(font);
    p.setPen(colour);
    // Centred on the glyphs themselves: CJK fonts carry tall ascents that would
    // push their text below the middle. Latin text centres on its capitals.
    const QFontMetricsF metrics(font);
    // Any character at or above U+0250, past the extended Latin blocks, makes the text count as
    // non-Latin; an empty text stays Latin.
    bool latin = true;
    for (const QChar c : text)
        latin = latin && c.unicode() < 0x0250;
    // Non-Latin text is measured on its own glyphs; Latin text uses a capital H so that words with
    // and without descenders sit at the same height.
    const QRectF ink = metrics.tightBoundingRect(latin ? QStringLiteral("H") : text);
    // The ink rectangle is relative to the baseline, with top negative. If H spans -10 to 0 and
    // the box centre is at y 20, the baseline lands at 25, which puts the ink's middle at 20.
    const qreal baseline = box.center().y() - (ink.top() + ink.bottom()) / 2;
    // Horizontal centring uses the advance width, not the ink, so side bearings count as part of
    // the text.
    const qreal left = box.center().x() - metrics.horizontalAdvance(text) / 2;
    p.drawText(QPointF(left, baseline), text);
}

struct ButtonColours {
    QColor base;
    QColor text;
};

// lighter(118) raises brightness by 18 percent and darker(125) divides it by 1.25; the disabled
// grey ignores the base, so every disabled button looks alike whatever its colour.
QColor faceColour(const QColor& base, Face face)
{
    switch (face) {
    case Face::Hover: return base.lighter(118);
    case Face::Pressed: return base.darker(125);
    case Face::Disabled: return QColor(0xa9, 0xb2, 0xba);
    case Face::Normal: break;
    }
    return base;
}

// A rounded, slightly raised button face with its label.
QImage buttonFace(int w, int h, const QString& text, const QString& family, const ButtonColours& colours, Face face,
                  qreal radius = 4)
{
    // The 1 px outline is 35 percent darker than the face colour, and the fill is a vertical
    // gradient over it. The label goes into a box inset by the padding, so the rounded corners
    // keep it clear of the edge.
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor base = faceColour(colours.base, face);
    QLinearGradient fill(0, 0, 0, h);
    // Pressed reverses the light, darker at the top and lighter at the bottom, so the face looks
    // sunk instead of raised.
    fill.setColorAt(0, face == Face::Pressed ? base : base.lighter(110));
    fill.setColorAt(1, face == Face::Pressed ? base.lighter(108) : base.darker(108));
    // The half-pixel inset puts the 1 px pen on pixel centres, which keeps the outline crisp and
    // inside the image.
    const QRectF body(0.5, 0.5, w - 1, h - 1);
    p.setPen(QPen(base.darker(135), 1));
    p.setBrush(fill);
    p.drawRoundedRect(body, radius, radius);
    // Pressed moves the label down one pixel along with the sunk look.
    const qreal shift = face == Face::Pressed ? 1 : 0;
    const QColor ink = face == Face::Disabled ? QColor(0xee, 0xf1, 0xf4) : colours.text;
    // Small buttons keep their words readable with a regular weight and less margin.
    const bool small = w < 100;
    const qreal pad = small ? 3 : 6;
    // Start size is 60 percent of the height. A 79x25 logout button is small: pad 3, text box 73
    // wide, starting at 15 px in regular weight; a 192x26 button gets pad 6 and bold.
    drawCentredText(p, QRectF(pad, shift, w - 2 * pad, h), text, family, h * 0.6, !small, ink);
    return image;
}

// A flat, outlined switch drawn on the dark login background.
QImage outlineFace(int w, int h, const QString& text, const QString& family, Face face)
{
    // A translucent pill, a drawn globe at the left and a white label to its right, all in white
    // tones for the dark background.
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Alpha 46 for hover, 80 for pressed and 18 for any other face.
    QColor fill(255, 255, 255, face == Face::Hover ? 46 : face == Face::Pressed ? 80 : 18);
    p.setPen(QPen(QColor(255, 255, 255, 190), 1));
    p.setBrush(fill);
    // A radius of half the height makes both ends fully round.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), h / 2.0, h / 2.0);
    // A small globe mark on the left.
    const QPointF c(h / 2.0 + 2, h / 2.0);
    const qreal r = h * 0.28;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.2));
    p.drawEllipse(c, r, r);
    // The narrow inner ellipse and the horizontal line give the meridian and equator.
    p.drawEllipse(c, r * 0.45, r);
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    // The text box starts at x = h, past the globe, and leaves an 8 px right margin; at 193x28 it
    // is 157 wide, starting at 14 px.
    drawCentredText(p, QRectF(h, face == Face::Pressed ? 1 : 0, w - h - 8, h), text, family, h * 0.5, false,
                    Qt::white);
    return image;
}

// The placeholder picture of an empty input field: a small symbol and a grey word.
QImage placeholder(int w, int h, const QString& text, const QString& family, bool envelope)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Unlike the other pictures this one is opaque white, filling the field it stands for.
    p.fillRect(image.rect(), Qt::white);
    const QColor grey(0x8a, 0x95, 0xa1);
    p.setPen(QPen(grey, 1.3));
    p.setBrush(Qt::NoBrush);
    if (envelope) {
        // The envelope's flap is two lines from the top corners meeting one pixel below the
        // centre.
        const QRectF env(6, 7, 16, 11);
        p.drawRect(env);
        p.drawLine(env.topLeft(), env.center() + QPointF(0, 1));
        p.drawLine(env.topRight(), env.center() + QPointF(0, 1));
    } else {
        p.drawRoundedRect(QRectF(7, 11, 14, 9), 1.5, 1.5);
        // Qt angles are in sixteenths of a degree; 0 to 180 degrees draws the upper half arc as
        // the padlock's shackle above its body.
        p.drawArc(QRectF(9.5, 5, 9, 11), 0, 180 * 16);
    }
    // The symbol takes the first 30 px; the text may use the width after that, with a few pixels
    // spare, starting at 13 px.
    const QFont font = fittingFont(family, text, w - 36, h - 4, 13, false);
    p.setFont(font);
    p.setPen(grey);
    p.drawText(QRectF(30, 0, w - 34, h), Qt::AlignVCenter | Qt::AlignLeft, text);
    return image;
}

// The region picture: a badge with a mark and the region's name.
QImage regionBadge(int w, int h, const QString& text, const QString& family, bool china)
{
    // A faint white rounded card with a 6 px coloured strip on its left edge; the name is fitted
    // bold into the space to the right of the strip.
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The China badge has a red strip; any other uses teal.
    const QColor accent = china ? QColor(0xe0, 0x4b, 0x3a) : kTeal;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawRoundedRect(QRectF(0, 0, w, h), 8, 8);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(0, 0, 6, h), 3, 3);
    drawCentredText(p, QRectF(12, 4, w - 18, h - 8), text, family, 20, true, Qt::white);
    return image;
}

// A link-like text picture (kept in the tree for completeness; no window shows it).
QImage linkFace(int w, int h, const QString& text, const QString& family, Face face)
{
    // Only the text colour and an underline vary with the face; no background is drawn, so the
    // picture stays transparent around the words.
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink = face == Face::Hover ? kTeal.lighter(120) : face == Face::Pressed ? kTeal.darker(130) : kTeal;
    const QFont font = fittingFont(family, text, w - 2, h - 2, 13, false);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, text);
    // Non-normal faces get an underline 3 px above the bottom, as wide as the text's advance and
    // centred to match Qt::AlignCenter.
    if (face != Face::Normal) {
        const qreal width = QFontMetricsF(font).horizontalAdvance(text);
        p.drawLine(QPointF((w - width) / 2, h - 3), QPointF((w + width) / 2, h - 3));
    }
    return image;
}

// Draws layers from the outermost (i = margin) inward, each more opaque; with margin 10 the alphas
// run from 6 up to 24 and overlap, so the shadow darkens toward the panel. The caller must paint
// the panel itself afterwards, over the shadow. The pen is left as NoPen.
void drawShadowedPanel(QPainter& p, const QRectF& panel, qreal radius, int margin)
{
    p.setPen(Qt::NoPen);
    for (int i = margin; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 6 + (margin - i) * 2));
        // Left and top move in by i/2 while right and bottom grow by i, so the shadow falls down
        // and to the right.
        p.drawRoundedRect(panel.adjusted(i * 0.5, i * 0.5, i, i), radius + i, radius + i);
    }
}

// The two words share one pixel size: the first in bold and the colour given, the second in
// regular weight and a light teal. The point is the baseline start of the first word.
void drawBrand(QPainter& p, const QPointF& at, qreal px, const QColor& colour)
{
    QFont bold(QStringLiteral("DejaVu Sans"));
    bold.setPixelSize(int(px));
    bold.setBold(true);
    QFont light(QStringLiteral("DejaVu Sans"));
    light.setPixelSize(int(px));
    p.setFont(bold);
    p.setPen(colour);
    p.drawText(at, QStringLiteral("Quorva"));
    // The measured width includes a trailing space, so the second word starts one bold space after
    // the first.
    const qreal width = QFontMetricsF(bold).horizontalAdvance(QStringLiteral("Quorva "));
    p.setFont(light);
    p.setPen(kTeal.lighter(130));
    p.drawText(at + QPointF(width, 0), QStringLiteral("CONNECT"));
}

// Chooses which outline drawDevice paints.
enum class Shape { RoundWatch, SquareWatch, Band };

// One main-window background: the file under layout/, the name printed beside the device, its
// outline and its accent colour.
struct Model {
    QString file;
    QString name;
    Shape shape;
    QColor accent;
};

// A stylised watch or band, centred on c.
void drawDevice(QPainter& p, const QPointF& c, Shape shape, const QColor& accent)
{
    // All sizes are fixed offsets from c; the watch strap spans 160 px tall and the band 144, so
    // the picture around c must leave that room.
    p.setRenderHint(QPainter::Antialiasing);
    const QColor strap(0x2b, 0x33, 0x3d);
    p.setPen(Qt::NoPen);
    // The band has no case, side buttons or dial; it returns after its screen, four accent bars
    // and a dot.
    if (shape == Shape::Band) {
        p.setBrush(strap);
        p.drawRoundedRect(QRectF(c.x() - 26, c.y() - 72, 52, 144), 24, 24);
        p.setBrush(QColor(0x11, 0x16, 0x1c));
        p.drawRoundedRect(QRectF(c.x() - 18, c.y() - 34, 36, 68), 10, 10);
        p.setBrush(accent);
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(c.x() - 10, c.y() + 14 - i * 10, 20, 5), 2, 2);
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawEllipse(QPointF(c.x(), c.y() - 22), 3, 3);
        return;
    }
    // The strap is painted first, so the case drawn over it leaves the strap visible only above
    // and below.
    p.setBrush(strap);
    p.drawRoundedRect(QRectF(c.x() - 24, c.y() - 80, 48, 160), 10, 10);
    p.setBrush(QColor(0x9a, 0xa4, 0xae));
    if (shape == Shape::RoundWatch)
        p.drawEllipse(c, 50, 50);
    else
        p.drawRoundedRect(QRectF(c.x() - 46, c.y() - 50, 92, 100), 18, 18);
    p.setBrush(QColor(0x12, 0x17, 0x1d));
    if (shape == Shape::RoundWatch)
        p.drawEllipse(c, 42, 42);
    else
        p.drawRoundedRect(QRectF(c.x() - 38, c.y() - 42, 76, 84), 12, 12);
    // Buttons on the case.
    p.setBrush(QColor(0x7b, 0x86, 0x91));
    // Two buttons stand on the right side of the case and one on the left.
    p.drawRoundedRect(QRectF(c.x() + 47, c.y() - 22, 7, 12), 2, 2);
    p.drawRoundedRect(QRectF(c.x() + 47, c.y() + 10, 7, 12), 2, 2);
    p.drawRoundedRect(QRectF(c.x() - 54, c.y() - 6, 7, 12), 2, 2);
    // Face: a ring of progress and a track.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x33, 0x3c, 0x46), 5, Qt::SolidLine, Qt::RoundCap));
    // A full dark ring forms the track; a span of 360 * 16 is a whole circle in Qt's
    // sixteenth-degree units.
    p.drawArc(QRectF(c.x() - 30, c.y() - 30, 60, 60), 0, 360 * 16);
    p.setPen(QPen(accent, 5, Qt::SolidLine, Qt::RoundCap));
    // Starting at 90 degrees puts the arc's start at twelve o'clock; the negative span runs it 250
    // degrees clockwise.
    p.drawArc(QRectF(c.x() - 30, c.y() - 30, 60, 60), 90 * 16, -250 * 16);
    QPainterPath track;
    track.moveTo(c + QPointF(-14, 8));
    // One cubic curve with controls on opposite sides draws an S-shaped route across the dial.
    track.cubicTo(c + QPointF(-6, -14), c + QPointF(2, 14), c + QPointF(14, -8));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(track);
}

void drawLoginBackground()
{
    // The 730x360 canvas leaves 10 px past the 720x350 panel, room for drawShadowedPanel's right
    // and bottom growth with margin 10.
    QImage image = canvas(730, 360);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel(0, 0, 720, 350);
    drawShadowedPanel(p, panel, 10, 10);
    QLinearGradient sky(0, 0, 720, 350);
    sky.setColorAt(0, kNavy);
    sky.setColorAt(1, kNavyLight);
    p.setBrush(sky);
    p.drawRoundedRect(panel, 10, 10);
    // Faint rings: a watch face seen from far away.
    p.setBrush(Qt::NoBrush);
    // Five rings share the centre (470, 60) with radii 60 to 196 and alpha 10 to 22, so larger
    // rings are slightly stronger.
    for (int i = 0; i < 5; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, 10 + i * 3), 2));
        p.drawEllipse(QPointF(470, 60), 60 + i * 34, 60 + i * 34);
    }
    drawBrand(p, QPointF(41, 82), 34, Qt::white);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.drawLine(QPointF(41, 100), QPointF(520, 100));
    p.drawLine(QPointF(552, 140), QPointF(552, 330));
    // Boxes of the two input fields.
    p.setPen(QPen(QColor(0xc4, 0xd0, 0xdb), 1));
    p.setBrush(Qt::white);
    // Half-pixel origins keep the 1 px outlines of both field boxes sharp.
    p.drawRoundedRect(QRectF(37.5, 304.5, 219, 28), 4, 4);
    p.drawRoundedRect(QRectF(304.5, 304.5, 219, 28), 4, 4);
    // The login background has no words on it, so it is drawn once for all languages.
    save(image, QStringLiteral("layout/Login.png"));
}

// Each model gets its own background: the rounded panel is filled through a clip path, then the
// device is drawn under a clip limited to the stage band.
void drawMainBackground(const Model& model)
{
    QImage image = canvas(730, 360);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel(0, 0, 720, 350);
    drawShadowedPanel(p, panel, 10, 10);
    QPainterPath rounded;
    rounded.addRoundedRect(panel, 10, 10);
    // Clipping to the rounded panel lets the plain rectangle fills below keep the panel's rounded
    // corners.
    p.setClipPath(rounded);
    p.fillRect(panel, kPaper);
    QLinearGradient head(0, 0, 720, 0);
    head.setColorAt(0, kNavy);
    head.setColorAt(1, kNavyLight);
    p.fillRect(QRectF(0, 0, 720, 82), head);
    drawBrand(p, QPointF(22, 50), 26, Qt::white);
    QLinearGradient stage(0, 82, 0, 240);
    stage.setColorAt(0, QColor(0xe3, 0xea, 0xf1));
    stage.setColorAt(1, kPaper);
    p.fillRect(QRectF(0, 82, 720, 158), stage);
    p.setPen(QPen(QColor(0xd3, 0xdb, 0xe3), 1));
    p.drawLine(QPointF(20, 240.5), QPointF(700, 240.5));
    // The panel clip is dropped before the new one is set; otherwise the stage rectangle would
    // intersect with the old path.
    p.setClipping(false);
    // The device rests on the stage, its name beside it.
    p.setClipRect(QRectF(0, 82, 720, 158));
    drawDevice(p, QPointF(230, 161), model.shape, model.accent);
    p.setClipping(false);
    // The model name uses a fixed 30 px bold font, not fittingFont, so its width is whatever the
    // name measures.
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(30);
    name.setBold(true);
    p.setFont(name);
    p.setPen(kInk);
    p.drawText(QPointF(320, 170), model.name);
    p.setPen(QPen(model.accent, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(322, 186), QPointF(380, 186));
    // Each model writes its own file name under layout/.
    save(image, QStringLiteral("layout/") + model.file);
}

void drawCloseButton()
{
    // Writes X.png, X-on.png, X-down.png and X-x.png under layout/; the normal face has a
    // translucent ring that shows the background through it.
    for (const FaceInfo& info : kFourFaces) {
        QImage image = canvas(18, 18);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ring(255, 255, 255, 70);
        QColor cross = Qt::white;
        if (info.face == Face::Hover)
            ring = QColor(0xe0, 0x4b, 0x3a);
        else if (info.face == Face::Pressed)
            ring = QColor(0xa8, 0x30, 0x24);
        else if (info.face == Face::Disabled)
            ring = QColor(255, 255, 255, 30), cross = QColor(255, 255, 255, 90);
        p.setPen(Qt::NoPen);
        p.setBrush(ring);
        p.drawEllipse(QRectF(1, 1, 16, 16));
        p.setPen(QPen(cross, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(12, 12));
        p.drawLine(QPointF(12, 6), QPointF(6, 12));
        save(image, QStringLiteral("layout/X%1.png").arg(QLatin1String(info.suffix)));
    }
}

void drawSocialButtons()
{
    struct Social {
        const char* file;
        const char* name;
        QColor colour;
        const char* mark;
    };
    // Each entry gives the file base, the label, the face colour and the single letter drawn
    // inside the white circle.
    const Social socials[] = {
        {"fb_icon", "Facebook", QColor(0x3b, 0x59, 0x98), "f"},
        {"qq_icon", "QQ", QColor(0x12, 0x9d, 0xd6), "Q"},
        {"webo_icon", "Weibo", QColor(0xd8, 0x2a, 0x2f), "W"},
    };
    for (const Social& social : socials) {
        for (const FaceInfo& info : kThreeFaces) {
            // The face is drawn with an empty label, then the circle, letter and name are painted
            // over the same image; with three faces each entry writes three files at the root of
            // the tree.
            QImage image = buttonFace(125, 28, QString(), QStringLiteral("DejaVu Sans"),
                                      {social.colour, Qt::white}, info.face, 5);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            // The same one-pixel shift that buttonFace applies to its label, so the mark and name
            // sink with a pressed face.
            const qreal shift = info.face == Face::Pressed ? 1 : 0;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 235));
            p.drawEllipse(QRectF(6, 5 + shift, 18, 18));
            drawCentredText(p, QRectF(6, 5 + shift, 18, 18), QLatin1String(social.mark), QStringLiteral("DejaVu Sans"),
                            13, true, social.colour);
            drawCentredText(p, QRectF(28, shift, 92, 28), QLatin1String(social.name), QStringLiteral("DejaVu Sans"),
                            14, true, Qt::white);
            save(image, QStringLiteral("%1%2.png").arg(QLatin1String(social.file), QLatin1String(info.suffix)));
        }
    }
}

// The model choice pictures: a selection mark and the model's name.
void drawModelChoices()
{
    // Each choice writes a checked picture at checkedIndex and an unchecked one at the next
    // number. The odd indices 1 to 9 therefore fill login_1.png to login_10.png without clashing.
    struct Choice {
        int checkedIndex;
        const char* name;
        int width;
    };
    const Choice choices[] = {
        {1, "Tessor Arda", 129}, {3, "Tessor Brio", 129}, {5, "Tessor Civa", 130},
        {7, "Tessor Civa Plus", 160}, {9, "Quorva VelaWatch", 178},
    };
    for (const Choice& choice : choices) {
        // Runs checked (1) first, then unchecked (0); checked also selects the teal ring, the
        // inner dot and the bold name.
        for (int checked = 1; checked >= 0; --checked) {
            QImage image = canvas(choice.width, 16);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(checked ? kTeal : QColor(0x7d, 0x89, 0x95), 1.4));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(1, 1, 14, 14));
            if (checked) {
                p.setPen(Qt::NoPen);
                p.setBrush(kTeal);
                p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
            }
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(13);
            font.setBold(checked);
            p.setFont(font);
            p.setPen(kInk);
            p.drawText(QRectF(22, -1, choice.width - 22, 17), Qt::AlignVCenter | Qt::AlignLeft,
                       QLatin1String(choice.name));
            const int index = choice.checkedIndex + (checked ? 0 : 1);
            save(image, QStringLiteral("login_%1.png").arg(index));
        }
    }
}

// Fields are filled by position from the brace lists in wordsFor, so the field order and the order
// in every list must match or texts land on the wrong pictures.
struct Words {
    QString login, toChina, toInternational, email, password, international, china, importData, updateFirmware,
        newVersion, logout, uploadLog, chooseTitle, chooseHint, appChangeLog, fwChangeLog;
};

Words wordsFor(const QString& code)
{
    // Any code other than the three matched here falls back to the English texts.
    if (code == QLatin1String("ja_JP"))
        return {QStringLiteral("ログイン"), QStringLiteral("中国サーバーへ切替"), QStringLiteral("国際サーバーへ切替"),
                QStringLiteral("メールアドレス"), QStringLiteral("パスワード"), QStringLiteral("インターナショナル"),
                QStringLiteral("中国"), QStringLiteral("データ取り込み"), QStringLiteral("ファームウェア更新"),
                QStringLiteral("新バージョン確認"), QStringLiteral("ログアウト"), QStringLiteral("送信履歴"),
                QStringLiteral("ウォッチのモデルを選択"),
                QStringLiteral("ウォッチがブートローダーでのみ応答しています。\n"
                               "モデルを選ぶとファームウェアを書き直せます。"),
                QStringLiteral("ソフト更新履歴"), QStringLiteral("ファームウェア更新履歴")};
    if (code == QLatin1String("zh_CN"))
        return {QStringLiteral("登录"), QStringLiteral("切换到中国服务器"), QStringLiteral("切换到国际服务器"),
                QStringLiteral("电子邮箱"), QStringLiteral("密码"), QStringLiteral("国际"), QStringLiteral("中国"),
                QStringLiteral("导入数据"), QStringLiteral("更新固件"), QStringLiteral("检查新版本"),
                QStringLiteral("注销"), QStringLiteral("上传记录"), QStringLiteral("选择手表型号"),
                QStringLiteral("手表只在引导程序模式下应答。\n选择型号后即可重新写入固件。"),
                QStringLiteral("软件更新日志"), QStringLiteral("固件更新日志")};
    if (code == QLatin1String("zh_TW"))
        return {QStringLiteral("登入"), QStringLiteral("切換到中國伺服器"), QStringLiteral("切換到國際伺服器"),
                QStringLiteral("電子郵件"), QStringLiteral("密碼"), QStringLiteral("國際"), QStringLiteral("中國"),
                QStringLiteral("匯入資料"), QStringLiteral("更新韌體"), QStringLiteral("檢查新版本"),
                QStringLiteral("登出"), QStringLiteral("上傳記錄"), QStringLiteral("選擇手錶型號"),
                QStringLiteral("手錶只在開機載入程式模式下回應。\n選擇型號後即可重新寫入韌體。"),
                QStringLiteral("軟體更新日誌"), QStringLiteral("韌體更新日誌")};
    return {QStringLiteral("Login"), QStringLiteral("Switch to China"),
            QStringLiteral("Switch to International"), QStringLiteral("E-mail"), QStringLiteral("Password"),
            QStringLiteral("International"), QStringLiteral("China"), QStringLiteral("Import Data"),
            QStringLiteral("Update Firmware"), QStringLiteral("Check New Version"), QStringLiteral("Logout"),
            QStringLiteral("Upload Log"), QStringLiteral("Choose your watch model"),
            QStringLiteral("Your watch answers only in its bootloader.\n"
                           "Choose its model to write its firmware again."),
            QStringLiteral("Software Changelog"), QStringLiteral("Firmware Changelog")};
}

void drawBootBackground(const Language& language, const Words& words)
{
    // The canvas equals the 493x367 panel, so this picture has no shadow margin, unlike the
    // 730x360 ones.
    QImage image = canvas(493, 367);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF panel(0, 0, 493, 367);
    QPainterPath rounded;
    rounded.addRoundedRect(panel, 10, 10);
    p.setClipPath(rounded);
    p.fillRect(panel, kPaper);
    QLinearGradient head(0, 0, 493, 0);
    head.setColorAt(0, kNavy);
    head.setColorAt(1, kNavyLight);
    p.fillRect(QRectF(0, 0, 493, 118), head);
    drawBrand(p, QPointF(22, 30), 15, QColor(255, 255, 255, 200));
    // The title fits a 440x30 box starting at 22 px bold, while it is drawn into a 449x32
    // rectangle.
    const QFont title = fittingFont(language.family, words.chooseTitle, 440, 30, 22, true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(22, 40, 449, 32), Qt::AlignLeft | Qt::AlignVCenter, words.chooseTitle);
    const QStringList hint = words.chooseHint.split(QLatin1Char('\n'));
    qreal longest = 0;
    QFont small(language.family);
    // Tries 13 px down to 8 px until the longest hint line fits 449 px; if none fits, 8 px remains
    // set. Only width is tested, and both lines share the 40 px box below.
    for (int px = 13; px >= 8; --px) {
        small.setPixelSize(px);
        longest = 0;
        for (const QString& line : hint)
            longest = std::max(longest, QFontMetricsF(small).horizontalAdvance(line));
        if (longest <= 449)
            break;
    }
    p.setFont(small);
    p.setPen(QColor(255, 255, 255, 210));
    // drawText with a rectangle breaks at the embedded newline, so the hint prints as two lines.
    p.drawText(QRectF(22, 74, 449, 40), Qt::AlignLeft | Qt::AlignTop, words.chooseHint);
    // A light card behind the five choices.
    p.setPen(QPen(QColor(0xd3, 0xdb, 0xe3), 1));
    p.setBrush(Qt::white);
    // The card is centred horizontally: 120.5 + 252 / 2 = 246.5, the middle of the 493 px panel.
    p.drawRoundedRect(QRectF(120.5, 136.5, 252, 160), 8, 8);
    save(image, language.code + QStringLiteral("/bootBG.png"));
}

void drawLanguage(const Language& language)
{
    // Every picture of one language goes into the subfolder named by its code: the three-face
    // buttons, then the four-face ones, the two placeholders, the two badges and finally the boot
    // background.
    const Words words = wordsFor(language.code);
    const QString dir = language.code + QLatin1Char('/');
    const QString& family = language.family;
    const ButtonColours login{QColor(0xf2, 0x8c, 0x28), Qt::white};
    const ButtonColours primary{kTeal, Qt::white};
    const ButtonColours secondary{QColor(0x3d, 0x5a, 0x80), Qt::white};
    for (const FaceInfo& info : kThreeFaces) {
        const QString suffix = QLatin1String(info.suffix) + QStringLiteral(".png");
        save(buttonFace(105, 40, words.login, family, login, info.face, 6), dir + QStringLiteral("P_Login") + suffix);
        save(outlineFace(193, 28, words.toChina, family, info.face), dir + QStringLiteral("bn_china") + suffix);
        save(outlineFace(193, 28, words.toInternational, family, info.face),
             dir + QStringLiteral("bn_international") + suffix);
        const bool en = language.code == QLatin1String("en_US");
        const bool ja = language.code == QLatin1String("ja_JP");
        // Link widths differ per language: 120 for English, 100 and 145 for Japanese, and 90 for
        // both Chinese variants.
        save(linkFace(en ? 120 : ja ? 100 : 90, 22, words.appChangeLog, family, info.face),
             dir + QStringLiteral("app_change_log") + suffix);
        save(linkFace(en ? 120 : ja ? 145 : 90, 22, words.fwChangeLog, family, info.face),
             dir + QStringLiteral("fw_change_log") + suffix);
    }
    for (const FaceInfo& info : kFourFaces) {
        const QString suffix = QLatin1String(info.suffix) + QStringLiteral(".png");
        save(buttonFace(192, 26, words.importData, family, primary, info.face),
             dir + QStringLiteral("P_import-data") + suffix);
        save(buttonFace(192, 26, words.updateFirmware, family, primary, info.face),
             dir + QStringLiteral("P_Updata-Tessor") + suffix);
        save(buttonFace(192, 26, words.newVersion, family, primary, info.face),
             dir + QStringLiteral("P_New-Version") + suffix);
        save(buttonFace(79, 25, words.logout, family, secondary, info.face), dir + QStringLiteral("P_Logout") + suffix);
        save(buttonFace(79, 25, words.uploadLog, family, secondary, info.face),
             dir + QStringLiteral("Upload_Log") + suffix);
    }
    save(placeholder(210, 25, words.email, family, true), dir + QStringLiteral("email.png"));
    save(placeholder(210, 25, words.password, family, false), dir + QStringLiteral("password.png"));
    // English and Japanese get a 142 px international badge; the others, and the China badge in
    // every language, are 77 px wide.
    const bool wideInternational = language.code == QLatin1String("en_US") || language.code == QLatin1String("ja_JP");
    save(regionBadge(wideInternational ? 142 : 77, 45, words.international, family, false),
         dir + QStringLiteral("icon_in.png"));
    save(regionBadge(77, 45, words.china, family, true), dir + QStringLiteral("icon_ch.png"));
    drawBootBackground(language, words);
}

} // namespace

int main(int argc, char* argv[])
{
    // The application object comes first because QFont metrics and text painting need a running
    // GUI application.
    QGuiApplication app(argc, argv);
    // Wrong usage exits with status 2, kept apart from status 1, which save uses for a failed
    // write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-artwork <resources folder>\n");
        return 2;
    }
    // Made absolute once, so a relative argument is resolved against the current folder and the
    // final message shows the full path.
    g_root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();

    const Language languages[] = {
        {QStringLiteral("en_US"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("ja_JP"), QStringLiteral("Noto Sans CJK JP")},
        {QStringLiteral("zh_CN"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("zh_TW"), QStringLiteral("Noto Sans CJK TC")},
    };
    // The per-language pictures go first; the shared pictures that carry no translated text
    // follow.
    for (const Language& language : languages)
        drawLanguage(language);

    drawLoginBackground();
    // Each entry becomes one file under layout/ via drawMainBackground.
    const Model models[] = {
        {QStringLiteral("Import.png"), QStringLiteral("Tessor Arda"), Shape::RoundWatch, QColor(0xf2, 0x8c, 0x28)},
        {QStringLiteral("Import_Brio.png"), QStringLiteral("Tessor Brio"), Shape::RoundWatch, kTeal},
        {QStringLiteral("Import_Brio2.png"), QStringLiteral("Tessor Brio 2"), Shape::RoundWatch,
         QColor(0x4f, 0x8c, 0xe8)},
        {QStringLiteral("Import_Civa.png"), QStringLiteral("Tessor Civa"), Shape::SquareWatch,
         QColor(0x9b, 0x59, 0xb6)},
        {QStringLiteral("Import_CivaPlus.png"), QStringLiteral("Tessor Civa Plus"), Shape::SquareWatch,
         QColor(0xe0, 0x4b, 0x3a)},
        {QStringLiteral("Import_Vela.png"), QStringLiteral("Quorva Vela"), Shape::Band, kTeal},
        {QStringLiteral("Import_VelaX.png"), QStringLiteral("Quorva Vela X"), Shape::Band, QColor(0xf2, 0x8c, 0x28)},
        {QStringLiteral("Import_VelaWatch.png"), QStringLiteral("Quorva VelaWatch"), Shape::SquareWatch,
         QColor(0x2e, 0xcc, 0x71)},
    };
    for (const Model& model : models)
        drawMainBackground(model);
    drawCloseButton();
    drawSocialButtons();
    drawModelChoices();
    // Reports the total counted by save together with the root they went under.
    QTextStream(stdout) << g_written << " pictures written under " << g_root << "\n";
    return 0;
}
