// The daemon's peer check: reading the kernel's socket table, and the whole
// check against connections of this test process.
#include "peercheck.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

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
const quint32 kLoopback = 0x7F000001;
} // namespace

class TestDaemonPeerCheck : public QObject
{
    Q_OBJECT
private slots:
    void addressForms()
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        QCOMPARE(PeerCheck::tcp4Hex(kLoopback), QByteArray("0100007F"));
        QCOMPARE(PeerCheck::tcp4Hex(0xC0A80102), QByteArray("0201A8C0"));
        QCOMPARE(PeerCheck::tcp6MappedHex(kLoopback), QByteArray("0000000000000000FFFF00000100007F"));
#else
        QCOMPARE(PeerCheck::tcp4Hex(kLoopback), QByteArray("7F000001"));
#endif
    }

    void findEstablishedInode_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("v6");
        QTest::addColumn<int>("localPort");
        QTest::addColumn<int>("remotePort");
        QTest::addColumn<quint64>("inode");

        QTest::newRow("the peer's own row") << kTable << false << 0xA1B2 << 0x5B26 << quint64(3333);
        QTest::newRow("the daemon's side is not the peer") << kTable << false << 0x5B26 << 0xA1B2 << quint64(2222);
        QTest::newRow("closing sockets do not count") << kTable << false << 0xC001 << 0x5B26 << quint64(0);
        QTest::newRow("other loopback address") << kTable << false << 0xC002 << 0x5B26 << quint64(0);
        QTest::newRow("no such port") << kTable << false << 0xBEEF << 0x5B26 << quint64(0);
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
        const QByteArray lo = v6 ? QByteArray("0000000000000000FFFF00000100007F") : QByteArray("0100007F");
        QCOMPARE(PeerCheck::findEstablishedInode(table, lo, quint16(localPort), lo, quint16(remotePort)), inode);
    }

    void liveConnection()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(client.waitForConnected(3000));
        QVERIFY(server.waitForNewConnection(3000));
        QTcpSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);

        const QString self = QCoreApplication::applicationFilePath();
        const quint16 peerPort = accepted->peerPort();
        const quint16 localPort = accepted->localPort();
        QString reason;
        QVERIFY2(PeerCheck::isClientConnection(kLoopback, peerPort, kLoopback, localPort, self, &reason),
                 qPrintable(reason));

        QFile tcp(QStringLiteral("/proc/net/tcp"));
        QVERIFY(tcp.open(QIODevice::ReadOnly));
        const quint64 inode = PeerCheck::findEstablishedInode(tcp.readAll(), PeerCheck::tcp4Hex(kLoopback), peerPort,
                                                              PeerCheck::tcp4Hex(kLoopback), localPort);
        QVERIFY(inode != 0);
        QCOMPARE(PeerCheck::socketHolders(inode), QList<qint64>{QCoreApplication::applicationPid()});

        // Another program, or no program at all, at the expected place.
        QVERIFY(!PeerCheck::isClientConnection(kLoopback, peerPort, kLoopback, localPort, QStringLiteral("/bin/sh"),
                                               &reason));
        QVERIFY2(reason.contains(QLatin1String("runs")), qPrintable(reason));
        QVERIFY(!PeerCheck::isClientConnection(kLoopback, peerPort, kLoopback, localPort,
                                               self + QStringLiteral(".missing"), &reason));

        // A second holder of the socket that is another program spoils it.
        const int copy = ::dup(int(client.socketDescriptor())); // no close-on-exec: the child inherits it
        QVERIFY(copy >= 0);
        QProcess holder;
        holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(holder.waitForStarted(3000));
        ::close(copy);
        QTRY_COMPARE_WITH_TIMEOUT(PeerCheck::socketHolders(inode).size(), 2, 3000);
        QVERIFY(!PeerCheck::isClientConnection(kLoopback, peerPort, kLoopback, localPort, self, &reason));
        holder.kill();
        holder.waitForFinished(3000);
        QTRY_VERIFY_WITH_TIMEOUT(
            PeerCheck::isClientConnection(kLoopback, peerPort, kLoopback, localPort, self, &reason), 3000);

        // Once the peer has gone there is nothing to accept.
        client.abort();
        QTRY_VERIFY_WITH_TIMEOUT(
            !PeerCheck::isClientConnection(kLoopback, peerPort, kLoopback, localPort, self, &reason), 3000);
    }
};

QTEST_GUILESS_MAIN(TestDaemonPeerCheck)
#include "tst_daemonpeercheck.moc"
