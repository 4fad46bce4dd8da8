// The engine controller with the stand-in engine over real loopback TCP. The
// test runs the controller's daemon lines the way ZelqDaemon does (split into
// words, no shell, detached), so the launch line, the pid-file access lines
// and the kill lines are the ones the daemon would get.

#include "controlfixture.h"
#include "enginesim.h"
#include "core/qutils.h"
#include "testenv.h"
#include "engine/pidfileaccess.h"
#include "engine/zelqcontrol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kOwnMac[] = "mac/1a2b3c4d"; // buildsrv01 of the demo world, member of group 880001

const uint kNobody = 65534;

uint modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? uint(st.st_mode & 07777) : 0xffffffffu;
}

uint ownerOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? uint(st.st_uid) : 0xffffffffu;
}

ZelqControl::Timings timings()
{
    ZelqControl::Timings t = ControlHarness::fastTimings();
    t.startSettleMs = 500;
    t.stopCheckMs = 1000;
    return t;
}

} // namespace

class TestZelqControlStandIn : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControlHarness> h;

    QString pidFile() const { return h->confDir + QStringLiteral("/zelq.pid"); }

    bool prepare()
    {
        h = std::make_unique<ControlHarness>(QString::fromLatin1(QTest::currentTestFunction()), timings());
        if (!TestEnv::copyProgramFolder(h->appDir))
            return false;
        QFile::remove(h->confDir + QStringLiteral("/world.json"));
        if (!QFile::copy(TestEnv::sourceDir() + QStringLiteral("/tools/world/demo-world.json"),
                         h->confDir + QStringLiteral("/world.json")))
            return false;
        // The stand-in ends by itself should this test die and leave it behind.
        // The engine leaves its pid file readable for all and, where this
        // test may, owned by another user: the client's access lines must
        // bring back both.
        QJsonObject sim{{"port", 0}, {"world", "world.json"}, {"exitAfterMs", 60000}, {"pidFileMode", 0644}};
        if (::geteuid() == 0)
            sim.insert(QStringLiteral("pidFileOwner"), int(kNobody));
        if (!EngineSim::writeSimJson(h->confDir, sim) ||
            !EngineSim::writeUserInfo(h->confDir, QString::fromLatin1(kOwnMac)))
            return false;
        // A kill by name would reach every engine of the machine; this test's
        // own engine is the one its pid file names.
        h->recorder.onDaemon = [this](const QString &line) {
            if (line.startsWith(QLatin1String("killall ")))
                EngineSim::killEngine(h->confDir);
            else
                showProcess(h->processView, runLikeTheDaemon(line));
        };
        return true;
    }

    bool startEngine()
    {
        const int starts = h->recorder.count(QStringLiteral("start"));
        h->request(QStringLiteral("start"));
        if (!h->recorder.waitFor(QStringLiteral("start"), starts + 1, 10000))
            return false;
        return EngineSim::waitForPidFile(pidFile(), 5000).ok;
    }

    QString reply(const QString &fun, const QString &request, const QVariant &param = QVariant())
    {
        const int before = h->recorder.count(fun);
        h->request(request, param);
        if (!h->recorder.waitFor(fun, before + 1, 10000))
            return QStringLiteral("<none>");
        const QVariant data = h->recorder.of(fun).last().data;
        if (data.userType() == QMetaType::QJsonArray)
            return QString::fromUtf8(QJsonDocument(data.toJsonArray()).toJson(QJsonDocument::Compact));
        return data.toString();
    }

