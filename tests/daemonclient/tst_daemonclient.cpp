// DaemonClient in this process: the port file, what goes over the wire, the
// failure counting and when the prompt opens. A listener of the test's own
// stands for the daemon's socket and a copy of sleep, the program folder's
// ZelqDaemon, for its process, so every byte the client writes can be seen.
#include "core/installsettings.h"
#include "core/platform.h"
#include "core/qutils.h"
#include "daemonlineprocess.h"
#include "daemontestfolder.h"
#include "engine/daemonclient.h"
#include "machineskip.h"
#include "stuckprocessentry.h"
#include "testenv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <climits>
#include <memory>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Accepts every connection and keeps what each one sent.
class Listener : public QObject
{
public:
    Listener()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                sockets << s;
                received << QByteArray();
                const int index = sockets.size() - 1;
                connect(s, &QTcpSocket::readyRead, this, [this, s, index] { received[index] += s->readAll(); });
            }
        });
    }
    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }
    QByteArray all() const { return received.join(); }

    QTcpServer server;
    QList<QTcpSocket *> sockets;
    QByteArrayList received;
};

// The walks over the processes, for the client's hook: each answers at once
// (with root's daemon of the folder or with none) unless its number, counted
// from 1, is among those held, which wait until let go (at most 30 s). Shared,
// so that a walk still held may outlive the client and the test case.
struct Walks {
    std::atomic<bool> daemonRuns{true};
    std::atomic<int> holdFrom{0}; // walks holdFrom..holdTo wait; 0: none
    std::atomic<int> holdTo{0};
    std::atomic<bool> letGo{false};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::atomic<int> heldNow{0}; // walks waiting to be let go

    void hold(int from, int to = INT_MAX)
    {
        letGo = false;
        holdFrom = from;
        holdTo = to;
    }
    QList<qint64> walk()
    {
        const int n = ++started;
        if (holdFrom > 0 && n >= holdFrom && n <= holdTo) {
            ++heldNow;
            const QDeadlineTimer bound(30000);
            while (!letGo && !bound.hasExpired())
                QThread::msleep(2);
            --heldNow;
        }
        const QList<qint64> pids = daemonRuns ? QList<qint64>{600} : QList<qint64>{};
        ++ended;
        return pids;
    }
    static DaemonClient::ProcessLook lookFor(const std::shared_ptr<Walks> &walks)
    {
        return [walks](const QString &) { return walks->walk(); };
    }
};

} // namespace

class TestDaemonClient : public QObject
{
    Q_OBJECT

    QString m_dir;  // the client's program folder
    QString m_fake; // a copy of sleep named ZelqDaemon
    QString m_log;
    std::unique_ptr<QProcess> m_daemonProcess;

