// The engine's group states merged into the cloud's groups, the list frame's
// size by the number of groups, and the pruning of zelq.connect.

#include "ui/road/groupmerge.h"

#include <QtTest>

namespace {
// The name differs from the id, so a test can tell which of the two is matched and see that the
// merge leaves the name alone.
QJsonObject cloudGroup(const QString &id, int status, int sites = 0, int terminals = 0)
{
    return QJsonObject{{"id", id},
                       {"groupName", "G " + id},
                       {"clientStatus", status},
                       {"siteOnlineCount", sites},
                       {"terminalOnlineCount", terminals}};
}

// The engine's Name is matched with the cloud's id, not with its groupName: "g1" finds the group
// called "G g1".
QJsonObject engineGroup(const QString &name, int status, int online)
{
    return QJsonObject{{"Name", name}, {"Status", status}, {"OnlineCount", online}};
}
} // namespace

// These tests call GroupMerge's functions directly with small JSON values and build no widget.
class TestGroupMerge : public QObject
{
    Q_OBJECT

private slots:
    // The engine has the last word on being connected. Its status 1 turns any of the cloud values
    // tried into 3; without that a cloud 3 drops to 2, while 0 and 1 stay as they are.
    void connectedState_data()
    {
        QTest::addColumn<int>("cloudStatus");
        QTest::addColumn<QJsonArray>("engine");
        QTest::addColumn<int>("shownStatus");
        QTest::addColumn<bool>("engineConnected");
        QTest::newRow("cloud 3, no engine entry") << 3 << QJsonArray{} << 2 << false;
        QTest::newRow("cloud 3, engine entry of another group")
            << 3 << QJsonArray{engineGroup("other", 1, 0)} << 2 << false;
        QTest::newRow("cloud 3, engine status 0") << 3 << QJsonArray{engineGroup("g1", 0, 0)} << 2 << false;
        QTest::newRow("cloud 3, engine status 2") << 3 << QJsonArray{engineGroup("g1", 2, 0)} << 2 << false;
        QTest::newRow("cloud 2, engine status 1") << 2 << QJsonArray{engineGroup("g1", 1, 0)} << 3 << true;
        QTest::newRow("cloud 0, engine status 1") << 0 << QJsonArray{engineGroup("g1", 1, 0)} << 3 << true;
        QTest::newRow("cloud 1, engine status 0") << 1 << QJsonArray{engineGroup("g1", 0, 0)} << 1 << false;
        QTest::newRow("cloud 0, no entry") << 0 << QJsonArray{} << 0 << false;
        // The first entry says 0 and the second 1. The search stops at the first, so the group is
        // not connected.
        QTest::newRow("first entry of the name counts")
            << 2 << QJsonArray{engineGroup("g1", 0, 0), engineGroup("g1", 1, 0)} << 2 << false;
    }
    void connectedState()
    {
        QFETCH(int, cloudStatus);
        QFETCH(QJsonArray, engine);
        QFETCH(int, shownStatus);
        QFETCH(bool, engineConnected);
        // Preset to the opposite of the expected value, so the test fails if the call leaves the
        // flag unwritten.
        bool connected = !engineConnected;
        const QJsonObject merged = GroupMerge::mergeEngineState(cloudGroup("g1", cloudStatus), engine, &connected);
        QCOMPARE(merged.value("clientStatus").toInt(), shownStatus);
        QCOMPARE(connected, engineConnected);
        QCOMPARE(merged.value("groupName").toString(), QStringLiteral("G g1"));
    }

    // The engine's count covers sites and terminals together, so the sites are taken off when it
    // is larger: 5 - 2 = 3. When it is not larger, as with 2 against 2 sites, the engine's number
    // is shown as it is.
    void onlineCounts_data()
    {
        QTest::addColumn<int>("sites");
        QTest::addColumn<int>("terminals");
        QTest::addColumn<int>("engineOnline");
        QTest::addColumn<int>("terminalsShown");
        QTest::newRow("2, 1, engine 5: 3") << 2 << 1 << 5 << 3;
        QTest::newRow("2, 1, engine 1: 1") << 2 << 1 << 1 << 1;
        QTest::newRow("2, 3, engine 5: unchanged") << 2 << 3 << 5 << 3;
        QTest::newRow("2, 1, engine 2: 2") << 2 << 1 << 2 << 2;
        QTest::newRow("0, 4, engine 0: 0") << 0 << 4 << 0 << 0;
    }
    void onlineCounts()
    {
        QFETCH(int, sites);
        QFETCH(int, terminals);
        QFETCH(int, engineOnline);
        QFETCH(int, terminalsShown);
        // The flag is left out here, so callers that need only the merged object may omit it.
        const QJsonObject merged =
            GroupMerge::mergeEngineState(cloudGroup("g1", 0, sites, terminals), {engineGroup("g1", 0, engineOnline)});
        QCOMPARE(merged.value("terminalOnlineCount").toInt(), terminalsShown);
        QCOMPARE(merged.value("siteOnlineCount").toInt(), sites);
        // Without an engine entry the cloud's count stands.
        const QJsonObject alone = GroupMerge::mergeEngineState(cloudGroup("g1", 0, sites, terminals), {});
        QCOMPARE(alone.value("terminalOnlineCount").toInt(), terminals);
    }

