// The daemon's list of line forms as a pure check: what the client sends
// passes, anything else (other programs, other folders, extra or changed
// arguments, injection attempts) is refused.
#include "enginefolder.h"
#include "lineforms.h"
#include "linerunner.h"
#include "routeguard.h"

#include <QtTest>

using LineForms::Action;
using LineForms::Os;

Q_DECLARE_METATYPE(LineForms::Action)
Q_DECLARE_METATYPE(LineForms::Os)

namespace {
const QString kApp = QStringLiteral("/opt/Zelqnet app");
const QString kConf = QStringLiteral("/home/u/.local/share/Zelqnet/zelq");
const QString kStaging = QStringLiteral("/home/u/.local/share/Zelqnet/zelqd-staging-aB3xYz");

QString engineLine(const QString &engine, const QString &conf, const QString &pid)
{
    return QStringLiteral("\"%1\" -c \"%2\" --pidfile=\"%3\" -D -d 2").arg(engine, conf, pid);
}
} // namespace

class TestLineForms : public QObject
{
    Q_OBJECT
private slots:
    void forms_data()
    {
        QTest::addColumn<Os>("os");
        QTest::addColumn<QString>("line");
        QTest::addColumn<Action>("action"); // None: refused

        const Os L = Os::Linux;
        const Os M = Os::MacOS;
        const QString pid = kConf + QStringLiteral("/zelq.pid");

        // Engine start.
        QTest::newRow("engine of the program folder") << L << engineLine(kApp + "/zelqd", kConf, pid) << Action::Exec;
        QTest::newRow("engine of another folder")
            << M << engineLine("/usr/local/bin/zelqd", kConf, pid) << Action::None;
        QTest::newRow("engine of a folder beside the program folder")
            << L << engineLine(kApp + "-old/zelqd", kConf, pid) << Action::None;
        QTest::newRow("engine named otherwise") << L << engineLine("/usr/bin/python3", kConf, pid) << Action::None;
        QTest::newRow("engine through ..") << L << engineLine(kApp + "/../x/zelqd", kConf, pid) << Action::None;
        QTest::newRow("engine relative") << L << engineLine("zelqd", kConf, pid) << Action::None;
        QTest::newRow("engine folder with ..")
            << L << engineLine(kApp + "/zelqd", "/home/u/../../etc", "/home/u/../../etc/zelq.pid") << Action::None;
        QTest::newRow("engine pid file elsewhere")
            << L << engineLine(kApp + "/zelqd", kConf, "/etc/zelq.pid") << Action::None;
        QTest::newRow("engine folder is /") << L << engineLine(kApp + "/zelqd", "/", "//zelq.pid") << Action::None;
        QTest::newRow("engine extra argument")
            << L << engineLine(kApp + "/zelqd", kConf, pid) + " --script=/tmp/x" << Action::None;
        QTest::newRow("engine debug level changed")
            << L << engineLine(kApp + "/zelqd", kConf, pid).replace("-d 2", "-d 5") << Action::None;
        QTest::newRow("engine folder with a line feed")
            << L << engineLine(kApp + "/zelqd", "/home/u/a\nb", "/home/u/a\nb/zelq.pid") << Action::None;

        // Stop and kill.
        QTest::newRow("stop the engine") << L << "zelq-stop engine" << Action::StopEngine;
        QTest::newRow("stop the daemon") << M << "zelq-stop daemon" << Action::StopDaemon;
        QTest::newRow("stop another program") << L << "zelq-stop sshd" << Action::None;
        QTest::newRow("stop with two names") << L << "zelq-stop engine daemon" << Action::None;
        QTest::newRow("stop through a path") << L << "/tmp/zelq-stop engine" << Action::None;
        // Killing by name reaches other users' and installations' programs.
        QTest::newRow("killall of the engine") << L << "killall -9 zelqd" << Action::None;
        QTest::newRow("killall of the daemon") << M << "killall -9 ZelqDaemon" << Action::None;

        // Interfaces and routes.
        QTest::newRow("linux interface removal") << L << "ip link delete feth0" << Action::Exec;
        QTest::newRow("linux second interface removal") << L << "ip link delete feth5000" << Action::Exec;
        QTest::newRow("linux removal of another interface") << L << "ip link delete eth0" << Action::None;
        QTest::newRow("linux host route") << L << "ip route replace 10.1.2.3/32 dev feth0" << Action::Exec;
        QTest::newRow("linux host route removal") << L << "ip route del 10.1.2.3/32 dev feth0" << Action::Exec;
        QTest::newRow("linux network route")
            << L << "ip route replace 192.168.7.0/24 via 10.1.2.3 dev feth0" << Action::Exec;
        QTest::newRow("linux interface address") << L << "ip addr replace 10.1.2.3/32 dev feth0" << Action::Exec;
        QTest::newRow("linux interface up") << L << "ip link set feth0 up" << Action::Exec;
        QTest::newRow("linux up of another interface") << L << "ip link set eth0 up" << Action::None;
        QTest::newRow("linux up of the second interface") << L << "ip link set feth5000 up" << Action::None;
        QTest::newRow("linux route through another interface")
            << L << "ip route replace 10.1.2.3/32 dev eth0" << Action::None;
        QTest::newRow("linux default route") << L << "ip route replace default via 10.1.2.3 dev feth0" << Action::None;
        QTest::newRow("linux default route as a prefix")
            << L << "ip route replace 0.0.0.0/0 via 10.1.2.3 dev feth0" << Action::None;
        QTest::newRow("linux lower half of all addresses")
            << L << "ip route replace 0.0.0.0/1 via 10.1.2.3 dev feth0" << Action::None;
        QTest::newRow("linux upper half of all addresses")
            << L << "ip route replace 128.0.0.0/1 via 10.1.2.3 dev feth0" << Action::None;
        QTest::newRow("linux route wider than /8")
            << L << "ip route replace 10.0.0.0/7 via 10.1.2.3 dev feth0" << Action::None;
        QTest::newRow("linux route of a /8 network")
            << L << "ip route replace 10.0.0.0/8 via 10.1.2.3 dev feth0" << Action::Exec;
        QTest::newRow("linux removal of a wide route of ours")
            << L << "ip route del 0.0.0.0/1 via 10.1.2.3 dev feth0" << Action::Exec;
        QTest::newRow("linux address with a leading zero")
            << L << "ip route replace 10.01.2.3/32 dev feth0" << Action::None;
        QTest::newRow("linux address above 255") << L << "ip route replace 10.1.2.256/32 dev feth0" << Action::None;
        QTest::newRow("linux prefix 33") << L << "ip route replace 10.1.0.0/33 via 10.1.2.3 dev feth0" << Action::None;
        QTest::newRow("linux extra argument") << L << "ip route replace 10.1.2.3/32 dev feth0 table 5" << Action::None;
        QTest::newRow("linux ip batch") << L << "ip -batch /tmp/x" << Action::None;
        QTest::newRow("linux form on macOS") << M << "ip route replace 10.1.2.3/32 dev feth0" << Action::None;
        QTest::newRow("macOS host route") << M
                                          << "route add -net 10.1.2.3 -netmask 255.255.255.255 -interface feth0 "
                                             "-iface -cloning"
                                          << Action::Exec;
        QTest::newRow("macOS network route") << M << "route -nv add 192.168.7.0/24 -gateway 10.1.2.3" << Action::Exec;
        QTest::newRow("macOS default route as a prefix")
            << M << "route -nv add 0.0.0.0/0 -gateway 10.1.2.3" << Action::None;
        QTest::newRow("macOS upper half of all addresses")
            << M << "route -nv add 128.0.0.0/1 -gateway 10.1.2.3" << Action::None;
        QTest::newRow("macOS network route removal")
            << M << "route -nv delete 192.168.7.0/24 -gateway 10.1.2.3" << Action::Exec;
        QTest::newRow("macOS host route removal") << M << "route -nv delete -net 10.1.2.3" << Action::Exec;
        QTest::newRow("macOS interface removal") << M << "/sbin/ifconfig feth5000 destroy" << Action::Exec;
        QTest::newRow("macOS interface address")
            << M << "ifconfig feth0 10.1.2.3 netmask 255.255.255.255" << Action::Exec;
        QTest::newRow("macOS interface up") << M << "ifconfig feth0 up" << Action::Exec;
        QTest::newRow("macOS up of another interface") << M << "ifconfig en0 up" << Action::None;
        QTest::newRow("macOS removal of another interface") << M << "/sbin/ifconfig en0 destroy" << Action::None;
        QTest::newRow("macOS route flush") << M << "route -n flush" << Action::None;
        QTest::newRow("macOS form on Linux") << L << "route -nv add 192.168.7.0/24 -gateway 10.1.2.3" << Action::None;
        QTest::newRow("macOS driver load") << M << "sudo kextload /Library/Extensions/tap.kext" << Action::Exec;
        QTest::newRow("macOS other driver") << M << "sudo kextload /tmp/evil.kext" << Action::None;
        QTest::newRow("sudo of anything") << M << "sudo /bin/sh" << Action::None;

        // The engine's two files.
        QTest::newRow("pid file") << L << QStringLiteral("zelq-own 1000 600 \"%1\"").arg(pid) << Action::Own;
        QTest::newRow("connect file") << M << QStringLiteral("zelq-own 501 644 \"%1/zelq.connect\"").arg(kConf)
                                      << Action::Own;
        QTest::newRow("pid file made readable for all")
            << L << QStringLiteral("zelq-own 1000 644 \"%1\"").arg(pid) << Action::None;
        QTest::newRow("another file") << L << "zelq-own 1000 600 \"/etc/shadow\"" << Action::None;
        QTest::newRow("pid file through ..") << L << "zelq-own 1000 600 \"/home/u/../../etc/zelq.pid\"" << Action::None;
        QTest::newRow("uid with a sign") << L << QStringLiteral("zelq-own -1 600 \"%1\"").arg(pid) << Action::None;
        QTest::newRow("uid with a leading zero")
            << L << QStringLiteral("zelq-own 01000 600 \"%1\"").arg(pid) << Action::None;
        QTest::newRow("old chown line") << L << QStringLiteral("chown -h 1000 \"%1\"").arg(pid) << Action::None;
        QTest::newRow("old shell line")
            << L
            << QStringLiteral(
                   "/bin/sh -c \"test -f \"\"\"$1\"\"\" && exec chmod 600 \"\"\"$1\"\"\"\" zelq-pidfile \"%1\"")
                   .arg(pid)
            << Action::None;
        QTest::newRow("mode of everything") << L << "chmod 666 \"/etc/passwd\"" << Action::None;

        // The client's configuration, proposed from its own folder.
        QTest::newRow("configuration proposal")
            << L << QStringLiteral("zelq-config \"%1\"").arg(kConf) << Action::Config;
        QTest::newRow("proposal of a relative folder") << L << "zelq-config \"zelq\"" << Action::None;
        QTest::newRow("proposal through ..") << L << "zelq-config \"/home/u/../../etc\"" << Action::None;
        QTest::newRow("proposal of /") << L << "zelq-config \"/\"" << Action::None;
        QTest::newRow("proposal of two folders")
            << L << QStringLiteral("zelq-config \"%1\" \"/etc\"").arg(kConf) << Action::None;

        // The engine update: the package and its signature in a staging
        // folder, handed to the daemon, which does the rest itself. The
        // old file lines of the update are no line form any more.
        const QString a = kApp;
        const QString pkg = kStaging + QStringLiteral("/zelqd_install.zip");
        QTest::newRow("engine install")
            << L << QStringLiteral("zelq-install-engine \"%1\" \"%1.sig\" 134_g5e1f2a3b").arg(pkg)
            << Action::InstallEngine;
        QTest::newRow("engine install, version of dots and dashes")
            << M << QStringLiteral("zelq-install-engine \"%1\" \"%1.sig\" 1.2-rc_3").arg(pkg) << Action::InstallEngine;
        QTest::newRow("engine install, signature elsewhere")
            << L << QStringLiteral("zelq-install-engine \"%1\" \"%2/other.sig\" 134_g5e1f2a3b").arg(pkg, kStaging)
            << Action::None;
        QTest::newRow("engine install, package outside a staging folder")
            << L << "zelq-install-engine \"/home/u/p.zip\" \"/home/u/p.zip.sig\" 134_g5e1f2a3b" << Action::None;
        QTest::newRow("engine install, staging folder through ..")
            << L << "zelq-install-engine \"/x/zelqd-staging-ab/../p.zip\" \"/x/zelqd-staging-ab/../p.zip.sig\" 1"
            << Action::None;
        QTest::newRow("engine install, no zip")
            << L << QStringLiteral("zelq-install-engine \"%1/zelqd\" \"%1/zelqd.sig\" 134_g5e1f2a3b").arg(kStaging)
            << Action::None;
        QTest::newRow("engine install, version with a blank")
            << L << QStringLiteral("zelq-install-engine \"%1\" \"%1.sig\" \"134 x\"").arg(pkg) << Action::None;
        QTest::newRow("engine install, version with a slash")
            << L << QStringLiteral("zelq-install-engine \"%1\" \"%1.sig\" ../134").arg(pkg) << Action::None;
        QTest::newRow("engine install, version too long")
            << L << QStringLiteral("zelq-install-engine \"%1\" \"%1.sig\" %2").arg(pkg, QString(65, QLatin1Char('1')))
            << Action::None;
        QTest::newRow("engine install, no version")
            << L << QStringLiteral("zelq-install-engine \"%1\" \"%1.sig\"").arg(pkg) << Action::None;
        QTest::newRow("engine install, a word more")
            << L << QStringLiteral("zelq-install-engine \"%1\" \"%1.sig\" 134_g5e1f2a3b x").arg(pkg) << Action::None;
        QTest::newRow("engine good") << L << "zelq-engine-outcome good" << Action::EngineOutcome;
        QTest::newRow("engine failed") << M << "zelq-engine-outcome failed" << Action::EngineOutcome;
        QTest::newRow("engine outcome of another word") << L << "zelq-engine-outcome maybe" << Action::None;
        QTest::newRow("old copy line") << L << QStringLiteral("cp \"%1/zelqd\" \"%2/zelqd.new\"").arg(kStaging, a)
                                       << Action::None;
        QTest::newRow("old move line") << L << QStringLiteral("mv -f \"%1/zelqd.new\" \"%1/zelqd\"").arg(a)
                                       << Action::None;
        QTest::newRow("old mode line") << L << QStringLiteral("chmod 755 \"%1/zelqcli\"").arg(a) << Action::None;
        QTest::newRow("old removal line") << L << QStringLiteral("rm -f \"%1/zelqd.new\"").arg(a) << Action::None;

        // The gateway tool.
        QTest::newRow("gateway on") << L << QStringLiteral("\"%1/ZelqICS.exe\" enable").arg(a) << Action::Exec;
        QTest::newRow("gateway off") << M << QStringLiteral("\"%1/ZelqICS.exe\" disable").arg(a) << Action::Exec;
        QTest::newRow("gateway other word") << L << QStringLiteral("\"%1/ZelqICS.exe\" install").arg(a) << Action::None;
        QTest::newRow("gateway of another folder") << L << "\"/tmp/ZelqICS.exe\" enable" << Action::None;

        // Anything else.
        QTest::newRow("touch") << L << "/usr/bin/touch /tmp/x" << Action::None;
        QTest::newRow("a shell") << L << "/bin/sh -c id" << Action::None;
        QTest::newRow("the up script") << L << QStringLiteral("\"%1/zelq-up\"").arg(kConf) << Action::None;
        QTest::newRow("shell characters") << L << "killall -9 zelqd;id" << Action::None;
        QTest::newRow("injection behind a quote")
            << L << QStringLiteral("killall -9 \"zelqd\"\" ; touch /tmp/x") << Action::None;
        QTest::newRow("empty") << L << "" << Action::None;
    }

