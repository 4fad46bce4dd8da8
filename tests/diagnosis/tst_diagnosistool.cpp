// The diagnosis run: its report sequence, each check, and the route repair
// against member tables as the cloud's group lookup returns them.
#include "core/clientconfig.h"
#include "diagnosisdoubles.h"
#include "engine/diagnosistool.h"
#include "core/installsettings.h"
#include "core/platform.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QtTest>

#include <atomic>
#include <memory>

using DiagnosisPlatform::Os;

namespace {

// One state change as the test saw it, with the thread that emitted it and the time, so that tests
// can check order, thread and pauses after the run.
struct Report {
    int state;
    int result;
    // Kept for comparing pointers; the tool may be gone by the time a report is looked at.
    QThread *thread;
    // Milliseconds since init started the clock, so differences between two reports are what
    // counts.
    qint64 ms;
};

// Makes an empty file together with its missing parent folders. An existing file is emptied,
// because WriteOnly truncates. Returns false when the file cannot be opened.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Comparing the written count with the text's size makes a partial write count as a failure.
bool writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Builds table entries with just the destination and the interface filled in. They sit on feth0,
// the interface the repair commands name, so an entry here stands for a route that is already in
// place.
QList<ROUTE_INFO> routesTo(const QStringList &destinations)
{
    QList<ROUTE_INFO> routes;
    for (const QString &d : destinations) {
        ROUTE_INFO r;
        r.destination = d.toUtf8();
        r.netif = "feth0";
        routes.append(r);
    }
    return routes;
}

// Wraps a member array in a lookup body with code 200. Text that is not a valid JSON array gives
// an empty member list without any error, so a typing slip in a row shows up as missing commands.
QJsonObject lookupAnswer(const QByteArray &membersJson)
{
    QJsonObject answer;
    answer.insert(QStringLiteral("code"), 200);
    answer.insert(QStringLiteral("members"), QJsonDocument::fromJson(membersJson).array());
    return answer;
}

} // namespace

// Drives DiagnosisTool with its outside services replaced by lambdas. makeTool builds a tool for
// which the first checks pass, and a test then swaps in its own Services where it needs other
// answers. Whole runs go through runToEnd and are judged by the collected reports; single checks
// are called directly on the test's thread. The engine double lives in engineThread and the daemon
// double records route commands. init and cleanup rebuild both doubles, the files and the counters
// around each data row.
class TestDiagnosisTool : public QObject
{
    Q_OBJECT
private:
    QString dataHome;
    // Root of the faked file system: the engine program, the device node and the modules folder
    // are all looked for below it.
    QString scratch;
    std::unique_ptr<ClientConfig> config;
    // Runs for the whole suite, while the engine objects living in it are replaced for each row.
    QThread engineThread;
    // Owned by this class but living in engineThread, so cleanup deletes it there and not from the
    // test's thread.
    AnsweringEngine *engine = nullptr;
    RecordingDaemon *daemon = nullptr;

    // The counters are atomic because the service lambdas raise them from the tool's thread during
    // a run, while the test's thread reads them.
    std::atomic<int> portChecks{0};
    std::atomic<int> processChecks{0};
    std::atomic<int> httpGets{0};
    std::atomic<int> lookups{0};
    QStringList urls;
    // Guards reports and urls, which are filled from the tool's thread during steps 0 to 4 and
    // read or reset from the test's thread.
    QMutex mutex;
    QList<Report> reports;
    QElapsedTimer clock;

    // Everything a run asks of the outside, answered from the test: engine
    // program and driver present, control port free, no engine process,
    // cloud answering, nobody signed in.
    std::unique_ptr<DiagnosisTool> makeTool(bool signedIn = false)
    {
        auto tool = std::make_unique<DiagnosisTool>();
        DiagnosisTool::Services s;
        // A closed port together with no engine process is a combination checkFirewall accepts, so
        // step 3 reports 0.
        s.portCheck = [this](const QString &, int) {
            ++portChecks;
            return false;
        };
        s.processRunning = [this](const QString &) {
            ++processChecks;
            return false;
        };
        // The text of the answer is what lets step 4 pass: an empty answer fails the check even
        // when the call returns true.
        s.httpGet = [this](const QString &url, int, QString &answer) {
            ++httpGets;
            QMutexLocker lock(&mutex);
            urls.append(url);
            answer = QStringLiteral("{\"code\":200}");
            return true;
        };
        // Captured by value because the lambda is still called after makeTool has returned.
        s.loginState = [signedIn]() { return signedIn; };
        s.currentTeamId = []() { return QStringLiteral("group-1"); };
        s.searchTeamById = [this](const QString &, QJsonObject &answer) {
            ++lookups;
            answer = lookupAnswer(R"([{"ip":"10.8.0.2","memberType":1,"status":1}])");
            return 200;
        };
        s.ownVirtualIp = []() { return QString(); };
        s.routeTable = [](QList<ROUTE_INFO> &routes) { routes.clear(); };
        tool->setServices(s);
        tool->setProgramFolder(scratch + QStringLiteral("/bin"));
        // init creates the device node but no modules folder, so the driver check passes on the
        // node alone.
        tool->setDriverPaths({{scratch + QStringLiteral("/dev/net/tun")}, scratch + QStringLiteral("/modules")});
        tool->setStepPause(0);
        // With a direct connection the lambda runs in the thread that emits the signal, so
        // currentThread() records where the step was reported from. A queued connection would show
        // the receiver's thread for every report.
        connect(
            tool.get(), &DiagnosisTool::sig_diagnosis_stateChanged, tool.get(),
            [this](int state, int result) {
                QMutexLocker lock(&mutex);
                reports.append({state, result, QThread::currentThread(), clock.elapsed()});
            },
            Qt::DirectConnection);
        return tool;
    }

