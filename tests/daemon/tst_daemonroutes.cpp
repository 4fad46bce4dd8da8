// Routes and addresses through the daemon's lines, as real processes against
// a real route table: the daemon runs as root from the test's own program
// folder and really runs ip; the served user is a throwaway account made
// here, and its "client" is the raw peer holding the start secret (what any
// process of the user can be). All of it happens in a network namespace of
// the test's own, made before anything is started, with a "LAN" of its own
// (a veth pair with an address, its network and the default route) and the
// engine's interface feth0 (a tun device): the machine's routing is never
// touched, however the test is run.
//
// The user changes only traffic of the virtual network: no default route or
// wide prefix onto feth0, nothing the LAN holds moved there, not the LAN's
// address; what an up script makes for a real group still runs.
#include "daemonlineprocess.h"
#include "daemontestfolder.h"
#include "testenv.h"

#include "engine/upscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

#include <pwd.h>
#include <sched.h>
#include <unistd.h>

namespace {

const char kLanAddress[] = "192.168.77.5";

// Runs ip as root (the test itself) and returns its output; a failure
// fails the calling test through the flag.
QString ip(const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    const bool done = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

bool ipOk(const QStringList &args)
{
    bool ok = false;
    ip(args, &ok);
    return ok;
}

// The whole state a line could change: every route of every table and the
// addresses of every interface.
QString networkState()
{
    return ip({QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"),
               QStringLiteral("all")}) +
           ip({QStringLiteral("-4"), QStringLiteral("-o"), QStringLiteral("addr"), QStringLiteral("show")});
}

QString routes()
{
    return ip({QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show")});
}

} // namespace

class TestDaemonRoutes : public QObject
{
    Q_OBJECT

    QString m_user;
    uid_t m_uid = 0;
    gid_t m_gid = 0;

    struct Rig {
        std::unique_ptr<DaemonTestFolder> folder;
        DaemonProcess *daemon = nullptr;
        std::unique_ptr<DaemonLineProcess> client;

        bool send(const QByteArray &line) { return client->command("send " + (line + '\n').toPercentEncoding()); }
        bool read(int n) const
        {
            QElapsedTimer t;
            t.start();
            while (daemon->err.count("readLine:") < n) {
                if (t.elapsed() > 30000)
                    return false;
                QTest::qWait(20);
            }
            return true;
        }
        int refused() const { return daemon->err.count("line refused, nothing run"); }
    };

    QStringList asUser(const QStringList &command) const
    {
        return QStringList{QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                           QStringLiteral("--clear-groups")} +
               command;
    }

    bool chownToUser(const QString &path) const
    {
        return ::lchown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
    }

    bool start(Rig &rig, const QString &name)
    {
        rig.folder.reset(new DaemonTestFolder(name));
        if (!rig.folder->isValid() || !rig.folder->install(DaemonTest::testBinDir() + QStringLiteral("/zelq-rawpeer")))
            return false;
        const DaemonTestFolder::SecretFile secret = rig.folder->writeStartSecret();
        if (secret.path.isEmpty() || !chownToUser(QFileInfo(secret.path).path()) || !chownToUser(secret.path))
            return false;
        QStringList args = rig.folder->startArgs(secret.path);
        args[1] = QString::number(m_uid);
        rig.daemon = rig.folder->startDaemon(args);
        rig.daemon->secret = secret.secret;
        const quint16 port = rig.daemon->waitListening();
        if (port == 0)
            return false;
        rig.client.reset(new DaemonLineProcess);
        if (!rig.client->start(QStringLiteral("setpriv"), asUser({rig.folder->file(QStringLiteral("Zelqnet"))})))
            return false;
        rig.client->send("connect " + QByteArray::number(port));
        if (rig.client->waitForLine(QStringLiteral("@done connect"), 30000) != QLatin1String("@done connect ok"))
            return false;
        return rig.client->command("send " + rig.daemon->hello().toPercentEncoding());
    }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("tst_daemonroutes"));
        if (::geteuid() != 0)
            QSKIP("needs root: the daemon runs as root and changes a route table");
        for (const char *tool : {"setpriv", "useradd", "ip"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is missing").arg(QLatin1String(tool))));
        // Every process this test starts comes from this thread, so from here
        // on all of them (the daemon and the ip it runs among them) work on a
        // network of the test's own.
        if (::unshare(CLONE_NEWNET) != 0)
            QSKIP("no network namespace of the test's own can be made");
        QVERIFY(ipOk({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}));

        m_user = QStringLiteral("zqrte%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
        if (QProcess::execute(QStringLiteral("useradd"),
                              {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                               QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                               QStringLiteral("--user-group"), m_user}) != 0) {
            m_user.clear();
            QSKIP("useradd failed: no throwaway account can serve as the user");
        }
        const passwd *pw = ::getpwnam(m_user.toLatin1().constData());
        if (!pw || pw->pw_uid == 0)
            QSKIP("the throwaway account cannot be looked up");
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        if (QProcess::execute(QStringLiteral("setpriv"),
                              asUser({QStringLiteral("test"), QStringLiteral("-x"), TestEnv::buildDir()})) != 0)
            QSKIP("the throwaway account cannot enter the build tree (a folder above it is closed to others)");
    }

    void cleanupTestCase()
    {
        if (!m_user.isEmpty())
            QProcess::execute(QStringLiteral("userdel"), {m_user});
    }

    // Each case meets the same network, made afresh: the LAN with its
    // address, network and default route, and feth0 with the route to one
    // member (which a network route through that member needs).
    void init()
    {
        ip({QStringLiteral("link"), QStringLiteral("delete"), QStringLiteral("lan0")});
        ip({QStringLiteral("link"), QStringLiteral("delete"), QStringLiteral("feth0")});
        const QString lan = QLatin1String(kLanAddress) + QStringLiteral("/24");
        for (const QString &step :
             {QStringLiteral("link add lan0 type veth peer name lan1"), QStringLiteral("addr add %1 dev lan0").arg(lan),
              QStringLiteral("link set lan0 up"), QStringLiteral("link set lan1 up"),
              QStringLiteral("route add default via 192.168.77.1 dev lan0"),
              QStringLiteral("tuntap add feth0 mode tun"), QStringLiteral("link set feth0 up"),
              QStringLiteral("route add 10.9.0.1/32 dev feth0")})
            QVERIFY2(ipOk(step.split(QLatin1Char(' '))), qPrintable(step));
    }

    void takeOver_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("the default route") << "ip route replace 0.0.0.0/0 via 10.9.0.1 dev feth0";
        QTest::newRow("the lower half of all addresses") << "ip route replace 0.0.0.0/1 via 10.9.0.1 dev feth0";
        QTest::newRow("the upper half of all addresses") << "ip route replace 128.0.0.0/1 via 10.9.0.1 dev feth0";
        QTest::newRow("a prefix wider than any group's") << "ip route replace 8.0.0.0/6 via 10.9.0.1 dev feth0";
        QTest::newRow("the LAN's prefix") << "ip route replace 192.168.77.0/24 via 10.9.0.1 dev feth0";
        QTest::newRow("half the LAN") << "ip route replace 192.168.77.0/25 via 10.9.0.1 dev feth0";
        QTest::newRow("the LAN's gateway") << "ip route replace 192.168.77.1/32 dev feth0";
        QTest::newRow("the LAN's address") << "ip addr replace 192.168.77.5/32 dev feth0";
        QTest::newRow("another host of the LAN as an address") << "ip addr replace 192.168.77.9/32 dev feth0";
    }

    // A line of the daemon's own forms that would move traffic of the
    // machine onto the engine's interface is refused before anything runs:
    // the route table and the addresses stay as they were.
    void takeOver()
    {
        QFETCH(QString, line);
        const QString before = networkState();
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonroutes-takeover")));
        QVERIFY(rig.send(line.toUtf8()));
        QVERIFY(rig.read(1));
        // Either the daemon refuses the line or ip changes the table.
        QTRY_VERIFY_WITH_TIMEOUT(rig.refused() == 1 || networkState() != before, 30000);
        QCOMPARE(networkState(), before);
        QCOMPARE(rig.refused(), 1);
    }

    // The up script of a real group, in both systems' forms: the own
    // address, the interface up, the members' host routes and the networks
    // behind them (through the member whose route the network already has:
    // the daemon starts each line without waiting for the one before).
    // Every line runs, but for the one member network that is the machine's
    // own LAN: that stays the LAN's.
    void upScriptOfAGroup()
    {
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "ifconfig feth0 10.9.0.5 netmask 255.255.255.255\n"
                                              "ifconfig feth0 up\n"
                                              "route add -net 10.9.0.1 -netmask 255.255.255.255 -interface feth0 "
                                              "-iface -cloning\n"
                                              "route add -net 10.9.0.2 -netmask 255.255.255.255 -interface feth0 "
                                              "-iface -cloning\n"
                                              "route -nv add 10.8.1.0/24 -gateway 10.9.0.1\n"
                                              "route -nv add 192.168.77.0/24 -gateway 10.9.0.1\n"
                                              "ip route replace 172.20.0.0/16 via 10.9.0.1 dev feth0\n");
        const QString lanBefore = ip(
            {QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("192.168.77.0/24")});
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonroutes-upscript")));
        // Read from the file as the client reads the engine's zelq-up.
        const QString path = rig.folder->scratch() + QStringLiteral("/zelq-up");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(script.toUtf8()) > 0);
        file.close();
        const QStringList lines = UpScript::daemonLinesOfFile(path);
        QCOMPARE(lines.size(), 7);
        for (const QString &line : lines)
            QVERIFY(rig.send(line.toUtf8()));
        QVERIFY(rig.read(lines.size()));
        QTRY_VERIFY2_WITH_TIMEOUT(routes().contains(QLatin1String("172.20.0.0/16 via 10.9.0.1 dev feth0")),
                                  qPrintable(routes() + QString::fromUtf8(rig.daemon->err)), 30000);
        const QString now = routes();
        QVERIFY2(now.contains(QLatin1String("10.9.0.2 dev feth0")), qPrintable(now));
        QVERIFY2(now.contains(QLatin1String("10.8.1.0/24 via 10.9.0.1 dev feth0")), qPrintable(now));
        QVERIFY2(ip({QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show"), QStringLiteral("dev"),
                     QStringLiteral("feth0")})
                     .contains(QLatin1String("10.9.0.5/32")),
                 rig.daemon->err.constData());
        QCOMPARE(rig.refused(), 1);
        QVERIFY(rig.daemon->err.contains("route 192.168.77.0/24 would take 192.168.77.0/24 from lan0"));
        QCOMPARE(ip({QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
                     QStringLiteral("192.168.77.0/24")}),
                 lanBefore);
    }
};

QTEST_GUILESS_MAIN(TestDaemonRoutes)
#include "tst_daemonroutes.moc"
