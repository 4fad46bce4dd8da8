// The time-out panel: three offline nodes that pop in with the map's
// animation, laid out on the map's ring rule.

#include "testenv.h"
#include "topologyedge.h"
#include "topologynode.h"
#include "topologyview.h"
#include "ui/widgets/timeoutpanel.h"

#include <QDir>

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QtTest>

// Checks the panel in three steps: its state straight after construction, the animation once it is
// shown, and the text hook with a spare node. Construction leaves the nodes hidden with the timer
// already running; showing the panel and running the event loop then brings the nodes to full
// scale and their final places. Each test builds its own panel, but sMapFlags is a global, so the
// animation test saves its value and writes it back.
class TestTimeOutPanel : public QObject
{
    Q_OBJECT

private slots:
    void buildsThePicture()
    {
        TimeOutPanel panel(nullptr);
        // The rectangle is centred on y = 0, since -37.3571 + 74.7142 = 37.3571; the nodes come to
        // rest on that line.
        QCOMPARE(panel.scene()->sceneRect(), QRectF(-257.443, -37.3571, 515.985, 74.7142));
        QCOMPARE(panel.scene()->itemIndexMethod(), QGraphicsScene::NoIndex);
        QCOMPARE(panel.viewportUpdateMode(), QGraphicsView::FullViewportUpdate);
        QVERIFY(panel.testAttribute(Qt::WA_TranslucentBackground));
        // Two entries for three nodes: the Internet node is not in this list and is reached
        // through internetNode().
        QCOMPARE(panel.nodeList().size(), 2);
        TopologyNode *computer = panel.nodeList().at(0);
        TopologyNode *router = panel.nodeList().at(1);
        TopologyNode *internet = panel.internetNode();
        QVERIFY(internet);
        QCOMPARE(computer->nodeType(), 38);
        QCOMPARE(computer->nodeFlags(), int(TopologyNode::LocalHost));
        QCOMPARE(computer->edge()->edgeFlags(), 0);
        QCOMPARE(router->nodeType(), 10);
        QCOMPARE(router->nodeFlags(), int(TopologyNode::Gateway));
        QCOMPARE(router->edge()->edgeFlags(), int(TopologyEdge::LocalHost | TopologyEdge::Wireless));
        QCOMPARE(router->boundingRect().size(), QSizeF(91, 68));
        QCOMPARE(router->zValue(), 101.0);
        QCOMPARE(internet->nodeType(), 0);
        QCOMPARE(internet->label(), QStringLiteral("Internet"));
        QCOMPARE(panel.internetEdge()->edgeFlags(), int(TopologyEdge::KeepRefresh));
        for (TopologyNode *node : {computer, router, internet}) {
            QCOMPARE(node->scene(), panel.scene());
            QCOMPARE(node->panel(), &panel);
            QVERIFY(!(node->nodeFlags() & TopologyNode::Online));
            QVERIFY(!node->isVisible());
        }
        QVERIFY(panel.animTimer()->isActive());
    }

    void popsInAndStops()
    {
        // The map's switch does not hold the panel's nodes back.
        const int flags = sMapFlags;
        sMapFlags &= ~0x1;
        // From before the nodes' animation starts: a busy machine may show
        // the first frame late, never end the animation early.
        QElapsedTimer clock;
        clock.start();
        TimeOutPanel panel(nullptr);
        panel.resize(520, 300);
        panel.show();
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(panel.nodeList().at(0)->isVisible(), 30000);
        QVERIFY(panel.nodeList().at(1)->isVisible());
        QVERIFY(panel.internetNode()->isVisible());
        // Has to be read while the nodes are still growing, so it follows directly on the first
        // sight of them.
        QVERIFY(panel.nodeList().at(0)->scale() < 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.animTimer()->isActive(), 30000);
        QVERIFY(clock.elapsed() >= 800);
        QCOMPARE(panel.nodeList().at(0)->pos(), QPointF(-208, 0));
        QCOMPARE(panel.nodeList().at(1)->pos(), QPointF(0, 0));
        QCOMPARE(panel.internetNode()->pos().x(), 208.0);
        // Compared apart from x because QCOMPARE on doubles is relative: a tiny rounding residue
        // would not count as equal to 0.
        QVERIFY(qAbs(panel.internetNode()->pos().y()) < 1e-9);
        QCOMPARE(panel.nodeList().at(0)->scale(), 1.0);
        sMapFlags = flags;
        // For a look by eye (under Xvfb); not kept in the repository.
        const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
        // Saving a picture does not create missing directories.
        QDir().mkpath(dir);
        QVERIFY(panel.grab().save(dir + QStringLiteral("/timeoutpanel.png")));
    }

    void translateTextWithoutReceiver()
    {
        TimeOutPanel panel(nullptr);
        QCOMPARE(panel.translateText(3, QStringLiteral("Router")), QStringLiteral("Router"));
        // translateText is both a signal and a method returning the text, hence the overload
        // choice. The receiver answers through the pointer, so it has to run before the emission
        // returns.
        connect(&panel, QOverload<int, QString *>::of(&TimeOutPanel::translateText), this,
                [](int, QString *text) { *text = QStringLiteral("Routeur"); });
        QCOMPARE(panel.translateText(3, QStringLiteral("Router")), QStringLiteral("Routeur"));
        // The new node belongs to no scene, so the test has to delete it itself.
        std::unique_ptr<TopologyNode> spare(panel.getNewNode());
        QCOMPARE(spare->zValue(), 100.0);
        QVERIFY(!spare->scene());
    }
};

QTEST_MAIN(TestTimeOutPanel)
#include "tst_timeoutpanel.moc"
