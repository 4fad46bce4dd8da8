#include "ui/widgets/qprogressindicator.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QTimerEvent>
#include <QtMath>
#include <QtTest>

namespace {

// Counts the animation ticks a widget receives and the timers they came from.
class TickCounter : public QObject
{
public:
    int ticks = 0;
    QSet<int> timerIds;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            ++ticks;
            timerIds.insert(static_cast<QTimerEvent *>(event)->timerId());
        }
        return false;
    }
};

// Renders the spinner onto a transparent image: the alpha of a pixel is how
// strongly a spoke covers it.
QImage render(QProgressIndicator &w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int maxAlpha(const QImage &image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = qMax(most, qAlpha(image.pixel(x, y)));
    return most;
}

bool blank(const QImage &image)
{
    return maxAlpha(image) == 0;
}

// The direction (0 straight up, clockwise in steps of 30 degrees) of the
// most opaque spoke of a 100 by 100 spinner, read halfway along the spokes.
int brightestDirection(const QImage &image)
{
    const double cx = (image.width() - 1) / 2 + 0.5;
    const double cy = (image.height() - 1) / 2 + 0.5;
    int best = -1;
    int bestAlpha = -1;
    for (int dir = 0; dir < 360; dir += 30) {
        const double a = qDegreesToRadians(double(dir));
        const int x = int(cx + 23 * qSin(a));
        const int y = int(cy - 23 * qCos(a));
        const int alpha = qAlpha(image.pixel(x, y));
        if (alpha > bestAlpha) {
            bestAlpha = alpha;
            best = dir;
        }
    }
    return best;
}

} // namespace

