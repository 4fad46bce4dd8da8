// The main window's road from sign-in to a connected group, end to end: the
// real window, HTTP client, cloud API, engine controller and daemon client,
// against the local test cloud (demo world), the real ZelqDaemon started
// through the prompt stand-in and the stand-in engine it starts. Every wait
// is the product's own unless a case says which one it shortens and why.
#include "daemontestfolder.h"
#include "testenv.h"
#include "windowe2e.h"

#include "cloud/qhttpclient.h"
#include "core/qutils.h"
#include "engine/zelqcontrol.h"
#include "ui/tables/groupitem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

const char kOffice[] = "880001";
const char kHomeLab[] = "880002";
const char kRelay[] = "ovr_east_01";

const char kPathLogin[] = "/zelq/auth/client/login";
const char kPathKeyReport[] = "/zelq/api/v2/client/keyreport";
const char kPathGroupList[] = "/zelq/api/v2/group/owner/get_list";
const char kPathProxyList[] = "/zelq/api/v2/proxy/owner/get_list";
const char kPathJoin[] = "/zelq/api/v2/group/member/owner/join";
const char kPathHeartBeat[] = "/zelq/api/v2/client/owner/heartbeat";
const char kPathConnect[] = "/zelq/api/v2/group/member/owner/connect";
const char kPathDisconnect[] = "/zelq/api/v2/group/member/owner/disconnect";

QString tileTitle(GroupItem *tile)
{
    auto *label = tile ? tile->findChild<QLabel *>(QStringLiteral("lab_itemTitle")) : nullptr;
    return label ? label->text() : QString();
}

// The bar's texts in the window's language.
QString tx(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

QStringList repeated(int times, const QString &line)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << line;
    return out;
}

QStringList withPrefix(const QStringList &lines, const QString &prefix)
{
    QStringList out;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            out << line;
    return out;
}

} // namespace

// The window's friend: the up-script case reaches the traffic timer.
class TestMainWindow : public QObject
{
    Q_OBJECT
    WindowE2eRig rig;

    MainWindow *signedIn(const WindowE2eSetup &setup = WindowE2eSetup())
    {
        MainWindow *w = rig.openWindow(setup);
        if (!w)
            return nullptr;
        rig.signIn();
        if (!rig.waitFor([this] { return rig.tileIds().size() == 2; }, 30000))
            return nullptr;
        return w;
    }

    MainWindow *window() const { return rig.window(); }

    // Office open and connected (the engine answered -3).
    // With readFirst the test waits on the detail page before it presses
    // Connect, as a person reading it would (connectRightAfterOpening
    // presses it at once and after waits of several lengths).
    // beforeConnect runs on the detail page, just before Connect.
    MainWindow *connectedToOffice(const WindowE2eSetup &setup = WindowE2eSetup(), bool readFirst = false,
                                  const std::function<void()> &beforeConnect = {})
    {
        rig.cloud().cloud().setWorld(WindowE2e::worldWithOfficeIdle());
        MainWindow *w = signedIn(setup);
        if (!w || !rig.openGroup(QLatin1String(kOffice)))
            return nullptr;
        if (readFirst)
            QTest::qWait(3100);
        if (beforeConnect)
            beforeConnect();
        rig.pressConnectionButton();
        if (!rig.waitFor([this] { return rig.connectionBarText() == tx("Connected"); }, 30000))
            return nullptr;
        return w;
    }

