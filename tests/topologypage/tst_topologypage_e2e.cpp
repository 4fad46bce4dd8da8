// The topology page in a real window against the real engine controller on
// its thread and the stand-in engine over loopback TCP: groups of 0, 1, 7, 8,
// 14, 15 and 20 peers, paged through with the buttons, a node clicked for its
// details. Saves screenshots into the build folder.

#include "../zelqcontrol/controlfixture.h"
#include "cloud/cloudapi.h"
#include "devicedetailview.h"
#include "devicedetailviewframe.h"
#include "devicedetailviewmanager.h"
#include "enginesim.h"
#include "testenv.h"
#include "toplogygraphdialog.h"
#include "topologynode.h"
#include "topologyview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

const char kOwnMac[] = "mac/mapowner01";
const char kOwnName[] = "mapowner";
// The sizes sit on both sides of the page limit of seven peers: 7 and 14 fill their last page, 8
// and 15 spill one peer onto a new one, and 0 leaves only the own node.
const int kSizes[] = {0, 1, 7, 8, 14, 15, 20};

// Pads the size to two digits, so groupId(7) is "770007" and groupId(20) is "770020". The world
// file, the connect list and the page all have to use this same id.
QString groupId(int peers)
{
    return QStringLiteral("7700%1").arg(peers, 2, 10, QLatin1Char('0'));
}

// The group size is part of the name, as in "g20_peer1", so a peer left over from another group
// cannot pass for one of the current group.
QString peerName(int peers, int i)
{
    return QStringLiteral("g%1_peer%2").arg(peers).arg(i);
}

// A world with one group per size; this machine is a member of each.
QJsonObject mapWorld()
{
    static const char *const systems[] = {"WINDOWS", "LINUX", "MACOS", "OPENWRT", "ANDROID", "IOS", "UNKNOWN_OS"};
    QJsonArray groups;
    for (int peers : kSizes) {
        QJsonArray members;
        // The own machine takes host 1 in each group's subnet. openGroup() looks for exactly this
        // address to tell that the page has switched to the wanted group.
        members.append(QJsonObject{{"mac", kOwnMac},
                                   {"ip", QStringLiteral("10.77.%1.1").arg(peers)},
                                   {"labelName", kOwnName},
                                   {"engine", QJsonObject{{"online", true}, {"ostype", "MACOS"}}}});
        for (int i = 1; i <= peers; ++i) {
            // Addresses out of name order, so the page's ordering shows.
            const int host = 200 - 7 * i;
            // Peer 1 gets host 193 and peer 20 gets host 60, so the addresses are distinct, fall
            // as the number rises and stay clear of host 1. nodeDetailsFromTheMap() relies on the
            // values of peer 1: LINUX from systems[1], an rtt of 4000 and host 193.
            members.append(QJsonObject{{"mac", QStringLiteral("mac/p%1_%2").arg(peers).arg(i)},
                                       {"ip", QStringLiteral("10.77.%1.%2").arg(peers).arg(host)},
                                       {"labelName", peerName(peers, i)},
                                       {"engine", QJsonObject{{"online", true},
                                                              {"link", i % 3 == 0 ? "relay" : "direct"},
                                                              {"rtt", 4000 * i},
                                                              {"ostype", systems[i % 7]},
                                                              {"engineRole", i == 1 ? "gateway" : "client"},
                                                              {"sub_net", QStringLiteral("192.168.%1.0/24").arg(peers)},
                                                              {"version", "133_g08c40084"}}}});
        }
        groups.append(QJsonObject{{"id", groupId(peers)},
                                  {"groupName", QStringLiteral("Map %1").arg(peers)},
                                  {"owner", "mapuser"},
                                  {"subnet", QStringLiteral("10.77.%1.0/24").arg(peers)},
                                  {"members", members}});
    }
    // The relay belongs to no group's members. The device counts checked below are peers + 1, so
    // it must not be counted among them.
    const QJsonArray relays{QJsonObject{{"labelName", "relay_a"},
                                        {"status", 1},
                                        {"role", 3},
                                        {"ip", "10.0.0.250"},
                                        {"rtt", 30000},
                                        {"engineRole", "OVR"},
                                        {"version", "133_g08c40084"}}};
    return QJsonObject{{"groups", groups}, {"relays", relays}};
}

QStringList idsOf(const QList<Device *> &devices)
{
    QStringList list;
    for (const Device *d : devices)
        list << (*d)[5].toString();
    return list;
}

} // namespace

