// Sign-out and Quit end to end: the real window, HTTP client, cloud API,
// engine controller and daemon client, against the local test cloud (demo
// world), the real ZelqDaemon started through the prompt stand-in and the
// stand-in engine it starts. What the cloud, the engine, the daemon and a
// person see of each step is checked, and that nothing signs the machine in
// again or starts the engine once the user has left.
#include "daemontestfolder.h"
#include "logtexts.h"
#include "windowe2e.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "engine/quitwatchdog.h"
#include "ui/dialogs/exitdialog.h"
#include "ui/dialogs/waitingdialog.h"

#include <QAction>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

const char kOffice[] = "880001";

const char kPathLogin[] = "/zelq/auth/client/login";
const char kPathHeartBeat[] = "/zelq/api/v2/client/owner/heartbeat";
const char kPathLogout[] = "/zelq/api/v2/user/owner/logout";

// Command numbers of the account and tray menus.
constexpr int kLogout = 7;
constexpr int kQuit = 8;

// The engine's stop request on its control connection.
const char kEngineStopLine[] = "18 0";

QString tx(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

QAction *commandIn(QMenu *menu, int command)
{
    if (!menu)
        return nullptr;
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && a->data().toInt() == command)
            return a;
    return nullptr;
}

// Accepts (OK) the next modal dialog that opens and says which class it was
// and what it asked.
class ModalAcceptor : public QObject
{
public:
    ModalAcceptor()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            m_timer.stop();
            seen = QString::fromLatin1(dialog->metaObject()->className());
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("label_content")))
                question = label->text();
            const QString shots = qEnvironmentVariable("ZELQ_QUIT_SHOTS");
            if (!shots.isEmpty())
                dialog->grab().save(shots + QStringLiteral("/confirmation.png"));
            dialog->accept();
        });
        m_timer.start();
    }
    QString seen;
    QString question;

private:
    QTimer m_timer;
};

} // namespace

class TestQuitE2e : public QObject
{
    Q_OBJECT
    WindowE2eRig rig;
    std::unique_ptr<LogTexts> log;

    // The controller's "stop" reports as the window had them: the report,
    // whether the login page showed right after the window handled it, and
    // how many times the process would have ended by then.
    struct StopReport {
        QString data;
        bool loginShown;
        int exits;
    };
    QList<StopReport> stops;
    int startReports = 0;
    // Whether the window had an engine's list report after the engine saw
    // the list request of the refresh that follows the start.
    bool refreshListed = false;
    // The window's cloud requests (posts) and the answers as it has them.
    std::unique_ptr<QSignalSpy> cloudAsked;
    std::unique_ptr<CloudAnswerSpy> answers;
    QList<int> exits;
    // Whether the quit watchdog had run out when the process would have ended.
    bool exitedOnWatchdog = false;
    qint64 frozenEngine = 0;

    MainWindow *window() const { return rig.window(); }

    MainWindow *open(const WindowE2eSetup &setup)
    {
        MainWindow *w = rig.openWindow(setup);
        if (!w)
            return nullptr;
        // Connected after the window's own receivers, so each report and
        // answer reaches the window first.
        connect(ZelqControl::msSingleton, &ZelqControl::sig_tinc_data_return, w, [this](QString fun, QVariant data) {
            if (fun == QLatin1String("stop"))
                stops.append({data.toString(), rig.showsLogin(), exits.size()});
            else if (fun == QLatin1String("start"))
                ++startReports;
            else if (fun == QLatin1String("zelqlist_json"))
                refreshListed = refreshListed || rig.engineSaw().contains(QStringLiteral("18 25 list_json"));
        });
        cloudAsked = std::make_unique<QSignalSpy>(CloudApi::msSingleton, &CloudApi::sig_postData);
        answers = std::make_unique<CloudAnswerSpy>(QHttpClient::msSingleton);
        return w;
    }

