/*
 * Checks Platform's readers of sockets, routes, machine ids and processes, mostly by feeding fixed
 * text to its parsers and comparing the result. Further slots point Platform at scratch files
 * through its setters or ask the running system. Those settings are static and outlast a test, so
 * cleanup() takes the paths back after each function and data row. The check of another user's
 * view starts this same program a second time as nobody and hands the expected answer over in
 * environment variables. Tests that need root's processes skip when run by an ordinary user.
 */
#include "core/platform.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// QTest::addColumn() and QFETCH store values in Qt's meta-type system, which has to know the list
// type before a route table can be a column. The declaration must stand outside any namespace.
Q_DECLARE_METATYPE(QList<ROUTE_INFO>)

namespace {

// Builds an expected row. The metric is -1 because the netstat form has no metric column, and
// describe() prints it, so a parsed row has to carry -1 as well.
ROUTE_INFO route(const char *destination, const char *mask, const char *netif, const char *gateway)
{
    ROUTE_INFO r;
    r.destination = destination;
    r.mask = mask;
    r.netif = netif;
    r.gateway = gateway;
    r.metric = -1;
    return r;
}

QString describe(const QList<ROUTE_INFO> &routes)
{
    QStringList rows;
    for (const ROUTE_INFO &r : routes)
        rows << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(QString::fromLatin1(r.destination), QString::fromLatin1(r.mask), QString::fromLatin1(r.netif),
                         QString::fromLatin1(r.gateway))
                    .arg(r.metric);
    return rows.join(QLatin1Char('\n'));
}

// netstat -nr of older systems: seven columns with reference and use counts.
const char kSevenColumns[] =
    "Routing tables\n"
    "\n"
    "Internet:\n"
    "Destination        Gateway            Flags        Refs      Use   Netif Expire\n"
    "default            192.168.1.1        UGSc           73        0     en0\n"
    "10.1.0/24          link#19            UCS             1        0   feth0\n"
    "10.1.0.5           ca:fe:0:0:0:5      UHLWI           0        4   feth0   1190\n"
    "127                127.0.0.1          UCS             0        0     lo0\n"
    "169.254            link#4             UCS             1        0     en0\n"
    "\n"
    "Internet6:\n"
    "Destination                             Gateway                         Flags         Netif Expire\n"
    "default                                 fe80::1%en0                     UGc             en0\n"
    "fe80::%feth0/64                         link#19                         UCI           feth0\n";

// Newer systems print five columns: no counts, the interface fourth.
const char kFiveColumns[] =
    "Routing tables\n"
    "\n"
    "Internet:\n"
    "Destination        Gateway            Flags               Netif Expire\n"
    "default            192.168.1.1        UGScg                 en0\n"
    "10.1.0/24          link#19            UCS                 feth0\n"
    "10.1/16            10.1.0.1           UGSc                feth0\n"
    "192.168.1          link#6             UCS                   en0      !\n"
    "\n"
    "Internet6:\n"
    "fe80::%feth0/64                         link#19                         UCI           feth0\n";

// /proc/net/route as a little-endian machine prints it.
const char kProcNetRoute[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                             "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                             "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                             "feth0\t0000010A\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                             "feth0\t0501010A\t0100010A\t0007\t2\t31\t0\tFFFFFFFF\t0\t0\t0\n"
                             "feth0\t0002010A\t0100010A\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                             "feth0\tZZZZ\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                             "feth0\t0003010A\n";

// The file is closed, and so written out, when the function returns; readers that follow see its
// full contents. A failed open is recorded as a test failure, but QVERIFY2 leaves this helper
// alone and the calling test runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(data);
}

// A process whose program starts only after a pause: the pause runs in the
// child between fork and exec, so the parent sees a start that takes its time.
class SlowStartProcess : public QProcess
{
public:
    explicit SlowStartProcess(int delayMs) : delayMs(delayMs) {}

protected:
    // usleep() counts microseconds, so a delay of 1500 ms becomes 1,500,000. The parent's wait for
    // the start lasts as long as this pause, because the program is executed only afterwards.
    void setupChildProcess() override { ::usleep(useconds_t(delayMs) * 1000); }

private:
    int delayMs;
};

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each of its data rows, also after a failed
    // one. A path left set would make later tests, such as processTableOfTheSystem(), look into a
    // scratch folder. The program folder is not among these settings, so the test that sets it
    // takes it back itself.
    void cleanup()
    {
        Platform::setMachineIdPath(QString());
        Platform::setProcNetRoutePath(QString());
        Platform::setProcRoot(QString());
    }