    // Returns a copy taken under the lock, so callers can loop over it while the tool may still be
    // adding reports.
    QList<Report> takenReports()
    {
        QMutexLocker lock(&mutex);
        return reports;
    }

    // Turns the reports into text such as "0:0 1:-1", state before result, so one comparison
    // covers order, number and results.
    QString sequence()
    {
        QStringList parts;
        for (const Report &r : takenReports())
            parts.append(QStringLiteral("%1:%2").arg(r.state).arg(r.result));
        return parts.join(QLatin1Char(' '));
    }

    // False as long as nothing was reported. A run counts as ended when its latest report is the
    // end state, which is written as 7 in the expected texts.
    bool ended()
    {
        const QList<Report> all = takenReports();
        return !all.isEmpty() && all.last().state == DIAGNOSIS_END;
    }

    // Runs the tool to its end report and lets any late answer land.
    void runToEnd(DiagnosisTool *tool)
    {
        // The route steps and the end report come from the thread that owns the tool, which is
        // this one. The wait for the end report must therefore keep the event loop running;
        // calling wait() first would block the reports it is waiting for.
        tool->start();
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
        QVERIFY(tool->wait(30000));
        QTest::qWait(50);
    }

private slots:
    void initTestCase()
    {
        InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini"));
        engineThread.start();
    }

    // The thread must have finished before its QThread member is destroyed, since Qt aborts when a
    // running one is destroyed. By now cleanup has deleted the last engine.
    void cleanupTestCase()
    {
        engineThread.quit();
        engineThread.wait();
    }

    // Runs before each data row. The engine program and the device node are created here so that
    // steps 1 and 2 pass by default; a test that wants a failure removes them. The data home is
    // redirected before ClientConfig is built and before the engine is asked for its config path.
    void init()
    {
        dataHome = TestEnv::isolateDataHome(QStringLiteral("diagnosis"));
        scratch = TestEnv::scratchDir(QStringLiteral("diagnosis"));
        QVERIFY(touch(scratch + QStringLiteral("/bin/zelqd")));
        QVERIFY(touch(scratch + QStringLiteral("/dev/net/tun")));
        config = std::make_unique<ClientConfig>();
        daemon = new RecordingDaemon;
        engine = new AnsweringEngine;
        engine->moveToThread(&engineThread);
        QDir().mkpath(engine->getZelqConfigPath());
        // One test object serves all rows, so counts and reports left by the previous row would
        // otherwise spoil comparisons such as lookups being 1.
        portChecks = processChecks = httpGets = lookups = 0;
        urls.clear();
        reports.clear();
        clock.start();
    }

    // Deletes the engine inside engineThread and blocks until that is done, so no event of the old
    // engine is still being handled when init creates the next one. The daemon and the
    // configuration go after it.
    void cleanup()
    {
        AnsweringEngine *e = engine;
        engine = nullptr;
        QMetaObject::invokeMethod(
            e, [e]() { delete e; }, Qt::BlockingQueuedConnection);
        delete daemon;
        daemon = nullptr;
        config.reset();
    }

    // Skipping steps 3 and 4 still reports them with 0, but their services are not called; that is
    // what the probed column tells apart. Steps 5 and 6 appear when the engine is running and
    // someone is signed in. The end report then repeats the route result, -1, because makeTool's
    // member has no route.
    void reportSequence_data()
    {
        QTest::addColumn<QList<int>>("skip");
        QTest::addColumn<bool>("engineRunning");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("probed");

        const QList<int> none;
        QTest::newRow("full run, engine stopped") << none << false << true << "0:0 1:0 2:0 3:0 4:0 7:0" << true;
        QTest::newRow("start-up run skips firewall and cloud")
            << QList<int>{3, 4} << false << false << "0:0 1:0 2:0 3:0 4:0 7:0" << false;
        QTest::newRow("other steps cannot be skipped")
            << QList<int>{0, 1, 2, 5, 6, 7} << true << true << "0:0 1:0 2:0 3:0 4:0 5:0 6:-1 7:-1" << true;
        QTest::newRow("engine running, nobody signed in") << none << true << false << "0:0 1:0 2:0 3:0 4:0 7:0" << true;
        QTest::newRow("engine running and signed in")
            << none << true << true << "0:0 1:0 2:0 3:0 4:0 5:0 6:-1 7:-1" << true;
        QTest::newRow("start-up run with the routes checked")
            << QList<int>{3, 4} << true << true << "0:0 1:0 2:0 3:0 4:0 5:0 6:-1 7:-1" << false;
    }
    // Runs the tool once per row and checks the report texts, which services were called, what the
    // engine was asked, the thread of each report and the commands sent.
    void reportSequence()
    {
        QFETCH(QList<int>, skip);
        QFETCH(bool, engineRunning);
        QFETCH(bool, signedIn);
        QFETCH(QString, expected);
        QFETCH(bool, probed);

        engine->setEngineRunning(engineRunning);
        auto tool = makeTool(signedIn);
        QList<DIAGNOSIS_SATE> steps;
        for (int step : skip)
            steps.append(DIAGNOSIS_SATE(step));
        tool->setSkipCheckStep(steps);
        runToEnd(tool.get());

        QCOMPARE(sequence(), expected);
        QCOMPARE(portChecks > 0, probed);
        QCOMPARE(httpGets > 0, probed);
        // The engine is asked exactly once, also when the row expects no route check, since its
        // answer decides whether there is one.
        QCOMPARE(engine->requests(), QStringList{QStringLiteral("is_connected")});
        // Steps 0 to 4 come from the tool's thread, the route steps from the
        // thread that owns the tool.
        for (const Report &r : takenReports()) {
            // The tool is itself a QThread, so its own pointer is the value currentThread() gives
            // inside its run.
            if (r.state <= DIAGNOSIS_SERVICE)
                QCOMPARE(r.thread, static_cast<QThread *>(tool.get()));
            else
                QCOMPARE(r.thread, QThread::currentThread());
        }
        const bool routed = expected.contains(QLatin1String("5:0"));
        QCOMPARE(lookups > 0, routed);
        QCOMPARE(daemon->commands,
                 routed ? QStringList{QStringLiteral("ip route replace 10.8.0.2/32 dev feth0")} : QStringList());
    }

