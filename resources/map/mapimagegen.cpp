// Draws every picture of the topology map: one glyph per family of devices,
// styled for each image role, plus the status icons, the signal levels and the
// router frames. Writes the files and a map.qrc listing them into one folder.
#include "device.h"
#include "imagepath.h"
#include "qimagenamegengerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>

namespace {

// Turns a device name and a role into a picture in two steps: familyOf() picks the glyph and
// styleFor() the colours, then drawGlyph() paints the one with the other. Router frames, icons,
// buttons and the popup background have functions of their own, and each hands back a finished
// QImage. main() pairs the images with resource paths and gives them to Writer, which saves them
// and remembers what it wrote, so writeQrc() has to come after the last save. A failed save does
// not stop the run; it only makes the exit status 1.
enum Family {
    Globe,
    Desktop,
    Laptop,
    Phone,
    Tablet,
    Router,
    Extender,
    Switch,
    Screen,
    Camera,
    Printer,
    Storage,
    Watch,
    Voip
};

// main() loops over these as integers from Normal to Details and casts back with Role(role), so
// the values must stay consecutive with Details last.
enum Role { Normal = 0, Selected = 1, Offline = 2, Details = 3 };

// Map pictures share one size: the centre node's frame, with the glyph in the
// upper part and room for the label in the lower band.
const QSize kMapSize(91, 68);
const QSize kDetailsSize(72, 72);
// Centred across the map picture: 18 px left, 55 wide, 18 right. It ends at y 47, above the label
// plate that starts at y 50, and has the size the glyphs are drawn for, so drawGlyph() scales it
// by 1.
const QRectF kMapGlyph(18, 3, 55, 44);

// The line colour draws outlines, fill paints the body of a device, and accent its screens,
// lights, keys and paper.
struct Style {
    QColor fill;
    QColor line;
    QColor accent;
};

// Looks for each key as a case-sensitive part of the name, from the top of the table down, and
// takes the first hit. A name that holds none of the keys, an empty one included, ends up as
// Screen.
Family familyOf(const QString &name)
{
    // The order of rows matters where one key contains another: "Nexus5" must stand before
    // "Nexus", or such a phone would be drawn as a tablet. A new key belongs above any shorter key
    // it contains.
    static const struct {
        const char *key;
        Family family;
    } table[] = {
        {"Internet", Globe},    {"Router", Router},     {"Airport", Router},   {"CentralRouter", Router},
        {"Repeater", Extender}, {"Extender", Extender}, {"ZX", Extender},      {"Powerline", Extender},
        {"Mesh", Extender},     {"Switch", Switch},     {"Bridge", Switch},    {"NetworkDevice", Switch},
        {"Other", Switch},      {"MacBook", Laptop},    {"LocalHost", Laptop}, {"Surface", Tablet},
        {"PC", Desktop},        {"iMac", Desktop},      {"MacPro", Desktop},   {"MacMini", Desktop},
        {"Phone", Phone},       {"Nexus5", Phone},      {"iPod", Phone},       {"AndroidDevice", Phone},
        {"Pad", Tablet},        {"Tablet", Tablet},     {"Nexus", Tablet},     {"kindle", Tablet},
        {"Camera", Camera},     {"Printer", Printer},   {"Scanner", Printer},  {"Storage", Storage},
        {"Watch", Watch},       {"VoIP", Voip},
    };
    for (const auto &row : table) {
        if (name.contains(QLatin1String(row.key)))
            return row.family;
    }
    return Screen; // TV, set-top boxes, players, consoles and other media
}

// A hue per name, so related types of one family still differ.
QColor accentOf(const QString &name)
{
    // Called without a seed, so the hue does not follow the random seed Qt gives its hash tables
    // in each process.
    const uint hash = qHash(name);
    // The remainder is taken while the hash is still unsigned, which keeps the hue in 0 to 359; a
    // hash of 725 gives hue 5. Saturation and brightness are fixed, so names differ in hue alone,
    // and two names may share one.
    return QColor::fromHsv(int(hash % 360), 150, 215);
}

// Builds the normal look first and lets Selected and Offline change it. Details matches neither
// branch and keeps the normal colours.
Style styleFor(const QString &name, Role role)
{
    Style s{accentOf(name), QColor(40, 52, 70), QColor(255, 255, 255)};
    // Set before the role is looked at, so the hovered and offline variants are derived from this
    // blue and not from the name's hue.
    if (familyOf(name) == Globe)
        s.fill = QColor(64, 150, 220);
    if (role == Selected) {
        // Raises the brightness by a quarter. For a hue from accentOf() 215 would become about
        // 269, so Qt stops at 255 and takes the excess of about 14 off the saturation.
        s.fill = s.fill.lighter(125);
        s.line = QColor(10, 60, 140);
        s.accent = QColor(255, 230, 90);
    } else if (role == Offline) {
        // Weighted brightness of the fill, so offline devices keep some difference between them.
        // The globe's blue (64, 150, 220) becomes grey 131.
        const int grey = qGray(s.fill.rgb());
        s.fill = QColor(grey, grey, grey, 150);
        s.line = QColor(120, 120, 120, 170);
        s.accent = QColor(230, 230, 230, 150);
    }
    return s;
}

// Draws two arcs above the centre, with radii of one and two times size. The extender passes 6 and
// a centre at y 14, so the arcs peak at y 8 and y 2.
void drawWaves(QPainter &p, const QPointF &centre, qreal size)
{
    for (int i = 1; i <= 2; ++i) {
        const qreal r = size * i;
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: the arc
        // starts at 45 degrees and spans 90, which centres it on the top.
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    }
}

// The glyph of a family inside the rectangle g (drawn for 55 x 44, scaled for others).
void drawGlyph(QPainter &p, Family family, const QRectF &g, const Style &s)
{
    // Paired with restore() at the end, so the caller gets back its own pen, brush and
    // coordinates; devicePicture() draws the home badge in image pixels afterwards.
    p.save();
    p.translate(g.topLeft());
    // Comes after the translation, so the offset itself is not scaled. The two factors are
    // independent: a 52 x 92 rectangle gives about 0.95 across and 2.09 down, which stretches the
    // glyph, pen width included.
    p.scale(g.width() / 55.0, g.height() / 44.0);
    QPen pen(s.line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Every case starts with the body colour as brush. A case that switches to the accent must
    // switch back before it draws another body part.
    p.setBrush(s.fill);
    switch (family) {
    case Globe: {
        p.drawEllipse(QRectF(7.5, 0, 40, 40));
        // Without this the inner ellipse would be filled and cover the globe's disc.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(s.accent, 1.6));
        p.drawEllipse(QRectF(17.5, 1, 20, 38));
        p.drawLine(QPointF(8, 20), QPointF(47, 20));
        p.drawLine(QPointF(27.5, 1), QPointF(27.5, 39));
        p.drawLine(QPointF(11, 10), QPointF(44, 10));
        p.drawLine(QPointF(11, 30), QPointF(44, 30));
        break;
    }
    case Desktop:
        p.drawRoundedRect(QRectF(6, 2, 43, 30), 3, 3);
        p.setBrush(s.accent);
        p.drawRect(QRectF(10, 6, 35, 22));
        p.setBrush(s.fill);
        p.drawRect(QRectF(24, 32, 7, 6));
        p.drawRoundedRect(QRectF(15, 38, 25, 4), 2, 2);
        break;
    case Laptop:
        p.drawRoundedRect(QRectF(11, 5, 33, 25), 3, 3);
        p.setBrush(s.accent);
        p.drawRect(QRectF(14.5, 8.5, 26, 18));
        p.setBrush(s.fill);
        p.drawRoundedRect(QRectF(3, 31, 49, 7), 3, 3);
        break;
    case Phone:
        p.drawRoundedRect(QRectF(17, 1, 21, 41), 5, 5);
        p.setBrush(s.accent);
        p.drawRect(QRectF(20, 6, 15, 28));
        p.drawEllipse(QPointF(27.5, 38), 1.8, 1.8);
        break;
    case Tablet:
        p.drawRoundedRect(QRectF(10, 1, 35, 42), 5, 5);
        p.setBrush(s.accent);
        p.drawRect(QRectF(14, 5, 27, 32));
        p.drawEllipse(QPointF(27.5, 40), 1.6, 1.6);
        break;
    case Router:
        // The antennas go first: they reach down to y 24 and the case, which starts at y 23, hides
        // their ends.
        p.drawLine(QPointF(14, 24), QPointF(9, 4));
        p.drawLine(QPointF(41, 24), QPointF(46, 4));
        p.drawRoundedRect(QRectF(3, 23, 49, 16), 4, 4);
        p.setBrush(s.accent);
        for (int i = 0; i < 4; ++i)
            p.drawEllipse(QPointF(13 + i * 8, 31), 2.2, 2.2);
        break;
    case Extender:
        p.drawRoundedRect(QRectF(15, 12, 25, 30), 5, 5);
        p.setBrush(s.accent);
        p.drawEllipse(QPointF(27.5, 27), 3, 3);
        p.setBrush(Qt::NoBrush);
        drawWaves(p, QPointF(27.5, 14), 6);
        break;
    case Switch:
        p.drawRoundedRect(QRectF(2, 14, 51, 17), 3, 3);
        p.setBrush(s.accent);
        // Ports start at 6, 13.6 and so on up to 44; the last one ends at 49, inside the case
        // whose right edge is at 53.
        for (int i = 0; i < 6; ++i)
            p.drawRect(QRectF(6 + i * 7.6, 19, 5, 7));
        break;
    case Screen:
        p.drawRoundedRect(QRectF(2, 3, 51, 31), 3, 3);
        p.setBrush(s.accent);
        p.drawRect(QRectF(5.5, 6.5, 44, 24));
        p.setBrush(s.fill);
        p.drawRoundedRect(QRectF(12, 37, 31, 5), 2, 2);
        break;
    case Camera:
        p.drawRoundedRect(QRectF(5, 10, 45, 29), 4, 4);
        p.drawRect(QRectF(18, 5, 14, 6));
        p.setBrush(s.accent);
        p.drawEllipse(QPointF(27.5, 24.5), 9, 9);
        break;
    case Printer:
        // Drawn from back to front: the body covers the lower edge of the sheet going in, and the
        // sheet coming out covers the lower part of the body.
        p.setBrush(s.accent);
        p.drawRect(QRectF(14, 2, 27, 14));
        p.setBrush(s.fill);
        p.drawRoundedRect(QRectF(4, 14, 47, 19), 3, 3);
        p.setBrush(s.accent);
        p.drawRect(QRectF(14, 28, 27, 14));
        break;
    case Storage:
        for (int i = 0; i < 3; ++i) {
            // Set again on each turn, since the light of the unit above leaves the accent as
            // brush. The units start at y 2, 15.5 and 29, with gaps of 1.5 between them.
            p.setBrush(s.fill);
            p.drawRoundedRect(QRectF(8, 2 + i * 13.5, 39, 12), 3, 3);
            p.setBrush(s.accent);
            p.drawEllipse(QPointF(40, 8 + i * 13.5), 2, 2);
        }
        break;
    case Watch:
        // The strap runs the full height and must come before the case, which covers its middle
        // part.
        p.drawRect(QRectF(21, 0, 13, 44));
        p.drawRoundedRect(QRectF(15, 9, 25, 26), 6, 6);
        p.setBrush(s.accent);
        p.drawRoundedRect(QRectF(19, 13, 17, 18), 4, 4);
        break;
    case Voip:
        p.drawRoundedRect(QRectF(8, 14, 39, 28), 4, 4);
        p.drawRoundedRect(QRectF(6, 4, 43, 10), 5, 5);
        p.setBrush(s.accent);
        // Nine keys, at x 17, 25, 33 and y 19, 26, 33; the last ends at (38, 37), inside the base.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                p.drawRect(QRectF(17 + c * 8, 19 + r * 7, 5, 4));
        break;
    }
    p.restore();
}

QImage blank(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without the fill the parts left unpainted would
    // show random pixels.
    image.fill(Qt::transparent);
    return image;
}

// A device picture of one role. Map roles keep the lower band free for the
// label; the hovered one puts a dark plate there, since its label is white.
QImage devicePicture(const QString &name, Role role, bool homeBadge = false)
{
    const Style s = styleFor(name, role);
    // Returns before the hover plates and the home badge, so homeBadge has no effect on a details
    // picture.
    if (role == Details) {
        QImage image = blank(kDetailsSize);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Leaves 4 px at the sides and 10 px above and below in the 72 x 72 picture.
        drawGlyph(p, familyOf(name), QRectF(4, 10, 64, 52), s);
        return image;
    }
    QImage image = blank(kMapSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (role == Selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 60, 120, 110));
        // The light plate behind the glyph, painted before it. It spans x 14 to 77 and y 1 to 49,
        // ending one pixel above the label plate.
        p.drawRoundedRect(QRectF(kMapGlyph.adjusted(-4, -2, 4, 2)), 8, 8);
        p.setBrush(QColor(20, 40, 90, 230));
        p.drawRoundedRect(QRectF(3, 50, 85, 16), 6, 6);
    }
    drawGlyph(p, familyOf(name), kMapGlyph, s);
    if (homeBadge) {
        // The outline takes the line colour of the role, so the badge fades with an offline
        // device. It is painted after the glyph because it overlaps the glyph's right edge at x
        // 73.
        p.setPen(QPen(s.line, 1.5));
        p.setBrush(role == Offline ? QColor(200, 200, 200, 160) : QColor(250, 180, 40));
        QPainterPath house;
        house.moveTo(66, 8);
        house.lineTo(74, 1);
        house.lineTo(82, 8);
        house.lineTo(80, 8);
        house.lineTo(80, 16);
        house.lineTo(68, 16);
        house.lineTo(68, 8);
        house.closeSubpath();
        p.drawPath(house);
    }
    return image;
}

// The stem decides the glyph and the base colour, the size decides where the glyph goes, and the
// state only changes colours, apart from the label plate of a selected map frame.
QImage routerFrame(const QString &stem, const QSize &size, bool selected, bool offline, int phase)
{
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const bool repeater = stem.contains(QLatin1String("REPEATER"));
    // Tests for the longer word because "NOORLANEX" also contains "ORLANEX"; a test for the latter
    // would match both stems.
    const bool plain = stem.contains(QLatin1String("NOORLANEX"));
    Style s{plain ? QColor(150, 160, 175) : QColor(70, 130, 200), QColor(30, 45, 70), QColor(120, 240, 120)};
    if (selected) {
        s.fill = s.fill.lighter(125);
        s.line = QColor(10, 60, 140);
    }
    // Follows the selected branch and replaces all three colours, so offline wins over selected.
    // An offline frame also ignores the phase.
    if (offline) {
        s.fill = QColor(170, 170, 170, 150);
        s.line = QColor(120, 120, 120, 170);
        s.accent = QColor(225, 225, 225, 150);
    } else if (phase == 2) {
        s.accent = QColor(250, 200, 60); // the second frame blinks its lights
    }
    // Frames of another size have no label band, so the glyph fills them up to a 4 px margin: a 60
    // x 100 frame gets a 52 x 92 glyph.
    QRectF glyph = size == kMapSize ? kMapGlyph : QRectF(QPointF(4, 4), QSizeF(size) - QSizeF(8, 8));
    if (selected && size == kMapSize) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 40, 90, 230));
        p.drawRoundedRect(QRectF(3, 50, 85, 16), 6, 6);
    }
    drawGlyph(p, repeater ? Extender : Router, glyph, s);
    return image;
}