    void forms()
    {
        QFETCH(Os, os);
        QFETCH(QString, line);
        QFETCH(Action, action);
        const LineForms::Decision d = LineForms::checkLine(line, {kApp}, os);
        QVERIFY2(d.action == action, qPrintable(d.reason.isEmpty() ? d.form : d.reason));
        QCOMPARE(d.reason.isEmpty(), action != Action::None);
    }

    void passedWordsAreTheLine()
    {
        // What runs is the line's own words, quotes removed, nothing added.
        const QString pid = kConf + QStringLiteral("/zelq.pid");
        const LineForms::Decision engine =
            LineForms::checkLine(engineLine(kApp + "/zelqd", kConf, pid), {kApp}, Os::Linux);
        QCOMPARE(engine.program, kApp + QStringLiteral("/zelqd"));
        QCOMPARE(engine.args, (QStringList{"-c", kConf, "--pidfile=" + pid, "-D", "-d", "2"}));
        QCOMPARE(engine.userFolder, kConf);

        const LineForms::Decision own =
            LineForms::checkLine(QStringLiteral("zelq-own 1000 600 \"%1\"").arg(pid), {kApp}, Os::Linux);
        QCOMPARE(own.args, (QStringList{"1000", "600", pid}));

        const LineForms::Decision stop = LineForms::checkLine("zelq-stop engine", {kApp}, Os::Linux);
        QCOMPARE(stop.program, QString());
        QCOMPARE(stop.args, QStringList());
    }

