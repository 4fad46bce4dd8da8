// The diagnosis against the local test cloud, through the real HTTP client and
// cloud API: the cloud probe, and the route repair from the group lookup of a
// signed-in client.
#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/platform.h"
#include "diagnosisdoubles.h"
#include "engine/diagnosistool.h"
#include "testcloudfixture.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {
const QString kMac = QStringLiteral("mac/0a1b2c3d");
const QString kGroup = QStringLiteral("880001");

// Creates missing parent folders and replaces the old content. A failed open or a short write
// returns false, and the file is closed by the time the caller goes on, so the next reader sees
// the whole text.
bool writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// One /proc/net/route row for a host route through feth0.
QByteArray hostRouteRow(const QString &address)
{
    const QStringList p = address.split(QLatin1Char('.'));
    const QByteArray hex =
        QByteArray::number(
            (p.at(3).toUInt() << 24) | (p.at(2).toUInt() << 16) | (p.at(1).toUInt() << 8) | p.at(0).toUInt(), 16)
            .rightJustified(8, '0')
            .toUpper();
    // Flags 0005 mean up plus host route, and the all-ones mask makes it a /32.
    return "feth0\t" + hex + "\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n";
}
} // namespace

// One cloud, one signed-in client and one set of doubles serve all tests; init() puts the shared
// state back before each test and each data row. Most tests call a single check of DiagnosisTool
// directly on the test thread, and only fullRunSignedIn() starts the tool's own thread.
class TestDiagnosisCloud : public QObject
{
    Q_OBJECT
private:
    // Declared first, so it is destroyed after the members below it.
    std::unique_ptr<TestCloudFixture> fixture;
    std::unique_ptr<ClientConfig> config;
    std::unique_ptr<RecordingDaemon> daemon;
    QThread engineThread;
    // A plain pointer because the object lives in engineThread and has to be deleted there, which
    // cleanupTestCase() does.
    AnsweringEngine *engine = nullptr;
    std::unique_ptr<QHttpClient> http;
    std::unique_ptr<CloudApi> api;
    // The cloud's data as it was at start. init() restores it, so a test changes a copy and never
    // this one.
    QJsonObject world;
    QString routeFile;

