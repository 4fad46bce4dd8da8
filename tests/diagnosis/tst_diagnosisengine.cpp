// The diagnosis against the stand-in engine as a real process: the firewall
// step probes the engine's fixed control port and looks for the engine's
// process by name.
#include "clientconfig.h"
#include "diagnosisdoubles.h"
#include "diagnosistool.h"
#include "enginesim.h"
#include "testenv.h"

#include <QDir>
#include <QHostAddress>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <memory>

class TestDiagnosisEngine : public QObject
{
    Q_OBJECT
private:
    QString programs;
    QString conf;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<ClientConfig> config;

    bool startEngine(const QJsonObject &knobs)
    {
        conf = TestEnv::scratchDir(QStringLiteral("diagnosisengine-conf"));
        if (!EngineSim::writeSimJson(conf, knobs))
            return false;
        process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(programs + QStringLiteral("/zelqd"), EngineSim::launchArguments(conf));
        if (!process->waitForStarted(3000))
            return false;
        return EngineSim::waitForPidFile(conf + QStringLiteral("/zelq.pid"), 5000, process->processId()).ok;
    }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("diagnosisengine"));
        config = std::make_unique<ClientConfig>();
        programs = TestEnv::scratchDir(QStringLiteral("diagnosisengine-programs"));
        QVERIFY(TestEnv::copyProgramFolder(programs));
        // The probe's port is fixed; the test needs it to itself.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, DiagnosisTool::kEngineControlPort))
            QSKIP("the engine's control port is in use on this machine");
        // The lock keeps this suite's own engine tests apart; an engine
        // started by anything else on the machine would decide the probe.
        if (QUtils::checkProcessByName("zelqd"))
            QSKIP("an engine process from outside this test runs on this machine");
    }

    void cleanup()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
        process.reset();
    }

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
            QSKIP("an engine process from outside this test runs on this machine");
        QTcpServer other;
        if (engine)
            QVERIFY(startEngine({{"port", DiagnosisTool::kEngineControlPort}, {"listen", listening}}));
        else if (listening)
            QVERIFY(other.listen(QHostAddress::LocalHost, DiagnosisTool::kEngineControlPort));
        DiagnosisTool tool;
        QCOMPARE(tool.checkFirewall(), expected);
    }

    void fullRunOnThisMachine()
    {
        QVERIFY(startEngine({{"port", DiagnosisTool::kEngineControlPort}}));
        QThread engineThread;
        engineThread.start();
        auto *engine = new AnsweringEngine;
        engine->moveToThread(&engineThread);
        engine->setEngineRunning(true);
        QDir().mkpath(engine->getZelqConfigPath());

        QMutex mutex;
        QStringList reports;
        {
            DiagnosisTool tool;
            tool.setProgramFolder(programs);
            connect(
                &tool, &DiagnosisTool::sig_diagnosis_stateChanged, &tool,
                [&](int state, int result) {
                    QMutexLocker lock(&mutex);
                    reports.append(QStringLiteral("%1:%2").arg(state).arg(result));
                },
                Qt::DirectConnection);
            tool.start();
            QTRY_VERIFY_WITH_TIMEOUT(
                [&]() {
                    QMutexLocker lock(&mutex);
                    return !reports.isEmpty() && reports.last().startsWith(QLatin1String("7:"));
                }(),
                10000);
            QVERIFY(tool.wait(5000));
        }
        const int driver = DiagnosisPlatform::probeDriver(DiagnosisPlatform::defaultDriverPaths());
        QCOMPARE(reports, (QStringList{"0:0", "1:0", QStringLiteral("2:%1").arg(driver), "3:0", "4:0", "7:0"}));
        QVERIFY(QFileInfo(engine->getZelqConfigPath() + QStringLiteral("/hosts")).isDir());

        QMetaObject::invokeMethod(
            engine, [engine]() { delete engine; }, Qt::BlockingQueuedConnection);
        engineThread.quit();
        engineThread.wait();
    }
};

QTEST_GUILESS_MAIN(TestDiagnosisEngine)
#include "tst_diagnosisengine.moc"