class TestProgressIndicator : public QObject
{
    Q_OBJECT
private slots:
    void geometry_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("d");
        QTest::addColumn<double>("outer");
        QTest::addColumn<double>("inner");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("width");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("50 by 50") << QSize(50, 50) << 25 << 16.8 << 6.384 << 10.416 << 3.6456 << QRect(-1, -16, 3, 10);
        QTest::newRow("30 by 30") << QSize(30, 30) << 15 << 9.8 << 3.724 << 6.076 << 2.1266 << QRect(-1, -9, 2, 6);
        QTest::newRow("100 by 60: narrow side, d not above 32")
            << QSize(100, 60) << 30 << 20.3 << 7.714 << 12.586 << 12.586 * 0.35 << QRect(-2, -20, 4, 12);
        QTest::newRow("70 by 70: d above 32")
            << QSize(70, 70) << 35 << 23.8 << 9.044 << 14.756 << 14.756 * 0.23 << QRect(-1, -23, 3, 14);
        QTest::newRow("66 by 66: d of exactly 32")
            << QSize(66, 66) << 33 << 22.4 << 8.512 << 13.888 << 13.888 * 0.23 << QRect(-1, -22, 3, 13);
        QTest::newRow("64 by 64: d of 32")
            << QSize(64, 64) << 32 << 21.7 << 8.246 << 13.454 << 13.454 * 0.35 << QRect(-2, -21, 4, 13);
        QTest::newRow("15 by 15: spoke width truncates to 0")
            << QSize(15, 15) << 7 << 4.2 << 1.596 << 2.604 << 0.9114 << QRect(0, -4, 0, 2);
    }
    void geometry()
    {
        QFETCH(QSize, size);
        QFETCH(int, d);
        QFETCH(double, outer);
        QFETCH(double, inner);
        QFETCH(double, length);
        QFETCH(double, width);
        QFETCH(QRect, rect);
        const QProgressIndicator::SpokeGeometry g = QProgressIndicator::spokeGeometry(size, 0.7);
        QCOMPARE(g.d, d);
        QVERIFY(qAbs(g.outer - outer) < 1e-9);
        QVERIFY(qAbs(g.inner - inner) < 1e-9);
        QVERIFY(qAbs(g.length - length) < 1e-9);
        QVERIFY(qAbs(g.width - width) < 1e-9);
        QVERIFY(qAbs(g.cornerRadius - width / 2) < 1e-9);
        QCOMPARE(g.rect, rect);
    }

    void defaults()
    {
        QProgressIndicator w;
        QVERIFY(!w.isAnimated());
        QCOMPARE(w.property("delay").toInt(), 40);
        QCOMPARE(w.property("displayedWhenStopped").toBool(), false);
        QCOMPARE(w.property("color").value<QColor>(), QColor(Qt::black));
        QCOMPARE(w.sizeHint(), QSize(50, 50));
        QCOMPARE(w.heightForWidth(37), 37);
        QCOMPARE(w.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(w.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(w.focusPolicy(), Qt::NoFocus);
        // Stopped and not displayed when stopped: nothing at all is drawn.
        w.resize(100, 100);
        QVERIFY(blank(render(w)));
    }

    void propertiesWriteThrough()
    {
        QProgressIndicator w;
        QVERIFY(w.setProperty("delay", 100));
        QVERIFY(w.setProperty("displayedWhenStopped", true));
        QVERIFY(w.setProperty("color", QColor(Qt::red)));
        QCOMPARE(w.animationDelay(), 100);
        QVERIFY(w.isDisplayedWhenStopped());
        QCOMPARE(w.color(), QColor(Qt::red));
        w.resize(100, 100);
        const QImage image = render(w);
        const QRgb spoke = image.pixel(49, 49 - 23);
        QCOMPARE(qAlpha(spoke), 255);
        QCOMPARE(qRed(spoke), 255);
        QCOMPARE(qGreen(spoke), 0);
    }

    void spokesFadeBehindTheBrightest()
    {
        QProgressIndicator w;
        w.setDisplayedWhenStopped(true);
        w.resize(100, 100);
        const QImage image = render(w);
        // Spoke i stands 30 degrees further back (counter-clockwise) and is
        // fainter by one twelfth.
        int previous = 256;
        for (int i = 0; i < 12; ++i) {
            const double a = qDegreesToRadians(double(-30 * i));
            const int alpha = qAlpha(image.pixel(int(49.5 + 23 * qSin(a)), int(49.5 - 23 * qCos(a))));
            QVERIFY2(alpha < previous, qPrintable(QStringLiteral("spoke %1: %2").arg(i).arg(alpha)));
            QVERIFY2(qAbs(alpha - qRound(255 * (1.0 - i / 12.0))) <= 2,
                     qPrintable(QStringLiteral("spoke %1: %2").arg(i).arg(alpha)));
            previous = alpha;
        }
        // A spinner too small for a visible spoke draws nothing visible (at
        // most a trace of antialiasing).
        QProgressIndicator tiny;
        tiny.setDisplayedWhenStopped(true);
        tiny.resize(15, 15);
        QVERIFY(maxAlpha(render(tiny)) <= 2);
        tiny.resize(16, 16);
        QVERIFY(maxAlpha(render(tiny)) > 100);
    }

    void ticksTurnTheSpinnerClockwise()
    {
        QProgressIndicator w;
        w.resize(100, 100);
        TickCounter counter;
        w.installEventFilter(&counter);
        w.setAnimationDelay(5);
        w.startAnimation();
        QVERIFY(w.isAnimated());
        // Before the first tick the brightest spoke points straight up.
        QCOMPARE(brightestDirection(render(w)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(counter.ticks >= 1, 30000);
        QCOMPARE(brightestDirection(render(w)), (30 * counter.ticks) % 360);
        // A whole turn and more: the angle wraps at 360.
        QTRY_VERIFY_WITH_TIMEOUT(counter.ticks >= 13, 30000);
        QCOMPARE(brightestDirection(render(w)), (30 * counter.ticks) % 360);

        // A second start keeps the one timer and turns back to 0.
        w.startAnimation();
        QCOMPARE(brightestDirection(render(w)), 0);
        const int before = counter.ticks;
        QTRY_VERIFY_WITH_TIMEOUT(counter.ticks >= before + 3, 30000);
        QCOMPARE(counter.timerIds.size(), 1);

        // Stopped: nothing drawn; displayed when stopped: frozen where it was.
        w.stopAnimation();
        QVERIFY(!w.isAnimated());
        QVERIFY(blank(render(w)));
        const int frozen = (30 * (counter.ticks - before)) % 360;
        w.setDisplayedWhenStopped(true);
        QCOMPARE(brightestDirection(render(w)), frozen);
        const int stoppedAt = counter.ticks;
        QTest::qWait(50);
        QCOMPARE(counter.ticks, stoppedAt);
        w.stopAnimation(); // already stopped: harmless
        QVERIFY(!w.isAnimated());
    }

    void delayChanges()
    {
        QProgressIndicator w;
        TickCounter counter;
        w.installEventFilter(&counter);
        w.startAnimation();
        QTRY_VERIFY_WITH_TIMEOUT(counter.ticks >= 1, 30000);

        // While running the timer is replaced and ticks come at the new pace.
        // Counted from the timer's start, not from its first tick: a tick
        // that comes late (a busy machine) is followed by ones that catch up.
        QElapsedTimer sinceStart;
        sinceStart.start();
        w.setAnimationDelay(100);
        QVERIFY(w.isAnimated());
        counter.ticks = 0;
        counter.timerIds.clear();
        QTRY_VERIFY_WITH_TIMEOUT(counter.ticks >= 4, 30000);
        QCOMPARE(counter.timerIds.size(), 1);
        // Four intervals; timers may fire up to 5% early.
        QVERIFY2(sinceStart.elapsed() >= 4 * 95, qPrintable(QString::number(sinceStart.elapsed())));

        // While stopped it is only stored, and the next start uses it.
        w.stopAnimation();
        w.setAnimationDelay(60);
        QVERIFY(!w.isAnimated());
        counter.ticks = 0;
        sinceStart.start();
        w.startAnimation();
        QTRY_VERIFY_WITH_TIMEOUT(counter.ticks >= 4, 30000);
        QVERIFY2(sinceStart.elapsed() >= 4 * 57, qPrintable(QString::number(sinceStart.elapsed())));
        QCOMPARE(w.animationDelay(), 60);
    }
};

QTEST_MAIN(TestProgressIndicator)
#include "tst_progressindicator.moc"
