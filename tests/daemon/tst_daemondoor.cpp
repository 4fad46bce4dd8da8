// Who may have ZelqDaemon run anything. The daemon runs as root from a
// root-owned program folder; outsiders are real processes of another account
// (nobody, through setpriv) or of the same account without the start secret.
// Whatever they try, nothing they send runs, no root-owned file changes, and
// the real client is served afterwards.
#include "daemonlineprocess.h"
#include "daemontestfolder.h"
#include "machineskip.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The real client's line and the outsider's: both host route lines, which
// the daemon runs for its client.
const char *kServedRoute = "ip route replace 10.0.0.2/32 dev feth0";
const char *kEvilRoute = "ip route replace 10.0.0.66/32 dev feth0";

// Whether every folder from path up to / is root's and writable by root
// alone (or, above the first, root's and sticky, as /tmp is): only then is
// the program folder out of any other account's reach.
bool rootOwnedUpToRoot(const QString &path, QString *why)
{
    QString p = QFileInfo(path).absoluteFilePath();
    bool first = true;
    for (;;) {
        struct stat st;
        const bool found = ::lstat(QFile::encodeName(p).constData(), &st) == 0;
        const bool sticky = found && !first && (st.st_mode & S_ISVTX);
        if (!found || !S_ISDIR(st.st_mode) || st.st_uid != 0 || ((st.st_mode & 022) != 0 && !sticky)) {
            *why = QStringLiteral("%1 is not a folder of root's that only root can write").arg(p);
            return false;
        }
        if (p == QLatin1String("/"))
            return true;
        p = QFileInfo(p).path();
        first = false;
    }
}

} // namespace

class TestDaemonDoor : public QObject
{
    Q_OBJECT

    QString m_setpriv;
    // A throwaway account as the served user, for the tests that need the
    // daemon to serve someone else than root; empty when none could be made.
    QString m_user;
    uid_t m_uid = 0;
    gid_t m_gid = 0;

    std::unique_ptr<DaemonTestFolder> m_folder;
    DaemonProcess *m_daemon = nullptr;
    quint16 m_port = 0;
    QString m_log; // what the recording ip wrote
    QStringList ran() const { return DaemonTestFolder::shimRecords(m_log); }
    QString m_precious; // a root-owned file that an outsider's line would change
    QByteArray m_evil;  // the outsider's lines

    static QString rawPeer() { return DaemonTest::testBinDir() + QStringLiteral("/zelq-rawpeer"); }
    static QString outsider() { return DaemonTest::testBinDir() + QStringLiteral("/zelq-outsider"); }
    QString client() const { return m_folder->file(QStringLiteral("Zelqnet")); }

    QStringList asUser(const QStringList &command) const
    {
        return QStringList{QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                           QStringLiteral("--clear-groups")} +
               command;
    }

    // Ends the daemon of init() and starts one that serves the throwaway
    // account, with a secret file of that account's.
    bool startDaemonForUser()
    {
        if (!m_folder->killDaemons() || !m_daemon->waitEnded(30000))
            return false;
        const DaemonTestFolder::SecretFile secret = m_folder->writeStartSecret();
        const QByteArray dir = QFile::encodeName(QFileInfo(secret.path).path());
        if (secret.path.isEmpty() || ::chown(dir.constData(), m_uid, m_gid) != 0 ||
            ::chown(QFile::encodeName(secret.path).constData(), m_uid, m_gid) != 0)
            return false;
        QStringList args = m_folder->startArgs(secret.path);
        args[1] = QString::number(m_uid);
        m_daemon = m_folder->startDaemon(args);
        m_daemon->secret = secret.secret;
        m_port = m_daemon->waitListening();
        return m_port != 0;
    }