    // The set-up scripts/run.sh gives its demo (scripts/demo-setup.sh), run
    // on the window's data folder and program folder with this test cloud;
    // demoAccount is the account it printed.
    WindowE2eSetup demoSetUp()
    {
        WindowE2eSetup setup;
        setup.clientId.clear();
        setup.prepare = [this](const QString &dataHome) {
            QProcess script;
            script.start(TestEnv::sourceDir() + QStringLiteral("/scripts/demo-setup.sh"),
                         {rig.programFolder(), dataHome, rig.cloud().hostAndPort().section(QLatin1Char(':'), -1),
                          rig.cloud().stateFile()});
            if (!script.waitForFinished(30000) || script.exitStatus() != QProcess::NormalExit ||
                script.exitCode() != 0) {
                qWarning("demo set-up: %s", script.readAllStandardError().constData());
                return false;
            }
            const QRegularExpression printed(QStringLiteral("^Demo account: (\\S+)  password: (\\S+)$"),
                                             QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = printed.match(QString::fromUtf8(script.readAllStandardOutput()));
            demoAccount = m.hasMatch() ? QStringList{m.captured(1), m.captured(2)} : QStringList();
            return m.hasMatch();
        };
        return setup;
    }
    QStringList demoAccount;

    // The demo machine's up-script lines, as the daemon gets them: its
    // interface up with its address in Office, and the route to opslaptop,
    // the other member online (nasbox is offline; the machine itself is the
    // group's gateway).
    static QStringList demoUpLines()
    {
        return {QStringLiteral("ip link set feth0 up"), QStringLiteral("ip addr replace 10.26.0.2/32 dev feth0"),
                QStringLiteral("ip route replace 10.26.0.3/32 dev feth0")};
    }

    // What the window shows and did, for failure messages.
    QByteArray seen() const
    {
        return (QStringLiteral("bar: ") + rig.connectionBarText() + QStringLiteral("\nrows: ") +
                rig.deviceRows().join(QStringLiteral("; ")) + QStringLiteral("\nrequests: ") +
                rig.engineRequests().join(QStringLiteral(", ")) + QStringLiteral("\ncloud: ") +
                rig.cloudPaths().join(QStringLiteral(", ")))
            .toUtf8();
    }

    // The interface and route lines the window sent the daemon.
    QStringList upScriptLines() const
    {
        QStringList out;
        for (const QString &line : rig.windowDaemonLines())
            if (line.startsWith(QLatin1String("ip ")) || line.endsWith(QLatin1String("/zelq-up\"")))
                out << line;
        return out;
    }

    // What the stand-in up script wrote each time something ran it.
    int upScriptRuns() const
    {
        QFile ran(rig.confDir() + QStringLiteral("/zelq-up.ran"));
        return ran.open(QIODevice::ReadOnly) ? ran.readAll().count('\n') : 0;
    }

    QStringList engineGroups() const
    {
        QStringList out;
        for (const QJsonValue &v : rig.engine(QJsonObject{{"cmd", "state"}}).value(QLatin1String("groups")).toArray())
            out << v.toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(rig.start(&error), qPrintable(error));
    }

    void cleanup()
    {
        rig.closeWindow();
        rig.cloud().cloud().clearRules();
        rig.cloud().cloud().clearRequests();
        rig.cloud().cloud().setWorld(TestCloudFixture::demoWorld());
    }

    // Login: the cloud sees the login, then the key report, the group list
    // and the relay list; "start" goes to the real daemon, which starts the
    // stand-in engine; both groups show as tiles.
    void signInHappyPath()
    {
        QVERIFY2(rig.openWindow(), qPrintable(rig.lastError()));
        rig.signIn();
        QTRY_VERIFY_WITH_TIMEOUT(rig.showsGroups(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.tileIds().size(), 2, 30000);
        QCOMPARE(tileTitle(rig.tile(QLatin1String(kOffice))), QStringLiteral("Office"));
        QCOMPARE(tileTitle(rig.tile(QLatin1String(kHomeLab))), QStringLiteral("Home lab"));
        QCOMPARE(rig.text("btn_menu"), QStringLiteral("demo"));
        rig.screenshot(QStringLiteral("tiles"));

        // The login first; the key report, the group list and the relay list
        // go out together once it is answered, each on a connection of its
        // own, so the cloud may see those three in any order.
        const QStringList road{kPathLogin, kPathKeyReport, kPathGroupList, kPathProxyList};
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(road.cbegin(), road.cend(), [this](const QString &path) { return rig.cloudSaw(path) > 0; }),
            30000);
        const QList<TestCloudRequest> requests = rig.cloud().cloud().requests();
        QStringList seen;
        qint64 loginAt = -1;
        for (const TestCloudRequest &r : requests) {
            if (!road.contains(r.path) || seen.contains(r.path))
                continue;
            if (r.path == QLatin1String(kPathLogin))
                loginAt = r.msecs;
            QVERIFY2(loginAt >= 0 && r.msecs >= loginAt, qPrintable(r.path));
            seen << r.path;
        }
        QCOMPARE(seen.value(0), QLatin1String(kPathLogin));
        QCOMPARE(QSet<QString>(seen.cbegin(), seen.cend()), QSet<QString>(road.cbegin(), road.cend()));
        QCOMPARE(rig.cloudSaw(QLatin1String(kPathLogin)), 1);
        QCOMPARE(rig.cloudSaw(QLatin1String(kPathKeyReport)), 1);

        // The engine runs from the program folder with the launch line the
        // controller gave the daemon, once.
        const EngineSim::PidFile engine = rig.waitForEngine();
        QVERIFY(engine.ok);
        const QString launch = QStringLiteral("\"%1/zelqd\" -c \"%2\" --pidfile=\"%2/zelq.pid\" -D -d 2")
                                   .arg(rig.programFolder(), rig.engineDir());
        QCOMPARE(rig.controllerDaemonLines().count(launch), 1);
        QCOMPARE(EngineSim::launchedArgv(rig.engineDir()), QStringList{rig.programFolder() + QStringLiteral("/zelqd")} +
                                                               EngineSim::launchArguments(rig.engineDir()));
        // The engine runs in the engine folder the daemon keeps for the user,
        // on the configuration the client proposed just before and the
        // daemon checked and copied: root's files, no script among them.
        const QString proposal = QStringLiteral("zelq-config \"%1\"").arg(rig.confDir());
        const int proposed = rig.controllerDaemonLines().indexOf(proposal);
        QVERIFY(proposed >= 0);
        QCOMPARE(rig.controllerDaemonLines().indexOf(launch), proposed + 1);
        const auto bytes = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QVERIFY(!bytes(rig.engineDir() + QStringLiteral("/zelq.conf")).isEmpty());
        QCOMPARE(bytes(rig.engineDir() + QStringLiteral("/zelq.conf")),
                 bytes(rig.confDir() + QStringLiteral("/zelq.conf")));
        QCOMPARE(QFileInfo(rig.engineDir() + QStringLiteral("/zelq.conf")).ownerId(), 0u);
        QCOMPARE(bytes(rig.engineDir() + QStringLiteral("/rsa_key.pub")),
                 bytes(rig.confDir() + QStringLiteral("/rsa_key.pub")));
        QVERIFY(!QFileInfo::exists(rig.engineDir() + QStringLiteral("/zelq-up")));
        // "start" goes out once the key report is answered; the engine runs
        // already (the group-list request started it) and is not launched again.
        QTRY_VERIFY_WITH_TIMEOUT(rig.engineRequests().contains(QStringLiteral("start")), 30000);
        // 3.5 s after the engine's start report the window asks for the lists
        // again, now over the control connection.
        QTRY_VERIFY_WITH_TIMEOUT(rig.engineSaw().contains(QStringLiteral("18 25 list_json")), 30000);
        QCOMPARE(rig.controllerDaemonLines().count(launch), 1);
        QCOMPARE(EngineSim::readPidFile(rig.engineDir() + QStringLiteral("/zelq.pid")).pid, engine.pid);
        // The daemon handed zelq.connect and the pid file to the client's user.
        const QString connectFile = rig.engineDir() + QStringLiteral("/zelq.connect");
        const QString ownConnect = QStringLiteral("zelq-own %1 644 \"%2\"").arg(::getuid()).arg(connectFile);
        const QString pidFile = rig.engineDir() + QStringLiteral("/zelq.pid");
        QTRY_VERIFY_WITH_TIMEOUT(rig.windowDaemonLines().contains(ownConnect), 30000);
        const auto modeOf = [](const QString &path) {
            struct stat st;
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(modeOf(connectFile), 0644, 30000);
        QCOMPARE(QFileInfo(connectFile).ownerId(), uint(::getuid()));
        QTRY_COMPARE_WITH_TIMEOUT(modeOf(pidFile), 0600, 30000);
        QCOMPARE(QFileInfo(pidFile).ownerId(), uint(::getuid()));
        QCOMPARE(rig.tileIds().size(), 2);
    }

    void signInErrors_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("logins");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password") << "password" << 1
                                        << "The username or password is wrong, please check carefully!";
        QTest::newRow("device bound to another account twice")
            << "bound" << 2
            << "The device[%1] is bound to another user[ops@zelq.test], please use [ops@zelq.test] to log in to";
        // Refused at the cloud's address: a failure of the network.
        QTest::newRow("cloud unreachable") << "unreachable" << 0 << "Network error, please check your internet!";
    }

    // Errors keep the login page, start no engine and report no key.
    void signInErrors()
    {
        QFETCH(QString, fault);
        QFETCH(int, logins);
        QFETCH(QString, text);
        WindowE2eSetup setup;
        QString password = QLatin1String(WindowE2e::kPassword);
        const QString retryId = QUtils::generateClientID(1);
        if (fault == QLatin1String("password")) {
            password = QStringLiteral("not-the-password");
        } else if (fault == QLatin1String("bound")) {
            // The other account holds this machine under both ids the window tries.
            QJsonObject world = TestCloudFixture::demoWorld();
            QJsonArray accounts = world.value(QStringLiteral("accounts")).toArray();
            QJsonObject ops = accounts.at(1).toObject();
            ops.insert(QStringLiteral("boundMacs"), QJsonArray{QLatin1String(WindowE2e::kOwnMac), retryId});
            accounts.replace(1, ops);
            world.insert(QStringLiteral("accounts"), accounts);
            rig.cloud().cloud().setWorld(world);
            text = text.arg(retryId);
        } else {
            setup.settings.insert(QStringLiteral("seed_server"),
                                  QStringLiteral("127.0.0.1:%1").arg(DaemonTest::deadPort()));
        }
        QVERIFY2(rig.openWindow(setup), qPrintable(rig.lastError()));
        const int before = rig.cloudSaw(QLatin1String(kPathLogin));
        rig.signIn(QLatin1String(WindowE2e::kUser), password);
        QTRY_VERIFY_WITH_TIMEOUT(rig.widget<QPushButton>("btn_login")->isEnabled(), 30000);
        QVERIFY2(rig.text("login_error").startsWith(text), qPrintable(rig.text("login_error")));
        QCOMPARE(rig.cloudSaw(QLatin1String(kPathLogin)) - before, logins);
        if (fault == QLatin1String("bound")) {
            // The second login went with the next client id, which the window keeps.
            const QList<QJsonObject> bodies = rig.cloudBodies(QLatin1String(kPathLogin));
            QCOMPARE(bodies.value(0).value(QLatin1String("clientid")).toString(), QLatin1String(WindowE2e::kOwnMac));
            QCOMPARE(bodies.value(1).value(QLatin1String("clientid")).toString(), retryId);
        }
        QTest::qWait(500);
        QVERIFY(rig.showsLogin());
        QCOMPARE(rig.cloudSaw(QLatin1String(kPathKeyReport)), 0);
        QVERIFY(!rig.engineRequests().contains(QStringLiteral("start")));
        QVERIFY(!rig.waitForEngine(0, 200).ok);
    }

    void connectGroup_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QJsonArray>("codes");
        QTest::addColumn<int>("joins");
        QTest::addColumn<int>("connects");
        QTest::addColumn<bool>("connected");
        // Home lab: the machine is no member yet, so the cloud joins it first.
        QTest::newRow("join, sync, connect") << kHomeLab << QJsonArray{} << 1 << 1 << true;
        QTest::newRow("busy, then connected") << kOffice << QJsonArray{-34, -3} << 0 << 2 << true;
        QTest::newRow("refused") << kOffice << QJsonArray{-1} << 0 << 1 << false;
    }

