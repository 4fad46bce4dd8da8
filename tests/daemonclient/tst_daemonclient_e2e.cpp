// The client, in a process of its own that runs the program folder's Zelqnet
// (the driver), starts the real ZelqDaemon through the prompt stand-in and has
// it run commands (host routes, which a recording ip first on the daemon's
// PATH notes); what they leave on disk is the proof.
#include "daemonlineprocess.h"
#include "daemontestfolder.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QtTest>

#include <memory>

#include <csignal>

namespace {

QByteArray pct(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

// A host route line the daemon runs, and what the recording ip notes of it.
QString route(int n)
{
    return QStringLiteral("ip route replace 10.0.0.%1/32 dev feth0").arg(n);
}

// The route to this address makes the recording ip stay (and write its pid).
const char kLingering[] = "ip route replace 10.0.9.9/32 dev feth0";

struct Rig {
    std::unique_ptr<DaemonTestFolder> folder;
    std::unique_ptr<DaemonLineProcess> driver; // goes before the folder
    QString work;                              // the driver's working folder, for outputs
    QString log;                               // the prompt stand-in's records
    QString ranLog;                            // what the recording ip was run with
    QString lingerPid;                         // the pid of the ip that lingers
    bool logInLines = false;                   // the client's log comes with the driver's lines

    QStringList ran() const { return DaemonTestFolder::shimRecords(ranLog); }

    QStringList promptRecords() const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        lines.removeAll(QString());
        return lines;
    }
    int prompts() const { return promptRecords().size(); }

    QMap<QString, int> state()
    {
        QMap<QString, int> values;
        driver->send("state");
        const QString line = driver->waitForLine(QStringLiteral("@state "));
        for (const QString &kv : line.mid(7).split(QLatin1Char(' ')))
            values[kv.section(QLatin1Char('='), 0, 0)] = kv.section(QLatin1Char('='), 1).toInt();
        driver->waitForLine(QStringLiteral("@done state"));
        return values;
    }

    bool send(const QString &command) { return driver->command("send " + pct(command)); }
};

} // namespace

class TestDaemonClientE2e : public QObject
{
    Q_OBJECT

    bool setUp(Rig &rig, const QString &name, const QString &folderName, const QByteArray &mode, int delayMs)
    {
        rig.folder.reset(new DaemonTestFolder(name, folderName));
        if (!rig.folder->isValid() ||
            !rig.folder->install(DaemonTest::testBinDir() + QStringLiteral("/zelq-clientdriver")) ||
            !rig.folder->useAdminPromptStandIn())
            return false;
        rig.work = rig.folder->scratch() + QStringLiteral("/work");
        rig.log = rig.folder->scratch() + QStringLiteral("/prompt.log");
        if (!QDir().mkpath(rig.work))
            return false;
        const QString shims = rig.folder->scratch() + QStringLiteral("/bin");
        rig.ranLog = rig.folder->scratch() + QStringLiteral("/ran.log");
        rig.lingerPid = rig.work + QStringLiteral("/linger.pid");
        QFile ip(shims + QStringLiteral("/ip"));
        if (!QDir().mkpath(shims) || !ip.open(QIODevice::WriteOnly))
            return false;
        ip.write(QStringLiteral("#!/bin/sh\necho \"ip $*\" >> '%1'\n"
                                "if [ \"$3\" = 10.0.9.9/32 ]; then echo $$ > '%2'; exec sleep 30; fi\n")
                     .arg(rig.ranLog, rig.lingerPid)
                     .toUtf8());
        ip.close();
        if (!ip.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), shims + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        // A daemon the test starts itself finds the same programs.
        rig.folder->setDaemonEnvironment(env);
        env.insert(QStringLiteral("ZELQ_ADMINPROMPT_LOG"), rig.log);
        env.insert(QStringLiteral("ZELQ_ADMINPROMPT_MODE"), QString::fromLatin1(mode));
        env.insert(QStringLiteral("ZELQ_ADMINPROMPT_DELAY_MS"), QString::number(delayMs));
        rig.driver.reset(new DaemonLineProcess);
        if (rig.logInLines)
            rig.driver->process().setProcessChannelMode(QProcess::MergedChannels);
        if (!rig.driver->start(rig.folder->file(QStringLiteral("Zelqnet")), {}, env, rig.work))
            return false;
        // Short waits; the start pause leaves the daemon time to come up when
        // a command opened the prompt. The polling window (six checks) must
        // hold a daemon start on a busy machine.
        for (const char *t : {"timing check 500", "timing connect 3000", "timing disconnect 2000",
                              "timing reconnect-pause 200", "timing resend 0", "timing start 1500"})
            if (!rig.driver->command(t))
                return false;
        return true;
    }

private slots:
    void initTestCase() { TestEnv::isolateDataHome(QStringLiteral("tst_daemonclient_e2e")); }