// Level is the number of green bars, counted from the shortest: 0 leaves them all grey, 2 colours
// the first two, 4 colours all.
QImage signalIcon(int level)
{
    QImage image = blank(QSize(18, 14));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int bar = 0; bar < 4; ++bar) {
        // Heights are 4, 7, 10 and 13. The top is 13.5 minus the height, so the bars share one
        // base line, and the half coordinates put the 1 px outline on whole pixels.
        const int h = 4 + bar * 3;
        p.setPen(QPen(QColor(40, 52, 70), 1));
        p.setBrush(bar < level ? QColor(60, 170, 80) : QColor(210, 210, 210));
        p.drawRect(QRectF(1.5 + bar * 4, 13.5 - h, 3, h));
    }
    return image;
}

QImage flagIcon(int flag)
{
    // The count badge ends at x 15.5 and needs the wider picture. A new flag without a case of its
    // own would get that badge in a 14 px picture, where its right edge is cut off.
    QImage image = blank(flag == 3 ? QSize(16, 14) : QSize(14, 14));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (flag) {
    case 0: // virtual machine: a box in a box
        p.setPen(QPen(QColor(40, 52, 70), 1.4));
        p.setBrush(QColor(120, 90, 200));
        p.drawRoundedRect(QRectF(1, 1, 12, 12), 2, 2);
        p.setBrush(QColor(230, 220, 255));
        p.drawRect(QRectF(4, 4, 6, 6));
        break;
    case 1: // blocked: a barred circle
        p.setPen(QPen(QColor(200, 20, 20), 2));
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
        p.drawLine(QPointF(3.5, 10.5), QPointF(10.5, 3.5));
        break;
    case 2: { // turbo: a lightning bolt
        QPainterPath bolt;
        bolt.moveTo(8, 0.5);
        bolt.lineTo(2.5, 8);
        bolt.lineTo(6.5, 8);
        bolt.lineTo(5, 13.5);
        bolt.lineTo(11.5, 5.5);
        bolt.lineTo(7.5, 5.5);
        bolt.closeSubpath();
        p.setPen(QPen(QColor(150, 90, 0), 1));
        p.setBrush(QColor(255, 200, 40));
        p.drawPath(bolt);
        break;
    }
    default: // device count: a badge the count is written on
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 40, 40));
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 13), 6.5, 6.5);
        break;
    }
    return image;
}