    void wholeListKeepsOrderAndInput()
    {
        // Group a loses its stale 3 and becomes 2, b is raised from 2 to 3 by its engine entry,
        // and c has no entry and stays in third place.
        const QJsonArray cloud{cloudGroup("a", 3), cloudGroup("b", 2), cloudGroup("c", 0)};
        const QJsonArray engine{engineGroup("b", 1, 0)};
        bool any = false;
        const QJsonArray merged = GroupMerge::mergeEngineStates(cloud, engine, &any);
        QVERIFY(any);
        QCOMPARE(merged.size(), 3);
        QCOMPARE(merged.at(0).toObject().value("clientStatus").toInt(), 2);
        QCOMPARE(merged.at(1).toObject().value("clientStatus").toInt(), 3);
        QCOMPARE(merged.at(2).toObject().value("id").toString(), QStringLiteral("c"));
        // The cloud's list itself keeps the cloud's values.
        QCOMPARE(cloud.at(0).toObject().value("clientStatus").toInt(), 3);
        // The flag is still true from the first call, so the function has to write false itself
        // when no group is connected.
        GroupMerge::mergeEngineStates(cloud, {}, &any);
        QVERIFY(!any);
    }

    // Up to four groups the width grows by 205 each, so 4 give 820. From the fifth on it is fixed
    // at 760 and the height grows instead, at 5 and again at 9; 40 groups get the same frame as 9.
    void frameSize_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<int>("minHeight");
        QTest::addColumn<int>("maxHeight");
        QTest::newRow("0") << 0 << 0 << 150 << -1;
        QTest::newRow("1") << 1 << 205 << 150 << -1;
        QTest::newRow("4") << 4 << 820 << 150 << -1;
        QTest::newRow("5") << 5 << 760 << 300 << 320;
        QTest::newRow("8") << 8 << 760 << 300 << 320;
        QTest::newRow("9") << 9 << 760 << 420 << 420;
        QTest::newRow("40") << 40 << 760 << 420 << 420;
    }
    void frameSize()
    {
        QFETCH(int, groups);
        QFETCH(int, maxWidth);
        QFETCH(int, minHeight);
        QFETCH(int, maxHeight);
        const GroupMerge::FrameSize s = GroupMerge::frameSize(groups);
        QCOMPARE(s.maxWidth, maxWidth);
        QCOMPARE(s.minHeight, minHeight);
        QCOMPARE(s.maxHeight, maxHeight);
    }

    // Four tiles to a row, counted from 0: index 3 is the last of the first row, 4 starts the next
    // one, and 5 lands in row 1, column 1.
    void tileCells()
    {
        QCOMPARE(GroupMerge::tileRow(0), 0);
        QCOMPARE(GroupMerge::tileColumn(3), 3);
        QCOMPARE(GroupMerge::tileRow(4), 1);
        QCOMPARE(GroupMerge::tileColumn(4), 0);
        QCOMPARE(GroupMerge::tileRow(5), 1);
        QCOMPARE(GroupMerge::tileColumn(5), 1);
    }

    // A local id is kept only if the cloud still lists it, in the order of the file and not of the
    // cloud, each followed by a line feed. An empty cloud list empties the file.
    void connectFilePruning_data()
    {
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QJsonArray>("cloud");
        QTest::addColumn<QString>("content");
        QTest::newRow("A, B with only B") << QStringList{"A", "B"} << QJsonArray{cloudGroup("B", 0)} << "B\n";
        QTest::newRow("file order kept") << QStringList{"C", "A"} << QJsonArray{cloudGroup("A", 0), cloudGroup("C", 0)}
                                         << "C\nA\n";
        QTest::newRow("no group left") << QStringList{"A"} << QJsonArray{} << "";
        // The object without an id would read as an empty id and match the empty local line, so
        // empty ids have to be dropped explicitly.
        QTest::newRow("empty id dropped")
            << QStringList{"", "A"} << QJsonArray{cloudGroup("A", 0), QJsonObject{}} << "A\n";
        // The number 7 is not turned into the text "7", so the local entry finds no partner.
        QTest::newRow("numeric id does not match text") << QStringList{"7"} << QJsonArray{QJsonObject{{"id", 7}}} << "";
    }
    void connectFilePruning()
    {
        QFETCH(QStringList, local);
        QFETCH(QJsonArray, cloud);
        QFETCH(QString, content);
        QCOMPARE(GroupMerge::connectFileContent(local, cloud), content);
    }

    void onlyAGroupArrayPrunes()
    {
        // An empty array is a valid answer meaning no groups, and pruning with it removes every
        // local entry. That is why a missing data field, an object or the text "[]" must not pass
        // for one.
        QVERIFY(GroupMerge::answerHasGroupArray(QJsonObject{{"code", 200}, {"data", QJsonArray{}}}));
        QVERIFY(!GroupMerge::answerHasGroupArray(QJsonObject{{"code", 200}}));
        QVERIFY(!GroupMerge::answerHasGroupArray(QJsonObject{{"code", 200}, {"data", QJsonObject{}}}));
        QVERIFY(!GroupMerge::answerHasGroupArray(QJsonObject{{"code", 200}, {"data", "[]"}}));
    }
};

QTEST_MAIN(TestGroupMerge)
#include "tst_groupmerge.moc"
