// The client's engine control end to end: the driver (the program folder's
// Zelqnet) builds the settings store, DaemonClient and ZelqControl on its own
// thread as the main window does; DaemonClient starts the real ZelqDaemon
// through the prompt stand-in; the controller has the daemon start the
// stand-in engine, talks to it over loopback TCP and has the daemon stop or
// kill it. The engine's world is the state file of the test cloud.
//
// The daemon runs chmod, chown and ip by name (it stops the engine itself, by
// pid). Small programs of the same names come first on its PATH: they record
// each line the daemon ran and pass chmod and chown on to the system's; ip
// touches no interface, so nothing outside the test is reached. The driver's process checks see only this program folder's
// processes, so engines and daemons of other runs on the machine do not count.
#include "daemonlineprocess.h"
#include "daemontestfolder.h"
#include "enginesim.h"
#include "testcloudfixture.h"
#include "testenv.h"
#include "zipwriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

const char kOwnMac[] = "mac/1a2b3c4d"; // buildsrv01 of the demo world, member of group 880001
const char kGroup[] = "880001";

struct Reply {
    QString fun;
    QJsonValue data;
    QString type; // the variant's type name in the controller: "int", "QString", "bool", ...
    QString text() const
    {
        if (data.isArray())
            return QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact));
        if (data.isBool())
            return data.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        if (data.isDouble())
            return QString::number(data.toInt());
        return data.toString();
    }
};

