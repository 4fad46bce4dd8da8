// The router animation painting and widgets: frames chosen per paint, strips
// cut from two frames, centring on the widget or on the origin.

#include "qkimraroutewidget.h"
#include "qkimratoponodepaintstrategy.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

QImage transparent(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage frame(const QKimraTopoNodePaintStrategy &s, int index)
{
    return QImage(s.frames().at(index)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The map strategy paints centred on the painter's origin: paint into an
// image of the frame's size with the origin in its middle.
QImage paintMap(QKimraTopoNodePaintStrategy &s, bool selected, bool online)
{
    const QImage first = frame(s, 0);
    QImage out = transparent(first.size());
    QPainter p(&out);
    p.translate(first.width() / 2, first.height() / 2);
    s.paint(&p, selected, online);
    return out;
}

} // namespace

class TestRouterAnimation : public QObject
{
    Q_OBJECT

private slots:
    void mapFramesWithoutCuts()
    {
        QKimraTopoNodePaintStrategy s(ANIM_MAP, nullptr, QString());
        QCOMPARE(s.frames().size(), 5);
        QCOMPARE(cRouteMovieParas_Map[s.rowIndex()].linecount, 0);
        // Distinct frames, so the picture tells which one was drawn.
        QVERIFY(frame(s, 0) != frame(s, 1));
        QVERIFY(frame(s, 0) != frame(s, 4));
        for (int i = 0; i < 20; ++i) {
            const QImage normal = paintMap(s, false, true);
            QVERIFY(normal == frame(s, 0) || normal == frame(s, 1));
            const QImage selected = paintMap(s, true, true);
            QVERIFY(selected == frame(s, 2) || selected == frame(s, 3));
            QCOMPARE(paintMap(s, false, false), frame(s, 4));
        }
    }

    void withoutARowFramesAlternate()
    {
        QKimraTopoNodePaintStrategy s(ANIM_B1, nullptr, QString());
        QCOMPARE(s.rowIndex(), -1);
        QImage a = transparent(s.getSize());
        QImage b = transparent(s.getSize());
        {
            QPainter p(&a);
            s.paint(&p, false, true);
        }
        {
            QPainter p(&b);
            s.paint(&p, false, true);
        }
        const QImage f0 = frame(s, 0);
        // The stems have no second B1 frame: that paint leaves the picture empty.
        const QImage f1 = frame(s, 1).isNull() ? transparent(s.getSize()) : frame(s, 1);
        QVERIFY(f0 != f1);
        QVERIFY((a == f0 && b == f1) || (a == f1 && b == f0));
    }

    // Horizontal strips at the row's cuts, each from frame bit i of the
    // random number; a cut at or beyond the edge ends the drawing.
    void strips_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QList<int>>("cuts");
        QTest::addColumn<uint>("random");
        QTest::newRow("y cuts") << 0 << QList<int>{20, 40} << 0x2u;
        QTest::newRow("x cuts") << 1 << QList<int>{30, 60} << 0x5u;
        QTest::newRow("cut beyond the edge") << 0 << QList<int>{30, 500, 10} << 0x1u;
        QTest::newRow("no cut") << 0 << QList<int>{} << 0x1u;
    }
    void strips()
    {
        QFETCH(int, direction);
        QFETCH(QList<int>, cuts);
        QFETCH(uint, random);
        QKimraTopoNodePaintStrategy s(ANIM_MAP, nullptr, QString());
        RouteMoviePara row{"test", qint16(direction), qint16(cuts.size()), {}};
        for (int i = 0; i < cuts.size(); ++i)
            row.lines[i] = qint16(cuts.at(i));
        const QImage f[2] = {frame(s, 0), frame(s, 1)};
        QImage out = transparent(f[0].size());
        {
            QPainter p(&out);
            s.paintStrips(&p, 0, 0, row, random, 0);
        }
        const int extent = direction == 1 ? f[0].width() : f[0].height();
        int start = 0;
        int covered = 0;
        for (int i = 0; i <= cuts.size(); ++i) {
            const int end = qMin(i == cuts.size() ? extent : cuts.at(i), extent);
            const int k = (random >> i) & 1;
            const QRect band = direction == 1 ? QRect(start, 0, end - start, f[0].height())
                                              : QRect(0, start, f[0].width(), end - start);
            QCOMPARE(out.copy(band), f[k].copy(band));
            covered = end;
            if (end >= extent)
                break;
            start = end;
        }
        QCOMPARE(covered, extent);
    }

    void widgets()
    {
        QKimraRouteWidget base(nullptr);
        QVERIFY(!base.strategy());
        QCOMPARE(base.animType(), 4);
        base.resize(80, 80);
        const QImage none = base.grab().toImage();
        QKimraRouteWidget_B3 b3(nullptr);
        QCOMPARE(b3.animType(), int(ANIM_B3));
        QVERIFY(b3.strategy());
        QCOMPARE(b3.strategy()->widget(), &b3);
        b3.setAttribute(Qt::WA_TranslucentBackground);
        b3.resize(100, 140);
        // Centred: the 60 x 100 frame at (20, 20).
        const QImage shot = b3.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage f0 = frame(*b3.strategy(), 0);
        const QImage f1 = frame(*b3.strategy(), 1);
        const QImage inner = shot.copy(QRect(QPoint(20, 20), f0.size()));
        QVERIFY(inner == f0 || inner == f1);
        QKimraRouteWidget_Map map(nullptr);
        QCOMPARE(map.animType(), int(ANIM_MAP));
        QVERIFY(map.strategy());
        QVERIFY(!none.isNull());
    }
};

QTEST_MAIN(TestRouterAnimation)
#include "tst_routeranimation.moc"
