// The rows of the device table built from the group's members and the
// engine's nodes: each device's state and latency, the online and offline
// lists, the own node's hold on the connection state while the members are
// scanned, and what the member list says of this machine.

#include "ui/road/devicerowbuilder.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
// This machine's identity as passed to build. A member counts as the own device when its mac
// equals this text, and the member helper defaults to a different mac, so a test has to pass
// kClientId on purpose to get an own member.
const QString kClientId = QStringLiteral("mac/0badc0de");

// The label is what ties a member to a node: the builder looks for the node whose name equals
// labelName, then compares the ip. The alias is made from the label, so label "mine" gives alias
// "mine pc". Type 3 and role 0 are fixed.
QJsonObject member(const QString &ip, const QString &label, const QString &mac = QStringLiteral("mac/11111111"))
{
    return QJsonObject{{"ip", ip},           {"userId", "ann@example.org"},
                       {"labelName", label}, {"alias", label + " pc"},
                       {"type", 3},          {"role", 0},
                       {"mac", mac}};
}

// The rtt is in thousandths of a millisecond, so 3000 shows as 3 ms. A reachable of 2 marks the
// own node, whose online_status drives the connection state; 1 is another device that can be
// reached and 0 one that cannot.
QJsonObject node(const QString &name, const QString &ip, int reachable, int online, int rtt = 0)
{
    return QJsonObject{{"name", name}, {"ip", ip}, {"reachable", reachable}, {"online_status", online}, {"rtt", rtt}};
}

// A negative count stands for the true number of members. An explicit one makes userCountOfGroup
// differ from the array, which shows that the builder reports the field and does not count rows.
QJsonObject group(const QJsonArray &members, int count = -1)
{
    return QJsonObject{{"id", "g1"}, {"userCountOfGroup", count < 0 ? members.size() : count}, {"members", members}};
}

// The start for tests that are not about connection changes: connected (1), with the disconnect
// flag down, so reachable devices go to the online list. The other values of connectionState used
// here are 0 disconnected, 2 connecting and 3 disconnecting.
DeviceRowBuilder::State connectedState()
{
    DeviceRowBuilder::State s;
    s.connectionState = 1;
    s.disconnectFlag = false;
    s.viewMode = 1;
    return s;
}
} // namespace