// Paging button of the map page: a chevron (or a chevron against a bar for
// first and last) in a round button; state 0 normal, 1 pointer over it,
// 2 disabled.
QImage pageButton(const QString &stem, int state)
{
    QImage image = blank(QSize(22, 22));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(136, 41, 193), QColor(170, 80, 225), QColor(190, 190, 196)};
    // The state is used directly as an index, so it must be 0, 1 or 2.
    const QColor c = colours[state];
    p.setPen(QPen(c, 1.2));
    p.setBrush(state == 1 ? QColor(136, 41, 193, 40) : QColor(255, 255, 255, 200));
    p.drawEllipse(QRectF(1, 1, 20, 20));
    // Any stem other than these two gives a button that points right.
    const bool left = stem == QLatin1String("Prev") || stem == QLatin1String("First");
    const bool bar = stem == QLatin1String("First") || stem == QLatin1String("Last");
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Qt fills an open path as if it were closed, so with a brush the chevron would become a solid
    // triangle.
    p.setBrush(Qt::NoBrush);
    const qreal tip = left ? 8.5 : 13.5;
    const qreal back = left ? 12.5 : 9.5;
    // Moves the chevron away from the bar. For First the tip goes from 8.5 to 10 with the bar at
    // 7; for Last it goes from 13.5 to 12 with the bar at 15.
    const qreal shift = bar ? (left ? 1.5 : -1.5) : 0;
    QPainterPath chevron;
    chevron.moveTo(back + shift, 6.5);
    chevron.lineTo(tip + shift, 11);
    chevron.lineTo(back + shift, 15.5);
    p.drawPath(chevron);
    if (bar) {
        const qreal x = left ? 7 : 15;
        p.drawLine(QPointF(x, 6.5), QPointF(x, 15.5));
    }
    return image;
}

