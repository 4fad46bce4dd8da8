// The topology page fed with engine answers: device records, the own record,
// counts, pages and the paging buttons.

#include "cloud/cloudapi.h"
#include "device.h"
#include "devicedetailview.h"
#include "devicedetailviewmanager.h"
#include "edgefixtures.h"
#include "imagepath.h"
#include "toplogygraphdialog.h"
#include "topologynode.h"
#include "topologyview.h"
#include "ui/tables/customtableviewmodel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include <memory>

using namespace EdgeFixtures;

namespace {

// Property 5 holds the device name, as recordFromEdge shows, so a whole list can be compared in
// one QCOMPARE. The order of the input is kept, which is what makes the sorting and paging checks
// meaningful.
QStringList ids(const QList<Device *> &devices)
{
    QStringList list;
    for (const Device *d : devices)
        list << (*d)[5].toString();
    return list;
}

// Both ends are included: peerRange(8, 10) gives peer8, peer9, peer10. A start above the end gives
// an empty list.
QStringList peerRange(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QStringLiteral("peer%1").arg(i);
    return list;
}

// Every record the page hands out must be one it still owns.
bool shownAreOwned(const ToplogyGraphDialog &page)
{
    // Only pointer values are compared and no record is read, so a pointer to a deleted record is
    // reported as not owned instead of being followed. The const_cast is there because contains()
    // on a list of Device * takes a non-const pointer.
    for (const Device *d : page.shownDevices()) {
        if (d != page.ownDevice() && !page.deviceList().contains(const_cast<Device *>(d)))
            return false;
    }
    return true;
}

// Runs the node's context menu and chooses "Details..." once it is up.
void chooseDetails(ToplogyGraphDialog &page, int idx)
{
    // The timer is local and dies with this function, so it can fire only while an event loop runs
    // inside the invokeMethod call below, as it does while a menu is being executed. If no menu
    // comes up, the call returns and nothing is chosen; oldOwnNodeAfterASwitch can use the helper
    // in that case too.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopping before the key press keeps a later tick from pressing Return a second time
        // while the choice is still being handled.
        poll.stop();
        // Return triggers the active action, so "Details..." has to stay the first entry of the
        // menu for this helper to choose it.
        menu->setActiveAction(menu->actions().first());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    poll.start(10);
    QMetaObject::invokeMethod(page.topologyView(), "nodeContextMenu", Q_ARG(int, idx),
                              Q_ARG(QPoint, page.mapToGlobal(QPoint(100, 100))));
}

} // namespace

// Qt Test calls the private slots by name: a function ending in _data fills the table, and its
// partner runs once for each row, fetching columns by the exact name and type they were added
// with. Tests that depend on the current group create a CloudApi first and then a page of their
// own, so that page is built after the CloudApi and destroyed before it.
class TestTopologyPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<ToplogyGraphDialog> page;

    // The edge reply goes in as JSON text that the page has to parse, while the online reply below
    // goes in as a ready array. The command name in the first argument decides how the page treats
    // the data.
    void edges(const QJsonArray &list) { page->slot_tinc_data_return(QStringLiteral("dump_udges_json"), text(list)); }
    void online(const QJsonArray &list) { page->slot_tinc_data_return(QStringLiteral("getTraffic_online"), list); }
    // Gives null when the form has no button of that name. formAndStartState checks all four
    // names; the other tests use the result without a check.
    QPushButton *button(const char *name) { return page->findChild<QPushButton *>(QLatin1String(name)); }
    QString countText() { return page->findChild<QLabel *>(QStringLiteral("lab_nodeCount"))->text(); }

