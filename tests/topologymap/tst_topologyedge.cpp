// The map edge: bounds from the far end, the signal rectangle and hit shape
// of an unconfirmed link, and the colour and style of the line.
#include "maprecords.h"
#include "topologyedge.h"
#include "topologynode.h"
#include "topologyview.h"

#include <QGraphicsScene>
#include <QImageReader>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

// Paints an edge alone (not its node), the edge's origin at (250, 150).
QImage render(TopologyEdge &edge)
{
    // Both callers' coordinates and this size belong together: an edge may reach 250 pixels
    // sideways and 150 up or down before it is cut off. The transparent fill gives untouched
    // pixels an alpha of 0, so they can't pass for any of the line colours looked for here, not
    // even the faint one with alpha 70.
    QImage image(500, 300, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font = painter.font();
    // Without smoothing, the pixels of a letter carry the pen's own colour. Blended edge pixels
    // would drop out of the counts below.
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    painter.translate(250, 150);
    QStyleOptionGraphicsItem option;
    // Calling paint() directly leaves out the scene, so the parent's scale and position play no
    // part and only the translation above places the line.
    edge.paint(&painter, &option, nullptr);
    return image;
}

// Compares all four channels, alpha included, with room for rounding. A translucent colour goes
// through premultiplied form: red 13 at alpha 70 is 3.57, stored as 4, and comes back as about 15,
// which is 2 off and still matches.
bool sameColour(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
           std::abs(qBlue(a) - qBlue(b)) <= 3 && std::abs(qAlpha(a) - qAlpha(b)) <= 3;
}

// Columns from x0 to x1 with a pixel of that colour on the row y or the next.
int countOnRow(const QImage &image, int y, int x0, int x1, QRgb colour)
{
    // A thin line at y 0 lies on the boundary between two pixel rows and may land on either, so
    // both are looked at, yet a column counts once. The row y + 1 has to be inside the image too.
    int count = 0;
    for (int x = x0; x <= x1; ++x)
        if (sameColour(image.pixel(x, y), colour) || sameColour(image.pixel(x, y + 1), colour))
            ++count;
    return count;
}

} // namespace

// Each private slot is one test, and a slot ending in _data feeds its rows to the test of the same
// name. A failed QCOMPARE or QVERIFY returns from the slot at once, so the lines after it don't
// run.
class TstTopologyEdge : public QObject
{
    Q_OBJECT
private slots:
    void construction()
    {
        TopologyNode node;
        // The edge is a child on the stack. Declared after its parent, it is destroyed first and
        // takes itself off the node; in the other order the node would delete an object it doesn't
        // own.
        TopologyEdge edge(&node, nullptr);
        QCOMPARE(edge.parentItem(), &node);
        QCOMPARE(edge.zValue(), -100.0);
        QCOMPARE(edge.edgeType(), 24);
        QCOMPARE(edge.edgeFlags(), 0);
        TopologyEdge lone(nullptr, nullptr);
        QCOMPARE(lone.parentItem(), nullptr);
        QCOMPARE(lone.boundingRect(), QRectF(-8, -6, 16, 12));
        render(lone); // nothing to draw without a start node
    }

    // The line runs from the node's origin to minus the node's position, the centre in node
    // coordinates. A thin side is widened to 16 across or 12 down around its middle, which is
    // first cut to a whole number. At (15, 111) the middle is -7.5, cut to -7, less 8 gives -15.
    // At (-7, 12.5) the middles 3.5 and -6.25 become 3 and -6. A height of 13 is kept as it is.
    void bounds_data()
    {
        QTest::addColumn<QPointF>("nodePos");
        QTest::addColumn<QRectF>("rect");
        QTest::newRow("90 degrees") << QPointF(0, 111) << QRectF(-8, -111, 16, 111);
        QTest::newRow("0 degrees") << QPointF(208, 0) << QRectF(-208, -6, 208, 12);
        QTest::newRow("180 degrees") << QPointF(-208, 0) << QRectF(0, -6, 208, 12);
        QTest::newRow("centre") << QPointF(0, 0) << QRectF(-8, -6, 16, 12);
        QTest::newRow("nearly vertical") << QPointF(15, 111) << QRectF(-15, -111, 16, 111);
        QTest::newRow("odd near-zero") << QPointF(-7, 12.5) << QRectF(3 - 8, -6 - 6, 16, 12);
        QTest::newRow("13 is not small") << QPointF(100, 13) << QRectF(-100, -13, 100, 13);
    }
    void bounds()
    {
        QFETCH(QPointF, nodePos);
        TopologyNode node;
        node.setPos(nodePos);
        // Moving the node is all that is done before asking, so the bounds have to follow the
        // node's position without a further call on the edge.
        QTEST(node.edge()->boundingRect(), "rect");
    }

