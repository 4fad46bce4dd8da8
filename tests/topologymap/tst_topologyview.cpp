// The map scene: records become the ring around the own node, items are kept
// across updates and recycled, new nodes wait while others turn far, and the
// view relays clicks by list index.
#include "maprecords.h"
#include "showwatch.h"
#include "topologyedge.h"
#include "topologynode.h"
#include "topologyview.h"

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

// Point on the ring's ellipse, 208 wide and 0.53365 * 208 = 111 high from the centre. Scene y
// grows downwards, so the angle runs clockwise on screen: 90 degrees is (0, 111), the lowest
// point, and 315 degrees is (147.08, -78.49), up and to the right.
QPointF ringPoint(double degrees)
{
    const double radians = degrees * 3.141592653589793 / 180;
    return QPointF(208 * std::cos(radians), 0.5336538461538461 * 208 * std::sin(radians));
}

// Compares each axis on its own with a tolerance of 0.01 scene units, because positions come out
// of sine and cosine and do not match to the last bit. Distance is not used, so both axes have to
// be within the limit.
bool near(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01;
}

// Collects Qt warnings while it lives (the scene warns on double adds and
// foreign removals).
class WarningCatcher
{
public:
    // Empties the shared list before the handler goes in, so that warnings from an earlier slot do
    // not count. Objects of this class must be nested like a stack, because each one puts back the
    // handler it found.
    WarningCatcher()
    {
        s_warnings.clear();
        m_previous = qInstallMessageHandler(&WarningCatcher::handler);
    }
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    // Static because a Qt message handler is a plain function without an object to write to. The
    // list outlives the catcher and is emptied only by the next constructor.
    static QStringList s_warnings;

private:
    // Keeps warnings and critical messages and drops the rest. Nothing is passed on to the
    // previous handler, so messages do not reach the QtTest log while a catcher lives.
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            s_warnings << text;
    }
    QtMessageHandler m_previous;
};
QStringList WarningCatcher::s_warnings;

// One timer of the view stands for the movement of its nodes. Positions and scales are compared
// with final values only after it has stopped; before that a node may be anywhere on its way.
bool animationsDone(TopologyView &view)
{
    return !view.animTimer()->isActive();
}

} // namespace

