// ZelqDaemon as a program: start-up, lock file, port file, line protocol and
// who may talk to it. The client side is zelq-rawpeer placed in the test's
// program folder as Zelqnet. The lines are host routes of the client's own
// form, run by a recording "ip" that comes first on the daemon's PATH.
#include "daemonlineprocess.h"
#include "daemontestfolder.h"
#include "machineskip.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The host route line to 10.0.n.m (n = number / 250, m = number % 250 + 1)
// and what the recording ip makes of it.
QByteArray route(int number)
{
    return "ip route replace 10.0." + QByteArray::number(number / 250) + '.' + QByteArray::number(number % 250 + 1) +
           "/32 dev feth0";
}

QString ran(int number)
{
    return QString::fromLatin1(route(number));
}

QByteArray pct(const QByteArray &bytes)
{
    return bytes.toPercentEncoding();
}

} // namespace

class TestDaemon : public QObject
{
    Q_OBJECT

    // A test's program folder with the peer as its client program and a
    // recording ip on the daemon's PATH.
    struct Setup {
        std::unique_ptr<DaemonTestFolder> folder;
        QString log;
        QStringList ran() const { return DaemonTestFolder::shimRecords(log); }
    };

    static QString rawPeer() { return DaemonTest::testBinDir() + QStringLiteral("/zelq-rawpeer"); }
    static QString outsider() { return DaemonTest::testBinDir() + QStringLiteral("/zelq-outsider"); }

    bool prepare(Setup &s, const QString &name)
    {
        s.folder.reset(new DaemonTestFolder(name));
        if (!s.folder->isValid() || !s.folder->install(rawPeer()))
            return false;
        const QString shims = s.folder->scratch() + QStringLiteral("/bin");
        s.log = s.folder->scratch() + QStringLiteral("/ran.log");
        if (!DaemonTestFolder::writeRecorder(shims, QStringLiteral("ip"), s.log))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), shims + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        s.folder->setDaemonEnvironment(env);
        return true;
    }

    std::unique_ptr<DaemonLineProcess> startPeer(const QString &program)
    {
        std::unique_ptr<DaemonLineProcess> peer(new DaemonLineProcess);
        if (!peer->start(program))
            return nullptr;
        return peer;
    }

    // A peer started from program that connects to port and sends hello
    // (the start secret's line) first.
    std::unique_ptr<DaemonLineProcess> connectPeer(const QString &program, quint16 port, const QByteArray &hello)
    {
        auto peer = startPeer(program);
        if (!peer)
            return nullptr;
        peer->send("connect " + QByteArray::number(port));
        if (peer->waitForLine(QStringLiteral("@done connect")) != QLatin1String("@done connect ok"))
            return nullptr;
        if (!hello.isEmpty() && !peerSends(*peer, hello))
            return nullptr;
        return peer;
    }

    static bool peerSends(DaemonLineProcess &peer, const QByteArray &bytes)
    {
        return peer.command("send " + pct(bytes));
    }

