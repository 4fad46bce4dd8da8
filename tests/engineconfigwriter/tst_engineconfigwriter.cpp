// The engine configuration writer and the single-route check: the files it
// writes for a fixture group, byte for byte, and what it refuses to write.
#include "engine/engineconfigwriter.h"

#include "engine/upscript.h"
#include "lineforms.h"
#include "logtexts.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

namespace {

const QString kKeyA = QStringLiteral("-----BEGIN RSA PUBLIC KEY-----\n"
                                     "MIIBCgKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gunVTLw\n"
                                     "7onLRnrq0/IzW7yWR7QkrmBL7jTKEn5u+qKhbwKfBstIs+bMY2Zkp18gnTxKLxoS\n"
                                     "-----END RSA PUBLIC KEY-----\n");
const QString kKeyB = QStringLiteral("-----BEGIN PUBLIC KEY-----\n"
                                     "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
                                     "-----END PUBLIC KEY-----");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

QJsonObject member(int type, const QString &ip, int status, const QString &user, const QString &label,
                   const QJsonArray &lans = QJsonArray())
{
    QJsonObject m{{"memberType", type}, {"ip", ip}, {"status", status}, {"userId", user}, {"labelName", label}};
    if (!lans.isEmpty())
        m.insert("lan_info", lans);
    return m;
}

QJsonObject fixtureGroup()
{
    QJsonArray members;
    members << member(1, "10.1.0.2", 1, "alice", "laptop") // this device
            << member(1, "10.1.0.3", 1, "bob", "desk")     // routed
            << member(0, "10.1.0.4", 1, "bob", "router",
                      QJsonArray{QJsonObject{{"lan_subnet", "192.168.8.0/24"}},
                                 QJsonObject{{"lan_subnet", "192.168.9.0"}},             // no '/'
                                 QJsonObject{{"lan_subnet", "192.168.10.0/24\nreboot"}}, // refused
                                 QJsonObject{{"lan_subnet", "192.168.11.0/33"}}})        // refused
            << member(1, "10.1.0.5", 0, "carol", "off")                                  // offline
            << member(1, "", 1, "dave", "no-address")                                    // no address
            << member(1, "10.1.0.6\nifconfig feth0 down", 1, "eve", "evil")              // refused
            << member(1, "10.1.0.7", 2, "frank", "status-two");                          // online, not 1
    return QJsonObject{{"teamId", "team-42"}, {"proxyIp", "203.0.113.7"}, {"proxyPort", 655},
                       {"pubKey", kKeyA},     {"memberCount", 7},         {"members", members}};
}

} // namespace

class TestEngineConfigWriter : public QObject
{
    Q_OBJECT

    QString m_dir;

    EngineConfigWriter::Input input(const QJsonObject &group, const QJsonArray &relays = QJsonArray())
    {
        EngineConfigWriter::Input in;
        in.configDir = m_dir;
        in.group = group;
        in.relays = relays;
        in.userId = QStringLiteral("alice");
        in.labelName = QStringLiteral("laptop");
        in.myVip = QStringLiteral("10.1.0.2");
        return in;
    }

    QStringList hostFiles() const
    {
        QStringList names = QDir(m_dir + "/hosts").entryList(QDir::Files);
        names.sort();
        return names;
    }

private slots:
    void initTestCase() { TestEnv::isolateDataHome(QStringLiteral("engineconfigwriter")); }

    void init() { m_dir = TestEnv::scratchDir(QStringLiteral("engineconfigwriter-conf")); }