// Every slot builds its own view, so nodes and recycled items do not carry over from one to the
// next. What does carry over is global: sMapFlags, which init() resets, and the warning list,
// which WarningCatcher empties.
class TstTopologyView : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each slot. Bit 0x1 lets nodes show, and the plain assignment also
    // drops 0x100, which internetState() sets for the offline state, so a slot that stops half way
    // leaves nothing behind.
    void init() { sMapFlags = 230 | 0x1; }

    void constructionMakesNoNode()
    {
        TopologyView view;
        QVERIFY(view.scene());
        QCOMPARE(view.scene()->items().size(), 0);
        QCOMPARE(view.scene()->sceneRect(), QRectF(-257.443, -37.3571, 515.985, 74.7142));
        QCOMPARE(view.scene()->itemIndexMethod(), QGraphicsScene::NoIndex);
        QCOMPARE(view.viewportUpdateMode(), QGraphicsView::FullViewportUpdate);
        QVERIFY(!view.internetNode());
    }

    // With n records the step on the ring is 360 / n: the own node stands in the centre and the
    // Internet node takes its place at 0 degrees. Eight records give 45 degrees, so record i
    // stands at 45 * i.
    void eightRecordsStandOnTheRing()
    {
        TopologyView view;
        MapRecords records;
        // The first update places the centre before the Internet node exists.
        view.onNewData(MapRecords::page(records, 7));
        const QList<TopologyNode *> &nodes = view.nodeList();
        QCOMPARE(nodes.size(), 8);
        // A node and its edge each, and the Internet node with its edge.
        QCOMPARE(view.scene()->items().size(), 18);
        QVERIFY(view.internetNode());
        QVERIFY(view.animTimer()->isActive());
        QCOMPARE(view.animTimer()->interval(), 100);
        // The 30 seconds are only an upper limit for slow machines; the macro polls and goes on as
        // soon as the timer has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(animationsDone(view), 30000);

        QVERIFY(near(nodes.at(0)->pos(), QPointF(0, 0)));
        // The stacking order is part of the contract: the own node at 101 lies over the other
        // nodes at 100, and edges at -100 run beneath all of them, so a line does not cross a
        // picture.
        QCOMPARE(nodes.at(0)->zValue(), 101.0);
        QCOMPARE(nodes.at(0)->scale(), 1.0);
        for (int i = 1; i < 8; ++i) {
            QVERIFY2(near(nodes.at(i)->pos(), ringPoint(45 * i)), qPrintable(QString::number(i)));
            QCOMPARE(nodes.at(i)->zValue(), 100.0);
            QCOMPARE(nodes.at(i)->edge()->zValue(), -100.0);
            QVERIFY(nodes.at(i)->isVisible());
            QCOMPARE(nodes.at(i)->scale(), 1.0);
        }
        // These three points are written out as numbers so that a mistake in ringPoint() cannot
        // hide a matching mistake in the view: 90, 180 and 315 degrees.
        QVERIFY(near(nodes.at(2)->pos(), QPointF(0, 111)));
        QVERIFY(near(nodes.at(4)->pos(), QPointF(-208, 0)));
        QVERIFY(near(nodes.at(7)->pos(), QPointF(147.08, -78.49)));
        TopologyNode *internet = view.internetNode();
        QVERIFY(near(internet->pos(), QPointF(208, 0)));
        QVERIFY(internet->isVisible());
        QCOMPARE(internet->nodeType(), 0);
        QCOMPARE(internet->label(), QString("Internet"));
        QVERIFY(internet->nodeFlags() & TopologyNode::Online);
        QCOMPARE(view.internetEdge()->edgeType(), 0);
        QVERIFY(view.repaintTimerRunning());
    }

    // Two records make a step of 360 / 2 = 180 degrees, so the one device stands at (-208, 0),
    // facing the Internet node at (208, 0).
    void twoRecordsPutTheDeviceOpposite()
    {
        TopologyView view;
        MapRecords records;
        view.onNewData(MapRecords::page(records, 1));
        QTRY_VERIFY_WITH_TIMEOUT(animationsDone(view), 30000);
        QVERIFY(near(view.nodeList().at(1)->pos(), QPointF(-208, 0)));
    }

    // Items are matched to records by id, so an unchanged list must give the same pointers in the
    // same order, with nothing created and nothing recycled.
    void theSameListTwiceKeepsEveryItem()
    {
        TopologyView view;
        MapRecords records;
        const QList<Device *> page = MapRecords::page(records, 4);
        view.onNewData(page);
        QTRY_VERIFY_WITH_TIMEOUT(animationsDone(view), 30000);
        const QList<TopologyNode *> before = view.nodeList();
        // Copies of the points, taken before the second update, because the nodes start to move
        // again and pos() would then give places on the way.
        const QList<QPointF> positions = {before.at(1)->pos(), before.at(2)->pos(), before.at(3)->pos(),
                                          before.at(4)->pos()};
        TopologyNode *internet = view.internetNode();
        const int owned = view.ownedNodes().size();

        view.onNewData(page);
        QCOMPARE(view.nodeList(), before);
        QCOMPARE(view.internetNode(), internet);
        QCOMPARE(view.ownedNodes().size(), owned);
        QVERIFY(view.recycleSet().isEmpty());
        // The centre is not placed again, so it does not bounce.
        QCOMPARE(before.at(0)->scaleTimeLine().state(), QTimeLine::NotRunning);
        QCOMPARE(before.at(0)->scale(), 1.0);
        // Every other node glides from its place to the same place at once.
        for (int i = 1; i <= 4; ++i) {
            // A running angle timeline with an idle delay timer means that the node went straight
            // into its movement. No node turns far here, so there is nothing to wait for.
            QCOMPARE(before.at(i)->angleTimeLine().state(), QTimeLine::Running);
            QCOMPARE(before.at(i)->delayTimer().isActive(), false);
        }
        QTRY_VERIFY_WITH_TIMEOUT(animationsDone(view), 30000);
        for (int i = 1; i <= 4; ++i)
            QVERIFY(near(before.at(i)->pos(), positions.at(i - 1)));
    }

    // Going from 8 to 9 records changes the step from 45 to 40 degrees. Old record i moves from 45
    // * i to 40 * (i + 1), a turn of 40 - 5 * i: 35 for the first, 30 for the second, 5 for the
    // seventh. The 35 is what holds the new node back for 1000 ms.
    void newNodesWaitWhileOthersTurnFar()
    {
        TopologyView view;
        MapRecords records;
        QList<Device *> page = MapRecords::page(records, 7);
        view.onNewData(page);
        QTRY_VERIFY_WITH_TIMEOUT(animationsDone(view), 30000);

        // A device placed first: the others move one place on, 45 to 80 degrees
        // for the first of them, a turn of 35.
        page.insert(1, records.add("early", "10.26.0.0"));
        view.onNewData(page);
        TopologyNode *fresh = view.nodeList().at(1);
        ShowWatch watch(fresh);
        QCOMPARE(fresh->nodeId(), QString("early"));
        QVERIFY(fresh->delayTimer().isActive());
        QCOMPARE(fresh->delayTimer().interval(), 1000);
        QVERIFY(!fresh->isVisible());
        QVERIFY(watch.waitShown(3000));
        // Not seen before the delay at any moment (a coarse timer may fire a
        // little early).
        QVERIFY2(watch.shownAfterMs() >= 900, qPrintable(QString::number(watch.shownAfterMs())));
        QTRY_VERIFY_WITH_TIMEOUT(animationsDone(view), 30000);
        // Nine records now share the ring, 360 / 9 = 40 degrees apart: the new one has taken the
        // first place and the former first has moved to the second.
        QVERIFY(near(fresh->pos(), ringPoint(40)));
        QVERIFY(near(view.nodeList().at(2)->pos(), ringPoint(80)));
    }

    // Pins the limit from below: 30 degrees does not delay, while the 35 of
    // newNodesWaitWhileOthersTurnFar() does. A change of the threshold in either direction past
    // these values fails one of the two slots.
    void aTurnOfThirtyDegreesDoesNotDelay()
    {
        TopologyView view;
        MapRecords records;
        QList<Device *> page = MapRecords::page(records, 11); // 30 degrees apart
        view.onNewData(page);
        QTRY_VERIFY_WITH_TIMEOUT(animationsDone(view), 30000);
        // One record leaves and one enters, so the count stays at 12 and the step at 30 degrees.
        // Each remaining device then moves exactly one step, from 30 * i to 30 * (i + 1). Without
        // the removal the step would shrink and the turns would differ.
        page.removeLast();
        page.insert(1, records.add("early", "10.26.0.0"));
        view.onNewData(page);
        TopologyNode *fresh = view.nodeList().at(1);
        QCOMPARE(fresh->delayTimer().interval(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(fresh->isVisible(), 30000);
    }

    void nodesShowOnlyWhileTheMapAllowsIt()
    {
        // The same value as in init() but without bit 0x1. It has to be set before the update,
        // which is when nodes start to appear.
        sMapFlags = 230;
        TopologyView view;
        MapRecords records;
        view.onNewData(MapRecords::page(records, 2));
        // A fixed wait, because the absence of something cannot be polled for. It gives the event
        // loop time in which a node with no delay would have shown itself.
        QTest::qWait(300);
        for (TopologyNode *node : view.nodeList())
            QVERIFY(!node->isVisible());
    }

    // A node whose record is gone leaves the scene but stays owned by the view in the recycle set.
    // The pointer therefore remains valid here, and the next unknown record gets the same object
    // instead of a new one.
    void leftNodesAreRecycledAndReused()
    {
        TopologyView view;
        MapRecords records;
        view.onNewData(MapRecords::page(records, 3));
        TopologyNode *leaving = view.nodeList().at(3);
        // The count of owned nodes covers those in use and those set aside, so an equal count
        // after the newcomer arrives proves that no further node was created.
        const int owned = view.ownedNodes().size();

        QList<Device *> shorter = MapRecords::page(records, 2);
        view.onNewData(shorter);
        QCOMPARE(view.nodeList().size(), 3);
        QVERIFY(view.recycleSet().contains(leaving));
        QCOMPARE(leaving->state(), int(TopologyNode::StateRemoved));
        QCOMPARE(leaving->scene(), nullptr);
        QVERIFY(!leaving->paintStrategy());

        // A record the view has not seen takes the recycled item, reset.
        shorter << records.add("newcomer", "10.26.0.77", 19, false, false, 3);
        view.onNewData(shorter);
        QCOMPARE(view.nodeList().at(3), leaving);
        QCOMPARE(view.ownedNodes().size(), owned);
        QVERIFY(view.recycleSet().isEmpty());
        // A reused item must lose everything of its former record. Id, type, label, state and edge
        // flags are all checked, since one field left over would show the old device's data under
        // the new name.
        QCOMPARE(leaving->nodeId(), QString("newcomer"));
        QCOMPARE(leaving->nodeType(), 19);
        QCOMPARE(leaving->label(), QString("10.26.0.77"));
        QCOMPARE(leaving->state(), int(TopologyNode::StateAdded));
        QCOMPARE(leaving->scene(), view.scene());
        QVERIFY(leaving->edge()->edgeFlags() & TopologyEdge::Wireless);
    }

    // Each node can be claimed by one record per update. The first record with the id keeps the
    // existing node, and the second, finding it taken, gets another; sharing one item would put it
    // in two places of the list.
    void duplicateIdsGetTheirOwnNodes()
    {
        TopologyView view;
        MapRecords records;
        QList<Device *> page = MapRecords::page(records, 1);
        view.onNewData(page);
        TopologyNode *peer = view.nodeList().at(1);
        page << records.add("peer1", "10.26.0.9");
        view.onNewData(page);
        QCOMPARE(view.nodeList().size(), 3);
        QCOMPARE(view.nodeList().at(1), peer);
        QVERIFY(view.nodeList().at(2) != peer);
        QCOMPARE(view.nodeList().at(2)->nodeId(), QString("peer1"));
    }

    // Clearing the map also gives up the Internet node and stops the repaint timer. The view must
    // then be able to build up again from the recycled items alone.
    void anEmptyListTakesEverythingAway()
    {
        TopologyView view;
        MapRecords records;
        view.onNewData(MapRecords::page(records, 3));
        TopologyNode *internet = view.internetNode();
        QVERIFY(view.repaintTimerRunning());

        view.onNewData({});
        QVERIFY(view.nodeList().isEmpty());
        QVERIFY(!view.internetNode());
        // The own node, three devices and the Internet node: 4 + 1 = 5.
        QCOMPARE(view.recycleSet().size(), 5);
        QVERIFY(view.recycleSet().contains(internet));
        QCOMPARE(view.scene()->items().size(), 0);
        QVERIFY(!view.repaintTimerRunning());

        view.onNewData(MapRecords::page(records, 1));
        QVERIFY(view.internetNode());
        // Any recycled item may become the Internet node, one that was a device before included,
        // so its type has to be set back to 0.
        QCOMPARE(view.internetNode()->nodeType(), 0);
        // Own node, one device and Internet node, each with an edge: 3 * 2 = 6.
        QCOMPARE(view.scene()->items().size(), 6);
    }

    // A lone own node is placed anew on each update, unlike the centre in
    // theSameListTwiceKeepsEveryItem(), which is left alone as long as there are other nodes.
    // There is no device line to animate, so the repaint timer stays off.
    void aSingleRecordBouncesAtTheCentreEveryTime()
    {
        TopologyView view;
        MapRecords records;
        const QList<Device *> page = MapRecords::page(records, 0);
        view.onNewData(page);
        QTRY_VERIFY_WITH_TIMEOUT(animationsDone(view), 30000);
        TopologyNode *own = view.nodeList().at(0);
        QCOMPARE(own->scale(), 1.0);
        QVERIFY(!view.repaintTimerRunning());
        view.onNewData(page);
        QTRY_COMPARE_WITH_TIMEOUT(own->scaleTimeLine().state(), QTimeLine::Running, 30000);
        // The bounce starts from a smaller scale and ends at 1.0, so a value below 1.0 shows that
        // it has really begun again.
        QVERIFY(own->scale() < 1.0);
    }

    // Positions are worked out around the own node, so a list that does not begin with it places
    // nothing: known nodes keep their place and new ones are listed without entering the scene.
    // The next complete list has to clean up after that.
    void withoutTheOwnNodeFirstNothingIsPlaced()
    {
        TopologyView view;
        MapRecords records;
        view.onNewData(MapRecords::page(records, 2));
        QTRY_VERIFY_WITH_TIMEOUT(animationsDone(view), 30000);
        TopologyNode *peer = view.nodeList().at(1);
        const QPointF where = peer->pos();

        WarningCatcher warnings;
        QList<Device *> noOwn;
        noOwn << records.add("peer1", "10.26.0.2") << records.add("stranger", "10.26.0.50")
              << records.add("peer2", "10.26.0.3");
        view.onNewData(noOwn);
        // The record is a new object but has the id peer1, and the id alone decides that the old
        // node is kept, now at index 0 instead of 1.
        QCOMPARE(view.nodeList().at(0), peer);
        TopologyNode *stranger = view.nodeList().at(1);
        QCOMPARE(stranger->scene(), nullptr); // the new one stays out
        QTRY_VERIFY_WITH_TIMEOUT(animationsDone(view), 30000);
        QVERIFY(near(peer->pos(), where));

        // The node that never entered the scene is given back without a
        // complaint from the scene.
        view.onNewData(MapRecords::page(records, 2));
        // QGraphicsScene::removeItem() warns when the item belongs to no scene. The view therefore
        // has to tell a node that was placed from one that was only listed, and still put both
        // kinds into the recycle set.
        QVERIFY(view.recycleSet().contains(stranger));
        QCOMPARE(stranger->state(), int(TopologyNode::StateRemoved));
        QCOMPARE(WarningCatcher::s_warnings, QStringList());
    }

    // Runs growth, shrinkage, a full change of ids and an empty list in a row. The catcher is
    // installed before the view exists, so the whole sequence is covered.
    void addingAndRemovingNeverConfusesTheScene()
    {
        WarningCatcher warnings;
        TopologyView view;
        MapRecords records;
        view.onNewData(MapRecords::page(records, 5));
        view.onNewData(MapRecords::page(records, 2));
        view.onNewData(MapRecords::page(records, 6, "other"));
        view.onNewData({});
        view.onNewData(MapRecords::page(records, 3));
        TopologyNode *node = view.nodeList().at(1);
        // Adding a node a second time must be harmless. QGraphicsScene::addItem() warns about an
        // item it already has, and the count stays at 10: four nodes and the Internet node, each
        // with an edge.
        node->addToView(&view, 45, 208, 0); // already in the scene
        QCOMPARE(view.scene()->items().size(), 10);
        QCOMPARE(WarningCatcher::s_warnings, QStringList());
    }

    // The record reports type 0, which on the map is the type of the Internet node. The view
    // replaces it by 24 for the node and for its edge, so that an unknown device does not pass for
    // the Internet.
    void unknownSystemIsANetworkDevice()
    {
        TopologyView view;
        MapRecords records;
        QList<Device *> page = MapRecords::page(records, 0);
        page << records.add("mystery", "10.26.0.40", -1); // no type: the engine did not know the system
        view.onNewData(page);
        TopologyNode *node = view.nodeList().at(1);
        QCOMPARE(node->nodeType(), 24);
        QCOMPARE(node->edge()->edgeType(), 24);
        QCOMPARE(node->paintImagePath(false), QString(":/map/devices/NetworkDeviceNormal.png"));
        QCOMPARE(page.at(1)->parseType(), 0); // the record itself is left as it is
    }

    void recordsFillNodeAndEdge()
    {
        TopologyView view;
        MapRecords records;
        QList<Device *> page = MapRecords::page(records, 0);
        // The trailing 3 serves three outputs below: the latency of the edge, the text on its line
        // and the signal strength in its tooltip. Field 20 supplies the link rate.
        Device *d = records.add("laptop", "10.26.0.8", 19, false, false, 3);
        (*d)[10] = true;
        (*d)[22] = 1;
        (*d)[20] = "300";
        page << d;
        Device *offline = records.add("sleeper", "", 38, false, true, -1, "");
        page << offline;
        view.onNewData(page);

        TopologyNode *own = view.nodeList().at(0);
        QCOMPARE(own->nodeFlags(), TopologyNode::Gateway | TopologyNode::Online);
        QCOMPARE(own->edge()->edgeFlags(), TopologyEdge::Centre | TopologyEdge::Online);
        QVERIFY(own->paintStrategy());
        QCOMPARE(own->boundingRect(), QRectF(-45, -34, 91, 68));

        TopologyNode *node = view.nodeList().at(1);
        QCOMPARE(node->nodeFlags(), TopologyNode::Online | TopologyNode::VirtualMachine | TopologyNode::Blocked);
        QCOMPARE(node->edge()->edgeFlags(), TopologyEdge::Online | TopologyEdge::Wireless);
        QCOMPARE(node->label(), QString("10.26.0.8"));
        QCOMPARE(node->toolTip(), QString("10.26.0.8"));
        QCOMPARE(node->edge()->latency(), 3);
        QCOMPARE(node->edge()->signalText(), QString("3"));
        QCOMPARE(node->edge()->toolTip(),
                 QString("<span>Signal Strength: 3</span><br><span>Link Rate: 300Mbps</span>"));
        // Clicks are tested against the shape, so an empty one would leave the node visible but
        // impossible to hit.
        QVERIFY(!node->shape().isEmpty());

        TopologyNode *sleeper = view.nodeList().at(2);
        QCOMPARE(sleeper->nodeFlags() & TopologyNode::Online, 0);
        QCOMPARE(sleeper->label(), QString("sleeper")); // no address: the device name
        QCOMPARE(sleeper->edge()->signalText(), QString());
        QCOMPARE(sleeper->edge()->toolTip(), QString()); // a confirmed link has none
    }

    // A null entry takes up no place in the node list. The list index that clicks report therefore
    // counts nodes: peer1 is entry 2 of the page but node 1.
    void aMissingRecordIsSkipped()
    {
        TopologyView view;
        MapRecords records;
        QList<Device *> page = MapRecords::page(records, 1);
        page.insert(1, nullptr);
        view.onNewData(page);
        QCOMPARE(view.nodeList().size(), 2);
        QCOMPARE(view.nodeList().at(1)->nodeId(), QString("peer1"));
    }

    // Qt guesses from the text whether a tooltip is rich text. Escaping alone would leave a plain
    // string that shows "&lt;" literally; the span around it makes Qt read it as rich text and
    // turn the entities back into the typed characters.
    void markupInAnAddressIsShownAsText()
    {
        TopologyView view;
        MapRecords records;
        QList<Device *> page = MapRecords::page(records, 0);
        page << records.add("odd", "<img src=x>");
        view.onNewData(page);
        QCOMPARE(view.nodeList().at(1)->toolTip(), QString("<span>&lt;img src=x&gt;</span>"));
    }

    // The view collects the addresses of type 28 devices over several updates and sends the whole
    // table, comma after each entry, when it changes.
    void extenderAddressesAreAnnounced()
    {
        TopologyView view;
        MapRecords records;
        QSignalSpy spy(&view, &TopologyView::requestStoreExtender);
        QList<Device *> page = MapRecords::page(records, 0);
        page << records.add("ext", "10.0.0.5", 28);
        view.onNewData(page);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("10.0.0.5,"));
        QVERIFY(view.nodeList().at(1)->nodeFlags() & TopologyNode::Repeater);

        page << records.add("ext2", "10.0.0.12", 28);
        view.onNewData(page);
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QString("10.0.0.12,10.0.0.5,"));

        QList<Device *> changed = MapRecords::page(records, 0);
        changed << records.add("ext", "10.0.0.5", 38);
        view.onNewData(changed);
        QCOMPARE(spy.size(), 3);
        // Only ext came back with another type, so only its address is dropped. The address of
        // ext2 stays although this list does not contain that device at all.
        QCOMPARE(spy.at(2).at(0).toString(), QString("10.0.0.12,"));
        changed << records.add("ext2", "10.0.0.12", 38);
        view.onNewData(changed);
        QCOMPARE(spy.size(), 3); // the table became empty: nothing to store
        QVERIFY(view.extenderAddresses().isEmpty());
    }

    // The found flag is only ever raised. A caller that looks for one id has to set it to false
    // first, and one that asks in a loop can keep one flag for all calls.
    void nodeFlagsById()
    {
        TopologyView view;
        MapRecords records;
        view.onNewData(MapRecords::page(records, 1));
        bool found = false;
        QCOMPARE(view.getNodeFlag("nobody", found), 0);
        QVERIFY(!found);
        found = true;
        view.getNodeFlag("nobody", found);
        QVERIFY(found); // left as it was
        found = false;
        QCOMPARE(view.getNodeFlag("own", found), TopologyNode::Gateway | TopologyNode::Online);
        QVERIFY(found);
    }

    // The offline state lives in bit 0x100 of sMapFlags and not just in the node, which is why an
    // update that fills the Internet node again does not bring it back online.
    void internetState()
    {
        TopologyView view;
        MapRecords records;
        view.onNewData(MapRecords::page(records, 1));
        view.onInternetStateChanged(false);
        QVERIFY(sMapFlags & 0x100);
        QCOMPARE(view.internetNode()->nodeFlags() & TopologyNode::Online, 0);
        QCOMPARE(view.internetEdge()->edgeFlags() & TopologyEdge::Online, 0);
        QCOMPARE(view.internetNode()->paintImagePath(true), QString(":/map/devices/InternetOffline.png"));
        view.onNewData(MapRecords::page(records, 1)); // stays offline through updates
        QCOMPARE(view.internetNode()->nodeFlags() & TopologyNode::Online, 0);
        view.onInternetStateChanged(true);
        QVERIFY(!(sMapFlags & 0x100));
        QVERIFY(view.internetNode()->nodeFlags() & TopologyNode::Online);
        QVERIFY(view.internetEdge()->edgeFlags() & TopologyEdge::Online);
        QCOMPARE(view.internetNode()->paintImagePath(true), QString(":/map/devices/InternetNormal.png"));
    }

    // The index sent with nodeClicked is the position in nodeList(). The click positions are
    // computed from the scene, so the view has to be exposed and at rest before the first one.
    void clicksAreRelayedByIndex()
    {
        TopologyView view;
        view.resize(620, 340);
        MapRecords records;
        view.onNewData(MapRecords::page(records, 7));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(animationsDone(view), 30000);
        QSignalSpy clicked(&view, &TopologyView::nodeClicked);

        // The hit shape is the picture's opaque part: aim at the glyph.
        auto glyphPoint = [&view](TopologyNode *node) { return view.mapFromScene(node->scenePos() + QPointF(0, -10)); };
        // The two spaces are part of the text: the literal ends in one and qDebug() adds its own.
        // An announced message that does not arrive fails the slot, so this also checks that the
        // click reached the node.
        QTest::ignoreMessage(QtDebugMsg, "Node  2 clicked");
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, glyphPoint(view.nodeList().at(2)));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 2);

        // The Internet node is not in the list and has index -1. Its click is logged but not
        // relayed, which spares receivers an index that they cannot look up.
        QTest::ignoreMessage(QtDebugMsg, "Node  -1 clicked");
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, glyphPoint(view.internetNode()));
        QCOMPARE(clicked.size(), 1);

        // Beside a node, on its transparent corner, nothing is hit.
        const QPoint corner = view.mapFromScene(view.nodeList().at(2)->scenePos() + QPointF(-44, -33));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, corner);
        QCOMPARE(clicked.size(), 1);
    }

    void languageChangeRebuildsEdgeTooltips()
    {
        TopologyView view;
        MapRecords records;
        QList<Device *> page = MapRecords::page(records, 0);
        page << records.add("wifi", "10.26.0.5", 38, false, false, 2) << records.add("cable", "10.26.0.6");
        view.onNewData(page);
        TopologyEdge *wireless = view.nodeList().at(1)->edge();
        TopologyEdge *wired = view.nodeList().at(2)->edge();
        // A marker text makes a rebuild visible. Without it, a view that ignored the event would
        // still hold the right tooltips and pass.
        wireless->setToolTip("stale");
        wired->setToolTip("stale");
        QEvent change(QEvent::LanguageChange);
        // sendEvent() delivers at once, so the result can be read on the next line without running
        // the event loop.
        QCoreApplication::sendEvent(&view, &change);
        QCOMPARE(wireless->toolTip(), QString("<span>Signal Strength: 2</span>"));
        QCOMPARE(wired->toolTip(), QString());
    }

    // Recycled nodes are outside the scene, so the scene's destructor does not reach them and the
    // view has to delete them itself. The second, shorter list puts two nodes into that state.
    void destroyingTheViewDeletesItsNodes()
    {
        // Held by pointer so that the view can be destroyed in the middle of the slot while the
        // QPointers live on and turn null.
        auto view = std::make_unique<TopologyView>();
        MapRecords records;
        view->onNewData(MapRecords::page(records, 3));
        view->onNewData(MapRecords::page(records, 1));
        QPointer<TopologyNode> node = view->nodeList().at(1);
        QPointer<TopologyNode> recycled = *view->recycleSet().begin();
        view.reset();
        QVERIFY(node.isNull());
        QVERIFY(recycled.isNull());
    }
};

// Provides main() with a QApplication, which the widgets need. The moc file is included after the
// class because a Q_OBJECT class defined in a .cpp file has its generated code compiled here.
QTEST_MAIN(TstTopologyView)
#include "tst_topologyview.moc"