    // Makes each of steps 1 to 4 fail in one run. The failures do not stop the run, and the end
    // report stays 0: it does not sum up the earlier steps.
    void failuresAreReportedAndTheRunGoesOn()
    {
        QFile::remove(scratch + QStringLiteral("/bin/zelqd"));
        QFile::remove(scratch + QStringLiteral("/dev/net/tun"));
        auto tool = makeTool();
        DiagnosisTool::Services s;
        // The port accepts while no engine process is found, so the firewall check takes it for
        // another program and gives -1.
        s.portCheck = [](const QString &, int) { return true; };
        s.processRunning = [](const QString &) { return false; };
        // The call succeeds but leaves the answer empty, which the cloud check counts as no
        // answer.
        s.httpGet = [](const QString &, int, QString &answer) {
            answer.clear();
            return true;
        };
        tool->setServices(s);
        runToEnd(tool.get());
        QCOMPARE(sequence(), QStringLiteral("0:0 1:-1 2:-1 3:-1 4:-1 7:0"));
    }

    void onlyTheFirstEngineAnswerCounts()
    {
        // The second answer says the opposite; it must not start a second
        // route check or a second end report.
        engine->setEngineRunning(true, 2);
        auto tool = makeTool(true);
        runToEnd(tool.get());
        QCOMPARE(sequence(), QStringLiteral("0:0 1:0 2:0 3:0 4:0 5:0 6:-1 7:-1"));
        // runToEnd kept the event loop going for a moment after the end report, so a second answer
        // had time to arrive and would have raised this count.
        QCOMPARE(int(lookups), 1);
    }

    // Nobody is signed in, so there are six reports: 0 to 4 and 7. The gaps before reports 1, 2
    // and 3 are measured. With a pause of 500 ms, 450 ms is accepted to leave room for timer and
    // clock rounding.
    void pausesFollowTheFirstThreeSteps()
    {
        auto tool = makeTool();
        tool->setStepPause(500);
        runToEnd(tool.get());
        const QList<Report> all = takenReports();
        QCOMPARE(all.size(), 6);
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(all.at(i).ms - all.at(i - 1).ms >= 450, qPrintable(QString::number(i)));
    }

