// Draws the dialogs' images into the folder named on the command line: the
// background that every dialog frame stretches over its whole area, and the
// small "needs attention" badge of the diagnosis tool's relay tab. Run by the
// build; the images are not kept in the source tree.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Large enough that stretching it over the biggest dialog keeps the edge line
// about one pixel wide.
QImage dialogBackground()
{
    const QSize size(640, 360);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 0, 0, size.height());
    body.setColorAt(0.0, QColor(0xff, 0xff, 0xff));
    body.setColorAt(1.0, QColor(0xf6, 0xf1, 0xfa));
    const QRectF outline = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(0xd4, 0xbd, 0xe6), 1.0));
    p.setBrush(body);
    p.drawRoundedRect(outline, 4, 4);
    // A thin accent band along the top edge in the client's purple.
    QPainterPath band;
    band.addRoundedRect(QRectF(1, 1, size.width() - 2, 4), 2, 2);
    p.fillPath(band, QColor(0x88, 0x29, 0xc1));
    return image;
}

// An orange disc with a white exclamation mark.
QImage attentionBadge()
{
    const int d = 32;
    QImage image(d, d, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf0, 0x8c, 0x1e));
    p.drawEllipse(QRectF(1, 1, d - 2, d - 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(d / 2.0 - 2.5, 6, 5, 13), 2.5, 2.5);
    p.drawEllipse(QRectF(d / 2.0 - 2.75, 21.5, 5.5, 5.5));
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return 1;
    if (!dialogBackground().save(out.filePath(QStringLiteral("bg_plugin_page.png")), "PNG"))
        return 1;
    if (!attentionBadge().save(out.filePath(QStringLiteral("ico_update.png")), "PNG"))
        return 1;
    return 0;
}