private slots:
    // Runs before each test function and before each data row, so no row sees the records, page
    // number or button states left by another.
    void init() { page = std::make_unique<ToplogyGraphDialog>(nullptr); }
    void cleanup() { page.reset(); }

    void formAndStartState()
    {
        QCOMPARE(page->objectName(), QStringLiteral("ToplogyGraphDialog"));
        QCOMPARE(page->windowTitle(), QStringLiteral("网络拓扑图"));
        // Until the first reply the form text stands unreplaced, and every button is enabled.
        QCOMPARE(countText(), QStringLiteral("Number of devices: %1"));
        for (const char *name : {"prevPageBtn", "nextPageBtn", "firstPageBtn", "lastPageBtn"}) {
            QVERIFY(button(name));
            QVERIFY(button(name)->isEnabled());
            QCOMPARE(button(name)->focusPolicy(), Qt::NoFocus);
            QVERIFY(button(name)->isFlat());
        }
        // Zero pages means that no reply has come yet. Once a reply is in, the count is at least
        // 1, even for an empty answer (see emptyAnswer).
        QCOMPARE(page->pageCount(), 0);
        QCOMPARE(page->currentPage(), 1);
        QVERIFY(sMapFlags & 0x1);
    }

    // A refresh only sends the request and starts the view's animation timer; the answer comes
    // back separately through slot_tinc_data_return under the same command name. The request
    // carries the id of the current team as its second argument.
    void refreshAsksTheEngine()
    {
        CloudApi cloud;
        cloud.setCurrentTeamId(QStringLiteral("880001"));
        ToplogyGraphDialog withCloud(nullptr);
        // The spy records only what is emitted after it is attached, so it has to exist before
        // showDiaglog().
        QSignalSpy requests(&withCloud, &ToplogyGraphDialog::sig_zelqRequst);
        withCloud.showDiaglog();
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first().at(0).toString(), QStringLiteral("dump_udges_json"));
        QCOMPARE(requests.first().at(1).toString(), QStringLiteral("880001"));
        QVERIFY(withCloud.topologyView()->animTimer()->isActive());
    }

    // An invalid QVariant in the type column means that the record must not have a type at all,
    // which differs from a type of 0. Codes 0, 7 and 9 all end that way, but 7 keeps its own
    // system name while 9, beyond the known codes, falls back to the name of code 0.
    void recordFromEdge_data()
    {
        QTest::addColumn<int>("ostype");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QString>("os");
        QTest::addColumn<bool>("subnet");
        QTest::newRow("windows") << 2 << "client" << QVariant(38) << "WINDOWS" << false;
        QTest::newRow("openwrt") << 4 << "client" << QVariant(10) << "OPENWRT" << false;
        QTest::newRow("unknown") << 0 << "client" << QVariant() << "UNKNOWN_OS" << false;
        QTest::newRow("last") << 7 << "client" << QVariant() << "LAST" << false;
        QTest::newRow("out of range") << 9 << "client" << QVariant() << "UNKNOWN_OS" << false;
        // These two rows differ only in the role: "Gateway" with a capital letter earns the subnet
        // property and "gateways" does not, so the role has to match as a whole word and not as a
        // prefix.
        QTest::newRow("gateway") << 1 << "Gateway" << QVariant(19) << "LINUX" << true;
        QTest::newRow("gateways") << 1 << "gateways" << QVariant(19) << "LINUX" << false;
    }
    void recordFromEdge()
    {
        QFETCH(int, ostype);
        QFETCH(QString, role);
        QFETCH(QVariant, type);
        QFETCH(QString, os);
        QFETCH(bool, subnet);
        // deviceFromEdge hands back a raw pointer that the caller must delete; the unique_ptr does
        // so even when a failing QCOMPARE leaves the function early.
        std::unique_ptr<Device> d(ToplogyGraphDialog::deviceFromEdge(
            edge(QStringLiteral("alice"), QStringLiteral("10.0.0.7"), 1, ostype, role, true, 61999)));
        const Device &r = *d;
        QCOMPARE(r[0].toString(), QStringLiteral("alice"));
        QCOMPARE(r[5].toString(), QStringLiteral("alice"));
        QCOMPARE(r[6].toString(), QStringLiteral("10.0.0.7"));
        QCOMPARE(r[1], type);
        QCOMPARE(r[7].toString(), os);
        QCOMPARE(r[11].toString(), role);
        QCOMPARE(r[12].toBool(), true);
        QCOMPARE(r[19].toInt(), 61); // the engine's microseconds as milliseconds
        QCOMPARE(r[13].toString(), QStringLiteral("133_g08c40084"));
        // The third argument of edge() was 1 here. Property 9 is set only for the own node, which
        // the fixtures mark with 2, as recordFromOnlineNode does.
        QCOMPARE(r[9].isValid(), false);
        QCOMPARE(r[21].isValid(), subnet);
        // The count catches properties the checks above don't ask for. A plain record has nine (0,
        // 1, 5, 6, 7, 11, 12, 13 and 19), a missing type makes it eight and a subnet makes it ten.
        // The windows row expects 9, unknown 8 and gateway 10.
        QCOMPARE(r.propertyCount(), subnet ? 10 : 9 - (type.isValid() ? 0 : 1));
    }

    // Covers the rounding of the round trip time. Zero and negative values give 0, a positive
    // value below 1000 is raised to 1 so that it doesn't look like no measurement, and larger
    // values are divided by 1000 and cut off: 2500 gives 2 and 61999 gives 61.
    void recordFromOnlineNode_data()
    {
        QTest::addColumn<int>("rtt");
        QTest::addColumn<int>("latency");
        QTest::newRow("-5") << -5 << 0;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("1000") << 1000 << 1;
        QTest::newRow("1001") << 1001 << 1;
        QTest::newRow("2500") << 2500 << 2;
        QTest::newRow("61999") << 61999 << 61;
    }
    void recordFromOnlineNode()
    {
        QFETCH(int, rtt);
        QFETCH(int, latency);
        std::unique_ptr<Device> d(
            ToplogyGraphDialog::deviceFromOnlineNode(node(QStringLiteral("bob"), QStringLiteral("10.0.0.9"), 2,
                                                          QStringLiteral("macos"), QStringLiteral("gateway"), 1, rtt)));
        const Device &r = *d;
        QCOMPARE(r[19].toInt(), latency);
        // The system arrives here as text instead of a code. Lower case "macos" still gives type
        // 22, the same as code 3 in an edge, while property 7 keeps the spelling that was
        // received.
        QCOMPARE(r[1].toInt(), 22);
        QCOMPARE(r[7].toString(), QStringLiteral("macos"));
        QCOMPARE(r[9].toBool(), true);
        QCOMPARE(r[12].toBool(), true);
        QCOMPARE(r[21].toString(), QStringLiteral("192.168.9.0/24"));
    }

    // The two replies give the confirmed state in different JSON types: a number in an online
    // node, a boolean in an edge. Each reader accepts only its own type, so true in a node and 1
    // in an edge both count as false.
    void strictJsonTypes()
    {
        QJsonObject n = node(QStringLiteral("n"), QStringLiteral("10.0.0.2"));
        n.insert(QStringLiteral("udp_confirmed"), true);
        // A number with a fraction is not taken as an integer, so the latency becomes 0 and not 2.
        n.insert(QStringLiteral("rtt"), 2500.5);
        std::unique_ptr<Device> fromNode(ToplogyGraphDialog::deviceFromOnlineNode(n));
        QCOMPARE((*fromNode)[12].toBool(), false);
        QCOMPARE((*fromNode)[19].toInt(), 0);
        QJsonObject e = edge(QStringLiteral("e"), QStringLiteral("10.0.0.3"));
        e.insert(QStringLiteral("confirmed"), 1);
        // The text "2" must not mark the record as the own one; only the number 2 does.
        e.insert(QStringLiteral("reachable"), QStringLiteral("2"));
        std::unique_ptr<Device> fromEdge(ToplogyGraphDialog::deviceFromEdge(e));
        QCOMPARE((*fromEdge)[12].toBool(), false);
        QCOMPARE((*fromEdge)[9].isValid(), false);
    }

    // A page holds seven peers, and the own device is repeated on every page without using up one
    // of the seven. The rows sit on the edges of that rule: 7 peers fill one page, 8 need a
    // second, 14 fill two and 15 need a third. The paging panel shows only when there is more than
    // one page.
    void countsAndPages_data()
    {
        QTest::addColumn<int>("peers");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("panel");
        QTest::newRow("0") << 0 << 1 << false;
        QTest::newRow("1") << 1 << 1 << false;
        QTest::newRow("7") << 7 << 1 << false;
        QTest::newRow("8") << 8 << 2 << true;
        QTest::newRow("14") << 14 << 2 << true;
        QTest::newRow("15") << 15 << 3 << true;
        QTest::newRow("20") << 20 << 3 << true;
    }
    void countsAndPages()
    {
        QFETCH(int, peers);
        QFETCH(int, pages);
        QFETCH(bool, panel);
        // group(n) supplies the own node and peer1 to peerN, so the device count is one above the
        // number of peers.
        edges(group(peers));
        QCOMPARE(page->deviceCount(), peers + 1);
        QCOMPARE(page->pageCount(), pages);
        QCOMPARE(countText(), QStringLiteral("Number of devices: %1").arg(peers + 1));
        QVERIFY(page->ownDevice());
        QCOMPARE(page->shownDevices().first(), page->ownDevice());
        QCOMPARE(page->shownDevices().size(), qMin(peers, 7) + 1);
        QCOMPARE(page->topologyView()->nodeList().size(), qMin(peers, 7) + 1);
        // The page itself is not shown in this test, so isVisible() would be false for every
        // child. isVisibleTo() asks whether the panel would appear if the page did.
        QCOMPARE(page->pagePanel()->isVisibleTo(page.get()), panel);
        QCOMPARE(page->pageLabel()->text(), QStringLiteral("1/%1").arg(pages));
        // The smallest overflow: the second page holds the own device and the single peer left
        // over.
        if (peers == 8) {
            QTest::mouseClick(button("nextPageBtn"), Qt::LeftButton);
            QCOMPARE(ids(page->shownDevices()), QStringList() << "own"
                                                              << "peer8");
        }
    }

    // Twenty peers split into 1 to 7, 8 to 14 and 15 to 20. The last page therefore has six peers
    // and the own device, seven nodes in all.
    void pagingThroughTwenty()
    {
        edges(group(20));
        QCOMPARE(page->pageLabel()->text(), QStringLiteral("1/3"));
        QVERIFY(!button("prevPageBtn")->isEnabled());
        QVERIFY(!button("firstPageBtn")->isEnabled());
        QVERIFY(button("nextPageBtn")->isEnabled());
        QCOMPARE(ids(page->shownDevices()), QStringList{"own"} + peerRange(1, 7));

        QTest::mouseClick(button("nextPageBtn"), Qt::LeftButton);
        QCOMPARE(page->pageLabel()->text(), QStringLiteral("2/3"));
        QCOMPARE(ids(page->shownDevices()), QStringList{"own"} + peerRange(8, 14));
        QVERIFY(button("prevPageBtn")->isEnabled());

        QTest::mouseClick(button("lastPageBtn"), Qt::LeftButton);
        QCOMPARE(page->pageLabel()->text(), QStringLiteral("3/3"));
        QCOMPARE(ids(page->shownDevices()), QStringList{"own"} + peerRange(15, 20));
        QCOMPARE(page->topologyView()->nodeList().size(), 7);
        // A mouse click on a disabled button does not emit clicked, so it could not test the slot
        // behind it. That is why the next step invokes the signal by name.
        QVERIFY(!button("nextPageBtn")->isEnabled());
        QVERIFY(!button("lastPageBtn")->isEnabled());
        // The slot itself refuses a move past the end.
        QMetaObject::invokeMethod(button("nextPageBtn"), "clicked");
        QCOMPARE(page->currentPage(), 3);

        QTest::mouseClick(button("firstPageBtn"), Qt::LeftButton);
        QCOMPARE(page->pageLabel()->text(), QStringLiteral("1/3"));
        QTest::mouseClick(button("nextPageBtn"), Qt::LeftButton);
        QTest::mouseClick(button("prevPageBtn"), Qt::LeftButton);
        // From page 1, next leads to 2 and previous back to 1, so the two single steps cancel out.
        QCOMPARE(page->currentPage(), 1);
    }

    // A new answer keeps the page the user is on as far as it still exists. Ten peers fill two
    // pages, so page 3 is pulled back to 2, the last one left, and not to 1.
    void fewerDevicesCorrectThePage()
    {
        edges(group(20));
        QTest::mouseClick(button("lastPageBtn"), Qt::LeftButton);
        QCOMPARE(page->currentPage(), 3);
        edges(group(10));
        QCOMPARE(page->currentPage(), 2);
        QCOMPARE(page->pageLabel()->text(), QStringLiteral("2/2"));
        QCOMPARE(ids(page->shownDevices()), QStringList{"own"} + peerRange(8, 10));
    }

    // Unlike a new answer, a refresh goes back to page 1 and drops the page count to 0, the state
    // before a first reply.
    void refreshResetsThePage()
    {
        edges(group(20));
        QTest::mouseClick(button("lastPageBtn"), Qt::LeftButton);
        page->showDiaglog();
        QCOMPARE(page->currentPage(), 1);
        QCOMPARE(page->pageCount(), 0);
        // Labels stay until the reply.
        QCOMPARE(page->pageLabel()->text(), QStringLiteral("3/3"));
        // The same twenty peers still have a page 3, so "1/3" here can only come from the reset
        // done by the refresh.
        edges(group(20));
        QCOMPARE(page->pageLabel()->text(), QStringLiteral("1/3"));
    }

    // Each row is text that fails to parse as JSON. That is a different case from valid JSON
    // without edges, which does clear the list (see objectDocumentGivesNoEdges).
    void badJsonChangesNothing_data()
    {
        QTest::addColumn<QString>("data");
        QTest::newRow("not json") << "[{\"to_name\":";
        QTest::newRow("cut at a blank") << "[{\"to_name\":\"a";
        QTest::newRow("empty") << "";
    }
    void badJsonChangesNothing()
    {
        QFETCH(QString, data);
        edges(group(3));
        // The list holds pointers, so the comparison after the bad reply asks for the very same
        // records and not for rebuilt ones with equal contents.
        const QList<Device *> before = page->deviceList();
        page->slot_tinc_data_return(QStringLiteral("dump_udges_json"), data);
        QCOMPARE(page->deviceList(), before);
        QCOMPARE(countText(), QStringLiteral("Number of devices: 4"));
        QCOMPARE(page->topologyView()->nodeList().size(), 4);
    }

    // Command names must match in full and in letter case: neither a capital D nor the shorter
    // "getTraffic" is accepted in place of the real names.
    void otherRepliesIgnored()
    {
        page->slot_tinc_data_return(QStringLiteral("Dump_udges_json"), text(group(3)));
        page->slot_tinc_data_return(QStringLiteral("getTraffic"), QJsonArray{node("x", "10.0.0.1")});
        QCOMPARE(page->deviceList().size(), 0);
        QVERIFY(page->onlineNodes().isEmpty());
    }

    // The count is the number of peers plus one for this device, even when no own record is known.
    // An empty first answer therefore says 1 device while nothing is shown.
    void emptyAnswer()
    {
        edges(QJsonArray());
        QCOMPARE(countText(), QStringLiteral("Number of devices: 1"));
        QCOMPARE(page->pageCount(), 1);
        QVERIFY(page->shownDevices().isEmpty());
        // A later empty answer keeps the own record of an earlier one.
        edges(group(2));
        edges(QJsonArray());
        QCOMPARE(ids(page->shownDevices()), QStringList{"own"});
        QCOMPARE(page->topologyView()->nodeList().size(), 1);
    }

    // Valid JSON whose top level is an object counts as an answer with no edges: the earlier peers
    // are removed, whereas a parse error would have kept them.
    void objectDocumentGivesNoEdges()
    {
        edges(group(2));
        page->slot_tinc_data_return(QStringLiteral("dump_udges_json"), QStringLiteral("{\"a\":1}"));
        QCOMPARE(page->deviceList().size(), 0);
        QCOMPARE(page->deviceCount(), 1);
    }

    // Online nodes fill in devices that the edges leave out, but only when the two lists differ in
    // length. They go in before the edges because the merged list is checked after an edge answer.
    void onlineNodesMerge()
    {
        const QJsonArray three{edge("a", "10.0.0.2"), edge("b", "10.0.0.3"), edge("c", "10.0.0.4")};
        online(QJsonArray{node("x", "10.0.0.5"), node("y", "10.0.0.6"), node("z", "10.0.0.7")});
        edges(three);
        // Equal counts: no online node is added, whatever the names.
        QCOMPARE(ids(page->deviceList()), (QStringList{"a", "b", "c"}));
        // Four nodes against three edges, so the merge takes place. "b" is skipped because an edge
        // already names it; "B" differs in letter case and is added as a device of its own.
        online(QJsonArray{node("x", "10.0.0.5"), node("b", "10.0.0.3", 1, "LINUX"), node("y", "10.0.0.6"),
                          node("B", "10.0.0.8")});
        edges(three);
        QCOMPARE(ids(page->deviceList()), (QStringList{"a", "b", "c", "x", "y", "B"}));
        // The edge's record stands for a node named by an edge.
        QCOMPARE((*page->deviceList().at(1))[7].toString(), QStringLiteral("WINDOWS"));
    }

    // Which online nodes an edge names, over the cases where a lookup can
    // differ from comparing each node with every edge: the name of the last
    // edge, names given twice, empty and missing names, a name that is no
    // text, letter case.
    void onlineNodesNamedByAnEdge_data()
    {
        QTest::addColumn<QJsonArray>("edgeList");
        QTest::addColumn<QJsonArray>("nodeList");
        QTest::addColumn<QStringList>("expected");
        const QJsonArray two{edge("a", "10.0.0.2"), edge("b", "10.0.0.3")};
        QTest::newRow("named by the last edge")
            << two << QJsonArray{node("b", "10.0.0.3"), node("x", "10.0.0.5"), node("y", "10.0.0.6")}
            << QStringList{"a", "b", "x", "y"};
        // Nodes are compared with the edges and not with each other: "a" is dropped, but both
        // entries named "x" stay.
        QTest::newRow("a node listed twice")
            << two << QJsonArray{node("x", "10.0.0.5"), node("a", "10.0.0.2"), node("x", "10.0.0.7")}
            << QStringList{"a", "b", "x", "x"};
        // The edges are not thinned out either, so "a" appears twice. Both nodes are named by an
        // edge and add nothing.
        QTest::newRow("an edge named twice")
            << QJsonArray{edge("a", "10.0.0.2"), edge("a", "10.0.0.3"), edge("b", "10.0.0.4")}
            << QJsonArray{node("a", "10.0.0.2"), node("b", "10.0.0.4")} << QStringList{"a", "a", "b"};
        // Removing the key differs from an empty text in the JSON, but both read as an empty name.
        // The unnamed node is therefore taken as named by this edge, and only "x" is added.
        QJsonObject unnamed = edge("", "10.0.0.4");
        unnamed.remove(QStringLiteral("to_name"));
        QTest::newRow("an edge without a name names the unnamed node")
            << QJsonArray{edge("a", "10.0.0.2"), unnamed}
            << QJsonArray{node("", "10.0.0.9"), node("x", "10.0.0.5"), node("a", "10.0.0.2")}
            << QStringList{"a", "", "x"};
        // A numeric name is read as empty and not converted to "7", so the node "7" is not named
        // by it and joins the list. This row also has fewer nodes than edges, which shows that the
        // merge depends on unequal lengths and not on a surplus of nodes.
        QJsonObject numbered = edge("", "10.0.0.3");
        numbered.insert(QStringLiteral("to_name"), 7);
        QTest::newRow("a name that is no text") << QJsonArray{edge("a", "10.0.0.2"), numbered}
                                                << QJsonArray{node("7", "10.0.0.6")} << QStringList{"a", "", "7"};
        QTest::newRow("letter case counts")
            << two << QJsonArray{node("A", "10.0.0.5"), node("b", "10.0.0.3"), node("B", "10.0.0.6")}
            << QStringList{"a", "b", "A", "B"};
        QTest::newRow("no edges") << QJsonArray{} << QJsonArray{node("x", "10.0.0.5"), node("y", "10.0.0.6")}
                                  << QStringList{"x", "y"};
    }
    void onlineNodesNamedByAnEdge()
    {
        QFETCH(QJsonArray, edgeList);
        QFETCH(QJsonArray, nodeList);
        QFETCH(QStringList, expected);
        // The online nodes have to be in place before the edge answer, which builds the list
        // compared below.
        online(nodeList);
        edges(edgeList);
        QCOMPARE(ids(page->deviceList()), expected);
    }

    // The kind the map gives a device, from the member's kind in the group
    // (what the device table shows) or, for a device the group does not
    // list, from the engine's system: the record's type, the pictures of the
    // centre and of a ring node, and the kind as the details name it in
    // English and in Chinese.
    void kindOfEachDeviceType_data()
    {
        QTest::addColumn<int>("memberType"); // -1: not a member of the group
        QTest::addColumn<int>("ostype");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // Engine code 1, paired with most member rows. The engine alone would give type 19, so any
        // other result shows that the kind from the group took precedence.
        const int linux = 1;
        QTest::newRow("member 1") << 1 << linux << 3 << "Android Phone" << QStringLiteral("安卓手机");
        QTest::newRow("member 2") << 2 << linux << 17 << "iPhone"
                                  << "iPhone";
        QTest::newRow("member 3") << 3 << linux << 38 << "Windows PC" << QStringLiteral("Windows 电脑");
        QTest::newRow("member 4") << 4 << linux << 22 << "MacBook"
                                  << "MacBook";
        // Paired with engine code 2, because code 1 would lead to type 19 by either route and
        // prove nothing.
        QTest::newRow("member 5") << 5 << 2 << 19 << "Linux PC" << QStringLiteral("Linux 电脑");
        QTest::newRow("member 0, a router running Linux") << 0 << linux << 10 << "Router" << QStringLiteral("路由器");
        QTest::newRow("member 7") << 7 << 3 << 10 << "Router" << QStringLiteral("路由器");
        QTest::newRow("LINUX") << -1 << linux << 19 << "Linux PC" << QStringLiteral("Linux 电脑");
        QTest::newRow("WINDOWS") << -1 << 2 << 38 << "Windows PC" << QStringLiteral("Windows 电脑");
        QTest::newRow("MACOS") << -1 << 3 << 22 << "MacBook"
                               << "MacBook";
        QTest::newRow("OPENWRT") << -1 << 4 << 10 << "Router" << QStringLiteral("路由器");
        // The engine's Android gives type 2, a general device, while member kind 1 above gives
        // type 3, a phone. The two sources don't share one mapping.
        QTest::newRow("ANDROID") << -1 << 5 << 2 << "Android Device" << QStringLiteral("安卓设备");
        QTest::newRow("IOS") << -1 << 6 << 17 << "iPhone"
                             << "iPhone";
    }
    void kindOfEachDeviceType()
    {
        QFETCH(int, memberType);
        QFETCH(int, ostype);
        QFETCH(int, type);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // This member has an address that neither device uses. It keeps the group from being empty
        // in the rows with -1, so they test a device missing from the list and not a missing list.
        QJsonArray members{QJsonObject{{"ip", "10.26.0.9"}, {"type", 5}}};
        if (memberType >= 0) {
            members.append(QJsonObject{{"ip", "10.26.0.1"}, {"type", memberType}});
            members.append(QJsonObject{{"ip", "10.26.0.2"}, {"type", memberType}});
        }
        // Members are matched to devices by address. They are set before the edges so that the
        // records built from that answer can find their kind.
        page->setGroupMembers(members);
        edges(QJsonArray{edge("own", "10.26.0.1", 2, ostype), edge("peer", "10.26.0.2", 1, ostype)});
        QVERIFY(page->ownDevice());
        QCOMPARE(page->deviceList().size(), 1);
        const Device own(*page->ownDevice());
        const Device peer(*page->deviceList().first());
        QCOMPARE(own[1].toInt(), type);
        QCOMPARE(peer[1].toInt(), type);

        const QList<TopologyNode *> nodes = page->topologyView()->nodeList();
        QCOMPARE(nodes.size(), 2);
        for (TopologyNode *node : nodes)
            QCOMPARE(node->paintImagePath(false), getDeviceTypeImagePath(type, 0, QStringLiteral("png")));
        // Ties the map to the device table: for a member, both must arrive at the same picture
        // although one starts from the record's type and the other from the member's kind. Rows
        // with -1 have no member kind to compare.
        if (memberType >= 0)
            QCOMPARE(QStringLiteral(":/device/%1.png").arg(getDeviceTypeImageName(type)),
                     CustomTableViewModel::devicePicturePath(memberType));

        // Builds a new view on each call, so its texts are made under the translator installed at
        // that moment. The first entry comes from the own record directly, the second from the
        // label in the peer's details that repeats the selected type. No such label, or two of
        // them, changes the list length and fails the comparison.
        auto shownKinds = [&own, &peer] {
            DeviceDetailView view;
            view.viewDeviceDetails(peer, false);
            QStringList kinds{own.getDetailPropertyContent(1)};
            for (const QLabel *label : view.findChildren<QLabel *>()) {
                if (label->isVisibleTo(&view) && label->text() == view.typeSelector()->currentText())
                    kinds << label->text();
            }
            return kinds;
        };
        QCOMPARE(shownKinds(), (QStringList{english, english}));
        QTranslator zh;
        QVERIFY(zh.load(QStringLiteral(":/Zelq_zh_CN.qm")));
        QCoreApplication::installTranslator(&zh);
        // The texts are collected while the translator is installed, and it is removed before the
        // comparison, since a failing QCOMPARE leaves the function at once.
        const QStringList inChinese = shownKinds();
        QCoreApplication::removeTranslator(&zh);
        QCOMPARE(inChinese, (QStringList{chinese, chinese}));
    }

    // Both answers name an own node. The one from the edges is used, and "me" does not turn up
    // among the peers either, although no edge has that name and the lists differ in length.
    void ownRecordFromEdgeWins()
    {
        online(QJsonArray{node("me", "10.0.0.1", 2, "LINUX")});
        edges(QJsonArray{edge("me2", "10.0.0.1", 2, 3), edge("a", "10.0.0.2")});
        QVERIFY(page->ownDevice());
        QCOMPARE((*page->ownDevice())[5].toString(), QStringLiteral("me2"));
        QCOMPARE(ids(page->deviceList()), QStringList{"a"});
        // Without an own node in the next answer the record stays.
        edges(QJsonArray{edge("a", "10.0.0.2")});
        QCOMPARE((*page->ownDevice())[5].toString(), QStringLiteral("me2"));
    }

    void orderByAddress()
    {
        edges(QJsonArray{edge("c", "192.168.1.1"), edge("b", "10.0.0.10"), edge("a", "10.0.0.2"),
                         edge("d", "10.255.255.255"), edge("e", "")});
        QCOMPARE(ids(page->deviceList()), (QStringList{"e", "a", "b", "d", "c"}));
    }

    // The own record and the online nodes belong to one group. The page has to notice a changed
    // team id both on a refresh and when an answer arrives, or the old own device would be shown
    // in the new group.
    void switchingGroupsForgetsTheOwnNode()
    {
        CloudApi cloud;
        cloud.setCurrentTeamId(QStringLiteral("g1"));
        ToplogyGraphDialog p(nullptr);
        p.slot_tinc_data_return(QStringLiteral("getTraffic_online"), QJsonArray{node("n1", "10.0.0.9")});
        p.slot_tinc_data_return(QStringLiteral("dump_udges_json"), text(group(2)));
        QVERIFY(p.ownDevice());
        QCOMPARE(p.onlineNodes().size(), 1);
        // The same group keeps them.
        p.showDiaglog();
        QVERIFY(p.ownDevice());
        QCOMPARE(p.onlineNodes().size(), 1);

        cloud.setCurrentTeamId(QStringLiteral("g2"));
        p.showDiaglog();
        QVERIFY(!p.ownDevice());
        QVERIFY(p.onlineNodes().isEmpty());
        // With false as its second argument, group() leaves out the own node, so an own record
        // after this answer could only be left over from the old group.
        p.slot_tinc_data_return(QStringLiteral("dump_udges_json"), text(group(2, false)));
        QCOMPARE(ids(p.shownDevices()), (QStringList{"peer1", "peer2"}));

        // An answer that comes after a switch the page has not refreshed for.
        p.slot_tinc_data_return(QStringLiteral("dump_udges_json"), text(group(1)));
        QVERIFY(p.ownDevice());
        cloud.setCurrentTeamId(QStringLiteral("g3"));
        // No refresh took place after the change to g3, so the answer itself has to make the page
        // drop the own record of g2.
        p.slot_tinc_data_return(QStringLiteral("dump_udges_json"), text(group(1, false)));
        QVERIFY(!p.ownDevice());
    }

    // Between a switch of group and the new group's first edge answer the map
    // still shows the old group: its own node must not lead to a record the
    // switch has already let go.
    void oldOwnNodeAfterASwitch_data()
    {
        QTest::addColumn<QString>("noticedBy");
        QTest::addColumn<bool>("menu");
        QTest::newRow("refresh, click") << "refresh" << false;
        QTest::newRow("refresh, Details...") << "refresh" << true;
        QTest::newRow("online answer, click") << "online" << false;
        QTest::newRow("online answer, Details...") << "online" << true;
    }
    // Runs both ways of noticing the switch against both ways of opening the details.
    void oldOwnNodeAfterASwitch()
    {
        QFETCH(QString, noticedBy);
        QFETCH(bool, menu);
        CloudApi cloud;
        cloud.setCurrentTeamId(QStringLiteral("g1"));
        ToplogyGraphDialog p(nullptr);
        p.resize(700, 450);
        p.show();
        p.slot_tinc_data_return(QStringLiteral("dump_udges_json"), text(group(3)));
        // Confirms that the own device is node 0, the index the clicks below rely on.
        QCOMPARE(p.shownDevices().first(), p.ownDevice());

        cloud.setCurrentTeamId(QStringLiteral("g2"));
        if (noticedBy == QLatin1String("refresh"))
            p.showDiaglog();
        else
            p.slot_tinc_data_return(QStringLiteral("getTraffic_online"), QJsonArray{node("n2", "10.27.0.9")});
        QVERIFY(!p.ownDevice());
        QVERIFY(shownAreOwned(p));
        // The map keeps its four nodes although the own record is gone, so node 0 has nothing
        // behind it until the next answer.
        QCOMPARE(p.topologyView()->nodeList().size(), 4); // the map stays until the answer

        if (menu)
            chooseDetails(p, 0);
        else
            QMetaObject::invokeMethod(p.topologyView(), "nodeClicked", Q_ARG(int, 0));
        // No details may open for that node. The view must also stay enabled, because opening
        // details disables it, as clickOpensDetailsOfTheShownRecord shows.
        QVERIFY(!p.detailManager());
        QVERIFY(p.topologyView()->isEnabled());

        // The new group's answer makes the map usable again.
        p.slot_tinc_data_return(QStringLiteral("dump_udges_json"),
                                text(QJsonArray{edge("own2", "10.27.0.1", 2, 3), edge("b", "10.27.0.2")}));
        QVERIFY(shownAreOwned(p));
        if (menu)
            chooseDetails(p, 0);
        else
            QMetaObject::invokeMethod(p.topologyView(), "nodeClicked", Q_ARG(int, 0));
        QVERIFY(p.detailManager());
        // Node 0 now stands for the own device of the new group, and the details must show that
        // record.
        QCOMPARE(p.detailManager()->view()->device()[5].toString(), QStringLiteral("own2"));
    }

    // The main window holds the page as a child widget: Escape there must not
    // hide it, while a page shown as its own window still closes on Escape.
    void escape_data()
    {
        QTest::addColumn<bool>("embedded");
        QTest::newRow("embedded") << true;
        QTest::newRow("own window") << false;
    }
    void escape()
    {
        QFETCH(bool, embedded);
        QWidget host;
        auto *layout = new QHBoxLayout(&host);
        ToplogyGraphDialog *p = page.get();
        if (embedded) {
            // A second page is made for this case because the layout gives its widget to the host,
            // which deletes it. Embedding the page held by the unique_ptr would have it deleted
            // twice.
            p = new ToplogyGraphDialog(nullptr);
            layout->addWidget(p); // the host owns it now
        }
        host.show();
        p->show();
        QVERIFY(QTest::qWaitForWindowExposed(embedded ? &host : static_cast<QWidget *>(p)));
        QTest::keyClick(p, Qt::Key_Escape);
        // isHidden() tells whether the widget itself was hidden, and isVisible() whether it is
        // really on screen. Together they show that Escape closes the separate window and leaves
        // the embedded page as it was.
        QCOMPARE(p->isHidden(), !embedded);
        QCOMPARE(p->isVisible(), embedded);
    }

    // Twenty peers put the page at 1 of 3, which gives one disabled button (previous) and one
    // enabled button (next) to compare.
    void buttonImages()
    {
        page->show();
        edges(group(20));
        QPushButton *prev = button("prevPageBtn");
        QPushButton *next = button("nextPageBtn");
        QCOMPARE(prev->styleSheet(), QStringLiteral("border-image: url(:/map/others/PrevDisabled.png)"));
        QCOMPARE(next->styleSheet(), QStringLiteral("border-image: url(:/map/others/Next.png)"));
        QCOMPARE(next->size(), QPixmap(QStringLiteral(":/map/others/Next.png")).size());
        // A picture missing from the resources loads as a pixmap of size 0 by 0, which an empty
        // button would match; this check rules that out.
        QVERIFY(!next->size().isEmpty());

        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        // Repeated events must not turn one state into another.
        QApplication::sendEvent(next, &enter);
        QApplication::sendEvent(next, &enter);
        QCOMPARE(next->styleSheet(), QStringLiteral("border-image: url(:/map/others/NextSelected.png)"));
        QApplication::sendEvent(next, &leave);
        QCOMPARE(next->styleSheet(), QStringLiteral("border-image: url(:/map/others/Next.png)"));
        QApplication::sendEvent(next, &leave);
        QCOMPARE(next->styleSheet(), QStringLiteral("border-image: url(:/map/others/Next.png)"));
        // imageState() counts the buttons from 0 for previous and 1 for next. State 1 goes with
        // the normal picture and 5 with the disabled one.
        QCOMPARE(page->imageState(1), 1);

        // Entering and leaving a disabled button must not bring up the hover or the normal
        // picture.
        QApplication::sendEvent(prev, &enter);
        QCOMPARE(prev->styleSheet(), QStringLiteral("border-image: url(:/map/others/PrevDisabled.png)"));
        QApplication::sendEvent(prev, &leave);
        QEvent enabled(QEvent::EnabledChange);
        QApplication::sendEvent(prev, &enabled); // still disabled: no change
        QCOMPARE(page->imageState(0), 5);
        // Moving to page 2 enables the previous button, and its picture has to follow from
        // disabled to normal.
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(prev->styleSheet(), QStringLiteral("border-image: url(:/map/others/Prev.png)"));
        QCOMPARE(page->imageState(0), 1);
    }

    // In a right-to-left layout the pictures trade places but the actions don't: the first button
    // wears the "Last" picture and still leads to page 1.
    void rightToLeftStems()
    {
        page->setLayoutDirection(Qt::RightToLeft);
        page->retranslateImages();
        QPushButton *first = button("firstPageBtn");
        // Only the start of the file name is checked, as the ending depends on the button's state.
        QVERIFY(first->styleSheet().contains(QLatin1String(":/map/others/Last")));
        QCOMPARE(first->size(), QPixmap(QStringLiteral(":/map/others/Last.png")).size());
        QVERIFY(button("prevPageBtn")->styleSheet().contains(QLatin1String(":/map/others/Next")));
        edges(group(20));
        // Going to the last page first enables the first button, so the click after it has an
        // effect to check.
        QTest::mouseClick(button("lastPageBtn"), Qt::LeftButton);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(page->currentPage(), 1);
    }

    // Addresses come from the engine: the node's tool tip shows them as text.
    void toolTipIsEscaped()
    {
        // Qt shows a tool tip as rich text when it looks like markup, so an address like this one
        // would be rendered as an image tag. The page has to escape it and wrap it in a span,
        // while an ordinary address stays as it is.
        edges(QJsonArray{edge("own", "10.26.0.1", 2, 3), edge("odd", "<img src=x>"), edge("a", "10.26.0.2")});
        QStringList tips;
        for (TopologyNode *node : page->topologyView()->nodeList())
            tips << node->toolTip();
        QVERIFY(tips.contains(QStringLiteral("<span>&lt;img src=x&gt;</span>")));
        QVERIFY(tips.contains(QStringLiteral("10.26.0.2")));
    }

    void clickOpensDetailsOfTheShownRecord()
    {
        page->resize(700, 450);
        page->show();
        edges(group(3));
        // There are four nodes, 0 to 3, so index 9 is outside the list and has to be ignored.
        QMetaObject::invokeMethod(page->topologyView(), "nodeClicked", Q_ARG(int, 9));
        QVERIFY(!page->detailManager());
        // Node 0 is the own device, so index 2 is a peer. While its details are open, the map is
        // disabled and can't take another click.
        QMetaObject::invokeMethod(page->topologyView(), "nodeClicked", Q_ARG(int, 2));
        QVERIFY(page->detailManager());
        QVERIFY(!page->topologyView()->isEnabled());
    }
};

// Creates the application object that widgets need and runs the tests. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestTopologyPage)
#include "tst_topologypage.moc"