// The "Details..." menu entry: a page with lines under a small lens.
QImage viewDetailsIcon()
{
    QImage image = blank(QSize(16, 16));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 100), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 10, 12));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(3.5, 4.5 + 3 * i), QPointF(9.5, 4.5 + 3 * i));
    p.setPen(QPen(QColor(136, 41, 193), 1.6));
    // Nearly opaque, so the page's lines show only faintly through the lens. The lens must be
    // drawn after the page.
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(QRectF(7.5, 7.5, 5, 5));
    p.drawLine(QPointF(12, 12), QPointF(15, 15));
    return image;
}

// Background of the details popup: a purple title band over a white body in
// a thin border. The style sheet cuts it into a 50 px top band, a 60 px left
// band and 12 px right and bottom bands; the content widget stretches the
// part inside 10 px left and right, 40 at the top and 10 below.
QImage detailFrame(bool mac)
{
    const QSize size(404, 354);
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel, so the 1 px border covers whole pixels and is not blurred over two
    // rows.
    const QRectF outer(0.5, 0.5, size.width() - 1, size.height() - 1);
    QPainterPath body;
    body.addRoundedRect(outer, 8, 8);
    p.setPen(QPen(QColor(120, 60, 160), 1));
    p.setBrush(QColor(252, 251, 254));
    p.drawPath(body);
    p.save();
    // The title band is a plain rectangle; the clip gives it the rounded upper corners of the
    // body. The restore below lifts the clip again.
    p.setClipPath(body);
    // The gradient's length equals the band's height of 38, and the separator lies directly below
    // at 38.5. All three belong together and must stay within the 50 px top slice, or part of the
    // title would stretch with the popup's height.
    QLinearGradient band(0, 0, 0, 38);
    band.setColorAt(0, mac ? QColor(150, 60, 205) : QColor(120, 40, 170));
    band.setColorAt(1, mac ? QColor(120, 35, 175) : QColor(95, 30, 140));
    p.fillRect(QRectF(0, 0, size.width(), 38), band);
    p.restore();
    p.setPen(QPen(QColor(225, 215, 235), 1));
    p.drawLine(QPointF(10, 38.5), QPointF(size.width() - 10, 38.5));
    return image;
}