    void connectGroup()
    {
        QFETCH(QString, group);
        QFETCH(QJsonArray, codes);
        QFETCH(int, joins);
        QFETCH(int, connects);
        QFETCH(bool, connected);
        rig.cloud().cloud().setWorld(WindowE2e::worldWithOfficeIdle());
        WindowE2eSetup setup;
        if (!codes.isEmpty())
            setup.engineKnobs.insert(QStringLiteral("connectCodes"), QJsonObject{{group, codes}});
        QVERIFY2(signedIn(setup), qPrintable(rig.lastError()));
        // The controller talks to the engine already: a request it cannot
        // deliver yet (the engine still starting) goes again, and then the
        // requests are not counted one for one (lostRequestGoesAgain).
        QTRY_VERIFY_WITH_TIMEOUT(rig.engineSaw().contains(QStringLiteral("18 25 list_json")), 30000);
        QVERIFY(rig.openGroup(group));
        QCOMPARE(rig.connectionBarText(), tx("Disconnected"));
        rig.pressConnectionButton();
        QCOMPARE(rig.connectionBarText(), tx("Connecting ..."));
        const QString done = connected ? tx("Connected") : tx("Disconnected");
        QTRY_COMPARE_WITH_TIMEOUT(rig.connectionBarText(), done, 30000);
        QCOMPARE(rig.cloudSaw(QLatin1String(kPathJoin)), joins);
        // Each connect request reached the engine, and a join came with a sync.
        QTRY_COMPARE_WITH_TIMEOUT(withPrefix(rig.engineSaw(), QStringLiteral("18 25 connect ")),
                                  repeated(connects, QStringLiteral("18 25 connect ") + group), 30000);
        QCOMPARE(withPrefix(rig.engineRequests(), QStringLiteral("connect_zelq")).size(), connects);
        QCOMPARE(rig.engineSaw().count(QStringLiteral("18 25 sync")), joins);
        if (!connected) {
            QCOMPARE(rig.text("btn_connectionStatus"), tx("Connect"));
            // Not tried again (a busy engine's retry comes after 1 s).
            QTest::qWait(1200);
            QCOMPARE(withPrefix(rig.engineRequests(), QStringLiteral("connect_zelq")).size(), connects);
            QCOMPARE(rig.cloudSaw(QLatin1String(kPathConnect)), 0);
            return;
        }
        QCOMPARE(rig.text("btn_connectionStatus"), tx("Disconnect"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.cloudSaw(QLatin1String(kPathConnect)), 1, 30000);
        QCOMPARE(engineGroups(), QStringList{group});
        QFile connectFile(rig.engineDir() + QStringLiteral("/zelq.connect"));
        QVERIFY(connectFile.open(QIODevice::ReadOnly));
        QCOMPARE(connectFile.readAll(), group.toUtf8() + '\n');
    }

    void lostRequestGoesAgain_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("lost"); // the request the controller drops
        QTest::addColumn<int>("joins");
        QTest::newRow("connect dropped") << kOffice << "connect_zelq" << 0;
        // Home lab: the join goes to the cloud, the sync on its answer is lost.
        QTest::newRow("sync dropped") << kHomeLab << "sync_zelq" << 1;
    }

