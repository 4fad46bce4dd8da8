// The diagnosis against the stand-in engine as a real process: the firewall
// step probes the engine's fixed control port and looks for the engine's
// process by name; a whole run goes through the real engine controller, HTTP
// client and cloud API against the local test cloud.
#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/platform.h"
#include "diagnosisdoubles.h"
#include "engine/diagnosistool.h"
#include "engine/zelqcontrol.h"
#include "enginesim.h"
#include "machineskip.h"
#include "testcloudfixture.h"
#include "testenv.h"

#include <QDir>
#include <QHostAddress>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// Runs the diagnosis against a zelqd process started from a private copy of the program folder.
// startEngine launches it for one data row and cleanup kills it before the next, because the
// control port and the process name exist once per machine and a leftover engine would decide the
// following row. One test calls checkFirewall directly; the other signs in to the test cloud, runs
// the whole tool and compares its reports and route commands.
class TestDiagnosisEngine : public QObject
{
    Q_OBJECT
private:
    QString programs;
    QString conf;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<ClientConfig> config;

    // Writes the knobs to the conf folder, launches zelqd on it and returns true once the pid file
    // is there. The knobs have to be on disk before the engine starts. A started process is not
    // yet a ready one, so the wait for the pid file follows, tied to this process's id.
    bool startEngine(const QJsonObject &knobs)
    {
        conf = TestEnv::scratchDir(QStringLiteral("diagnosisengine-conf"));
        if (!EngineSim::writeSimJson(conf, knobs))
            return false;
        process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(programs + QStringLiteral("/zelqd"), EngineSim::launchArguments(conf));
        if (!process->waitForStarted(30000))
            return false;
        return EngineSim::waitForPidFile(conf + QStringLiteral("/zelq.pid"), 5000, process->processId()).ok;
    }

private slots:
    void initTestCase()
    {
        // Comes before ClientConfig is built, so that the configuration is created under the
        // redirected data home.
        TestEnv::isolateDataHome(QStringLiteral("diagnosisengine"));
        config = std::make_unique<ClientConfig>();
        programs = TestEnv::scratchDir(QStringLiteral("diagnosisengine-programs"));
        QVERIFY(TestEnv::copyProgramFolder(programs));
        // The engine counts only when it runs from the program folder.
        Platform::setProgramFolder(QFileInfo(programs).canonicalFilePath());
        // The probe's port is fixed; the test needs it to itself.
        QTcpServer probe;
        // probe is a local object: the port it takes is given back when this method returns, and
        // the rows can then use it.
        if (!probe.listen(QHostAddress::LocalHost, DiagnosisTool::kEngineControlPort))
            ZELQ_SKIP_MACHINE("the engine's control port is in use on this machine");
        // The lock keeps this suite's own engine tests apart; an engine
        // started by anything else on the machine would decide the probe.
        if (QUtils::checkProcessByName("zelqd"))
            ZELQ_SKIP_MACHINE("an engine process from outside this test runs on this machine");
    }