class TestDeviceRows : public QObject
{
    Q_OBJECT

private slots:
    // Status is 0 offline, 1 relay, 2 direct, 3 connecting. Name, ip, online_status and reachable
    // decide whether the device is online; hops, udp_confirmed and rtt then decide how it is
    // linked. With none of those hints, as in the base node, it stays at connecting.
    void stateOfOneDevice_data()
    {
        QTest::addColumn<QJsonObject>("node");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("latency");

        const QJsonObject base = node("pc1", "10.0.0.5", 1, 1);
        // Inserting under an existing key replaces the value, so a row can override base fields
        // such as ip or reachable as well as add new ones. The copy keeps base unchanged for the
        // rows after it.
        const auto with = [&](const QJsonObject &extra) {
            QJsonObject o = base;
            for (auto it = extra.begin(); it != extra.end(); ++it)
                o.insert(it.key(), it.value());
            return o;
        };
        QTest::newRow("own node, rtt 0: direct, 1 ms") << with({{"reachable", 2}}) << 2 << true << 1;
        QTest::newRow("connecting") << base << 3 << true << 0;
        QTest::newRow("nexthop: relay") << with({{"nexthop", "ovr_1"}}) << 1 << true << 0;
        QTest::newRow("unexthop elsewhere: relay") << with({{"unexthop", "ovr_1"}}) << 1 << true << 0;
        // The unexthop is compared with the node's own name: "pc1" on node pc1 means no detour,
        // while "ovr_1" in the row above means a relay.
        QTest::newRow("unexthop is itself: direct") << with({{"unexthop", "pc1"}}) << 2 << true << 0;
        QTest::newRow("udp confirmed: direct") << with({{"udp_confirmed", 1}}) << 2 << true << 0;
        // QJsonValue::toInt gives 0 for a boolean, so true is not taken as a confirmation and the
        // device stays at connecting.
        QTest::newRow("udp as boolean reads 0") << with({{"udp_confirmed", true}}) << 3 << true << 0;
        QTest::newRow("a latency alone: relay") << with({{"rtt", 5000}}) << 1 << true << 5;
        // The division by 1000 cuts off, and a positive rtt never shows as 0: 999 gives 0 and is
        // raised to 1, 1500 gives 1, 2000 gives 2.
        QTest::newRow("rtt 999: 1 ms") << with({{"rtt", 999}, {"udp_confirmed", 1}}) << 2 << true << 1;
        QTest::newRow("rtt 1000: 1 ms") << with({{"rtt", 1000}, {"udp_confirmed", 1}}) << 2 << true << 1;
        QTest::newRow("rtt 1500: 1 ms") << with({{"rtt", 1500}, {"udp_confirmed", 1}}) << 2 << true << 1;
        QTest::newRow("rtt 2000: 2 ms") << with({{"rtt", 2000}, {"udp_confirmed", 1}}) << 2 << true << 2;
        QTest::newRow("rtt negative: 0") << with({{"rtt", -5}, {"udp_confirmed", 1}}) << 2 << true << 0;
        // The name matches but the ip does not, so the node does not count for this member. An
        // offline row shows latency 0 even though rtt 3000 would give 3.
        QTest::newRow("other ip: offline") << with({{"ip", "10.0.0.6"}, {"rtt", 3000}}) << 0 << false << 0;
        QTest::newRow("not online in the group") << with({{"online_status", 0}, {"rtt", 3000}}) << 0 << false << 0;
        QTest::newRow("online status 2 is not 1") << with({{"online_status", 2}}) << 0 << false << 0;
        QTest::newRow("unreachable") << with({{"reachable", 0}, {"rtt", 3000}, {"udp_confirmed", 1}}) << 0 << false
                                     << 0;
        QTest::newRow("reachable 5 counts as reachable")
            << with({{"reachable", 5}, {"nexthop", "x"}}) << 1 << true << 0;
        QTest::newRow("other name: no node") << with({{"name", "pc2"}, {"udp_confirmed", 1}}) << 0 << false << 0;
    }
    void stateOfOneDevice()
    {
        // This local variable hides the helper function node for the rest of the method.
        QFETCH(QJsonObject, node);
        QFETCH(int, status);
        QFETCH(bool, online);
        QFETCH(int, latency);
        // The own node's online state drives the connection state; a connected
        // window with an own node online keeps its state.
        DeviceRowBuilder::State state = connectedState();
        const DeviceRowBuilder::Result r =
            DeviceRowBuilder::build(group({member("10.0.0.5", "pc1")}), QJsonArray{node}, kClientId, state);
        // The sum is checked first because value(0) on an empty list gives a default ModelItem
        // instead of failing. A row in the wrong list is then caught by the count of the online
        // list below.
        QCOMPARE(r.onlineDevices.size() + r.offlineDevices.size(), 1);
        const ModelItem row = online ? r.onlineDevices.value(0) : r.offlineDevices.value(0);
        QCOMPARE(r.onlineDevices.size(), online ? 1 : 0);
        QCOMPARE(row.status, status);
        QCOMPARE(row.latency, latency);
        QCOMPARE(row.ip, QStringLiteral("10.0.0.5"));
        QCOMPARE(row.labelName, QStringLiteral("pc1"));
        QCOMPARE(row.alias, QStringLiteral("pc1 pc"));
        QCOMPARE(row.userId, QStringLiteral("ann@example.org"));
        QCOMPARE(row.type, 3);
        // In this data the one node with reachable 2 is online and the window is already
        // connected; the other nodes are not own nodes. So no row of the data may report a state
        // change.
        QVERIFY(r.stateChanges.isEmpty());
    }

    // The byte counters are divided by 1048576: three times that gives 3.0, and 524288 gives 0.5,
    // so the fraction is kept.
    void bytesInMiB()
    {
        QJsonObject n = node("pc1", "10.0.0.5", 1, 1);
        n.insert("in_bytes", 3 * 1048576.0);
        n.insert("out_bytes", 524288);
        const auto r = DeviceRowBuilder::build(group({member("10.0.0.5", "pc1")}), {n}, kClientId, connectedState());
        QCOMPARE(r.onlineDevices.value(0).inMB, 3.0);
        QCOMPARE(r.onlineDevices.value(0).outMB, 0.5);
    }