// The two image paths must match those main() saves the detailFrame() pictures under, and the
// border widths must fit the layout painted there.
const char kDetailFrameStyle[] = "#frameContainer {\n"
                                 "    border-image: url(:/map/others/DetailViewFrameBkg.png);\n"
                                 "    border-top: 50px; border-right: 12px; border-bottom: 12px; border-left: 60px;\n"
                                 "    padding-top: -50px; padding-left: -48px;\n"
                                 "    border-radius: 0px; margin: 0px;\n"
                                 "}\n"
                                 "#frameContainerMacx {\n"
                                 "    border-image: url(:/map/others/Mac_DetailViewFrameBkg.png);\n"
                                 "    border-top: 50px; border-right: 12px; border-bottom: 12px; border-left: 60px;\n"
                                 "    padding-top: -50px; padding-left: -48px;\n"
                                 "    border-radius: 0px; margin: 0px;\n"
                                 "}\n"
                                 "#frameTitleLabel {\n"
                                 "    color: rgb(255,255,255);\n"
                                 "    font-size: 12px;\n"
                                 "    font-weight: bold;\n"
                                 "}\n";

// Holds the output folder and the relative path of each file written. A path is added only after
// its write succeeded, so map.qrc does not name a file that failed.
class Writer
{
public:
    explicit Writer(const QString &folder) : m_root(folder) {}