    void values_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("address");
        QTest::addColumn<bool>("subnet");
        QTest::addColumn<bool>("cleanPath");
        QTest::newRow("address") << "10.0.0.1" << true << false << false;
        QTest::newRow("zero address") << "0.0.0.0" << true << false << false;
        QTest::newRow("three parts") << "10.0.1" << false << false << false;
        QTest::newRow("plus sign") << "+10.0.0.1" << false << false << false;
        QTest::newRow("blank inside") << "10.0.0. 1" << false << false << false;
        QTest::newRow("subnet") << "10.0.0.0/8" << false << true << false;
        QTest::newRow("subnet /0") << "0.0.0.0/0" << false << true << false;
        QTest::newRow("prefix 032") << "10.0.0.0/032" << false << false << false;
        QTest::newRow("empty prefix") << "10.0.0.0/" << false << false << false;
        QTest::newRow("root folder") << "/" << false << false << true;
        QTest::newRow("path") << "/a b/c" << false << false << true;
        QTest::newRow("dot part") << "/a/./c" << false << false << false;
        QTest::newRow("double slash") << "/a//c" << false << false << false;
        QTest::newRow("trailing slash") << "/a/" << false << false << false;
        QTest::newRow("relative") << "a/b" << false << false << false;
        QTest::newRow("tab") << "/a\tb" << false << false << false;
    }

    void values()
    {
        QFETCH(QString, text);
        QFETCH(bool, address);
        QFETCH(bool, subnet);
        QFETCH(bool, cleanPath);
        QCOMPARE(LineForms::isAddress(text), address);
        QCOMPARE(LineForms::isSubnet(text), subnet);
        QCOMPARE(LineForms::isCleanPath(text), cleanPath);
    }

    void fileForms_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        const QByteArray conf = "Name = u_1\nC2pkh = 0a1b\nInterface = feth0\nDeviceType = feth\nMode= switch\n"
                                "LocalDiscovery = yes\nAddressFamily = ipv4\nZelq = g-1\nConnectTo = ovr_1_2_3_4\n"
                                "ConnectTo = ovr_5_6_7_8\n";
        const QByteArray pub = "-----BEGIN RSA PUBLIC KEY-----\nMIIBCgKCAQEA\n-----END RSA PUBLIC KEY-----\n";
        const QByteArray priv = "-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKC\n-----END RSA PRIVATE KEY-----\n";
        QTest::newRow("conf as the client writes it") << "conf" << conf << true;
        QTest::newRow("conf as the engine tool writes it") << "conf" << QByteArray("Name = n\nC2pkh = ab12\n") << true;
        QTest::newRow("conf without a name") << "conf" << QByteArray("C2pkh = ab12\n") << false;
        QTest::newRow("conf with an exec proxy") << "conf" << conf + "Proxy = exec /bin/sh\n" << false;
        QTest::newRow("conf with a script interpreter") << "conf" << conf + "ScriptsInterpreter = /bin/sh\n" << false;
        QTest::newRow("conf with a comment") << "conf"
                                             << "# note\n" + conf << false;
        QTest::newRow("conf with another interface") << "conf" << QByteArray("Name = n\nInterface = eth0\n") << false;
        QTest::newRow("conf with a name twice") << "conf" << QByteArray("Name = n\nName = m\n") << false;
        QTest::newRow("conf with a name that climbs") << "conf" << QByteArray("Name = ../x\n") << false;
        QTest::newRow("conf with a script name as node") << "conf" << QByteArray("Name = x-up\n") << false;
        QTest::newRow("conf with a carriage return") << "conf" << QByteArray("Name = n\r\n") << false;
        QTest::newRow("relay host") << "host"
                                    << "Address = 1.2.3.4 655\n" + pub << true;
        QTest::newRow("own host") << "host" << QByteArray("Subnet = 10.1.0.5\nPort = 50069") << true;
        QTest::newRow("own host with a prefix") << "host" << QByteArray("Subnet = 10.1.0.5/32\n") << true;
        QTest::newRow("host address with a leading zero") << "host" << QByteArray("Address = 01.2.3.4 655\n") << false;
        QTest::newRow("host address without port") << "host" << QByteArray("Address = 1.2.3.4\n") << false;
        QTest::newRow("host address as a name") << "host" << QByteArray("Address = evil.example 655\n") << false;
        QTest::newRow("host port 0") << "host" << QByteArray("Port = 0\n") << false;
        QTest::newRow("host subnet /33") << "host" << QByteArray("Subnet = 10.0.0.0/33\n") << false;
        QTest::newRow("host port 1024") << "host" << QByteArray("Port = 1024\n") << true;
        QTest::newRow("host port only root may bind") << "host" << QByteArray("Port = 1023\n") << false;
        QTest::newRow("host with another option")
            << "host" << QByteArray("Subnet = 10.1.0.5\nCipher = none\n") << false;
        QTest::newRow("host naming a key file")
            << "host" << QByteArray("Address = 1.2.3.4 655\nPublicKeyFile = /etc/shadow\n") << false;
        QTest::newRow("host key no PEM") << "host" << QByteArray("Port = 50069\n-----BEGIN RSA PUBLIC KEY-----\n!!\n")
                                         << false;
        QTest::newRow("host option after its key") << "host" << pub + "Port = 50069\n" << false;
        QTest::newRow("private key") << "priv" << priv << true;
        QTest::newRow("private key enciphered")
            << "priv"
            << QByteArray("-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIE\n-----END ENCRYPTED PRIVATE KEY-----\n")
            << false;
        QTest::newRow("private key with headers")
            << "priv"
            << QByteArray(
                   "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nMIIE\n-----END RSA PRIVATE KEY-----\n")
            << false;
        QTest::newRow("private key as a public one") << "priv" << pub << false;
        QTest::newRow("private key as a script") << "priv" << QByteArray("#!/bin/sh\nid\n") << false;
        QTest::newRow("public key") << "pub" << pub << true;
        QTest::newRow("public key with text after it") << "pub" << pub + "x\n" << false;
        QTest::newRow("account") << "account"
                                 << QByteArray(
                                        "{\n    \"mac\": \"m\",\n    \"password\": \"dA==\",\n    \"serverurl\": "
                                        "\"https://h\",\n    \"username\": \"u@x\"\n}\n")
                                 << true;
        QTest::newRow("account with another member")
            << "account" << QByteArray("{\n    \"exec\": \"/bin/sh\"\n}\n") << false;
        QTest::newRow("account with a plain http server")
            << "account" << QByteArray("{\n    \"serverurl\": \"http://h\"\n}\n") << false;
        QTest::newRow("connect list") << "connect" << QByteArray("g1\ng-2\n") << true;
        QTest::newRow("connect list with a path") << "connect" << QByteArray("g1\n/etc\n") << false;
    }

    // The forms of the files the daemon copies: only what the client writes.
    void fileForms()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QString why;
        bool result = false;
        if (kind == QLatin1String("conf"))
            result = EngineFolder::checkConf(text, &why);
        else if (kind == QLatin1String("host"))
            result = EngineFolder::checkHost(text, &why);
        else if (kind == QLatin1String("priv"))
            result = EngineFolder::checkPrivateKey(text, &why);
        else if (kind == QLatin1String("pub"))
            result = EngineFolder::checkPublicKey(text, &why);
        else if (kind == QLatin1String("account"))
            result = EngineFolder::checkAccount(text, &why);
        else
            result = EngineFolder::checkConnectList(text, &why);
        QVERIFY2(result == ok, qPrintable(why));
        QCOMPARE(why.isEmpty(), ok);
    }

    void hostNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("relay") << QByteArray("ovr_1_2_3_4") << true;
        QTest::newRow("own node") << QByteArray("user_example_com_mac-book") << true;
        QTest::newRow("host up script") << QByteArray("ovr_1_2_3_4-up") << false;
        QTest::newRow("host down script") << QByteArray("ovr_1_2_3_4-down") << false;
        QTest::newRow("host-up") << QByteArray("host-up") << false;
        QTest::newRow("subnet-down") << QByteArray("subnet-down") << false;
        QTest::newRow("hidden") << QByteArray(".x") << false;
        QTest::newRow("with a dot") << QByteArray("a.b") << false;
    }

    void hostNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, ok);
        QCOMPARE(EngineFolder::isHostName(name), ok);
    }

    void routesAgainstTheTable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("a group network") << "route"
                                         << "10.8.0.0/24" << true;
        QTest::newRow("a member host") << "route"
                                       << "10.9.0.1/32" << true;
        QTest::newRow("a network around the LAN") << "route"
                                                  << "192.168.0.0/16" << true;
        QTest::newRow("a network apart from all") << "route"
                                                  << "10.7.0.0/16" << true;
        QTest::newRow("the LAN's prefix") << "route"
                                          << "192.168.77.0/24" << false;
        QTest::newRow("the LAN's prefix with host bits") << "route"
                                                         << "192.168.77.9/24" << false;
        QTest::newRow("half the LAN") << "route"
                                      << "192.168.77.128/25" << false;
        QTest::newRow("the LAN's gateway") << "route"
                                           << "192.168.77.1/32" << false;
        QTest::newRow("inside a network of another interface") << "route"
                                                               << "172.17.3.0/24" << false;
        QTest::newRow("inside a route without interface") << "route"
                                                          << "10.200.1.0/24" << false;
        QTest::newRow("the default route") << "route"
                                           << "0.0.0.0/0" << false;
        QTest::newRow("the upper half") << "route"
                                        << "128.0.0.0/1" << false;
        QTest::newRow("the engine's own address again") << "address"
                                                        << "10.9.0.5" << true;
        QTest::newRow("a new address of the group") << "address"
                                                    << "10.9.0.6" << true;
        QTest::newRow("the LAN's address") << "address"
                                           << "192.168.77.5" << false;
        QTest::newRow("another host of the LAN") << "address"
                                                 << "192.168.77.9" << false;
        QTest::newRow("an address another interface holds alone") << "address"
                                                                  << "10.66.0.1" << false;
    }

    // What the machine routes through its other interfaces stays theirs:
    // /proc/net/route as the kernel prints it (addresses in memory order).
    void routesAgainstTheTable()
    {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(bool, ok);
        const QByteArray table = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                                 "lan0\t00000000\t014DA8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                 "lan0\t004DA8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                                 "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                                 "*\t0000C80A\t00000000\t0201\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                                 "feth0\t0100090A\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n"
                                 "feth0\t0000080A\t0100090A\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
        const QList<RouteGuard::Prefix> held = RouteGuard::parseRouteTable(table);
        QCOMPARE(held.size(), 6);
        QList<RouteGuard::Prefix> addresses;
        addresses << RouteGuard::Prefix{0xc0a84d05u, 32, QStringLiteral("lan0")}
                  << RouteGuard::Prefix{0x0a090005u, 32, QStringLiteral("feth0")}
                  << RouteGuard::Prefix{0x0a420001u, 32, QStringLiteral("wg0")};
        QString why;
        const bool result = kind == QLatin1String("route") ? RouteGuard::checkRoute(value, held, &why)
                                                           : RouteGuard::checkAddress(value, addresses, held, &why);
        QVERIFY2(result == ok, qPrintable(why));
        QCOMPARE(why.isEmpty(), ok);
    }

    void peerUidFromTheTcpTable()
    {
        // Two ends of one loopback connection (daemon on 23334 = 0x5B26,
        // client on 40000 = 0x9C40) and a listener; the client's end holds
        // the client's uid.
        const QByteArray table =
            "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
            "   0: 0100007F:5B26 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
            "   1: 0100007F:5B26 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
            "   2: 0100007F:9C40 0100007F:5B26 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n";
        QCOMPARE(LineRunner::tcpTableUid(table, 40000, 23334), qint64(1000));
        QCOMPARE(LineRunner::tcpTableUid(table, 23334, 40000), qint64(0));
        QCOMPARE(LineRunner::tcpTableUid(table, 40001, 23334), qint64(-1));
        QCOMPARE(LineRunner::tcpTableUid(QByteArray(), 40000, 23334), qint64(-1));
    }
};

QTEST_GUILESS_MAIN(TestLineForms)
#include "tst_lineforms.moc"
