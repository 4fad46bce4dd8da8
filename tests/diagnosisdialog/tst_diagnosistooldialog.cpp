// The diagnosis tool window: the check table after whole runs with each step
// failing in turn, "Try Again" on both pages, the relay page from a fixture
// of cloud relays and engine nodes, closing, the console script and dragging.
#include "../diagnosis/diagnosisdoubles.h"
#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/platform.h"
#include "core/qutils.h"
#include "engine/diagnosistool.h"
#include "stuckprocessentry.h"
#include "testenv.h"
#include "ui/dialogs/diagnosistooldialog.h"
#include "ui/widgets/qprogressindicator.h"
#include "ui/widgets/systemopener.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Creates an empty file along with its missing parent folders; false means it could not be opened.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Expected text colour of each result that is not FAIL.
const QColor kPassed(0, 100, 0);

// What the runs of one test meet outside: each switch makes one step fail.
struct World {
    // False points the tool at a "nobin" folder that the tests do not create, so the engine
    // program is not found.
    bool engineProgram = true;
    // False replaces the device path with /dev/none under the scratch folder, where no file is
    // made.
    bool driver = true;
    // Returned as it is by the port check, so true means the port is occupied.
    bool portTaken = false;
    // False leaves the body of the answer empty, although the request itself still reports
    // success.
    bool cloudAnswers = true;
    // The routing row is shown only when this is true, so the routing cases need it as well as
    // their own switch.
    bool signedIn = false;
    // True leaves the faked route table empty, so the member below has no route.
    bool routeMissing = false;
    // Serves as the member's address and also as the destination of the faked route, so the two
    // match unless routeMissing is set.
    QString memberIp = QStringLiteral("10.8.0.2");
};

} // namespace

// Each test gets its own configuration, daemon, engine, HTTP client and cloud API from init(),
// then sets the switches in world and calls makeDialog(). The dialog hands the tool of each run to
// prepare(), which replaces its outside services with answers taken from world. Results come back
// through the table, through runsEnded and through what the daemon, the exit handler and the
// opener recorded. The dialog is a local of the test, so it is gone before cleanup() deletes the
// objects behind it.
class TestDiagnosisToolDialog : public QObject
{
    Q_OBJECT
private:
    QString scratch;
    std::unique_ptr<ClientConfig> config;
    // Runs from initTestCase() to cleanupTestCase(); each test moves a new engine onto it.
    QThread engineThread;
    // Deleted by cleanup() on engineThread, which is why no smart pointer holds it.
    AnsweringEngine *engine = nullptr;
    RecordingDaemon *daemon = nullptr;
    QHttpClient *http = nullptr;
    CloudApi *cloud = nullptr;
    // Set the switches before the run starts: prepare() copies them, so a later change reaches
    // only the next run.
    World world;
    // Raised on the thread that emits the tool's signal and read by the test's thread, hence
    // atomic.
    std::atomic<int> runsEnded{0};
    // Counts the calls of prepare(), one for each run. Comparing it shows whether a click or a
    // page change started a run.
    int runsStarted = 0;
    // Each entry is the program, a space, then the arguments joined with "|", so one string shows
    // the whole command.
    QStringList opened;
    // Exit codes the dialog asked for; the handler records them in place of ending the test
    // process.
    QList<int> exits;

    // Called through the static preparer hook for the tool of each run, the start-up run as well
    // as the one behind "Try Again".
    void prepare(DiagnosisTool *tool)
    {
        ++runsStarted;
        // The services capture this copy by value, so a test can flip world for the next run
        // without changing the answers of one under way.
        const World w = world;
        const QString bin = scratch + (w.engineProgram ? QStringLiteral("/bin") : QStringLiteral("/nobin"));
        DiagnosisTool::Services s;
        s.portCheck = [w](const QString &, int) { return w.portTaken; };
        s.processRunning = [](const QString &) { return false; };
        // Returns true in both cases. What makes the cloud step fail is the empty body, not a
        // failed call.
        s.httpGet = [w](const QString &, int, QString &answer) {
            answer = w.cloudAnswers ? QStringLiteral("{\"code\":200}") : QString();
            return true;
        };
        s.loginState = [w]() { return w.signedIn; };
        s.currentTeamId = []() { return QStringLiteral("group-1"); };
        // Answers with a group of one member whose address is the one the route table below is
        // built from.
        s.searchTeamById = [w](const QString &, QJsonObject &answer) {
            answer.insert(QStringLiteral("code"), 200);
            QJsonObject member{{"ip", w.memberIp}, {"memberType", 1}, {"status", 1}};
            answer.insert(QStringLiteral("members"), QJsonArray{member});
            return 200;
        };
        s.ownVirtualIp = []() { return QString(); };
        // The list is emptied first, so with routeMissing the tool sees a table without any route,
        // and otherwise exactly one, to the member through feth0.
        s.routeTable = [w](QList<ROUTE_INFO> &routes) {
            routes.clear();
            if (!w.routeMissing) {
                ROUTE_INFO r;
                r.destination = w.memberIp.toUtf8();
                r.netif = "feth0";
                routes.append(r);
            }
        };
        tool->setServices(s);
        tool->setProgramFolder(bin);
        tool->setDriverPaths({{scratch + (w.driver ? QStringLiteral("/dev/net/tun") : QStringLiteral("/dev/none"))},
                              scratch + QStringLiteral("/modules")});
        tool->setStepPause(0);
        // A direct connection raises the counter during the emit, without waiting for the test's
        // event loop. The dialog gets the same report through the queue, so runsEnded can reach 1
        // before the table is complete.
        connect(
            tool, &DiagnosisTool::sig_diagnosis_stateChanged, this,
            [this](int state, int) {
                if (state == DIAGNOSIS_END)
                    ++runsEnded;
            },
            Qt::DirectConnection);
    }