    TestCloud &cloud() { return fixture->cloud(); }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("diagnosiscloud"));
        fixture = std::make_unique<TestCloudFixture>(QStringLiteral("diagnosiscloud"));
        QString error;
        QVERIFY2(fixture->start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, &error),
                 qPrintable(error));
        world = cloud().world();
        // The order of the main window: settings, daemon client, engine
        // controller, HTTP client, cloud API.
        config = std::make_unique<ClientConfig>();
        // Set before the HTTP client is created and the sign-in runs, so that both find the local
        // cloud's address.
        config->setConfig(QStringLiteral("seed_server"), fixture->hostAndPort());
        daemon = std::make_unique<RecordingDaemon>();
        // The engine gets a running event loop of its own, which also lets cleanupTestCase() run
        // the deletion there. It is created without a parent because moveToThread() refuses an
        // object that has one.
        engineThread.start();
        engine = new AnsweringEngine;
        engine->moveToThread(&engineThread);
        QVERIFY(QDir().mkpath(engine->getZelqConfigPath()));
        http = std::make_unique<QHttpClient>();
        api = std::make_unique<CloudApi>();

        QVERIFY2(TestCloudFixture::signIn(api.get(), http.get(), kMac, &error), qPrintable(error));
        // The group lookup sends this id; routeRepairFromTheGroupLookup() checks it in the
        // request.
        api->setCurrentTeamId(kGroup);

        routeFile = TestEnv::scratchDir(QStringLiteral("diagnosiscloud-routes")) + QStringLiteral("/route");
        Platform::setProcNetRoutePath(routeFile);
    }

    void cleanupTestCase()
    {
        Platform::setProcNetRoutePath(QString());
        // Taken down in the reverse order of creation: the API first, then the HTTP client.
        api.reset();
        http.reset();
        // The deletion runs in engineThread while this thread blocks until it is done. It must
        // come before quit(), because without a running event loop the call would never be served
        // and this thread would wait forever.
        AnsweringEngine *e = engine;
        QMetaObject::invokeMethod(
            e, [e]() { delete e; }, Qt::BlockingQueuedConnection);
        engineThread.quit();
        // Destroying a QThread that is still running aborts the program.
        engineThread.wait();
        fixture->stop();
    }

    void init()
    {
        // The daemon double is shared, and the tests compare its whole command list.
        daemon->commands.clear();
        cloud().clearRules();
        cloud().clearRequests();
        cloud().setWorld(world);
        // Undoes the closed-port row of cloudProbe(), which points the client elsewhere.
        config->setConfig(QStringLiteral("seed_server"), fixture->hostAndPort());
        // Written only by rows with an own address; left in place, it would carry that address
        // into later rows.
        QFile::remove(engine->getZelqConfigPath() + QStringLiteral("/zelq.conf"));
        // A table with only its header line: no routes exist unless a test adds them.
        QVERIFY(
            writeText(routeFile, "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"));
    }

    void cloudProbe_data()
    {
        QTest::addColumn<TestCloudRule>("rule");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<int>("expected");
        QTest::newRow("cloud answers") << TestCloudRule() << false << 0;
        // An error code still proves that the cloud is reachable, so the probe counts it as
        // success.
        QTest::newRow("cloud answers with an error code") << TestCloudRule::answerCode("/zelq/info", 500) << false << 0;
        QTest::newRow("connection dropped") << TestCloudRule::dropConnection("/zelq/info", -1) << false << -1;
        QTest::newRow("nothing listening") << TestCloudRule() << true << -1;
    }
    void cloudProbe()
    {
        QFETCH(TestCloudRule, rule);
        QFETCH(bool, closedPort);
        QFETCH(int, expected);
        // An empty path marks a row that has no rule to add.
        if (!rule.path.isEmpty())
            cloud().addRule(rule);
        if (closedPort) {
            // Port 0 lets the system pick a free port. The number is read while the server still
            // listens, since serverPort() gives 0 after close(); connecting to it is then refused.
            QTcpServer server;
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            config->setConfig(QStringLiteral("seed_server"), QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
            server.close();
        }
        DiagnosisTool tool;
        QCOMPARE(tool.checkService(), expected);
        if (!closedPort) {
            const QList<TestCloudRequest> probes = cloud().requestsTo(QStringLiteral("/zelq/info"));
            // A dropped connection may be tried again by the network stack.
            QVERIFY(!probes.isEmpty());
            for (const TestCloudRequest &probe : probes)
                QCOMPARE(probe.method, QByteArray("GET"));
        }
    }

    // The result is -1 whenever a route was missing, even though the repair commands were sent,
    // and 0 when nothing had to be done.
    void routeRepairFromTheGroupLookup_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("ownVip");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("expected");
        const QString host = QStringLiteral("ip route replace %1/32 dev feth0");
        const QString gatewayNet = QStringLiteral("ip route replace 192.168.50.0/24 via 10.26.0.2 dev feth0");
        QTest::newRow("no routes yet") << QStringList() << QString()
                                       << QStringList{host.arg("10.26.0.2"), gatewayNet, host.arg("10.26.0.3")} << -1;
        QTest::newRow("one route there") << QStringList{"10.26.0.3"} << QString()
                                         << QStringList{host.arg("10.26.0.2"), gatewayNet} << -1;
        QTest::newRow("every route there") << QStringList{"10.26.0.2", "10.26.0.3"} << QString() << QStringList() << 0;
        QTest::newRow("own address left out")
            << QStringList{"10.26.0.3"} << QStringLiteral("10.26.0.2") << QStringList() << 0;
        // The engine may write its host file's Subnet with the prefix.
        QTest::newRow("own address with its prefix left out")
            << QStringList{"10.26.0.3"} << QStringLiteral("10.26.0.2/32") << QStringList() << 0;
    }
    void routeRepairFromTheGroupLookup()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, ownVip);
        QFETCH(QStringList, commands);
        QFETCH(int, expected);
        QByteArray table = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
        for (const QString &address : present)
            table += hostRouteRow(address);
        QVERIFY(writeText(routeFile, table));
        if (!ownVip.isEmpty()) {
            const QString conf = engine->getZelqConfigPath();
            // The own address is found in two steps: Name in zelq.conf gives the file under hosts,
            // and its Subnet line holds the address.
            QVERIFY(writeText(conf + QStringLiteral("/zelq.conf"), "Name = qa_node\n"));
            QVERIFY(writeText(conf + QStringLiteral("/hosts/qa_node"), "Subnet = " + ownVip.toUtf8() + "\n"));
        }

        DiagnosisTool tool;
        QCOMPARE(tool.checkRouting(), expected);
        // Compares the order as well as the content.
        QCOMPARE(daemon->commands, commands);
        const QList<TestCloudRequest> lookups =
            cloud().requestsTo(QStringLiteral("/zelq/api/v2/group/owner/get_by_id"));
        // One lookup is expected in each row, including those that need no repair.
        QCOMPARE(lookups.size(), 1);
        QCOMPARE(lookups.first().json().value(QStringLiteral("id")).toString(), kGroup);
    }

    void cloudValuesThatAreNoAddressesStayOutOfCommands()
    {
        // Qt's JSON containers are values, so the changed members have to be put back level by
        // level: into the group, the array and then the world.
        QJsonObject changed = world;
        QJsonArray groups = changed.value(QStringLiteral("groups")).toArray();
        QJsonObject group = groups.at(0).toObject();
        QJsonArray members;
        // The text after the address would become extra arguments of the ip command. Neither this
        // address nor the valid subnet behind it may show up.
        members.append(QJsonObject{{"mac", "mac/11111111"},
                                   {"ip", "10.26.0.8 dev lo"},
                                   {"memberType", 0},
                                   {"status", 1},
                                   {"lan_info", QJsonArray{QJsonObject{{"lan_subnet", "192.168.70.0/24"}}}}});
        members.append(QJsonObject{{"mac", "mac/22222222"},
                                   {"ip", "10.26.0.9"},
                                   {"memberType", -1},
                                   {"status", 1},
                                   {"lan_info", QJsonArray{QJsonObject{{"lan_subnet", "192.168.80.0/24\nreboot"}},
                                                           QJsonObject{{"lan_subnet", "192.168.90.0/24"}}}}});
        group.insert(QStringLiteral("members"), members);
        groups.replace(0, group);
        changed.insert(QStringLiteral("groups"), groups);
        cloud().setWorld(changed);

        DiagnosisTool tool;
        QCOMPARE(tool.checkRouting(), -1);
        QCOMPARE(daemon->commands,
                 (QStringList{QStringLiteral("ip route replace 10.26.0.9/32 dev feth0"),
                              QStringLiteral("ip route replace 192.168.90.0/24 via 10.26.0.9 dev feth0")}));
    }

    void fullRunSignedIn()
    {
        engine->setEngineRunning(true);
        // Both members' routes exist, so the routing step reports 0 and sends no command.
        QVERIFY(writeText(routeFile,
                          "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n" +
                              hostRouteRow(QStringLiteral("10.26.0.2")) + hostRouteRow(QStringLiteral("10.26.0.3"))));
        QStringList reports;
        DiagnosisTool tool;
        // The firewall depends on what runs on this machine; it has its own test.
        tool.setSkipCheckStep({DIAGNOSIS_FIREWALL});
        // Returns only after the tool's thread has ended, so the reports can be read without a
        // lock.
        QVERIFY(runToEnd(tool, reports));
        // The first three reports are not compared; from the fourth on, each step must report
        // once, in order, with result 0.
        QCOMPARE(reports.mid(3), (QStringList{"3:0", "4:0", "5:0", "6:0", "7:0"}));
        QVERIFY(daemon->commands.isEmpty());
        QCOMPARE(cloud().requestsTo(QStringLiteral("/zelq/info")).size(), 1);
    }
};

QTEST_MAIN(TestDiagnosisCloud)
#include "tst_diagnosiscloud.moc"