    // Who owns the other end of a loopback connection, as the daemon client
    // asks before it sends a byte.
    void tcpTableOwner_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("rowLocal");
        QTest::addColumn<int>("rowRemote");
        QTest::addColumn<qint64>("owner");
        const QByteArray header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                  "timeout inode\n";
        const QByteArray table = header +
                                 "   0: 0100007F:5B26 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0  "
                                 "      0 1111 1 0\n"
                                 "   1: 0100007F:5B26 0100007F:A1B2 01 00000000:00000000 00:00000000 00000000     0  "
                                 "      0 2222 1 0\n"
                                 "   2: 0100007F:A1B2 0100007F:5B26 01 00000000:00000000 00:00000000 00000000  1000  "
                                 "      0 3333 1 0\n"
                                 "   3: 0100007F:5B27 0100007F:A1B3 06 00000000:00000000 00:00000000 00000000     0  "
                                 "      0 4444 1 0\n"
                                 "   4: 0200007F:5B28 0100007F:A1B4 01 00000000:00000000 00:00000000 00000000     0  "
                                 "      0 5555 1 0\n";
        const QByteArray table6 =
            header + "   0: 0000000000000000FFFF00000100007F:5B26 0000000000000000FFFF00000100007F:A1B2 01 "
                     "00000000:00000000 00:00000000 00000000 65534        0 7777 1 0\n";
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // The kernel prints addresses in the machine's own byte order, so these texts fit
        // little-endian machines alone. The first two rows ask about one connection from both
        // sides: the daemon's end belongs to user 0 and the client's to user 1000.
        QTest::newRow("the daemon's end, root's") << table << 0x5B26 << 0xA1B2 << qint64(0);
        QTest::newRow("our own end") << table << 0xA1B2 << 0x5B26 << qint64(1000);
        // The ports match row 0, where a listening socket has remote port 0, so it is the state
        // that has to turn it away.
        QTest::newRow("a listening row is no connection") << table << 0x5B26 << 0 << qint64(-1);
        QTest::newRow("a closing row does not count") << table << 0x5B27 << 0xA1B3 << qint64(-1);
        // 0200007F is 127.0.0.2. The row is established and its ports match, yet it must not
        // answer for a connection between two ends at 127.0.0.1.
        QTest::newRow("another loopback address") << table << 0x5B28 << 0xA1B4 << qint64(-1);
        QTest::newRow("a mapped IPv6 row") << table6 << 0x5B26 << 0xA1B2 << qint64(65534);
        QTest::newRow("empty table") << QByteArray() << 0x5B26 << 0xA1B2 << qint64(-1);
#endif
    }

    void tcpTableOwner()
    {
        QFETCH(QByteArray, table);
        QFETCH(int, rowLocal);
        QFETCH(int, rowRemote);
        QFETCH(qint64, owner);
        // The ports are given as the wanted row has them. To learn who owns the daemon's end, its
        // port 23334 goes first and the client's 41394 second; swapped, the client's own row would
        // answer.
        QCOMPARE(Platform::tcpTableOwner(table, quint16(rowLocal), quint16(rowRemote)), owner);
    }

    void lsofSocketOwner_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<qint64>("owner");
        // lsof's field output has one field per line: p starts a process, u gives its user and n
        // names a socket as local->remote. This block is the client's own end, which must not be
        // mistaken for the peer's.
        const QByteArray ours = "p900\nu501\nn127.0.0.1:41394->127.0.0.1:23334\n";
        QTest::newRow("root's daemon") << ours + "p77\nu0\nn127.0.0.1:23334->127.0.0.1:41394\n" << qint64(0);
        QTest::newRow("mapped form") << QByteArray("p77\nu0\nn[::ffff:127.0.0.1]:23334->[::ffff:127.0.0.1]:41394\n")
                                     << qint64(0);
        QTest::newRow("another user's listener") << ours + "p78\nu502\nn127.0.0.1:23334->127.0.0.1:41394\n"
                                                 << qint64(502);
        // A socket can be held by several processes. When their users differ there is no single
        // owner, so the answer is the same -1 as for no match, and not the first user found.
        QTest::newRow("two holders of different users")
            << QByteArray("p77\nu0\nn127.0.0.1:23334->127.0.0.1:41394\np78\nu502\nn127.0.0.1:23334->127.0.0.1:41394\n")
            << qint64(-1);
        QTest::newRow("no user field") << QByteArray("p77\nn127.0.0.1:23334->127.0.0.1:41394\n") << qint64(-1);
        QTest::newRow("only our own end") << ours << qint64(-1);
        QTest::newRow("nothing") << QByteArray() << qint64(-1);
    }

    void lsofSocketOwner()
    {
        QFETCH(QByteArray, output);
        QFETCH(qint64, owner);
        QCOMPARE(Platform::lsofSocketOwner(output, 23334, 41394), owner);
    }

    void liveLoopbackPeerOwner()
    {
        QTcpServer server;
        // Port 0 lets the system pick a free port, so the test does not collide with a running
        // daemon.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(client.waitForConnected(3000));
        // The listener's end exists before it is accepted.
        QCOMPARE(Platform::loopbackPeerOwner(client.localPort(), client.peerPort()), qint64(::geteuid()));
        // A narrowed process view (as the end-to-end tests set) does not hide the system's sockets.
        Platform::setProcRoot(TestEnv::scratchDir(QStringLiteral("platform-empty-proc")));
        // The real process root is put back before the comparison, since the last check below has
        // to run with it again. Both ends of the connection belong to this process, which is why
        // the expected owner is its own effective user.
        const qint64 owner = Platform::loopbackPeerOwner(client.localPort(), client.peerPort());
        Platform::setProcRoot(QString());
        QCOMPARE(owner, qint64(::geteuid()));
        // The client has no connection to the next port, so the lookup must find no row instead of
        // settling for one that matches its local port alone.
        QCOMPARE(Platform::loopbackPeerOwner(client.localPort(), quint16(client.peerPort() + 1)), qint64(-1));
    }

    void parseMachineUuid_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("uuid");
        QTest::newRow("ioreg line") << QByteArray("    \"IOPlatformUUID\" = \"564D8F4C-1A2B-3C4D-5E6F-7A8B9C0D1E2F\"\n")
                                    << "564D8F4C-1A2B-3C4D-5E6F-7A8B9C0D1E2F";
        QTest::newRow("no blanks") << QByteArray("\"IOPlatformUUID\"=\"ABC-1\"") << "ABC-1";
        QTest::newRow("tabs and runs of blanks")
            << QByteArray("\t \"IOPlatformUUID\"  \t=   \"AB CD\"  \n\n") << "AB CD";
        QTest::newRow("no equals sign") << QByteArray("\"IOPlatformUUID\"\n") << QString();
        QTest::newRow("nothing after the equals sign") << QByteArray("\"IOPlatformUUID\" =   \"\"\n") << QString();
        QTest::newRow("empty output") << QByteArray() << QString();
        // The length is given because a QByteArray built from a plain literal would stop at the
        // zero byte. The zero is at offset 25, so 34 bytes reach beyond it and the test shows that
        // the parser itself stops there.
        QTest::newRow("zero byte ends the output")
            << QByteArray("\"IOPlatformUUID\" = \"ABCD\"\0 = garbage", 34) << "ABCD";
        QTest::newRow("zero byte before the value") << QByteArray("\"IOPlatformUUID\"\0 = \"ABCD\"", 26) << QString();
        // The value is what stands between the first and the second equals sign, stripped of
        // blanks and quotes. The key is not checked, so the caller has to pass the right line.
        QTest::newRow("second part of several") << QByteArray("a = b = c") << "b";
    }
    void parseMachineUuid()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, uuid);
        QCOMPARE(Platform::parseMachineUuid(output), uuid);
    }

    void linuxMachineIdReadsLikeIoreg_data()
    {
        QTest::addColumn<QByteArray>("machineId");
        QTest::addColumn<QString>("uuid");
        // The 32 digits are split after 8, 12, 16 and 20 and put in upper case. Surrounding blanks
        // and the newline are dropped first; anything other than exactly 32 hexadecimal digits,
        // including an id that already has dashes, gives no id.
        QTest::newRow("systemd form") << QByteArray("0123456789abcdef0123456789abcdef\n")
                                      << "01234567-89AB-CDEF-0123-456789ABCDEF";
        QTest::newRow("upper case, surrounding blanks")
            << QByteArray("  FEDCBA9876543210FEDCBA9876543210  ") << "FEDCBA98-7654-3210-FEDC-BA9876543210";
        QTest::newRow("too short") << QByteArray("0123456789abcdef0123456789abcde\n") << QString();
        QTest::newRow("too long") << QByteArray("0123456789abcdef0123456789abcdef0") << QString();
        QTest::newRow("not hexadecimal") << QByteArray("0123456789abcdef0123456789abcdeg") << QString();
        QTest::newRow("already a UUID") << QByteArray("01234567-89ab-cdef-0123-456789abcdef") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void linuxMachineIdReadsLikeIoreg()
    {
        QFETCH(QByteArray, machineId);
        QFETCH(QString, uuid);
        // The id is first written as a line in ioreg's form and then read with the same parser as
        // on macOS. A bad id gives no line at all, not a line with an empty value.
        const QByteArray line = Platform::renderMachineUuidLine(machineId);
        QCOMPARE(Platform::parseMachineUuid(line), uuid);
        if (!uuid.isEmpty())
            QCOMPARE(line, QByteArray("    \"IOPlatformUUID\" = \"") + uuid.toLatin1() + "\"\n");
        else
            QVERIFY(line.isEmpty());

        // The same through the probe file.
        const QString dir = TestEnv::scratchDir(QStringLiteral("machine-id"));
        writeFile(dir + QStringLiteral("/machine-id"), machineId);
        Platform::setMachineIdPath(dir + QStringLiteral("/machine-id"));
        QCOMPARE(Platform::parseMachineUuid(Platform::machineUuidText()), uuid);
        // A file that cannot be opened leads to empty text, which the parser turns into an empty
        // id, so a caller handles one kind of failure.
        Platform::setMachineIdPath(dir + QStringLiteral("/missing"));
        QVERIFY(Platform::machineUuidText().isEmpty());
    }

    void parseRouteTable_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<ROUTE_INFO>>("routes");
        QTest::newRow("seven columns") << QByteArray(kSevenColumns)
                                       << QList<ROUTE_INFO>{route("10.1.0.0", "24", "feth0", "link#19"),
                                                            route("10.1.0.5", "", "feth0", "ca:fe:0:0:0:5")};
        // The parser expects two counts before the interface. Here feth0 stands where the first
        // count should be, so reading stops and the interface stays empty while destination, mask
        // and gateway are kept. Code that uses such routes cannot rely on the interface.
        QTest::newRow("five columns leave the interface empty")
            << QByteArray(kFiveColumns)
            << QList<ROUTE_INFO>{route("10.1.0.0", "24", "", "link#19"), route("10.1.0.0", "16", "", "10.1.0.1")};
        QTest::newRow("no feth0 rows")
            << QByteArray("Routing tables\n\nInternet:\nDestination Gateway Flags Refs Use Netif Expire\n"
                          "default 192.168.1.1 UGSc 73 0 en0\n127 127.0.0.1 UCS 0 0 lo0\n\nInternet6:\n")
            << QList<ROUTE_INFO>{};
        QTest::newRow("title and header lines are never rows")
            << QByteArray("Internet:\nDestination feth0 UCS 1 0 feth0\n10.2/16 link#3 UCS 1 0 feth0")
            << QList<ROUTE_INFO>{route("10.2.0.0", "16", "feth0", "link#3")};
        // Two lines are skipped as title and header wherever the section starts. Without the title
        // they are the 10.9/16 row and the header, so that route is lost and 10.3.4/24 is the
        // first one kept.
        QTest::newRow("without the section title the text starts the section")
            << QByteArray("10.9/16 link#1 UCS 1 0 feth0\nDestination Gateway\n10.3.4/24 link#3 UCS 1 0 feth0\n"
                          "\nInternet6:\nfe80::%feth0/64 link#19 UCI feth0\n")
            << QList<ROUTE_INFO>{route("10.3.4.0", "24", "feth0", "link#3")};
        QTest::newRow("neither marker: nothing")
            << QByteArray("a\nb\n10.3.4/24 link#3 UCS 1 0 feth0\n") << QList<ROUTE_INFO>{};
        QTest::newRow("only the IPv6 section")
            << QByteArray("\n\nInternet6:\nDestination\nfe80::%feth0/64 link#19 UCI feth0\n") << QList<ROUTE_INFO>{};
        QTest::newRow("two lines only") << QByteArray("Internet:\nDestination Gateway Flags\n") << QList<ROUTE_INFO>{};
        QTest::newRow("empty") << QByteArray() << QList<ROUTE_INFO>{};
        // The row is chosen because "feth0" occurs somewhere in its text, while the interface is
        // still taken from its own column. That gives a route with interface en0.
        QTest::newRow("feth0 anywhere in the row")
            << QByteArray("Internet:\nhdr\n10.5/16 10.1.0.1 UGSc 0 0 en0 feth0-expire\n")
            << QList<ROUTE_INFO>{route("10.5.0.0", "16", "en0", "10.1.0.1")};
        // The first row fails at the first count and the second row at the second. In both the
        // fields read before stay, and the interface after the counts is not reached.
        QTest::newRow("counts that are not numbers stop the reading")
            << QByteArray("Internet:\nhdr\n10.6/16 link#2 UCS x 0 feth0\n10.7/16 link#2 UCS 1 y feth0\n")
            << QList<ROUTE_INFO>{route("10.6.0.0", "16", "", "link#2"), route("10.7.0.0", "16", "", "link#2")};
        QTest::newRow("a row of one column")
            << QByteArray("Internet:\nhdr\nfeth0\n") << QList<ROUTE_INFO>{route("feth0.0.0.0", "", "", "")};
        QTest::newRow("the mask is the last part after '/'")
            << QByteArray("Internet:\nhdr\n10.8/16/24 link#2 UCS 1 0 feth0\n/ link#2 UCS 1 0 feth0\n")
            << QList<ROUTE_INFO>{route("10.8.0.0", "24", "feth0", "link#2"), route(".0.0.0", "", "feth0", "link#2")};
        // Three hundred characters would overflow or be cut by a small fixed column buffer; the
        // gateway has to come back at full length.
        const QByteArray longGateway(300, 'g');
        QTest::newRow("long columns are kept whole")
            << QByteArray("Internet:\nhdr\n10.1.0/24 " + longGateway + " UCS 1 0 feth0\n")
            << QList<ROUTE_INFO>{route("10.1.0.0", "24", "feth0", longGateway.constData())};
    }
    void parseRouteTable()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<ROUTE_INFO>, routes);
        QCOMPARE(describe(Platform::parseRouteTable(text)), describe(routes));
    }

    void linuxRoutesReadLikeNetstat()
    {
#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
        QSKIP("the fixture is what a little-endian kernel prints");
#endif
        // The function argument supplies interface numbers, here 7 for feth0 and 2 for others, so
        // the link#N gateways do not depend on the machine the test runs on.
        const QByteArray text =
            Platform::renderRouteTable(kProcNetRoute, [](const QByteArray &name) { return name == "feth0" ? 7u : 2u; });
        // The section has the two lines the parser skips and one line per
        // well-formed row; broken rows are left out.
        const QList<QByteArray> lines =
            text.mid(text.indexOf("Internet:\n"), text.indexOf("\n\nInternet6:") - text.indexOf("Internet:\n"))
                .split('\n');
        // The fixture has seven rows. The one with ZZZZ as destination and the one that ends after
        // its destination are dropped, which leaves five below the title and the header.
        QCOMPARE(lines.size(), 2 + 5);
        QVERIFY(lines.at(2).startsWith("default "));
        // 0100A8C0 is read from its last byte to its first: C0, A8, 00, 01, which is 192.168.0.1.
        // Flags 0003 combine "up" and "gateway" and are written as UG.
        QVERIFY(lines.at(2).contains(" 192.168.0.1 "));
        QVERIFY(lines.at(2).contains(" UG "));
        QVERIFY(lines.at(3).startsWith("192.168.0.0/24 "));
        QVERIFY(lines.at(3).contains(" link#2 "));

        // The eth0 rows are gone because the parser keeps feth0 alone. The mask 0000FFFF gives 16,
        // and FFFFFFFF marks a single host, which is written without a mask. The metric of the
        // kernel's table does not survive the netstat form.
        const QList<ROUTE_INFO> expected{route("10.1.0.0", "16", "feth0", "link#7"),
                                         route("10.1.1.5", "", "feth0", "10.1.0.1"),
                                         route("10.1.2.0", "24", "feth0", "10.1.0.1")};
        QCOMPARE(describe(Platform::parseRouteTable(text)), describe(expected));

        // Through the probe file, with the system's interface numbers.
        const QString dir = TestEnv::scratchDir(QStringLiteral("proc-route"));
        writeFile(dir + QStringLiteral("/route"), kProcNetRoute);
        Platform::setProcNetRoutePath(dir + QStringLiteral("/route"));
        const QList<ROUTE_INFO> routes = Platform::parseRouteTable(Platform::routeTableText());
        QCOMPARE(routes.size(), 3);
        // The number now comes from the system, where feth0 may not exist, so only the prefix of
        // the gateway can be checked.
        QVERIFY(routes.at(0).gateway.startsWith("link#"));
        QCOMPARE(routes.at(2).destination, QByteArray("10.1.2.0"));

        // An empty or missing table has no rows at all.
        Platform::setProcNetRoutePath(dir + QStringLiteral("/missing"));
        QVERIFY(Platform::parseRouteTable(Platform::routeTableText()).isEmpty());
    }

    void processByExecutableName_data()
    {
        // One process folder under a fixture proc root: its exe link target
        // (empty: not readable, as for root's processes seen by a user), its
        // cmdline, comm, state and owner. The program folder is /opt/zelq:
        // only root's processes of its programs count.
        QTest::addColumn<QByteArray>("exe");
        QTest::addColumn<QByteArray>("cmdline");
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<char>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("nobodys");
        QTest::addColumn<bool>("running");
        // A command line in /proc separates its arguments with zero bytes, so the length has to be
        // given: 15 for the program, 2 for -c, 9 for the folder and 3 zeros make 29.
        const QByteArray zelqdCmd("/opt/zelq/zelqd\0-c\0/etc/zelq\0", 29);
        QTest::newRow("root's program of the folder")
            << QByteArray("/opt/zelq/zelqd") << zelqdCmd << QByteArray("zelqd\n") << 'S' << "zelqd" << false << true;
        // Linux appends " (deleted)" to the link target once the file has been removed or
        // replaced, as an update does while the program runs. The process still has to be
        // recognised.
        QTest::newRow("executable replaced on disk") << QByteArray("/opt/zelq/zelqd (deleted)") << zelqdCmd
                                                     << QByteArray("zelqd\n") << 'S' << "zelqd" << false << true;
        QTest::newRow("another user's process of the program")
            << QByteArray("/opt/zelq/zelqd") << zelqdCmd << QByteArray("zelqd\n") << 'S' << "zelqd" << true << false;
        QTest::newRow("another installation's program")
            << QByteArray("/usr/local/zelq/zelqd") << QByteArray("/usr/local/zelq/zelqd\0", 22) << QByteArray("zelqd\n")
            << 'S' << "zelqd" << false << false;
        // A process can put whatever it likes into its command line, while the kernel sets the exe
        // link. Here they disagree and the link decides.
        QTest::newRow("exe wins over argv[0]") << QByteArray("/usr/bin/python3") << QByteArray("zelqd\0", 6)
                                               << QByteArray("zelqd\n") << 'S' << "zelqd" << false << false;
        QTest::newRow("exe unreadable: argv[0] is no proof")
            << QByteArray() << QByteArray("/opt/zelq/ZelqDaemon\0{x}\0", 25) << QByteArray("ZelqDaemon\n") << 'S'
            << "ZelqDaemon" << false << false;
        QTest::newRow("argv[0] without a folder")
            << QByteArray() << QByteArray("zelqd\0", 6) << QByteArray("zelqd\n") << 'S' << "zelqd" << false << false;
        QTest::newRow("tail of the engine's log")
            << QByteArray("/usr/bin/tail") << QByteArray("tail\0-f\0/var/log/zelqd.log\0", 27) << QByteArray("tail\n")
            << 'S' << "zelqd" << false << false;
        QTest::newRow("editor with the name in its file")
            << QByteArray("/usr/bin/vim.basic") << QByteArray("vim\0/etc/zelqd\0", 15) << QByteArray("vim\n") << 'S'
            << "zelqd" << false << false;
        QTest::newRow("longer name") << QByteArray("/opt/zelq/zelqd2") << QByteArray("/opt/zelq/zelqd2\0", 17)
                                     << QByteArray("zelqd2\n") << 'S' << "zelqd" << false << false;
        QTest::newRow("shorter name") << QByteArray("/opt/zelq/zelq") << QByteArray("/opt/zelq/zelq\0", 15)
                                      << QByteArray("zelq\n") << 'S' << "zelqd" << false << false;
        QTest::newRow("only comm left") << QByteArray() << QByteArray() << QByteArray("zelqd\n") << 'S' << "zelqd"
                                        << false << false;
        // A finished process that its parent has not collected keeps its folder, and here even a
        // matching link. The state Z alone tells that it no longer runs.
        QTest::newRow("zombie") << QByteArray("/opt/zelq/zelqd") << QByteArray() << QByteArray("zelqd\n") << 'Z'
                                << "zelqd" << false << false;
        QTest::newRow("empty name") << QByteArray("/opt/zelq/zelqd") << QByteArray() << QByteArray() << 'S' << ""
                                    << false << false;
    }
    void processByExecutableName()
    {
        QFETCH(QByteArray, exe);
        QFETCH(QByteArray, cmdline);
        QFETCH(QByteArray, comm);
        QFETCH(char, state);
        QFETCH(QString, name);
        QFETCH(bool, nobodys);
        QFETCH(bool, running);
        if (::geteuid() != 0)
            QSKIP("the fixture's processes must be root's, as the daemon and the engine are");

        const QString root = TestEnv::scratchDir(QStringLiteral("proc"));
        // Folders that are no process: the proc root's own entries.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sys")));
        // The real /proc has such a link to the reading process. Following it would count process
        // 4242 twice, which the size check at the end would notice.
        QVERIFY(QFile::link(QStringLiteral("4242"), root + QStringLiteral("/self")));
        const QString pid = root + QStringLiteral("/4242");
        QVERIFY(QDir().mkpath(pid));
        // The link's target need not exist, because a link can be made to and read from a path
        // without a file behind it. An empty exe leaves the link out.
        if (!exe.isEmpty())
            QVERIFY(::symlink(exe.constData(), QFile::encodeName(pid + QStringLiteral("/exe")).constData()) == 0);
        writeFile(pid + QStringLiteral("/cmdline"), cmdline);
        writeFile(pid + QStringLiteral("/comm"), comm);
        // The name in brackets may itself contain blanks and brackets, as "a) b" does here. The
        // state therefore has to be looked for after the last closing bracket; stopping at the
        // first would read "b)" instead.
        writeFile(pid + QStringLiteral("/stat"), QByteArray("4242 (a) b) ") + state + " 1 4242 4242 0 -1\n");
        // The owner of the process folder is taken as the process's user. Changing it needs root,
        // as do the rows that expect root's own processes.
        if (nobodys)
            QCOMPARE(::chown(QFile::encodeName(pid).constData(), 65534, 65534), 0);
        Platform::setProcRoot(root);
        Platform::setProgramFolder(QStringLiteral("/opt/zelq"));
        const bool seen = Platform::processRunning(name);
        // The folder is taken back before the result is compared, because a failed QCOMPARE leaves
        // the function and cleanup() does not reset this setting.
        Platform::setProgramFolder(QString());
        QCOMPARE(seen, running);
        // The folder is given with a trailing slash here and without one above; both forms have to
        // mean the same folder.
        QCOMPARE(Platform::installedProcessIds(QStringLiteral("/opt/zelq/"), name).size(), running ? 1 : 0);
    }

    // What a client that does not run as root sees of root's processes: it
    // cannot read their executables, so only a process that runs as root in
    // every respect and names the program folder's file counts.
    void processCheckOfAnotherUser_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("seen");
        QTest::newRow("root's program of the folder") << "root" << true;
        QTest::newRow("nobody's process with the folder's name") << "nobody" << false;
        QTest::newRow("a set-user-id program run by nobody under the name") << "setuid" << false;
    }
    void processCheckOfAnotherUser()
    {
        QFETCH(QString, how);
        QFETCH(bool, seen);
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        if (::geteuid() != 0 || setpriv.isEmpty() || sleep.isEmpty() || !::getpwnam("nobody"))
            QSKIP("needs root, setpriv, sleep and the account nobody");
        const QStringList asNobody{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                   QStringLiteral("--clear-groups")};

        // Root's folder, as an installation's is.
        const QString base = TestEnv::scratchDir(QStringLiteral("outsider-view"));
        const QString folder = base + QStringLiteral("/programs");
        QVERIFY(QDir().mkpath(folder));
        // The modes are set outright so that the umask does not decide whether nobody can enter
        // the two folders.
        for (const QString &dir : {base, folder})
            QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        const QString program = folder + QStringLiteral("/ZelqDaemon");

        QProcess process;
        if (how == QLatin1String("root")) {
            // A copy of sleep under the daemon's name gives a process whose executable really is a
            // file of the program folder. In the other two cases that file is not created and
            // merely its name is used.
            QVERIFY(QFile::copy(sleep, program));
            QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0755), 0);
            process.start(program, {QStringLiteral("30")});
        } else {
            QString runs = sleep;
            if (how == QLatin1String("setuid")) {
                runs = base + QStringLiteral("/raised");
                QVERIFY(QFile::copy(sleep, runs));
                // The leading 4 is the set-user-id bit. The copy belongs to root, so when nobody
                // starts it the effective user is root while the real user stays nobody.
                QCOMPARE(::chmod(QFile::encodeName(runs).constData(), 04755), 0);
            }
            // In the script $0 is the program's path and $1 the file to run, and exec -a starts
            // that file with the path as its first argument. setpriv and bash both replace
            // themselves by what they start, so the process id QProcess knows stays valid
            // throughout.
            process.start(setpriv, asNobody + QStringList{QStringLiteral("bash"), QStringLiteral("-c"),
                                                          QStringLiteral("exec -a \"$0\" \"$1\" 30"), program, runs});
        }
        QVERIFY(process.waitForStarted(5000));
        // bash has become the program once its command line names it.
        const auto commandLine = [&process] {
            QFile file(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // The zero byte is part of the comparison, so the first argument has to be the whole path
        // and not merely begin with it. Until then the process may still be setpriv or bash, and a
        // check would judge the wrong program.
        QTRY_VERIFY(commandLine().startsWith(QFile::encodeName(program) + '\0'));
        if (how == QLatin1String("setuid")) {
            struct stat st;
            QCOMPARE(::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(process.processId())).constData(), &st),
                     0);
            // A file system mounted without set-user-id support runs the program as plain nobody.
            // The folder in /proc then belongs to nobody too, and the case would test something
            // else than its name says.
            if (st.st_uid != 0)
                QSKIP("this file system ignores the set-user-id bit");
        }
        // As root the executable decides.
        QCOMPARE(Platform::installedProcessIds(folder, QStringLiteral("ZelqDaemon")).contains(process.processId()),
                 how == QLatin1String("root"));

        // The same check as nobody: this program again, with the probe case.
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZELQ_PROBE_FOLDER"), folder);
        env.insert(QStringLiteral("ZELQ_PROBE_PID"), QString::number(process.processId()));
        env.insert(QStringLiteral("ZELQ_PROBE_SEEN"), seen ? QStringLiteral("1") : QStringLiteral("0"));
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        // The function name as argument makes Qt Test run that slot alone. The answer expected
        // there travels in the variables set above, because the second run shares no memory with
        // this one.
        probe.start(setpriv,
                    asNobody + QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("outsiderProbe")});
        QVERIFY(probe.waitForFinished(20000));
        const QByteArray said = probe.readAll();
        // The helper process is ended before the verdict, since a failed check would leave the
        // function at once and skip these lines.
        process.kill();
        process.waitForFinished(5000);
        // A skipped test also ends with exit code 0, so the output has to contain the PASS line as
        // well. That text includes the class and slot names and has to follow if either is
        // renamed.
        QVERIFY2(probe.exitCode() == 0 && said.contains("PASS   : TestPlatform::outsiderProbe()"), said.constData());
    }
    // Run by processCheckOfAnotherUser as nobody.
    void outsiderProbe()
    {
        // As a slot this also runs in a normal run of the whole program, where the variables are
        // not set and it skips.
        const QString folder = qEnvironmentVariable("ZELQ_PROBE_FOLDER");
        if (folder.isEmpty())
            QSKIP("only run by processCheckOfAnotherUser");
        // Run as root the check would read the executables and pass or fail for another reason, so
        // the change of user is confirmed first.
        QVERIFY(::geteuid() != 0);
        const qint64 pid = qEnvironmentVariable("ZELQ_PROBE_PID").toLongLong();
        const bool seen = qEnvironmentVariable("ZELQ_PROBE_SEEN") == QLatin1String("1");
        QCOMPARE(Platform::installedProcessIds(folder, QStringLiteral("ZelqDaemon")).contains(pid), seen);
    }

    void processTableOfTheSystem()
    {
        // This test program itself runs under its own file name.
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QVERIFY(Platform::processRunning(self));
        // A name that no process has guards against a check that answers true to everything.
        QVERIFY(!Platform::processRunning(self + QStringLiteral("-not-running")));
    }

    // The macOS form of the installation's process check: "ps -axo pid=,uid=,ruid=,comm=".
    void psOutputProcessIds_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QList<qint64>>("pids");
        // The folder contains a blank, so the path cannot be one blank-separated column: it has to
        // be the rest of the line after the three numbers.
        const QByteArray folder = "/Applications/Zelq net.app/Contents/MacOS";
        QTest::newRow("root's daemon of the folder") << "  77     0     0 " + folder + "/ZelqDaemon\n"
                                                     << QList<qint64>{77};
        QTest::newRow("another user's process of that name") << " 501   502   502 " + folder + "/ZelqDaemon\n"
                                                             << QList<qint64>();
        // The effective user is root but the real one is 501, the person who started it. Both have
        // to be 0, and the next row holds the reverse case.
        QTest::newRow("set-uid root started by a user") << "  82     0   501 " + folder + "/ZelqDaemon\n"
                                                        << QList<qint64>();
        QTest::newRow("real root, effective user") << "  83   501     0 " + folder + "/ZelqDaemon\n" << QList<qint64>();
        QTest::newRow("root's process of another folder")
            << QByteArray("  78     0     0 /tmp/ZelqDaemon\n") << QList<qint64>();
        QTest::newRow("a bare name") << QByteArray("  79     0     0 ZelqDaemon\n") << QList<qint64>();
        QTest::newRow("a truncated path") << "  84     0     0 " + folder.left(20) + "\n" << QList<qint64>();
        QTest::newRow("two of the folder")
            << "  80     0     0 " + folder + "/ZelqDaemon\n  81     0     0 " + folder + "/ZelqDaemon\n"
            << QList<qint64>{80, 81};
        QTest::newRow("extra blanks and tabs") << "\t 85 \t  0\t 0   " + folder + "/ZelqDaemon  \n"
                                               << QList<qint64>{85};
        QTest::newRow("a uid that is no number") << "  86  root     0 " + folder + "/ZelqDaemon\n" << QList<qint64>();
        // Without the blank the third column reads "0/Applications/Zelq", which is not a number,
        // so the line is dropped instead of being split by guesswork.
        QTest::newRow("no blank before the path") << "  87     0     0" + folder + "/ZelqDaemon\n" << QList<qint64>();
        // Here the path stands where the real user should be. Such a line cannot show who started
        // the process, so it must not count.
        QTest::newRow("the older three columns") << "  88     0 " + folder + "/ZelqDaemon\n" << QList<qint64>();
        QTest::newRow("empty") << QByteArray() << QList<qint64>();
        QTest::newRow("blank lines") << QByteArray("\n  \n\n") << QList<qint64>();
    }
    void psOutputProcessIds()
    {
        QFETCH(QByteArray, output);
        QFETCH(QList<qint64>, pids);
        QCOMPARE(Platform::psOutputProcessIds(output, QStringLiteral("/Applications/Zelq net.app/Contents/MacOS"),
                                              QStringLiteral("ZelqDaemon")),
                 pids);
    }

    void psOutput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("running");
        QTest::newRow("bundle executable") << "ZelqDaemon" << true;
        QTest::newRow("bare name with blanks") << "zelqd" << true;
        QTest::newRow("tool") << "tail" << true;
        QTest::newRow("folder name is no process") << "MacOS" << false;
        QTest::newRow("prefix") << "launch" << false;
        QTest::newRow("argument of a process") << "zelqd.log" << false;
        QTest::newRow("empty") << "" << false;
    }
    void psOutput()
    {
        QFETCH(QString, name);
        QFETCH(bool, running);
        // Lines are trimmed and the part after the last slash is compared as a whole, so "launch"
        // does not match launchd and "MacOS" is just a folder on the way. The empty line at the
        // end must not match an empty name.
        const QByteArray ps("/sbin/launchd\n/usr/libexec/logd\n"
                            "/Applications/Zelqnet.app/Contents/MacOS/ZelqDaemon\n/usr/bin/tail\n   zelqd  \n\n");
        QCOMPARE(Platform::psOutputHasProcess(ps, name), running);
    }

    // "ps -axo pid=,comm=", as the engine's id for the log is read on macOS.
    void psOutputProcessId_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("pid");
        QTest::newRow("bundle executable") << "ZelqDaemon" << qint64(412);
        // Two lines end in zelqd, 9001 and 9002, and the first one is the answer. The line without
        // an id in front of them is passed over, and 0 means that no process was found.
        QTest::newRow("path with blanks") << "zelqd" << qint64(9001);
        QTest::newRow("folder name is no process") << "MacOS" << qint64(0);
        QTest::newRow("prefix") << "zelq" << qint64(0);
        QTest::newRow("not running") << "tail" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
    }
    void psOutputProcessId()
    {
        QFETCH(QString, name);
        QFETCH(qint64, pid);
        const QByteArray ps("    1 /sbin/launchd\n"
                            "  412 /Applications/Zelqnet.app/Contents/MacOS/ZelqDaemon\n"
                            "  zelqd\n" // no pid: not a line of this form
                            " 9001 /Users/a b/Zelqnet.app/Contents/MacOS/zelqd\n"
                            " 9002 /usr/local/bin/zelqd\n"
                            "\n");
        QCOMPARE(Platform::psOutputProcessId(ps, name), pid);
    }

    void macInterfaceSelection_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("position");
        QTest::newRow("negative takes the first") << -3 << 1;
        // The index counts qualifying interfaces while the result is a position in the whole list.
        // An interface qualifies when it is up, running, no loopback and has no "virtual" in its
        // readable name, whatever the case. That leaves positions 1 and 6, so index 1 gives 6 and
        // index 2 gives -1.
        QTest::newRow("0 the first qualifying") << 0 << 1;
        QTest::newRow("1 the second qualifying") << 1 << 6;
        QTest::newRow("past the end") << 2 << -1;
        QTest::newRow("far past the end") << 5 << -1;
    }
    void macInterfaceSelection()
    {
        QFETCH(int, index);
        QFETCH(int, position);
        auto iface = [](const char *name, const char *human, bool up, bool running, bool loopback) {
            Platform::NetInterface i;
            i.name = QLatin1String(name);
            i.humanReadableName = QLatin1String(human);
            i.up = up;
            i.running = running;
            i.loopback = loopback;
            // Each entry gets an address so that a lack of one cannot decide the choice. The
            // remainder by 10 keeps the last part at two digits.
            i.hardwareAddress = QStringLiteral("AA:BB:CC:00:00:0") + QString::number(qHash(QLatin1String(name)) % 10);
            return i;
        };
        const QList<Platform::NetInterface> list{
            iface("lo0", "lo0", true, true, true),
            iface("en0", "Wi-Fi", true, true, false),
            iface("vnic0", "Parallels VIRTUAL Ethernet", true, true, false),
            iface("en1", "Ethernet", false, false, false),
            iface("en2", "USB LAN", true, false, false),
            iface("vbox", "virtualbox host-only", true, true, false),
            iface("en3", "Thunderbolt Bridge", true, true, false),
            iface("vmx", "VMware vIrTuAl", true, true, false),
        };
        QCOMPARE(Platform::selectInterface(list, index), position);
    }

    void userDataLocationFollowsXdg()
    {
        const QString home = TestEnv::isolateDataHome(QStringLiteral("platform"));
        QCOMPARE(Platform::userDataLocation(), home + QStringLiteral("/Zelqnet"));
    }

    void fileCreationMaskIsReadWithoutChange()
    {
        // The system offers the mask only as the return value of setting a new one. The unusual
        // 027 is set first, and the later call both puts the old mask back and reports what was in
        // force, before a failed comparison could leave the function.
        const mode_t old = ::umask(027);
        const unsigned seen = Platform::fileCreationMask();
        const mode_t after = ::umask(old);
        QCOMPARE(seen, 027u);
        QCOMPARE(unsigned(after), 027u);
    }

    void runCommandStopsAtTheTimeout()
    {
        QElapsedTimer clock;
        clock.start();
        // exec makes sleep take the shell's place, so stopping the process stops the sleeper
        // itself and no child is left holding the output open. What was printed before the 300 ms
        // ran out is still returned.
        const QByteArray out = Platform::runCommand(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo early; exec sleep 30")}, 300);
        QCOMPARE(out, QByteArray("early\n"));
        // The limit lies far above 300 ms to allow for a busy machine, yet well below the 30
        // seconds the command would take if left alone.
        QVERIFY2(clock.elapsed() < 15000, "the command was not stopped");
        QVERIFY(Platform::runCommand(QStringLiteral("/nonexistent/program"), {}, 1000).isEmpty());
    }

    // The bound covers the whole call: a start that takes its time leaves
    // that much less for the program to end in.
    void runCommandBoundsStartAndEndTogether_data()
    {
        QTest::addColumn<int>("startDelayMs");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("slow start, quick end") << 1500 << "echo done" << 30000 << QByteArray("done\n");
        // The start uses 2000 of the 3000 ms, so 1000 remain for a script that sleeps 2000 before
        // it prints. With a separate bound for each phase both would fit and "late" would be
        // returned.
        QTest::newRow("slow start eats the bound") << 2000 << "sleep 2; echo late" << 3000 << QByteArray();
    }

    void runCommandBoundsStartAndEndTogether()
    {
        QFETCH(int, startDelayMs);
        QFETCH(QString, script);
        QFETCH(int, timeoutMs);
        QFETCH(QByteArray, output);
        // runProcess() takes the process from its caller, which lets the test pass one with a
        // delayed start; runCommand() accepts only a program and its arguments.
        SlowStartProcess process(startDelayMs);
        QCOMPARE(Platform::runProcess(process, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, timeoutMs),
                 output);
    }
};

// The tests need no window system, and neither does the second run as nobody, which may have no
// access to a display.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
