// The engine controller's start and stop reports and its group list as the
// window reads them, with a Quit or a sign-out in progress.

#include "ui/road/enginereports.h"

#include <QJsonObject>
#include <QtTest>

using namespace EngineReports;

// Checks, by table, how values reported by the engine are turned into decisions. A start report
// gives a yes or no; a stop report is combined with the quitting and signing-out flags into a
// StopStep; a group list is parsed from JSON text with a separate success flag. The functions take
// their input as arguments and the tests keep no state.
class TestEngineReports : public QObject
{
    Q_OBJECT

private slots:
    void startReports_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<bool>("counts");
        QTest::newRow("int 0") << QVariant(0) << true;
        QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << true;
        // Text that is no integer, empty text and a missing value all count like 0, the same
        // result QVariant::toInt() gives when it cannot convert.
        QTest::newRow("no integer") << QVariant(QStringLiteral("started")) << true;
        QTest::newRow("empty") << QVariant(QString()) << true;
        QTest::newRow("none") << QVariant() << true;
        QTest::newRow("int 1") << QVariant(1) << false;
        QTest::newRow("text -1") << QVariant(QStringLiteral("-1")) << false;
    }
    void startReports()
    {
        QFETCH(QVariant, data);
        QFETCH(bool, counts);
        QCOMPARE(startCounts(data), counts);
    }

    void stopReports_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<bool>("quitting");
        QTest::addColumn<bool>("signingOut");
        QTest::addColumn<bool>("final");
        QTest::addColumn<bool>("endProcess");
        QTest::addColumn<bool>("loginPage");
        // A 0 is not final, so neither the process end nor the login page follows, whichever flags
        // are set.
        QTest::newRow("0 while quitting: not yet") << QVariant(0) << true << true << false << false << false;
        QTest::newRow("0 while signing out: not yet") << QVariant(0) << false << true << false << false << false;
        // Both flags are set here, and quitting wins: the process ends and no login page is shown.
        QTest::newRow("\"1\" while quitting: end")
            << QVariant(QStringLiteral("1")) << true << true << true << true << false;
        QTest::newRow("\"2\" while quitting: end")
            << QVariant(QStringLiteral("2")) << true << false << true << true << false;
        QTest::newRow("\"1\" while signing out: login page")
            << QVariant(QStringLiteral("1")) << false << true << true << false << true;
        QTest::newRow("\"2\" while signing out: login page")
            << QVariant(QStringLiteral("2")) << false << true << true << false << true;
        QTest::newRow("\"1\" otherwise: nothing more")
            << QVariant(QStringLiteral("1")) << false << false << true << false << false;
        QTest::newRow("junk counts as 0")
            << QVariant(QStringLiteral("gone")) << true << true << false << false << false;
    }
    void stopReports()
    {
        QFETCH(QVariant, data);
        QFETCH(bool, quitting);
        QFETCH(bool, signingOut);
        QFETCH(bool, final);
        QFETCH(bool, endProcess);
        QFETCH(bool, loginPage);
        const StopStep step = stopReport(data, quitting, signingOut);
        QCOMPARE(step.final, final);
        QCOMPARE(step.endProcess, endProcess);
        QCOMPARE(step.showLoginPage, loginPage);
    }

    void engineGroupLists()
    {
        bool ok = false;
        // The name holds a JSON escape for a blank, so "g 1" below shows that the text was decoded
        // and not just cut out.
        QJsonArray groups =
            parseEngineGroups(QStringLiteral("[{\"Name\":\"g\\u00201\",\"Status\":1,\"OnlineCount\":3}]"), &ok);
        QVERIFY(ok);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).toObject().value("Name").toString(), QStringLiteral("g 1"));
        groups = parseEngineGroups(QStringLiteral("[]"), &ok);
        QVERIFY(ok);
        QVERIFY(groups.isEmpty());
        // Valid JSON that is an object and not a list: parsing succeeds, but there are no groups
        // in it.
        groups = parseEngineGroups(QStringLiteral("{\"Name\":\"g\"}"), &ok);
        QVERIFY(ok);
        QVERIFY(groups.isEmpty());
        groups = parseEngineGroups(QStringLiteral("[{\"Name\":"), &ok);
        QVERIFY(!ok);
        QVERIFY(groups.isEmpty());
        // Empty text is not valid JSON, unlike "[]", so a caller can tell no answer from an empty
        // list by the flag.
        parseEngineGroups(QString(), &ok);
        QVERIFY(!ok);
    }
};

QTEST_MAIN(TestEngineReports)
#include "tst_enginereports.moc"