    void latencyTextSitsBesideTheMiddle()
    {
        TopologyNode node;
        node.setPos(0, 111);
        TopologyEdge *edge = node.edge();
        QCOMPARE(edge->boundingRect().center() + QPointF(-9, -6), QPointF(-9, -61.5));
        // Flags, type and latency are all set before painting: together they give an online device
        // link, whose line and text are blue.
        edge->setEdgeFlags(TopologyEdge::Online);
        edge->setEdgeType(38);
        edge->setLatency(888);
        const QImage image = render(*edge);
        // The line runs up from (0, 0) to (0, -111); its text stands right of
        // it (clear of the line's column), a little nearer the node than the
        // middle, around y -39.
        const QRgb blue = qRgb(13, 0, 255);
        int text = 0;
        // The rows cover y -50 to -28 and the columns start 3 to the right of the line, so its own
        // pixels stay out. The text's middle is 0.35 of the way along: 0.35 * -111 is about -39.
        // As each call looks at two rows, the sum is a rough measure and not a pixel count.
        for (int y = 150 - 50; y <= 150 - 28; ++y)
            text += countOnRow(image, y, 250 + 3, 250 + 60, blue);
        QVERIFY(text > 10);
        // Only the Centre flag is added, so an empty window now means that this flag takes the
        // text away.
        edge->setEdgeFlags(TopologyEdge::Online | TopologyEdge::Centre);
        const QImage centre = render(*edge);
        int none = 0;
        for (int y = 150 - 50; y <= 150 - 28; ++y)
            none += countOnRow(centre, y, 250 + 3, 250 + 60, blue);
        QCOMPARE(none, 0);
    }

    void latencyTextHasItsUnit()
    {
        // The text depends on the latency alone; no node is needed to ask for it.
        TopologyEdge edge(nullptr, nullptr);
        edge.setLatency(18);
        QCOMPARE(edge.latencyText(), QStringLiteral("18 ms"));
        QTranslator zh;
        QVERIFY(zh.load(QStringLiteral(":/Zelq_zh_CN.qm")));
        QCoreApplication::installTranslator(&zh);
        // The text is fetched while the translator is installed but compared after its removal, so
        // a failed comparison can't leave the application in Chinese for the tests that follow.
        const QString chinese = edge.latencyText();
        QCoreApplication::removeTranslator(&zh);
        QCOMPARE(chinese, QStringLiteral("18 毫秒"));
        // Zero is a real measurement and keeps its unit. A negative latency gives no text at all.
        edge.setLatency(0);
        QCOMPARE(edge.latencyText(), QStringLiteral("0 ms"));
        edge.setLatency(-1);
        QCOMPARE(edge.latencyText(), QString());
    }