    // Qt Test calls this after each data row, also when a check in the row failed, so the engine
    // is ended on that path too. Waiting for the end frees the port and the process name for the
    // next row.
    void cleanup()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
        process.reset();
    }

    // The result is 0 when engine and port agree and -1 when they differ: a running engine must
    // accept on the port, and without an engine nothing else may.
    void firewallAgainstTheEngine_data()
    {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("expected");
        QTest::newRow("engine running, control port open") << true << true << 0;
        QTest::newRow("engine running, control port closed") << true << false << -1;
        QTest::newRow("no engine, another program on the port") << false << true << -1;
        QTest::newRow("no engine, port free") << false << false << 0;
    }
    void firewallAgainstTheEngine()
    {
        QFETCH(bool, engine);
        QFETCH(bool, listening);
        QFETCH(int, expected);
        if (!engine && QUtils::checkProcessByName("zelqd"))
            ZELQ_SKIP_MACHINE("an engine process from outside this test runs on this machine");
        // Declared outside the branches so that it goes on listening until checkFirewall has
        // returned.
        QTcpServer other;
        if (engine)
            QVERIFY(startEngine({{"port", DiagnosisTool::kEngineControlPort}, {"listen", listening}}));
        else if (listening)
            QVERIFY(other.listen(QHostAddress::LocalHost, DiagnosisTool::kEngineControlPort));
        DiagnosisTool tool;
        QCOMPARE(tool.checkFirewall(), expected);
    }

    void fullRunThroughTheClient_data()
    {
        QTest::addColumn<bool>("engineRuns");
        QTest::addColumn<QString>("routing");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("engine running: routes repaired")
            << true << QStringLiteral("5:0 6:-1 7:-1")
            << QStringList{"ip route replace 10.26.0.2/32 dev feth0",
                           "ip route replace 192.168.50.0/24 via 10.26.0.2 dev feth0",
                           "ip route replace 10.26.0.3/32 dev feth0"};
        QTest::newRow("engine stopped: no route check") << false << QStringLiteral("7:0") << QStringList();
    }
    void fullRunThroughTheClient()
    {
        QFETCH(bool, engineRuns);
        QFETCH(QString, routing);
        QFETCH(QStringList, commands);

        TestCloudFixture fixture(QStringLiteral("diagnosisengine"));
        QString error;
        QVERIFY2(fixture.start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, &error),
                 qPrintable(error));
        config->setConfig(QStringLiteral("seed_server"), fixture.hostAndPort());
        const QString routeFile =
            TestEnv::scratchDir(QStringLiteral("diagnosisengine-routes")) + QStringLiteral("/route");
        QFile table(routeFile);
        QVERIFY(table.open(QIODevice::WriteOnly));
        // The table has its header line and no routes, so the run finds none of the members'
        // routes in place.
        table.write("Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n");
        table.close();
        Platform::setProcNetRoutePath(routeFile);
        if (engineRuns)
            QVERIFY(startEngine({{"port", DiagnosisTool::kEngineControlPort}}));

        // The order of the main window.
        RecordingDaemon daemon;
        QThread controllerThread;
        // Created without a parent, since Qt refuses to move an object that has one to another
        // thread.
        auto *controller = new ZelqControl;
        controller->setApplicationDir(programs);
        controller->moveToThread(&controllerThread);
        controllerThread.start();
        QDir().mkpath(controller->getZelqConfigPath());
        QHttpClient http;
        CloudApi api;
        {
            CloudAnswerSpy spy(&http);
            api.setLogin(QStringLiteral("demo@zelq.test"), QStringLiteral("demo-pass-1"),
                         QStringLiteral("mac/0a1b2c3d"));
            QVERIFY(api.auth());
            QVERIFY(spy.waitFor(1));
            QCOMPARE(spy.answers.first().code(), 200);
            api.unlockAuth();
            api.setLoginState(true);
            api.setCurrentTeamId(QStringLiteral("880001"));
        }

        QStringList reports;
        {
            DiagnosisTool tool;
            tool.setProgramFolder(programs);
            QVERIFY(runToEnd(tool, reports));
        }
        Platform::setProcNetRoutePath(QString());
        // The driver result depends on the machine, so the same default paths are probed here and
        // the number is put into the expected text. With 0 and a stopped engine that text is "0:0
        // 1:0 2:0 3:0 4:0 7:0".
        const int driver = DiagnosisPlatform::probeDriver(DiagnosisPlatform::defaultDriverPaths());
        QCOMPARE(reports.join(QLatin1Char(' ')), QStringLiteral("0:0 1:0 2:%1 3:0 4:0 ").arg(driver) + routing);
        QVERIFY(QFileInfo(controller->getZelqConfigPath() + QStringLiteral("/hosts")).isDir());
        QCOMPARE(daemon.commands, commands);
        QCOMPARE(fixture.cloud().requestsTo(QStringLiteral("/zelq/info")).size(), 1);

        // The controller is deleted in the thread it lives in. The blocking call returns after the
        // deletion, so quit cannot end the event loop before it has run.
        QMetaObject::invokeMethod(
            controller, [controller]() { delete controller; }, Qt::BlockingQueuedConnection);
        controllerThread.quit();
        controllerThread.wait();
        fixture.stop();
    }
};

ZELQ_TEST_GUILESS_MAIN(TestDiagnosisEngine)
#include "tst_diagnosisengine.moc"