    // Signed in with both tiles shown and the engine's start reported.
    MainWindow *signedIn(const WindowE2eSetup &setup)
    {
        MainWindow *w = open(setup);
        if (!w)
            return nullptr;
        rig.signIn();
        if (!rig.waitFor([this] { return rig.tileIds().size() == 2 && startReports > 0; }, 30000)) {
            qWarning() << "not signed in:" << rig.cloudPaths() << rig.engineRequests();
            return nullptr;
        }
        return w;
    }

    // Office open and connected, and the link up (the cloud had heartbeat 1).
    MainWindow *connectedToOffice(const WindowE2eSetup &setup)
    {
        rig.cloud().cloud().setWorld(WindowE2e::worldWithOfficeIdle());
        MainWindow *w = signedIn(setup);
        if (!w || !rig.openGroup(QLatin1String(kOffice)))
            return nullptr;
        rig.pressConnectionButton();
        if (!rig.waitFor([this] { return rig.connectionBarText() == tx("Connected"); }, 30000) ||
            !rig.waitFor([this] { return rig.cloudSaw(QLatin1String(kPathHeartBeat)) == 1; }, 30000)) {
            qWarning() << "not connected:" << rig.connectionBarText() << rig.cloudPaths();
            return nullptr;
        }
        return w;
    }

    // Whether every post of method the window sent has had its answer.
    bool cloudAnswered(const QString &method) const
    {
        int sent = 0;
        for (const QList<QVariant> &args : *cloudAsked)
            sent += args.value(2).toString() == method ? 1 : 0;
        return answers->forMethod(method).size() == sent;
    }

    QMenu *accountMenu() const
    {
        auto *button = rig.widget<QPushButton>("btn_menu");
        return button ? button->findChild<QMenu *>() : nullptr;
    }

    QMenu *trayMenu() const
    {
        auto *tray = window() ? window()->findChild<QSystemTrayIcon *>() : nullptr;
        return tray ? tray->contextMenu() : nullptr;
    }

    WaitingDialog *overlay() const { return window() ? window()->findChild<WaitingDialog *>() : nullptr; }

    QString overlayText() const
    {
        auto *label = overlay() ? overlay()->findChild<QLabel *>(QStringLiteral("lab_waiting")) : nullptr;
        return label ? label->text() : QString();
    }

    int lastSeq()
    {
        const QList<TestCloudRequest> all = rig.cloud().cloud().requests();
        return all.isEmpty() ? 0 : all.last().seq;
    }

    QList<TestCloudRequest> requestsAfter(int seq)
    {
        QList<TestCloudRequest> out;
        for (const TestCloudRequest &r : rig.cloud().cloud().requests())
            if (r.seq > seq)
                out << r;
        return out;
    }

    // Sign-in, heartbeat and sign-out requests the cloud had after seq, in
    // order; heartbeats with their status ("heartbeat 0").
    QStringList sessionRequestsAfter(int seq)
    {
        QStringList out;
        for (const TestCloudRequest &r : requestsAfter(seq)) {
            if (r.path == QLatin1String(kPathLogin))
                out << QStringLiteral("login");
            else if (r.path == QLatin1String(kPathLogout))
                out << QStringLiteral("logout");
            else if (r.path == QLatin1String(kPathHeartBeat))
                out << QStringLiteral("heartbeat %1").arg(r.json().value(QLatin1String("status")).toInt(-1));
        }
        return out;
    }

    QStringList pathsAfter(int seq)
    {
        QStringList out;
        for (const TestCloudRequest &r : requestsAfter(seq))
            out << r.path;
        return out;
    }

    int firstFinalStop() const
    {
        for (int i = 0; i < stops.size(); ++i)
            if (stops[i].data.toInt() > 0)
                return i;
        return -1;
    }

    QByteArray stopsSeen() const
    {
        QStringList out;
        for (const StopReport &s : stops)
            out << QStringLiteral("stop %1 (login page %2, exits %3)").arg(s.data).arg(s.loginShown).arg(s.exits);
        return out.join(QStringLiteral("; ")).toUtf8();
    }