    // The engine's control port is shut just as the connect road sends its
    // request to the engine: the controller cannot deliver it and drops it
    // without an answer, as it does with the first requests it cannot
    // deliver. The engine keeps running. Once the port is open again (the
    // relay answers the probes, the link may come up first), the window
    // sends the lost request again and ends connected, with the engine in
    // the group.
    void lostRequestGoesAgain()
    {
        QFETCH(QString, group);
        QFETCH(QString, lost);
        QFETCH(int, joins);
        rig.cloud().cloud().setWorld(WindowE2e::worldWithOfficeIdle());
        QVERIFY2(signedIn(), qPrintable(rig.lastError()));
        // The controller talks to the engine already.
        QTRY_VERIFY_WITH_TIMEOUT(rig.engineSaw().contains(QStringLiteral("18 25 list_json")), 30000);
        QVERIFY(rig.openGroup(group));
        QVERIFY(rig.engine(QJsonObject{{"cmd", "refuse"}}).value(QLatin1String("ok")).toBool());
        rig.pressConnectionButton();
        QCOMPARE(rig.connectionBarText(), tx("Connecting ..."));

        // The request has gone out. The controller handles its requests in
        // turn: once it has run what was queued after the request, it has
        // dropped it. The port opens again at once, before the controller's
        // count of failed connections has it restart the engine.
        const auto indexOfLost = [&] {
            const QStringList requests = rig.engineRequests();
            for (int i = 0; i < requests.size(); ++i)
                if (requests.at(i) == lost || requests.at(i).startsWith(lost + QLatin1Char(' ')))
                    return i;
            return -1;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(indexOfLost() >= 0, seen(), 30000);
        QVERIFY(QMetaObject::invokeMethod(
            ZelqControl::msSingleton, [] {}, Qt::BlockingQueuedConnection));
        QCOMPARE(rig.connectionBarText(), tx("Connecting ..."));
        QVERIFY(rig.engine(QJsonObject{{"cmd", "listen"}}).value(QLatin1String("ok")).toBool());

        QTRY_VERIFY2_WITH_TIMEOUT(rig.connectionBarText() == tx("Connected"), seen(), 60000);
        QCOMPARE(rig.text("btn_connectionStatus"), tx("Disconnect"));
        QCOMPARE(window()->getConnectionState(), 1);
        QCOMPARE(engineGroups(), QStringList{group});
        // Sent again, and the engine got each of the road's requests once.
        QVERIFY2(
            rig.engineRequests().mid(indexOfLost() + 1).filter(QRegularExpression(QLatin1Char('^') + lost)).size() >= 1,
            seen());
        QCOMPARE(withPrefix(rig.engineSaw(), QStringLiteral("18 25 connect ")),
                 QStringList{QStringLiteral("18 25 connect ") + group});
        QCOMPARE(rig.engineSaw().count(QStringLiteral("18 25 sync")), joins);
        QCOMPARE(rig.cloudSaw(QLatin1String(kPathJoin)), joins);
        QTRY_COMPARE_WITH_TIMEOUT(rig.cloudSaw(QLatin1String(kPathConnect)), 1, 30000);
    }

    void connectRightAfterOpening_data()
    {
        QTest::addColumn<int>("readMs");    // how long the person reads the page before pressing Connect
        QTest::addColumn<int>("detailsMs"); // how long the cloud takes over the group's first details
        QTest::newRow("pressed at once") << 0 << 0;
        QTest::newRow("pressed at once, the cloud slower than the engine") << 0 << 1500;
        QTest::newRow("pressed within a second") << 800 << 0;
        QTest::newRow("pressed after reading the page") << 6000 << 0;
    }

    // Connect pressed while the page's own requests (the group's details,
    // its members, the first device report) are still on their way: what
    // the window shows follows the engine's "connected" and the link that
    // comes up, not the device report of before the engine joined.
    void connectRightAfterOpening()
    {
        QFETCH(int, readMs);
        QFETCH(int, detailsMs);
        rig.cloud().cloud().setWorld(WindowE2e::worldWithOfficeIdle());
        QVERIFY2(signedIn(), qPrintable(rig.lastError()));
        CloudAnswerSpy answers(QHttpClient::msSingleton);
        if (detailsMs > 0)
            rig.cloud().cloud().addRule(
                TestCloudRule::delay(QStringLiteral("/zelq/api/v2/group/owner/get_by_id"), detailsMs));
        QVERIFY(rig.openGroup(QLatin1String(kOffice)));
        if (readMs > 0)
            QTest::qWait(readMs);
        rig.pressConnectionButton();
        QTRY_VERIFY2_WITH_TIMEOUT(rig.connectionBarText() == tx("Connected"), seen(), 30000);
        // The link comes up (heartbeat) and every group-details answer sent so
        // far has been handled: the page-opening one and the connect's.
        QTRY_COMPARE_WITH_TIMEOUT(rig.cloudSaw(QLatin1String(kPathHeartBeat)), 1, 30000);
        // The cloud also sees the diagnosis's own group lookups, which
        // answer no one but the diagnosis: the window's two are counted by
        // their answers.
        QTRY_VERIFY_WITH_TIMEOUT(answers.forMethod(QStringLiteral("searchTeamById")).size() >= 2, 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.deviceRows().filter(QStringLiteral("opslaptop")).size() == 1, seen(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.text("lab_duration_data") >= QStringLiteral("00:00:02"), true, 30000);
        QVERIFY2(rig.connectionBarText() == tx("Connected"), seen());
        QCOMPARE(rig.text("btn_connectionStatus"), tx("Disconnect"));
        QCOMPARE(window()->getConnectionState(), 1);
        // The online list, with the relay's row and the own device directly.
        const QStringList rows = rig.deviceRows();
        const QString relay = QCoreApplication::translate("CustomTableViewModel", "Relay");
        const QString direct = QCoreApplication::translate("CustomTableViewModel", "Direct");
        QVERIFY2(rows.contains(QStringLiteral("10.26.0.3 | ops@zelq.test | opslaptop | Ops laptop | 41 | ") + relay),
                 seen());
        QVERIFY2(rows.filter(QStringLiteral("10.26.0.2 *")).value(0).endsWith(QStringLiteral(" | 1 | ") + direct),
                 seen());
        QCOMPARE(rig.text("lab_device_online"), QStringLiteral("2"));
        rig.screenshot(QStringLiteral("connected-at-once"));
    }

    // The link comes up by itself after connecting: the traffic report
    // finds the relay reachable. One heartbeat 1, the figures and the device
    // table with state and latency.
    void linkUp()
    {
        // The up script, the user's own here: it lies in the user's folder
        // and is never run as root; its interface and route lines (in either
        // system's spelling) go to the daemon as lines of their own once the
        // link comes up, anything else stays out.
        const auto writeUpScript = [this] {
            QFile script(rig.confDir() + QStringLiteral("/zelq-up"));
            QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
            script.write("#!/bin/sh\n"
                         "ifconfig feth0 10.1.0.2 netmask 255.255.255.255\n"
                         "route add -net 10.1.0.3 -netmask 255.255.255.255 -interface feth0 -iface -cloning\n"
                         "ip route replace 192.168.9.0/24 via 10.1.0.3 dev feth0\n"
                         "touch /tmp/zelq-up-ran-as-root\n"
                         "ip route replace 10.1.0.4/32 dev eth0\n");
        };
        QVERIFY2(connectedToOffice(WindowE2eSetup(), true, writeUpScript), qPrintable(rig.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.cloudSaw(QLatin1String(kPathHeartBeat)), 1, 30000);
        const QJsonObject heartbeat = rig.cloudBodies(QLatin1String(kPathHeartBeat)).at(0);
        QCOMPARE(heartbeat.value(QLatin1String("status")).toInt(), 1);
        QCOMPARE(heartbeat.value(QLatin1String("mac")).toString(), QLatin1String(WindowE2e::kOwnMac));
        QCOMPARE(rig.connectionBarText(), tx("Connected"));
        // The relay's 18 ms, and the rows: opslaptop through the relay at
        // 41 ms, the own device (marked) directly.
        QTRY_COMPARE_WITH_TIMEOUT(rig.text("lab_delay_data"), QStringLiteral("18"), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.deviceRows().filter(QStringLiteral("opslaptop")).size() == 1, seen(), 30000);
        const QStringList rows = rig.deviceRows();
        QVERIFY2(rows.size() == 2, qPrintable(rows.join(QLatin1Char('\n'))));
        QVERIFY2(rows.contains(QStringLiteral("10.26.0.3 | ops@zelq.test | opslaptop | Ops laptop | 41 | ") +
                               QCoreApplication::translate("CustomTableViewModel", "Relay")),
                 qPrintable(rows.join(QLatin1Char('\n'))));
        QVERIFY2(withPrefix(rows, QStringLiteral("10.26.0.2 * | demo@zelq.test | ")).size() == 1,
                 qPrintable(rows.join(QLatin1Char('\n'))));
        QVERIFY(
            rows.filter(QStringLiteral("10.26.0.2 *"))
                .first()
                .endsWith(QStringLiteral(" | 1 | ") + QCoreApplication::translate("CustomTableViewModel", "Direct")));
        QCOMPARE(rig.text("lab_device_online"), QStringLiteral("2"));
        // The own node's counters: the engine's totals in their unit.
        QTRY_COMPARE_WITH_TIMEOUT(rig.text("lab_unit"), QStringLiteral("(MB)"), 30000);
        QVERIFY(rig.text("lab_send_data").toDouble() > 0);
        // The traffic timer counts the duration; no second heartbeat comes.
        QTRY_VERIFY_WITH_TIMEOUT(rig.text("lab_duration_data") >= QStringLiteral("00:00:03"), 30000);
        QCOMPARE(rig.cloudSaw(QLatin1String(kPathHeartBeat)), 1);
        rig.screenshot(QStringLiteral("connected"));

        const QStringList routes{QStringLiteral("ip addr replace 10.1.0.2/32 dev feth0"),
                                 QStringLiteral("ip route replace 10.1.0.3/32 dev feth0"),
                                 QStringLiteral("ip route replace 192.168.9.0/24 via 10.1.0.3 dev feth0")};
        QCOMPARE(upScriptLines(), routes);
        for (const QString &line : routes)
            QTRY_VERIFY_WITH_TIMEOUT(rig.daemonRan().contains(line), 30000);
        // A connect check that finds the same link up with the traffic
        // timer stopped starts the timer again, and sends no line twice.
        window()->trafficTimer->stop();
        window()->slot_checkConnect();
        QVERIFY(window()->trafficTimer->isActive());
        QCOMPARE(upScriptLines(), routes);
        QTest::qWait(300);
        QCOMPARE(upScriptRuns(), 0);
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/zelq-up-ran-as-root")));
        QCOMPARE(rig.cloudSaw(QLatin1String(kPathHeartBeat)), 1);
    }

    // The run command's demo on a fresh data folder, as scripts/run.sh sets
    // it up: the client signs in with the account the set-up prints, the
    // engine started through the daemon has the demo world (the group's
    // devices show), and the demo's up script gives the daemon the
    // machine's address and route. Office is connected by the cloud's
    // record, so the traffic timer runs before the link is up and a traffic
    // answer brings it up; its lines go once, not again with every later
    // answer and connect check of the same link (checked every second here).
    void demoSetUpConnects()
    {
        WindowE2eSetup setup = demoSetUp();
        setup.options.road.connectCheckUpMs = 1000;
        QVERIFY2(rig.openWindow(setup), qPrintable(rig.lastError()));
        QCOMPARE(demoAccount, (QStringList{WindowE2e::kUser, WindowE2e::kPassword}));
        rig.signIn(demoAccount.value(0), demoAccount.value(1));
        QTRY_COMPARE_WITH_TIMEOUT(rig.tileIds().size(), 2, 30000);
        QVERIFY(rig.openGroup(QLatin1String(kOffice)));
        rig.pressConnectionButton();
        QTRY_VERIFY2_WITH_TIMEOUT(rig.connectionBarText() == tx("Connected"), seen(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            rig.deviceRows().filter(QStringLiteral("10.26.0.3 | ops@zelq.test | opslaptop")).size() == 1, seen(),
            30000);
        QVERIFY2(withPrefix(rig.deviceRows(), QStringLiteral("10.26.0.2 * | demo@zelq.test | buildsrv01")).size() == 1,
                 seen());
        rig.screenshot(QStringLiteral("demo-connected"));
        QTRY_COMPARE_WITH_TIMEOUT(upScriptLines(), demoUpLines(), 30000);
        for (const QString &line : demoUpLines())
            QTRY_VERIFY_WITH_TIMEOUT(rig.daemonRan().contains(line), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.text("lab_duration_data") >= QStringLiteral("00:00:04"), 30000);
        QCOMPARE(upScriptLines(), demoUpLines());
        QCOMPARE(upScriptRuns(), 0);
    }

    // Every link that comes up gets the up script's lines once, whichever
    // answer brings it up: Office idle, so Connect starts the connect check
    // alone and the link comes up while it watches; and that link again
    // after the engine died and the window started it again.
    void upScriptLinesForEveryLink_data()
    {
        QTest::addColumn<bool>("engineRestart");
        QTest::newRow("while the connect check watches") << false;
        QTest::newRow("again after an engine restart") << true;
    }
    void upScriptLinesForEveryLink()
    {
        QFETCH(bool, engineRestart);
        rig.cloud().cloud().setWorld(WindowE2e::worldWithOfficeIdle());
        // The engine's death is seen by the connect check, every 90 s once
        // the link is up; every second here.
        WindowE2eSetup setup = demoSetUp();
        setup.options.road.connectCheckUpMs = 1000;
        QVERIFY2(rig.openWindow(setup), qPrintable(rig.lastError()));
        // The shims' record goes on from the earlier windows.
        const QStringList ranBefore = rig.daemonRan();
        const auto ranNow = [&](const QString &line) { return rig.daemonRan().count(line) - ranBefore.count(line); };
        rig.signIn(demoAccount.value(0), demoAccount.value(1));
        QTRY_COMPARE_WITH_TIMEOUT(rig.tileIds().size(), 2, 30000);
        QVERIFY(rig.openGroup(QLatin1String(kOffice)));
        rig.pressConnectionButton();
        QTRY_VERIFY2_WITH_TIMEOUT(rig.connectionBarText() == tx("Connected"), seen(), 30000);
        QVERIFY(window()->connectCheckTimer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(upScriptLines(), demoUpLines(), 30000);
        if (engineRestart) {
            const EngineSim::PidFile first = rig.waitForEngine();
            QVERIFY(first.ok);
            rig.engine(QJsonObject{{"cmd", "crash"}});
            QTRY_VERIFY_WITH_TIMEOUT(!rig.engineRuns(first.pid), 30000);
            QVERIFY(rig.waitForEngine(first.pid, 30000).ok);
            // The window may see the link drop more than once while the
            // engine starts again: each link it sees come up gets the lines.
            QTRY_VERIFY2_WITH_TIMEOUT(upScriptLines().size() >= 2 * demoUpLines().size(),
                                      qPrintable(upScriptLines().join(QLatin1Char('\n'))), 60000);
            QTRY_VERIFY2_WITH_TIMEOUT(rig.connectionBarText() == tx("Connected"), seen(), 30000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.text("lab_duration_data") >= QStringLiteral("00:00:03"), 30000);
        // Whole sets of lines, one for each link, each run by the daemon
        // (a link that drops and comes up again meanwhile gets its own; the
        // member route may also come from the window's route check).
        const QStringList sent = upScriptLines();
        const int links = sent.size() / demoUpLines().size();
        QVERIFY2(engineRestart ? links >= 2 : links == 1, qPrintable(sent.join(QLatin1Char('\n'))));
        QStringList expected;
        for (int i = 0; i < links; ++i)
            expected += demoUpLines();
        QCOMPARE(sent, expected);
        for (const QString &line : demoUpLines())
            QTRY_VERIFY_WITH_TIMEOUT(ranNow(line) >= upScriptLines().count(line), 30000);
    }

    // The relay becomes unreachable while connected: the next relay probe
    // declares the link down. The connect check runs every 90 s once the
    // link is up; shortened to 1 s so the probe comes within seconds.
    void linkLoss()
    {
        WindowE2eSetup setup;
        setup.options.road.connectCheckUpMs = 1000;
        QVERIFY2(connectedToOffice(setup), qPrintable(rig.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.cloudSaw(QLatin1String(kPathHeartBeat)), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.text("lab_delay_data"), QStringLiteral("18"), 30000);
        QVERIFY(rig.engine(QJsonObject{{"cmd", "node"}, {"name", kRelay}, {"reachable", 0}})
                    .value(QLatin1String("ok"))
                    .toBool());
        QTRY_COMPARE_WITH_TIMEOUT(rig.connectionBarText(), tx("Disconnected"), 30000);
        QCOMPARE(rig.text("btn_connectionStatus"), tx("Connect"));
        QCOMPARE(rig.text("lab_delay_data"), QStringLiteral("0"));
        rig.screenshot(QStringLiteral("link-lost"));
        QCOMPARE(window()->getConnectionState(), 0);
        QCOMPARE(rig.cloudSaw(QLatin1String(kPathHeartBeat)), 1);
    }

    void disconnectGroup_data()
    {
        QTest::addColumn<QJsonArray>("codes");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("refreshWhileBusy");
        QTest::addColumn<bool>("lateMembers");
        QTest::newRow("busy, then done") << QJsonArray{-34, -3} << 2 << false << false;
        // Done at once; a refresh of the members went out just before
        // Disconnect and its answer comes after the engine has left the group.
        QTest::newRow("done, the members' answer late") << QJsonArray{} << 1 << false << true;
        // The engine reports a change of the group while it is busy: the
        // window refreshes the devices, which still show this machine online.
        QTest::newRow("busy while the devices refresh") << QJsonArray{-34, -3} << 2 << true << false;
    }

    // Disconnect: the engine leaves the group, the cloud hears of it and
    // zelq.connect no longer lists it.
    void disconnectGroup()
    {
        QFETCH(QJsonArray, codes);
        QFETCH(int, requests);
        QFETCH(bool, refreshWhileBusy);
        QFETCH(bool, lateMembers);
        WindowE2eSetup setup;
        if (!codes.isEmpty())
            setup.engineKnobs.insert(QStringLiteral("disconnectCodes"), QJsonObject{{kOffice, codes}});
        QVERIFY2(connectedToOffice(setup), qPrintable(rig.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.cloudSaw(QLatin1String(kPathHeartBeat)), 1, 30000);
        // The window and the controller pass on a group's change at most
        // once in 3 s; the earlier ones of connecting are over by then.
        const QString membersPath = QStringLiteral("/zelq/api/v2/group/owner/get_by_id");
        if (refreshWhileBusy || lateMembers)
            QTest::qWait(3100);
        // The members' answers as the window has them.
        CloudAnswerSpy membersAnswers(QHttpClient::msSingleton);
        if (lateMembers) {
            rig.cloud().cloud().addRule(TestCloudRule::delay(membersPath, 1500));
            const int lookups = rig.cloudSaw(membersPath);
            QVERIFY(
                rig.engine(QJsonObject{{"cmd", "event"}, {"line", QStringLiteral("18 19 gateway connect ") + kOffice}})
                    .value(QLatin1String("ok"))
                    .toBool());
            QTRY_VERIFY2_WITH_TIMEOUT(rig.cloudSaw(membersPath) > lookups, seen(), 30000);
        }
        rig.pressConnectionButton();
        QCOMPARE(rig.connectionBarText(), tx("Disconnecting ..."));
        if (refreshWhileBusy) {
            QTRY_COMPARE_WITH_TIMEOUT(withPrefix(rig.engineSaw(), QStringLiteral("18 25 disconnect ")).size(), 1,
                                      30000);
            const int lookups = rig.cloudSaw(QStringLiteral("/zelq/api/v2/group/owner/get_by_id"));
            QVERIFY(
                rig.engine(QJsonObject{{"cmd", "event"}, {"line", QStringLiteral("18 19 gateway connect ") + kOffice}})
                    .value(QLatin1String("ok"))
                    .toBool());
            QTRY_VERIFY2_WITH_TIMEOUT(rig.cloudSaw(QStringLiteral("/zelq/api/v2/group/owner/get_by_id")) > lookups,
                                      seen(), 30000);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(rig.connectionBarText() == tx("Disconnected"), seen(), 30000);
        QCOMPARE(rig.text("btn_connectionStatus"), tx("Connect"));
        QCOMPARE(withPrefix(rig.engineSaw(), QStringLiteral("18 25 disconnect ")),
                 repeated(requests, QStringLiteral("18 25 disconnect ") + QLatin1String(kOffice)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.cloudSaw(QLatin1String(kPathDisconnect)), 1, 30000);
        QCOMPARE(engineGroups(), QStringList());
        QFile connectFile(rig.engineDir() + QStringLiteral("/zelq.connect"));
        QVERIFY(connectFile.open(QIODevice::ReadOnly));
        QCOMPARE(connectFile.readAll(), QByteArray());
        // Nothing watches the link any more.
        QVERIFY(!window()->connectCheckTimer->isActive());
        QVERIFY(!window()->trafficTimer->isActive());
        if (lateMembers) {
            // The late answer still lists this machine in the group; the
            // engine has left it, and so the window stays disconnected.
            QVERIFY(rig.waitFor([&] { return !membersAnswers.forMethod(QStringLiteral("searchTeamById")).isEmpty(); }));
            QVERIFY2(rig.connectionBarText() == tx("Disconnected"), seen());
            QCOMPARE(rig.text("btn_connectionStatus"), tx("Connect"));
        }
    }

    // The engine dies while connected: the controller notices on the next
    // requests and starts a new engine, which joins the group of
    // zelq.connect again; the window comes back to the connected group. The
    // connect check runs every 90 s once the link is up; shortened to 1 s so
    // the requests that find the engine gone come within seconds.
    // The helper refuses the configuration of the client's folder (a file
    // the client never writes lies there): the engine is not started, not
    // even on the configuration an earlier session left in the engine
    // folder; the window says why at sign-in and again at Connect, and the
    // connect ends as not connected.
    void refusedConfigurationStopsTheConnect()
    {
        // An earlier session's configuration, accepted and in the engine folder.
        rig.cloud().cloud().setWorld(WindowE2e::worldWithOfficeIdle());
        QVERIFY2(signedIn(), qPrintable(rig.lastError()));
        QVERIFY(rig.waitForEngine().ok);
        const QString engine = rig.programFolder() + QStringLiteral("/zelqd");
        const QDir engineFolder(rig.engineDir());
        QMap<QString, QByteArray> accepted;
        for (const QString &name :
             engineFolder.entryList(
                 {QStringLiteral("zelq.conf"), QStringLiteral("rsa_key.*"), QStringLiteral("user_info.conf")},
                 QDir::Files) +
                 QDir(rig.engineDir() + QStringLiteral("/hosts"))
                     .entryList(QDir::Files)
                     .replaceInStrings(QRegularExpression(QStringLiteral("^")), QStringLiteral("hosts/"))) {
            // The engine writes its host files through a temporary one that
            // it renames: one of those may be gone by now, and is none of the
            // configuration.
            if (name.contains(QLatin1String(".tmp-")))
                continue;
            QFile f(engineFolder.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) {
                QVERIFY2(!f.exists(), qPrintable(name));
                continue;
            }
            accepted.insert(name, f.readAll());
        }
        QVERIFY(accepted.contains(QStringLiteral("zelq.conf")));
        rig.closeWindow();
        QVERIFY(DaemonTest::pidsRunning(engine).isEmpty());

        // The next window starts on a folder that still holds it (root's).
        QVERIFY2(rig.openWindow(), qPrintable(rig.lastError()));
        for (auto it = accepted.cbegin(); it != accepted.cend(); ++it) {
            QFile f(engineFolder.filePath(it.key()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(it.value()), qint64(it.value().size()));
        }
        QFile staleConf(rig.engineDir() + QStringLiteral("/zelq.conf"));
        const QByteArray stale = accepted.value(QStringLiteral("zelq.conf"));
        QFile foreign(rig.confDir() + QStringLiteral("/sim.json"));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.write("{}\n");
        foreign.close();
        QFile log(rig.programFolder() + QStringLiteral("/ZelqDaemon.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        log.seek(log.size());
        QByteArray daemonSaid;
        const auto refusedStarts = [&log, &daemonSaid] {
            daemonSaid += log.readAll();
            return daemonSaid.count("line refused, nothing run: engine start: the configuration proposed for the "
                                    "engine was refused");
        };
        const auto box = [this]() -> QMessageBox * {
            auto *b = window()->findChild<QMessageBox *>(QStringLiteral("configurationRefusedBox"));
            return b && b->isVisible() ? b : nullptr;
        };
        const QString why = QStringLiteral("sim.json is no file the client writes");
        const QString told = tx("The network engine was not started: the helper refused the engine configuration "
                                "in your configuration folder.\n\n%1\n\nRemove or correct what is named above, "
                                "then connect again.");

        // Sign-in starts the engine: refused, and told.
        rig.signIn();
        QTRY_VERIFY_WITH_TIMEOUT(box(), 30000);
        QVERIFY2(box()->text().startsWith(told.section(QStringLiteral("%1"), 0, 0)), qPrintable(box()->text()));
        QVERIFY2(box()->text().contains(why), qPrintable(box()->text()));
        QTRY_VERIFY_WITH_TIMEOUT(refusedStarts() >= 1, 30000);
        QVERIFY(DaemonTest::pidsRunning(engine).isEmpty());
        rig.screenshot(QStringLiteral("configuration-refused"));
        box()->close();

        // Connect: the engine's start is refused again; the connect ends, told.
        QTRY_VERIFY_WITH_TIMEOUT(rig.tileIds().size() == 2, 30000);
        QVERIFY(rig.openGroup(QLatin1String(kOffice)));
        const int refusedBefore = refusedStarts();
        rig.pressConnectionButton();
        QCOMPARE(rig.connectionBarText(), tx("Connecting ..."));
        QTRY_VERIFY_WITH_TIMEOUT(box(), 30000);
        QVERIFY2(box()->text().contains(why), qPrintable(box()->text()));
        QCOMPARE(rig.connectionBarText(), tx("Disconnected"));
        QCOMPARE(rig.text("btn_connectionStatus"), tx("Connect"));
        // Nothing goes on asking for the engine in the background.
        QVERIFY(!window()->connectCheckTimer->isActive());
        QVERIFY(!window()->trafficTimer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(refusedStarts() > refusedBefore, 30000);
        QVERIFY(DaemonTest::pidsRunning(engine).isEmpty());
        // Nothing of the refused folder reached the engine folder.
        QVERIFY(staleConf.open(QIODevice::ReadOnly));
        QCOMPARE(staleConf.readAll(), stale);
        box()->close();
    }

    void engineDeathAndRestart()
    {
        WindowE2eSetup setup;
        setup.options.road.connectCheckUpMs = 1000;
        QVERIFY2(connectedToOffice(setup, true), qPrintable(rig.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.cloudSaw(QLatin1String(kPathHeartBeat)), 1, 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.deviceRows().filter(QStringLiteral("opslaptop")).size() == 1, seen(), 30000);
        const EngineSim::PidFile first = rig.waitForEngine();
        QVERIFY(first.ok);
        const int from = rig.engineRequests().size();
        rig.engine(QJsonObject{{"cmd", "crash"}});
        QTRY_VERIFY_WITH_TIMEOUT(!rig.engineRuns(first.pid), 30000);
        const EngineSim::PidFile second = rig.waitForEngine(first.pid, 30000);
        QVERIFY(second.ok);
        // Launched through the daemon again; it joins Office from zelq.connect.
        const QString launch = QStringLiteral("\"%1/zelqd\" -c \"%2\" --pidfile=\"%2/zelq.pid\" -D -d 2")
                                   .arg(rig.programFolder(), rig.engineDir());
        QTRY_COMPARE_WITH_TIMEOUT(rig.controllerDaemonLines().count(launch), 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(engineGroups(), QStringList{kOffice}, 30000);
        // The controller talks to the new engine, and the window's relay
        // probes reach it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.engineSaw().count(QStringLiteral("0 ^<cookie> 0")), 2, 30000);
        const auto probesSinceRestart = [this] {
            const QStringList saw = rig.engineSaw();
            const int restart = saw.lastIndexOf(QStringLiteral("0 ^<cookie> 0"));
            return saw.mid(restart).count(QStringLiteral("18 18 ") + QLatin1String(kRelay));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(probesSinceRestart() >= 1, seen(), 30000);
        QVERIFY(rig.engineRequests().size() > from);
        // The window is back on the connected group with its devices.
        QTRY_VERIFY2_WITH_TIMEOUT(rig.connectionBarText() == tx("Connected"), seen(), 30000);
        QVERIFY(rig.showsGroupDetails());
        QTRY_VERIFY2_WITH_TIMEOUT(rig.deviceRows().filter(QStringLiteral("opslaptop")).size() == 1, seen(), 30000);
        QCOMPARE(rig.text("btn_connectionStatus"), tx("Disconnect"));
    }
};

ZELQ_WINDOWE2E_MAIN(TestMainWindow, "roade2e")
#include "tst_roade2e.moc"
