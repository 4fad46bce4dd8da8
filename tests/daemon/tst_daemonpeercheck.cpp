// The daemon's peer check: reading the kernel's socket table, and the whole
// check against connections of this test process.
#include "peercheck.h"
#include "testenv.h"


#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A socket table as /proc/net/tcp prints it (columns trimmed after the inode).
const QByteArray kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:5B26 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1111 1 0\n"
    "   1: 0100007F:5B26 0100007F:A1B2 01 00000000:00000000 00:00000000 00000000     0        0 2222 1 0\n"
    "   2: 0100007F:A1B2 0100007F:5B26 01 00000000:00000000 00:00000000 00000000  1000        0 3333 1 0\n"
    "   3: 0100007F:C001 0100007F:5B26 06 00000000:00000000 00:00000000 00000000  1000        0 4444 1 0\n"
    "   4: 0200007F:C002 0100007F:5B26 01 00000000:00000000 00:00000000 00000000  1000        0 5555 1 0\n"
    "   5: garbage\n"
    "   6: 0100007F:zz 0100007F:5B26 01 00000000:00000000 00:00000000 00000000  1000        0 6666 1 0\n";
const QByteArray kTable6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:D00D 0000000000000000FFFF00000100007F:5B26 01 00000000:00000000 "
    "00:00000000 00000000  1000        0 7777 1 0\n";
// Host byte order, unlike the tables above, where a little-endian machine shows the same address
// as 0100007F.
const quint32 kLoopback = 0x7F000001;

// lsof -nP -w -iTCP:41394 -F pn, the client's end of a connection to the
// daemon on port 23334, with the daemon's own end and an unrelated socket.
const QByteArray kLsofConnection = "p501\n"
                                   "n127.0.0.1:41394->127.0.0.1:23334\n"
                                   "n127.0.0.1:41394->127.0.0.1:23334\n" // the same socket twice (dup)
                                   "p77\n"
                                   "n127.0.0.1:23334->127.0.0.1:41394\n" // the daemon's end
                                   "p902\n"
                                   "n10.0.0.5:41394->10.0.0.9:443\n"
                                   "p903\n"
                                   "n[::ffff:127.0.0.1]:41394->[::ffff:127.0.0.1]:23334\n"
                                   "pgarbage\n"
                                   "n127.0.0.1:41394->127.0.0.1:23334\n"
                                   "p904\n"
                                   "n127.0.0.1:41394->127.0.0.1:233345\n";

// lsof -a -p ... -d txt -F pfDin as macOS prints it: the program first, then
// the loader and libraries.
const QByteArray kLsofPrograms = "p501\n"
                                 "ftxt\nD0x1000011\ni8731\nn/Applications/Zelqnet.app/Contents/MacOS/Zelqnet\n"
                                 "ftxt\nD0x1000011\ni1152921500312\nn/usr/lib/dyld\n"
                                 "p502\n"
                                 "ftxt\nn/private/var/folders/x/Zelqnet\n" // no device or inode: unknown
                                 "ftxt\nD0x1000011\ni8731\nn/usr/lib/libSystem.B.dylib\n"
                                 "p503\n"
                                 "ftxt\nD0xfe00\ni42\nn/opt/zelq/Zelqnet (deleted)\n";

// Both forms give the same verdict.
#define AGREE(expected, peerPort, localPort, clientPath)                                                               \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        QString lsofWhy_;                                                                                              \
        const bool proc_ =                                                                                             \
            PeerCheck::isClientConnectionProc(kLoopback, peerPort, kLoopback, localPort, clientPath, &why_);           \
        const bool lsof_ =                                                                                             \
            PeerCheck::isClientConnectionLsof(kLoopback, peerPort, kLoopback, localPort, clientPath, &lsofWhy_);       \
        QVERIFY2(proc_ == (expected), qPrintable(QStringLiteral("/proc form: ") + why_));                              \
        QVERIFY2(lsof_ == (expected), qPrintable(QStringLiteral("lsof form: ") + lsofWhy_));                           \
    } while (false)
} // namespace

