// ZelqDaemon as a program: start-up, lock file, port file, line protocol and
// who may talk to it. The client side is zelq-rawpeer placed in the test's
// program folder as Zelqnet.
#include "daemonlineprocess.h"
#include "daemontestfolder.h"
#include "machineskip.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

const char *kRecorder = "#!/bin/sh\n"
                        "# Appends one record per run: the arguments after the first, each behind a '|'.\n"
                        "out=\"$1\"; shift\n"
                        "line=\"\"\n"
                        "for a in \"$@\"; do line=\"$line|$a\"; done\n"
                        "printf '%s\\n' \"$line\" >> \"$out\"\n";

QStringList records(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray pct(const QByteArray &bytes)
{
    return bytes.toPercentEncoding();
}

} // namespace

class TestDaemon : public QObject
{
    Q_OBJECT

    // A test's program folder with the peer as its client program, a
    // recorder script and a folder for the recorder's output.
    struct Setup {
        std::unique_ptr<DaemonTestFolder> folder;
        QString recorder;
        QString out;
        // Replaces REC and OUT in a command text.
        QByteArray fill(QByteArray text) const
        {
            return text.replace("REC", recorder.toUtf8()).replace("OUT", out.toUtf8());
        }
    };

    static QString rawPeer() { return DaemonTest::testBinDir() + QStringLiteral("/zelq-rawpeer"); }

    bool prepare(Setup &s, const QString &name)
    {
        s.folder.reset(new DaemonTestFolder(name));
        if (!s.folder->isValid() || !s.folder->install(rawPeer()))
            return false;
        s.recorder = s.folder->scratch() + QStringLiteral("/rec.sh");
        s.out = s.folder->scratch() + QStringLiteral("/out");
        QFile f(s.recorder);
        if (!f.open(QIODevice::WriteOnly) || f.write(kRecorder) < 0)
            return false;
        f.close();
        return QFile::setPermissions(s.recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadGroup | QFile::ExeGroup) &&
               QDir().mkpath(s.out);
    }

    std::unique_ptr<DaemonLineProcess> startPeer(const QString &program)
    {
        std::unique_ptr<DaemonLineProcess> peer(new DaemonLineProcess);
        if (!peer->start(program))
            return nullptr;
        return peer;
    }

    // A peer started from program that connects to port.
    std::unique_ptr<DaemonLineProcess> connectPeer(const QString &program, quint16 port)
    {
        auto peer = startPeer(program);
        if (!peer)
            return nullptr;
        peer->send("connect " + QByteArray::number(port));
        if (peer->waitForLine(QStringLiteral("@done connect")) != QLatin1String("@done connect ok"))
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
        QTest::addColumn<QStringList>("args"); // "@P" stands for the start parameter
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("status");

        const QString p = QStringLiteral("@P");
        QTest::newRow("no argument") << QStringList{} << QString() << 145;
        QTest::newRow("two arguments") << QStringList{p, p} << QString() << 145;
        QTest::newRow("parameter in lower case") << QStringList{QStringLiteral("@p")} << QString() << 145;
        QTest::newRow("parameter and one character") << QStringList{QStringLiteral("@P0")} << QString() << 145;
        QTest::newRow("empty argument") << QStringList{QString()} << QString() << 145;
        QTest::newRow("no installation file") << QStringList{p} << QStringLiteral("no-installation") << 145;
        QTest::newRow("empty parameter in the installation")
            << QStringList{QString()} << QStringLiteral("empty-parameter") << 145;
        QTest::newRow("lock file cannot be opened") << QStringList{p} << QStringLiteral("lock-is-folder") << 1;
    }