private slots:
    void initTestCase() { TestEnv::isolateDataHome(QStringLiteral("tst_daemon")); }

    void exitStatuses_data()
    {
        // "@P" the start parameter, "@U" this user's id, "@S" the secret file.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("secretTaken"); // the secret file is gone afterwards

        const QString p = QStringLiteral("@P"), u = QStringLiteral("@U"), f = QStringLiteral("@S");
        const QStringList all{p, u, f};
        QTest::newRow("no argument") << QStringList{} << QString() << 145 << false;
        QTest::newRow("the parameter alone") << QStringList{p} << QString() << 145 << false;
        QTest::newRow("two arguments") << QStringList{p, u} << QString() << 145 << false;
        QTest::newRow("one argument too many") << QStringList{p, u, f, f} << QString() << 145 << false;
        QTest::newRow("parameter in lower case")
            << QStringList{QStringLiteral("@p"), u, f} << QString() << 145 << false;
        QTest::newRow("parameter and one character")
            << QStringList{QStringLiteral("@P0"), u, f} << QString() << 145 << false;
        QTest::newRow("empty argument") << QStringList{QString(), u, f} << QString() << 145 << false;
        QTest::newRow("no installation file") << all << QStringLiteral("no-installation") << 145 << false;
        QTest::newRow("empty parameter in the installation")
            << QStringList{QString(), u, f} << QStringLiteral("empty-parameter") << 145 << false;
        QTest::newRow("lock file cannot be opened") << all << QStringLiteral("lock-is-folder") << 1 << false;
        QTest::newRow("user id not a number") << QStringList{p, QStringLiteral("0x0"), f} << QString() << 145 << false;
        QTest::newRow("user id with a sign") << QStringList{p, QStringLiteral("+0"), f} << QString() << 145 << false;
        QTest::newRow("another user's id") << QStringList{p, QStringLiteral("65534"), f} << QString() << 145 << false;
        QTest::newRow("relative secret path") << all << QStringLiteral("relative") << 145 << false;
        QTest::newRow("no secret file") << all << QStringLiteral("missing") << 145 << false;
        QTest::newRow("secret file is a link") << all << QStringLiteral("symlink") << 145 << false;
        QTest::newRow("secret file has a second link") << all << QStringLiteral("hardlink") << 145 << false;
        QTest::newRow("secret file readable by others") << all << QStringLiteral("mode-644") << 145 << false;
        QTest::newRow("secret folder open to others") << all << QStringLiteral("folder-755") << 145 << false;
        QTest::newRow("secret file of another user") << all << QStringLiteral("owner-nobody") << 145 << false;
        QTest::newRow("secret file is a folder") << all << QStringLiteral("folder") << 145 << false;
        QTest::newRow("secret too short") << all << QStringLiteral("short") << 145 << true;
        QTest::newRow("secret not hexadecimal") << all << QStringLiteral("not-hex") << 145 << true;
        QTest::newRow("empty secret file") << all << QStringLiteral("empty") << 145 << true;
    }

    void exitStatuses()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, setup);
        QFETCH(int, status);
        QFETCH(bool, secretTaken);

        DaemonTestFolder folder(QStringLiteral("daemon-exit"));
        QVERIFY(folder.isValid());
        const QString param = folder.startParam();
        QCOMPARE(param.size(), 38);
        QByteArray content;
        if (setup == QLatin1String("short"))
            content = QByteArray(31, 'a');
        else if (setup == QLatin1String("not-hex"))
            content = QByteArray(63, 'a') + 'g';
        DaemonTestFolder::SecretFile secret = folder.writeStartSecret(content);
        QVERIFY(!secret.path.isEmpty());
        const QByteArray secretPath = QFile::encodeName(secret.path);
        QString named = secret.path; // what goes on the start line
        const QString victim = folder.scratch() + QStringLiteral("/victim");
        if (setup == QLatin1String("empty"))
            QVERIFY(QFile::resize(secret.path, 0));
        if (setup == QLatin1String("relative"))
            named = QDir(folder.scratch()).relativeFilePath(secret.path); // the daemon runs in the scratch folder
        if (setup == QLatin1String("missing"))
            QVERIFY(QFile::remove(secret.path));
        if (setup == QLatin1String("symlink")) {
            // A link to a file that would pass: the daemon must not follow it.
            QVERIFY(QFile::rename(secret.path, victim));
            QVERIFY(QFile::link(victim, secret.path));
        }
        if (setup == QLatin1String("hardlink"))
            QCOMPARE(::link(secretPath.constData(), QFile::encodeName(victim).constData()), 0);
        if (setup == QLatin1String("mode-644"))
            QCOMPARE(::chmod(secretPath.constData(), 0644), 0);
        if (setup == QLatin1String("folder-755"))
            QCOMPARE(::chmod(QFile::encodeName(QFileInfo(secret.path).path()).constData(), 0755), 0);
        if (setup == QLatin1String("owner-nobody"))
            QCOMPARE(::chown(secretPath.constData(), 65534, 65534), 0);
        if (setup == QLatin1String("folder")) {
            QVERIFY(QFile::remove(secret.path));
            QVERIFY(QDir().mkdir(secret.path));
        }
        for (QString &a : args) {
            if (a == QLatin1String("@P"))
                a = param;
            else if (a == QLatin1String("@p"))
                a = param.toLower();
            else if (a == QLatin1String("@P0"))
                a = param + QLatin1Char('0');
            else if (a == QLatin1String("@U"))
                a = QString::number(::getuid());
            else if (a == QLatin1String("@S"))
                a = named;
        }
        if (setup == QLatin1String("no-installation"))
            QVERIFY(QFile::remove(folder.file(QStringLiteral("installation.ini"))));
        if (setup == QLatin1String("empty-parameter"))
            QVERIFY(folder.writeInstallation({{QStringLiteral("daemon_param"), QString()}}));
        if (setup == QLatin1String("lock-is-folder"))
            QVERIFY(QDir().mkdir(folder.file(QStringLiteral("ZelqDaemon.pid"))));
        QVERIFY2(param.toLower() != param, "the parameter must have letters for the case row");

        DaemonProcess *d = folder.startDaemon(args);
        QVERIFY(d->waitEnded(10000));
        d->out += d->readAllStandardOutput();
        d->err += d->readAllStandardError();
        QCOMPARE(d->exitStatus(), QProcess::NormalExit);
        QCOMPARE(d->exitCode(), status);
        // The pid goes out first and alone, as raw bytes.
        QCOMPARE(d->out, d->pidBytes());
        if (status == 145) {
            // The lock is taken before the parameter is looked at.
            QCOMPARE(folder.lockContent(), QByteArray::number(d->pid) + '\0');
            QVERIFY(d->err.contains("Zelqnet daemon parameter not right"));
        }
        // A refused file is left where it is; one that was the user's own is
        // taken away, whatever it held. What a link points at is never touched.
        if (setup != QLatin1String("missing") && setup != QLatin1String("folder"))
            QCOMPARE(QFileInfo::exists(secret.path) || QFileInfo(secret.path).isSymLink(), !secretTaken);
        if (setup == QLatin1String("symlink") || setup == QLatin1String("hardlink"))
            QVERIFY(QFile::exists(victim));
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("ZelqDaemon.ini"))));
        QVERIFY(!d->err.contains(secret.secret));
    }

    void acceptedSecretFileIsRemoved()
    {
        DaemonTestFolder folder(QStringLiteral("daemon-secretfile"));
        QVERIFY(folder.isValid());
        const DaemonTestFolder::SecretFile secret = folder.writeStartSecret();
        DaemonProcess *d = folder.startDaemon(folder.startArgs(secret.path));
        QVERIFY2(d->waitListening() != 0, d->err.constData());
        QVERIFY(!QFile::exists(secret.path));
        QVERIFY(!d->err.contains(secret.secret));
    }

    void secondDaemonLeavesTheFirstAlone_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("no argument") << "none";
        QTest::newRow("wrong parameter") << "wrong-param";
        QTest::newRow("right parameter, no secret file") << "no-secret";
    }

    // Only a start that a client asked for through the prompt (right
    // parameter, a secret file of the user's) may take the running daemon's
    // place; anything else ends and leaves it alone.
    void secondDaemonLeavesTheFirstAlone()
    {
        QFETCH(QString, start);
        DaemonTestFolder folder(QStringLiteral("daemon-second"));
        QVERIFY(folder.isValid());
        DaemonProcess *first = folder.startDaemon();
        const quint16 port = first->waitListening();
        QVERIFY2(port != 0, first->err.constData());
        const QByteArray lock = folder.lockContent();
        QCOMPARE(lock, QByteArray::number(first->pid) + '\0');
        QCOMPARE(first->out, first->pidBytes());

        QStringList args;
        if (start == QLatin1String("wrong-param")) {
            args = folder.startArgs(folder.writeStartSecret().path);
            args[0] = args.at(0).toLower();
        } else if (start == QLatin1String("no-secret")) {
            args = folder.startArgs(folder.scratch() + QStringLiteral("/no-such-secret"));
        }
        DaemonProcess *second = folder.startDaemon(args);
        QVERIFY(second->waitEnded(10000));
        QCOMPARE(second->exitCode(), 254);
        QCOMPARE(second->out, second->pidBytes());
        QVERIFY(second->err.contains("Zelq daemon already running"));
        QCOMPARE(folder.lockContent(), lock);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(folder.iniPort(), port);
    }

    // A client that cannot be served by the daemon that runs (it has no
    // secret for it) starts one of its own: the new daemon takes the lock
    // over, the old one ends, and the new one serves its client.
    void rightStartTakesTheRunningDaemonsPlace()
    {
        DaemonTestFolder folder(QStringLiteral("daemon-takeover"));
        QVERIFY(folder.isValid());
        QVERIFY(folder.install(rawPeer()));
        DaemonProcess *old = folder.startDaemon();
        QVERIFY2(old->waitListening() != 0, old->err.constData());

        DaemonProcess *next = folder.startDaemon();
        const quint16 port = next->waitListening();
        QVERIFY2(port != 0, next->err.constData());
        QVERIFY(old->waitEnded(10000));
        QVERIFY(next->err.contains("took the place of the daemon that ran"));
        QCOMPARE(folder.lockContent(), QByteArray::number(next->pid) + '\0');
        QCOMPARE(folder.iniPort(), port); // the old one's end did not take the new port file
        QCOMPARE(folder.daemonPids(), QList<qint64>{next->pid});

        auto peer = connectPeer(folder.file(QStringLiteral("Zelqnet")), port, next->hello());
        QVERIFY(peer);
        QTRY_COMPARE_WITH_TIMEOUT(next->err.count("new connectiong"), 1, 30000);
        QCOMPARE(next->state(), QProcess::Running);
    }

    // The take-over ends only a daemon of this installation: another
    // program that holds the lock (here one of root's) is left alone, and
    // the start that would have taken the place ends as a second daemon does.
    void takeOverLeavesAHolderThatIsNoDaemonAlone()
    {
        DaemonTestFolder folder(QStringLiteral("daemon-takeover-other"));
        QVERIFY(folder.isValid());
        const QString lock = folder.file(QStringLiteral("ZelqDaemon.pid"));
        QFile made(lock);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        DaemonLineProcess holder;
        QVERIFY(holder.start(outsider(), {QStringLiteral("lock"), lock, QStringLiteral("write")}));
        QCOMPARE(holder.waitForLine(QStringLiteral("@")), QStringLiteral("@locked"));

        DaemonProcess *next = folder.startDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(next->state() == QProcess::NotRunning || holder.process().state() != QProcess::Running,
                                 30000);
        QVERIFY2(holder.process().state() == QProcess::Running, next->err.constData());
        QVERIFY2(next->waitEnded(30000), next->err.constData());
        QCOMPARE(next->exitCode(), 254);
        QVERIFY(next->err.contains("Zelq daemon already running"));
        holder.stop();
    }

    // A daemon whose client never came (it ended between the prompt and its
    // first connection) does not stay: it ends within its bound, its port
    // file goes, and the next start serves a new client.
    void daemonWithoutClientEndsWithinItsBound()
    {
        DaemonTestFolder folder(QStringLiteral("daemon-noclient"));
        QVERIFY(folder.isValid());
        QVERIFY(folder.install(rawPeer()));
        QVERIFY(folder.writeInstallation({{QStringLiteral("daemon_first_client_ms"), QStringLiteral("1500")}}));
        DaemonProcess *lonely = folder.startDaemon();
        QVERIFY2(lonely->waitListening() != 0, lonely->err.constData());
        // A connection that never greets is no client either.
        QTcpSocket quiet;
        quiet.connectToHost(QHostAddress::LocalHost, folder.iniPort());
        QVERIFY(quiet.waitForConnected(30000));
        QVERIFY2(lonely->waitEnded(30000), lonely->err.constData());
        QCOMPARE(lonely->exitStatus(), QProcess::NormalExit);
        QCOMPARE(lonely->exitCode(), 0);
        QVERIFY(lonely->err.contains("no client was served in time"));
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("ZelqDaemon.ini"))));

        // A served client keeps its daemon past the bound.
        DaemonProcess *d = folder.startDaemon();
        const quint16 port = d->waitListening();
        QVERIFY2(port != 0, d->err.constData());
        auto peer = connectPeer(folder.file(QStringLiteral("Zelqnet")), port, d->hello());
        QVERIFY(peer);
        QTRY_COMPARE_WITH_TIMEOUT(d->err.count("new connectiong"), 1, 30000);
        QVERIFY(!QTest::qWaitFor([&] { return d->state() == QProcess::NotRunning; }, 2500));
    }

    void takenPortMovesToTheNext()
    {
        QTcpServer taken;
        if (!taken.listen(QHostAddress::LocalHost, 23334))
            ZELQ_SKIP_MACHINE("port 23334 is in use by another program on this machine");
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 23335))
                ZELQ_SKIP_MACHINE("port 23335 is in use by another program on this machine");
        }
        DaemonTestFolder folder(QStringLiteral("daemon-port"));
        QVERIFY(folder.isValid());
        DaemonProcess *d = folder.startDaemon();
        QCOMPARE(d->waitListening(), quint16(23335));
        QVERIFY(d->err.contains("listen failed :  23334"));
        QCOMPARE(folder.iniPort(), quint16(23335));
        QFile ini(folder.file(QStringLiteral("ZelqDaemon.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), QByteArray("[General]\nlocalport=23335\n"));

        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, 23335);
        QVERIFY(probe.waitForConnected(30000));
    }

    void lineProtocol_data()
    {
        QTest::addColumn<QByteArrayList>("segments"); // R<n> stands for route(n)
        QTest::addColumn<QList<int>>("expected");     // the routes that run, in order
        QTest::addColumn<int>("dropped");             // over-long lines, each with one ERROR line
        QTest::addColumn<int>("refused");             // lines of no form of ours

        using L = QList<int>;
        QTest::newRow("two lines in one segment") << QByteArrayList{"R1\nR2\n"} << L{1, 2} << 0 << 0;
        QTest::newRow("one line in two segments")
            << QByteArrayList{"ip route replace 10.0.0.4/3", "2 dev feth0\n"} << L{3} << 0 << 0;
        QTest::newRow("split right behind the program")
            << QByteArrayList{"ip", " route replace 10.0.0.5/32 dev feth0\n"} << L{4} << 0 << 0;
        QTest::newRow("empty and blank lines start nothing") << QByteArrayList{"\n   \n\t\nR5\n"} << L{5} << 0 << 0;
        QTest::newRow("quoted words lose their quotes")
            << QByteArrayList{"\"ip\" route \"replace\" \"10.0.0.7/32\" dev feth0\n"} << L{6} << 0 << 0;
        QTest::newRow("a NUL cuts the line")
            << QByteArrayList{QByteArray("R7") + QByteArray(1, '\0') + QByteArray("R8\n")} << L{7} << 0 << 0;
        QTest::newRow("a line of no form runs nothing, the next one runs")
            << QByteArrayList{"/usr/bin/touch /tmp/zelq-daemon-test-x\nR9\n"} << L{9} << 0 << 1;
        QTest::newRow("shell characters are no separators")
            << QByteArrayList{"ip route replace 10.0.0.11/32 dev feth0;touch /tmp/zelq-daemon-test-x\n"} << L{} << 0
            << 1;
        QTest::newRow("extra argument") << QByteArrayList{"R11 table 7\n"} << L{} << 0 << 1;

        // A line longer than any command is dropped up to its line feed; the
        // next line runs. "@PAD<n>" fills its line up to n bytes without the
        // line feed.
        const int max = 64 * 1024;
        const QByteArray head = "R20 ";
        QTest::newRow("line of 64 KiB and one byte")
            << QByteArrayList{head + "@PAD" + QByteArray::number(max + 1) + "\n", "R21\n"} << L{21} << 1 << 0;
        QTest::newRow("line of 64 KiB is read, and refused as no form")
            << QByteArrayList{head + "@PAD" + QByteArray::number(max) + "\n", "R21\n"} << L{21} << 0 << 1;
        QTest::newRow("endless line in many segments, its line feed much later")
            << QByteArrayList{head, QByteArray(40000, 'y'), QByteArray(40000, 'y'), QByteArray(40000, 'y'),
                              "tail\nR21\n"}
            << L{21} << 1 << 0;
        QTest::newRow("two over-long lines in one segment")
            << QByteArrayList{head + QByteArray(max, 'a') + "\n" + head + QByteArray(max, 'b') + "\nR21\n"} << L{21}
            << 2 << 0;
    }

    void lineProtocol()
    {
        QFETCH(QByteArrayList, segments);
        QFETCH(QList<int>, expected);
        QFETCH(int, dropped);
        QFETCH(int, refused);

        Setup s;
        QVERIFY(prepare(s, QStringLiteral("daemon-lines")));
        DaemonProcess *d = s.folder->startDaemon();
        const quint16 port = d->waitListening();
        QVERIFY2(port != 0, d->err.constData());
        auto peer = connectPeer(s.folder->file(QStringLiteral("Zelqnet")), port, d->hello());
        QVERIFY(peer);

        static const QRegularExpression marker(QStringLiteral("R(\\d+)"));
        int lineCount = 1 - dropped; // the end marker below
        for (QByteArray seg : segments) {
            QString text = QString::fromLatin1(seg.constData(), seg.size());
            for (QRegularExpressionMatch m = marker.match(text); m.hasMatch(); m = marker.match(text))
                text.replace(m.capturedStart(), m.capturedLength(), ran(m.captured(1).toInt()));
            seg = text.toLatin1();
            lineCount += seg.count('\n');
            const int pad = seg.indexOf("@PAD");
            if (pad >= 0)
                seg = seg.left(pad) + QByteArray(seg.mid(pad + 4, seg.size() - pad - 5).toInt() - pad, 'z') + '\n';
            QVERIFY(peerSends(*peer, seg));
        }
        // Lines run in the order received: once the marker has run, every
        // earlier line has been started, and a started ip has written its
        // record before it ends.
        QVERIFY(peerSends(*peer, route(999) + '\n'));
        QTRY_VERIFY2_WITH_TIMEOUT(s.ran().contains(ran(999)), d->err.constData(), 30000);
        QStringList want;
        for (int n : expected)
            want << ran(n);
        want << ran(999);
        QTRY_COMPARE_WITH_TIMEOUT(s.ran().size(), want.size(), 30000);
        QStringList got = s.ran();
        got.sort();
        want.sort();
        QCOMPARE(got, want);
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/zelq-daemon-test-x")));
        QTRY_COMPARE_WITH_TIMEOUT(d->err.count("readLine:"), lineCount, 30000);
        QCOMPARE(d->err.count("ERROR: command line longer than"), dropped);
        QCOMPARE(d->err.count("line refused, nothing run"), refused);
        QCOMPARE(d->state(), QProcess::Running);

        QVERIFY(peer->command("close"));
        QVERIFY(d->waitEnded());
        QCOMPARE(d->exitCode(), 0);
    }

    void foreignPeerGetsNothingRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another program") << QStringLiteral("test-process");
        QTest::newRow("same program from another file") << QStringLiteral("other-file");
        QTest::newRow("client file replaced after start") << QStringLiteral("replaced");
        QTest::newRow("client file deleted after start") << QStringLiteral("deleted");
    }

    void foreignPeerGetsNothingRun()
    {
        QFETCH(QString, kind);
        Setup s;
        QVERIFY(prepare(s, QStringLiteral("daemon-foreign")));
        DaemonProcess *d = s.folder->startDaemon();
        const quint16 port = d->waitListening();
        QVERIFY2(port != 0, d->err.constData());
        // With the right secret: the program is what is wrong here.
        const QByteArray evil = d->hello() + route(66) + '\n';

        std::unique_ptr<DaemonLineProcess> stranger;
        QTcpSocket socket;
        if (kind == QLatin1String("test-process")) {
            socket.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(socket.waitForConnected(30000));
            socket.write(evil);
            socket.flush();
            QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 30000);
        } else {
            QString program = s.folder->file(QStringLiteral("Zelqnet"));
            if (kind == QLatin1String("other-file")) {
                program = s.folder->file(QStringLiteral("Other"));
                QVERIFY(QFile::copy(rawPeer(), program));
                QVERIFY(QFile::setPermissions(program, QFileInfo(rawPeer()).permissions()));
            }
            stranger = startPeer(program);
            QVERIFY(stranger);
            const QByteArray client = QFile::encodeName(s.folder->file(QStringLiteral("Zelqnet")));
            if (kind == QLatin1String("replaced")) {
                // A new file takes the name: the running process's file is no
                // longer the client program.
                const QString fresh = s.folder->file(QStringLiteral("Zelqnet.new"));
                QVERIFY(QFile::copy(rawPeer(), fresh));
                QVERIFY(QFile::setPermissions(fresh, QFileInfo(rawPeer()).permissions()));
                QCOMPARE(::rename(QFile::encodeName(fresh).constData(), client.constData()), 0);
            } else if (kind == QLatin1String("deleted")) {
                // The same file under the same name again, but the name the
                // process was started through is gone.
                QCOMPARE(::unlink(client.constData()), 0);
                QCOMPARE(::link(QFile::encodeName(rawPeer()).constData(), client.constData()), 0);
            }
            stranger->send("connect " + QByteArray::number(port));
            QCOMPARE(stranger->waitForLine(QStringLiteral("@done connect")), QStringLiteral("@done connect ok"));
            peerSends(*stranger, evil);
            QVERIFY(stranger->waitSeen(QStringLiteral("@disconnected")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(d->err.contains("refused connection"), 30000);
        QCOMPARE(d->state(), QProcess::Running);

        // The client program itself is still welcome.
        auto client = connectPeer(s.folder->file(QStringLiteral("Zelqnet")), port, d->hello());
        QVERIFY(client);
        QVERIFY(peerSends(*client, route(1) + '\n'));
        QTRY_VERIFY_WITH_TIMEOUT(s.ran().contains(ran(1)), 30000);
        QCOMPARE(s.ran(), QStringList{ran(1)});
        // The marker's file can be there before the daemon's report of the
        // line has been read from its pipe; once that report is in, so is
        // everything the daemon wrote before it. The stranger's line was
        // never read.
        QTRY_COMPARE_WITH_TIMEOUT(d->err.count("readLine:"), 1, 30000);
        QCOMPARE(d->err.count("new connectiong"), 1);

        QVERIFY(client->command("close"));
        QVERIFY(d->waitEnded());
        QCOMPARE(d->exitCode(), 0);
    }

    void secondClientIsRefused()
    {
        Setup s;
        QVERIFY(prepare(s, QStringLiteral("daemon-secondclient")));
        DaemonProcess *d = s.folder->startDaemon();
        const quint16 port = d->waitListening();
        QVERIFY2(port != 0, d->err.constData());
        const QString program = s.folder->file(QStringLiteral("Zelqnet"));

        auto first = connectPeer(program, port, d->hello());
        QVERIFY(first);
        QVERIFY(peerSends(*first, route(1) + '\n'));
        QTRY_VERIFY_WITH_TIMEOUT(s.ran().contains(ran(1)), 30000);

        // Even the client program gets no second connection.
        auto second = connectPeer(program, port, QByteArray());
        QVERIFY(second);
        peerSends(*second, d->hello() + route(2) + '\n');
        QVERIFY(second->waitSeen(QStringLiteral("@disconnected")));
        second->stop();

        // Its end is not the end of the daemon, and the first client goes on.
        QVERIFY(peerSends(*first, route(3) + '\n'));
        QTRY_VERIFY_WITH_TIMEOUT(s.ran().contains(ran(3)), 30000);
        QCOMPARE(d->state(), QProcess::Running);
        QCOMPARE(s.ran(), (QStringList{ran(1), ran(3)}));

        QVERIFY(first->command("close"));
        QVERIFY(d->waitEnded());
        QCOMPARE(d->exitCode(), 0);
    }

    void terminatedDaemonRemovesItsPortFile()
    {
        DaemonTestFolder folder(QStringLiteral("daemon-term"));
        QVERIFY(folder.isValid());
        DaemonProcess *d = folder.startDaemon();
        QVERIFY2(d->waitListening() != 0, d->err.constData());
        QVERIFY(QFile::exists(folder.file(QStringLiteral("ZelqDaemon.ini"))));
        QCOMPARE(::kill(pid_t(d->pid), SIGTERM), 0);
        QVERIFY(d->waitEnded());
        // It still ends by the signal.
        QCOMPARE(d->exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("ZelqDaemon.ini"))));
    }

    void closingTheClientEndsTheDaemon_data()
    {
        QTest::addColumn<bool>("killClient");
        QTest::newRow("client closes") << false;
        QTest::newRow("client killed") << true;
    }

    void closingTheClientEndsTheDaemon()
    {
        QFETCH(bool, killClient);
        Setup s;
        QVERIFY(prepare(s, QStringLiteral("daemon-close")));
        DaemonProcess *d = s.folder->startDaemon();
        const quint16 port = d->waitListening();
        QVERIFY2(port != 0, d->err.constData());
        auto client = connectPeer(s.folder->file(QStringLiteral("Zelqnet")), port, d->hello());
        QVERIFY(client);
        // The daemon checks a peer when it takes the connection, which on a
        // busy machine can be well after the peer's connect returned; a peer
        // that has closed by then is no client it can check.
        QTRY_COMPARE_WITH_TIMEOUT(d->err.count("new connectiong"), 1, 30000);

        // The last line goes out right before the end and still runs.
        QVERIFY(peerSends(*client, route(9) + '\n'));
        if (killClient) {
            client->process().kill();
            client->process().waitForFinished(3000);
        } else {
            QVERIFY(client->command("close"));
        }
        QVERIFY2(d->waitEnded(15000), d->err.constData());
        QCOMPARE(d->exitStatus(), QProcess::NormalExit);
        QCOMPARE(d->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(s.ran(), QStringList{ran(9)}, 30000);
        // Its port file goes with it: no stale port for the client to trust.
        QVERIFY(!QFile::exists(s.folder->file(QStringLiteral("ZelqDaemon.ini"))));

        // The lock file stays behind and the next daemon takes it.
        QCOMPARE(s.folder->lockContent(), QByteArray::number(d->pid) + '\0');
        DaemonProcess *next = s.folder->startDaemon();
        QVERIFY2(next->waitListening() != 0, next->err.constData());
        QCOMPARE(s.folder->lockContent(), QByteArray::number(next->pid) + '\0');
    }
};

ZELQ_TEST_GUILESS_MAIN(TestDaemon)
#include "tst_daemon.moc"