    void promptStartsTheDaemonAndCommandsRun()
    {
        Rig rig;
        QVERIFY(setUp(rig, QStringLiteral("e2e-accept"), QString(), "accept", 0));
        QVERIFY(rig.driver->command("start"));
        QVERIFY(rig.driver->waitSeen(QStringLiteral("@connected")));
        QCOMPARE(rig.prompts(), 1);
        QVERIFY(rig.promptRecords().first().contains(
            QLatin1String("prompt=Zelq%20APP%20needs%20create%20virtual%20network.")));
        const QList<qint64> daemons = rig.folder->daemonPids();
        QCOMPARE(daemons.size(), 1);
        QCOMPARE(rig.folder->lockPid(), daemons.first());

        QVERIFY(rig.send(route(1)));
        QVERIFY(rig.send(QStringLiteral("\"ip\" route \"replace\" \"10.0.0.2/32\" dev feth0")));
        QTRY_VERIFY_WITH_TIMEOUT(rig.ran().contains(route(1)), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.ran().contains(route(2)), 30000);
        QCOMPARE(rig.prompts(), 1);

        // The client's end is the daemon's end; the lock can be taken again.
        QVERIFY(rig.driver->command("quit"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.folder->daemonPids().isEmpty(), 30000);
        QVERIFY(!rig.folder->lockContent().isEmpty());
        DaemonProcess *next = rig.folder->startDaemon();
        QVERIFY2(next->waitListening() != 0, next->err.constData());
    }

    void runningDaemonMeansNoPrompt()
    {
        Rig rig;
        QVERIFY(setUp(rig, QStringLiteral("e2e-running"), QString(), "accept", 0));
        // Started for this client (its secret file), but not through the prompt.
        rig.driver->send("secret");
        const QString secret = rig.driver->waitForLine(QStringLiteral("@secret "));
        QVERIFY(!secret.isNull());
        DaemonProcess *daemon = rig.folder->startDaemon(
            rig.folder->startArgs(QFile::decodeName(QByteArray::fromPercentEncoding(secret.mid(8).toUtf8()))));
        QVERIFY2(daemon->waitListening() != 0, daemon->err.constData());

        QVERIFY(rig.driver->command("start"));
        QVERIFY(rig.driver->waitSeen(QStringLiteral("@connected")));
        QCOMPARE(rig.prompts(), 0);
        QVERIFY(rig.send(route(1)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.ran().contains(route(1)), 30000);
    }

    void pollingWindow_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("connectedByPolling");
        QTest::newRow("answer within the window") << 0 << true;
        QTest::newRow("answer after the window") << 1500 << false;
    }

    void pollingWindow()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, connectedByPolling);
        Rig rig;
        QVERIFY(setUp(rig, QStringLiteral("e2e-window"), QString(), "accept", delayMs));
        // A window of 600 ms, which the late answer misses.
        if (!connectedByPolling)
            QVERIFY(rig.driver->command("timing check 100"));
        QVERIFY(rig.driver->command("start"));
        if (connectedByPolling) {
            QVERIFY(rig.driver->waitSeen(QStringLiteral("@connected")));
        } else {
            // Six polls, then the client stops looking.
            QTRY_COMPARE_WITH_TIMEOUT(rig.state().value(QStringLiteral("checking")), 0, 30000);
            QCOMPARE(rig.state().value(QStringLiteral("connected")), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!rig.folder->daemonPids().isEmpty() && rig.folder->iniPort() != 0, 30000);
            QVERIFY(!rig.driver->seen(QStringLiteral("@connected")));
        }
        // The first command connects if need be and is run.
        QVERIFY(rig.send(route(1)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.ran().contains(route(1)), 30000);
        // Reported before the line went out; the report may still be in the pipe.
        QVERIFY(rig.driver->waitSeen(QStringLiteral("@connected")));
        QCOMPARE(rig.prompts(), 1);
    }