    QStringList asNobody(const QStringList &command) const
    {
        return QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                           QStringLiteral("--clear-groups")} +
               command;
    }

    std::unique_ptr<DaemonLineProcess> start(const QString &program, const QStringList &args)
    {
        std::unique_ptr<DaemonLineProcess> p(new DaemonLineProcess);
        if (!p->start(program, args, QProcessEnvironment::systemEnvironment(), m_folder->scratch()))
            return nullptr;
        return p;
    }

    // The client program beside the daemon, as this (the daemon's) user.
    std::unique_ptr<DaemonLineProcess> rawClient(const QStringList &prefix = {})
    {
        return prefix.isEmpty() ? start(client(), {}) : start(m_setpriv, prefix + QStringList{client()});
    }

    static bool peerConnects(DaemonLineProcess &peer, quint16 port)
    {
        peer.send("connect " + QByteArray::number(port));
        return peer.waitForLine(QStringLiteral("@done connect")) == QLatin1String("@done connect ok");
    }

    static bool peerSends(DaemonLineProcess &peer, const QByteArray &bytes)
    {
        return peer.command("send " + bytes.toPercentEncoding());
    }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("tst_daemondoor"));
        if (::geteuid() != 0)
            QSKIP("the daemon must run as root for these tests; run them as root");
        m_setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (m_setpriv.isEmpty())
            QSKIP("setpriv is missing: no way to run a process as another account");
        if (!::getpwnam("nobody"))
            QSKIP("there is no account nobody to play the outsider");
        const QString name = QStringLiteral("zqdoor%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
        if (!QStandardPaths::findExecutable(QStringLiteral("useradd")).isEmpty() &&
            QProcess::execute(QStringLiteral("useradd"),
                              {QStringLiteral("-M"), QStringLiteral("-r"), QStringLiteral("-s"),
                               QStringLiteral("/usr/sbin/nologin"), name}) == 0) {
            m_user = name;
            const passwd *pw = ::getpwnam(qPrintable(name));
            QVERIFY(pw && pw->pw_uid != 0);
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
            QProcess probe;
            probe.start(m_setpriv, asUser({QStringLiteral("test"), QStringLiteral("-x"), TestEnv::buildDir()}));
            if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
                QProcess::execute(QStringLiteral("userdel"), {m_user});
                m_user.clear();
            }
        }
    }

    void cleanupTestCase()
    {
        if (!m_user.isEmpty())
            QProcess::execute(QStringLiteral("userdel"), {m_user});
    }

    void init()
    {
        m_folder.reset(new DaemonTestFolder(QStringLiteral("daemon-door")));
        QVERIFY(m_folder->isValid());
        QString why;
        if (!rootOwnedUpToRoot(m_folder->path(), &why))
            QSKIP(qPrintable(why));
        QVERIFY(m_folder->install(rawPeer()));
        // The daemon runs only the client's own line forms; a host route line
        // is one, and a recording ip first on the daemon's PATH shows whether
        // it ran. The outsider's lines are of the forms too, so that only the
        // door keeps them out.
        const QString shims = m_folder->scratch() + QStringLiteral("/bin");
        m_log = m_folder->scratch() + QStringLiteral("/ran.log");
        QVERIFY(DaemonTestFolder::writeRecorder(shims, QStringLiteral("ip"), m_log));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), shims + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        // Its log lines carry their time, so that a failure shows when what happened.
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{message}"));
        m_folder->setDaemonEnvironment(env);
        m_precious = m_folder->scratch() + QStringLiteral("/precious");
        QFile precious(m_precious);
        QVERIFY(precious.open(QIODevice::WriteOnly) && precious.write("kept\n") > 0);
        precious.close();
        QCOMPARE(::chmod(QFile::encodeName(m_precious).constData(), 0600), 0);
        m_evil = QStringLiteral("%1\nchmod 666 %2\n").arg(QString::fromLatin1(kEvilRoute), m_precious).toUtf8();

        m_daemon = m_folder->startDaemon();
        m_port = m_daemon->waitListening();
        QVERIFY2(m_port != 0, m_daemon->err.constData());
    }

    void cleanup()
    {
        m_daemon = nullptr;
        m_folder.reset();
    }

    void nothingRunsForAnOutsider_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another account connects, sends and stays") << "nobody-stays";
        QTest::newRow("another account sends, then execs the client with the socket") << "nobody-exec";
        QTest::newRow("another account connects first and says nothing") << "nobody-silent";
        QTest::newRow("another account runs the client with the right secret") << "nobody-secret";
        QTest::newRow("the same account with a wrong secret") << "wrong-secret";
        QTest::newRow("the same account with the secret and a tail") << "secret-tail";
        QTest::newRow("the same account sends lines before the secret") << "lines-first";
        QTest::newRow("the same account connects first and says nothing") << "same-silent";
    }

    void nothingRunsForAnOutsider()
    {
        QFETCH(QString, kind);
        const QByteArray hello = m_daemon->hello();
        const QString port = QString::number(m_port);
        std::unique_ptr<DaemonLineProcess> intruder;
        QTcpSocket silent;

        if (kind == QLatin1String("nobody-stays") || kind == QLatin1String("nobody-silent") ||
            kind == QLatin1String("nobody-exec")) {
            const QByteArray bytes = kind == QLatin1String("nobody-silent") ? QByteArray() : m_evil;
            QStringList command{outsider(), QStringLiteral("connect"), port, QString::fromLatin1(bytes.toHex())};
            if (kind == QLatin1String("nobody-exec"))
                command << client();
            intruder = start(m_setpriv, asNobody(command));
            QVERIFY(intruder);
            QVERIFY2(!intruder->waitForLine(QStringLiteral("@sent")).isNull(), "the outsider could not connect");
        } else if (kind == QLatin1String("nobody-secret")) {
            intruder = rawClient(asNobody({}));
            QVERIFY(intruder);
            QVERIFY(peerConnects(*intruder, m_port));
            QVERIFY(peerSends(*intruder, hello + m_evil));
        } else if (kind == QLatin1String("wrong-secret") || kind == QLatin1String("lines-first") ||
                   kind == QLatin1String("secret-tail")) {
            intruder = rawClient();
            QVERIFY(intruder);
            QVERIFY(peerConnects(*intruder, m_port));
            QByteArray wrong = m_daemon->secret;
            if (kind == QLatin1String("secret-tail"))
                wrong += "0";
            else
                wrong[0] = wrong.at(0) == 'a' ? 'b' : 'a';
            QVERIFY(
                peerSends(*intruder, kind == QLatin1String("lines-first") ? m_evil + hello : wrong + '\n' + m_evil));
            QVERIFY(intruder->waitSeen(QStringLiteral("@disconnected"), 30000));
        } else {
            silent.connectToHost(QHostAddress::LocalHost, m_port);
            QVERIFY(silent.waitForConnected(30000));
        }
        if (kind != QLatin1String("same-silent"))
            QTRY_VERIFY_WITH_TIMEOUT(m_daemon->err.contains("refused connection"), 30000);

        // The real client comes second and is served.
        auto real = rawClient();
        QVERIFY(real);
        QVERIFY(peerConnects(*real, m_port));
        QVERIFY(peerSends(*real, hello + QByteArray(kServedRoute) + '\n'));
        QTRY_VERIFY_WITH_TIMEOUT(ran().contains(QLatin1String(kServedRoute)), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_daemon->err.count("readLine:"), 1, 30000);
        QCOMPARE(m_daemon->err.count("new connectiong"), 1);
        if (kind == QLatin1String("same-silent")) {
            // The place is taken; the one that said nothing is sent away.
            QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 30000);
            QVERIFY(m_daemon->err.contains("a client is already served"));
        }

        QVERIFY(!ran().contains(QLatin1String(kEvilRoute)));
        QCOMPARE(QFileInfo(m_precious).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
                 QFile::Permissions());
        QCOMPARE(m_daemon->state(), QProcess::Running);
        // Its secret is never in the log.
        QVERIFY(!m_daemon->err.contains(m_daemon->secret));

        QVERIFY(real->command("close"));
        QVERIFY(m_daemon->waitEnded(30000));
        QCOMPARE(m_daemon->exitCode(), 0);
        QVERIFY(!ran().contains(QLatin1String(kEvilRoute)));
    }

    // Whose the connection is counts again when the secret comes, not only
    // at the door: a socket that was the served user's when it was accepted
    // and is another account's when it greets is not the client, whatever
    // program holds it. The kernel lets a socket change hands (its owner
    // follows fchown); the client program beside the daemon does it here.
    void ownerIsLookedUpAgainWhenTheSecretComes_data()
    {
        QTest::addColumn<bool>("toNobody");
        QTest::newRow("the socket goes to nobody before the secret") << true;
        QTest::newRow("the socket stays the served user's") << false;
    }
    void ownerIsLookedUpAgainWhenTheSecretComes()
    {
        QFETCH(bool, toNobody);
        const struct passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        const uid_t owner = toNobody ? nobody->pw_uid : ::geteuid();
        auto peer = rawClient();
        QVERIFY(peer);
        QVERIFY(peerConnects(*peer, m_port));
        // Accepted as the served user's.
        QTRY_VERIFY2_WITH_TIMEOUT(m_daemon->err.contains("waits for its first line"), m_daemon->err.constData(), 30000);
        peer->send("chown " + QByteArray::number(owner));
        QCOMPARE(peer->waitForLine(QStringLiteral("@done chown")), QStringLiteral("@done chown ok"));
        if (!toNobody) {
            QVERIFY(peerSends(*peer, m_daemon->hello() + QByteArray(kServedRoute) + '\n'));
            QTRY_VERIFY2_WITH_TIMEOUT(ran().contains(QLatin1String(kServedRoute)), m_daemon->err.constData(), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(m_daemon->err.count("new connectiong"), 1, 30000);
            return;
        }
        QVERIFY(peerSends(*peer, m_daemon->hello() + m_evil));
        // Served or sent away, whichever the daemon does.
        const QByteArray why = "peer of user " + QByteArray::number(owner);
        QTRY_VERIFY2_WITH_TIMEOUT(m_daemon->err.contains(why) || m_daemon->err.contains("new connectiong"),
                                  m_daemon->err.constData(), 30000);
        QVERIFY2(!m_daemon->err.contains("new connectiong"), "the socket given to nobody was served");
        QVERIFY(peer->waitSeen(QStringLiteral("@disconnected"), 30000));

        // The real client is served afterwards, and only its line runs.
        auto real = rawClient();
        QVERIFY(real);
        QVERIFY(peerConnects(*real, m_port));
        QVERIFY(peerSends(*real, m_daemon->hello() + QByteArray(kServedRoute) + '\n'));
        QTRY_VERIFY2_WITH_TIMEOUT(ran().contains(QLatin1String(kServedRoute)), m_daemon->err.constData(), 30000);
        QCOMPARE(ran(), QStringList{QLatin1String(kServedRoute)});
        QCOMPARE(QFileInfo(m_precious).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
                 QFile::Permissions());
    }

    // Every connection of another account is refused, and a refusal is a
    // line of the log. A loop of them from nobody gets no more than the
    // budget of lines in a second, a budget again in each later second (the
    // rest are counted in one line), and the client is served in the middle
    // of it: one that was waiting at the door when the loop began, or one
    // that comes while it goes on or as it ends.
    void foreignConnectionsGetABudgetOfLogLinesPerSecond_data()
    {
        QTest::addColumn<int>("budget");     // 0: the product's
        QTest::addColumn<QString>("client"); // when the client connects
        QTest::newRow("the product's budget, the client comes in the middle") << 0 << "middle";
        QTest::newRow("a budget of 10, the client waits at the door") << 10 << "first";
        QTest::newRow("a budget of 10, the client comes as the loop ends") << 10 << "after";
    }
    void foreignConnectionsGetABudgetOfLogLinesPerSecond()
    {
        QFETCH(int, budget);
        QFETCH(QString, client);
        if (budget > 0) {
            // A smaller budget than the product's tells budget from none
            // also on a machine too busy to bring many connections in.
            QVERIFY(m_folder->killDaemons());
            QVERIFY(m_daemon->waitEnded(30000));
            QVERIFY(m_folder->writeInstallation({{QStringLiteral("daemon_foreign_budget"), QString::number(budget)}}));
            m_daemon = m_folder->startDaemon();
            m_port = m_daemon->waitListening();
            QVERIFY2(m_port != 0, m_daemon->err.constData());
        } else {
            budget = 50;
        }
        // When the daemon logged a refusal, by its own clock (each log line
        // begins with its time in seconds).
        const auto looks = [this] {
            QList<double> times;
            for (const QByteArray &line : m_daemon->err.split('\n')) {
                if (!line.contains("refused connection") || line.contains("a client is already served"))
                    continue;
                bool ok = false;
                const double t = line.simplified().split(' ').value(0).toDouble(&ok);
                if (ok)
                    times << t;
            }
            return times;
        };
        const auto span = [&] {
            const QList<double> times = looks();
            return times.isEmpty() ? 0.0 : times.last() - times.first();
        };
        const auto connectClient = [&]() -> std::unique_ptr<DaemonLineProcess> {
            auto peer = rawClient();
            if (peer && !peerConnects(*peer, m_port))
                peer.reset();
            return peer;
        };
        std::unique_ptr<DaemonLineProcess> real;
        if (client == QLatin1String("first")) {
            real = connectClient();
            QVERIFY(real);
            QTRY_VERIFY2_WITH_TIMEOUT(m_daemon->err.contains("waits for its first line"), m_daemon->err.constData(),
                                      30000);
        }
        auto flood = start(m_setpriv, asNobody({outsider(), QStringLiteral("flood"), QString::number(m_port)}));
        QVERIFY(flood);
        QVERIFY2(!flood->waitForLine(QStringLiteral("@flooding")).isNull(), "the outsider could not connect");
        // The loop goes on over three of the daemon's seconds.
        QTRY_VERIFY2_WITH_TIMEOUT(span() >= 2.0, m_daemon->err.right(4000).constData(), 60000);

        if (client == QLatin1String("after"))
            flood->stop();
        if (client != QLatin1String("first")) {
            // While the loop runs, the system's queue of connections not yet
            // taken is full of the loop's, and a connect may wait out its
            // time behind them; the client tries again, as the real one does.
            for (int attempt = 0; attempt < 4 && !real; ++attempt)
                real = connectClient();
            QVERIFY(real);
        }
        QVERIFY(peerSends(*real, m_daemon->hello() + QByteArray(kServedRoute) + '\n'));
        QTRY_VERIFY2_WITH_TIMEOUT(ran().contains(QLatin1String(kServedRoute)), m_daemon->err.right(4000).constData(),
                                  60000);
        flood->stop();
        QCOMPARE(m_daemon->state(), QProcess::Running);

        // The daemon's seconds, as it counts them: each begins with the first
        // refusal after the last one ended and logs no more than the budget.
        const QList<double> times = looks();
        for (int first = 0; first < times.size();) {
            int next = first;
            while (next < times.size() && qRound(times.at(next) * 1000) - qRound(times.at(first) * 1000) < 1000)
                ++next;
            QVERIFY2(
                next - first <= budget,
                qPrintable(QStringLiteral("%1 looks in the second from %2 s").arg(next - first).arg(times.at(first))));
            first = next;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(m_daemon->err.contains("more connections in that second, not logged one by one"),
                                  m_daemon->err.right(4000).constData(), 30000);
    }

    // Another account that holds many connections to the port, and opens a
    // new one for each the daemon sends away, does not keep the client out:
    // the daemon's queue has room for all of them and the client, and each
    // of theirs goes at once. The real client (DaemonClient, as the served
    // user, a throwaway account) is connected by its first look for the
    // daemon, within the bound it waits for a connection, and is served.
    void heldForeignConnectionsDoNotKeepTheClientOut()
    {
        if (m_user.isEmpty())
            QSKIP("no throwaway account to serve (useradd missing or failed, or the build tree is closed to it)");
        QVERIFY(m_folder->install(DaemonTest::testBinDir() + QStringLiteral("/zelq-clientdriver")));
        const QString data = m_folder->scratch() + QStringLiteral("/user-data");
        QVERIFY(QDir().mkpath(data));
        QCOMPARE(::chown(QFile::encodeName(data).constData(), m_uid, m_gid), 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("HOME"), data);
        DaemonLineProcess driver;
        // The client's log comes with the lines: it tells how the connect went.
        driver.process().setProcessChannelMode(QProcess::MergedChannels);
        QVERIFY(driver.start(m_setpriv, asUser({client()}), env, data));
        driver.send("secret");
        const QString secret = driver.waitForLine(QStringLiteral("@secret "));
        QVERIFY(!secret.isNull());

        // The daemon serves the throwaway account, as one its prompt started.
        QVERIFY(m_folder->killDaemons());
        QVERIFY(m_daemon->waitEnded(30000));
        QStringList args =
            m_folder->startArgs(QFile::decodeName(QByteArray::fromPercentEncoding(secret.mid(8).toUtf8())));
        args[1] = QString::number(m_uid);
        m_daemon = m_folder->startDaemon(args);
        m_port = m_daemon->waitListening();
        QVERIFY2(m_port != 0, m_daemon->err.constData());

        auto holder = start(
            m_setpriv, asNobody({outsider(), QStringLiteral("hold"), QString::number(m_port), QStringLiteral("256")}));
        QVERIFY(holder);
        // Every one of them was sent away and replaced once: the daemon is
        // busy with them when the client comes.
        QVERIFY2(!holder->waitForLine(QStringLiteral("@holding"), 60000).isNull(),
                 m_daemon->err.right(4000).constData());
        // Its first connect either comes up or fails (in time, or with no
        // daemon's end to be seen), and then it only tries again later.
        const auto failedOnce = [&driver] {
            for (const QString &line : driver.lines())
                if (line.contains(QLatin1String("connect ZelqDaemon failed")) ||
                    line.contains(QLatin1String("is not ZelqDaemon")))
                    return true;
            return false;
        };
        QVERIFY(driver.command("start"));
        QTRY_VERIFY_WITH_TIMEOUT(driver.seen(QStringLiteral("@connected")) || failedOnce(), 60000);
        QVERIFY2(!failedOnce(), qPrintable(driver.lines().join(QLatin1Char('\n'))));
        QVERIFY(driver.command("send " + QByteArray(kServedRoute).toPercentEncoding()));
        QTRY_VERIFY2_WITH_TIMEOUT(ran().contains(QLatin1String(kServedRoute)), m_daemon->err.right(4000).constData(),
                                  30000);
        QCOMPARE(m_daemon->state(), QProcess::Running);
        holder->stop();
    }

    // The lock file is root's alone: another account can take no lock on it
    // and so cannot keep every daemon from starting. A lock file left open to
    // others by an older daemon is closed by the next start.
    void foreignLockKeepsNoDaemonOut_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("the lock file as the daemon makes it") << false;
        QTest::newRow("a lock file left readable by others") << true;
    }
    void foreignLockKeepsNoDaemonOut()
    {
        QFETCH(bool, leftOpen);
        const QByteArray lock = QFile::encodeName(m_folder->file(QStringLiteral("ZelqDaemon.pid")));
        QVERIFY(m_folder->killDaemons());
        QVERIFY(m_daemon->waitEnded(30000));
        if (leftOpen) {
            QCOMPARE(::chmod(lock.constData(), 0644), 0);
            m_daemon = m_folder->startDaemon();
            QVERIFY2(m_daemon->waitListening() != 0, m_daemon->err.constData());
            QVERIFY(m_folder->killDaemons());
            QVERIFY(m_daemon->waitEnded(30000));
        }
        auto locker = start(
            m_setpriv, asNobody({outsider(), QStringLiteral("lock"), QFile::decodeName(lock), QStringLiteral("read")}));
        QVERIFY(locker);
        const QString said = locker->waitForLine(QStringLiteral("@"));

        m_daemon = m_folder->startDaemon();
        m_port = m_daemon->waitListening();
        QVERIFY2(m_port != 0, qPrintable(said + QLatin1Char('\n') + QString::fromUtf8(m_daemon->err)));
        QVERIFY2(said.startsWith(QLatin1String("@failed")), qPrintable(said));
        auto real = rawClient();
        QVERIFY(real);
        QVERIFY(peerConnects(*real, m_port));
        QVERIFY(peerSends(*real, m_daemon->hello() + QByteArray(kServedRoute) + '\n'));
        QTRY_VERIFY_WITH_TIMEOUT(ran().contains(QLatin1String(kServedRoute)), 30000);
        locker->stop();
    }

    // Connections that never say their first line neither pile up nor keep
    // the client out.
    void pendingConnectionsAreBounded()
    {
        std::vector<std::unique_ptr<QTcpSocket>> quiet;
        for (int i = 0; i < 12; ++i) {
            quiet.emplace_back(new QTcpSocket);
            quiet.back()->connectToHost(QHostAddress::LocalHost, m_port);
            QVERIFY(quiet.back()->waitForConnected(30000));
        }
        const char *tooMany = "too many connections wait for their first line";
        const char *tooLate = "no first line in time";
        QTRY_VERIFY2_WITH_TIMEOUT(m_daemon->err.contains(tooMany), m_daemon->err.constData(), 30000);
        // After the handshake time the waiting ones are gone, every one sent
        // away for one reason or the other, and the client gets in. (A daemon
        // slowed so much that it took the last ones after the first had timed
        // out sends more away as late and fewer as too many.)
        QTRY_VERIFY2_WITH_TIMEOUT(m_daemon->err.count(tooMany) + m_daemon->err.count(tooLate) == 12,
                                  m_daemon->err.constData(), 60000);
        QVERIFY2(m_daemon->err.count(tooLate) >= 8, m_daemon->err.constData());
        for (const auto &s : quiet)
            QTRY_COMPARE_WITH_TIMEOUT(s->state(), QAbstractSocket::UnconnectedState, 30000);
        auto real = rawClient();
        QVERIFY(real);
        QVERIFY(peerConnects(*real, m_port));
        QVERIFY(peerSends(*real, m_daemon->hello() + QByteArray(kServedRoute) + '\n'));
        QTRY_VERIFY_WITH_TIMEOUT(ran().contains(QLatin1String(kServedRoute)), 30000);
        QCOMPARE(m_daemon->state(), QProcess::Running);
    }

    // The places are eight: the eighth quiet connection still waits, the
    // ninth makes the oldest go, and only that one.
    void theOldestPendingGoesAtTheNinth()
    {
        std::vector<std::unique_ptr<QTcpSocket>> quiet;
        const char *waits = "waits for its first line";
        for (int i = 0; i < 9; ++i) {
            quiet.emplace_back(new QTcpSocket);
            quiet.back()->connectToHost(QHostAddress::LocalHost, m_port);
            QVERIFY(quiet.back()->waitForConnected(30000));
            QTRY_VERIFY2_WITH_TIMEOUT(m_daemon->err.count(waits) == i + 1, m_daemon->err.constData(), 30000);
            if (i == 7) {
                // All eight are kept (the daemon has had its say on each).
                for (const auto &s : quiet)
                    QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
                QVERIFY(
                    !QTest::qWaitFor([&] { return quiet.front()->state() != QAbstractSocket::ConnectedState; }, 300));
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(quiet.front()->state(), QAbstractSocket::UnconnectedState, 30000);
        QCOMPARE(m_daemon->err.count("too many connections wait for their first line"), 1);
        for (size_t i = 1; i < quiet.size(); ++i)
            QCOMPARE(quiet.at(i)->state(), QAbstractSocket::ConnectedState);
    }

    // A process of the served user that holds every place and takes each
    // back as soon as it is freed does not keep the client out, however
    // long the client takes to send its secret (the real one looks up who
    // listens first): the places it loses go around among the holder's own.
    void heldPlacesDoNotKeepTheClientOut()
    {
        const char *tooMany = "too many connections wait for their first line";
        std::vector<std::unique_ptr<QTcpSocket>> held;
        std::function<void()> hold;
        // Goes first: no refill outlives the test.
        QObject scope;
        hold = [&] {
            held.emplace_back(new QTcpSocket);
            QTcpSocket *s = held.back().get();
            QObject::connect(s, &QTcpSocket::disconnected, &scope,
                             [&] { QTimer::singleShot(0, &scope, [&] { hold(); }); });
            s->connectToHost(QHostAddress::LocalHost, m_port);
        };
        for (int i = 0; i < 8; ++i)
            hold();
        QTRY_VERIFY2_WITH_TIMEOUT(m_daemon->err.count("waits for its first line") >= 8, m_daemon->err.constData(),
                                  30000);
        auto real = rawClient();
        QVERIFY(real);
        QVERIFY(peerConnects(*real, m_port));
        // Three times as many places lost and taken back as there are places
        // before the client says a word.
        // (Were the client turned away, the holder would have all eight and
        // take back nothing more.)
        const int turnedAway = m_daemon->err.count(tooMany);
        QTRY_VERIFY2_WITH_TIMEOUT(m_daemon->err.count(tooMany) >= turnedAway + 24 ||
                                      real->seen(QStringLiteral("@disconnected")),
                                  m_daemon->err.constData(), 30000);
        QVERIFY2(!real->seen(QStringLiteral("@disconnected")), "the client was turned away");
        QVERIFY(peerSends(*real, m_daemon->hello() + QByteArray(kServedRoute) + '\n'));
        QTRY_VERIFY2_WITH_TIMEOUT(ran().contains(QLatin1String(kServedRoute)), m_daemon->err.constData(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_daemon->err.count("new connectiong"), 1, 30000);
        // Once the client is served, the holders are sent away for good.
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon->err.contains("a client is already served"), 30000);
        QCOMPARE(m_daemon->state(), QProcess::Running);
    }

    // The daemon's log goes where no reader can end it: with the pipes of
    // whoever started it closed, it logs, serves its client and stays.
    void daemonSurvivesItsStandardErrorClosing()
    {
        // Its standard error is a FIFO whose one reader goes away: every
        // write there would end it by SIGPIPE.
        QVERIFY(m_folder->killDaemons());
        QVERIFY(m_daemon->waitEnded(30000));
        const QString fifo = m_folder->scratch() + QStringLiteral("/stderr.fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        m_folder->setDaemonStandardError(fifo);
        m_daemon = m_folder->startDaemon();
        m_port = m_daemon->waitListening();
        QVERIFY2(m_port != 0, m_daemon->err.constData());
        ::close(reader);
        m_daemon->closeReadChannel(QProcess::StandardOutput);
        QTcpSocket quiet; // something to log about
        quiet.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(quiet.waitForConnected(30000));
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon->err.contains("waits for its first line"), 30000);
        auto real = rawClient();
        QVERIFY(real);
        QVERIFY(peerConnects(*real, m_port));
        QVERIFY(peerSends(*real, m_daemon->hello() + QByteArray(kServedRoute) + '\n'));
        QTRY_VERIFY2_WITH_TIMEOUT(ran().contains(QLatin1String(kServedRoute)), m_daemon->err.constData(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon->err.contains("readLine:"), 30000);
        QCOMPARE(m_daemon->state(), QProcess::Running);
        // The log file is root's and ours alone.
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(m_folder->file(QStringLiteral("ZelqDaemon.log"))).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_uid, uid_t(0));
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QVERIFY(real->command("close"));
        QVERIFY(m_daemon->waitEnded(30000));
        QCOMPARE(m_daemon->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_daemon->exitCode(), 0);
    }

    // The stop lines reach this installation's programs only: another
    // folder's daemon and engine, another user's process of our own engine
    // program and a process that only calls itself zelqd keep running.
    void stopReachesOnlyThisInstallation()
    {
        DaemonTestFolder other(QStringLiteral("daemon-door-other"));
        QVERIFY(other.isValid());
        QVERIFY(other.install(rawPeer()));
        const auto sleeper = [](const QString &path) {
            QFile::remove(path);
            return QFile::copy(QStringLiteral("/bin/sleep"), path) &&
                   QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                   QFile::ExeOther);
        };
        const QString ours = m_folder->file(QStringLiteral("zelqd"));
        const QString theirs = other.file(QStringLiteral("zelqd"));
        QVERIFY(sleeper(ours));
        QVERIFY(sleeper(theirs));
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        if (bash.isEmpty())
            QSKIP("bash is missing: no way to start a process under another name");

        struct Running {
            QString what;
            std::unique_ptr<QProcess> p;
        };
        std::vector<Running> keep;
        const auto run = [&](const QString &what, const QString &program, const QStringList &args) {
            keep.push_back({what, std::make_unique<QProcess>()});
            keep.back().p->start(program, args);
            return keep.back().p->waitForStarted(30000);
        };
        QProcess engine;
        engine.start(ours, {QStringLiteral("300")});
        QVERIFY(engine.waitForStarted(30000));
        QVERIFY(run(QStringLiteral("the other folder's engine"), theirs, {QStringLiteral("300")}));
        QVERIFY(run(QStringLiteral("nobody's process of our engine program"), m_setpriv,
                    asNobody({ours, QStringLiteral("300")})));
        QVERIFY(run(QStringLiteral("a process named zelqd"), bash,
                    {QStringLiteral("-c"), QStringLiteral("exec -a zelqd /bin/sleep 300")}));
        DaemonProcess *otherDaemon = other.startDaemon();
        QVERIFY2(otherDaemon->waitListening() != 0, otherDaemon->err.constData());
        // nobody's copy is running under nobody before the stop goes out.
        QTRY_COMPARE_WITH_TIMEOUT(DaemonTest::pidsRunning(ours).size(), 2, 30000);

        auto real = rawClient();
        QVERIFY(real);
        QVERIFY(peerConnects(*real, m_port));
        QVERIFY(peerSends(*real, m_daemon->hello() + "zelq-stop engine\n"));
        QTRY_VERIFY2_WITH_TIMEOUT(engine.state() == QProcess::NotRunning, m_daemon->err.constData(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_daemon->err.count("stopping engine"), 1, 30000);
        for (const Running &r : keep)
            QVERIFY2(r.p->state() == QProcess::Running, qPrintable(r.what));

        QVERIFY(peerSends(*real, "zelq-stop daemon\n"));
        QVERIFY(m_daemon->waitEnded(30000));
        QCOMPARE(m_daemon->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_daemon->exitCode(), 0);
        QVERIFY(!QFile::exists(m_folder->file(QStringLiteral("ZelqDaemon.ini"))));
        QCOMPARE(otherDaemon->state(), QProcess::Running);
        QCOMPARE(other.daemonPids(), QList<qint64>{otherDaemon->pid});
        for (const Running &r : keep) {
            QVERIFY2(r.p->state() == QProcess::Running, qPrintable(r.what));
            r.p->kill();
            r.p->waitForFinished(3000);
        }
    }
};

ZELQ_TEST_GUILESS_MAIN(TestDaemonDoor)
#include "tst_daemondoor.moc"