    // The disconnect flag alone moves the devices to the offline list, though connectionState is
    // still 1. Their link status stays as computed (direct, relay, connecting), but the latency is
    // forced to 0, despite an rtt of 2000 and 4000. No node here has reachable 2, so nothing
    // changes the flag during the scan.
    void disconnectedWindowListsEveryDeviceOffline()
    {
        DeviceRowBuilder::State state = connectedState();
        state.disconnectFlag = true;
        QJsonObject relay = node("pc2", "10.0.0.2", 1, 1, 4000);
        relay.insert("nexthop", "ovr");
        QJsonObject direct = node("pc1", "10.0.0.1", 1, 1, 2000);
        direct.insert("udp_confirmed", 1);
        const QJsonArray nodes{direct, relay, node("pc3", "10.0.0.3", 1, 1)};
        const auto r = DeviceRowBuilder::build(
            group({member("10.0.0.1", "pc1"), member("10.0.0.2", "pc2"), member("10.0.0.3", "pc3")}), nodes, kClientId,
            state);
        QVERIFY(r.onlineDevices.isEmpty());
        QCOMPARE(r.offlineDevices.size(), 3);
        QCOMPARE(r.offlineDevices.at(0).status, 2);
        QCOMPARE(r.offlineDevices.at(1).status, 1);
        QCOMPARE(r.offlineDevices.at(2).status, 3);
        for (const ModelItem &row : r.offlineDevices)
            QCOMPARE(row.latency, 0);
    }

    // The nodes are prepended and so run pc4, pc2, pc0, against the member order; the lists must
    // still follow the members. Odd members have no node and go offline. The count of 9 for six
    // members comes through from userCountOfGroup.
    void rowsKeepTheMemberOrder()
    {
        QJsonArray members;
        QJsonArray nodes;
        for (int i = 0; i < 6; ++i) {
            const QString ip = QStringLiteral("10.0.0.%1").arg(i + 1);
            members.append(member(ip, QStringLiteral("pc%1").arg(i)));
            if (i % 2 == 0)
                nodes.prepend(node(QStringLiteral("pc%1").arg(i), ip, 1, 1, 3000));
        }
        const auto r = DeviceRowBuilder::build(group(members, 9), nodes, kClientId, connectedState());
        QCOMPARE(r.memberCount, 9);
        QStringList online, offline;
        for (const ModelItem &m : r.onlineDevices)
            online << m.labelName;
        for (const ModelItem &m : r.offlineDevices)
            offline << m.labelName;
        QCOMPARE(online, (QStringList{"pc0", "pc2", "pc4"}));
        QCOMPARE(offline, (QStringList{"pc1", "pc3", "pc5"}));
    }

    // The search by name stops at the first match. That node has the wrong ip, so the device is
    // offline, although a second node of the same name has the right one.
    void firstNodeOfANameCounts()
    {
        const QJsonArray nodes{node("pc1", "10.0.0.9", 1, 1, 3000), node("pc1", "10.0.0.1", 1, 1, 3000)};
        const auto r = DeviceRowBuilder::build(group({member("10.0.0.1", "pc1")}), nodes, kClientId, connectedState());
        QCOMPARE(r.offlineDevices.size(), 1);
        QCOMPARE(r.offlineDevices.at(0).status, 0);
    }

    // Read as an object, a number, text, array or null is an empty object with an empty name. The
    // second member's label is empty as well, so this also checks that such an entry does not
    // bring that device online.
    void emptyOrMalformedNodeLists_data()
    {
        QTest::addColumn<QJsonArray>("nodes");
        QTest::newRow("empty") << QJsonArray();
        QTest::newRow("not objects") << QJsonArray{1, "pc1", QJsonArray{}, QJsonValue::Null};
    }
    void emptyOrMalformedNodeLists()
    {
        QFETCH(QJsonArray, nodes);
        const auto r = DeviceRowBuilder::build(group({member("10.0.0.1", "pc1"), member("10.0.0.2", "")}), nodes,
                                               kClientId, connectedState());
        QVERIFY(r.onlineDevices.isEmpty());
        QCOMPARE(r.offlineDevices.size(), 2);
        for (const ModelItem &row : r.offlineDevices) {
            QCOMPARE(row.status, 0);
            QCOMPARE(row.latency, 0);
        }
    }

    // A count given as text reads as 0 and a members value that is not an array reads as an empty
    // one. Rows come from members, so the valid node alone adds none.
    void malformedGroupGivesNoRows()
    {
        const QJsonObject g{{"userCountOfGroup", "7"}, {"members", "none"}};
        const auto r = DeviceRowBuilder::build(g, {node("pc1", "10.0.0.1", 1, 1)}, kClientId, connectedState());
        QCOMPARE(r.memberCount, 0);
        QVERIFY(r.onlineDevices.isEmpty());
        QVERIFY(r.offlineDevices.isEmpty());
    }