private slots:
    void cleanup()
    {
        if (h) {
            h->recorder.onDaemon = nullptr;
            if (QFileInfo::exists(pidFile()))
                EngineSim::killEngine(h->confDir);
        }
        h.reset();
    }

    void accessLinesChangeThePidFileOnly_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("folder");
        QTest::newRow("the engine's file") << false << "pidfile-access";
        QTest::newRow("in a folder whose name the shell would read") << false << "pid file $(x) `y` 'z'";
        QTest::newRow("a link to a file of someone else") << true << "pidfile-access";
    }

    // The lines as the daemon runs them, with administrator rights where the
    // test has them: a link planted in the pid file's place leaves the file
    // it points to as it was.
    void accessLinesChangeThePidFileOnly()
    {
        QFETCH(bool, link);
        QFETCH(QString, folder);
        const QString dir = TestEnv::scratchDir(QStringLiteral("pidfile-access")) + QLatin1Char('/') + folder;
        QVERIFY(QDir().mkpath(dir));
        const QString pid = dir + QStringLiteral("/zelq.pid");
        const QString other = dir + QStringLiteral("/someone-elses");
        for (const QString &path : {pid, other}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("1 cookie 127.0.0.1 port 655\n");
            f.close();
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        }
        const uint otherOwner = ::geteuid() == 0 ? kNobody : uint(::getuid());
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(other).constData(), otherOwner, gid_t(-1)), 0);
        if (link) {
            QVERIFY(QFile::remove(pid));
            QVERIFY(QFile::link(other, pid));
        }
        // The lines hand the file to a user who is not the other file's owner
        // wherever the test can, so a followed link shows in the owner too.
        const uint client = ::geteuid() == 0 ? 0u : uint(::getuid());
        const QStringList lines = PidFileAccess::lines(pid, client);
        QCOMPARE(lines.size(), 2);
        QProcess process;
        for (const QString &line : lines) {
            const QStringList words = QProcess::splitCommand(line);
            process.start(words.first(), words.mid(1));
            QVERIFY(process.waitForFinished(5000));
        }
        if (link) {
            QVERIFY(QFileInfo(pid).isSymLink());
            QCOMPARE(modeOf(other), 0644u);
            QCOMPARE(ownerOf(other), otherOwner);
        } else {
            QCOMPARE(modeOf(pid), 0600u);
            QCOMPARE(ownerOf(pid), client);
            QCOMPARE(modeOf(other), 0644u);
        }
    }

    void fromConfigurationToStop()
    {
        QVERIFY(prepare());
        ZelqControl *c = h->control;
        QCOMPARE(c->getZelqConfigPath(), h->confDir);
        QVERIFY(c->rsa_keygen(h->confDir.toUtf8().constData(), 2048, false));
        c->initZelqConf();
        QTRY_VERIFY_WITH_TIMEOUT(!c->getConfValue(QStringLiteral("C2pkh")).isEmpty(), 5000);
        const QString name = c->getConfValue(QStringLiteral("Name"));
        QVERIFY(!name.isEmpty());
        QCOMPARE(c->getMySelf(), name);
        QVERIFY(!c->getMyVip().isEmpty());
        QVERIFY(c->getZelqdVersion() != QLatin1String("N/A"));

        QVERIFY(startEngine());
        QCOMPARE(EngineSim::launchedArgv(h->confDir).mid(1), EngineSim::launchArguments(h->confDir));
        // The access lines follow the pid file: owner-only, the client's user
        // (the file itself tells, not the count of lines).
        QTRY_COMPARE_WITH_TIMEOUT(modeOf(pidFile()), 0600u, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(ownerOf(pidFile()), uint(::getuid()), 5000);

        const QJsonDocument list = QJsonDocument::fromJson(reply("zelqlist_json", "getZelqList").toUtf8());
        QVERIFY(list.isArray());
        QCOMPARE(reply("connect", "connect_zelq", "880001"), QStringLiteral("-3"));
        QTRY_COMPARE_WITH_TIMEOUT(c->getLocalZelqConnect(), QStringList{"880001"}, 5000);

        const QJsonArray traffic =
            QJsonDocument::fromJson(reply("getTraffic", "getTraffic2", "880001").toUtf8()).array();
        QVERIFY(!traffic.isEmpty());
        bool ownNode = false;
        for (const QJsonValue &node : traffic)
            ownNode = ownNode || node.toObject().value(QLatin1String("name")).toString() == name;
        QVERIFY(ownNode);
        QVERIFY(reply("getNodeInfo", "getNodeInfo", "myself").startsWith(QStringLiteral("18 3 %1 ").arg(name)));
        QVERIFY(QJsonDocument::fromJson(reply("dump_udges_json", "dump_udges_json", "880001").toUtf8()).isArray());

        const QStringList seen = EngineSim::requests(h->confDir);
        QCOMPARE(seen.mid(0, 3), (QStringList{"0 ^<cookie> 0", "18 19", "18 25 list_json"}));
        for (const char *line : {"18 25 connect 880001", "18 15 880001", "18 18 myself", "18 32 880001"})
            QVERIFY2(seen.contains(QLatin1String(line)), line);

        h->request(QStringLiteral("stop"));
        h->request(QStringLiteral("is_connected"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("stop"), 2, 10000));
        const QList<RecordedReply> stops = h->recorder.of(QStringLiteral("stop"));
        QCOMPARE(stops.at(0).data, QVariant(0));
        QCOMPARE(stops.at(1).data.toString(), QStringLiteral("1")); // ended by the stop request, no kill
        QCOMPARE(h->recorder.of(QStringLiteral("is_connected")).value(0).data, QVariant(false));
        QVERIFY(!QUtils::checkProcessByName("zelqd"));
        QVERIFY(EngineSim::requests(h->confDir).contains(QStringLiteral("18 0")));
    }

    void restartBringsUpAFreshEngine()
    {
        QVERIFY(prepare());
        QVERIFY(startEngine());
        QCOMPARE(reply("sync", "sync_zelq"), QStringLiteral("0"));
        const EngineSim::PidFile first = EngineSim::readPidFile(pidFile());

        const int from = h->recorder.replies.size();
        h->request(QStringLiteral("restart"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("start"), 2, 15000));
        QStringList funs;
        for (int i = from; i < h->recorder.replies.size(); ++i)
            funs << h->recorder.replies.at(i).fun + QLatin1Char('=') + h->recorder.replies.at(i).data.toString();
        QCOMPARE(funs, (QStringList{"stop=0", "stop=1", "start=0"}));

        const EngineSim::PidFile second = EngineSim::waitForPidFile(pidFile(), 5000);
        QVERIFY(second.ok);
        QVERIFY(second.pid != first.pid);
        QVERIFY(second.cookie != first.cookie);
        // The next request shakes hands with the new engine's cookie.
        QCOMPARE(reply("sync", "sync_zelq"), QStringLiteral("0"));
        const QStringList seen = EngineSim::requests(h->confDir);
        QVERIFY(!seen.contains(QStringLiteral("0 ^<wrong-cookie> 0")));
        QCOMPARE(seen.count(QStringLiteral("0 ^<cookie> 0")), 2);
    }
};

QTEST_GUILESS_MAIN(TestZelqControlStandIn)
#include "tst_zelqcontrol_standin.moc"