    // A dialog whose start-up run has ended.
    std::unique_ptr<DiagnosisToolDialog> makeDialog()
    {
        // Has to come before the constructor, which starts the run that is waited for below.
        runsEnded = 0;
        auto dialog = std::make_unique<DiagnosisToolDialog>();
        dialog->setProcessCheck([](const QString &) { return false; });
        // The QTRY macros leave the enclosing function with a plain return on failure, which does
        // not compile in a function returning a pointer. The lambda gives them a void function to
        // leave; a failed wait is still recorded for the test.
        [&]() { QTRY_COMPARE_WITH_TIMEOUT(runsEnded.load(), 1, 30000); }();
        // The end report is queued to the dialog, which enables the button on it.
        auto *again = dialog->findChild<QPushButton *>(QStringLiteral("btn_trayAgain"));
        [&]() { QTRY_VERIFY_WITH_TIMEOUT(again && again->isEnabled(), 30000); }();
        return dialog;
    }

    // Engine checks the dialog still waits for (each one's watcher goes once
    // its answer was handled).
    static int pendingChecks(DiagnosisToolDialog *d) { return d->findChildren<QFutureWatcherBase *>().size(); }

    static QTableWidget *table(DiagnosisToolDialog *d) { return d->findChild<QTableWidget *>("tableWidget"); }
    static QTableWidget *cloudTable(DiagnosisToolDialog *d) { return d->findChild<QTableWidget *>("cloud_table"); }
    static QPushButton *button(DiagnosisToolDialog *d, const char *name) { return d->findChild<QPushButton *>(name); }
    // Column 1 holds the result word, column 2 the details. Both helpers expect the item to exist,
    // also for rows that are still empty.
    static QString info(DiagnosisToolDialog *d, int row) { return table(d)->item(row, 1)->text(); }
    static QString details(DiagnosisToolDialog *d, int row) { return table(d)->item(row, 2)->text(); }
    static QColor colour(DiagnosisToolDialog *d, int row) { return table(d)->item(row, 1)->foreground().color(); }

private slots:
    void initTestCase()
    {
        InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini"));
        engineThread.start();
        // These hooks are static and serve each dialog built later, so they are in place before
        // the first test runs.
        DiagnosisToolDialog::setToolPreparer([this](DiagnosisTool *tool) { prepare(tool); });
        DiagnosisToolDialog::setExitHandler([this](int status) { exits.append(status); });
        // Returning true tells the caller that the program was started, while nothing is launched
        // on the machine running the test.
        SystemOpener::setStarter([this](const QString &program, const QStringList &args) {
            opened.append(program + QLatin1Char(' ') + args.join(QLatin1Char('|')));
            return true;
        });
    }

    void cleanupTestCase()
    {
        // The hooks capture this, so they are emptied before the test object goes.
        DiagnosisToolDialog::setToolPreparer({});
        DiagnosisToolDialog::setExitHandler({});
        SystemOpener::setStarter({});
        // quit() only asks the event loop to end, and wait() blocks until the thread has finished.
        // A QThread must not be destroyed while it still runs.
        engineThread.quit();
        engineThread.wait();
    }

    // Runs before each test and before each of its data rows, so no row sees the settings,
    // commands or switches of the one before.
    void init()
    {
        TestEnv::isolateDataHome(QStringLiteral("diagnosisdialog"));
        scratch = TestEnv::scratchDir(QStringLiteral("diagnosisdialog"));
        // These two files satisfy the file and driver steps. The failing cases do not remove them
        // but point the tool at other paths.
        QVERIFY(touch(scratch + QStringLiteral("/bin/zelqd")));
        QVERIFY(touch(scratch + QStringLiteral("/dev/net/tun")));
        config = std::make_unique<ClientConfig>();
        daemon = new RecordingDaemon;
        engine = new AnsweringEngine;
        // Slots reached through queued calls now run on engineThread, so tests poll for what the
        // engine received.
        engine->moveToThread(&engineThread);
        http = new QHttpClient;
        cloud = new CloudApi;
        // Requests stay in the test: the spies count them, nothing goes out.
        QObject::disconnect(cloud, nullptr, http, nullptr);
        // Back to a world in which the four steps of a signed-out run succeed.
        world = World();
        runsStarted = 0;
        opened.clear();
        exits.clear();
    }

    void cleanup()
    {
        // Torn down in the reverse order of init(): cloud API, HTTP client, engine, daemon,
        // configuration.
        delete cloud;
        delete http;
        AnsweringEngine *e = engine;
        // Deletes the engine on the thread it lives on and waits for it. This works only while
        // engineThread runs its event loop, so the thread is stopped no earlier than
        // cleanupTestCase().
        QMetaObject::invokeMethod(
            e, [e]() { delete e; }, Qt::BlockingQueuedConnection);
        delete daemon;
        config.reset();
    }