    // An online own node leads to connected from the states tried here, and an offline one to
    // disconnected. When the state already agrees, nothing is reported.
    void ownNodeDrivesTheConnectionState_data()
    {
        QTest::addColumn<int>("stateBefore");
        QTest::addColumn<int>("ownOnline");
        QTest::addColumn<int>("stateAfter");
        QTest::addColumn<bool>("changed");
        QTest::newRow("online, disconnected: connected") << 0 << 1 << 1 << true;
        QTest::newRow("online, connecting: connected") << 2 << 1 << 1 << true;
        QTest::newRow("online, disconnecting: connected") << 3 << 1 << 1 << true;
        QTest::newRow("online, connected: unchanged") << 1 << 1 << 1 << false;
        QTest::newRow("offline, connected: disconnected") << 1 << 0 << 0 << true;
        QTest::newRow("offline, connecting: disconnected") << 2 << 0 << 0 << true;
        QTest::newRow("offline, disconnected: unchanged") << 0 << 0 << 0 << false;
    }
    void ownNodeDrivesTheConnectionState()
    {
        QFETCH(int, stateBefore);
        QFETCH(int, ownOnline);
        QFETCH(int, stateAfter);
        QFETCH(bool, changed);
        DeviceRowBuilder::State state;
        state.connectionState = stateBefore;
        state.disconnectFlag = stateBefore != 1;
        // View mode 2 is a value that neither kind of change sets (connected gives 1, disconnected
        // 0), so a needless write would show in the unchanged cases.
        state.viewMode = 2;
        // Two members, so the own node is looked at twice: a change comes once.
        const QJsonArray nodes{node("me", "10.0.0.1", 2, ownOnline), node("pc2", "10.0.0.2", 1, 1, 3000)};
        const auto r = DeviceRowBuilder::build(group({member("10.0.0.1", "me", kClientId), member("10.0.0.2", "pc2")}),
                                               nodes, kClientId, state);
        QCOMPARE(r.state.connectionState, stateAfter);
        QCOMPARE(r.stateChanges.size(), changed ? 1 : 0);
        if (changed) {
            QCOMPARE(r.state.disconnectFlag, stateAfter == 0);
            QCOMPARE(r.state.viewMode, stateAfter == 1 ? 1 : 0);
            QCOMPARE(r.stateChanges.at(0).connectionState, stateAfter);
            QCOMPARE(r.stateChanges.at(0).viewMode, r.state.viewMode);
            // The change is found while the first member is being scanned, before its row is
            // placed, so both counts are still 0 in the record.
            QCOMPARE(r.stateChanges.at(0).onlineCount, 0);
            QCOMPARE(r.stateChanges.at(0).offlineCount, 0);
        } else {
            QCOMPARE(r.state.viewMode, 2);
            QCOMPARE(r.state.disconnectFlag, state.disconnectFlag);
        }
        // The flag as it stands decides the lists: online only while connected.
        QCOMPARE(r.onlineDevices.size(), stateAfter == 1 && !r.state.disconnectFlag ? 2 : 0);
    }

    void ownNodeCountsOnlyWhereTheScanReachesIt()
    {
        // Member pc1 matches the first node, so its scan never reaches the own
        // node; member pc9 has no node, so its scan walks the whole list and
        // meets the own node, whose offline state disconnects the window from
        // that member on.
        const QJsonArray nodes{node("pc1", "10.0.0.1", 1, 1, 3000), node("me", "10.0.0.5", 2, 0),
                               node("pc2", "10.0.0.2", 1, 1, 3000)};
        const QJsonArray members{member("10.0.0.1", "pc1"), member("10.0.0.9", "pc9"), member("10.0.0.2", "pc2")};
        const auto r = DeviceRowBuilder::build(group(members), nodes, kClientId, connectedState());
        // By the time pc9's scan meets the own node, pc1 has been placed online, hence the online
        // count of 1. That row is not moved afterwards; pc9 and pc2 go offline, and pc2 keeps its
        // relay status but loses its latency.
        QCOMPARE(r.stateChanges.size(), 1);
        QCOMPARE(r.stateChanges.at(0).connectionState, 0);
        QCOMPARE(r.stateChanges.at(0).onlineCount, 1);
        QCOMPARE(r.stateChanges.at(0).offlineCount, 0);
        QCOMPARE(r.onlineDevices.size(), 1);
        QCOMPARE(r.onlineDevices.at(0).labelName, QStringLiteral("pc1"));
        QCOMPARE(r.offlineDevices.size(), 2);
        QCOMPARE(r.offlineDevices.at(1).labelName, QStringLiteral("pc2"));
        QCOMPARE(r.offlineDevices.at(1).status, 1);
        QCOMPARE(r.offlineDevices.at(1).latency, 0);
    }