QJsonArray parseArray(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

QStringList namesOf(const QJsonArray &nodes, const char *key = "name")
{
    QStringList names;
    for (const QJsonValue &v : nodes)
        names << v.toObject().value(QLatin1String(key)).toString();
    names.sort();
    return names;
}

QJsonObject groupEntry(const QJsonArray &list, const QString &id)
{
    for (const QJsonValue &v : list)
        if (v.toObject().value(QLatin1String("Name")).toString() == id)
            return v.toObject();
    return QJsonObject();
}

// Everything one run needs: the test cloud (the world), a program folder with
// the driver as Zelqnet, the driver's own data folder, and the recorders.
class EngineRig
{
public:
    std::unique_ptr<TestCloudFixture> cloud;
    std::unique_ptr<DaemonTestFolder> folder;
    std::unique_ptr<DaemonLineProcess> driver; // ends before the folder goes
    QString confDir;                           // the client's own folder
    QString engineDir;                         // the engine folder the daemon keeps for the user
    QString shimLog;
    QString promptLog;

    ~EngineRig()
    {
        if (driver) {
            driver->send("{\"cmd\":\"quit\"}");
            driver->stop();
        }
        driver.reset();
        // The daemon started the engine; it ends with the test.
        if (!engineDir.isEmpty())
            EngineSim::killEngine(engineDir);
        folder.reset();
        cloud.reset();
    }

    bool setUp(const QString &name, QString *error)
    {
        const auto fail = [error](const QString &why) {
            *error = why;
            return false;
        };
        cloud = std::make_unique<TestCloudFixture>(name + QStringLiteral("-cloud"));
        QString cloudError;
        if (!cloud->start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, &cloudError))
            return fail(QStringLiteral("test cloud: ") + cloudError);

        folder = std::make_unique<DaemonTestFolder>(name);
        if (!folder->isValid() || !folder->install(DaemonTest::testBinDir() + QStringLiteral("/zelq-enginedriver")) ||
            !folder->writeInstallation(
                {{QStringLiteral("admin_prompt"), folder->file(QStringLiteral("zelq-adminprompt"))},
                 {QStringLiteral("ca_files"), TestCloudFixture::testCaDir() + QStringLiteral("/ca.pem")}}))
            return fail(QStringLiteral("program folder"));

        const QString dataHome = folder->scratch() + QStringLiteral("/data");
        confDir = dataHome + QStringLiteral("/Zelqnet/zelq");
        if (!QDir().mkpath(confDir))
            return fail(QStringLiteral("configuration folder"));
        // The stand-in ends by itself should this test die and leave it behind.
        // A pid file left open to all, which the access lines close.
        const QJsonObject sim{
            {"port", 0}, {"world", cloud->stateFile()}, {"exitAfterMs", 60000}, {"pidFileMode", 0644}};
        engineDir = folder->engineFolder(::getuid());
        if (!folder->makeEngineFolder(::getuid()) || !EngineSim::writeSimJson(engineDir, sim) ||
            !EngineSim::writeUserInfo(confDir, QString::fromLatin1(kOwnMac)))
            return fail(QStringLiteral("engine files"));

        const QString shims = folder->scratch() + QStringLiteral("/shims");
        shimLog = folder->scratch() + QStringLiteral("/shims.log");
        if (!folder->writeCommandShims(shims, shimLog))
            return fail(QStringLiteral("shims"));

        promptLog = folder->scratch() + QStringLiteral("/prompt.log");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        // The stand-in tool the client runs finds the world there too.
        env.insert(QStringLiteral("ZELQ_STANDIN_SIM"), engineDir + QStringLiteral("/sim.json"));
        // The driver builds the update dialog, a widget that is never shown.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PATH"), shims + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("ZELQ_ADMINPROMPT_LOG"), promptLog);
        env.insert(QStringLiteral("ZELQ_ADMINPROMPT_MODE"), QStringLiteral("accept"));
        env.insert(QStringLiteral("ZELQ_ADMINPROMPT_DELAY_MS"), QStringLiteral("0"));
        // The waits shortened; the engine comes up well within the start's.
        const QJsonObject timings{{"startSettleMs", 800}, {"checkIntervalMs", 50}, {"pidFileWaitMs", 5000},
                                  {"stopCheckMs", 800},   {"restartDelayMs", 200}, {"connectWaitMs", 3000},
                                  {"answerWaitMs", 5000}};
        const QJsonObject daemonTimings{{"check", 500},          {"connect", 3000}, {"disconnect", 2000},
                                        {"reconnectPause", 200}, {"resend", 0},     {"start", 1500}};
        const QStringList args{QStringLiteral("--timings"),
                               QString::fromUtf8(QJsonDocument(timings).toJson(QJsonDocument::Compact)),
                               QStringLiteral("--daemon-timings"),
                               QString::fromUtf8(QJsonDocument(daemonTimings).toJson(QJsonDocument::Compact)),
                               QStringLiteral("--process-view"),
                               folder->scratch() + QStringLiteral("/processes")};
        driver = std::make_unique<DaemonLineProcess>();
        if (!driver->start(folder->file(QStringLiteral("Zelqnet")), args, env, folder->scratch()))
            return fail(QStringLiteral("driver did not start"));

        // Keys and zelq.conf, as at sign-in.
        send(QJsonObject{{"cmd", "prepareEngine"}});
        const QJsonObject prepared =
            QJsonDocument::fromJson(driver->waitForLine("@prepared ", 30000).mid(10).toUtf8()).object();
        if (!prepared.value(QLatin1String("keys")).toBool() ||
            prepared.value(QLatin1String("confDir")).toString() != confDir)
            return fail(QStringLiteral("engine keys"));
        if (!QTest::qWaitFor([this] { return !confValue("C2pkh").isEmpty(); }, 30000))
            return fail(QStringLiteral("zelqcli init wrote no C2pkh"));

        if (!command(QJsonObject{{"cmd", "startDaemon"}}) || !driver->waitSeen(QStringLiteral("@connected"), 30000))
            return fail(QStringLiteral("daemon not connected"));
        return true;
    }

    void send(const QJsonObject &object) { driver->send(QJsonDocument(object).toJson(QJsonDocument::Compact)); }
    bool command(const QJsonObject &object)
    {
        send(object);
        return !driver->waitForLine(QStringLiteral("@done ") + object.value(QLatin1String("cmd")).toString()).isNull();
    }
    void request(const QString &fun, const QJsonValue &params = QJsonValue())
    {
        QJsonObject r{{"fun", fun}};
        if (!params.isUndefined() && !params.isNull())
            r.insert(QStringLiteral("params"), params);
        send(r);
    }
    bool advanceClock(int ms) { return command(QJsonObject{{"cmd", "advanceClock"}, {"ms", ms}}); }

    QList<Reply> replies() const
    {
        QList<Reply> out;
        for (const QString &line : driver->lines()) {
            if (!line.startsWith(QLatin1String("@reply ")))
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line.mid(7).toUtf8()).object();
            out << Reply{o.value(QLatin1String("fun")).toString(), o.value(QLatin1String("data")),
                         o.value(QLatin1String("type")).toString()};
        }
        return out;
    }
    QList<Reply> of(const QString &fun) const
    {
        QList<Reply> out;
        for (const Reply &r : replies())
            if (r.fun == fun)
                out << r;
        return out;
    }
    int count(const QString &fun) const { return of(fun).size(); }
    bool waitFor(const QString &fun, int n, int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return count(fun) >= n; }, timeoutMs);
    }
    // Sends the request and returns the next reply of that name.
    Reply ask(const QString &fun, const QString &request, const QJsonValue &params = QJsonValue())
    {
        const int before = count(fun);
        this->request(request, params);
        if (!waitFor(fun, before + 1))
            return Reply{QStringLiteral("<none>"), QJsonValue(), QString()};
        return of(fun).at(before);
    }
    // The replies from index `from` on, as "fun=data".
    QStringList timeline(int from) const
    {
        QStringList out;
        const QList<Reply> all = replies();
        for (int i = from; i < all.size(); ++i)
            out << all.at(i).fun + QLatin1Char('=') + all.at(i).text();
        return out;
    }

    QStringList daemonLines() const
    {
        QStringList out;
        for (const QString &line : driver->lines())
            if (line.startsWith(QLatin1String("@daemon ")))
                out << QJsonDocument::fromJson(line.mid(8).toUtf8()).array().at(0).toString();
        return out;
    }
    QStringList shimRecords() const { return DaemonTestFolder::shimRecords(shimLog); }
    int prompts() const
    {
        QFile f(promptLog);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    }

    QJsonObject info()
    {
        send(QJsonObject{{"cmd", "info"}});
        const QString line = driver->waitForLine(QStringLiteral("@info "));
        driver->waitForLine(QStringLiteral("@done info"));
        return QJsonDocument::fromJson(line.mid(6).toUtf8()).object();
    }
    QJsonObject engine(const QJsonObject &cmd) { return EngineSim::command(engineDir, cmd); }
    bool emitEvent(const QString &line)
    {
        return engine(QJsonObject{{"cmd", "event"}, {"line", line}}).value(QLatin1String("ok")).toBool();
    }

    QString pidFile() const { return engineDir + QStringLiteral("/zelq.pid"); }
    QString confValue(const char *key) const
    {
        QFile f(confDir + QStringLiteral("/zelq.conf"));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith(key))
                return QString::fromUtf8(line.mid(line.indexOf('=') + 1)).trimmed();
        return QString();
    }
    QString launchLine() const
    {
        return QStringLiteral("\"%1\" -c \"%2\" --pidfile=\"%2/zelq.pid\" -D -d 2")
            .arg(folder->file(QStringLiteral("zelqd")), engineDir);
    }
    // The engine the pid file names, once that process runs the folder's engine.
    EngineSim::PidFile waitForEngine(qint64 notPid = 0, int timeoutMs = 30000)
    {
        EngineSim::PidFile pid;
        // A time-out shows in the returned file.
        (void)QTest::qWaitFor(
            [&] {
                pid = EngineSim::readPidFile(pidFile());
                return pid.ok && pid.pid != notPid &&
                       QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid.pid)) ==
                           folder->file(QStringLiteral("zelqd"));
            },
            timeoutMs);
        return pid;
    }
    // Starts the engine and waits until it runs and its access lines ran.
    bool startEngine(EngineSim::PidFile *pid, qint64 notPid = 0)
    {
        const int starts = count(QStringLiteral("start"));
        request(QStringLiteral("start"));
        if (!waitFor(QStringLiteral("start"), starts + 1))
            return false;
        *pid = waitForEngine(notPid);
        if (!pid->ok || pid->pid == notPid)
            return false;
        // One access line per launch.
        return QTest::qWaitFor(
            [this] {
                const QStringList lines = daemonLines();
                int launches = 0, chowns = 0;
                for (const QString &line : lines) {
                    launches += line == launchLine() ? 1 : 0;
                    chowns += line.startsWith(QLatin1String("zelq-own ")) ? 1 : 0;
                }
                return chowns >= launches;
            },
            5000);
    }
};

} // namespace