    void exitStatuses()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, setup);
        QFETCH(int, status);

        DaemonTestFolder folder(QStringLiteral("daemon-exit"));
        QVERIFY(folder.isValid());
        const QString param = folder.startParam();
        QCOMPARE(param.size(), 38);
        for (QString &a : args) {
            if (a == QLatin1String("@P"))
                a = param;
            else if (a == QLatin1String("@p"))
                a = param.toLower();
            else if (a == QLatin1String("@P0"))
                a = param + QLatin1Char('0');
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
    }

    void secondDaemonLeavesTheFirstAlone()
    {
        DaemonTestFolder folder(QStringLiteral("daemon-second"));
        QVERIFY(folder.isValid());
        DaemonProcess *first = folder.startDaemon();
        const quint16 port = first->waitListening();
        QVERIFY2(port != 0, first->err.constData());
        const QByteArray lock = folder.lockContent();
        QCOMPARE(lock, QByteArray::number(first->pid) + '\0');
        QCOMPARE(first->out, first->pidBytes());

        // Started right, or started wrong: the lock decides first.
        for (const QStringList &args : {QStringList{folder.startParam()}, QStringList{}}) {
            DaemonProcess *second = folder.startDaemon(args);
            QVERIFY(second->waitEnded(10000));
            QCOMPARE(second->exitCode(), 254);
            second->out += second->readAllStandardOutput();
            second->err += second->readAllStandardError();
            QCOMPARE(second->out, second->pidBytes());
            QVERIFY(second->err.contains("Zelq daemon already running"));
            QCOMPARE(folder.lockContent(), lock);
        }
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(folder.iniPort(), port);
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
        QTest::addColumn<QByteArrayList>("segments"); // REC: the recorder, OUT: its output folder
        QTest::addColumn<QStringList>("expected");    // "file:record" for each run
        QTest::addColumn<int>("dropped");             // over-long lines, each with one ERROR line

        QTest::newRow("two lines in one segment")
            << QByteArrayList{"REC OUT/a one\nREC OUT/b two\n"} << QStringList{"a:|one", "b:|two"} << 0;
        QTest::newRow("one line in two segments")
            << QByteArrayList{"REC OUT/c par", "tial\n"} << QStringList{"c:|partial"} << 0;
        QTest::newRow("split right behind the program's first argument")
            << QByteArrayList{"REC OUT/d", " x y\n"} << QStringList{"d:|x|y"} << 0;
        QTest::newRow("empty and blank lines start nothing")
            << QByteArrayList{"\n   \n\t\nREC OUT/e x\n"} << QStringList{"e:|x"} << 0;
        QTest::newRow("quoted words keep their blanks")
            << QByteArrayList{"REC OUT/f \"a b\" \"\"\"q\"\"\" plain \"\"\n"} << QStringList{"f:|a b|\"q\"|plain"} << 0;
        QTest::newRow("a NUL cuts the line")
            << QByteArrayList{QByteArray("REC OUT/g kept") + QByteArray(1, '\0') + QByteArray("REC OUT/h dropped\n")}
            << QStringList{"g:|kept"} << 0;
        QTest::newRow("UTF-8 split inside a character") << QByteArrayList{"REC OUT/i gr\xc3", "\xbc\xc3\x9f"
                                                                                              "e\n"}
                                                        << QStringList{QString::fromUtf8("i:|grüße")} << 0;
        QTest::newRow("shell characters are plain text") << QByteArrayList{"REC OUT/j $HOME ;touch OUT/k `id` |\n"}
                                                         << QStringList{"j:|$HOME|;touch|OUT/k|`id`||"} << 0;

        // A line longer than any command is dropped up to its line feed; the
        // next line runs. "@PAD<n>" fills its line up to n bytes without the
        // line feed, "@LONG" stands for the filling as one argument.
        const int max = 64 * 1024;
        const QByteArray head = "REC OUT/long ";
        QTest::newRow("line of 64 KiB and one byte")
            << QByteArrayList{head + "@PAD" + QByteArray::number(max + 1) + "\n", "REC OUT/next ok\n"}
            << QStringList{"next:|ok"} << 1;
        QTest::newRow("line of 64 KiB runs")
            << QByteArrayList{head + "@PAD" + QByteArray::number(max) + "\n", "REC OUT/next ok\n"}
            << QStringList{"long:@LONG", "next:|ok"} << 0;
        QTest::newRow("endless line in many segments, its line feed much later")
            << QByteArrayList{head, QByteArray(40000, 'y'), QByteArray(40000, 'y'), QByteArray(40000, 'y'),
                              "tail\nREC OUT/next ok\n"}
            << QStringList{"next:|ok"} << 1;
        QTest::newRow("two over-long lines in one segment")
            << QByteArrayList{head + QByteArray(max, 'a') + "\n" + head + QByteArray(max, 'b') + "\nREC OUT/next ok\n"}
            << QStringList{"next:|ok"} << 2;
    }

    void lineProtocol()
    {
        QFETCH(QByteArrayList, segments);
        QFETCH(QStringList, expected);
        QFETCH(int, dropped);

        Setup s;
        QVERIFY(prepare(s, QStringLiteral("daemon-lines")));
        DaemonProcess *d = s.folder->startDaemon();
        const quint16 port = d->waitListening();
        QVERIFY2(port != 0, d->err.constData());
        auto peer = connectPeer(s.folder->file(QStringLiteral("Zelqnet")), port);
        QVERIFY(peer);

        int lineCount = 1 - dropped; // the marker below
        QByteArray longArg;
        for (QByteArray seg : segments) {
            lineCount += seg.count('\n');
            seg = s.fill(seg);
            const int pad = seg.indexOf("@PAD");
            if (pad >= 0) {
                longArg = QByteArray(seg.mid(pad + 4, seg.size() - pad - 5).toInt() - pad, 'z');
                seg = seg.left(pad) + longArg + '\n';
            }
            QVERIFY(peerSends(*peer, seg));
        }
        // Lines run in the order received: once the marker has run, every
        // earlier line has been started.
        QVERIFY(peerSends(*peer, s.fill("REC OUT/zz end\n")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(s.out + QStringLiteral("/zz")), 30000);

        QStringList files{QStringLiteral("zz")};
        for (const QString &e : expected) {
            const QString file = e.section(QLatin1Char(':'), 0, 0);
            QString record = s.fill(e.section(QLatin1Char(':'), 1).toUtf8());
            if (record == QLatin1String("@LONG"))
                record = QLatin1Char('|') + QString::fromLatin1(longArg);
            files << file;
            QTRY_COMPARE_WITH_TIMEOUT(records(s.out + QLatin1Char('/') + file), QStringList{record}, 30000);
        }
        files.removeDuplicates();
        QStringList present = QDir(s.out).entryList(QDir::Files);
        present.sort();
        files.sort();
        QCOMPARE(present, files);
        QTRY_COMPARE_WITH_TIMEOUT(d->err.count("readLine:"), lineCount, 30000);
        QCOMPARE(d->err.count("ERROR: command line longer than"), dropped);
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
        const QByteArray evil = s.fill("REC OUT/x evil\n");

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
        auto client = connectPeer(s.folder->file(QStringLiteral("Zelqnet")), port);
        QVERIFY(client);
        QVERIFY(peerSends(*client, s.fill("REC OUT/m marker\n")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(s.out + QStringLiteral("/m")), 30000);
        QVERIFY(!QFile::exists(s.out + QStringLiteral("/x")));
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

        auto first = connectPeer(program, port);
        QVERIFY(first);
        QVERIFY(peerSends(*first, s.fill("REC OUT/a first\n")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(s.out + QStringLiteral("/a")), 30000);

        // Even the client program gets no second connection.
        auto second = connectPeer(program, port);
        QVERIFY(second);
        peerSends(*second, s.fill("REC OUT/b second\n"));
        QVERIFY(second->waitSeen(QStringLiteral("@disconnected")));
        second->stop();

        // Its end is not the end of the daemon, and the first client goes on.
        QVERIFY(peerSends(*first, s.fill("REC OUT/c again\n")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(s.out + QStringLiteral("/c")), 30000);
        QCOMPARE(d->state(), QProcess::Running);
        QVERIFY(!QFile::exists(s.out + QStringLiteral("/b")));

        QVERIFY(first->command("close"));
        QVERIFY(d->waitEnded());
        QCOMPARE(d->exitCode(), 0);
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
        auto client = connectPeer(s.folder->file(QStringLiteral("Zelqnet")), port);
        QVERIFY(client);
        // The daemon checks a peer when it takes the connection, which on a
        // busy machine can be well after the peer's connect returned; a peer
        // that has closed by then is no client it can check.
        QTRY_COMPARE_WITH_TIMEOUT(d->err.count("new connectiong"), 1, 30000);

        // The last line goes out right before the end and still runs.
        QVERIFY(peerSends(*client, s.fill("REC OUT/last bye\n")));
        if (killClient) {
            client->process().kill();
            client->process().waitForFinished(3000);
        } else {
            QVERIFY(client->command("close"));
        }
        QVERIFY2(d->waitEnded(15000), d->err.constData());
        QCOMPARE(d->exitStatus(), QProcess::NormalExit);
        QCOMPARE(d->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(records(s.out + QStringLiteral("/last")), QStringList{"|bye"}, 30000);

        // The lock file stays behind and the next daemon takes it.
        QCOMPARE(s.folder->lockContent(), QByteArray::number(d->pid) + '\0');
        DaemonProcess *next = s.folder->startDaemon();
        QVERIFY2(next->waitListening() != 0, next->err.constData());
        QCOMPARE(s.folder->lockContent(), QByteArray::number(next->pid) + '\0');
    }
};

ZELQ_TEST_GUILESS_MAIN(TestDaemon)
#include "tst_daemon.moc"
