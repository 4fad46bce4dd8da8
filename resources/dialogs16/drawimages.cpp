// Draws the dialog background and the device pictures of the recent-logins
// list. The PNG files beside this source are its output and are committed;
// run it again after a change:
//   g++ -std=c++17 -fPIC drawimages.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/drawimages
//   QT_QPA_PLATFORM=offscreen /tmp/drawimages resources/dialogs16
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A light rounded panel; stretched behind whole dialogs, so it stays plain.
void phoneBody(QPainter &p, const QColor &body, const QColor &screen)
{
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(28, 6, 44, 88), 9, 9);
    p.setBrush(screen);
    p.drawRoundedRect(QRectF(32, 14, 36, 68), 3, 3);
}

QImage androidPhone()
{
    QImage image = canvas(100, 100);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    phoneBody(p, QColor(60, 64, 72), QColor(120, 200, 120));
    // A small robot-like head and a round home button.
    p.setBrush(QColor(40, 120, 50));
    p.drawPie(QRectF(40, 34, 20, 20), 0, 180 * 16);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(45.5, 40), 1.6, 1.6);
    p.drawEllipse(QPointF(54.5, 40), 1.6, 1.6);
    p.setBrush(QColor(40, 120, 50));
    p.drawRoundedRect(QRectF(40, 46, 20, 16), 3, 3);
    p.setBrush(QColor(200, 200, 205));
    p.drawEllipse(QPointF(50, 88), 3, 3);
    return image;
}

QImage iPhone()
{
    QImage image = canvas(100, 100);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    phoneBody(p, QColor(30, 30, 34), QColor(110, 160, 230));
    // Notch at the top of the screen.
    p.setBrush(QColor(30, 30, 34));
    p.drawRoundedRect(QRectF(42, 13, 16, 5), 2, 2);
    p.setBrush(QColor(180, 210, 250));
    p.drawRoundedRect(QRectF(37, 30, 10, 10), 2, 2);
    p.drawRoundedRect(QRectF(53, 30, 10, 10), 2, 2);
    p.drawRoundedRect(QRectF(37, 46, 10, 10), 2, 2);
    p.drawRoundedRect(QRectF(53, 46, 10, 10), 2, 2);
    p.setBrush(QColor(90, 90, 96));
    p.drawRoundedRect(QRectF(42, 87, 16, 3), 1.5, 1.5);
    return image;
}

QImage macBook()
{
    QImage image = canvas(100, 100);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(170, 174, 182));
    p.drawRoundedRect(QRectF(16, 20, 68, 46), 4, 4);
    p.setBrush(QColor(70, 90, 140));
    p.drawRect(QRectF(20, 24, 60, 38));
    QPainterPath base;
    base.moveTo(6, 70);
    base.lineTo(94, 70);
    base.lineTo(90, 77);
    base.lineTo(10, 77);
    base.closeSubpath();
    p.setBrush(QColor(196, 200, 207));
    p.drawPath(base);
    p.setBrush(QColor(150, 154, 162));
    p.drawRoundedRect(QRectF(42, 70, 16, 2.5), 1, 1);
    return image;
}

QImage windowsPc()
{
    QImage image = canvas(100, 100);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 54, 62));
    p.drawRoundedRect(QRectF(10, 14, 80, 54), 4, 4);
    QLinearGradient g(0, 18, 0, 64);
    g.setColorAt(0, QColor(60, 150, 230));
    g.setColorAt(1, QColor(20, 90, 180));
    p.setBrush(g);
    p.drawRect(QRectF(14, 18, 72, 46));
    // Stand and foot.
    p.setBrush(QColor(120, 124, 132));
    p.drawRect(QRectF(44, 68, 12, 12));
    p.drawRoundedRect(QRectF(30, 80, 40, 5), 2, 2);
    // A few open windows on the screen.
    p.setBrush(QColor(235, 243, 252));
    p.drawRect(QRectF(22, 26, 26, 16));
    p.drawRect(QRectF(54, 34, 24, 22));
    return image;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    bool ok = androidPhone().save(dir + QStringLiteral("/device/AndroidPhone.png"));
    ok &= iPhone().save(dir + QStringLiteral("/device/iPhone.png"));
    ok &= macBook().save(dir + QStringLiteral("/device/MacBook.png"));
    ok &= windowsPc().save(dir + QStringLiteral("/device/WindowsPC.png"));
    return ok ? 0 : 1;
}