    // Saves a picture under the resource path it will have (":/x/y.png").
    bool save(const QString &resourcePath, const QImage &image)
    {
        // Cuts off the leading ":/", which every path passed in must have: ":/map/others/Prev.png"
        // becomes "map/others/Prev.png", used both below the folder and in map.qrc.
        const QString relative = resourcePath.mid(2);
        const QString file = m_root.filePath(relative);
        // mkpath() creates missing parent folders and also succeeds when they exist. If it fails,
        // the picture is not attempted.
        if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return false;
        }
        m_files << relative;
        return true;
    }

    // Writes a text resource (a style sheet) under its resource path.
    bool saveText(const QString &resourcePath, const QByteArray &text)
    {
        const QString relative = resourcePath.mid(2);
        QFile file(m_root.filePath(relative));
        // The conditions run in this order: folder, open, write. Comparing the count with the
        // text's size catches an error (-1) as well as a short write.
        if (!QDir().mkpath(QFileInfo(file.fileName()).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
            file.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return false;
        }
        m_files << relative;
        return true;
    }

    bool writeQrc()
    {
        QFile qrc(m_root.filePath(QStringLiteral("map.qrc")));
        if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QTextStream out(&qrc);
        // The prefix "/" in front of a relative path gives back the resource path that save() was
        // called with. The names are relative to map.qrc, which lies in the same root folder.
        out << "<RCC>\n  <qresource prefix=\"/\">\n";
        // Makes the list independent of the order in which main() saves the files.
        m_files.sort();
        for (const QString &file : qAsConst(m_files))
            out << "    <file>" << file << "</file>\n";
        out << "  </qresource>\n</RCC>\n";
        return out.status() == QTextStream::Ok;
    }

private:
    QDir m_root;
    QStringList m_files;
};

} // namespace