    // With ZELQ_QUIT_SHOTS naming a folder, the window as it is now is saved
    // there for a person to look at (run under Xvfb with QT_QPA_PLATFORM=xcb).
    void shot(const QString &name) const
    {
        const QString dir = qEnvironmentVariable("ZELQ_QUIT_SHOTS");
        if (dir.isEmpty() || !window())
            return;
        QString file = name;
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        window()->grab().save(dir + QLatin1Char('/') + file + QStringLiteral(".png"));
    }

    // Whether a zelqd of the program folder runs, whatever its pid file says.
    bool anyEngineRuns() const
    {
        return !DaemonTest::pidsRunning(rig.programFolder() + QStringLiteral("/zelqd")).isEmpty();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(rig.start(&error), qPrintable(error));
        log = std::make_unique<LogTexts>();
        MainWindow::setExitFunction([this](int status) {
            exits << status;
            exitedOnWatchdog = window() && window()->quitWatchdog()->hasExpired();
        });
    }

    void cleanupTestCase() { MainWindow::setExitFunction({}); }

    void init()
    {
        stops.clear();
        startReports = 0;
        refreshListed = false;
        exits.clear();
        exitedOnWatchdog = false;
        log->clear();
    }

    void cleanup()
    {
        // A frozen engine would hold the controller's thread in its waits
        // while the window goes.
        if (frozenEngine > 0 && rig.engineRuns(frozenEngine))
            ::kill(pid_t(frozenEngine), SIGKILL);
        frozenEngine = 0;
        rig.closeWindow();
        rig.cloud().cloud().clearRules();
        rig.cloud().cloud().clearRequests();
        rig.cloud().cloud().setWorld(TestCloudFixture::demoWorld());
    }