    void daemonKilledFromOutside()
    {
        Rig rig;
        rig.logInLines = true;
        QVERIFY(setUp(rig, QStringLiteral("e2e-killed"), QString(), "accept", 0));
        QVERIFY(rig.driver->command("start"));
        QVERIFY(rig.driver->waitSeen(QStringLiteral("@connected")));

        // A command that keeps running after the daemon.
        const QString pidFile = rig.lingerPid;
        // Whatever happens below, the lingering command goes at the end.
        struct KillLinger {
            QString pidFile;
            ~KillLinger()
            {
                QFile pf(pidFile);
                const qint64 pid = pf.open(QIODevice::ReadOnly) ? pf.readAll().trimmed().toLongLong() : 0;
                if (pid > 0)
                    ::kill(pid_t(pid), SIGKILL);
            }
        } killLinger{pidFile};
        QVERIFY(rig.send(QLatin1String(kLingering)));
        QTRY_VERIFY_WITH_TIMEOUT(QFile(pidFile).size() > 0, 30000);

        QVERIFY(rig.folder->killDaemons());
        // The prompt ends with the daemon: what the daemon started does not
        // hold the prompt's output open.
        QTRY_COMPARE_WITH_TIMEOUT(rig.state().value(QStringLiteral("startFinished")), 1, 30000);
        QCOMPARE(rig.state().value(QStringLiteral("connected")), 0);
        QCOMPARE(rig.prompts(), 1);

        // The next command opens the prompt again. It is sent again after the
        // start pause and is dropped unless the new daemon is up by then,
        // which a busy machine may take longer for; the first command once it
        // listens reaches it, and no prompt is opened for that one.
        QVERIFY(rig.send(route(3)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.prompts(), 2, 30000);
        const auto newDaemonListens = [&rig] {
            const QList<qint64> pids = rig.folder->daemonPids();
            QFile log(rig.folder->file(QStringLiteral("ZelqDaemon.log")));
            if (pids.size() != 1 || !log.open(QIODevice::ReadOnly))
                return false;
            const QByteArray mark = '[' + QByteArray::number(pids.first()) + "] ";
            for (const QByteArray &line : log.readAll().split('\n'))
                if (line.startsWith(mark) && line.contains("listen sucess"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(newDaemonListens(), 30000);
        QVERIFY(rig.send(route(4)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.ran().contains(route(4)), 30000);
        QCOMPARE(rig.prompts(), 2);
        // The one that opened the prompt ran once, or the client says it
        // dropped it.
        const bool dropped = !rig.driver->lines().filter(QStringLiteral("daemon command dropped")).isEmpty();
        QVERIFY2(rig.ran().count(route(3)) == 1 || (dropped && !rig.ran().contains(route(3))),
                 qPrintable(rig.driver->lines().join(QLatin1Char('\n'))));
    }

    void oddProgramFolderIsOneWord()
    {
        Rig rig;
        const QString folderName =
            QStringLiteral("prog dir 'sq' \"dq\" $HOME `touch PWNED` ;touch PWNED; a\\b & $(touch PWNED)");
        QVERIFY(setUp(rig, QStringLiteral("e2e-odd"), folderName, "accept", 0));
        QVERIFY(rig.driver->command("start"));
        QVERIFY(rig.driver->waitSeen(QStringLiteral("@connected")));
        QCOMPARE(rig.folder->daemonPids().size(), 1);
        QVERIFY(rig.send(route(4)));
        QTRY_VERIFY_WITH_TIMEOUT(rig.ran().contains(route(4)), 30000);
        QVERIFY(!QFile::exists(rig.work + QStringLiteral("/PWNED")));
        QVERIFY(!QFile::exists(rig.folder->scratch() + QStringLiteral("/PWNED")));
        QVERIFY(!QFile::exists(rig.folder->path() + QStringLiteral("/PWNED")));
        QCOMPARE(rig.prompts(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDaemonClientE2e)
#include "tst_daemonclient_e2e.moc"