// Exit status: 0 when everything was written, 1 when a write failed, 2 for a wrong call.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Tested after the application object exists, because Qt removes its own options, such as
    // -platform, from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    Writer out(QString::fromLocal8Bit(argv[1]));
    // Combined with &= throughout, which always evaluates the right side: after a failure the
    // remaining files are still written. With a short-circuiting && they would be skipped.
    bool ok = true;
    const QString png = QStringLiteral("png");

    // Every device type in each role; the Internet node is never hovered and
    // has no details logo.
    for (int type = 0; type < DEVICE_TYPE_COUNT; ++type) {
        const QString name = getDeviceTypeImageName(type);
        for (int role = Normal; role <= Details; ++role) {
            if (type == 0 && (role == Selected || role == Details))
                continue;
            ok &= out.save(getDeviceTypeImagePath(type, role, png), devicePicture(name, Role(role)));
        }
    }
    for (int role = Normal; role <= Details; ++role) {
        // Drawn once and saved under two names. The last argument adds the house badge, which the
        // Details picture does not get.
        const QImage local = devicePicture(QStringLiteral("LocalHost"), Role(role), true);
        ok &= out.save(getLocalHostImagePath(role, png), local);
        // The same set without the platform suffix lies beside it.
        ok &= out.save(getLocalHostImagePath(role, png).remove(QStringLiteral("_Mac")), local);
        ok &=
            out.save(getCentralRouterImagePath(role, png), devicePicture(QStringLiteral("CentralRouter"), Role(role)));
        // Extender models that are no device type row of their own.
        for (const char *model : extenderModels) {
            const QString path = getExtenderImagePath(QLatin1String(model), role, png);
            if (!QFile::exists(QDir(QString::fromLocal8Bit(argv[1])).filePath(path.mid(2))))
                ok &= out.save(path, devicePicture(QLatin1String(model), Role(role)));
        }
    }

    for (int flag = 0; flag < MAP_IMAGE_COUNT; ++flag)
        ok &= out.save(getImagePath(flag, png), flagIcon(flag));
    // Levels 0..4 only: the edge shows no icon for level 5.
    for (int level = 0; level <= 4; ++level)
        ok &= out.save(getWirelessSignalImagePath(level, png), signalIcon(level));

    // Router frames of the default stems. No stem has a second B1 frame, and
    // the stem "DEFAULT" has none at all: the frame lookup falls back on it.
    const QString stems[] = {QStringLiteral("DEFAULT_ORLANEX"), QStringLiteral("DEFAULT_NOORLANEX"),
                             QStringLiteral("DEFAULT_REPEATER")};
    for (const QString &stem : stems) {
        for (int id = 0; id < IMAGE_NAME_PATTERN_COUNT; ++id) {
            if (id == 1)
                continue;
            // Puts the stem in the pattern's placeholder; the id then decides size, selection and
            // phase below.
            const QString path = QString::fromLatin1(cImageNamePatterns[id]).arg(stem);
            // Must equal kMapSize, since routerFrame() compares the two to place the glyph and to
            // draw the label plate.
            QSize size = QSize(91, 68);
            if (id == 0)
                size = QSize(100, 100);
            else if (id == 2 || id == 3)
                size = QSize(60, 100);
            const bool selected = id == 6 || id == 7;
            // Ids 3, 5 and 7 are second frames with yellow lights. Id 7, for example, is a 91 x 68
            // frame that is selected and in phase 2; id 8 is the offline one.
            const int phase = (id == 3 || id == 5 || id == 7) ? 2 : 1;
            ok &= out.save(path, routerFrame(stem, size, selected, id == 8, phase));
        }
        // This name is built here and not from the pattern table. The picture has the size and
        // state of id 2: 60 x 100, not selected, first phase.
        ok &= out.save(QStringLiteral(":/images/route/%1big_2_1.png").arg(stem),
                       routerFrame(stem, QSize(60, 100), false, false, 1));
    }

    // The map page's paging buttons, its menu entry and the details popup.
    const char *const pageStems[] = {"Prev", "Next", "First", "Last"};
    // The position is the state number pageButton() takes, so the order must match its colours.
    // The empty suffix gives "Prev.png", the others "PrevSelected.png" and "PrevDisabled.png".
    const char *const pageStates[] = {"", "Selected", "Disabled"};
    for (const char *stem : pageStems) {
        for (int state = 0; state < 3; ++state)
            ok &= out.save(
                QStringLiteral(":/map/others/%1%2.png").arg(QLatin1String(stem), QLatin1String(pageStates[state])),
                pageButton(QLatin1String(stem), state));
    }
    ok &= out.save(QStringLiteral(":/map/others/ViewDetails.png"), viewDetailsIcon());
    ok &= out.save(QStringLiteral(":/map/others/DetailViewFrameBkg.png"), detailFrame(false));
    ok &= out.save(QStringLiteral(":/map/others/Mac_DetailViewFrameBkg.png"), detailFrame(true));
    // Stored as a resource next to the pictures it refers to, and listed in map.qrc like them.
    ok &= out.saveText(QStringLiteral(":/map/detailviewframe.qss"), QByteArray(kDetailFrameStyle));

    // Has to stay last: a file saved after this point would be on disk but not in the list.
    ok &= out.writeQrc();
    return ok ? 0 : 1;
}