    void logout_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("linkUpAnswerLate");
        QTest::addColumn<QStringList>("session");
        QTest::newRow("connected to a group") << "connected" << false << QStringList{"heartbeat 0", "logout"};
        // The person signs out right after the link came up: the answer to
        // the link-up heartbeat comes in while the sign-out is under way.
        QTest::newRow("connected, link-up heartbeat not answered yet")
            << "connected" << true << QStringList{"heartbeat 0", "logout"};
        QTest::newRow("signed in, not connected") << "signed in" << false << QStringList{"logout"};
        QTest::newRow("engine not running") << "engine gone" << false << QStringList{"logout"};
    }

    // Logout from the account menu: the cloud hears the machine go offline
    // (when it was connected) and then the sign-out; the controller stops
    // the engine; the login page shows only on the controller's final
    // "stop" report; and afterwards nothing signs the machine in again nor
    // starts the engine. The sign-in overlay's 30 s wait is shortened; the
    // 3.5 s refresh after the engine's start keeps the product's value and
    // comes after the logout in the "signed in" row, which logs out at once.
    void logout()
    {
        QFETCH(QString, state);
        QFETCH(bool, linkUpAnswerLate);
        QFETCH(QStringList, session);
        WindowE2eSetup setup;
        setup.options.road.waitingTimeoutMs = 2000;
        const bool connected = state == QLatin1String("connected");
        if (linkUpAnswerLate)
            rig.cloud().cloud().addRule(TestCloudRule::delay(QLatin1String(kPathHeartBeat), 1500));
        rig.cloud().cloud().setWorld(WindowE2e::worldWithOfficeIdle());
        QVERIFY2(connected ? connectedToOffice(setup) : signedIn(setup), qPrintable(rig.lastError()));
        if (connected && !linkUpAnswerLate) // the link-up heartbeat's answer is in
            QVERIFY(rig.waitFor([this] { return !answers->forMethod(QStringLiteral("heartBeat")).isEmpty(); }, 30000));
        if (!connected) {
            // Office open, not connected: the window's state is 0 (before a
            // group is opened it is "connecting").
            QVERIFY(rig.openGroup(QLatin1String(kOffice)));
            QCOMPARE(rig.connectionBarText(), tx("Disconnected"));
        }
        const EngineSim::PidFile engine = rig.waitForEngine();
        QVERIFY(engine.ok);
        if (state == QLatin1String("engine gone")) {
            // Once the refresh after the start is through (the engine's list
            // and the cloud's lists are in), so that no request of the road
            // meets the dead engine and starts a new one.
            QTRY_VERIFY_WITH_TIMEOUT(refreshListed && cloudAnswered(QStringLiteral("searchTeam")) &&
                                         cloudAnswered(QStringLiteral("getAllProxys2")),
                                     30000);
            rig.engine(QJsonObject{{"cmd", "crash"}});
            QTRY_VERIFY_WITH_TIMEOUT(!rig.engineRuns(engine.pid), 30000);
        }
        QCOMPARE(window()->getConnectionState(), connected ? 1 : 0);

        const int seq = lastSeq();
        const int requestsBefore = rig.engineRequests().size();
        const int engineLinesBefore = rig.engineSaw().size();
        stops.clear();
        QAction *logout = commandIn(accountMenu(), kLogout);
        QVERIFY(logout);
        logout->trigger();

        // At once: the overlay, still the group pages, "stop" to the engine.
        QVERIFY(overlay()->isVisible());
        QCOMPARE(overlayText(), tx("Signing out, please wait..."));
        QVERIFY(rig.showsGroups());
        shot(QStringLiteral("logout %1 signing out").arg(QTest::currentDataTag()));
        QCOMPARE(rig.engineRequests().mid(requestsBefore), QStringList{"stop"});

        QTRY_VERIFY2_WITH_TIMEOUT(firstFinalStop() >= 0, stopsSeen(), 30000);
        const int final = firstFinalStop();
        QVERIFY2(final > 0, stopsSeen()); // "stop" 0 comes first, at once
        for (int i = 0; i < final; ++i)
            QVERIFY2(!stops[i].loginShown, stopsSeen());
        QVERIFY2(stops[final].loginShown, stopsSeen());
        shot(QStringLiteral("logout %1 signed out").arg(QTest::currentDataTag()));
        QVERIFY(!overlay()->isVisible());
        QVERIFY(rig.tileIds().isEmpty());
        QVERIFY(!commandIn(trayMenu(), kLogout)->isVisible());

        // The engine got the stop request and ended; the controller had to
        // kill nothing.
        QVERIFY(!rig.engineRuns(engine.pid));
        if (state != QLatin1String("engine gone"))
            QVERIFY(rig.engineSaw().mid(engineLinesBefore).contains(QLatin1String(kEngineStopLine)));
        QCOMPARE(stops[final].data, QStringLiteral("1"));
        QVERIFY(!rig.controllerDaemonLines().contains(QStringLiteral("zelq-stop engine")));

        QTRY_VERIFY_WITH_TIMEOUT(sessionRequestsAfter(seq).contains(QStringLiteral("logout")), 30000);
        // Past the road's waits: the overlay's, the refresh after the
        // engine's start, a key report's retry.
        QTest::qWait(4500);
        QVERIFY2(sessionRequestsAfter(seq) == session,
                 qPrintable(sessionRequestsAfter(seq).join(", ") + "\nall: " + pathsAfter(seq).join(", ")));
        qInfo() << "cloud after the logout:" << pathsAfter(seq);
        const QByteArray road = (QStringLiteral("window: ") + rig.engineRequests().mid(requestsBefore).join(", ") +
                                 QStringLiteral("\ncontroller: ") + rig.controllerDaemonLines().join(", "))
                                    .toUtf8();
        QVERIFY2(!rig.engineRequests().mid(requestsBefore).contains(QStringLiteral("start")), road);
        QVERIFY2(!anyEngineRuns(), road);
        QVERIFY(rig.showsLogin());
        QVERIFY(rig.widget<QPushButton>("btn_login")->isEnabled());
        QVERIFY(exits.isEmpty());
    }

    void quit_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("connected, account menu") << true << false;
        QTest::newRow("signed out, tray") << false << true;
    }

    // Quit: the confirmation, the modal overlay, the offline heartbeat when
    // signed in, "stop"; on the controller's final report the daemon is told
    // to end ZelqDaemon, which it really does, and the process ends with 0.
    void quit()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, fromTray);
        WindowE2eSetup setup;
        QVERIFY2(signedIn ? connectedToOffice(setup) : open(setup), qPrintable(rig.lastError()));
        const QList<qint64> daemons = rig.daemonPids();
        QCOMPARE(daemons.size(), 1);
        EngineSim::PidFile engine;
        if (signedIn) {
            engine = rig.waitForEngine();
            QVERIFY(engine.ok);
        } else {
            QVERIFY(!anyEngineRuns());
            // The diagnosis dialog's own check, scheduled when the window was
            // built, probes the cloud on its way; the login page may come
            // before that, and the probe is none of the quit's requests.
            QTRY_VERIFY_WITH_TIMEOUT(rig.cloudSaw(QStringLiteral("/zelq/info")) > 0, 30000);
        }

        const int seq = lastSeq();
        const int requestsBefore = rig.engineRequests().size();
        const int daemonLinesBefore = rig.windowDaemonLines().size();
        stops.clear();
        // What the overlay shows while the quit waits, and whether it blocks
        // the window.
        QString shown;
        bool pictured = false;
        bool modal = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&]() {
            if (overlay() && overlay()->isVisible() && exits.isEmpty()) {
                if (!pictured && overlayText() == tx("Exiting Zelqnet ...")) {
                    shot(QStringLiteral("quit %1 exiting").arg(QTest::currentDataTag()));
                    pictured = true;
                }
                shown = overlayText();
                // Run modally, although it sits inside the window.
                modal = overlay()->isModal();
            }
        });
        probe.start(10);
        ModalAcceptor confirm;
        QAction *quit = commandIn(fromTray ? trayMenu() : accountMenu(), kQuit);
        QVERIFY(quit);
        quit->trigger(); // returns once the process would have ended
        probe.stop();

        QCOMPARE(confirm.seen, QStringLiteral("ExitDialog"));
        QCOMPARE(confirm.question, QStringLiteral("Are you sure you want to exit Zelqnet?"));
        QCOMPARE(shown, tx("Exiting Zelqnet ..."));
        QVERIFY(modal);
        QCOMPARE(exits, QList<int>{0});
        // While the question was open the traffic timer still ran. One
        // "stop", and nothing after it that would start the engine or join
        // the group again (a refresh of the lists planned before may come).
        const QStringList asked = rig.engineRequests().mid(requestsBefore);
        QVERIFY2(asked.count(QStringLiteral("stop")) == 1, qPrintable(asked.join(", ")));
        for (const QString &request : asked.mid(asked.indexOf(QStringLiteral("stop")) + 1))
            QVERIFY2(!request.startsWith(QLatin1String("start")) && !request.startsWith(QLatin1String("restart")) &&
                         !request.startsWith(QLatin1String("connect_zelq")),
                     qPrintable(asked.join(", ")));
        // Not on the first report: on the final one, after the engine was
        // gone. The test's receiver has the report after the window.
        QTRY_VERIFY2_WITH_TIMEOUT(firstFinalStop() >= 0, stopsSeen(), 30000);
        const int final = firstFinalStop();
        QVERIFY2(final > 0, stopsSeen());
        for (int i = 0; i < final; ++i)
            QCOMPARE(stops[i].exits, 0);
        QCOMPARE(stops[final].exits, 1);
        QVERIFY(!window()->quitWatchdog()->hasExpired());
        QCOMPARE(rig.windowDaemonLines().mid(daemonLinesBefore), QStringList{"zelq-stop daemon"});

        // The daemon ended itself on the line (no killall by name ran); the engine is gone.
        QTRY_VERIFY_WITH_TIMEOUT(rig.daemonPids().isEmpty(), 30000);
        QVERIFY(!rig.daemonRan().join(QLatin1Char('\n')).contains(QStringLiteral("killall")));
        if (signedIn) {
            QVERIFY(!rig.engineRuns(engine.pid));
            QVERIFY(rig.engineSaw().contains(QLatin1String(kEngineStopLine)));
        }
        QVERIFY(!anyEngineRuns());

        if (signedIn) {
            QTRY_VERIFY_WITH_TIMEOUT(sessionRequestsAfter(seq).contains(QStringLiteral("heartbeat 0")), 30000);
            QCOMPARE(sessionRequestsAfter(seq).value(0), QStringLiteral("heartbeat 0"));
        } else {
            QTest::qWait(500);
        }
        QVERIFY2(!sessionRequestsAfter(seq).contains(QStringLiteral("login")), qPrintable(pathsAfter(seq).join(", ")));
        if (!signedIn)
            QVERIFY2(requestsAfter(seq).isEmpty(), qPrintable(pathsAfter(seq).join(", ")));
    }

    // The engine hangs while connected (SIGSTOP): the controller's thread
    // waits out one request after the other and never gets to report
    // "stop" in time. The quit ends anyway once the controller's own answer
    // wait and stop check have passed, and says so in the log. The
    // controller's 30 s answer wait is shortened to 3 s; the window's quit
    // wait follows it.
    void quitWithAHungEngine()
    {
        WindowE2eSetup setup;
        setup.options.engineTimings.answerWaitMs = 3000;
        QVERIFY2(connectedToOffice(setup), qPrintable(rig.lastError()));
        const ZelqControl::Timings timings = setup.options.engineTimings;
        const int quitWait = window()->quitWatchdog()->timeoutMs();
        QVERIFY(quitWait > timings.answerWaitMs + timings.stopPauseMs + timings.stopCheckMs);
        QVERIFY(quitWait < timings.answerWaitMs + 5000);
        const EngineSim::PidFile engine = rig.waitForEngine();
        QVERIFY(engine.ok);
        const QList<qint64> daemons = rig.daemonPids();
        QCOMPARE(daemons.size(), 1);

        QVERIFY(::kill(pid_t(engine.pid), SIGSTOP) == 0);
        frozenEngine = engine.pid;
        // The traffic timer's next request finds no answer.
        const int requestsBefore = rig.engineRequests().size();
        QTRY_VERIFY_WITH_TIMEOUT(rig.engineRequests().size() > requestsBefore, 30000);
        QTest::qWait(300);

        stops.clear();
        const int daemonLinesBefore = rig.windowDaemonLines().size();
        ModalAcceptor confirm;
        commandIn(accountMenu(), kQuit)->trigger();
        QCOMPARE(confirm.seen, QStringLiteral("ExitDialog"));
        QCOMPARE(exits, QList<int>{0});
        // The watchdog ended the quit (how long that took is no concern here).
        QVERIFY(exitedOnWatchdog);
        QVERIFY(window()->quitWatchdog()->hasExpired());
        QVERIFY2(firstFinalStop() < 0, stopsSeen());
        QVERIFY(rig.engineRuns(engine.pid)); // still frozen: nothing reached it
        QCOMPARE(rig.windowDaemonLines().mid(daemonLinesBefore), QStringList{"zelq-stop daemon"});
        QTRY_VERIFY_WITH_TIMEOUT(log->has(QStringLiteral("Quit: the engine controller did not report \"stop\" "
                                                         "within %1 ms; quitting anyway")
                                              .arg(quitWait)),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.daemonPids().isEmpty(), 30000);
    }
};

ZELQ_WINDOWE2E_MAIN(TestQuitE2e, "quite2e")
#include "tst_quite2e.moc"