class TestEngineE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::isolateDataHome(QStringLiteral("tst_enginee2e")); }

    // Sign-in's files, the daemon through the prompt, the engine through the
    // daemon, every answer of a group session, the events, a clean stop.
    void groupSessionFromStartToStop()
    {
        EngineRig rig;
        QString error;
        QVERIFY2(rig.setUp(QStringLiteral("enginee2e-session"), &error), qPrintable(error));
        QCOMPARE(rig.prompts(), 1);
        QCOMPARE(rig.folder->daemonPids().size(), 1);

        // The node name and address come from the cloud's world.
        QJsonObject info = rig.info();
        QCOMPARE(info.value(QLatin1String("name")).toString(), QStringLiteral("buildsrv01"));
        QCOMPARE(info.value(QLatin1String("mySelf")).toString(), QStringLiteral("buildsrv01"));
        QVERIFY(!info.value(QLatin1String("vip")).toString().isEmpty());

        // No engine yet.
        QCOMPARE(rig.ask("is_connected", "is_connected").text(), QStringLiteral("false"));

        // Start: the launch line goes through the daemon, which starts the engine.
        EngineSim::PidFile pid;
        QVERIFY(rig.startEngine(&pid));
        const Reply start = rig.of("start").first();
        QCOMPARE(start.type, QStringLiteral("int"));
        QCOMPARE(start.text(), QStringLiteral("0"));
        // The client's configuration is proposed first; the daemon copies
        // it into the engine folder it keeps, where the engine then runs.
        QCOMPARE(rig.daemonLines().value(0), QStringLiteral("zelq-config \"%1\"").arg(rig.confDir));
        QCOMPARE(rig.daemonLines().value(1), rig.launchLine());
        QFile engineConf(rig.engineDir + QStringLiteral("/zelq.conf"));
        QVERIFY(engineConf.open(QIODevice::ReadOnly));
        QVERIFY(engineConf.readAll().contains("Name = buildsrv01"));
        QCOMPARE(QFileInfo(engineConf).ownerId(), 0u);
        QCOMPARE(EngineSim::launchedArgv(rig.engineDir),
                 QStringList{rig.folder->file(QStringLiteral("zelqd"))} + EngineSim::launchArguments(rig.engineDir));

        // The access line comes once the pid file is there, and the daemon
        // ran it itself: the file stays closed to others and belongs to the
        // client's user.
        const QString ownLine = QStringLiteral("zelq-own %1 600 \"%2\"").arg(::getuid()).arg(rig.pidFile());
        QTRY_VERIFY_WITH_TIMEOUT(rig.daemonLines().contains(ownLine) && rig.daemonLines().size() >= 3, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(rig.pidFile()).permissions() &
                                      ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                                  QFile::ReadOwner | QFile::WriteOwner, 30000);
        QCOMPARE(QFileInfo(rig.pidFile()).ownerId(), uint(::getuid()));
        info = rig.info();
        QVERIFY(info.value(QLatin1String("pidFileRead")).toBool());
        QCOMPARE(info.value(QLatin1String("pidFile")).toString().toLatin1(), pid.text);

        // The group list: the machine is a member of the group, not connected.
        const Reply list = rig.ask("zelqlist_json", "getZelqList");
        QCOMPARE(list.type, QStringLiteral("QString"));
        QCOMPARE(groupEntry(parseArray(list.text()), kGroup).value(QLatin1String("Status")).toInt(), 0);
        // The controller read the pid file: right cookie, subscription, request.
        QCOMPARE(EngineSim::requests(rig.engineDir).mid(0, 3),
                 (QStringList{"0 ^<cookie> 0", "18 19", "18 25 list_json"}));

        // Connect: connected at once, and zelq.connect lists the group.
        QCOMPARE(rig.ask("connect", "connect_zelq", kGroup).text(), QStringLiteral("-3"));
        // zelq.connect is written right after the answer was read.
        QTRY_COMPARE_WITH_TIMEOUT(rig.info().value(QLatin1String("connect")).toArray(), QJsonArray{kGroup}, 30000);
        QFile connectFile(rig.engineDir + QStringLiteral("/zelq.connect"));
        QVERIFY(connectFile.open(QIODevice::ReadOnly));
        QCOMPARE(connectFile.readAll(), QByteArray("880001\n"));
        connectFile.close();
        QCOMPARE(groupEntry(parseArray(rig.ask("zelqlist_json", "getZelqList").text()), kGroup)
                     .value(QLatin1String("Status"))
                     .toInt(),
                 1);

        // A second start while the engine runs launches nothing.
        const int launchesBefore = rig.daemonLines().count(rig.launchLine());
        QCOMPARE(rig.ask("start", "start").text(), QStringLiteral("0"));
        QCOMPARE(rig.daemonLines().count(rig.launchLine()), launchesBefore);
        QCOMPARE(EngineSim::readPidFile(rig.pidFile()).pid, pid.pid);

        // Traffic: every node of the group, the reachable online members, the relays.
        const int onlineBefore = rig.count("getTraffic_online");
        const Reply traffic = rig.ask("getTraffic", "getTraffic2", kGroup);
        QVERIFY(rig.waitFor("getTraffic_online", onlineBefore + 1));
        QCOMPARE(traffic.type, QStringLiteral("QJsonArray"));
        QCOMPARE(namesOf(traffic.data.toArray()),
                 (QStringList{"buildsrv01", "nasbox", "opslaptop", "ovr_east_01", "ovr_west_01"}));
        QCOMPARE(namesOf(rig.of("getTraffic_online").at(onlineBefore).data.toArray()),
                 (QStringList{"buildsrv01", "opslaptop"}));
        QCOMPARE(namesOf(rig.info().value(QLatin1String("ovrList")).toArray()),
                 (QStringList{"ovr_east_01", "ovr_west_01"}));

        // Node information of the own node and of the relay.
        const QString own = rig.ask("getNodeInfo", "getNodeInfo", "myself").text();
        QVERIFY2(own.startsWith(QStringLiteral("18 3 buildsrv01 ")), qPrintable(own));
        QVERIFY(own.split(QLatin1Char(' ')).size() >= 28);
        const QStringList relay = rig.ask("getNodeInfo", "getNodeInfo", "ovr_east_01").text().split(QLatin1Char(' '));
        QCOMPARE(relay.value(2), QStringLiteral("ovr_east_01"));
        QVERIFY(relay.value(11).toUInt(nullptr, 16) & 0x20); // reachable
        QCOMPARE(relay.value(19), QStringLiteral("18000"));

        // Edges, the UDP list, sync, the running check.
        const Reply edges = rig.ask("dump_udges_json", "dump_udges_json", kGroup);
        QCOMPARE(namesOf(parseArray(edges.text()), "to_name"), (QStringList{"buildsrv01", "opslaptop"}));
        const Reply udpds = rig.ask("getUdpds", "getUdpds");
        QCOMPARE(udpds.type, QStringLiteral("QStringList"));
        QCOMPARE(udpds.data.toArray(), QJsonArray{"ovr_east_01:10.250.0.1"});
        QCOMPARE(rig.ask("sync", "sync_zelq").text(), QStringLiteral("0"));
        const Reply running = rig.ask("is_connected", "is_connected");
        QCOMPARE(running.type, QStringLiteral("bool"));
        QCOMPARE(running.text(), QStringLiteral("true"));

        // Events. The controller's clock moves ahead of its throttles; a sync
        // request behind an event shows that the event has been read.
        const auto eventThenSync = [&rig](const QString &line) {
            return rig.emitEvent(line) && rig.ask("sync", "sync_zelq").text() == QLatin1String("0");
        };
        int notes = rig.count("statusNotify");
        QVERIFY(rig.advanceClock(3000));
        QVERIFY(eventThenSync(QStringLiteral("18 19 gateway connect 880001")));
        QCOMPARE(rig.count("statusNotify"), notes + 1);
        QCOMPARE(rig.of("statusNotify").last().text(), QStringLiteral("880001"));
        // Within 3 s of the last one: none.
        QVERIFY(eventThenSync(QStringLiteral("18 19 gateway disconnect 880001")));
        QCOMPARE(rig.count("statusNotify"), notes + 1);

        // A host-up of a relay of role OVC: a note and its node information,
        // asked from inside the reader.
        const int nodeInfos = rig.count("getNodeInfo");
        QVERIFY(rig.advanceClock(2000));
        QVERIFY(rig.emitEvent(QStringLiteral("18 19 OVC host-up ovr_east_01")));
        QVERIFY(rig.waitFor("statusNotify", notes + 2));
        QCOMPARE(rig.of("statusNotify").last().text(), QStringLiteral("ovr_east_01"));
        QVERIFY(rig.waitFor("getNodeInfo", nodeInfos + 1));
        QVERIFY(rig.of("getNodeInfo").last().text().startsWith(QStringLiteral("18 3 ovr_east_01 ")));

        // A member's host-up with a current group: the traffic, asked from
        // inside the reader.
        const int traffics = rig.count("getTraffic");
        QVERIFY(rig.command(QJsonObject{{"cmd", "setCurrentGroupId"}, {"id", kGroup}}));
        QVERIFY(rig.advanceClock(4000));
        QVERIFY(rig.emitEvent(QStringLiteral("18 19 client host-up opslaptop")));
        QVERIFY(rig.waitFor("getTraffic", traffics + 1));
        QCOMPARE(rig.of("getTraffic").last().data.toArray().size(), 5);
        QVERIFY(rig.waitFor("getTraffic_online", onlineBefore + 2));

        // Bad data from a relay the controller was told about: "pubsub", then
        // not again within 30 s, and never for another node.
        QVERIFY(rig.command(QJsonObject{{"cmd", "setVPNServer"}, {"servers", QJsonArray{"ovr_east_01"}}}));
        QVERIFY(rig.advanceClock(31000));
        QVERIFY(eventThenSync(QStringLiteral("18 19 client bogus-data opslaptop")));
        QCOMPARE(rig.count("pubsub"), 0);
        QVERIFY(eventThenSync(QStringLiteral("18 19 OVR bogus-data ovr_east_01")));
        QCOMPARE(rig.count("pubsub"), 1);
        QCOMPARE(rig.of("pubsub").first().text(), QStringLiteral("bogus-data"));
        QVERIFY(eventThenSync(QStringLiteral("18 19 OVR bogus-data ovr_east_01")));
        QCOMPARE(rig.count("pubsub"), 1);

        // Disconnect: done, zelq.connect no longer lists it, the engine's own
        // disconnect event is a note (the last one is long ago on the clock).
        notes = rig.count("statusNotify");
        const int disconnectAt = rig.replies().size();
        QCOMPARE(rig.ask("disconnect", "disconnect_zelq", kGroup).text(), QStringLiteral("-3"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.info().value(QLatin1String("connect")).toArray(), QJsonArray(), 30000);
        QVERIFY(rig.waitFor("statusNotify", notes + 1));
        QVERIFY(rig.timeline(disconnectAt).contains(QStringLiteral("statusNotify=880001")));
        QCOMPARE(groupEntry(parseArray(rig.ask("zelqlist_json", "getZelqList").text()), kGroup)
                     .value(QLatin1String("Status"))
                     .toInt(),
                 0);

        // Stop: 0 at once, then "1": the engine ended by itself, nothing killed.
        const int stopAt = rig.replies().size();
        rig.request(QStringLiteral("stop"));
        rig.request(QStringLiteral("is_connected"));
        QVERIFY(rig.waitFor("stop", 2, 30000));
        const QList<Reply> stops = rig.of("stop");
        QCOMPARE(stops.at(0).type, QStringLiteral("int"));
        QCOMPARE(stops.at(0).text(), QStringLiteral("0"));
        QCOMPARE(stops.at(1).type, QStringLiteral("QString"));
        QCOMPARE(stops.at(1).text(), QStringLiteral("1"));
        QCOMPARE(rig.timeline(stopAt), (QStringList{"stop=0", "is_connected=false", "stop=1"}));
        QVERIFY(EngineSim::requests(rig.engineDir).contains(QStringLiteral("18 0")));
        QVERIFY(!EngineSim::isEngineProcess(pid.pid));
        QVERIFY(!QFile::exists(rig.pidFile()));
        for (const QString &line : rig.daemonLines())
            QVERIFY2(!line.startsWith(QLatin1String("zelq-stop")), qPrintable(line));
        QCOMPARE(rig.ask("is_connected", "is_connected").text(), QStringLiteral("false"));

        // Every reply name this session can produce came.
        QSet<QString> names;
        for (const Reply &r : rig.replies())
            names.insert(r.fun);
        for (const char *name :
             {"start", "stop", "is_connected", "getTraffic", "getTraffic_online", "getNodeInfo", "statusNotify",
              "pubsub", "getUdpds", "dump_udges_json", "connect", "disconnect", "sync", "zelqlist_json"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
        QCOMPARE(rig.prompts(), 1);
    }

    void stopWithoutEndIsKilled_data()
    {
        QTest::addColumn<bool>("engineReached");
        QTest::newRow("engine ignores the stop request") << true;
        QTest::newRow("no request reached the engine") << false;
    }

    // A stop that does not end the engine: 1.5 s later (shortened) the daemon
    // kills this installation's engine and the second answer is "2"; the next start brings a
    // new engine.
    void stopWithoutEndIsKilled()
    {
        QFETCH(bool, engineReached);
        EngineRig rig;
        QString error;
        QVERIFY2(rig.setUp(QStringLiteral("enginee2e-kill"), &error), qPrintable(error));
        EngineSim::PidFile pid;
        QVERIFY(rig.startEngine(&pid));
        if (engineReached) {
            QCOMPARE(rig.ask("sync", "sync_zelq").text(), QStringLiteral("0"));
            QVERIFY(rig.engine(QJsonObject{{"cmd", "set"}, {"knobs", QJsonObject{{"ignoreStop", true}}}})
                        .value(QLatin1String("ok"))
                        .toBool());
        }

        const int stopAt = rig.replies().size();
        const int daemonAt = rig.daemonLines().size();
        rig.request(QStringLiteral("stop"));
        QVERIFY(rig.waitFor("stop", 2, 30000));
        QCOMPARE(rig.timeline(stopAt), (QStringList{"stop=0", "stop=2"}));
        QCOMPARE(rig.of("stop").at(1).type, QStringLiteral("QString"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.daemonLines().mid(daemonAt),
                                  (QStringList{"zelq-stop engine", "ip link delete feth0", "ip link delete feth5000"}),
                                  30000);
        // The daemon stops the engine itself, by its pid: no killall by name runs.
        QVERIFY(!rig.shimRecords().join(QLatin1Char('\n')).contains(QStringLiteral("killall")));
        QTRY_VERIFY_WITH_TIMEOUT(!EngineSim::isEngineProcess(pid.pid), 30000);
        QCOMPARE(EngineSim::requests(rig.engineDir).contains(QStringLiteral("18 0")), engineReached);
        if (!engineReached)
            QCOMPARE(EngineSim::requests(rig.engineDir), QStringList());

        // Killed, the engine left its pid file; the next start runs a new one
        // with a new cookie, and the controller talks to it.
        EngineSim::PidFile next;
        QVERIFY(rig.startEngine(&next, pid.pid));
        QVERIFY(next.cookie != pid.cookie);
        QCOMPARE(rig.ask("sync", "sync_zelq").text(), QStringLiteral("0"));
        QVERIFY(!EngineSim::requests(rig.engineDir).contains(QStringLiteral("0 ^<wrong-cookie> 0")));
    }

    // An engine package newer than the installed engine: downloaded, its
    // digests and its publisher's signature checked, the running engine
    // stopped, the old programs set aside and the new ones put in place
    // through the real daemon, and the new engine started and recorded. A
    // package that is not exactly the two programs, does not match a digest,
    // or is not signed by the trusted key installs nothing and the old engine
    // runs on; one whose engine does not start is rolled back and the old
    // engine runs again; an older release, signed or not, is not downloaded.
    void engineUpdateThroughTheDaemon_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("signature"); // how the cloud serves <package>.sig
        QTest::addColumn<QString>("outcome");   // installed, refused (not downloaded), failed (not installed),
                                                // rolledBack, ignored (older)
        QTest::newRow("new engine") << "good"
                                    << "good"
                                    << "installed";
        QTest::newRow("link member") << "link"
                                     << "good"
                                     << "failed";
        QTest::newRow("unexpected member") << "unexpected"
                                           << "good"
                                           << "failed";
        QTest::newRow("bad MD5") << "badmd5"
                                 << "good"
                                 << "refused";
        QTest::newRow("right MD5, bad SHA-256") << "badsha"
                                                << "good"
                                                << "refused";
        QTest::newRow("unsigned") << "good"
                                  << "missing"
                                  << "refused";
        QTest::newRow("wrong signature") << "good"
                                         << "wrong"
                                         << "refused";
        QTest::newRow("foreign key") << "good"
                                     << "foreign"
                                     << "refused";
        QTest::newRow("truncated signature") << "good"
                                             << "truncated"
                                             << "refused";
        // The publisher's good signature of this package, but as another
        // release: an older build announced as newer, or signed as the
        // installer.
        QTest::newRow("signed as another version") << "good"
                                                   << "replay-older"
                                                   << "refused";
        QTest::newRow("older signed package announced as newer") << "good"
                                                                 << "replay-version"
                                                                 << "refused";
        QTest::newRow("signed as the installer") << "good"
                                                 << "replay-kind"
                                                 << "refused";
        QTest::newRow("engine does not start") << "broken"
                                               << "good"
                                               << "rolledBack";
        QTest::newRow("engine cannot be executed") << "unrunnable"
                                                   << "good"
                                                   << "rolledBack";
        QTest::newRow("older release") << "older"
                                       << "good"
                                       << "ignored";
    }
    void engineUpdateThroughTheDaemon()
    {
        QFETCH(QString, package);
        QFETCH(QString, signature);
        QFETCH(QString, outcome);
        const bool broken = package == QLatin1String("broken");
        // Root's and executable once installed, and no program the system can run.
        const bool unrunnable = package == QLatin1String("unrunnable");
        const bool replay = signature.startsWith(QLatin1String("replay"));
        const QString next = package == QLatin1String("older") ? QStringLiteral("132_g5e1f2a3b")
                             : broken || unrunnable            ? QStringLiteral("135_g0badc0de") // zelqd-broken
                             : signature == QLatin1String("replay-version")
                                 ? QStringLiteral("140_g5e1f2a3b")  // announced; signed as 134
                                 : QStringLiteral("134_g5e1f2a3b"); // zelqd-next
        EngineRig rig;
        QString error;
        QVERIFY2(rig.setUp(QStringLiteral("enginee2e-update-") + package + QLatin1Char('-') + signature, &error),
                 qPrintable(error));
        EngineSim::PidFile pid;
        QVERIFY(rig.startEngine(&pid));

        const auto content = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QString app = rig.folder->file(QString());
        const QString enginePath = rig.folder->file(QStringLiteral("zelqd"));
        const QByteArray oldEngine = content(enginePath);
        const QByteArray newEngine = unrunnable
                                         ? QByteArray("not a program\n")
                                         : content(DaemonTest::testBinDir() + (broken ? QStringLiteral("/zelqd-broken")
                                                                                      : QStringLiteral("/zelqd-next")));
        const QByteArray cli = content(TestEnv::binDir() + QStringLiteral("/zelqcli"));
        QVERIFY(!oldEngine.isEmpty() && !newEngine.isEmpty() && !cli.isEmpty());
        ZipWriter zip;
        zip.file(QStringLiteral("zelqd"), newEngine);
        if (package == QLatin1String("link"))
            zip.link(QStringLiteral("zelqcli"), rig.folder->file(QStringLiteral("ZelqDaemon")));
        else
            zip.file(QStringLiteral("zelqcli"), cli);
        if (package == QLatin1String("unexpected"))
            zip.file(QStringLiteral("ZelqDaemon"), newEngine);
        const QString packages = rig.folder->scratch() + QStringLiteral("/packages");
        QVERIFY(QDir().mkpath(packages));
        QVERIFY(zip.write(packages + QStringLiteral("/zelqd-134.zip")));
        // The cloud computes what is left empty from the file: the MD5 and
        // the SHA-256 are right unless a case makes one wrong.
        QJsonObject world = rig.cloud->cloud().world();
        QJsonObject release{
            {"kind", 1},
            {"version", next},
            {"file", "zelqd-134.zip"},
            {"checksum", package == QLatin1String("badmd5") ? QString(32, QLatin1Char('0')) : QString()},
            {"sha256", package == QLatin1String("badsha") ? QString(64, QLatin1Char('a')) : QString()},
            {"signature", replay ? QStringLiteral("replay") : signature},
            {"dependVersion", "1.1.0.10"}};
        if (signature == QLatin1String("replay-version"))
            release.insert(QStringLiteral("signed_version"), QStringLiteral("134_g5e1f2a3b"));
        if (signature == QLatin1String("replay-older"))
            release.insert(QStringLiteral("signed_version"), QStringLiteral("120_g5e1f2a3b"));
        if (signature == QLatin1String("replay-kind"))
            release.insert(QStringLiteral("signed_kind"), 0);
        world.insert(QStringLiteral("releases"), QJsonArray{release});
        world.insert(QStringLiteral("packagesDir"), packages);
        rig.cloud->cloud().setWorld(world);

        QVERIFY(
            rig.command(QJsonObject{{"cmd", "setting"}, {"key", "seed_server"}, {"value", rig.cloud->hostAndPort()}}));
        QVERIFY(rig.command(QJsonObject{{"cmd", "update"}, {"login", true}}));
        QVERIFY(rig.command(QJsonObject{{"cmd", "checkUpdate"}}));
        const auto setting = [&rig](const char *key) {
            rig.send(QJsonObject{{"cmd", "setting"}, {"key", key}});
            return QJsonDocument::fromJson(rig.driver->waitForLine(QStringLiteral("@setting ")).mid(9).toUtf8())
                .object()
                .value(QLatin1String("value"))
                .toString();
        };
        const QString zipInData = rig.folder->scratch() + QStringLiteral("/data/Zelqnet/zelqd_install.zip");
        const auto packageGets = [&rig](const char *suffix) {
            return rig.cloud->cloud()
                .requestsTo(QStringLiteral("/packages/zelqd-134.zip") + QLatin1String(suffix))
                .size();
        };
        const auto leftBeside = [&app] {
            return QDir(app).entryList({QStringLiteral("*.previous"), QStringLiteral("*.new"), QStringLiteral(".*")},
                                       QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        // A release that failed is not tried again: another check downloads
        // nothing, while the cloud still offers it.
        const auto notRetried = [&rig, &packageGets] {
            const int before = packageGets("");
            const int checks = rig.driver->countLines(QStringLiteral("@checked "));
            if (!rig.command(QJsonObject{{"cmd", "checkUpdate"}}))
                return false;
            if (!QTest::qWaitFor([&] { return rig.driver->countLines(QStringLiteral("@checked ")) > checks; }, 30000))
                return false;
            QTest::qWait(300);
            return packageGets("") == before && rig.driver->countLines(QStringLiteral("@downloaded ")) == 1;
        };

        if (outcome == QLatin1String("ignored")) {
            QVERIFY(rig.driver->waitSeen(QStringLiteral("@checked "), 30000));
            // The answer was acted on, and no download or installation began.
            QVERIFY(rig.driver->seen(QStringLiteral("@checked false idle")));
            QCOMPARE(packageGets(""), 0);
            QVERIFY(!rig.driver->seen(QStringLiteral("@downloaded ")));
            QCOMPARE(rig.count(QStringLiteral("stop")), 0);
            QVERIFY(EngineSim::isEngineProcess(pid.pid));
            QCOMPARE(setting("zelqd_version"), QString());
            return;
        }

        QVERIFY(rig.driver->waitSeen(QStringLiteral("@downloaded "), 30000));
        if (outcome == QLatin1String("refused")) {
            QVERIFY(rig.driver->seen(QStringLiteral("@downloaded false")));
            // A package with a bad digest is refused before its signature is
            // asked for; every other refusal comes from the signature.
            QCOMPARE(packageGets(".sig"), package.startsWith(QLatin1String("bad")) ? 0 : 1);
            // Nothing was stopped or installed, and the package is gone.
            QCOMPARE(rig.count(QStringLiteral("stop")), 0);
            QVERIFY(!rig.driver->seen(QStringLiteral("@update ")));
            QVERIFY(!rig.driver->seen(QStringLiteral("@installed ")));
            QVERIFY(EngineSim::isEngineProcess(pid.pid));
            QVERIFY(!QFile::exists(zipInData));
            QCOMPARE(content(enginePath), oldEngine);
            QCOMPARE(setting("zelqd_version"), QString());
            // A signature refusal is remembered; a damaged download is tried
            // again at the next check.
            if (!package.startsWith(QLatin1String("bad")))
                QVERIFY(notRetried());
            return;
        }
        QVERIFY(rig.driver->seen(QStringLiteral("@downloaded true")));
        QCOMPARE(packageGets(".sig"), 1);
        QVERIFY(rig.driver->waitSeen(QStringLiteral("@installed "), 60000));
        const bool installed = outcome == QLatin1String("installed");
        QCOMPARE(rig.driver->seen(QStringLiteral("@installed true")), installed);
        // The old engine was stopped first; a fresh one runs afterwards: the
        // new one, or the old one again.
        QVERIFY(rig.count(QStringLiteral("stop")) >= 1);
        const EngineSim::PidFile after = rig.waitForEngine(pid.pid, 30000);
        QVERIFY(after.ok);
        QVERIFY(after.pid != pid.pid);
        QCOMPARE(content(enginePath) == newEngine, installed);
        QCOMPARE(content(enginePath) == oldEngine, !installed);
        QCOMPARE(content(rig.folder->file(QStringLiteral("zelqcli"))), cli);
        QCOMPARE(setting("zelqd_version"), installed ? next : QString());
        QTRY_COMPARE_WITH_TIMEOUT(leftBeside(), QStringList(), 30000);
        QVERIFY(QFileInfo(enginePath).permissions().testFlag(QFileDevice::ExeOther));

        QStringList updateLines;
        for (const QString &line : rig.driver->lines())
            if (line.startsWith(QLatin1String("@update ")))
                updateLines << QJsonDocument::fromJson(line.mid(8).toUtf8()).array().at(0).toString();
        // The one hand-over line: the package and its signature as the
        // client verified them, in a staging folder of its own, and the
        // signed version; then the outcome.
        const auto handOver = [&updateLines, &next] {
            if (updateLines.isEmpty())
                return false;
            const QStringList w = QProcess::splitCommand(updateLines.first());
            return w.size() == 4 && w.at(0) == QLatin1String("zelq-install-engine") &&
                   w.at(1).contains(QLatin1String("/zelqd-staging-")) && w.at(2) == w.at(1) + QStringLiteral(".sig") &&
                   w.at(3) == next;
        };
        const QString record = rig.folder->file(QStringLiteral("zelqd-installed.version"));
        if (installed) {
            QProcess version;
            version.start(enginePath, {QStringLiteral("--version")});
            QVERIFY(version.waitForFinished(30000));
            QVERIFY(version.readAllStandardOutput().contains(next.toUtf8()));
            QVERIFY2(handOver(), qPrintable(updateLines.join('\n')));
            QCOMPARE(updateLines.mid(1), QStringList{QStringLiteral("zelq-engine-outcome good")});
            // The daemon's own record of what it installed, root's.
            QCOMPARE(content(record), next.toUtf8() + '\n');
            QCOMPARE(QFileInfo(record).ownerId(), uint(0));
        } else if (outcome == QLatin1String("rolledBack")) {
            // The new engine was started once and ended (one that cannot be
            // executed fails its version check before); the old programs came back.
            QVERIFY(rig.daemonLines().count(rig.launchLine()) >= (unrunnable ? 2 : 3));
            QVERIFY2(handOver(), qPrintable(updateLines.join('\n')));
            QCOMPARE(updateLines.mid(1), QStringList{QStringLiteral("zelq-engine-outcome failed")});
            QVERIFY(!QFile::exists(record));
            QVERIFY(notRetried());
        } else {
            // Nothing of a refused package reached the daemon.
            QCOMPARE(updateLines, QStringList());
            QVERIFY(QFileInfo(rig.folder->file(QStringLiteral("ZelqDaemon"))).isFile());
            QVERIFY(notRetried());
        }
    }

    // A zelqd that cannot be executed: the daemon refuses its start line
    // and says why, and the controller answers that the engine was not
    // started. Nothing runs, and no later line of that launch comes.
    void engineThatCannotRunIsNotStarted()
    {
        EngineRig rig;
        QString error;
        QVERIFY2(rig.setUp(QStringLiteral("enginee2e-cannot-run"), &error), qPrintable(error));
        const QString engine = rig.folder->file(QStringLiteral("zelqd"));
        QVERIFY(QFile::remove(engine)); // a hard link of the build's program
        {
            QFile f(engine);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("not a program\n") > 0);
        }
        QVERIFY(QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther));

        rig.request(QStringLiteral("start"));
        QVERIFY(rig.waitFor("start_refused", 1));
        const QString reason = rig.of("start_refused").first().text();
        QVERIFY2(
            reason ==
                QStringLiteral("engine start: %1 could not be started: no program this system can run").arg(engine),
            qPrintable(reason));
        QCOMPARE(rig.count("config_refused"), 0);
        QCOMPARE(rig.daemonLines().count(rig.launchLine()), 1);
        QFile log(rig.folder->file(QStringLiteral("ZelqDaemon.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains(("line refused, nothing run: " + reason).toUtf8()));
        QVERIFY(DaemonTest::pidsRunning(engine).isEmpty());
        QVERIFY(!QFile::exists(rig.pidFile()));
        QCOMPARE(rig.ask("is_connected", "is_connected").text(), QStringLiteral("false"));
    }

    // Restart without an engine is a start; with one, it is a stop and a
    // start of a new engine, which joins the groups of zelq.connect again.
    void restartBringsUpAFreshEngine()
    {
        EngineRig rig;
        QString error;
        QVERIFY2(rig.setUp(QStringLiteral("enginee2e-restart"), &error), qPrintable(error));

        rig.request(QStringLiteral("restart"));
        QVERIFY(rig.waitFor("start", 1));
        QCOMPARE(rig.timeline(0), QStringList{"start=0"});
        const EngineSim::PidFile first = rig.waitForEngine();
        QVERIFY(first.ok);
        QCOMPARE(rig.ask("connect", "connect_zelq", kGroup).text(), QStringLiteral("-3"));

        const int from = rig.replies().size();
        rig.request(QStringLiteral("restart"));
        QVERIFY(rig.waitFor("start", 2, 30000));
        QCOMPARE(rig.timeline(from), (QStringList{"stop=0", "stop=1", "start=0"}));
        QCOMPARE(rig.daemonLines().count(rig.launchLine()), 2);
        const EngineSim::PidFile second = rig.waitForEngine(first.pid);
        QVERIFY(second.ok);
        QVERIFY(second.cookie != first.cookie);
        QVERIFY(!EngineSim::isEngineProcess(first.pid));

        // The first request connects to the new engine; with the note throttle
        // passed, the new connection is a note of the current group.
        QVERIFY(rig.command(QJsonObject{{"cmd", "setCurrentGroupId"}, {"id", kGroup}}));
        QVERIFY(rig.advanceClock(3000));
        const int notes = rig.count("statusNotify");
        const QJsonArray list = parseArray(rig.ask("zelqlist_json", "getZelqList").text());
        QCOMPARE(groupEntry(list, kGroup).value(QLatin1String("Status")).toInt(), 1);
        QVERIFY(rig.waitFor("statusNotify", notes + 1));
        QCOMPARE(rig.of("statusNotify").at(notes).text(), QString::fromLatin1(kGroup));
        const QStringList seen = EngineSim::requests(rig.engineDir);
        QCOMPARE(seen.count(QStringLiteral("0 ^<cookie> 0")), 2);
        QVERIFY(!seen.contains(QStringLiteral("0 ^<wrong-cookie> 0")));
    }
};

QTEST_GUILESS_MAIN(TestEngineE2e)
#include "tst_enginee2e.moc"