    // Neither node matches a label, so both members walk the whole list and meet the online node,
    // then the offline one: two members times two nodes gives four changes, 1, 0, 1, 0. In the
    // last record the first member is already listed, offline.
    void twoOwnNodesToggleForEachMember()
    {
        const QJsonArray nodes{node("a", "", 2, 1), node("b", "", 2, 0)};
        DeviceRowBuilder::State state;
        state.connectionState = 0;
        const auto r =
            DeviceRowBuilder::build(group({member("10.0.0.1", "x"), member("10.0.0.2", "y")}), nodes, kClientId, state);
        QCOMPARE(r.stateChanges.size(), 4);
        QCOMPARE(r.stateChanges.at(0).connectionState, 1);
        QCOMPARE(r.stateChanges.at(1).connectionState, 0);
        QCOMPARE(r.stateChanges.at(2).connectionState, 1);
        QCOMPARE(r.stateChanges.at(3).connectionState, 0);
        QCOMPARE(r.stateChanges.at(3).offlineCount, 1);
    }

    // The own member is found by its mac, not by its place in the list, and needs no node. The
    // flags compare the group's values with those in the state passed in: equal values raise
    // neither, and a group without the own mac keeps the old address instead of clearing it.
    void ownMemberUpdatesAddressAndAlias()
    {
        DeviceRowBuilder::State state = connectedState();
        state.myVip = QStringLiteral("10.0.0.9");
        state.myAlias = QStringLiteral("old name");
        const auto r = DeviceRowBuilder::build(
            group({member("10.0.0.1", "other"), member("10.0.0.4", "mine", kClientId)}), {}, kClientId, state);
        QVERIFY(r.vipChanged);
        QCOMPARE(r.state.myVip, QStringLiteral("10.0.0.4"));
        QVERIFY(r.aliasChanged);
        QCOMPARE(r.alias, QStringLiteral("mine pc"));

        state.myVip = QStringLiteral("10.0.0.4");
        state.myAlias = QStringLiteral("mine pc");
        const auto same = DeviceRowBuilder::build(group({member("10.0.0.4", "mine", kClientId)}), {}, kClientId, state);
        QVERIFY(!same.vipChanged);
        QVERIFY(!same.aliasChanged);

        const auto none = DeviceRowBuilder::build(group({member("10.0.0.4", "mine")}), {}, kClientId, state);
        QVERIFY(!none.vipChanged);
        QCOMPARE(none.state.myVip, QStringLiteral("10.0.0.4"));
    }

    // For the own node (reachable 2) the result is at least 1, even with an rtt of 0 or -1; for
    // another device an rtt of 0 gives 0. Fractions are cut, so 123456 gives 123.
    void latencyRule_data()
    {
        QTest::addColumn<qint64>("rtt");
        QTest::addColumn<int>("reachable");
        QTest::addColumn<int>("latency");
        QTest::newRow("0, own") << qint64(0) << 2 << 1;
        QTest::newRow("0, other") << qint64(0) << 1 << 0;
        QTest::newRow("-1, own") << qint64(-1) << 2 << 1;
        QTest::newRow("1") << qint64(1) << 1 << 1;
        QTest::newRow("1000") << qint64(1000) << 1 << 1;
        QTest::newRow("1001") << qint64(1001) << 1 << 1;
        QTest::newRow("1999") << qint64(1999) << 1 << 1;
        QTest::newRow("2000") << qint64(2000) << 1 << 2;
        QTest::newRow("123456") << qint64(123456) << 2 << 123;
    }
    void latencyRule()
    {
        QFETCH(qint64, rtt);
        QFETCH(int, reachable);
        QFETCH(int, latency);
        // rowLatency sees only rtt and reachable. The zero shown for offline rows therefore comes
        // from build, not from this rule.
        QCOMPARE(DeviceRowBuilder::rowLatency(rtt, reachable), latency);
    }
};

QTEST_MAIN(TestDeviceRows)
#include "tst_devicerows.moc"