    void fixtureGroupFiles()
    {
        // A host file from an earlier configuration must go.
        QDir().mkpath(m_dir + "/hosts");
        QFile stale(m_dir + "/hosts/ovr_198_51_100_1");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        LogTexts log;
        const auto result = EngineConfigWriter::write(input(fixtureGroup()), [](int port) { return port < 50071; });
        QVERIFY(result.written);
        QCOMPARE(result.nodeName, QStringLiteral("alice_laptop"));
        QCOMPARE(result.relayNames, QStringList{"ovr_203_0_113_7"});
        QCOMPARE(result.port, 50071);
        QCOMPARE(result.memberCount, 7);

        QCOMPARE(hostFiles(), (QStringList{"alice_laptop", "ovr_203_0_113_7"}));
        QCOMPARE(readAll(m_dir + "/hosts/ovr_203_0_113_7"), ("Address = 203.0.113.7 655\n" + kKeyA).toUtf8());
        QCOMPARE(readAll(m_dir + "/hosts/alice_laptop"), QByteArray("Subnet = 10.1.0.2\nPort = 50071"));
        const QByteArray conf = "Name = alice_laptop\nInterface = feth0\nDeviceType = feth\nMode= switch\n"
                                "LocalDiscovery = yes\nAddressFamily = ipv4\nZelq = team-42\n"
                                "ConnectTo = ovr_203_0_113_7\n";
        QCOMPARE(readAll(m_dir + "/zelq.conf"), conf);
        QVERIFY(log.has(QStringLiteral("zelq.conf:") + QString::fromUtf8(conf)));

        QCOMPARE(readAll(m_dir + "/zelq-up"),
                 QByteArray("#!/bin/sh\nifconfig feth0 10.1.0.2 netmask 255.255.255.255\nifconfig feth0 up\n"
                            "\nroute add -net 10.1.0.3 -netmask 255.255.255.255 -interface feth0 -iface -cloning"
                            "\nroute add -net 10.1.0.4 -netmask 255.255.255.255 -interface feth0 -iface -cloning"
                            "\nroute -nv add 192.168.8.0/24 -gateway 10.1.0.4"));
        QCOMPARE(readAll(m_dir + "/zelq-down"), QByteArray("#!/bin/sh\n"
                                                           "\nroute -nv delete -net 10.1.0.3"
                                                           "\nroute -nv delete -net 10.1.0.4"
                                                           "\nroute -nv delete -net 192.168.8.0/24\n"));
        QVERIFY(log.has(QStringLiteral("\"10.1.0.6?ifconfig feth0 down\" is not a dotted IPv4")));
        QVERIFY(log.has(QStringLiteral("\"192.168.10.0/24?reboot\" is not an a.b.c.d/n subnet")));
        QVERIFY(log.has(QStringLiteral("\"192.168.11.0/33\" is not an a.b.c.d/n subnet")));

        QStringList online, offline;
        for (const auto &m : result.onlineMembers)
            online << m.labelName;
        for (const auto &m : result.offlineMembers)
            offline << m.labelName;
        QCOMPARE(online, (QStringList{"laptop", "desk", "router", "no-address", "evil", "status-two"}));
        QCOMPARE(offline, QStringList{"off"});
        QCOMPARE(result.onlineMembers.at(2).memberType, 0);
        QCOMPARE(result.onlineMembers.at(1).userId, QStringLiteral("bob"));
    }

    void relayListWinsOverTheGroup()
    {
        QJsonArray relays;
        relays << QJsonObject{{"proxyIp", "198.51.100.20"}, {"proxyPort", "655"}, {"pubKey", kKeyB}}
               << QJsonObject{{"proxyIp", "198.51.100.21"}, {"proxyPort", 7000}, {"pubKey", kKeyA}}
               << QJsonObject{{"proxyIp", "198.51.100.22 "}, {"proxyPort", 655}, {"pubKey", kKeyA}}
               << QJsonObject{{"proxyIp", "198.51.100.23"}, {"proxyPort", 0}, {"pubKey", kKeyA}}
               << QJsonObject{{"proxyIp", "198.51.100.24"}, {"proxyPort", "65536"}, {"pubKey", kKeyA}}
               << QJsonObject{{"proxyIp", "198.51.100.25"},
                              {"proxyPort", 655},
                              {"pubKey", kKeyA + "Address = 192.0.2.66 655\n"}};
        LogTexts log;
        const auto result = EngineConfigWriter::write(input(fixtureGroup(), relays), {});
        QVERIFY(result.written);
        QCOMPARE(result.relayNames, (QStringList{"ovr_198_51_100_20", "ovr_198_51_100_21"}));
        QCOMPARE(hostFiles(), (QStringList{"alice_laptop", "ovr_198_51_100_20", "ovr_198_51_100_21"}));
        QCOMPARE(readAll(m_dir + "/hosts/ovr_198_51_100_20"), ("Address = 198.51.100.20 655\n" + kKeyB).toUtf8());
        QCOMPARE(readAll(m_dir + "/hosts/ovr_198_51_100_21"), ("Address = 198.51.100.21 7000\n" + kKeyA).toUtf8());
        QVERIFY(readAll(m_dir + "/zelq.conf")
                    .endsWith("Zelq = team-42\nConnectTo = ovr_198_51_100_20\nConnectTo = ovr_198_51_100_21\n"));
        QVERIFY(log.has(QStringLiteral("relay 198.51.100.23 skipped: its port is not from 1 to 65535")));
        QVERIFY(log.has(QStringLiteral("relay 198.51.100.24 skipped")));
        QVERIFY(log.has(QStringLiteral("relay 198.51.100.25 skipped: its public key is not a PEM block")));
    }

