// The diagnosis tool window against the local test cloud, through the real
// HTTP client and cloud API: the cloud row of its runs and the relay page
// built from the cloud's relay list.
#include "../diagnosis/diagnosisdoubles.h"
#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "testcloudfixture.h"
#include "testenv.h"
#include "ui/dialogs/diagnosistooldialog.h"
#include "ui/widgets/qprogressindicator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
const QString kMac = QStringLiteral("mac/0a1b2c3d");

// Opening for writing creates the file but not its folders, so mkpath() runs first. An existing
// file is emptied, and false means it could not be opened.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}
} // namespace

// The two tests share one running cloud, one sign-in and one engine, while each builds its own
// dialog. Recorded requests, rules and runsEnded therefore outlast a test, and each test resets
// what it counts before it starts a run.
class TestDiagnosisDialogCloud : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestCloudFixture> fixture;
    std::unique_ptr<ClientConfig> config;
    std::unique_ptr<RecordingDaemon> daemon;
    QThread engineThread;
    // Not held by a smart pointer: the engine lives on engineThread and has to be deleted there,
    // which cleanupTestCase() arranges.
    AnsweringEngine *engine = nullptr;
    std::unique_ptr<QHttpClient> http;
    std::unique_ptr<CloudApi> api;
    QString scratch;
    // Atomic because it is raised through a direct connection, on whichever thread emits the
    // signal, and read by the test's thread.
    std::atomic<int> runsEnded{0};

    TestCloud &cloud() { return fixture->cloud(); }
    static QString cell(QTableWidget *t, int row, int column) { return t->item(row, column)->text(); }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("diagnosisdialogcloud"));
        scratch = TestEnv::scratchDir(QStringLiteral("diagnosisdialogcloud-machine"));
        QVERIFY(touch(scratch + QStringLiteral("/bin/zelqd")));
        QVERIFY(touch(scratch + QStringLiteral("/dev/net/tun")));
        fixture = std::make_unique<TestCloudFixture>(QStringLiteral("diagnosisdialogcloud"));
        QString error;
        QVERIFY2(fixture->start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, &error),
                 qPrintable(error));
        // The order of the main window: settings, daemon client, engine
        // controller, HTTP client, cloud API.
        config = std::make_unique<ClientConfig>();
        config->setConfig(QStringLiteral("seed_server"), fixture->hostAndPort());
        daemon = std::make_unique<RecordingDaemon>();
        engineThread.start();
        engine = new AnsweringEngine;
        engine->moveToThread(&engineThread);
        http = std::make_unique<QHttpClient>();
        api = std::make_unique<CloudApi>();

        QVERIFY2(TestCloudFixture::signIn(api.get(), http.get(), kMac, &error), qPrintable(error));

        // The real cloud probe; the machine's own port and processes are
        // left out, other tests use them.
        DiagnosisToolDialog::setToolPreparer([this](DiagnosisTool *tool) {
            // Starts from the real services and replaces just two of them, so the cloud step still
            // sends its request over the network.
            DiagnosisTool::Services s = DiagnosisTool::defaultServices();
            s.portCheck = [](const QString &, int) { return false; };
            s.processRunning = [](const QString &) { return false; };
            tool->setServices(s);
            tool->setProgramFolder(scratch + QStringLiteral("/bin"));
            tool->setDriverPaths({{scratch + QStringLiteral("/dev/net/tun")}, scratch + QStringLiteral("/modules")});
            tool->setStepPause(0);
            // A direct connection counts the end of a run inside the emit itself. The dialog may
            // not have handled that report yet, so the tests wait for the table or the button
            // separately.
            connect(
                tool, &DiagnosisTool::sig_diagnosis_stateChanged, this,
                [this](int state, int) {
                    if (state == DIAGNOSIS_END)
                        ++runsEnded;
                },
                Qt::DirectConnection);
        });
    }

    void cleanupTestCase()
    {
        // The preparer captures this and uses scratch, so it is taken out before the rest is torn
        // down.
        DiagnosisToolDialog::setToolPreparer({});
        api.reset();
        http.reset();
        AnsweringEngine *e = engine;
        // The blocking call returns once the engine is deleted on its own thread. It needs that
        // thread's event loop still running, so quit() must come after it.
        QMetaObject::invokeMethod(
            e, [e]() { delete e; }, Qt::BlockingQueuedConnection);
        engineThread.quit();
        engineThread.wait();
        fixture->stop();
    }

    void cloudRowFollowsTheCloud()
    {
        // Forgets the sign-in traffic and earlier tests, so a request found below was made by this
        // dialog's run.
        cloud().clearRequests();
        // Set to zero before the dialog exists, because constructing the dialog already starts a
        // run.
        runsEnded = 0;
        DiagnosisToolDialog dialog;
        dialog.setProcessCheck([](const QString &) { return false; });
        QTRY_COMPARE_WITH_TIMEOUT(runsEnded.load(), 1, 30000);
        auto *table = dialog.findChild<QTableWidget *>("tableWidget");
        // Row 3 is the cloud row, column 1 its result and column 2 its details. The wait covers
        // the gap between the counted end and the updated table.
        QTRY_COMPARE_WITH_TIMEOUT(cell(table, 3, 1), QStringLiteral("SUCCESS"), 30000);
        QCOMPARE(cell(table, 3, 2), QStringLiteral("https://") + fixture->hostAndPort());
        QVERIFY(dialog.getCheckResult());
        QVERIFY(!cloud().requestsTo(QStringLiteral("/zelq/info")).isEmpty());

        // The cloud drops the probe's connections: the next run says so.
        cloud().addRule(TestCloudRule::dropConnection(QStringLiteral("/zelq/info"), -1));
        // Reset before the click, or the wait below would be met at once by the start-up run.
        runsEnded = 0;
        auto *again = dialog.findChild<QPushButton *>("btn_trayAgain");
        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(runsEnded.load(), 1, 150000);
        // The button comes back with the end report, so from here the table holds the final result
        // of the second run.
        QTRY_VERIFY_WITH_TIMEOUT(again->isEnabled(), 30000);
        QCOMPARE(cell(table, 3, 1), QStringLiteral("FAIL"));
        QCOMPARE(cell(table, 3, 2), QStringLiteral("The Server is offline."));
        QVERIFY(!dialog.getCheckResult());
        // The cloud is shared with the next test, which needs its connections to work again.
        cloud().clearRules();
    }

    void relayPageFromTheCloudsList()
    {
        cloud().clearRequests();
        runsEnded = 0;
        DiagnosisToolDialog dialog;
        dialog.setProcessCheck([](const QString &) { return false; });
        QTRY_COMPARE_WITH_TIMEOUT(runsEnded.load(), 1, 30000);
        // The engine knows the east relay; the west one is not reported.
        const QJsonArray relays{QJsonObject{{"name", "ovr_east_01"},
                                            {"reachable", 1},
                                            {"rtt", 18000},
                                            {"version", "1.1.0"},
                                            {"unexthop", "ovr_east_01"}}};
        // Set before the page is shown, since rows are built by joining the cloud's list with this
        // source when the answer arrives.
        dialog.setRelaySource([relays]() { return relays; });
        auto *table = dialog.findChild<QTableWidget *>("cloud_table");
        auto *spinner = dialog.findChild<QProgressIndicator *>();
        dialog.showPage(1);
        // The answer can be handled only once events run again, so the spinner must still be
        // turning here.
        QVERIFY(spinner->isAnimated());
        QTRY_VERIFY_WITH_TIMEOUT(!spinner->isAnimated(), 30000);
        QVERIFY(!cloud().requestsTo(QStringLiteral("/zelq/api/v2/proxy/owner/get_list")).isEmpty());
        QCOMPARE(table->rowCount(), 1);
        QStringList cells;
        for (int c = 0; c < 6; ++c)
            cells << cell(table, 0, c);
        // Name, round trip and version match the engine's element, while role and area come from
        // the cloud's entry. The round trip is divided by 1000: 18000 becomes 18.
        QCOMPARE(cells, QStringList({"ovr_east_01", "OVR", "East", "18", "online", "1.1.0"}));
    }
};

QTEST_MAIN(TestDiagnosisDialogCloud)
#include "tst_diagnosisdialogcloud.moc"