// All tests share one engine process, one CloudApi and one page, set up once in initTestCase().
// Each test therefore begins by switching the group itself and must not assume which group or page
// the previous one left open.
class TestTopologyPageE2E : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControlHarness> h;
    std::unique_ptr<CloudApi> cloud;
    std::unique_ptr<QWidget> host;
    // Not owned here: adding the page to the host's layout makes it a child of the host, so
    // host.reset() deletes it and this pointer must not be used afterwards.
    ToplogyGraphDialog *page = nullptr;

    QString pidFile() const { return h->engineDir + QStringLiteral("/zelq.pid"); }
    QPushButton *button(const char *name) { return page->findChild<QPushButton *>(QLatin1String(name)); }

    // A failing QVERIFY leaves only this helper. The test is marked as failed, but its caller
    // carries on with the next line.
    void screenshot(const QString &name)
    {
        const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(host->grab().save(dir + QStringLiteral("/") + name + QStringLiteral(".png")));
    }

    // Opens the map on a group and waits for the engine's answer.
    bool openGroup(int peers)
    {
        // The group has to be set before the map opens. The wait then needs the right device count
        // and the own address of this group, so an answer for another group does not end it.
        // ownDevice() is tested before it is dereferenced, and after ten seconds without a match
        // the result is false.
        cloud->setCurrentTeamId(groupId(peers));
        page->showDiaglog();
        return QTest::qWaitFor(
            [&] {
                return page->pageCount() > 0 && page->deviceCount() == peers + 1 && page->ownDevice() &&
                       (*page->ownDevice())[6].toString() == QStringLiteral("10.77.%1.1").arg(peers);
            },
            10000);
    }

    // Clicks a node where a person sees it.
    void clickNode(TopologyNode *node)
    {
        // The node's scene position is mapped to viewport coordinates, and the click goes to the
        // viewport because a graphics view receives its mouse events there, not on the view
        // itself.
        TopologyView *view = page->topologyView();
        const QPoint at = view->mapFromScene(node->scenePos());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

private slots:
    void initTestCase()
    {
        h = std::make_unique<ControlHarness>(QStringLiteral("topologypage_e2e"));
        QVERIFY(TestEnv::copyProgramFolder(h->appDir));
        // The engine's knobs, world and reconnect list lie in the engine
        // folder; the client's configuration in its own, proposed at start.
        QFile world(h->engineDir + QStringLiteral("/world.json"));
        QVERIFY(world.open(QIODevice::WriteOnly | QIODevice::Truncate));
        world.write(QJsonDocument(mapWorld()).toJson());
        world.close();
        QVERIFY(EngineSim::writeSimJson(h->engineDir,
                                        QJsonObject{{"port", 0}, {"world", "world.json"}, {"exitAfterMs", 120000}}));
        QVERIFY(EngineSim::writeUserInfo(h->confDir, QString::fromLatin1(kOwnMac)));
        QFile conf(h->confDir + QStringLiteral("/zelq.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write(QByteArray("Name = ") + kOwnName + "\n");
        conf.close();
        QStringList ids;
        for (int peers : kSizes)
            ids << groupId(peers);
        QFile connectFile(h->engineDir + QStringLiteral("/zelq.connect"));
        QVERIFY(connectFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        connectFile.write(ids.join(QLatin1Char('\n')).toUtf8() + "\n");
        connectFile.close();
        h->recorder.onDaemon = [this](const QString &line) {
            if (line.startsWith(QLatin1String("zelq-stop ")))
                EngineSim::killEngine(h->engineDir);
            else
                showProcess(h->processView, runLikeTheDaemon(line));
        };
        // All files above are written and closed by now, since the engine is started from them.
        // The answer to "start" and the pid file are awaited separately, each for up to 30
        // seconds.
        h->request(QStringLiteral("start"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("start"), 1, 30000));
        QVERIFY(EngineSim::waitForPidFile(pidFile(), 30000).ok);

        cloud = std::make_unique<CloudApi>();
        // Built without parent and put into the map page's layout, as the main window does.
        host = std::make_unique<QWidget>();
        host->resize(780, 520);
        auto *layout = new QHBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new ToplogyGraphDialog(nullptr);
        layout->addWidget(page);
        // The window must really be on screen: isVisible() is true only when the parents are shown
        // too, and the tests ask it of the page panel, the nodes and the details frame.
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    void cleanupTestCase()
    {
        // The page goes first, together with its host, while the CloudApi and the harness still
        // exist. Qt runs this function even if initTestCase() failed, hence the checks for the
        // harness and the pid file.
        host.reset();
        cloud.reset();
        if (h) {
            // The callback is removed before the engine is killed, so no later daemon line can
            // start a process during the teardown.
            h->recorder.onDaemon = nullptr;
            if (QFileInfo::exists(pidFile()))
                EngineSim::killEngine(h->engineDir);
        }
        h.reset();
    }

    void groups_data()
    {
        QTest::addColumn<int>("peers");
        for (int peers : kSizes)
            QTest::newRow(qPrintable(QString::number(peers))) << peers;
    }
    void groups()
    {
        QFETCH(int, peers);
        // The main window switches the group, its traffic polling brings the
        // online nodes, then the map button opens the map.
        cloud->setCurrentTeamId(groupId(peers));
        // The online nodes arrive asynchronously and include the own machine, hence peers + 1.
        // They are counted again after the map opens, which must leave them unchanged.
        h->request(QStringLiteral("getTraffic2"), groupId(peers));
        QTRY_COMPARE_WITH_TIMEOUT(page->onlineNodes().size(), peers + 1, 30000);
        QVERIFY(openGroup(peers));
        QCOMPARE(page->onlineNodes().size(), peers + 1);

        // Rounds up to whole pages of seven: 7 peers give 6 / 7 + 1 = 1, 8 give 2 and 20 give 3.
        // Without peers there is still one page, for the own node.
        const int pages = peers == 0 ? 1 : (peers - 1) / 7 + 1;
        QCOMPARE(page->pageCount(), pages);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("lab_nodeCount"))->text(),
                 QStringLiteral("Number of devices: %1").arg(peers + 1));
        QCOMPARE(page->pagePanel()->isVisible(), pages >= 2);

        // Every peer once, in address order, seven at a time with the own node first.
        QStringList seen;
        // With 20 peers the pages hold 7, 7 and 20 - 14 = 6 peers. The own node leads each page
        // and mid(1) drops it, so only peers are collected. The last page gets no click on the
        // next button.
        for (int p = 1; p <= pages; ++p) {
            QCOMPARE(page->pageLabel()->text(), QStringLiteral("%1/%2").arg(p).arg(pages));
            const QList<Device *> shown = page->shownDevices();
            QCOMPARE((*shown.first())[5].toString(), QString::fromLatin1(kOwnName));
            QCOMPARE(shown.size() - 1, qMin(7, peers - 7 * (p - 1)));
            QCOMPARE(page->topologyView()->nodeList().size(), shown.size());
            seen << idsOf(shown).mid(1);
            if (p < pages)
                QTest::mouseClick(button("nextPageBtn"), Qt::LeftButton);
        }
        // Ascending addresses mean descending peer numbers: for 20 peers the list runs from peer
        // 20 at host 60 to peer 1 at host 193. Comparing whole lists also catches a peer that is
        // missing or shown twice.
        QStringList expected;
        for (int i = peers; i >= 1; --i)
            expected << peerName(peers, i);
        QCOMPARE(seen, expected);
        if (pages > 1) {
            QTest::mouseClick(button("firstPageBtn"), Qt::LeftButton);
            QCOMPARE(page->currentPage(), 1);
        }
        if (peers == 1 || peers == 20) {
            QTest::qWait(1300); // the nodes grow in
            screenshot(QStringLiteral("topologypage_%1").arg(peers));
        }
    }

    void nodeDetailsFromTheMap()
    {
        QVERIFY(openGroup(20));
        const QList<TopologyNode *> nodes = page->topologyView()->nodeList();
        // The first page holds the own node and the seven lowest addresses, which are peers 20 to
        // 14.
        QCOMPARE(nodes.size(), 8);
        TopologyNode *gatewayPeer = nullptr;
        for (TopologyNode *node : nodes)
            if (node->nodeId() == peerName(20, 1))
                gatewayPeer = node;
        QVERIFY(!gatewayPeer); // peer1 has the highest address: on the last page
        QTest::mouseClick(button("lastPageBtn"), Qt::LeftButton);
        // The node list is fetched anew because the page has changed; the list taken above
        // describes the first page.
        for (TopologyNode *node : page->topologyView()->nodeList())
            if (node->nodeId() == peerName(20, 1))
                gatewayPeer = node;
        QVERIFY(gatewayPeer);
        // A time line's state is zero when it is not running. A node that still grows or moves
        // could slip away between the mapping of its position and the click.
        QTRY_VERIFY_WITH_TIMEOUT(gatewayPeer->isVisible() && !gatewayPeer->scaleTimeLine().state(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!gatewayPeer->angleTimeLine().state(), 30000);
        QTest::qWait(200);

        clickNode(gatewayPeer);
        DeviceDetailViewManager *manager = page->detailManager();
        QVERIFY(manager);
        QVERIFY(manager->frame()->isVisible());
        // The map is disabled while the details are open and must be usable again once they are
        // closed, which is checked below.
        QVERIFY(!page->topologyView()->isEnabled());
        const Device &shown = manager->view()->device();
        QCOMPARE(shown[5].toString(), peerName(20, 1));
        QCOMPARE(shown[1].toInt(), 19); // LINUX
        QCOMPARE(shown[21].toString(), QStringLiteral("192.168.20.0/24"));
        // The world gives peer 1 an rtt of 4000 * 1, shown here as 4. The title below is its
        // address, with host 200 - 7 * 1 = 193.
        QCOMPARE(shown[19].toInt(), 4); // edge latency in ms
        QCOMPARE(manager->frame()->titleLabel()->text(), QStringLiteral("10.77.20.193"));
        screenshot(QStringLiteral("topologypage_details"));

        QTest::mouseClick(manager->view()->closeButton(), Qt::LeftButton);
        // The manager is gone right after the click, so the local pointer must not be used from
        // here on. The frame may take longer to disappear, which is why its removal is polled for.
        QVERIFY(!page->detailManager());
        QVERIFY(page->topologyView()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(page->findChildren<DeviceDetailViewFrame *>().size(), 0, 30000);
    }
};

QTEST_MAIN(TestTopologyPageE2E)
#include "tst_topologypage_e2e.moc"