    // The latency's box beside the line, whichever way the line runs, and
    // never across it.
    void latencyTextClearOfTheLine_data()
    {
        QTest::addColumn<QPointF>("end");
        QTest::newRow("to the left") << QPointF(-208, 0);
        QTest::newRow("to the right") << QPointF(208, 0);
        QTest::newRow("up") << QPointF(0, -111);
        QTest::newRow("down") << QPointF(0, 111);
        QTest::newRow("down right") << QPointF(147, 78.5);
        QTest::newRow("up right") << QPointF(147, -78.5);
        QTest::newRow("down left") << QPointF(-147, 78.5);
        QTest::newRow("up left") << QPointF(-147, -78.5);
        QTest::newRow("steep") << QPointF(20, -111);
        QTest::newRow("no length") << QPointF(0, 0);
    }
    void latencyTextClearOfTheLine()
    {
        QFETCH(QPointF, end);
        const qreal width = 44, ascent = 11, descent = 3;
        const QPointF baseline = TopologyEdge::latencyBaseline(end, width, ascent, descent);
        // The text is placed by its baseline, so the box starts one ascent above it: 11 up and 3
        // down make it 14 high.
        const QRectF box(baseline.x(), baseline.y() - ascent, width, ascent + descent);
        // The longest line is 208, so neighbouring samples are about half a pixel apart. For the
        // row with no length every sample is (0, 0), and the box must still keep off that point.
        for (int i = 0; i <= 400; ++i) {
            const QPointF onLine = end * (i / 400.0);
            QVERIFY2(!box.contains(onLine), qPrintable(QStringLiteral("%1,%2").arg(onLine.x()).arg(onLine.y())));
        }
        // Beside the line, a little nearer the node than the middle.
        const QPointF off = box.center() - end * 0.35;
        // Half the width, 22, is the distance needed beside a vertical line; 6 more allows for the
        // gap. The limit of 28 keeps the text from drifting away from its line.
        QVERIFY(std::hypot(off.x(), off.y()) <= width / 2 + 6);
    }

    // A node above the centre: its line runs down to the centre, past its
    // own label and into the centre node's; it is drawn between the two and
    // across neither.
    void lineLeavesTheLabelsOut()
    {
        MapRecords records;
        TopologyView view;
        view.onNewData(MapRecords::page(records, 7));
        // animFrame() puts the node in its place, but its growth has hardly begun. The scale is
        // set to 1 afterwards, because mapping between two items takes both scales into account
        // and would shrink the label rectangles.
        for (TopologyNode *node : view.nodeList()) {
            node->animFrame();
            node->setScale(1);
        }
        TopologyNode *centre = view.nodeList().at(0);
        TopologyNode *top = view.nodeList().at(6); // at 270 degrees
        QCOMPARE(centre->pos(), QPointF(0, 0));
        // The angle goes through floating-point sine and cosine, so x is only nearly 0 here.
        QVERIFY(std::abs(top->pos().x()) < 0.01 && std::abs(top->pos().y() + 111) < 0.01);

        const QImage image = render(*top->edge());
        // Nothing is drawn on this pixel. It supplies the same default font and the same kind of
        // paint device as render(), so that the labels are measured as the edge measures them.
        QImage probe(1, 1, QImage::Format_ARGB32);
        QPainter painter(&probe);
        QFont font = painter.font();
        font.setStyleStrategy(QFont::NoAntialias);
        const QRectF own = top->labelRect(font, &probe);
        // The node's own label needs no mapping, as the edge shares its parent's origin. The
        // centre's label is in another item's coordinates and moves down by the 111 between the
        // two.
        const QRectF middle = top->edge()->mapRectFromItem(centre, centre->labelRect(font, &probe));
        QVERIFY(!own.isEmpty() && !middle.isEmpty());
        QVERIFY(own.bottom() < middle.top());
        const QRgb blue = qRgb(13, 0, 255);
        // Counts the rows where the line shows within two columns of x 0. The limits are rounded
        // outwards to whole rows, and each row also sees the next one, so the callers below pull
        // their limits in by 1 or 3.
        auto lineOnRows = [&](qreal from, qreal to) {
            int rows = 0;
            for (int y = int(std::floor(from)); y <= int(std::ceil(to)); ++y)
                rows += countOnRow(image, 150 + y, 250 - 2, 250 + 2, blue) > 0 ? 1 : 0;
            return rows;
        };
        QCOMPARE(lineOnRows(own.top(), own.bottom() - 1), 0);
        QCOMPARE(lineOnRows(middle.top(), middle.bottom() - 1), 0);
        QVERIFY(lineOnRows(own.bottom() + 3, middle.top() - 3) > 40);
    }

