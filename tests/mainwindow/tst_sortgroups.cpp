// The group list's order: higher client status first, anything that is not a
// whole number counting as 0; the caller's copy keeps its order.
#include "ui/window/sortgroupsbystatus.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Feeds sortGroupsByStatus one JSON array per table row and judges the result by statuses, by
// content and by its last element. order_data supplies the text, the expected statuses and the ids
// allowed in last place; order parses the text, sorts a copy and reduces it to numbers through
// keys. Groups of equal status may come in either order, since the expected list holds statuses
// and not ids.
class TestSortGroups : public QObject
{
    Q_OBJECT
private:
    // toInt gives 0 for a missing status, for "3" as text and for 1.5, and toObject turns a bare 7
    // into an empty object, so these elements read as 0 here too.
    static QList<int> keys(const QJsonArray &groups)
    {
        QList<int> result;
        for (const QJsonValue &g : groups)
            result.append(g.toObject().value(QLatin1String("clientStatus")).toInt());
        return result;
    }

private slots:
    void order_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QStringList>("lastIds"); // ids that must sort after the others, in any order
        QTest::newRow("statuses") << QByteArray(R"([{"id":"a","clientStatus":0},{"id":"b","clientStatus":3},
            {"id":"c","clientStatus":1},{"id":"d","clientStatus":3}])")
                                  << QList<int>{3, 3, 1, 0} << QStringList{"a"};
        QTest::newRow("missing and text count as 0") << QByteArray(R"([{"id":"a"},{"id":"b","clientStatus":"3"},
            {"id":"c","clientStatus":2},{"id":"d","clientStatus":1.5}])")
                                                     << QList<int>{2, 0, 0, 0} << QStringList{"a", "b", "d"};
        QTest::newRow("negative after zero") << QByteArray(R"([{"id":"a","clientStatus":-1},{"id":"b","clientStatus":0},
            {"id":"c","clientStatus":2}])") << QList<int>{2, 0, -1}
                                             << QStringList{"a"};
        QTest::newRow("not an object") << QByteArray(R"([7,{"id":"c","clientStatus":3}])") << QList<int>{3, 0}
                                       << QStringList{};
        QTest::newRow("empty") << QByteArray("[]") << QList<int>{} << QStringList{};
        QTest::newRow("one") << QByteArray(R"([{"id":"a","clientStatus":1}])") << QList<int>{1} << QStringList{"a"};
    }
    void order()
    {
        QFETCH(QByteArray, json);
        QFETCH(QList<int>, expected);
        QFETCH(QStringList, lastIds);
        const QJsonArray original = QJsonDocument::fromJson(json).array();
        // Shares its data with original until the sort writes to it; the closing comparison parses
        // the text afresh because original itself could have changed.
        QJsonArray groups = original;
        sortGroupsByStatus(groups);
        QCOMPARE(keys(groups), expected);
        QCOMPARE(groups.size(), original.size());
        // Every element is still there, whole.
        for (const QJsonValue &g : original)
            QVERIFY(groups.contains(g));
        // Skipped for the empty array, where last() has no element to return, and for the row
        // whose last element is the bare 7, which has no id.
        if (!lastIds.isEmpty())
            QVERIFY(lastIds.contains(groups.last().toObject().value(QLatin1String("id")).toString()));
        // The caller's copy is untouched.
        QCOMPARE(original, QJsonDocument::fromJson(json).array());
    }
};

QTEST_GUILESS_MAIN(TestSortGroups)
#include "tst_sortgroups.moc"