    void checkTableAfterRun_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("infos");
        QTest::addColumn<bool>("routingShown");
        // The overall result is not simply "no row failed": the firewall row and the routing row
        // may say FAIL and it stays true. Files, driver and cloud turn it false.
        QTest::addColumn<bool>("checkResult");
        const QString ok = QStringLiteral("SUCCESS"), fail = QStringLiteral("FAIL");
        // The fifth text is empty because a signed-out run leaves the routing row blank and
        // hidden.
        QTest::newRow("none") << "" << QStringList{ok, ok, ok, ok, ""} << false << true;
        QTest::newRow("files") << "files" << QStringList{fail, ok, ok, ok, ""} << false << false;
        QTest::newRow("driver") << "driver" << QStringList{ok, fail, ok, ok, ""} << false << false;
        QTest::newRow("firewall") << "firewall" << QStringList{ok, ok, fail, ok, ""} << false << true;
        QTest::newRow("cloud") << "cloud" << QStringList{ok, ok, ok, fail, ""} << false << false;
        QTest::newRow("routing, all present") << "signed-in" << QStringList{ok, ok, ok, ok, ok} << true << true;
        QTest::newRow("routing, repaired") << "routing" << QStringList{ok, ok, ok, ok, fail} << true << true;
        QTest::newRow("routing, nothing to send")
            << "routing-unsendable" << QStringList{ok, ok, ok, ok, fail} << true << true;
    }

    void checkTableAfterRun()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, infos);
        QFETCH(bool, routingShown);
        QFETCH(bool, checkResult);
        world.engineProgram = failing != QLatin1String("files");
        world.driver = failing != QLatin1String("driver");
        world.portTaken = failing == QLatin1String("firewall");
        world.cloudAnswers = failing != QLatin1String("cloud");
        // The routing step needs a signed-in user, so both routing cases sign in too. "signed-in"
        // alone keeps the route in place and gives the row that succeeds.
        world.signedIn = failing.startsWith(QLatin1String("routing")) || failing == QLatin1String("signed-in");
        // The prefix matches "routing" and "routing-unsendable"; the second also changes the
        // member's address below.
        world.routeMissing = failing.startsWith(QLatin1String("routing"));
        // An address with a shell command behind it. The missing route is noticed, but no command
        // may be built from such text, so the row reports that the repair failed and the daemon
        // hears nothing.
        if (failing == QLatin1String("routing-unsendable"))
            world.memberIp = QStringLiteral("10.8.0.2; reboot");
        // Done before makeDialog(), because the run starts inside it.
        engine->setEngineRunning(world.signedIn);

        auto dialog = makeDialog();
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(info(dialog.get(), row), infos.at(row));
            // A blank row has no result, so its colour is left unchecked.
            if (!infos.at(row).isEmpty())
                QCOMPARE(colour(dialog.get(), row), infos.at(row) == QLatin1String("FAIL") ? QColor(Qt::red) : kPassed);
        }
        // Row 4 is the routing row. It is hidden when signed out and not merely left empty.
        QCOMPARE(table(dialog.get())->isRowHidden(4), !routingShown);
        QCOMPARE(dialog->getCheckResult(), checkResult);
        QVERIFY(button(dialog.get(), "btn_trayAgain")->isEnabled());

        // Details: the failed step's explanation, or what the next one looked at.
        QCOMPARE(details(dialog.get(), 0), failing == QLatin1String("files") ? QString() : engine->getZelqConfigPath());
        // The driver row normally names the network interface; on failure the same cell carries
        // the advice to the user.
        QCOMPARE(details(dialog.get(), 1),
                 failing == QLatin1String("driver")
                     ? QStringLiteral("Tap driver installation failed, please reinstall Zelqnet!")
                     : QStringLiteral("feth0"));
        QCOMPARE(details(dialog.get(), 2), failing == QLatin1String("firewall")
                                               ? QStringLiteral("The local port 50069 is occupied!")
                                               : QStringLiteral("open port: 50069"));
        QCOMPARE(details(dialog.get(), 3), failing == QLatin1String("cloud")
                                               ? QStringLiteral("The Server is offline.")
                                               : QStringLiteral("https://") + InstallSettings::apiHost());
        QString routing;
        if (failing == QLatin1String("routing"))
            routing = QStringLiteral("The routing table is lost and has been repaired!");
        else if (failing == QLatin1String("routing-unsendable"))
            routing = QStringLiteral("The routing table is lost and could not be repaired!");
        else if (routingShown)
            routing = QStringLiteral("netstat -nr");
        QCOMPARE(details(dialog.get(), 4), routing);
        // Only the repairable case sends a command, and exactly one. The unsendable address must
        // leave this list empty.
        QCOMPARE(daemon->commands.size(), failing == QLatin1String("routing") ? 1 : 0);
    }

    // The codes go straight into the dialog's slot, so each text is checked without having to
    // provoke that failure in a real run.
    void cloudFailureTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("-1") << -1 << "The Server is offline.";
        QTest::newRow("-2") << -2 << "Service is no response.";
        QTest::newRow("-3") << -3 << "Wrong version.";
        QTest::newRow("-4") << -4 << "Check MQTT port failed.";
        QTest::newRow("-5") << -5 << "Check VPN Proxy port failed.";
        // A code without a text of its own still marks the row as failed and leaves the details
        // empty.
        QTest::newRow("-7") << -7 << "";
    }

    void cloudFailureTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        auto dialog = makeDialog();
        // The start-up run has already written SUCCESS here and left a good overall result, so the
        // FAIL and the false result below must come from this call.
        dialog->slot_diagnosisStateChanged(DIAGNOSIS_SERVICE, code);
        QCOMPARE(info(dialog.get(), 3), QStringLiteral("FAIL"));
        QCOMPARE(colour(dialog.get(), 3), QColor(Qt::red));
        QCOMPARE(details(dialog.get(), 3), text);
        QVERIFY(!dialog->getCheckResult());
    }

    void tryAgainStartsAFreshRun()
    {
        world.cloudAnswers = false;
        auto dialog = makeDialog();
        QVERIFY(!dialog->getCheckResult());
        QCOMPARE(info(dialog.get(), 3), QStringLiteral("FAIL"));

        // The finished run keeps its own copy of the old switches; the run started by the click
        // takes this one.
        world.cloudAnswers = true;
        // Reset before the click, as otherwise the count of the first run would satisfy the wait
        // below.
        runsEnded = 0;
        QPushButton *again = button(dialog.get(), "btn_trayAgain");
        QTest::mouseClick(again, Qt::LeftButton);
        // Cleared and black at once; the new run reports through the queue.
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(info(dialog.get(), row), QString());
            QCOMPARE(details(dialog.get(), row), QString());
            QCOMPARE(colour(dialog.get(), row), QColor(Qt::black));
        }
        // Stays disabled until the end report arrives, so a second click cannot start another run
        // beside this one.
        QVERIFY(!again->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(runsEnded.load(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(again->isEnabled(), 30000);
        QCOMPARE(info(dialog.get(), 3), QStringLiteral("SUCCESS"));
        QVERIFY(dialog->getCheckResult());
        // One run from opening the dialog and one from the click.
        QCOMPARE(runsStarted, 2);
    }

    void showPageZeroStartsNothing()
    {
        auto dialog = makeDialog();
        dialog->showPage(0);
        QVERIFY(dialog->isVisible());
        // Gives a run started through the event queue the time to show up in the count.
        QTest::qWait(100);
        QCOMPARE(runsStarted, 1);
        QCOMPARE(dialog->findChild<QTabWidget *>("tabWidget")->currentIndex(), 0);
    }

    void cloudPageButtons()
    {
        // The relay page sends its request only for a signed-in user, so this comes before the
        // page is opened.
        cloud->setLoginState(true);
        auto dialog = makeDialog();
        // Created after the start-up run, so it counts only the requests made from the relay page.
        QSignalSpy requests(cloud, &CloudApi::sig_postData);
        auto *tabs = dialog->findChild<QTabWidget *>("tabWidget");
        QPushButton *again = button(dialog.get(), "btn_trayAgain");
        // Changing the tab is enough to refresh the relay page; showPage() is not needed for it.
        tabs->setCurrentIndex(1);
        QCOMPARE(again->text(), QStringLiteral("Refresh"));
        QVERIFY(again->isEnabled());
        // isHidden() looks at the button's own state. The dialog is not shown in this test, so
        // isVisible() would be false for each button and prove nothing.
        QVERIFY(button(dialog.get(), "btn_zelq_console")->isHidden());
        QVERIFY(dialog->findChild<QProgressIndicator *>()->isAnimated());
        QCOMPARE(requests.count(), 1);
        // The third argument of the signal is the method name, the same one slot_http_finish()
        // later matches answers by.
        QCOMPARE(requests.at(0).at(2).toString(), QStringLiteral("getAllProxys2"));

        // The first button refreshes here; it starts no run.
        QTest::mouseClick(again, Qt::LeftButton);
        QCOMPARE(requests.count(), 2);
        QTest::qWait(50);
        QCOMPARE(runsStarted, 1);

        tabs->setCurrentIndex(0);
        QCOMPARE(again->text(), QStringLiteral("Try Again"));
        QVERIFY(!button(dialog.get(), "btn_zelq_console")->isHidden());
    }

    void showPageOneRefreshes_data()
    {
        QTest::addColumn<int>("startPage");
        QTest::addColumn<int>("refreshes");
        // showPage(1) refreshes by itself, and the tab change it causes refreshes once more: two
        // requests from the check page, but one when the relay page is already current.
        QTest::newRow("from the check page") << 0 << 2;
        QTest::newRow("on the relay page") << 1 << 1;
    }

    void showPageOneRefreshes()
    {
        QFETCH(int, startPage);
        QFETCH(int, refreshes);
        cloud->setLoginState(true);
        cloud->setCurrentTeamId(QStringLiteral("group-7"));
        auto dialog = makeDialog();
        bool engineRuns = true;
        // Answers true only for the engine's process name, so asking for another process would
        // bring no engine request.
        dialog->setProcessCheck([&engineRuns](const QString &name) { return engineRuns && name == "zelqd"; });
        // Switching to the relay page refreshes it; its engine request comes
        // once the check is answered, before those counted below.
        QSignalSpy switchRequests(dialog.get(), SIGNAL(sig_zelqRequst(QString, QVariant)));
        // Starting on page 0 changes no tab, so no refresh happens and the expected count below is
        // 0.
        dialog->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(startPage);
        QTRY_COMPARE_WITH_TIMEOUT(switchRequests.count(), startPage == 1 ? 1 : 0, 30000);
        // An answer still on its way would add an engine request to the new spies, so the earlier
        // check has to be finished before they are made.
        QTRY_VERIFY_WITH_TIMEOUT(pendingChecks(dialog.get()) == 0, 30000);
        QSignalSpy requests(cloud, &CloudApi::sig_postData);
        QSignalSpy engineRequests(dialog.get(), SIGNAL(sig_zelqRequst(QString, QVariant)));
        dialog->showPage(1);
        QVERIFY(dialog->isVisible());
        // Compared without waiting: the cloud requests leave during showPage() itself, while the
        // engine request follows the process check.
        QCOMPARE(requests.count(), refreshes);
        // Of refreshes in a row, only the last one's check asks the engine.
        QTRY_VERIFY_WITH_TIMEOUT(pendingChecks(dialog.get()) == 0, 30000);
        // From the check page there were two refreshes and two cloud requests, yet only one
        // question to the engine.
        QCOMPARE(engineRequests.count(), 1);
        QCOMPARE(engineRequests.at(0).at(0).toString(), QStringLiteral("getTraffic2"));
        QCOMPARE(engineRequests.at(0).at(1).toString(), QStringLiteral("group-7"));
        // The engine records the request on its own thread, so the test polls until it has
        // arrived.
        QTRY_VERIFY_WITH_TIMEOUT(engine->requests().contains(QStringLiteral("getTraffic2")), 30000);

        // Signed out, a refresh asks nobody and the spinner keeps turning.
        cloud->setLoginState(false);
        // Empties the spy so that the zero below speaks for the signed-out refresh alone.
        requests.clear();
        dialog->showPage(1);
        QCOMPARE(requests.count(), 0);
        QVERIFY(dialog->findChild<QProgressIndicator *>()->isAnimated());
    }

    // Whether the engine runs is read from a process that cannot be read for
    // a while; the window keeps running its events meanwhile, and the engine
    // is asked for its traffic once the answer has come.
    void engineCheckLeavesTheWindowFree()
    {
        cloud->setLoginState(true);
        cloud->setCurrentTeamId(QStringLiteral("group-7"));
        auto dialog = makeDialog();
        // Uses the real process lookup instead of a fixed answer, so the check truly reads the
        // process tree that is swapped in below.
        dialog->setProcessCheck(
            [](const QString &name) { return QUtils::checkProcessByName(name.toLocal8Bit().constData()); });
        // The page is already current when showPage(1) is called later, so that call makes one
        // refresh and one check.
        dialog->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(pendingChecks(dialog.get()) == 0, 30000);
        const QString view = TestEnv::scratchDir(QStringLiteral("diagnosisdialog-proc"));
        // Restores the default process root even when a failed check leaves the test early.
        // Declared before the entry, it is destroyed after it.
        struct ViewGuard {
            ~ViewGuard() { Platform::setProcRoot(QString()); }
        } guard;
        Platform::setProcRoot(view);
        // The stat text follows the /proc format: process id 600, the name in brackets, state S
        // and parent 1.
        StuckProcessEntry entry(view, QStringLiteral("600"), Platform::programFolder() + QStringLiteral("/zelqd"),
                                QStringLiteral("stat"), QByteArray("600 (zelqd) S 1 600 600 0 -1"));
        QVERIFY2(entry.isValid(), qPrintable(entry.error()));
        QSignalSpy requests(cloud, &CloudApi::sig_postData);
        QSignalSpy engineRequests(dialog.get(), SIGNAL(sig_zelqRequst(QString, QVariant)));
        dialog->showPage(1);
        // The cloud request does not wait for the engine check; it is out although the process
        // entry cannot be read yet.
        QCOMPARE(requests.count(), 1);
        QVERIFY(entry.waitWhileStuck(60000));
        QTRY_COMPARE_WITH_TIMEOUT(engineRequests.count(), 1, 30000);
        QCOMPARE(engineRequests.at(0).at(0).toString(), QStringLiteral("getTraffic2"));
        QCOMPARE(engineRequests.at(0).at(1).toString(), QStringLiteral("group-7"));
    }

    // A check that answers late, after the window was closed or refreshed
    // again, asks the engine nothing: only the newest check of a shown
    // window counts.
    void lateEngineChecksAreDropped_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::addColumn<int>("expectedAsks");
        // Closing leaves no shown window to ask for, so 0. After a second refresh the newer check
        // asks once and the older one adds nothing.
        QTest::newRow("window closed meanwhile") << true << 0;
        QTest::newRow("refreshed meanwhile") << false << 1;
    }

    void lateEngineChecksAreDropped()
    {
        QFETCH(bool, closeFirst);
        QFETCH(int, expectedAsks);
        cloud->setLoginState(true);
        cloud->setCurrentTeamId(QStringLiteral("group-7"));
        auto dialog = makeDialog();
        // The first check waits until the test lets it answer; later ones
        // answer at once.
        struct Gate {
            // Guards open and calls, which the test's thread and the threads running the checks
            // both touch.
            std::mutex mutex;
            std::condition_variable cv;
            bool open = false;
            int calls = 0;
        };
        // Shared by the check function and the opener, so the gate lives as long as either of them
        // needs it.
        auto gate = std::make_shared<Gate>();
        dialog->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
        // The start-up refresh must have ended before the check is replaced, or the two could be
        // mixed up and the wrong call would be held back.
        QTRY_VERIFY_WITH_TIMEOUT(pendingChecks(dialog.get()) == 0, 30000);
        dialog->setProcessCheck([gate](const QString &) {
            std::unique_lock<std::mutex> lock(gate->mutex);
            // The first call sees 0 and waits; the second sees 1 and passes. wait_for() releases
            // the mutex while waiting, which lets the second call in. The predicate covers early
            // wake-ups, and the 60 seconds keep a broken test from hanging.
            if (gate->calls++ == 0)
                gate->cv.wait_for(lock, std::chrono::seconds(60), [&] { return gate->open; });
            return true;
        });
        // Opens the gate from its destructor, so the waiting check is released also when a QVERIFY
        // leaves the test early.
        struct Opener {
            std::shared_ptr<Gate> gate;
            ~Opener()
            {
                std::lock_guard<std::mutex> lock(gate->mutex);
                gate->open = true;
                gate->cv.notify_all();
            }
        };
        QSignalSpy engineRequests(dialog.get(), SIGNAL(sig_zelqRequst(QString, QVariant)));
        {
            // The inner block decides the order: the gate opens at its closing brace, after the
            // window was closed or refreshed, which makes the first answer the late one.
            Opener opener{gate};
            dialog->showPage(1);
            QVERIFY(dialog->isVisible());
            if (closeFirst) {
                QTest::mouseClick(button(dialog.get(), "btn_close"), Qt::LeftButton);
                QVERIFY(!dialog->isVisible());
            } else {
                QTest::mouseClick(button(dialog.get(), "btn_trayAgain"), Qt::LeftButton);
                // Met while the first check is still held back, so this request belongs to the
                // second check.
                QTRY_COMPARE_WITH_TIMEOUT(engineRequests.count(), 1, 30000);
            }
        }
        // Both checks have been handled once no watcher is left; only then does the count show
        // whether the late answer asked the engine.
        QTRY_VERIFY_WITH_TIMEOUT(pendingChecks(dialog.get()) == 0, 60000);
        QCOMPARE(engineRequests.count(), expectedAsks);
    }

    void relayRows_data()
    {
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<QByteArray>("relays");
        QTest::addColumn<QStringList>("rows");
        // r-a appears twice, reachable at the top and unreachable at the end, so it matters which
        // of the two elements is used.
        const QByteArray relays = R"([
            {"name":"r-a","reachable":1,"rtt":2500,"version":"1.2","unexthop":"r-a"},
            {"name":"r-b","reachable":1,"rtt":999,"version":"1.3","unexthop":"x"},
            {"name":"r-c","reachable":1,"rtt":1000,"version":"1.4","unexthop":"x"},
            {"name":"r-d","reachable":1,"rtt":0,"version":"1.5","unexthop":"x"},
            {"name":"r-e","reachable":0,"rtt":5000,"version":"1.6","unexthop":"x"},
            {"name":"r-f","reachable":1,"rtt":5000,"version":"1.7","unexthop":""},
            {"name":"r-a","reachable":0,"rtt":9000,"version":"9","unexthop":""}])";
        // Latency is the rtt divided by 1000 without rounding up, but at least 1, and "--" for 0:
        // 2500 gives 2, 999 gives 1, 1000 gives 1. Role 3 reads OVR; roles 1 and 2 and a missing
        // role read OVC.
        QTest::newRow("latency and role")
            << QByteArray(R"([{"labelName":"r-a","role":3,"area":"EU"},{"labelName":"r-b","role":1,"area":"US"},
                             {"labelName":"r-c","role":2,"area":"AS"},{"labelName":"r-d","area":"AF"}])")
            << relays
            << QStringList{"r-a|OVR|EU|2|online|1.2", "r-b|OVC|US|1|online|1.3", "r-c|OVC|AS|1|online|1.4",
                           "r-d|OVC|AF|--|online|1.5"};
        // Each entry misses one condition: r-e is not reachable, r-f has an empty next hop, r-z is
        // not in the engine's list, and R-A differs from r-a in case. None of them gets a row.
        QTest::newRow("unreachable, no next hop, unknown to the engine")
            << QByteArray(R"([{"labelName":"r-e","role":3},{"labelName":"r-f","role":3},{"labelName":"r-z","role":3,
                             "status":1},{"labelName":"R-A","role":3}])")
            << relays << QStringList{};
        // If the last r-a counted, its reachable value of 0 would leave the table empty.
        QTest::newRow("first engine element counts") << QByteArray(R"([{"labelName":"r-a","role":3,"area":"EU"}])")
                                                     << relays << QStringList{"r-a|OVR|EU|2|online|1.2"};
    }

    void relayRows()
    {
        QFETCH(QByteArray, entries);
        QFETCH(QByteArray, relays);
        QFETCH(QStringList, rows);
        auto dialog = makeDialog();
        const QJsonArray engineRelays = QJsonDocument::fromJson(relays).array();
        // Set before the answer is delivered, because the slot reads the engine's list while it
        // builds the rows.
        dialog->setRelaySource([engineRelays]() { return engineRelays; });
        const QString answer = QStringLiteral("{\"code\":200,\"data\":%1}").arg(QString::fromUtf8(entries));
        dialog->slot_http_finish(answer, true, QStringLiteral("getAllProxys2"));
        QTableWidget *t = cloudTable(dialog.get());
        QStringList shown;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 6; ++c) {
                cells << t->item(r, c)->text();
                QCOMPARE(t->item(r, c)->textAlignment(), int(Qt::AlignCenter));
            }
            QCOMPARE(t->rowHeight(r), 27);
            shown << cells.join(QLatin1Char('|'));
        }
        // Compares the order too: rows follow the cloud's entries.
        QCOMPARE(shown, rows);
    }

    void relayAnswersOverTime()
    {
        cloud->setLoginState(true);
        auto dialog = makeDialog();
        QJsonArray relays;
        // The engine knows r0 to r4 throughout, so the number of rows depends only on the cloud's
        // answer.
        for (int i = 0; i < 5; ++i)
            relays.append(QJsonObject{{"name", QStringLiteral("r%1").arg(i)},
                                      {"reachable", 1},
                                      {"rtt", 3000},
                                      {"version", "v"},
                                      {"unexthop", "h"}});
        dialog->setRelaySource([relays]() { return relays; });
        // Builds a good answer listing the first count relays; 0 gives an empty list, not a
        // missing one.
        auto answerWith = [](int count) {
            QJsonArray data;
            for (int i = 0; i < count; ++i)
                data.append(QJsonObject{{"labelName", QStringLiteral("r%1").arg(i)}, {"role", 3}});
            return QString::fromUtf8(
                QJsonDocument(QJsonObject{{"code", 200}, {"data", data}}).toJson(QJsonDocument::Compact));
        };
        auto *tabs = dialog->findChild<QTabWidget *>("tabWidget");
        auto *spinner = dialog->findChild<QProgressIndicator *>();
        QTableWidget *t = cloudTable(dialog.get());
        tabs->setCurrentIndex(1);
        QVERIFY(spinner->isAnimated());

        // Not a JSON object, or another method: ignored, the spinner turns on.
        dialog->slot_http_finish(QStringLiteral("5"), false, QStringLiteral("getAllProxys2"));
        dialog->slot_http_finish(answerWith(5), true, QStringLiteral("searchTeam"));
        QVERIFY(spinner->isAnimated());
        QCOMPARE(t->rowCount(), 0);

        // Delivered by the HTTP client as the main window's own request would be.
        emit http->finished(answerWith(5), true, QStringLiteral("getAllProxys2"));
        // init() cut only the connections from the cloud API to the HTTP client. The dialog still
        // listens to the client's finished signal, and this shows it.
        QTRY_COMPARE_WITH_TIMEOUT(t->rowCount(), 5, 30000);
        QVERIFY(!spinner->isAnimated());
        QVERIFY(tabs->tabIcon(1).isNull());

        // A shorter list replaces the five rows; nothing is appended and no old row stays behind.
        dialog->slot_http_finish(answerWith(2), true, QStringLiteral("getAllProxys2"));
        QCOMPARE(t->rowCount(), 2);

        // A failed answer stops the spinner and keeps the rows.
        tabs->setCurrentIndex(0);
        // Leaving the page and coming back starts a new refresh, which turns the spinner on again
        // for the failed answer.
        tabs->setCurrentIndex(1);
        QVERIFY(spinner->isAnimated());
        dialog->slot_http_finish(QStringLiteral("{\"code\":500}"), true, QStringLiteral("getAllProxys2"));
        QVERIFY(!spinner->isAnimated());
        QCOMPARE(t->rowCount(), 2);

        dialog->slot_http_finish(answerWith(0), true, QStringLiteral("getAllProxys2"));
        QCOMPARE(t->rowCount(), 0);
        // Paths beginning with ":/" are read from resources built into the program, so this shows
        // that the picture is linked into the test.
        QVERIFY(QFile::exists(QStringLiteral(":/ico_update.png")));
        // An empty relay list marks the tab with an icon, and the next answer that yields a row
        // removes it.
        QVERIFY(!tabs->tabIcon(1).isNull());
        dialog->slot_http_finish(answerWith(1), true, QStringLiteral("getAllProxys2"));
        QCOMPARE(t->rowCount(), 1);
        QVERIFY(tabs->tabIcon(1).isNull());
    }

    void closing_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }

    void closing()
    {
        QFETCH(bool, signedIn);
        // Decides what the close button means: signed in, it only hides the window; signed out, it
        // stops the engine's daemon and ends the program.
        cloud->setLoginState(signedIn);
        auto dialog = makeDialog();
        dialog->showPage(0);
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(button(dialog.get(), "btn_close"), Qt::LeftButton);
        if (signedIn) {
            QVERIFY(!dialog->isVisible());
            QVERIFY(exits.isEmpty());
            QVERIFY(daemon->commands.isEmpty());
        } else {
            // Comparing the whole list also proves that the stop command was sent just once.
            QCOMPARE(daemon->commands, QStringList{QStringLiteral("zelq-stop daemon")});
            QCOMPARE(exits, QList<int>{0});
        }
    }

    void logDirButton_data()
    {
        QTest::addColumn<QVariant>("level");
        QTest::addColumn<bool>("shown");
        // An invalid QVariant means the setting is not written at all, which must act like a level
        // of 0 or more.
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("0") << QVariant(0) << true;
        QTest::newRow("3") << QVariant(3) << true;
        QTest::newRow("-1") << QVariant(-1) << false;
    }

    void logDirButton()
    {
        QFETCH(QVariant, level);
        QFETCH(bool, shown);
        // Written before the dialog is built, because the button's visibility is settled then.
        if (level.isValid())
            config->setConfig(QStringLiteral("debug_level"), level);
        auto dialog = makeDialog();
        dialog->showPage(0);
        QPushButton *logDir = button(dialog.get(), "btn_open_log_dir");
        QCOMPARE(logDir->isVisible(), shown);
        // Decided once: a later change of the setting leaves the button.
        config->setConfig(QStringLiteral("debug_level"), shown ? -1 : 2);
        // Hiding and showing again gives the dialog the chance to read the changed setting, which
        // it must not take up.
        dialog->hide();
        dialog->showPage(0);
        QCOMPARE(logDir->isVisible(), shown);
        if (shown) {
            QTest::mouseClick(logDir, Qt::LeftButton);
            QCOMPARE(opened.size(), 1);
            // The first element is the program and the rest are its arguments. They are joined
            // below in the same form the starter hook uses for its record.
            const QStringList reveal = SystemOpener::revealCommand(QUtils::getUserDataDir() + "/Zelqnet.log");
            QCOMPARE(opened.first(), reveal.first() + QLatin1Char(' ') + reveal.mid(1).join(QLatin1Char('|')));
        }
    }

    void consoleScriptRunsThroughTheShell()
    {
        // Folder names a shell would read as code if they were not quoted.
        const QString app = scratch + QStringLiteral("/app $(touch injected) 'q' \"d\" `x`");
        const QString data = scratch + QStringLiteral("/data $HOME;'");
        QVERIFY(QDir().mkpath(app));
        QFile tool(app + QStringLiteral("/zelqcli"));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        // Stands in for the console tool: it prints its own path and then each argument on a line
        // of its own, so a name split by the shell would show as extra lines.
        tool.write("#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done\n");
        // Closing writes the buffered text to disk and releases the file before the shell runs it.
        tool.close();
        tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);

        const QString text = DiagnosisToolDialog::consoleScriptText(app, data);
        QVERIFY(text.startsWith(QLatin1String("#!/bin/sh\n")));
        QProcess sh;
        // An unquoted "touch injected" would create its file in the working directory, which is
        // the place the last check looks at.
        sh.setWorkingDirectory(scratch);
        // The first line "#!/bin/sh" and its line break are 10 characters, so mid(10) passes only
        // the commands behind them to the shell.
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), text.mid(10)});
        QVERIFY(sh.waitForFinished(30000));
        // Three lines must come back: the tool's path, -d, and the data folder, each with its
        // special characters untouched.
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                 QStringList({app + QStringLiteral("/zelqcli"), QStringLiteral("-d"), data}));
        QVERIFY(!QFile::exists(scratch + QStringLiteral("/injected")));
    }

    void consoleButtonWritesAnExecutableScript()
    {
        auto dialog = makeDialog();
        QTest::mouseClick(button(dialog.get(), "btn_zelq_console"), Qt::LeftButton);
        const QString script = engine->getZelqConfigPath() + QStringLiteral("/zelqcli");
        QFile file(script);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(
            QString::fromUtf8(file.readAll()),
            DiagnosisToolDialog::consoleScriptText(QCoreApplication::applicationDirPath(), QUtils::getUserDataDir()));
        // Without the owner's execute bit the script could be opened as text but not run.
        QVERIFY(file.permissions() & QFileDevice::ExeOwner);
        // The client sets the mode itself: nothing goes to the helper daemon.
        QVERIFY(daemon->commands.isEmpty());
        QCOMPARE(opened, QStringList{SystemOpener::openCommand(script).first() + QLatin1Char(' ') + script});

        // A folder name with a double quote or a line break gives an empty path, while a space is
        // accepted.
        QCOMPARE(DiagnosisToolDialog::consoleScriptPath(QStringLiteral("/a\"b")), QString());
        QCOMPARE(DiagnosisToolDialog::consoleScriptPath(QStringLiteral("/a\nb")), QString());
        QCOMPARE(DiagnosisToolDialog::consoleScriptPath(QStringLiteral("/a b")), QStringLiteral("/a b/zelqcli"));
    }

    void dragging()
    {
        auto dialog = makeDialog();
        dialog->showPage(0);
        dialog->move(100, 100);
        // Read back and not assumed to be (100, 100), as the window system may place the window
        // elsewhere.
        const QPoint start = dialog->pos();
        QWidget *body = dialog.get();
        const QPoint local(300, 20);
        // Sends the event straight to the dialog and not to a child under the point. The global
        // position is worked out from where the window is at that moment.
        auto send = [body](QEvent::Type type, const QPoint &local, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, local, body->mapToGlobal(local), button, held, Qt::NoModifier);
            QApplication::sendEvent(body, &event);
        };
        // The right button goes through the same press and move first, to show that it does not
        // drag the window.
        send(QEvent::MouseButtonPress, local, Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseMove, local + QPoint(30, 10), Qt::NoButton, Qt::RightButton);
        QCOMPARE(dialog->pos(), start);
        send(QEvent::MouseButtonRelease, local + QPoint(30, 10), Qt::RightButton, Qt::NoButton);

        send(QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, local + QPoint(30, 10), Qt::NoButton, Qt::LeftButton);
        // The window follows the pointer by the same distance: a move of (30, 10) from the press
        // shifts it by (30, 10).
        QCOMPARE(dialog->pos(), start + QPoint(30, 10));
        send(QEvent::MouseButtonRelease, local + QPoint(30, 10), Qt::LeftButton, Qt::NoButton);
        // The event claims the left button is still held, yet the window stays. The release has
        // ended the drag, and only a new press could begin another.
        send(QEvent::MouseMove, local + QPoint(60, 60), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dialog->pos(), start + QPoint(30, 10));
    }
};

QTEST_MAIN(TestDiagnosisToolDialog)
#include "tst_diagnosistooldialog.moc"