    // A normal account is an e-mail address: its node name is written with
    // '_' for the characters the engine does not take.
    void emailAccountNodeName_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("nodeName");
        QTest::newRow("plain") << "alice"
                               << "alice_laptop";
        QTest::newRow("e-mail") << "alice@example.com"
                                << "alice_example_com_laptop";
        QTest::newRow("tagged e-mail") << "alice.b+vpn@mail.example.org"
                                       << "alice_b_vpn_mail_example_org_laptop";
    }

    void emailAccountNodeName()
    {
        QFETCH(QString, userId);
        QFETCH(QString, nodeName);
        EngineConfigWriter::Input in = input(fixtureGroup());
        in.userId = userId;
        const auto result = EngineConfigWriter::write(in, [](int) { return false; });
        QVERIFY(result.written);
        QCOMPARE(result.nodeName, nodeName);
        QVERIFY(readAll(m_dir + "/zelq.conf").startsWith(("Name = " + nodeName + "\n").toUtf8()));
        QVERIFY(QFileInfo::exists(m_dir + "/hosts/" + nodeName));
    }

    void refusedBaseValuesWriteNothing_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<QString>("myVip");
        QTest::addColumn<QString>("logged");
        QTest::newRow("slash in the account") << "alice/../x"
                                              << "team-42"
                                              << "10.1.0.2"
                                              << "own node name";
        QTest::newRow("blank in the account") << "alice smith"
                                              << "team-42"
                                              << "10.1.0.2"
                                              << "own node name";
        QTest::newRow("line feed in the account") << "alice\nPort"
                                                  << "team-42"
                                                  << "10.1.0.2"
                                                  << "own node name";
        QTest::newRow("group id with a line") << "alice"
                                              << "t\nConnectTo = x"
                                              << "10.1.0.2"
                                              << "group id";
        QTest::newRow("empty group id") << "alice"
                                        << ""
                                        << "10.1.0.2"
                                        << "group id";
        QTest::newRow("group id with a blank") << "alice"
                                               << "team 42"
                                               << "10.1.0.2"
                                               << "group id";
        QTest::newRow("own address") << "alice"
                                     << "team-42"
                                     << "10.1.0.2/24"
                                     << "own virtual IP";
    }

    void refusedBaseValuesWriteNothing()
    {
        QFETCH(QString, userId);
        QFETCH(QString, teamId);
        QFETCH(QString, myVip);
        QFETCH(QString, logged);
        // What is there stays there.
        QDir().mkpath(m_dir + "/hosts");
        QVERIFY(QFile(m_dir + "/hosts").exists());
        {
            QFile old(m_dir + "/hosts/ovr_198_51_100_1");
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
            QFile conf(m_dir + "/zelq.conf");
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("Name = old\n");
        }
        QJsonObject group = fixtureGroup();
        group.insert("teamId", teamId);
        EngineConfigWriter::Input in = input(group);
        in.userId = userId;
        in.myVip = myVip;
        LogTexts log;
        const auto result = EngineConfigWriter::write(in, {});
        QVERIFY(!result.written);
        QVERIFY(log.has(QStringLiteral("engine configuration not written: ") + logged));
        QCOMPARE(readAll(m_dir + "/zelq.conf"), QByteArray("Name = old\n"));
        QCOMPARE(hostFiles(), QStringList{"ovr_198_51_100_1"});
        QVERIFY(!QFile::exists(m_dir + "/zelq-up"));
    }

    void pemKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("ok");
        QTest::newRow("RSA, final line feed") << kKeyA << true;
        QTest::newRow("SPKI, no final line feed") << kKeyB << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no body") << "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n" << false;
        QTest::newRow("labels differ") << "-----BEGIN RSA PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----\n"
                                       << false;
        QTest::newRow("private key")
            << "-----BEGIN RSA PRIVATE KEY-----\nMCowBQYDK2VwAyEA\n-----END RSA PRIVATE KEY-----\n"
            << false;
        QTest::newRow("text after the block") << kKeyA + "Address = 192.0.2.66 655\n" << false;
        QTest::newRow("two final line feeds") << kKeyA + "\n" << false;
        QTest::newRow("option inside") << "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\nPort = 1\n"
                                          "-----END PUBLIC KEY-----\n"
                                       << false;
        QTest::newRow("carriage returns") << "-----BEGIN PUBLIC KEY-----\r\nMCowBQYDK2VwAyEA\r\n"
                                             "-----END PUBLIC KEY-----\r\n"
                                          << false;
        QTest::newRow("bad base64 length")
            << "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyE\n-----END PUBLIC KEY-----" << false;
        QTest::newRow("text before") << "x\n" + kKeyB << false;
    }

    void pemKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, ok);
        QCOMPARE(EngineConfigWriter::isPemPublicKey(key), ok);
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("letters, digits, _ and -") << "Team_42-a" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "a.b" << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("equals") << "a=b" << false;
        QTest::newRow("line feed") << "a\nb" << false;
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("jürgen") << false;
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QCOMPARE(EngineConfigWriter::isNodeName(name), ok);
        QCOMPARE(EngineConfigWriter::isGroupId(name), ok);
    }

    void ownPort()
    {
        int asked = 0;
        QCOMPARE(EngineConfigWriter::choosePort(true,
                                                [&](int) {
                                                    ++asked;
                                                    return true;
                                                }),
                 50069);
        QCOMPARE(asked, 0);
        QCOMPARE(EngineConfigWriter::choosePort(false, [](int) { return false; }), 50069);
        QCOMPARE(EngineConfigWriter::choosePort(false, [](int port) { return port != 60068; }), 60068);
        QCOMPARE(EngineConfigWriter::choosePort(false, [](int) { return true; }), 60069);
    }

    // A member network's subnet takes one form on both sides: what the
    // writer puts in the up script and the up-script reader sends is what
    // the helper daemon runs; any other form the client refuses with a
    // warning instead of sending a line the daemon would drop.
    void subnetForms_data()
    {
        QTest::addColumn<QString>("subnet");
        QTest::addColumn<bool>("ok");
        QTest::newRow("/8") << "10.0.0.0/8" << true;
        QTest::newRow("/0") << "0.0.0.0/0" << true;
        QTest::newRow("/32") << "192.168.8.1/32" << true;
        QTest::newRow("prefix with a leading zero") << "10.0.0.0/08" << false;
        QTest::newRow("prefix 00") << "10.0.0.0/00" << false;
        QTest::newRow("prefix 032") << "10.0.0.0/032" << false;
        QTest::newRow("prefix 33") << "10.0.0.0/33" << false;
        QTest::newRow("no prefix") << "10.0.0.0/" << false;
        QTest::newRow("signed prefix") << "10.0.0.0/+8" << false;
        QTest::newRow("two prefixes") << "10.0.0.0/8/8" << false;
        QTest::newRow("octet with a leading zero") << "10.0.00.0/16" << false;
        QTest::newRow("octet 256") << "10.0.256.0/24" << false;
    }

    void subnetForms()
    {
        QFETCH(QString, subnet);
        QFETCH(bool, ok);
        QCOMPARE(EngineConfigWriter::isSubnet(subnet), ok);

        // The writer: the route line in the script, or a warning and none.
        QJsonArray members;
        members << member(0, "10.1.0.4", 1, "bob", "router", QJsonArray{QJsonObject{{"lan_subnet", subnet}}});
        const QJsonObject group{{"teamId", "team-42"}, {"proxyIp", "203.0.113.7"}, {"proxyPort", 655},
                                {"pubKey", kKeyA},     {"memberCount", 1},         {"members", members}};
        LogTexts log;
        QVERIFY(EngineConfigWriter::write(input(group), {}).written);
        const QString script = QString::fromUtf8(readAll(m_dir + "/zelq-up"));
        const QString routeLine = "route -nv add " + subnet + " -gateway 10.1.0.4";
        QCOMPARE(script.contains(routeLine), ok);
        QCOMPARE(log.has("member network skipped: \"" + subnet + "\" is not an a.b.c.d/n subnet"), !ok);

        // The reader, on a script that holds the line whoever wrote it.
        for (const auto os : {DiagnosisPlatform::Os::MacOS, DiagnosisPlatform::Os::Linux}) {
            log.clear();
            const QStringList lines =
                UpScript::daemonLines(routeLine + "\nip route add " + subnet + " via 10.1.0.4 dev feth0\n", os);
            QCOMPARE(lines.size(), ok ? 1 : 0);
            QCOMPARE(log.has(QStringLiteral("up script line left out")), !ok);
            // What is sent, the daemon runs; but a route wider than any
            // group's, which would take the machine's traffic.
            const LineForms::Os daemonOs =
                os == DiagnosisPlatform::Os::MacOS ? LineForms::Os::MacOS : LineForms::Os::Linux;
            const bool wide = subnet.section(QLatin1Char('/'), 1).toInt() < LineForms::kShortestPrefix;
            for (const QString &line : lines)
                QVERIFY2(
                    (LineForms::checkLine(line, LineForms::Context{QStringLiteral("/opt/zelq")}, daemonOs).action !=
                     LineForms::Action::None) == !wide,
                    qPrintable(line));
        }
        // And the daemon refuses exactly the forms the client refuses.
        QCOMPARE(LineForms::isSubnet(subnet), ok);
    }

    void routeCheck_data()
    {
        QTest::addColumn<QStringList>("routes");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<int>("add");
        QTest::addColumn<int>("found");
        QTest::addColumn<QString>("macCommand");
        QTest::addColumn<QString>("linuxCommand");
        const QStringList none;
        const QStringList some{"10.1.0.3", "192.168.8.0"};
        QTest::newRow("missing host, add")
            << none << "10.1.0.3"
            << "" << 1 << 0 << "route add -net 10.1.0.3 -netmask 255.255.255.255 -interface feth0 -iface -cloning"
            << "ip route replace 10.1.0.3/32 dev feth0";
        QTest::newRow("missing subnet, add") << none << "192.168.8.0/24"
                                             << "10.1.0.4" << 1 << 0 << "route -nv add 192.168.8.0/24 -gateway 10.1.0.4"
                                             << "ip route replace 192.168.8.0/24 via 10.1.0.4 dev feth0";
        QTest::newRow("missing subnet, delete") << none << "192.168.8.0/24"
                                                << "10.1.0.4" << 0 << 0 << ""
                                                << "";
        QTest::newRow("missing, negative add") << none << "10.1.0.3"
                                               << "" << -1 << 0 << ""
                                               << "";
        QTest::newRow("own address") << none << "10.1.0.2"
                                     << "" << 1 << 0 << ""
                                     << "";
        QTest::newRow("present host, add") << some << "10.1.0.3"
                                           << "" << 1 << 1 << ""
                                           << "";
        QTest::newRow("present host, delete") << some << "10.1.0.3"
                                              << "" << 0 << 1 << "route -nv delete -net 10.1.0.3"
                                              << "ip route del 10.1.0.3/32 dev feth0";
        QTest::newRow("present subnet, delete")
            << some << "192.168.8.0/24"
            << "10.1.0.4" << 0 << 1 << "route -nv delete 192.168.8.0/24 -gateway 10.1.0.4"
            << "ip route del 192.168.8.0/24 via 10.1.0.4 dev feth0";
        QTest::newRow("bad host") << none << "10.1.0.3;reboot"
                                  << "" << 1 << 0 << ""
                                  << "";
        QTest::newRow("bad prefix") << none << "192.168.8.0/40"
                                    << "10.1.0.4" << 1 << 0 << ""
                                    << "";
        QTest::newRow("bad gateway") << none << "192.168.8.0/24"
                                     << "10.1.0.4 -x" << 1 << 0 << ""
                                     << "";
        QTest::newRow("empty gateway") << none << "192.168.8.0/24"
                                       << "" << 1 << 0 << ""
                                       << "";
    }

    void routeCheck()
    {
        QFETCH(QStringList, routes);
        QFETCH(QString, destination);
        QFETCH(QString, gateway);
        QFETCH(int, add);
        QFETCH(int, found);
        QFETCH(QString, macCommand);
        QFETCH(QString, linuxCommand);
        QList<ROUTE_INFO> table;
        for (const QString &r : routes) {
            ROUTE_INFO info;
            info.destination = r.toUtf8();
            table << info;
        }
        QStringList mac, linux_;
        QCOMPARE(EngineConfigWriter::checkRouting(table, destination, gateway, add, "10.1.0.2", &mac,
                                                  DiagnosisPlatform::Os::MacOS),
                 found);
        QCOMPARE(EngineConfigWriter::checkRouting(table, destination, gateway, add, "10.1.0.2", &linux_,
                                                  DiagnosisPlatform::Os::Linux),
                 found);
        QCOMPARE(mac, macCommand.isEmpty() ? QStringList() : QStringList{macCommand});
        QCOMPARE(linux_, linuxCommand.isEmpty() ? QStringList() : QStringList{linuxCommand});
    }
};

QTEST_GUILESS_MAIN(TestEngineConfigWriter)
#include "tst_engineconfigwriter.moc"
