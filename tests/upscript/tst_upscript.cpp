// The engine's up script is read, never run as root: its interface and route
// lines become daemon lines of this system's form, and nothing else of it
// leaves the client.
#include "engine/upscript.h"

#include <QTemporaryDir>
#include <QtTest>

using Os = DiagnosisPlatform::Os;
Q_DECLARE_METATYPE(DiagnosisPlatform::Os)

class TestUpScript : public QObject
{
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<Os>("os");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("lines");

        const QString macScript =
            QStringLiteral("#!/bin/sh\nifconfig feth0 10.1.0.2 netmask 255.255.255.255\nifconfig feth0 up\n"
                           "\nroute add -net 10.1.0.3 -netmask 255.255.255.255 -interface feth0 -iface -cloning"
                           "\nroute -nv add 192.168.7.0/24 -gateway 10.1.0.3\n");
        QTest::newRow("the configuration writer's script on macOS")
            << Os::MacOS << macScript
            << QStringList{"ifconfig feth0 10.1.0.2 netmask 255.255.255.255", "ifconfig feth0 up",
                           "route add -net 10.1.0.3 -netmask 255.255.255.255 -interface feth0 -iface -cloning",
                           "route -nv add 192.168.7.0/24 -gateway 10.1.0.3"};
        QTest::newRow("the same script on Linux")
            << Os::Linux << macScript
            << QStringList{"ip addr replace 10.1.0.2/32 dev feth0", "ip link set feth0 up",
                           "ip route replace 10.1.0.3/32 dev feth0",
                           "ip route replace 192.168.7.0/24 via 10.1.0.3 dev feth0"};
        QTest::newRow("Linux spelling, blanks and tabs")
            << Os::Linux
            << QStringLiteral("  ip   addr add 10.1.0.2/32 dev feth0\r\n\tip route add 10.1.0.3/32 dev feth0\n"
                              "ip link set feth0 up")
            << QStringList{"ip addr replace 10.1.0.2/32 dev feth0", "ip route replace 10.1.0.3/32 dev feth0",
                           "ip link set feth0 up"};
        QTest::newRow("a line twice goes once")
            << Os::Linux << QStringLiteral("ip link set feth0 up\nifconfig feth0 up\n")
            << QStringList{"ip link set feth0 up"};
        QTest::newRow("commands, other interfaces and loose values stay out")
            << Os::Linux
            << QStringLiteral("touch /tmp/x\nrm -rf /\nip route add 10.1.0.3/32 dev eth0\n"
                              "ip route add default via 10.1.0.1 dev feth0\nifconfig feth0 10.1.0.256 netmask "
                              "255.255.255.255\nroute -nv add 10.0.0.0/33 -gateway 10.1.0.3\n"
                              "ip route add 10.1.0.3/32 dev feth0; id\nip route add 10.1.0.3/32 dev feth0 table 9\n"
                              "sh -c 'ip link set feth0 up'\n$(id)\nip route add 010.1.0.3/32 dev feth0\n")
            << QStringList{};
        // Bringing up some other interface is no line of the engine's own.
        QTest::newRow("up of another interface stays out, macOS")
            << Os::MacOS << QStringLiteral("ifconfig en0 up\nifconfig feth1 up\nifconfig feth00 up\n") << QStringList{};
        QTest::newRow("up of another interface stays out, Linux")
            << Os::Linux << QStringLiteral("ip link set eth0 up\nip link set feth5000 up\nifconfig lo up\n")
            << QStringList{};
        QTest::newRow("only comments") << Os::MacOS << QStringLiteral("#!/bin/sh\n# ip link set feth0 up\n")
                                       << QStringList{};
    }

    void lines()
    {
        QFETCH(Os, os);
        QFETCH(QString, script);
        QFETCH(QStringList, lines);
        QCOMPARE(UpScript::daemonLines(script, os), lines);
    }

    void file()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("zelq-up"));
        QVERIFY(UpScript::daemonLinesOfFile(path, Os::Linux).isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nip route add 10.1.0.3/32 dev feth0\n");
        f.close();
        QCOMPARE(UpScript::daemonLinesOfFile(path, Os::Linux), QStringList{"ip route replace 10.1.0.3/32 dev feth0"});
        // No script of routes is that large; none of such a file is sent.
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray(300 * 1024, '#'));
        f.close();
        QVERIFY(UpScript::daemonLinesOfFile(path, Os::Linux).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUpScript)
#include "tst_upscript.moc"