// Tests the peer check on two levels. The fixed texts above pin down how the /proc tables and lsof
// output are parsed, and live TCP connections on loopback run the full check. In the live tests
// AGREE asks the /proc form and the lsof form the same question. Its QVERIFY2 returns from the
// calling function on failure, so it belongs directly in a test slot and not in a helper that
// returns a value.
class TestDaemonPeerCheck : public QObject
{
    Q_OBJECT
private slots:
    // The text has to equal the kernel's column exactly, because rows are looked up by it. The
    // kernel prints the network-order address as a native 32-bit integer, so the expected text
    // depends on the machine's byte order.
    void addressForms()
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        QCOMPARE(PeerCheck::tcp4Hex(kLoopback), QByteArray("0100007F"));
        QCOMPARE(PeerCheck::tcp4Hex(0xC0A80102), QByteArray("0201A8C0"));
        QCOMPARE(PeerCheck::tcp6MappedHex(kLoopback), QByteArray("0000000000000000FFFF00000100007F"));
#else
        // On a big-endian machine the bytes keep their written order. The mapped IPv6 form is not
        // compared here.
        QCOMPARE(PeerCheck::tcp4Hex(kLoopback), QByteArray("7F000001"));
#endif
    }

    void findEstablishedInode_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("v6");
        // The ports are int columns because QTest wants the streamed value to have exactly the
        // column's type, and the hex literals are int. The test narrows them to quint16. The same
        // rule is behind the quint64() casts on the inodes.
        QTest::addColumn<int>("localPort");
        QTest::addColumn<int>("remotePort");
        QTest::addColumn<quint64>("inode");

        // Ports are written in hex as in the table: 0xA1B2 is 41394 and 0x5B26 is 23334, the pair
        // the lsof samples use in decimal. Row 2 has them as local and remote, in state 01
        // (established), so its inode 3333 is the answer.
        QTest::newRow("the peer's own row") << kTable << false << 0xA1B2 << 0x5B26 << quint64(3333);
        // With the ports swapped, row 1 matches instead. Both ends of a loopback connection are in
        // the same table, so the order of the arguments alone decides which end is found.
        QTest::newRow("the daemon's side is not the peer") << kTable << false << 0x5B26 << 0xA1B2 << quint64(2222);
        // Row 3 fits by address and port and carries inode 4444, but its state is 06, not 01. The
        // expected 0 means that no socket was found.
        QTest::newRow("closing sockets do not count") << kTable << false << 0xC001 << 0x5B26 << quint64(0);
        QTest::newRow("other loopback address") << kTable << false << 0xC002 << 0x5B26 << quint64(0);
        // No row has this port, so a search to the end also meets the garbage row and the one with
        // port "zz", and still has to answer 0.
        QTest::newRow("no such port") << kTable << false << 0xBEEF << 0x5B26 << quint64(0);
        // Row 0 misses twice: its state is 0A (listening), and its remote address is all zeros
        // while the test passes loopback as the remote address.
        QTest::newRow("listening socket") << kTable << false << 0x5B26 << 0 << quint64(0);
        QTest::newRow("mapped IPv6 row") << kTable6 << true << 0xD00D << 0x5B26 << quint64(7777);
        QTest::newRow("empty table") << QByteArray() << false << 0xA1B2 << 0x5B26 << quint64(0);
    }

    void findEstablishedInode()
    {
        QFETCH(QByteArray, table);
        QFETCH(bool, v6);
        QFETCH(int, localPort);
        QFETCH(int, remotePort);
        QFETCH(quint64, inode);
        // Written out rather than built with tcp4Hex, so that the lookup is tested against the
        // fixed table text on its own, whatever the machine's byte order.
        const QByteArray lo = v6 ? QByteArray("0000000000000000FFFF00000100007F") : QByteArray("0100007F");
        QCOMPARE(PeerCheck::findEstablishedInode(table, lo, quint16(localPort), lo, quint16(remotePort)), inode);
    }

    void findEstablishedUid_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("v6");
        QTest::addColumn<int>("localPort");
        QTest::addColumn<int>("remotePort");
        // Signed, because uid 0 is a real answer (root) and "not found" needs a value of its own,
        // -1.
        QTest::addColumn<qint64>("uid");
        QTest::newRow("the peer's own row") << kTable << false << 0xA1B2 << 0x5B26 << qint64(1000);
        // Row 1 belongs to uid 0. This has to come back as 0 and stay distinct from the -1 of the
        // rows below.
        QTest::newRow("the daemon's side") << kTable << false << 0x5B26 << 0xA1B2 << qint64(0);
        QTest::newRow("closing sockets do not count") << kTable << false << 0xC001 << 0x5B26 << qint64(-1);
        QTest::newRow("no such port") << kTable << false << 0xBEEF << 0x5B26 << qint64(-1);
        QTest::newRow("mapped IPv6 row") << kTable6 << true << 0xD00D << 0x5B26 << qint64(1000);
        // The row matches the connection, but its uid column holds "root". A failed QByteArray
        // number conversion yields 0, which would pass for root's uid, so the expected answer is
        // -1.
        QTest::newRow("uid not a number")
            << QByteArray("header\n 0: 0100007F:A1B2 0100007F:5B26 01 0:0 0:0 0 root 0 3333 1 0\n") << false << 0xA1B2
            << 0x5B26 << qint64(-1);
    }

    void findEstablishedUid()
    {
        QFETCH(QByteArray, table);
        QFETCH(bool, v6);
        QFETCH(int, localPort);
        QFETCH(int, remotePort);
        QFETCH(qint64, uid);
        const QByteArray lo = v6 ? QByteArray("0000000000000000FFFF00000100007F") : QByteArray("0100007F");
        QCOMPARE(PeerCheck::findEstablishedUid(table, lo, quint16(localPort), lo, quint16(remotePort)), uid);
    }

    // Both ends of the connection live in this process, so the owner of the client's end must be
    // the test's own effective uid.
    void liveConnectionUid()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(client.waitForConnected(3000));
        QVERIFY(server.waitForNewConnection(3000));
        QTcpSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        QString why;
        // The peer's port comes first: what the accepted socket calls its peer is the local end of
        // the socket being looked up.
        QCOMPARE(PeerCheck::peerUidProc(kLoopback, accepted->peerPort(), kLoopback, accepted->localPort(), &why),
                 qint64(::geteuid()));
        client.abort();
        // Polled, because the table is read anew on each try and the row may take a moment to
        // leave the established state.
        QTRY_COMPARE_WITH_TIMEOUT(
            PeerCheck::peerUidProc(kLoopback, accepted->peerPort(), kLoopback, accepted->localPort(), &why), qint64(-1),
            3000);
    }

    void lsofConnectionOwners()
    {
        const QByteArray out = "p501\nu501\nn127.0.0.1:41394->127.0.0.1:23334\n"
                               "p77\nu0\nn127.0.0.1:23334->127.0.0.1:41394\n"
                               "p903\nu501\nn[::ffff:127.0.0.1]:41394->[::ffff:127.0.0.1]:23334\n"
                               "p904\nn127.0.0.1:41394->127.0.0.1:23334\n";
        using O = PeerCheck::Owner;
        // Process 77 is left out because its name line runs the other way, from 23334 to 41394.
        // The mapped IPv6 form of 903 counts as the same connection. 904 has no u line and gets
        // -1: the 501 of the record before it must not carry over.
        QCOMPARE(PeerCheck::parseLsofConnectionOwners(out, kLoopback, 41394, kLoopback, 23334),
                 (QList<O>{O{501, 501}, O{903, 501}, O{904, -1}}));
        QCOMPARE(PeerCheck::ownersUid({O{501, 501}, O{903, 501}}), qint64(501));
        // A holder without a user, or one of another user, leaves no single owner.
        QCOMPARE(PeerCheck::ownersUid({O{501, 501}, O{904, -1}}), qint64(-1));
        // Uid 0 among the holders gets no preference: two different users give -1, just as an
        // unknown one does.
        QCOMPARE(PeerCheck::ownersUid({O{501, 501}, O{77, 0}}), qint64(-1));
        QCOMPARE(PeerCheck::ownersUid({}), qint64(-1));
        // A sole holder run by root gives 0, which is a valid uid, unlike the -1 for an empty
        // list.
        QCOMPARE(PeerCheck::ownersUid({O{77, 0}}), qint64(0));
    }

    // Takes one connection through the stages that change the verdict: accepted, judged against
    // the wrong program, shared with a second process, released again, and closed. The order
    // matters, since each stage starts from the state the one before left. The test is its own
    // client, so its own executable is the expected program.
    void liveConnection()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(client.waitForConnected(30000));
        QVERIFY(server.waitForNewConnection(30000));
        QTcpSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);

        const QString self = QCoreApplication::applicationFilePath();
        // Copied now because a Qt socket reports port 0 once it is disconnected, and the ports are
        // still needed after client.abort() below.
        const quint16 peerPort = accepted->peerPort();
        const quint16 localPort = accepted->localPort();
        AGREE(true, peerPort, localPort, self);

        QFile tcp(QStringLiteral("/proc/net/tcp"));
        QVERIFY(tcp.open(QIODevice::ReadOnly));
        const quint64 inode = PeerCheck::findEstablishedInode(tcp.readAll(), PeerCheck::tcp4Hex(kLoopback), peerPort,
                                                              PeerCheck::tcp4Hex(kLoopback), localPort);
        // 0 stands for "not found", and looking up holders for it would test nothing.
        QVERIFY(inode != 0);
        // One pid although this process holds both ends: the accepted end is a separate socket
        // with its own inode.
        QCOMPARE(PeerCheck::socketHolders(inode), QList<qint64>{QCoreApplication::applicationPid()});

        // Another program, or no program at all, at the expected place.
        QString reason;
        QVERIFY(!PeerCheck::isClientConnection(kLoopback, peerPort, kLoopback, localPort, QStringLiteral("/bin/sh"),
                                               &reason));
        // The wording shows that the refusal came from comparing programs and not from failing to
        // find the connection.
        QVERIFY2(reason.contains(QLatin1String("runs")), qPrintable(reason));
        AGREE(false, peerPort, localPort, QStringLiteral("/bin/sh"));
        // A path with no file behind it must lead to a refusal, not to a skipped comparison.
        AGREE(false, peerPort, localPort, self + QStringLiteral(".missing"));

        // A second holder of the socket that is another program spoils it.
        const int copy = ::dup(int(client.socketDescriptor())); // no close-on-exec: the child inherits it
        QVERIFY(copy >= 0);
        QProcess holder;
        holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(holder.waitForStarted(30000));
        ::close(copy);
        // The two holders are this process, which still has the client's own descriptor after the
        // copy is closed, and the sleep process, which inherited the copy.
        QTRY_COMPARE_WITH_TIMEOUT(PeerCheck::socketHolders(inode).size(), 2, 30000);
        // One holder is still the expected program, but every holder has to be, so sleep alone
        // turns the verdict.
        AGREE(false, peerPort, localPort, self);
        holder.kill();
        holder.waitForFinished(3000);
        // Once sleep has ended, its descriptor is gone and the same connection is accepted again,
        // so the refusal depended only on who held the socket at that time.
        QTRY_VERIFY_WITH_TIMEOUT(
            PeerCheck::isClientConnection(kLoopback, peerPort, kLoopback, localPort, self, &reason), 30000);
        AGREE(true, peerPort, localPort, self);

        // Once the peer has gone there is nothing to accept.
        client.abort();
        QTRY_VERIFY_WITH_TIMEOUT(
            !PeerCheck::isClientConnection(kLoopback, peerPort, kLoopback, localPort, self, &reason), 30000);
        AGREE(false, peerPort, localPort, self);
    }

    // The client as a program of its own, started from a folder of the test:
    // the peer of the connection runs the client file, another file, or a
    // client file that was replaced after it started.
    void bothFormsJudgeAPeerProgram_data()
    {
        QTest::addColumn<QString>("peerRuns");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the client") << "Zelqnet" << false << true;
        // "stranger" is a byte-for-byte copy of the same helper, so only being a different file
        // can set it apart, not its contents.
        QTest::newRow("a foreign program") << "stranger" << false << false;
        QTest::newRow("a replaced executable") << "Zelqnet" << true << false;
    }

    // Runs the peer as a separate process that takes commands on its standard input. The server
    // listens first because its port goes into the connect command, and the verdict is taken while
    // the peer still runs, since afterwards there is no process left to judge.
    void bothFormsJudgeAPeerProgram()
    {
        QFETCH(QString, peerRuns);
        QFETCH(bool, replaced);
        QFETCH(bool, accepted);
        const QString dir = TestEnv::scratchDir(QStringLiteral("peercheck-program"));
        const QString rawPeer = QCoreApplication::applicationDirPath() + QStringLiteral("/zelq-rawpeer");
        const QString client = dir + QStringLiteral("/Zelqnet");
        for (const QString &name : {QStringLiteral("Zelqnet"), QStringLiteral("stranger")})
            QVERIFY(QFile::copy(rawPeer, dir + QLatin1Char('/') + name));

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QProcess peer;
        peer.start(dir + QLatin1Char('/') + peerRuns, QStringList());
        QVERIFY(peer.waitForStarted(30000));
        peer.write(QStringLiteral("connect %1\n").arg(server.serverPort()).toLatin1());
        QByteArray said;
        // The output may arrive in pieces, so each try appends what is new and searches everything
        // received so far.
        QTRY_VERIFY_WITH_TIMEOUT((said += peer.readAllStandardOutput()).contains("@done connect ok"), 30000);
        // The peer can report success as soon as the kernel has completed the connection, before
        // Qt's server has accepted it. QTRY runs the event loop that lets it do so.
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 30000);
        QTcpSocket *conn = server.nextPendingConnection();
        QVERIFY(conn);
        // Removing the file only unlinks it: the running process keeps the old inode in use, so
        // the fresh copy gets another one. Path and contents are the same as before, yet the
        // verdict must be a refusal.
        if (replaced) {
            // A new file at the client's place: the running one is no longer it.
            QVERIFY(QFile::remove(client));
            QVERIFY(QFile::copy(rawPeer, client));
        }
        AGREE(accepted, conn->peerPort(), conn->localPort(), client);
        peer.write("quit\n");
        if (!peer.waitForFinished(30000))
            peer.kill();
    }

    void lsofConnection()
    {
        // 501 appears once although its socket is listed twice. 902 has the local port but another
        // remote end, the name under "pgarbage" has no pid to go with, and 904 shows that ports
        // are compared whole: 233345 only begins with 23334.
        QCOMPARE(PeerCheck::parseLsofConnection(kLsofConnection, kLoopback, 41394, kLoopback, 23334),
                 (QList<qint64>{501, 903}));
        // Swapping the ends selects the daemon's own process and nothing else.
        QCOMPARE(PeerCheck::parseLsofConnection(kLsofConnection, kLoopback, 23334, kLoopback, 41394),
                 QList<qint64>{77});
        QCOMPARE(PeerCheck::parseLsofConnection(kLsofConnection, kLoopback, 41394, kLoopback, 23335), QList<qint64>());
        QCOMPARE(PeerCheck::parseLsofConnection(QByteArray(), kLoopback, 41394, kLoopback, 23334), QList<qint64>());
    }

    void lsofPrograms()
    {
        // In this output p starts a process and f a file; D, i and n give that file's device,
        // inode and path. Only the first file of a process is its program, so seven lines of files
        // and libraries for 501 still make one holder.
        const QList<PeerCheck::Holder> holders = PeerCheck::parseLsofPrograms(kLsofPrograms);
        QCOMPARE(holders.size(), 3);
        QCOMPARE(holders.at(0).pid, qint64(501));
        QVERIFY(holders.at(0).known);
        // The device is hexadecimal with a 0x prefix, while the inode on the next line is decimal.
        QCOMPARE(holders.at(0).device, quint64(0x1000011));
        QCOMPARE(holders.at(0).inode, quint64(8731));
        QCOMPARE(holders.at(0).program, QByteArray("/Applications/Zelqnet.app/Contents/MacOS/Zelqnet"));
        // A later file never stands in for a first one lsof could not read.
        QCOMPARE(holders.at(1).pid, qint64(502));
        // The library listed second for 502 has the same device and inode 8731 as the program of
        // 501, so taking it instead would make an unreadable process look like a match.
        QVERIFY(!holders.at(1).known);
        // The suffix stays in the path because the verdict depends on it: verdictRule expects a
        // refusal for such a name even when device and inode match.
        QCOMPARE(holders.at(2).program, QByteArray("/opt/zelq/Zelqnet (deleted)"));
        QVERIFY(PeerCheck::parseLsofPrograms(QByteArray()).isEmpty());
    }

    // Starts from a record that matches this test's executable in full and spoils one field at a
    // time, so each refusal has a single cause.
    void verdictRule()
    {
        const QString self = QCoreApplication::applicationFilePath();
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(self).constData(), &st), 0);
        PeerCheck::Holder me;
        // The pid need not belong to this program: acceptance is expected from the file details in
        // the record.
        me.pid = 1;
        me.known = true;
        me.device = quint64(st.st_dev);
        me.inode = quint64(st.st_ino);
        me.program = QFile::encodeName(self);
        PeerCheck::Holder unknown = me;
        unknown.known = false;
        PeerCheck::Holder deleted = me;
        deleted.program += " (deleted)";
        PeerCheck::Holder other = me;
        other.inode += 1;
        QString reason;
        QVERIFY(PeerCheck::judgeHolders({me}, self, &reason));
        QVERIFY(PeerCheck::judgeHolders({me, me}, self, &reason));
        // "All holders match" is true of an empty list, so having no holders needs a refusal of
        // its own.
        QVERIFY(!PeerCheck::judgeHolders({}, self, &reason));
        // One unreadable holder is enough to refuse, even next to a matching one and with its
        // other fields equal.
        QVERIFY(!PeerCheck::judgeHolders({me, unknown}, self, &reason));
        QVERIFY(!PeerCheck::judgeHolders({deleted}, self, &reason));
        QVERIFY(!PeerCheck::judgeHolders({me, other}, self, &reason));
        QVERIFY2(reason.contains(QLatin1String("runs")), qPrintable(reason));
        QVERIFY(!PeerCheck::judgeHolders({me}, QStringLiteral("/"), &reason)); // no regular file
    }
};

// Creates a QCoreApplication without a GUI: the sockets and processes need its event loop, and the
// tests ask it for the executable's path and pid.
QTEST_GUILESS_MAIN(TestDaemonPeerCheck)
#include "tst_daemonpeercheck.moc"