    // A missing hosts folder is no failure, because the check creates it: the first two rows both
    // expect 0 and differ in whether the folder was there before.
    void filesAndFolders_data()
    {
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("hostsBefore");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("openEngine"); // the engine-path setting names a zelqd anyone may replace
        QTest::newRow("program present, hosts folder missing") << true << false << 0 << false;
        QTest::newRow("program present, hosts folder there") << true << true << 0 << false;
        QTest::newRow("program missing") << false << false << -1 << false;
        // Such an engine is never started as root; the check says so.
        QTest::newRow("engine path in a folder writable by all") << true << false << -1 << true;
    }
    // Calls the check directly, without starting the tool's thread, and then looks at the disk to
    // see whether the hosts folder was made.
    void filesAndFolders()
    {
        QFETCH(bool, program);
        QFETCH(bool, hostsBefore);
        QFETCH(int, expected);
        QFETCH(bool, openEngine);
        const QString hosts = engine->getZelqConfigPath() + QStringLiteral("/hosts");
        if (!program)
            QVERIFY(QFile::remove(scratch + QStringLiteral("/bin/zelqd")));
        if (openEngine) {
            const QString open = scratch + QStringLiteral("/open");
            QVERIFY(touch(open + QStringLiteral("/zelqd")));
            // 0x7777 sets read, write and execute for owner, user, group and others. The folder is
            // what is opened up: whoever can write to it can replace the zelqd inside, whatever
            // the file's own mode says.
            QVERIFY(QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
            config->setConfig(QStringLiteral("engine_path"), open + QStringLiteral("/zelqd"));
        }
        if (hostsBefore)
            QVERIFY(QDir().mkpath(hosts));
        auto tool = makeTool();
        QCOMPARE(tool->checkFileAndFolder(), expected);
        // The hosts folder is made only when the engine program is there.
        QCOMPARE(QFileInfo(hosts).isDir(), program && !openEngine);
    }

    // As in the test with the real process, 0 means that engine and port agree. Here the four
    // combinations come from lambdas, so no port or process of the machine takes part.
    void firewall_data()
    {
        QTest::addColumn<bool>("engineRuns");
        QTest::addColumn<bool>("portAccepts");
        QTest::addColumn<int>("expected");
        QTest::newRow("engine running, port accepting") << true << true << 0;
        QTest::newRow("engine running, port closed") << true << false << -1;
        QTest::newRow("engine stopped, port taken by another program") << false << true << -1;
        QTest::newRow("engine stopped, port free") << false << false << 0;
    }
    // Besides the result, this records what the check asked for. The lambdas hold references to
    // locals, which works because checkFirewall is called directly and has finished with them
    // before the method ends.
    void firewall()
    {
        QFETCH(bool, engineRuns);
        QFETCH(bool, portAccepts);
        QFETCH(int, expected);
        auto tool = makeTool();
        QString probedHost, processName;
        int probedPort = 0;
        DiagnosisTool::Services s;
        s.portCheck = [&](const QString &host, int port) {
            probedHost = host;
            probedPort = port;
            return portAccepts;
        };
        s.processRunning = [&](const QString &name) {
            processName = name;
            return engineRuns;
        };
        tool->setServices(s);
        QCOMPARE(tool->checkFirewall(), expected);
        QCOMPARE(probedHost, QStringLiteral("127.0.0.1"));
        // Written as a number and not through the tool's constant, so a changed port makes this
        // test fail.
        QCOMPARE(probedPort, 50069);
        QCOMPARE(processName, QStringLiteral("zelqd"));
    }

    // The results separate three cases: 0 when the device node exists, -2 when there is no node
    // but the driver is found, as a file or in a module list, and -1 when neither is there. A
    // moduleList value is a file name, an equals sign and the file's content.
    void linuxDriverProbe_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("moduleList");
        QTest::addColumn<int>("expected");
        QTest::newRow("device node present") << QStringList{"dev/net/tun"} << QString() << 0;
        QTest::newRow("module file only") << QStringList{"modules/kernel/drivers/net/tun.ko"} << QString() << -2;
        QTest::newRow("compressed module only")
            << QStringList{"modules/kernel/drivers/net/tun.ko.xz"} << QString() << -2;
        QTest::newRow("module listed in modules.dep")
            << QStringList() << "modules.dep=kernel/drivers/net/tun.ko.zst:\nkernel/net/ipv4/ip_tunnel.ko:\n"
            << -2;
        QTest::newRow("module built in") << QStringList() << "modules.builtin=kernel/drivers/net/tun.ko\n" << -2;
        // Two near misses in one row. tunnel.ko merely begins like the module, and in modules.dep
        // tun.ko stands after the colon, where dependencies are listed, so neither counts as the
        // driver being installed.
        QTest::newRow("only similar names") << QStringList{"modules/kernel/drivers/net/tunnel.ko"}
                                            << "modules.dep=kernel/net/ipv4/ip_tunnel.ko: kernel/drivers/net/tun.ko\n"
                                            << -1;
        QTest::newRow("missing") << QStringList() << QString() << -1;
    }
    // Builds the files below a scratch root, then checks the probe function and the tool's
    // checkDriver against the same paths, so the tool must hand the result on unchanged.
    void linuxDriverProbe()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, moduleList);
        QFETCH(int, expected);
        const QString root = TestEnv::scratchDir(QStringLiteral("driver"));
        for (const QString &f : files)
            QVERIFY(touch(root + QLatin1Char('/') + f));
        if (!moduleList.isEmpty()) {
            const QString name = moduleList.section(QLatin1Char('='), 0, 0);
            // Taking everything from section 1 to the end keeps any further equals signs in the
            // content.
            QVERIFY(
                writeText(root + QStringLiteral("/modules/") + name, moduleList.section(QLatin1Char('='), 1).toUtf8()));
        }
        const DiagnosisPlatform::DriverPaths paths{{root + QStringLiteral("/dev/net/tun")},
                                                   root + QStringLiteral("/modules")};
        QCOMPARE(DiagnosisPlatform::probeDriver(paths, Os::Linux), expected);
        auto tool = makeTool();
        tool->setDriverPaths(paths);
        QCOMPARE(tool->checkDriver(), expected);
    }

    // Either of the two device nodes is enough for 0. Without a node, the driver folder gives -2,
    // but it must really be a folder: a plain file named tap.kext gives -1.
    void macDriverProbe_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("kextFolder");
        QTest::addColumn<int>("expected");
        QTest::newRow("bpf1") << QStringList{"dev/bpf1"} << true << 0;
        QTest::newRow("tap1 only") << QStringList{"dev/tap1"} << false << 0;
        QTest::newRow("driver folder, no node") << QStringList() << true << -2;
        QTest::newRow("a file in place of the driver folder") << QStringList{"Extensions/tap.kext"} << false << -1;
        QTest::newRow("missing") << QStringList() << false << -1;
    }
    // The system is passed as an argument, so the macOS rules are tested on any platform, with
    // plain files in place of device nodes.
    void macDriverProbe()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, kextFolder);
        QFETCH(int, expected);
        const QString root = TestEnv::scratchDir(QStringLiteral("driver-mac"));
        for (const QString &f : files)
            QVERIFY(touch(root + QLatin1Char('/') + f));
        if (kextFolder)
            QVERIFY(QDir().mkpath(root + QStringLiteral("/Extensions/tap.kext")));
        const DiagnosisPlatform::DriverPaths paths{
            {root + QStringLiteral("/dev/bpf1"), root + QStringLiteral("/dev/tap1")},
            root + QStringLiteral("/Extensions/tap.kext")};
        QCOMPARE(DiagnosisPlatform::probeDriver(paths, Os::MacOS), expected);
    }

    // Pins the paths used when a tool is given none of its own. On Linux the modules folder
    // carries the running kernel's version, since modules are installed per kernel.
    void defaultDriverPaths()
    {
        const auto mac = DiagnosisPlatform::defaultDriverPaths(Os::MacOS);
        QCOMPARE(mac.deviceNodes, (QStringList{"/dev/bpf1", "/dev/tap1"}));
        QCOMPARE(mac.driverLocation, QStringLiteral("/Library/Extensions/tap.kext"));
        const auto linux = DiagnosisPlatform::defaultDriverPaths(Os::Linux);
        QCOMPARE(linux.deviceNodes, QStringList{"/dev/net/tun"});
        QCOMPARE(linux.driverLocation, QStringLiteral("/lib/modules/") + QSysInfo::kernelVersion());
    }

    // The content of the answer does not matter, just that there is some: "{}" and "anything" both
    // give 0. An empty seedServer stands for a configuration that names no host.
    void cloudProbe_data()
    {
        QTest::addColumn<QString>("seedServer");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("expected");
        QTest::newRow("configured host answers") << "api.example.test:8443"
                                                 << "{}" << 0;
        QTest::newRow("built-in host answers") << QString() << "anything" << 0;
        QTest::newRow("no answer") << "api.example.test" << QString() << -1;
    }
    void cloudProbe()
    {
        QFETCH(QString, seedServer);
        QFETCH(QString, answer);
        QFETCH(int, expected);
        config->setConfig(QStringLiteral("seed_server"), seedServer);
        auto tool = makeTool();
        QString url;
        int timeout = 0;
        DiagnosisTool::Services s;
        s.httpGet = [&](const QString &u, int t, QString &out) {
            url = u;
            timeout = t;
            out = answer;
            return true;
        };
        tool->setServices(s);
        QCOMPARE(tool->checkService(), expected);
        // Repeats the rule the tool is held to: the configured host wins, and the one from the
        // installation settings is used when it is empty.
        const QString host = seedServer.isEmpty() ? InstallSettings::apiHost() : seedServer;
        // Without this, an installation file that names no host would leave the URL comparison
        // below with nothing to prove.
        QVERIFY(!host.isEmpty());
        QCOMPARE(url, QStringLiteral("https://") + host + QStringLiteral("/zelq/info"));
        QCOMPARE(timeout, 60000);
    }

    // With an empty Services the cloud check has nothing to ask with; that counts as passed, not
    // as a cloud that does not answer.
    void cloudProbeWithoutHttpClientPasses()
    {
        auto tool = makeTool();
        tool->setServices(DiagnosisTool::Services());
        QCOMPARE(tool->checkService(), 0);
    }

    // Each row gives the members from the lookup, the destinations already routed, the own address
    // and the commands expected in order. The result is -1 as soon as an online member other than
    // this machine lacks its route, even if a command for it was sent or none could be built;
    // otherwise it is 0.
    void routeRepair_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QStringList>("routes");
        QTest::addColumn<QString>("ownVip");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("expected");

        const QString host = QStringLiteral("ip route replace %1/32 dev feth0");
        // %1 is the network and %2 the member's address, which serves as the gateway.
        const QString net = QStringLiteral("ip route replace %1 via %2 dev feth0");

        QTest::newRow("offline member is skipped")
            << QByteArray(R"([{"ip":"10.8.0.2","memberType":0,"status":0,"lan_info":[{"lan_subnet":"10.1.0.0/16"}]}])")
            << QStringList() << QString() << QStringList() << 0;
        QTest::newRow("member without status counts as offline")
            << QByteArray(R"([{"ip":"10.8.0.2","memberType":0}])") << QStringList() << QString() << QStringList() << 0;
        // The host route decides for the whole member: when it is there, the member's networks are
        // not looked at and no route is sent for them.
        QTest::newRow("present route gives no command, not even for its networks")
            << QByteArray(R"([{"ip":"10.8.0.2","memberType":0,"status":1,"lan_info":[{"lan_subnet":"10.1.0.0/16"}]}])")
            << QStringList{"10.8.0.2"} << QString() << QStringList() << 0;
        QTest::newRow("a route only to a longer address does not count")
            << QByteArray(R"([{"ip":"10.8.0.2","memberType":1,"status":2}])") << QStringList{"10.8.0.20", "10.8.0.0"}
            << QString() << QStringList{host.arg("10.8.0.2")} << -1;
        // The host route comes first because the network routes go through that address, and Linux
        // turns down a gateway it cannot reach yet. The networks follow in the order of lan_info.
        QTest::newRow("member with subnets gets a host route and network routes")
            << QByteArray(R"([{"ip":"10.8.0.3","memberType":0,"status":1,"lan_info":[)"
                          R"({"lan_subnet":"192.168.5.0/24"},{"lan_subnet":"10.1.0.0/16"}]}])")
            << QStringList() << QString()
            << QStringList{host.arg("10.8.0.3"), net.arg("192.168.5.0/24", "10.8.0.3"),
                           net.arg("10.1.0.0/16", "10.8.0.3")}
            << -1;
        // Types 0 and -1 have their networks routed. The limits of the prefix, /0 and /32, are
        // both accepted here.
        QTest::newRow("type -1 routes its networks too")
            << QByteArray(R"([{"ip":"10.8.0.4","memberType":-1,"status":1,"lan_info":[{"lan_subnet":"0.0.0.0/0"},)"
                          R"({"lan_subnet":"172.16.9.9/32"}]}])")
            << QStringList() << QString()
            << QStringList{host.arg("10.8.0.4"), net.arg("0.0.0.0/0", "10.8.0.4"), net.arg("172.16.9.9/32", "10.8.0.4")}
            << -1;
        QTest::newRow("other types get the host route only")
            << QByteArray(R"([{"ip":"10.8.0.5","memberType":2,"status":1,"lan_info":[{"lan_subnet":"10.1.0.0/16"}]}])")
            << QStringList() << QString() << QStringList{host.arg("10.8.0.5")} << -1;
        // The ip text carries extra words that would become part of the command line. No host
        // route is built from it, and no network route either, as that would need the address as
        // gateway. The member still lacks its route, so the result is -1.
        QTest::newRow("malformed address gives no command")
            << QByteArray(R"([{"ip":"10.8.0.6 dev eth0 table main","memberType":0,"status":1,)"
                          R"("lan_info":[{"lan_subnet":"10.1.0.0/16"}]}])")
            << QStringList() << QString() << QStringList() << -1;
        QTest::newRow("malformed subnets give no command")
            << QByteArray(R"([{"ip":"10.8.0.7","memberType":0,"status":1,"lan_info":[)"
                          R"({"lan_subnet":"10.1.0.0/33"},{"lan_subnet":"10.1.0.0"},)"
                          R"({"lan_subnet":"10.1.0.0/24 dev eth0"},{"lan_subnet":"10.1.0.0/+8"},)"
                          R"({"lan_subnet":"10.1.0.0/-1"},{"lan_subnet":"10.1.0.0/024"},{"lan_subnet":""},)"
                          R"({"lan_subnet":"10.1.0.256/24"},{"lan_subnet":7},{"lan_subnet":"10.2.0.0/16"}]}])")
            << QStringList() << QString() << QStringList{host.arg("10.8.0.7"), net.arg("10.2.0.0/16", "10.8.0.7")}
            << -1;
        QTest::newRow("own address gives none")
            << QByteArray(
                   R"([{"ip":"10.8.0.9","memberType":0,"status":1,"lan_info":[{"lan_subnet":"192.168.1.0/24"}]}])")
            << QStringList() << QStringLiteral("10.8.0.9") << QStringList() << 0;
        // The own address may come with a prefix, so the part after the slash must not take part
        // in the comparison with the member's ip.
        QTest::newRow("own address with its prefix gives none")
            << QByteArray(
                   R"([{"ip":"10.8.0.9","memberType":0,"status":1,"lan_info":[{"lan_subnet":"192.168.1.0/24"}]}])")
            << QStringList() << QStringLiteral("10.8.0.9/32") << QStringList() << 0;
        // Walks through all reasons to leave a member out: .11 is offline, .12 has its route and
        // .9 is this machine. That leaves .10 and .13, in the order of the lookup.
        QTest::newRow("members in order, offline and present ones left out")
            << QByteArray(R"([{"ip":"10.8.0.10","memberType":1,"status":1},)"
                          R"({"ip":"10.8.0.11","memberType":1,"status":0},)"
                          R"({"ip":"10.8.0.12","memberType":1,"status":1},)"
                          R"({"ip":"10.8.0.9","memberType":1,"status":1},)"
                          R"({"ip":"10.8.0.13","memberType":1,"status":1}])")
            << QStringList{"10.8.0.12"} << QStringLiteral("10.8.0.9")
            << QStringList{host.arg("10.8.0.10"), host.arg("10.8.0.13")} << -1;
    }
    // Feeds the row through replaced services and calls checkRouting on the test's thread. The
    // commands are compared twice, once as emitted by the signal and once as received by the
    // daemon double.
    void routeRepair()
    {
        QFETCH(QByteArray, members);
        QFETCH(QStringList, routes);
        QFETCH(QString, ownVip);
        QFETCH(QStringList, commands);
        QFETCH(int, expected);

        auto tool = makeTool();
        QString askedId;
        DiagnosisTool::Services s;
        s.currentTeamId = []() { return QStringLiteral("group-7"); };
        s.searchTeamById = [&](const QString &id, QJsonObject &answer) {
            askedId = id;
            answer = lookupAnswer(members);
            return 200;
        };
        s.ownVirtualIp = [&]() { return ownVip; };
        s.routeTable = [&](QList<ROUTE_INFO> &out) { out = routesTo(routes); };
        tool->setServices(s);
        // Has to exist before checkRouting is called, since a spy does not see earlier signals.
        QSignalSpy sent(tool.get(), &DiagnosisTool::sig_daemonRequest);
        QCOMPARE(tool->checkRouting(), expected);
        QCOMPARE(askedId, QStringLiteral("group-7"));
        QStringList got;
        for (const QList<QVariant> &args : sent)
            got.append(args.at(0).toString());
        QCOMPARE(got, commands);
        // The tool's own connection hands every command to the daemon client.
        QCOMPARE(daemon->commands, commands);
    }

    // Without usable members there is nothing to repair, so each row expects result 0 and no
    // command. With no current group the lookup must not even be made.
    void routeRepairWithoutGroup_data()
    {
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("lookupsExpected");
        QTest::newRow("no current group") << QString() << 200 << 0;
        QTest::newRow("lookup failing") << QStringLiteral("group-1") << 500 << 1;
        QTest::newRow("no answer") << QStringLiteral("group-1") << -1 << 1;
    }
    // Uses an answer that would lead to a command if it were accepted, and varies the group id and
    // the code around it.
    void routeRepairWithoutGroup()
    {
        QFETCH(QString, teamId);
        QFETCH(int, code);
        QFETCH(int, lookupsExpected);
        auto tool = makeTool();
        int calls = 0;
        DiagnosisTool::Services s;
        s.currentTeamId = [&]() { return teamId; };
        s.searchTeamById = [&](const QString &, QJsonObject &answer) {
            ++calls;
            // The member is online and has no route. Only the empty group id or the code other
            // than 200 can keep a command from being sent.
            answer = lookupAnswer(R"([{"ip":"10.8.0.2","memberType":0,"status":1}])");
            // Replaces the 200 that lookupAnswer put in, so the body and the returned code say the
            // same.
            answer.insert(QStringLiteral("code"), code);
            return code;
        };
        tool->setServices(s);
        QSignalSpy sent(tool.get(), &DiagnosisTool::sig_daemonRequest);
        QCOMPARE(tool->checkRouting(), 0);
        QCOMPARE(calls, lookupsExpected);
        QCOMPARE(sent.count(), 0);
    }

    // The member list may also sit under "data" instead of at the top level. The one member found
    // there has no route, hence -1 and a single command.
    void membersInsideDataAreFound()
    {
        auto tool = makeTool();
        DiagnosisTool::Services s;
        s.currentTeamId = []() { return QStringLiteral("group-1"); };
        s.searchTeamById = [](const QString &, QJsonObject &answer) {
            const QJsonObject inner = lookupAnswer(R"([{"ip":"10.8.0.2","memberType":1,"status":1}])");
            answer = QJsonObject{{QStringLiteral("code"), 200},
                                 {QStringLiteral("data"), QJsonObject{{QStringLiteral("members"), inner["members"]}}}};
            return 200;
        };
        tool->setServices(s);
        QSignalSpy sent(tool.get(), &DiagnosisTool::sig_daemonRequest);
        QCOMPARE(tool->checkRouting(), -1);
        QCOMPARE(sent.count(), 1);
    }

    // Keeps the default route reader and points it at a table in the form of Linux's
    // /proc/net/route, so the parsing and the match on the interface are tested together.
    void routesAreReadFromTheSystemTable()
    {
        // 10.8.0.2 has its host route through feth0, 10.8.0.3 only through
        // another interface, 10.8.0.4 none at all.
        const QString table = TestEnv::scratchDir(QStringLiteral("routes")) + QStringLiteral("/route");
        QVERIFY(writeText(table, "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                                 "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                 "feth0\t0200080A\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n"
                                 "eth0\t0300080A\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n"
                                 "feth0\t0000010A\t0200080A\t0003\t0\t0\t0\t0000FFFF\t0\t0\t0\n"));
        Platform::setProcNetRoutePath(table);
        auto tool = makeTool();
        // Starts from the default services and replaces just the two that would need a signed-in
        // cloud session.
        DiagnosisTool::Services s = DiagnosisTool::defaultServices();
        s.currentTeamId = []() { return QStringLiteral("group-1"); };
        s.searchTeamById = [](const QString &, QJsonObject &answer) {
            answer = lookupAnswer(
                R"([{"ip":"10.8.0.2","memberType":0,"status":1,"lan_info":[{"lan_subnet":"10.1.0.0/16"}]},)"
                R"({"ip":"10.8.0.3","memberType":1,"status":1},)"
                R"({"ip":"10.8.0.4","memberType":1,"status":1}])");
            return 200;
        };
        tool->setServices(s);
        QSignalSpy sent(tool.get(), &DiagnosisTool::sig_daemonRequest);
        const int result = tool->checkRouting();
        // Reset before the comparisons, because a failing QCOMPARE leaves the method at once and
        // later tests would go on reading this table.
        Platform::setProcNetRoutePath(QString());
        QCOMPARE(result, -1);
        QStringList got;
        for (const QList<QVariant> &args : sent)
            got.append(args.at(0).toString());
        QCOMPARE(got, (QStringList{QStringLiteral("ip route replace 10.8.0.3/32 dev feth0"),
                                   QStringLiteral("ip route replace 10.8.0.4/32 dev feth0")}));
    }

    // Keeps the default way of finding the own address: Name in zelq.conf gives node_a1, and
    // Subnet in hosts/node_a1 gives 10.8.0.9. The member with that address must then be passed
    // over together with its network.
    void ownAddressComesFromTheEngineHostFile()
    {
        const QString conf = engine->getZelqConfigPath();
        QVERIFY(writeText(conf + QStringLiteral("/zelq.conf"), "Name = node_a1\nC2pkh = 00ff\n"));
        QVERIFY(writeText(conf + QStringLiteral("/hosts/node_a1"), "Port = 655\nSubnet = 10.8.0.9\n"));
        auto tool = makeTool();
        DiagnosisTool::Services s = DiagnosisTool::defaultServices();
        s.currentTeamId = []() { return QStringLiteral("group-1"); };
        s.searchTeamById = [](const QString &, QJsonObject &answer) {
            answer = lookupAnswer(R"([{"ip":"10.8.0.9","memberType":0,"status":1,)"
                                  R"("lan_info":[{"lan_subnet":"192.168.1.0/24"}]},)"
                                  R"({"ip":"10.8.0.3","memberType":1,"status":1}])");
            return 200;
        };
        s.routeTable = [](QList<ROUTE_INFO> &out) { out.clear(); };
        tool->setServices(s);
        QSignalSpy sent(tool.get(), &DiagnosisTool::sig_daemonRequest);
        QCOMPARE(tool->checkRouting(), -1);
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("ip route replace 10.8.0.3/32 dev feth0"));
    }

    // Fixes the exact text of the commands for both systems. Linux uses replace, which also works
    // when the route exists, and a /32 prefix; the macOS host route spells the same out as netmask
    // 255.255.255.255.
    void routeCommandForms()
    {
        QCOMPARE(DiagnosisPlatform::hostRouteCommand(QStringLiteral("10.8.0.2"), Os::Linux),
                 QStringLiteral("ip route replace 10.8.0.2/32 dev feth0"));
        QCOMPARE(DiagnosisPlatform::networkRouteCommand(QStringLiteral("10.1.0.0/16"), QStringLiteral("10.8.0.2"),
                                                        Os::Linux),
                 QStringLiteral("ip route replace 10.1.0.0/16 via 10.8.0.2 dev feth0"));
        QCOMPARE(DiagnosisPlatform::hostRouteCommand(QStringLiteral("10.8.0.2"), Os::MacOS),
                 QStringLiteral("route add -net 10.8.0.2 -netmask 255.255.255.255 -interface feth0 -iface -cloning"));
        QCOMPARE(DiagnosisPlatform::networkRouteCommand(QStringLiteral("10.1.0.0/16"), QStringLiteral("10.8.0.2"),
                                                        Os::MacOS),
                 QStringLiteral("route -nv add 10.1.0.0/16 -gateway 10.8.0.2"));
    }

    // No text is both an address and a subnet: a subnet needs its prefix and an address must not
    // have one. Accepted text ends up inside a route command, so the rules are strict about
    // anything around the digits.
    void routableValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("address");
        QTest::addColumn<bool>("subnet");
        QTest::newRow("address") << "192.168.1.1" << true << false;
        QTest::newRow("zeros") << "0.0.0.0" << true << false;
        QTest::newRow("top") << "255.255.255.255" << true << false;
        QTest::newRow("part above 255") << "256.1.1.1" << false << false;
        QTest::newRow("three parts") << "1.2.3" << false << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << false << false;
        QTest::newRow("trailing dot") << "1.2.3.4." << false << false;
        // Some programs read a part with a leading zero as octal, so 010 could mean 8 there and 10
        // elsewhere; it is refused.
        QTest::newRow("leading zero") << "010.0.0.1" << false << false;
        QTest::newRow("sign") << "-1.2.3.4" << false << false;
        QTest::newRow("plus") << "+1.2.3.4" << false << false;
        QTest::newRow("blank") << " 1.2.3.4" << false << false;
        QTest::newRow("letters") << "1.2.3.4a" << false << false;
        // A regular expression that ends in a plain dollar sign would let the final line break
        // through, so this row guards against such a pattern.
        QTest::newRow("line break") << "1.2.3.4\n" << false << false;
        QTest::newRow("long part") << "0001.2.3.4" << false << false;
        // The last character is a digit to Unicode, and QChar::isDigit accepts it, so the check
        // has to be limited to 0 to 9.
        QTest::newRow("non-ascii digits") << QString::fromUtf8("1.2.3.\u0664") << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("subnet") << "10.1.0.0/16" << false << true;
        QTest::newRow("prefix 0") << "0.0.0.0/0" << false << true;
        QTest::newRow("prefix 32") << "10.1.2.3/32" << false << true;
        // One above the highest prefix of an IPv4 network; 32 in the row before is still accepted.
        QTest::newRow("prefix 33") << "10.1.0.0/33" << false << false;
        QTest::newRow("empty prefix") << "10.1.0.0/" << false << false;
        QTest::newRow("two slashes") << "10.1.0.0/16/8" << false << false;
        QTest::newRow("prefix with words") << "10.1.0.0/16 dev lo" << false << false;
        QTest::newRow("bad network") << "10.1.0/16" << false << false;
    }
    // Puts each text through both checks, so a row also proves that the wrong kind is refused.
    void routableValues()
    {
        QFETCH(QString, text);
        QFETCH(bool, address);
        QFETCH(bool, subnet);
        QCOMPARE(DiagnosisTool::isRoutableAddress(text), address);
        QCOMPARE(DiagnosisTool::isRoutableSubnet(text), subnet);
    }
};

QTEST_MAIN(TestDiagnosisTool)
#include "tst_diagnosistool.moc"