    bool writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }

    bool writePort(int port)
    {
        return writeFile(m_dir + QStringLiteral("/ZelqDaemon.ini"),
                         "[General]\nlocalport=" + QByteArray::number(port) + "\n");
    }

    int prompts() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return f.readAll().count('\n');
    }

    bool startDaemonProcess()
    {
        m_daemonProcess.reset(new QProcess);
        m_daemonProcess->start(m_fake, {QStringLiteral("30")}); // bounded, should a crash leave it behind
        return m_daemonProcess->waitForStarted(30000);
    }

    void stopDaemonProcess()
    {
        if (m_daemonProcess) {
            m_daemonProcess->kill();
            m_daemonProcess->waitForFinished(3000);
            m_daemonProcess.reset();
        }
    }

    // A client with short waits and no background attempts unless a test
    // asks for them.
    std::unique_ptr<DaemonClient> makeClient()
    {
        auto c = std::make_unique<DaemonClient>();
        c->setAppDir(m_dir);
        c->setCheckInterval(50);
        c->setConnectTimeout(2000);
        c->setDisconnectTimeout(2000);
        c->setReconnectPause(60000);
        c->setResendPause(0);
        c->setStartPause(0);
        // As if it had started the daemon: every connection begins with this.
        if (!c->makeStartSecret())
            return nullptr;
        return c;
    }

    static QByteArray hello(const DaemonClient &c) { return c.startSecret() + '\n'; }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("tst_daemonclient"));
        const QString scratch = TestEnv::scratchDir(QStringLiteral("daemonclient"));
        m_dir = scratch + QStringLiteral("/programs");
        QVERIFY(QDir().mkpath(m_dir));
        // Only root's ZelqDaemon of the program folder counts as the daemon.
        m_fake = m_dir + QStringLiteral("/ZelqDaemon");
        QFile::remove(m_fake);
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), m_fake));
        QVERIFY(QFile::setPermissions(m_fake, QFile::ReadOwner | QFile::ExeOwner));
        m_log = scratch + QStringLiteral("/prompt.log");
        qputenv("ZELQ_ADMINPROMPT_LOG", QFile::encodeName(m_log));

        QSettings build(TestEnv::binDir() + QStringLiteral("/installation.ini"), QSettings::IniFormat);
        const QByteArray param = build.value(QStringLiteral("installation/daemon_param")).toString().toUtf8();
        QVERIFY(writeFile(m_dir + QStringLiteral("/installation.ini"),
                          "[installation]\ndaemon_param=" + param +
                              "\nadmin_prompt=" + QFile::encodeName(TestEnv::binDir()) + "/zelq-adminprompt\n"));
        InstallSettings::setFilePath(m_dir + QStringLiteral("/installation.ini"));
    }

    void init()
    {
        QFile::remove(m_log);
        QFile::remove(m_dir + QStringLiteral("/ZelqDaemon.ini"));
        qputenv("ZELQ_ADMINPROMPT_MODE", "cancel");
        qunsetenv("ZELQ_ADMINPROMPT_DELAY_MS");
        if (QUtils::checkProcessByName("ZelqDaemon"))
            ZELQ_SKIP_MACHINE("another ZelqDaemon runs on this machine");
    }

    void cleanup() { stopDaemonProcess(); }

    void portFromFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("nobodys"); // the file belongs to nobody, not root
        QTest::newRow("no file") << QByteArray() << 23334 << false;
        QTest::newRow("no key") << QByteArray("[General]\nother=1\n") << 23334 << false;
        QTest::newRow("zero") << QByteArray("[General]\nlocalport=0\n") << 23334 << false;
        QTest::newRow("above 65535") << QByteArray("[General]\nlocalport=70000\n") << 23334 << false;
        QTest::newRow("negative") << QByteArray("[General]\nlocalport=-1\n") << 23334 << false;
        QTest::newRow("not a number") << QByteArray("[General]\nlocalport=abc\n") << 23334 << false;
        QTest::newRow("inside a group") << QByteArray("[daemon]\nlocalport=40000\n") << 23334 << false;
        QTest::newRow("40000") << QByteArray("[General]\nlocalport=40000\n") << 40000 << false;
        QTest::newRow("lowest") << QByteArray("[General]\nlocalport=1\n") << 1 << false;
        QTest::newRow("highest") << QByteArray("[General]\nlocalport=65535\n") << 65535 << false;
        QTest::newRow("blanks around") << QByteArray("[General]\n  localport = 40000 \r\n") << 40000 << false;
        QTest::newRow("quoted") << QByteArray("[General]\nlocalport=\"40000\"\n") << 40000 << false;
        QTest::newRow("no group") << QByteArray("localport=40000\n") << 40000 << false;
        QTest::newRow("after another group") << QByteArray("[a]\nx=1\n[General]\nlocalport=40000\n") << 40000 << false;
        QTest::newRow("another key's tail") << QByteArray("[General]\nmylocalport=40000\n") << 23334 << false;
        // Only the daemon (root) writes it; anyone else's file is no port file.
        QTest::newRow("40000 in a file of nobody's") << QByteArray("[General]\nlocalport=40000\n") << 23334 << true;
    }

    void portFromFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, port);
        QFETCH(bool, nobodys);
        const QString path =
            TestEnv::scratchDir(QStringLiteral("daemonclient-port")) + QStringLiteral("/ZelqDaemon.ini");
        if (!content.isNull())
            QVERIFY(writeFile(path, content));
        if (nobodys) {
            if (::geteuid() != 0)
                QSKIP("giving a file to nobody needs root");
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        QCOMPARE(int(DaemonClient::portFromFile(path)), port);
    }

    // Only the file itself is the daemon's: a link in its place, even to a
    // file of root's, names no port.
    void portFileThroughALinkIsRefused()
    {
        const QString dir = TestEnv::scratchDir(QStringLiteral("daemonclient-port-link"));
        QVERIFY(writeFile(dir + QStringLiteral("/elsewhere.ini"), "[General]\nlocalport=40000\n"));
        QCOMPARE(int(DaemonClient::portFromFile(dir + QStringLiteral("/elsewhere.ini"))), 40000);
        QVERIFY(QFile::link(dir + QStringLiteral("/elsewhere.ini"), dir + QStringLiteral("/ZelqDaemon.ini")));
        QCOMPARE(int(DaemonClient::portFromFile(dir + QStringLiteral("/ZelqDaemon.ini"))), 23334);
    }

    // The daemon rewrites its port file when it starts again; every read
    // sees what the file holds now, also when the new contents have the old
    // size and the file's time did not move (a rewrite within the clock's
    // step).
    void portFileIsReadAfreshEachTime()
    {
        const QString path =
            TestEnv::scratchDir(QStringLiteral("daemonclient-port-again")) + QStringLiteral("/ZelqDaemon.ini");
        QVERIFY(writeFile(path, "[General]\nlocalport=40001\n"));
        struct stat first;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &first), 0);
        QCOMPARE(int(DaemonClient::portFromFile(path)), 40001);
        QVERIFY(writeFile(path, "[General]\nlocalport=40002\n"));
        const struct timespec times[2] = {first.st_atim, first.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        QCOMPARE(int(DaemonClient::portFromFile(path)), 40002);

        auto client = makeClient();
        QVERIFY(writePort(40003));
        QCOMPARE(int(client->readPort()), 40003);
        QVERIFY(writePort(40004));
        QCOMPARE(int(client->readPort()), 40004);
    }

    void startCommandIsOneWordPerPart()
    {
        auto client = makeClient();
        const QString odd = m_dir + QStringLiteral("/it's \"odd\" $HOME `x` ;a\\b");
        client->setAppDir(odd);
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ") + client->startCommand()});
        QVERIFY(sh.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()),
                 odd + QStringLiteral("/ZelqDaemon\n") + InstallSettings::daemonStartParam() + QLatin1Char('\n') +
                     QString::number(::getuid()) + QLatin1Char('\n') + client->startSecretFile() + QLatin1Char('\n'));
        // The path is on the line, never the secret.
        QVERIFY(!client->startCommand().contains(QString::fromLatin1(client->startSecret())));
    }

    void startSecretIsPrivate()
    {
        auto client = makeClient();
        QVERIFY(client);
        const QByteArray first = client->startSecret();
        const QString file = client->startSecretFile();
        QCOMPARE(first.size(), 64);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(first)).hasMatch());
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(::lstat(QFile::encodeName(QFileInfo(file).path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), first);

        // Each start a new one; the old file, never taken, goes.
        QVERIFY(client->makeStartSecret());
        QVERIFY(client->startSecret() != first);
        QVERIFY(client->startSecretFile() != file);
        QVERIFY(!QFile::exists(file));
        const QString second = client->startSecretFile();
        client.reset();
        QVERIFY(!QFile::exists(second));
    }

    void secretFolderOfAnotherUserIsNotUsed()
    {
        if (::geteuid() != 0)
            QSKIP("giving a folder to nobody needs root");
        auto client = makeClient();
        QVERIFY(client);
        const QString folder = QFileInfo(client->startSecretFile()).path();
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        QVERIFY(!client->makeStartSecret());
        QVERIFY(client->startSecret().isEmpty());
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
        QVERIFY(client->makeStartSecret());
    }

    void runningDaemonIsConnectedWithoutPrompt()
    {
        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        QVERIFY(startDaemonProcess());
        auto client = makeClient();
        QSignalSpy connected(client.get(), &DaemonClient::sig_deamonConnected);
        client->startDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 30000);
        QVERIFY(client->isConnected());
        QTRY_COMPARE_WITH_TIMEOUT(listener.sockets.size(), 1, 30000);
        QCOMPARE(prompts(), 0);

        // A check while connected makes no new connection but tells again.
        client->slot_checkDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 30000);
        QVERIFY(!QTest::qWaitFor([&] { return listener.sockets.size() > 1; }, 200));
    }

    void everyLineEndsInOneLineFeed()
    {
        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        QVERIFY(startDaemonProcess());
        auto client = makeClient();
        client->startDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 30000);

        client->slot_deamonRequest(QStringLiteral("a"));
        client->slot_deamonRequest(QStringLiteral("b c"));
        // A line break would turn one command into two; such a command is not sent.
        client->slot_deamonRequest(QStringLiteral("bad\nkillall -9 Finder"));
        client->slot_deamonRequest(QStringLiteral("bad\r"));
        client->slot_deamonRequest(QStringLiteral("bad") + QChar(0) + QStringLiteral("x"));
        client->slot_deamonRequest(QString::fromUtf8("chmod \"/tmp/grüße\""));
        QTRY_COMPARE_WITH_TIMEOUT(listener.all(),
                                  hello(*client) + QString::fromUtf8("a\nb c\nchmod \"/tmp/grüße\"\n").toUtf8(), 30000);
        QCOMPARE(client->sendFailureCount(), 0);
    }

    void lostConnectionIsMadeAgainAndTheCommandSentOnce()
    {
        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        QVERIFY(startDaemonProcess());
        auto client = makeClient();
        client->startDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(listener.sockets.size(), 1, 30000);

        // The other end goes away: one reconnect at once.
        listener.sockets.first()->abort();
        QTRY_COMPARE_WITH_TIMEOUT(listener.sockets.size(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 30000);
        client->slot_deamonRequest(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.received.value(1), hello(*client) + "x\n", 30000);

        // Gone again, and nothing listens where it was: the next command
        // finds the new port, connects and is sent exactly once.
        Listener moved;
        QVERIFY(moved.listen());
        listener.server.close();
        listener.sockets.at(1)->abort();
        QTRY_VERIFY_WITH_TIMEOUT(!client->isConnected(), 30000);
        QVERIFY(writePort(moved.port()));
        client->slot_deamonRequest(QStringLiteral("y"));
        QTRY_COMPARE_WITH_TIMEOUT(moved.all(), hello(*client) + "y\n", 30000);
        QCOMPARE(moved.sockets.size(), 1);
        QCOMPARE(listener.all(), hello(*client) + hello(*client) + "x\n");
        QCOMPARE(client->sendFailureCount(), 0);
    }

    void failedSendsAreRetriedNineTimes_data()
    {
        QTest::addColumn<int>("failuresBefore");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("ninth failure still reconnects") << 8 << true;
        QTest::newRow("tenth failure is dropped") << 9 << false;
    }

    void failedSendsAreRetriedNineTimes()
    {
        QFETCH(int, failuresBefore);
        QFETCH(bool, delivered);

        QVERIFY(startDaemonProcess());
        QVERIFY(writePort(DaemonTest::deadPort()));
        auto client = makeClient();
        for (int i = 1; i <= failuresBefore; ++i) {
            client->slot_deamonRequest(QStringLiteral("lost %1").arg(i));
            QCOMPARE(client->sendFailureCount(), i);
            QTRY_VERIFY_WITH_TIMEOUT(!client->isConnecting(), 30000);
        }

        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        client->slot_deamonRequest(QStringLiteral("final"));
        if (delivered) {
            QTRY_COMPARE_WITH_TIMEOUT(listener.all(), hello(*client) + "final\n", 30000);
            QCOMPARE(client->sendFailureCount(), 0);
        } else {
            QCOMPARE(client->sendFailureCount(), failuresBefore + 1);
            QVERIFY(!QTest::qWaitFor([&] { return !listener.sockets.isEmpty(); }, 300));
            client->slot_deamonRequest(QStringLiteral("still dropped"));
            QVERIFY(!client->isConnected());
        }
        QCOMPARE(prompts(), 0);

        // A start resets the count and the daemon is reached again.
        client->startDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 30000);
        client->slot_deamonRequest(QStringLiteral("after"));
        QTRY_VERIFY_WITH_TIMEOUT(listener.all().endsWith("after\n"), 30000);
        QCOMPARE(listener.all(), hello(*client) + (delivered ? QByteArray("final\nafter\n") : QByteArray("after\n")));
    }

    void backgroundAttemptsReadThePortAgain()
    {
        QVERIFY(startDaemonProcess());
        QVERIFY(writePort(DaemonTest::deadPort()));
        auto client = makeClient();
        client->setReconnectPause(50);
        QSignalSpy connected(client.get(), &DaemonClient::sig_deamonConnected);
        client->startDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(client->isReconnecting(), 30000);
        QVERIFY(!client->isConnected());

        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 30000);
        QVERIFY(client->isConnected());
        QVERIFY(!client->isReconnecting());
        QTRY_COMPARE_WITH_TIMEOUT(listener.sockets.size(), 1, 30000);
    }

    void backgroundAttemptsNeverOpenThePrompt()
    {
        QVERIFY(startDaemonProcess());
        QVERIFY(writePort(DaemonTest::deadPort()));
        auto client = makeClient();
        client->setReconnectPause(50);
        client->startDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(client->isReconnecting(), 30000);

        // The daemon goes: the attempts end and leave the prompt to the next request.
        stopDaemonProcess();
        QTRY_VERIFY_WITH_TIMEOUT(!client->isReconnecting(), 30000);
        QVERIFY(!QTest::qWaitFor([&] { return prompts() > 0; }, 300));
        client->slot_deamonRequest(QStringLiteral("next"));
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 1, 30000);
    }

    // A listener of another account on the daemon's port (a daemon that
    // ended left its port free, or someone was quicker) hears nothing from
    // the client: not the secret and no command.
    void listenerOfAnotherUserGetsNoLine()
    {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::geteuid() != 0 || setpriv.isEmpty() || !::getpwnam("nobody"))
            QSKIP("needs root, setpriv and the account nobody to play another user's listener");
        DaemonLineProcess stranger;
        QVERIFY(stranger.start(setpriv, {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                         QStringLiteral("--clear-groups"),
                                         DaemonTest::testBinDir() + QStringLiteral("/zelq-outsider"),
                                         QStringLiteral("listen")}));
        const QString portLine = stranger.waitForLine(QStringLiteral("@port "), 30000);
        QVERIFY2(!portLine.isNull(), "the stranger does not listen");
        QVERIFY(writePort(portLine.mid(6).toInt()));
        QVERIFY(startDaemonProcess());

        auto client = makeClient();
        QVERIFY(client);
        QSignalSpy connected(client.get(), &DaemonClient::sig_deamonConnected);
        client->startDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(!client->isConnecting(), 30000);
        QVERIFY(!client->isConnected());
        client->slot_deamonRequest(QStringLiteral("touch /tmp/never"));
        QTRY_VERIFY_WITH_TIMEOUT(!client->isConnecting(), 30000);
        QVERIFY(!client->isConnected());
        QVERIFY(stranger.waitSeen(QStringLiteral("@accepted"), 30000)); // it was asked, and heard nothing
        QVERIFY(!QTest::qWaitFor([&] { return stranger.seen(QStringLiteral("@got")); }, 500));
        QCOMPARE(connected.count(), 0);
        QCOMPARE(prompts(), 0);
    }

    // The pause after a resend keeps later commands behind it, in order,
    // without holding the window's thread: the listener, on this same
    // thread, is served meanwhile. The daemon's stop (the client ends right
    // after it) takes what waits along at once.
    void pauseAfterResendHoldsLaterCommandsInOrder()
    {
        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        QVERIFY(startDaemonProcess());
        auto client = makeClient();
        QVERIFY(client);
        client->setResendPause(60000);
        client->slot_deamonRequest(QStringLiteral("a")); // not connected: connects, resends, pauses
        client->slot_deamonRequest(QStringLiteral("b"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.all(), hello(*client) + "a\n", 30000);
        // A whole line "b" (the secret's hex may itself end in a b).
        QVERIFY(!QTest::qWaitFor([&] { return listener.all().contains("\nb\n"); }, 300));
        client->slot_deamonRequest(QStringLiteral("zelq-stop daemon"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.all(), hello(*client) + "a\nb\nzelq-stop daemon\n", 30000);
        QCOMPARE(client->sendFailureCount(), 0);
    }

    // The owner lookup (on some systems a program run of seconds) never
    // holds the window's thread: a lookup that goes on only once this
    // thread has turned a few times still lets the connection be made, on
    // every path that connects.
    void ownerLookupLeavesTheThreadFree_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("check of a running daemon") << "check";
        QTest::newRow("resend of a failed line") << "resend";
        QTest::newRow("reconnect after a loss") << "loss";
    }

    void ownerLookupLeavesTheThreadFree()
    {
        QFETCH(QString, path);
        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(startDaemonProcess());
        auto client = makeClient();
        QVERIFY(client);
        QVERIFY(writePort(listener.port()));
        if (path == QLatin1String("loss")) {
            client->startDaemon();
            QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(listener.sockets.size(), 1, 30000);
        }

        auto turns = std::make_shared<std::atomic<int>>(0);
        auto stalled = std::make_shared<std::atomic<bool>>(false);
        QTimer ticker;
        ticker.setInterval(1);
        connect(&ticker, &QTimer::timeout, [turns] { ++*turns; });
        ticker.start();
        client->setOwnerLookup([turns, stalled](quint16 own, quint16 peer) {
            const int seen = turns->load();
            QDeadlineTimer bound(3000);
            while (turns->load() < seen + 3 && !bound.hasExpired())
                QThread::msleep(1);
            if (turns->load() < seen + 3)
                *stalled = true;
            return Platform::loopbackPeerOwner(own, peer);
        });

        QSignalSpy connected(client.get(), &DaemonClient::sig_deamonConnected);
        if (path == QLatin1String("check"))
            client->startDaemon();
        else if (path == QLatin1String("resend"))
            client->slot_deamonRequest(QStringLiteral("a"));
        else if (path == QLatin1String("loss"))
            listener.sockets.first()->abort();
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 60000);
        QVERIFY2(!*stalled, "the window's thread stood still during the owner lookup");
        if (path != QLatin1String("loss"))
            QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 30000);
        if (path == QLatin1String("resend"))
            QTRY_COMPARE_WITH_TIMEOUT(listener.all(), hello(*client) + "a\n", 30000);
    }

    // The daemon's stop is the client's last word: lines that wait for a
    // connect under way, and the stop itself, are written before the call
    // returns, so a client that ends right after still delivers them.
    void stopDuringConnectSendsEverythingAtOnce()
    {
        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        QVERIFY(startDaemonProcess());
        auto client = makeClient();
        QVERIFY(client);
        const QByteArray expected = hello(*client) + "a\nb\nzelq-stop daemon\n";
        client->setOwnerLookup([](quint16 own, quint16 peer) {
            QThread::msleep(100);
            return Platform::loopbackPeerOwner(own, peer);
        });
        client->slot_deamonRequest(QStringLiteral("a")); // not connected: a connect begins
        QVERIFY(client->isConnecting());
        client->slot_deamonRequest(QStringLiteral("b"));
        client->slot_deamonRequest(QStringLiteral("zelq-stop daemon"));
        client.reset();
        QTRY_COMPARE_WITH_TIMEOUT(listener.all(), expected, 30000);
    }

    // Only root's ZelqDaemon of the program folder is the daemon: a process
    // of another account that calls itself so, or root's program of that
    // name in another folder, does not keep the client from its prompt.
    void foreignZelqDaemonDoesNotStopThePrompt_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("nobody's process named ZelqDaemon") << "nobody";
        QTest::newRow("nobody runs the program folder's ZelqDaemon") << "nobody-ours";
        QTest::newRow("root's ZelqDaemon of another folder") << "elsewhere";
    }
    void foreignZelqDaemonDoesNotStopThePrompt()
    {
        QFETCH(QString, kind);
        QProcess fake;
        if (kind.startsWith(QLatin1String("nobody"))) {
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
            if (::geteuid() != 0 || setpriv.isEmpty() || bash.isEmpty() || !::getpwnam("nobody"))
                QSKIP("needs root, setpriv, bash and the account nobody");
            const QStringList asNobody{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                       QStringLiteral("--clear-groups")};
            if (kind == QLatin1String("nobody")) {
                fake.start(setpriv, asNobody + QStringList{bash, QStringLiteral("-c"),
                                                           QStringLiteral("exec -a ZelqDaemon /bin/sleep 30")});
            } else {
                // The program is anyone's to run; the process is still not root's.
                QVERIFY(QFile::setPermissions(m_fake,
                                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
                fake.start(setpriv, asNobody + QStringList{m_fake, QStringLiteral("30")});
            }
        } else {
            const QString other =
                TestEnv::scratchDir(QStringLiteral("daemonclient-other")) + QStringLiteral("/ZelqDaemon");
            QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), other));
            QVERIFY(QFile::setPermissions(other, QFile::ReadOwner | QFile::ExeOwner));
            fake.start(other, {QStringLiteral("30")});
        }
        QVERIFY(fake.waitForStarted(30000));
        // It runs its program (setpriv and bash have done their exec) before
        // the client looks.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QString exe =
                    QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(fake.processId()))).fileName();
                return exe == QLatin1String("sleep") || exe == QLatin1String("ZelqDaemon");
            }(),
            30000);

        auto client = makeClient();
        QVERIFY(client);
        client->startDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 1, 30000);
        fake.kill();
        fake.waitForFinished(3000);
        QVERIFY(QFile::setPermissions(m_fake, QFile::ReadOwner | QFile::ExeOwner));
    }

    // A daemon this client has no secret for (one left by a client that is
    // gone) cannot serve it: the start opens the prompt for a daemon of its
    // own (which takes the old one's place), and the old one hears nothing.
    void daemonWithoutOurSecretIsReplacedThroughThePrompt()
    {
        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        QVERIFY(startDaemonProcess());
        DaemonClient client;
        client.setAppDir(m_dir);
        client.setCheckInterval(50);
        client.setConnectTimeout(2000);
        client.setReconnectPause(60000);
        client.setStartPause(0);
        client.startDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(client.isStartFinished(), 30000);
        QVERIFY(!client.isConnected());
        QCOMPARE(listener.all(), QByteArray());
        // The prompt was turned down: the next request asks again, once.
        client.slot_deamonRequest(QStringLiteral("next"));
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(client.isStartFinished(), 30000);
        QCOMPARE(listener.all(), QByteArray());
    }

    // The real client reads no port file that is not root's: a port named
    // in another account's file is never connected to.
    void portFileOfAnotherUserIsNotFollowed()
    {
        if (::geteuid() != 0)
            QSKIP("giving a file to nobody needs root");
        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        QCOMPARE(::chown(QFile::encodeName(m_dir + QStringLiteral("/ZelqDaemon.ini")).constData(), 65534, 65534), 0);
        QVERIFY(startDaemonProcess());
        auto client = makeClient();
        QVERIFY(client);
        client->startDaemon();
        client->slot_deamonRequest(QStringLiteral("zelq-stop engine"));
        QVERIFY(!client->isConnected());
        QVERIFY(!QTest::qWaitFor([&] { return !listener.sockets.isEmpty(); }, 500));
    }

    // A quit or sign-out before any daemon ran must not start one through the
    // prompt just to have it kill something.
    void stopOnlyCommandsNeverOpenThePrompt_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("stopOnly");
        QTest::newRow("stop the daemon") << "zelq-stop daemon" << true;
        QTest::newRow("stop the engine") << "zelq-stop engine" << true;
        QTest::newRow("interface, Linux") << "ip link delete feth0" << true;
        QTest::newRow("interface, macOS") << "/sbin/ifconfig feth5000 destroy" << true;
        QTest::newRow("engine start") << "/opt/zelq/zelqd -c /tmp/conf" << false;
        QTest::newRow("stop and more") << "zelq-stop engine extra" << false;
        QTest::newRow("killall by name is no stop of ours") << "killall -9 zelqd" << false;
        QTest::newRow("mode change") << "chmod 666 \"/tmp/zelq.connect\"" << false;
    }
    void stopOnlyCommandsNeverOpenThePrompt()
    {
        QFETCH(QString, command);
        QFETCH(bool, stopOnly);
        QCOMPARE(DaemonClient::isStopOnly(command), stopOnly);
        auto client = makeClient();
        client->slot_deamonRequest(command);
        if (stopOnly) {
            QVERIFY(!QTest::qWaitFor([&] { return prompts() > 0; }, 400));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(prompts(), 1, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(client->isStartFinished(), 30000);
        }
    }

    // Every look for the daemon's process waits on a process that cannot be
    // read for a while (its state hangs whoever reads it); the window keeps
    // running its events meanwhile, and the client goes on with the answer
    // once it comes: the daemon counts as running and is reached.
    void looksForTheDaemonLeaveTheWindowFree_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("start") << "start";
        QTest::newRow("tick of the poll") << "tick";
        QTest::newRow("failed send") << "send";
        QTest::newRow("lost connection") << "loss";
        QTest::newRow("background attempt") << "background";
    }
    void looksForTheDaemonLeaveTheWindowFree()
    {
        QFETCH(QString, road);
        const QString view = TestEnv::scratchDir(QStringLiteral("daemonclient-proc"));
        struct ViewGuard {
            ~ViewGuard() { Platform::setProcRoot(QString()); }
        } guard;
        Platform::setProcRoot(view);
        const QString daemonExe = m_dir + QStringLiteral("/ZelqDaemon");
        const QByteArray daemonStat("600 (ZelqDaemon) S 1 600 600 0 -1");
        // A daemon of the folder that reads at once, until the stuck one takes its place.
        auto listPlainDaemon = [&] {
            const QString dir = view + QStringLiteral("/500");
            QFile stat(dir + QStringLiteral("/stat"));
            return QDir().mkpath(dir) && QFile::link(daemonExe, dir + QStringLiteral("/exe")) &&
                   stat.open(QIODevice::WriteOnly) && stat.write("500 (ZelqDaemon) S 1 500 500 0 -1") > 0;
        };
        auto unlistPlainDaemon = [&] { return QDir(view + QStringLiteral("/500")).removeRecursively(); };

        Listener listener;
        QVERIFY(listener.listen());
        auto client = makeClient();
        QVERIFY(client);
        QSignalSpy connected(client.get(), &DaemonClient::sig_deamonConnected);

        if (road == QLatin1String("start") || road == QLatin1String("tick") || road == QLatin1String("send")) {
            QVERIFY(writePort(listener.port()));
            StuckProcessEntry entry(view, QStringLiteral("600"), daemonExe, QStringLiteral("stat"), daemonStat);
            QVERIFY2(entry.isValid(), qPrintable(entry.error()));
            if (road == QLatin1String("start"))
                client->startDaemon();
            else if (road == QLatin1String("tick"))
                client->slot_checkDaemon();
            else
                client->slot_deamonRequest(QStringLiteral("sent once found"));
            QVERIFY(entry.waitWhileStuck(60000));
            QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 30000);
            if (road == QLatin1String("send"))
                QTRY_COMPARE_WITH_TIMEOUT(listener.all(), hello(*client) + "sent once found\n", 30000);
            else
                QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 30000);
            QCOMPARE(prompts(), 0);
            return;
        }

        QVERIFY(listPlainDaemon());
        if (road == QLatin1String("loss")) {
            QVERIFY(writePort(listener.port()));
            client->startDaemon();
            QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(listener.sockets.size(), 1, 30000);
            QVERIFY(unlistPlainDaemon());
            StuckProcessEntry entry(view, QStringLiteral("600"), daemonExe, QStringLiteral("stat"), daemonStat);
            QVERIFY2(entry.isValid(), qPrintable(entry.error()));
            listener.sockets.first()->abort();
            QVERIFY(entry.waitWhileStuck(60000));
            QTRY_COMPARE_WITH_TIMEOUT(listener.sockets.size(), 2, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 30000);
            QCOMPARE(prompts(), 0);
            return;
        }
        // Nothing listens at first: the check's connect fails and the
        // background attempts begin (their pause is long until the stuck
        // process is there).
        QVERIFY(writePort(DaemonTest::deadPort()));
        client->startDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(client->isReconnecting() && !client->isConnecting(), 30000);
        QVERIFY(unlistPlainDaemon());
        QVERIFY(writePort(listener.port()));
        StuckProcessEntry entry(view, QStringLiteral("600"), daemonExe, QStringLiteral("stat"), daemonStat);
        QVERIFY2(entry.isValid(), qPrintable(entry.error()));
        client->setReconnectPause(10);
        QVERIFY(entry.waitWhileStuck(60000));
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 30000);
        QCOMPARE(prompts(), 0);
    }

    // A line for a greeted connection goes out at once, whatever look for
    // the daemon's process is still out: here the look that follows the
    // greeting waits on a process entry that cannot be read. Before the
    // greeting the owner lookup is held until that entry is in place, so
    // the start's own look has found the daemon by then.
    void lineOnTheGreetedConnectionWaitsForNoLook()
    {
        const QString view = TestEnv::scratchDir(QStringLiteral("daemonclient-proc-order"));
        struct ViewGuard {
            ~ViewGuard() { Platform::setProcRoot(QString()); }
        } guard;
        Platform::setProcRoot(view);
        const QString daemonExe = m_dir + QStringLiteral("/ZelqDaemon");
        {
            const QString dir = view + QStringLiteral("/500");
            QFile stat(dir + QStringLiteral("/stat"));
            QVERIFY(QDir().mkpath(dir) && QFile::link(daemonExe, dir + QStringLiteral("/exe")));
            QVERIFY(stat.open(QIODevice::WriteOnly) && stat.write("500 (ZelqDaemon) S 1 500 500 0 -1") > 0);
        }

        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        auto client = makeClient();
        QVERIFY(client);
        std::atomic<bool> asked{false};
        std::atomic<bool> mayAnswer{false};
        client->setOwnerLookup([&](quint16, quint16) -> qint64 {
            asked = true;
            const QDeadlineTimer bound(30000);
            while (!mayAnswer && !bound.hasExpired())
                QThread::msleep(2);
            return 0;
        });
        client->startDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(asked.load(), 30000);
        // From now on every walk over the processes hangs until the entry is answered.
        StuckProcessEntry entry(view, QStringLiteral("600"), daemonExe, QStringLiteral("stat"),
                                "600 (ZelqDaemon) S 1 600 600 0 -1", 60000);
        QVERIFY2(entry.isValid(), qPrintable(entry.error()));
        mayAnswer = true;
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 20000);
        client->slot_deamonRequest(QStringLiteral("at once"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.all(), hello(*client) + "at once\n", 20000);
        QVERIFY2(!entry.released(), "the line went out only after the look had answered");
        // The look was out all along: it hung in the entry until now.
        QVERIFY(entry.waitWhileStuck(60000));
        client->slot_deamonRequest(QStringLiteral("after"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.all(), hello(*client) + "at once\nafter\n", 20000);
        QCOMPARE(prompts(), 0);
    }

    // Looks for the daemon answer in the order they were asked, however
    // their walks end. A client without a start secret is turned away by the
    // daemon it finds, which then counts as gone; a later failed send's
    // look, though its walk ends first, decides only after that: it opens
    // the prompt for a daemon of our own instead of connecting to the same
    // one again.
    void looksAnswerInTheOrderAsked()
    {
        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        auto client = std::make_unique<DaemonClient>();
        client->setAppDir(m_dir);
        client->setCheckInterval(60000);
        client->setConnectTimeout(2000);
        client->setReconnectPause(60000);
        client->setResendPause(0);
        client->setStartPause(0);
        std::atomic<int> walks{0};
        std::atomic<bool> secondMayEnd{false};
        std::atomic<bool> thirdEnded{false};
        client->setProcessLook([&](const QString &) {
            const int n = ++walks;
            if (n == 2) {
                // The look that marks the daemon as not ours.
                const QDeadlineTimer bound(30000);
                while (!secondMayEnd && !bound.hasExpired())
                    QThread::msleep(2);
            }
            if (n == 3)
                thirdEnded = true;
            return QList<qint64>{600};
        });
        client->slot_checkDaemon(); // finds the daemon, connects, cannot greet it
        QTRY_COMPARE_WITH_TIMEOUT(walks.load(), 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(listener.sockets.size(), 1, 30000);
        client->slot_deamonRequest(QStringLiteral("wants the daemon"));
        QTRY_VERIFY_WITH_TIMEOUT(thirdEnded.load(), 30000);
        // The third walk has ended; its answer waits behind the second's.
        QVERIFY(!QTest::qWaitFor([&] { return listener.sockets.size() > 1 || prompts() > 0; }, 300));
        secondMayEnd = true;
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 1, 30000);
        QCOMPARE(listener.sockets.size(), 1);
        QCOMPARE(listener.all(), QByteArray());
    }

    // A walk that hangs holds up the answers of every look asked after it,
    // however soon their own walks end; they come once it ends, in the order
    // asked. Here the poll's look hangs and a failed send's look, asked
    // later, has its answer (the daemon runs) at once: no connection is made
    // before the first answer is in, and the line and the one after it then
    // go out in order.
    void laterAnswersWaitForAStuckWalk()
    {
        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        auto walks = std::make_shared<Walks>();
        walks->hold(1, 1);
        auto client = makeClient();
        QVERIFY(client);
        client->setProcessLook(Walks::lookFor(walks));
        client->slot_checkDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(walks->heldNow.load(), 1, 30000);
        client->slot_deamonRequest(QStringLiteral("a")); // fails: no connection; its look ends at once
        client->slot_deamonRequest(QStringLiteral("b"));
        QTRY_VERIFY_WITH_TIMEOUT(walks->ended > 0, 30000);
        QVERIFY2(!QTest::qWaitFor([&] { return !listener.sockets.isEmpty(); }, 300),
                 "a later look decided before the one asked first");
        QVERIFY(client->isLookingForDaemon());
        walks->letGo = true;
        QTRY_COMPARE_WITH_TIMEOUT(listener.all(), hello(*client) + "a\nb\n", 30000);
        QCOMPARE(listener.sockets.size(), 1);
        QCOMPARE(prompts(), 0);
    }

    // Lines sent while a look for the daemon is out keep their order. Those
    // that cannot go without it (no connection: a failed send's look, the
    // reconnect after a loss) wait for it; those the daemon can take (a
    // greeted connection: the greeting's own look, a poll tick's) go before
    // it answers. The engine's configuration and start lines stand for the
    // engine controller's: the window's connect to the engine follows the
    // start by a bounded time, and a start line held behind a walk of a
    // loaded machine came after it.
    void linesKeepTheirOrderWhileALookIsOut_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("waitForTheLook");
        QTest::newRow("failed send") << "send" << true;
        QTest::newRow("lost connection") << "loss" << true;
        QTest::newRow("greeting") << "greeting" << false;
        QTest::newRow("tick of the poll, greeted") << "tick" << false;
    }
    void linesKeepTheirOrderWhileALookIsOut()
    {
        QFETCH(QString, road);
        QFETCH(bool, waitForTheLook);
        const QString config = QStringLiteral("zelq-config \"/home/u/.local/share/Zelqnet/zelq\"");
        const QString launch =
            QStringLiteral("\"/opt/Zelqnet/zelqd\" -c \"/var/lib/zelq/1000\" --pidfile=\"/var/lib/zelq/1000/zelq.pid\" "
                           "-D -d 2");
        const QByteArray lines = (config + QLatin1Char('\n') + launch + QStringLiteral("\nafter\n")).toUtf8();
        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        auto walks = std::make_shared<Walks>();
        auto client = makeClient();
        QVERIFY(client);
        client->setProcessLook(Walks::lookFor(walks));
        std::atomic<bool> ownerAsked{false};
        std::atomic<bool> ownerMayAnswer{road != QLatin1String("greeting")};
        client->setOwnerLookup([&](quint16 own, quint16 peer) {
            ownerAsked = true;
            const QDeadlineTimer bound(30000);
            while (!ownerMayAnswer && !bound.hasExpired())
                QThread::msleep(2);
            return Platform::loopbackPeerOwner(own, peer);
        });

        int socket = 0; // the connection that gets the lines
        if (road == QLatin1String("send")) {
            walks->hold(1, 1);
        } else if (road == QLatin1String("greeting")) {
            // The daemon is found and connected to; while its owner is looked
            // up the lines come and every later walk hangs.
            client->startDaemon();
            QTRY_VERIFY_WITH_TIMEOUT(ownerAsked.load(), 30000);
            walks->hold(walks->started + 1);
        } else {
            client->startDaemon();
            QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!client->isLookingForDaemon(), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(listener.sockets.size(), 1, 30000);
            walks->hold(walks->started + 1, walks->started + 1);
            if (road == QLatin1String("loss")) {
                listener.sockets.first()->abort();
                socket = 1;
            } else {
                client->slot_checkDaemon();
            }
            QTRY_COMPARE_WITH_TIMEOUT(walks->heldNow.load(), 1, 30000);
        }
        const int endedBefore = walks->ended;
        client->slot_deamonRequest(config);
        client->slot_deamonRequest(launch);
        client->slot_deamonRequest(QStringLiteral("after"));
        if (road == QLatin1String("greeting"))
            ownerMayAnswer = true;
        const auto got = [&] { return listener.received.value(socket); };
        if (waitForTheLook) {
            QTRY_COMPARE_WITH_TIMEOUT(walks->heldNow.load(), 1, 30000);
            QVERIFY(!QTest::qWaitFor([&] { return listener.sockets.size() > socket; }, 300));
            QVERIFY(client->isLookingForDaemon());
            walks->letGo = true;
            QTRY_COMPARE_WITH_TIMEOUT(got(), hello(*client) + lines, 30000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(got(), hello(*client) + lines, 30000);
            QVERIFY2(walks->ended == endedBefore && walks->heldNow == 1,
                     "the lines went out only after the look had answered");
            walks->letGo = true;
            QTRY_VERIFY_WITH_TIMEOUT(!client->isLookingForDaemon(), 30000);
            client->slot_deamonRequest(QStringLiteral("last"));
            QTRY_COMPARE_WITH_TIMEOUT(got(), hello(*client) + lines + "last\n", 30000);
        }
        QCOMPARE(listener.sockets.size(), socket + 1);
        QCOMPARE(prompts(), 0);
    }

    // A look still out when the client ends answers nobody: its walk goes
    // on in the pool and ends after the client is gone, and nothing of what
    // it would have decided (here the prompt for a daemon that does not run)
    // happens, nor does anything break. A client made afterwards works.
    void answerAfterTheClientIsGoneIsDropped()
    {
        auto walks = std::make_shared<Walks>();
        walks->daemonRuns = false;
        walks->hold(1, 1);
        auto client = makeClient();
        QVERIFY(client);
        client->setProcessLook(Walks::lookFor(walks));
        client->startDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(walks->heldNow.load(), 1, 30000);
        client.reset();
        walks->letGo = true;
        QTRY_COMPARE_WITH_TIMEOUT(walks->ended.load(), 1, 30000);
        QTest::qWait(300);
        QCOMPARE(prompts(), 0);

        Listener listener;
        QVERIFY(listener.listen());
        QVERIFY(writePort(listener.port()));
        auto next = makeClient();
        QVERIFY(next);
        auto nextWalks = std::make_shared<Walks>();
        next->setProcessLook(Walks::lookFor(nextWalks));
        next->slot_deamonRequest(QStringLiteral("a"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.all(), hello(*next) + "a\n", 30000);
        QCOMPARE(walks->started.load(), 1);
        QCOMPARE(prompts(), 0);
    }

    // While the poll's look is out its ticks start no second one: a walk
    // that hangs is not stacked up every interval. Once it answers, the
    // poll goes on.
    void pollTickWhileItsLookIsOutStartsNoSecondLook()
    {
        auto walks = std::make_shared<Walks>();
        walks->daemonRuns = false;
        walks->hold(2, 2); // the first tick's; the start's own look answers at once
        auto client = makeClient();
        QVERIFY(client);
        client->setProcessLook(Walks::lookFor(walks));
        client->startDaemon(); // no daemon: the prompt (turned down), then the poll every 50 ms
        QTRY_COMPARE_WITH_TIMEOUT(walks->heldNow.load(), 1, 30000);
        QVERIFY(client->isChecking());
        QVERIFY2(!QTest::qWaitFor([&] { return walks->started > 2; }, 500), "a tick started a second look");
        client->slot_checkDaemon();
        QCOMPARE(walks->started.load(), 2);
        QCOMPARE(client->checkCount(), 0);
        walks->letGo = true;
        QTRY_VERIFY_WITH_TIMEOUT(walks->started > 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!client->isChecking(), 30000);
        QCOMPARE(prompts(), 1);
    }

    void onePromptPerRequest()
    {
        auto client = makeClient();
        QSignalSpy connected(client.get(), &DaemonClient::sig_deamonConnected);

        // The user turns the prompt down: polling ends, nothing reopens it.
        client->startDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(client->isStartFinished(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!client->isChecking(), 30000);
        QVERIFY(!QTest::qWaitFor([&] { return prompts() > 1; }, 400));

        // A command opens it again, once, and is dropped when it is turned down.
        client->slot_deamonRequest(QStringLiteral("one"));
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(client->isStartFinished(), 30000);
        QVERIFY(!QTest::qWaitFor([&] { return prompts() > 2; }, 400));

        // While a prompt is open, commands are dropped and open no other.
        qputenv("ZELQ_ADMINPROMPT_DELAY_MS", "600");
        client->slot_deamonRequest(QStringLiteral("two"));
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), 3, 30000);
        QVERIFY(!client->isStartFinished());
        client->slot_deamonRequest(QStringLiteral("three"));
        client->startDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(client->isStartFinished(), 30000);
        QVERIFY(!QTest::qWaitFor([&] { return prompts() > 3; }, 400));
        QCOMPARE(connected.count(), 0);
    }
};

ZELQ_TEST_GUILESS_MAIN(TestDaemonClient)
#include "tst_daemonclient.moc"
