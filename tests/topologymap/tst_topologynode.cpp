// The map node: which picture it draws in which state, its label, icons,
// bounds and hit shape, its timelines, and its place in a view.
#include "imagepath.h"
#include "maprecords.h"
#include "qkimratoponodepaintstrategy.h"
#include "showwatch.h"
#include "testenv.h"
#include "topologyedge.h"
#include "topologynode.h"
#include "topologyview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

namespace {

// Paints a node alone into an image, its origin at the image centre.
QImage render(TopologyNode &node, bool mouseOver)
{
    QImage image(200, 160, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setStyleStrategy(QFont::NoAntialias); // exact label colours
    painter.setFont(font);
    painter.translate(100, 80);
    QStyleOptionGraphicsItem option;
    // paint() learns about hovering from this option alone, so the tests need no real pointer or
    // window.
    if (mouseOver)
        option.state |= QStyle::State_MouseOver;
    node.paint(&painter, &option, nullptr);
    return image;
}

// Counts exact matches only, which works because the labels are drawn without smoothing and the
// icons have plain areas of one colour. The area has to lie inside the image; bottom() and right()
// are the last row and column, so both loops include them.
int countColour(const QImage &image, const QRect &area, QRgb colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) == colour)
                ++count;
    return count;
}

// The label band of a node picture painted by render().
const QRect kLabelBand(100 - 45, 80 - 34 + 50, 91, 18);

} // namespace