    // Type 0 and the local host are green or red, other devices blue or, offline, the same blue at
    // alpha 70. Being offline decides the style before Wireless does: dots appear only on a link
    // that is both online and wireless.
    void colourAndStyle_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("style");
        const QColor green(83, 166, 73), red(206, 1, 0), blue(13, 0, 255), faint(13, 0, 255, 70);
        const int online = TopologyEdge::Online;
        QTest::newRow("internet online") << 0 << online << green << int(Qt::SolidLine);
        QTest::newRow("internet offline") << 0 << 0 << red << int(Qt::DashDotDotLine);
        QTest::newRow("local host online") << 38 << (online | TopologyEdge::LocalHost) << green << int(Qt::SolidLine);
        QTest::newRow("local host offline") << 38 << int(TopologyEdge::LocalHost) << red << int(Qt::DashDotDotLine);
        QTest::newRow("device, confirmed link") << 38 << online << blue << int(Qt::SolidLine);
        QTest::newRow("device, unconfirmed link")
            << 38 << (online | TopologyEdge::Wireless) << blue << int(Qt::DotLine);
        QTest::newRow("device offline") << 38 << 0 << faint << int(Qt::DashDotDotLine);
        QTest::newRow("device offline, unconfirmed")
            << 38 << int(TopologyEdge::Wireless) << faint << int(Qt::DashDotDotLine);
    }
    void colourAndStyle()
    {
        QFETCH(int, type);
        QFETCH(int, flags);
        QFETCH(QColor, colour);
        QFETCH(int, style);
        TopologyNode node;
        node.setPos(208, 0);
        TopologyEdge *edge = node.edge();
        edge->setEdgeType(type);
        edge->setEdgeFlags(flags);
        edge->setLatency(7);
        const QImage image = render(*edge);
        // The line runs from (250,150) to (42,150); sample it away from the
        // text and read the lengths of its drawn pieces.
        QList<int> runs;
        int run = 0;
        // These 171 columns lie inside the line, which covers 42 to 250, so neither end of it is
        // in view. Each call asks about one column and returns 0 or 1.
        for (int x = 60; x <= 230; ++x) {
            if (countOnRow(image, 149, x, x, colour.rgba()) == 1) {
                ++run;
            } else if (run > 0) {
                runs << run;
                run = 0;
            }
        }
        // A piece that reaches the window's end has no gap after it to close it. A solid line is
        // nothing but such a piece and would otherwise leave the list empty.
        if (run > 0)
            runs << run;
        QVERIFY(!runs.isEmpty());
        // Above 2, at least one whole piece is left for the minimum and maximum below. The single
        // run of a solid line must not be dropped.
        if (runs.size() > 2) { // the window cuts the pieces at its ends
            runs.removeFirst();
            runs.removeLast();
        }
        const int longest = *std::max_element(runs.begin(), runs.end());
        const int shortest = *std::min_element(runs.begin(), runs.end());
        switch (style) {
        case Qt::SolidLine:
            QCOMPARE(runs, QList<int>{171});
            break;
        case Qt::DotLine: // even dots
            QVERIFY2(runs.size() > 10 && longest - shortest <= 1 && longest <= 5, qPrintable(QString::number(longest)));
            break;
        default: // dashes between pairs of dots
            // Dots and dashes both occur in the list, so the longest piece has to stand out by 3
            // or more. An even pattern fails this.
            QVERIFY2(runs.size() > 5 && longest >= shortest + 3, qPrintable(QString::number(longest)));
            break;
        }
    }

    // On a wireless link the latency field is read as a signal level that picks the picture.
    // Offline the level is 0 whatever the field holds, so 40 is harmless there. An empty image
    // column means no rectangle is expected.
    void signalRectangle_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("latency");
        QTest::addColumn<QString>("image");
        const int wirelessOnline = TopologyEdge::Wireless | TopologyEdge::Online;
        QTest::newRow("wireless, level 3") << wirelessOnline << 3 << ":/map/others/WirelessSignal_3.png";
        QTest::newRow("wireless offline: level 0")
            << int(TopologyEdge::Wireless) << 40 << ":/map/others/WirelessSignal_0.png";
        QTest::newRow("wireless, no picture for 5") << wirelessOnline << 5 << "";
        QTest::newRow("wireless, latency 40") << wirelessOnline << 40 << "";
        QTest::newRow("confirmed link") << int(TopologyEdge::Online) << 3 << "";
    }
    void signalRectangle()
    {
        QFETCH(int, flags);
        QFETCH(int, latency);
        QFETCH(QString, image);
        TopologyNode node;
        node.setPos(208, 0);
        TopologyEdge *edge = node.edge();
        edge->setEdgeFlags(flags);
        edge->setLatency(latency);
        // The expected message has to be announced before the call that prints it, and each
        // announcement covers one message. shape() works the rectangle out again, hence the second
        // one below. The offline row prints nothing, as its level is 0.
        if (latency == 40 && (flags & TopologyEdge::Online))
            QTest::ignoreMessage(QtDebugMsg, "Wireless signal invalid ,signal =  40");
        const QRectF rect = edge->calSignalPixmapRect();
        const QPointF middle(-104, 0);
        if (image.isEmpty()) {
            QVERIFY(rect.isEmpty());
            if (latency == 40 && (flags & TopologyEdge::Online))
                QTest::ignoreMessage(QtDebugMsg, "Wireless signal invalid ,signal =  40");
            QVERIFY(!edge->shape().contains(middle));
            return;
        }
        const QSize size = QImageReader(image).size();
        QVERIFY(size.isValid());
        QCOMPARE(rect.size(), QSizeF(size));
        // The halves are whole-number divisions: a picture 25 wide would start at -104 - 12 =
        // -116.
        QCOMPARE(rect, QRectF(-104 - size.width() / 2, -(size.height() / 2), size.width(), size.height()));
        QVERIFY(edge->shape().contains(middle));
    }

    // The edge is scaled along with its node. At 0.5 its 208 shrink to 104, so it stops halfway.
    // At 1.1 it would run to 208 - 228.8 = -20.8, past the centre, unless it is drawn shorter to
    // make up for the scale.
    void lineFollowsTheNodesScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("farX");
        QTest::newRow("overshoot 1.1 still ends on the centre") << 1.1 << 0;
        QTest::newRow("full size") << 1.0 << 0;
        QTest::newRow("half grown ends halfway") << 0.5 << 104;
    }
    void lineFollowsTheNodesScale()
    {
        QFETCH(double, scale);
        QFETCH(int, farX);
        QGraphicsScene scene(-300, -150, 600, 300);
        TopologyNode *node = new TopologyNode;
        node->setNodeType(-5); // no picture: only the line is drawn
        scene.addItem(node);
        node->setPos(208, 0);
        node->setScale(scale);
        node->edge()->setEdgeType(38);
        // The Centre flag keeps the latency text out of the picture, so the leftmost blue pixel
        // belongs to the line.
        node->edge()->setEdgeFlags(TopologyEdge::Online | TopologyEdge::Centre);
        QImage image(600, 300, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The block ends the painter before the pixels are read. Source and target have the
            // same size, so one unit is one pixel and the scene's x 0 is column 300.
            QPainter painter(&image);
            scene.render(&painter, QRectF(0, 0, 600, 300), QRectF(-300, -150, 600, 300));
        }
        int leftmost = -1;
        for (int x = 0; x < 600 && leftmost < 0; ++x) {
            for (int y = 145; y <= 155; ++y) {
                if (qBlue(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 60) {
                    leftmost = x;
                    break;
                }
            }
        }
        // If nothing blue was found, leftmost is still -1 and the difference of -301 fails the
        // check. The 2 pixels allow for the width and end of the pen.
        QVERIFY(std::abs((leftmost - 300) - farX) <= 2);
        delete node;
    }
};

QTEST_MAIN(TstTopologyEdge)
#include "tst_topologyedge.moc"