// Most tests build a node on the stack without a view. Those that need the start delay, the glide
// or the recycling make a TopologyView first and hand the node back with delFromView() or, in one
// case, leave that as the thing under test.
class TstTopologyNode : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests, so that the picture written further down goes to a folder of
    // this test and not to the user's own data.
    void initTestCase() { m_dataHome = TestEnv::isolateDataHome("topologynode"); }
    // The flags are global, and startDelay() clears bit 0x1. Setting them before each test keeps
    // that from reaching the next one. Bit 0 is not part of 230, so the value becomes 231.
    void init() { sMapFlags = 230 | 0x1; }

    void construction()
    {
        TopologyNode node;
        QCOMPARE(node.nodeType(), 24);
        QCOMPARE(node.state(), int(TopologyNode::StateNew));
        QCOMPARE(node.zValue(), 100.0);
        QVERIFY(node.acceptHoverEvents());
        QVERIFY(node.acceptDrops());
        QVERIFY(node.flags() & QGraphicsItem::ItemIsSelectable);
        QCOMPARE(node.edge()->parentItem(), &node);
        // An exact comparison: the edge has this one flag and no other. Children are painted over
        // their parent by default, and without the flag the line would cross the node's picture.
        QCOMPARE(node.edge()->flags(), QGraphicsItem::ItemStacksBehindParent);
        QCOMPARE(node.scaleTimeLine().duration(), 1000);
        QCOMPARE(node.scaleTimeLine().easingCurve().type(), QEasingCurve::OutBack);
        QCOMPARE(node.angleTimeLine().duration(), 1000);
        QCOMPARE(node.angleTimeLine().easingCurve().type(), QEasingCurve::Linear);
    }

    // The rows fix which rule wins. Offline and Internet nodes look the same with and without the
    // pointer. The centre shows the picture of its type even if it is the local host, and so does
    // a router; another local host has a picture of its own. A name matters only for extenders and
    // powerline devices, and an unknown one falls back to the general picture.
    void pictureChoice_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("normal");
        QTest::addColumn<QString>("hovered");
        const int on = TopologyNode::Online;
        QTest::newRow("windows pc") << 38 << on << ""
                                    << "WindowsPCNormal"
                                    << "WindowsPCSelected";
        QTest::newRow("windows pc offline") << 38 << 0 << ""
                                            << "WindowsPCOffline"
                                            << "WindowsPCOffline";
        QTest::newRow("internet") << 0 << on << ""
                                  << "InternetNormal"
                                  << "InternetNormal";
        QTest::newRow("internet offline") << 0 << 0 << ""
                                          << "InternetOffline"
                                          << "InternetOffline";
        QTest::newRow("centre") << 22 << (on | TopologyNode::Gateway | TopologyNode::LocalHost) << ""
                                << "MacBookNormal"
                                << "MacBookSelected";
        QTest::newRow("router beats local host") << 10 << (on | TopologyNode::LocalHost) << ""
                                                 << "RouterNormal"
                                                 << "RouterSelected";
        QTest::newRow("local host") << 22 << (on | TopologyNode::LocalHost) << ""
                                    << "LocalHostNormal_Mac"
                                    << "LocalHostSelected_Mac";
        QTest::newRow("extender model") << 28 << (on | TopologyNode::Repeater) << "zx1200"
                                        << "ZX1200Normal"
                                        << "ZX1200Selected";
        QTest::newRow("other extender") << 28 << (on | TopologyNode::Repeater) << "far-hall"
                                        << "RepeaterNormal"
                                        << "RepeaterSelected";
        QTest::newRow("powerline without picture") << 26 << on << "PL500"
                                                   << "PowerlineNormal"
                                                   << "PowerlineSelected";
        QTest::newRow("powerline without name") << 26 << 0 << ""
                                                << "PowerlineOffline"
                                                << "PowerlineOffline";
    }
    void pictureChoice()
    {
        QFETCH(int, type);
        QFETCH(int, flags);
        QFETCH(QString, name);
        TopologyNode node;
        node.setNodeType(type);
        node.setNodeFlags(flags);
        node.setDeviceName(name);
        // Takes off the 14 characters of ":/map/devices/" and the 4 of ".png", leaving the bare
        // picture name.
        QTEST(node.paintImagePath(false).mid(14).chopped(4), "normal");
        QTEST(node.paintImagePath(true).mid(14).chopped(4), "hovered");
    }

    void powerlinePictureFromTheDataFolder()
    {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::DataLocation) + "/images";
        const QString file = base + "/PowerLineImage/PLineDevDetail/PL700-ON-S.png";
        // Saving an image does not create folders, so the path has to exist first.
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QImage(10, 10, QImage::Format_ARGB32).save(file);
        // Makes sure that the folder set up in initTestCase() is really in use.
        QVERIFY(file.startsWith(m_dataHome));
        TopologyNode node;
        node.setNodeType(26);
        node.setNodeFlags(TopologyNode::Online);
        node.setDeviceName("PL700");
        // The name PL700 is completed to PL700-ON-S.png. The file on disk is preferred to the
        // built-in picture.
        QCOMPARE(node.paintImagePath(false), file);
        // A name that would climb out of the picture folder is not used as a path.
        node.setDeviceName("../PLineDevDetail/PL700");
        // Followed as a path, this name would lead back to the very file saved above. The fallback
        // therefore shows that the name was turned down, not that the file was missing.
        QCOMPARE(node.paintImagePath(false), QString(":/map/devices/PowerlineNormal.png"));
    }

    void labelColours()
    {
        TopologyNode node;
        node.setNodeType(38);
        node.setNodeFlags(TopologyNode::Online);
        node.setLabel("10.26.0.7");
        const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0), grey = qRgb(204, 204, 204);
        const QImage plain = render(node, false);
        // The band covers x 55 to 145 and y 96 to 113 of the image, the strip 16 to 34 below the
        // node's origin. Only a lower limit is checked, since the number of text pixels depends on
        // the font.
        QVERIFY(countColour(plain, kLabelBand, black) > 20);
        QCOMPARE(countColour(plain, kLabelBand, white), 0);
        const QImage hovered = render(node, true);
        QVERIFY(countColour(hovered, kLabelBand, white) > 20);
        QCOMPARE(countColour(hovered, kLabelBand, black), 0);
        node.setNodeFlags(0);
        // Offline, the label is grey with or without the pointer, so both paintings must agree.
        for (bool over : {false, true}) {
            const QImage offline = render(node, over);
            QVERIFY(countColour(offline, kLabelBand, grey) > 20);
            QCOMPARE(countColour(offline, kLabelBand, white), 0);
        }
        // The Internet node draws no label.
        node.setNodeType(0);
        node.setNodeFlags(TopologyNode::Online);
        // The node still has its label text and is online, so it is the type alone that leaves the
        // band empty.
        QCOMPARE(countColour(render(node, false), kLabelBand, black), 0);
    }

    void hoverPaintingReportsThePointer()
    {
        TopologyNode node;
        node.setNodeType(38);
        QSignalSpy spy(&node, &TopologyNode::mouseInNode);
        render(node, false);
        QCOMPARE(spy.size(), 0);
        render(node, true);
        render(node, true);
        // The signal comes with every hovered painting, not just when the pointer enters: two
        // paintings give two signals. A receiver has to cope with repeats.
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
    }

    void labelElision()
    {
        QFont font;
        font.setPointSize(10);
        const QFontMetricsF metrics(font);
        const qreal width = 91;
        // The room is the width less an X on either side. With an X of 7 it is 91 - 14 = 77; with
        // dots 9 wide, the cut comes at the first prefix that is 68 or wider. The font differs
        // between machines, so the limits are computed here and not written as numbers.
        const qreal available = width - 2 * metrics.horizontalAdvance('X');
        QCOMPARE(TopologyNode::elideLabel("10.26.0.7", metrics, width), QString("10.26.0.7"));
        // A width of 2 leaves less than no room, yet an empty label stays empty and gets no dots.
        QCOMPARE(TopologyNode::elideLabel("", metrics, 2), QString());

        const QString longName = "a-really-long-device-name-here";
        const QString elided = TopologyNode::elideLabel(longName, metrics, width);
        QVERIFY(elided.endsWith("..."));
        const QString kept = elided.chopped(3);
        QVERIFY(longName.startsWith(kept));
        // The shortest prefix that reaches the room: at least as wide as it,
        // and one character less would not reach it.
        QVERIFY(metrics.horizontalAdvance(kept) + metrics.horizontalAdvance("...") >= available);
        QVERIFY(metrics.horizontalAdvance(kept.chopped(1)) + metrics.horizontalAdvance("...") < available);
    }

    void bounds()
    {
        TopologyNode node;
        node.setNodeType(38);
        node.setNodeFlags(TopologyNode::Online);
        // Half of 91 is cut to 45, so the frame reaches 45 to the left of the origin and 46 to the
        // right.
        QCOMPARE(node.boundingRect(), QRectF(-45, -34, 91, 68));
        // The centre takes the router frame size whatever it draws.
        node.setNodeType(19);
        node.setNodeFlags(TopologyNode::Gateway);
        // The strategy is chosen from type and flags as they are at this call, so they have to be
        // set first, and paintStrategy() is only usable afterwards.
        node.preparePaintStrategy();
        QCOMPARE(node.paintStrategy()->getSize(), QSize(91, 68));
        QCOMPARE(node.boundingRect(), QRectF(-45, -34, 91, 68));

        QCOMPARE(TopologyNode::centredRect(QSize(60, 68)), QRectF(-30, -34, 60, 68));
        // Both halves are cut: 61 gives 30 and 67 gives 33, and the odd pixel goes to the right
        // and to the bottom.
        QCOMPARE(TopologyNode::centredRect(QSize(61, 67)), QRectF(-30, -33, 61, 67));
    }

    void tallPicturesAreSquashedToTheRowHeight()
    {
        const QString file = TestEnv::scratchDir("topologynode") + "/tall.png";
        QImage tall(60, 80, QImage::Format_ARGB32);
        tall.fill(Qt::red);
        QVERIFY(tall.save(file));
        // Only the height changes, from 80 to 68. The width stays at 60, so the proportions are
        // not kept.
        QCOMPARE(TopologyNode::nodePixmap(file).size(), QSize(60, 68));
        QCOMPARE(TopologyNode::centredRect(TopologyNode::nodePixmap(file).size()), QRectF(-30, -34, 60, 68));
        QCOMPARE(TopologyNode::nodePixmap(getDeviceTypeImagePathForTest()).size(), QSize(91, 68));
        // A picture that can't be loaded gives a null pixmap, not a placeholder.
        QVERIFY(TopologyNode::nodePixmap(":/no/such.png").isNull());
    }

    // The node's pictures as drawn are kept between calls: each comes back as
    // loading and squashing it gives, whatever was asked for before, and a
    // file on disk that changes is read again.
    void picturesAskedAgain()
    {
        // Builds the wanted picture straight from the file, without the store under test. Both
        // sides are brought to the same format, because images in different formats don't compare
        // equal.
        auto expected = [](const QString &path) {
            QImage image(path);
            if (image.height() > TopologyNode::MaxImageHeight)
                image = image.scaled(image.width(), TopologyNode::MaxImageHeight);
            return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        QStringList paths;
        // Seven types in three roles give 21 paths, some of which have no picture.
        for (int type : {0, 10, 17, 19, 22, 24, 38}) {
            for (int role = 0; role < 3; ++role)
                paths << getDeviceTypeImagePath(type, role, QStringLiteral("png"));
        }
        int pictures = 0;
        // The second round asks for pictures already kept, after 20 others have been asked for in
        // between. A mixed-up key or a picture squashed twice would show here.
        for (int round = 0; round < 2; ++round) {
            for (const QString &path : qAsConst(paths)) {
                const QImage image =
                    TopologyNode::nodePixmap(path).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
                const QImage want = expected(path); // a role a type has no picture for stays empty
                QVERIFY2(image.isNull() == want.isNull() && image == want, qPrintable(path));
                pictures += want.isNull() ? 0 : 1;
            }
        }
        // Two empty images also compare equal, so the loop alone would pass with no pictures at
        // all. At least 15 of the 21 paths must give one in each round.
        QVERIFY(pictures >= 2 * 15);

        const QString file = TestEnv::scratchDir("topologynode") + "/changing.png";
        QImage first(40, 30, QImage::Format_ARGB32);
        first.fill(Qt::blue);
        QVERIFY(first.save(file));
        QCOMPARE(TopologyNode::nodePixmap(file).size(), QSize(40, 30));
        QImage second(50, 20, QImage::Format_ARGB32);
        second.fill(Qt::green);
        QVERIFY(second.save(file));
        // QPixmap::load tells files apart by their time, to the second.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Both saves may fall within the same second, and the old picture would then be taken as
        // current. Moving the time 5 seconds ahead makes them differ. The file has to be open for
        // its time to be set.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(TopologyNode::nodePixmap(file).size(), QSize(50, 20));
    }

    void hitShapeIsTheOpaquePicture()
    {
        TopologyNode node;
        node.setNodeType(38);
        // The shape is not worked out on demand: it stays empty, and the node can't be hit, until
        // updateShapeCache() has run.
        QVERIFY(node.shape().isEmpty());
        node.updateShapeCache();
        QVERIFY(node.shape().contains(QPointF(0, -10)));
        // One pixel inside the frame's corner at (-45, -34), where the picture is transparent.
        QVERIFY(!node.shape().contains(QPointF(-44, -33)));
        QVERIFY(!node.shape().contains(QPointF(0, 30))); // the label band is clear
    }

    void statusIcons()
    {
        TopologyNode node;
        node.setNodeType(38);
        node.setNodeFlags(TopologyNode::Online | TopologyNode::VirtualMachine);
        QImage image = render(node, false);
        const QRgb vm = qRgb(120, 90, 200), turbo = qRgb(255, 200, 40);
        // Right edge, vertically centred: x from 45-14-5 = 26, y from -7.
        QVERIFY(countColour(image, QRect(100 + 26, 80 - 7, 14, 14), vm) > 20);
        // This icon sits at the same x but starts at y -39, which is 5 above the frame's top edge
        // at -34.
        QCOMPARE(countColour(image, QRect(100 + 26, 80 - 39, 14, 14), turbo), 0);

        node.setNodeFlags(TopologyNode::Online | TopologyNode::Turbo);
        image = render(node, false);
        QVERIFY(countColour(image, QRect(100 + 26, 80 - 39, 14, 14), turbo) > 5);
        node.setNodeFlags(TopologyNode::Online | TopologyNode::Turbo | TopologyNode::Repeater);
        image = render(node, false);
        // The turbo flag is still set; being an extender is what keeps its icon away.
        QCOMPARE(countColour(image, QRect(100 + 26, 80 - 39, 14, 14), turbo), 0);
    }

    void deviceCountBadge()
    {
        TopologyNode node;
        node.setNodeType(22);
        node.setNodeFlags(TopologyNode::Online | TopologyNode::Gateway);
        node.preparePaintStrategy();
        const QRgb badge = qRgb(220, 40, 40);
        // In node coordinates the badge starts at 45 - 16 - 10 = 19 and -34 - 5 = -39. Its 16 by
        // 14 make 224 pixels, so more than 50 of its own colour leaves room for the number and
        // round corners.
        const QRect badgeArea(100 + 45 - 16 - 10, 80 - 34 - 5, 16, 14);
        // Without a count there is no badge. This also shows that the picture itself has none of
        // the colour here.
        QCOMPARE(countColour(render(node, false), badgeArea, badge), 0);
        node.setDevCount(9);
        QVERIFY(countColour(render(node, false), badgeArea, badge) > 50);
    }

    void glide()
    {
        TopologyView view;
        TopologyNode node;
        node.addToView(&view, 45, 208, 0);
        // The call returns the size of the turn in degrees, 80 - 45 = 35, while the node is still
        // at 45 and begins to move.
        QCOMPARE(node.setAngleAnimTo(80), 35.0);
        QCOMPARE(node.startAngle(), 45.0);
        QCOMPARE(node.targetAngle(), 80.0);
        QCOMPARE(node.radius(), 208.0);
        QCOMPARE(node.angleTimeLine().state(), QTimeLine::Running);
        // The turn counts from the old target, the glide from where it stands.
        QTest::qWait(400);
        // The value of a time line changes only while events are handled. None are between this
        // line and the next call, so the two angles can be compared exactly. At 0.4 of the way the
        // node stands at 45 + 14 = 59.
        const double shown = 45 + 35 * node.angleTimeLine().currentValue();
        // From the old target, 80, to 10 are 70 degrees, although the node has less far to go from
        // where it is.
        QCOMPARE(node.setAngleAnimTo(10), 70.0);
        QCOMPARE(node.startAngle(), shown);
        // Each try also moves the node: animFrame() takes over the current values and returns
        // false once nothing is running any more.
        QTRY_VERIFY_WITH_TIMEOUT(!node.animFrame(), 30000);
        // The ring is an ellipse, 208 across and 111 down. At 10 degrees the node comes to rest at
        // about (204.8, 19.3).
        QVERIFY(std::abs(node.pos().x() - 208 * std::cos(10 * 3.141592653589793 / 180)) < 0.01);
        QVERIFY(std::abs(node.pos().y() - 111 * std::sin(10 * 3.141592653589793 / 180)) < 0.01);
        node.delFromView(&view);
    }

    void aCentreNodeJumpsToTheRingWhenItGlides()
    {
        TopologyView view;
        TopologyNode node;
        node.addToView(&view, 0, 0, 0);
        QCOMPARE(node.radius(), 0.0);
        node.setAngleAnimTo(90);
        // With a radius of 0 every angle is the same point and the node would never leave the
        // middle, so a glide gives it the ring's radius at once.
        QCOMPARE(node.radius(), 208.0);
        node.delFromView(&view);
    }

    void startDelay()
    {
        TopologyView view;
        TopologyNode node;
        node.addToView(&view, 90, 208, 1000);
        // The watch is set up before any event is handled, so it can't miss the moment the node
        // appears. State and scene are set straight away; only the showing waits.
        ShowWatch watch(&node);
        QCOMPARE(node.state(), int(TopologyNode::StateAdded));
        QCOMPARE(node.scene(), view.scene());
        QVERIFY(!node.isVisible());
        QVERIFY(watch.waitShown(3000));
        // Not seen before the delay at any moment (a coarse timer may fire a
        // little early).
        QVERIFY2(watch.shownAfterMs() >= 900, qPrintable(QString::number(watch.shownAfterMs())));
        QCOMPARE(node.scaleTimeLine().state(), QTimeLine::Running);
        QVERIFY(view.animTimer()->isActive()); // the node starts the view's tick
        // The view samples only its own list; this node is sampled here.
        QTRY_VERIFY_WITH_TIMEOUT(!node.animFrame(), 30000);
        QCOMPARE(node.scale(), 1.0);

        // With this bit cleared, adding the node doesn't show it even without a delay. It was
        // visible a moment ago, so adding also has to hide it. init() sets the bit again for the
        // next test.
        sMapFlags &= ~0x1;
        node.addToView(&view, 90, 208, 0);
        QTest::qWait(100);
        QVERIFY(!node.isVisible());
        node.delFromView(&view);
    }

    void giveBack()
    {
        TopologyView view;
        TopologyNode node;
        node.setNodeFlags(TopologyNode::Gateway);
        node.preparePaintStrategy();
        node.addToView(&view, 0, 0, 50);
        // The node is taken back before its 50 ms are over, so the delay is still running and has
        // to be stopped here.
        node.delFromView(&view);
        QCOMPARE(node.state(), int(TopologyNode::StateRemoved));
        QCOMPARE(node.scene(), nullptr);
        QVERIFY(!node.delayTimer().isActive());
        QVERIFY(!node.paintStrategy());
        // The node is put aside for reuse and not deleted, which is why one on the stack can be
        // handed back.
        QVERIFY(view.recycleSet().contains(&node));
        // Twice the delay, enough for a timer that was left running to show the node.
        QTest::qWait(100);
        QVERIFY(!node.isVisible()); // the stopped delay does not show it
    }

    void reBounce()
    {
        TopologyNode node;
        node.hide();
        node.reBounce();
        QVERIFY(node.isVisible());
        // No event has been handled since the call, so this is the starting scale itself. It is
        // small but not 0, as a scale of 0 can't be inverted when points are mapped into the item.
        QCOMPARE(node.scale(), 0.01);
        QCOMPARE(node.scaleTimeLine().state(), QTimeLine::Running);
    }

    void resetForReuseKeepsTheTexts()
    {
        TopologyView view;
        TopologyNode node;
        // Everything gets a value other than its default, so that each check below can tell
        // cleared from never set. The reset comes after delFromView(), once the node has left the
        // scene.
        node.setNodeFlags(TopologyNode::Online);
        node.edge()->setEdgeFlags(TopologyEdge::Wireless);
        node.setNodeType(38);
        node.setLabel("10.0.0.1");
        node.setModel("ZR1");
        node.setNodeId("peer");
        node.setToolTip("tip");
        node.edge()->setToolTip("edge tip");
        node.addToView(&view, 45, 208, 0);
        node.delFromView(&view);
        node.resetForReuse();
        QCOMPARE(node.nodeFlags(), 0);
        QCOMPARE(node.edge()->edgeFlags(), 0);
        QCOMPARE(node.nodeType(), 24);
        QCOMPARE(node.state(), int(TopologyNode::StateNew));
        QCOMPARE(node.view(), nullptr);
        QCOMPARE(node.targetAngle(), 0.0);
        QCOMPARE(node.toolTip(), QString());
        QCOMPARE(node.edge()->toolTip(), QString());
        // These three texts survive the reset. Whoever takes the node again has to set them, or it
        // shows those of the device before.
        QCOMPARE(node.label(), QString("10.0.0.1"));
        QCOMPARE(node.model(), QString("ZR1"));
        QCOMPARE(node.nodeId(), QString("peer"));
    }

    void meshRouterModelCarriesTheHop()
    {
        TopologyNode node;
        node.setNodeType(10);
        node.setModel(kMeshRouterModel);
        // The values go below and beyond the usual hops on purpose. The strategy is prepared again
        // after each change, as it is chosen at that moment.
        for (int hop : {-1, 0, 2, 4, 9}) {
            node.setHop(hop);
            node.preparePaintStrategy();
            // Every model is drawn with the default router frames.
            QCOMPARE(node.paintStrategy()->getSize(), QSize(91, 68));
        }
    }

    void contextMenu()
    {
        TopologyNode node;
        QSignalSpy menu(&node, &TopologyNode::contextMenu);
        QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
        event.setScreenPos(QPoint(310, 220));
        // Events start out as accepted. Ignoring this one first makes the later check prove that
        // the node accepted it.
        event.ignore();
        QGraphicsScene scene;
        scene.addItem(&node);
        scene.sendEvent(&node, &event);
        QCOMPARE(menu.size(), 1);
        // The menu position is the second argument, in screen coordinates, ready for a popup.
        QCOMPARE(menu.at(0).at(1).toPoint(), QPoint(310, 220));
        QVERIFY(event.isAccepted());
        // The scene is declared after the node and so is destroyed first, deleting the items it
        // still holds. The node is on the stack and has to be taken out before that.
        scene.removeItem(&node);
    }

private:
    static QString getDeviceTypeImagePathForTest() { return ":/map/devices/WindowsPCNormal.png"; }
    // Set once in initTestCase() and only read afterwards.
    QString m_dataHome;
};

QTEST_MAIN(TstTopologyNode)
#include "tst_topologynode.moc"
