// The application object's quit and reopen handling, in-process: the process
// exit is replaced so the test sees the status instead of ending.
#include "app/qcoacoaapplication.h"
#include "appdoubles.h"
#include "core/clientconfig.h"
#include "engine/quitwatchdog.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QShortcut>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {
// Drives the application object's quit, reopen and shortcut functions and checks what reaches the
// recording engine and daemon. A quit sends "stop" to the engine on engineThread, the test answers
// through reportFromEngine, and the replaced exit function notes an ExitCall instead of ending the
// process. init and cleanup renew the window and both doubles for each test, but the quit request
// and the watchdog belong to the one application object, so the order of the test slots matters.
// This timer starts just before that object is built, to measure when the handlers appear.
QElapsedTimer sinceConstruction;
}

// One call of the replaced exit function. The daemon commands are copied at that moment, so a test
// can tell that a command went out before the exit and not after it.
struct ExitCall {
    int status;
    QStringList daemonCommandsSoFar;
};

class TestApplication : public QObject
{
    Q_OBJECT
private:
    // The cast holds because main() builds a QCoaCoaApplication before the test object.
    QCoaCoaApplication *app() const { return static_cast<QCoaCoaApplication *>(qApp); }

    std::unique_ptr<ClientConfig> config;
    // Runs from initTestCase to cleanupTestCase. The blocking calls into the engine wait for this
    // thread's event loop, so they would hang if it were not running.
    QThread engineThread;
    RecordingEngine *engine = nullptr;
    RecordingDaemon *daemon = nullptr;
    QWidget *window = nullptr;
    QList<ExitCall> exits;

    // The controller reports from its own thread, as the real one does.
    void reportFromEngine(const QString &fun, const QVariant &data)
    {
        // The lambda runs later on the engine's thread, so it takes a copy of the pointer instead
        // of reading the member there.
        RecordingEngine *e = engine;
        QMetaObject::invokeMethod(e, [e, fun, data]() { emit e->sig_tinc_data_return(fun, data); });
    }

    // Requests travel queued into the engine's thread; let any late ones land
    // before counting.
    void settleEngine()
    {
        bool done = false;
        // This call queues behind the requests already posted to the engine, so they have been
        // recorded when it returns. Capturing the local by reference is fine because the caller
        // blocks until the lambda is done.
        QMetaObject::invokeMethod(
            engine, [&done]() { done = true; }, Qt::BlockingQueuedConnection);
        QVERIFY(done);
        // Handles what the engine's thread has posted back to this one in the meantime.
        QCoreApplication::processEvents();
    }

    QWidget *makeWidget(const QString &name)
    {
        auto *w = new QWidget;
        w->setObjectName(name);
        w->resize(320, 200);
        return w;
    }

private slots:
    void initTestCase()
    {
        // The handlers are not there at once: for half a second the system's
        // default handling stays in place.
        QVERIFY(!app()->handlersInstalled());
        // Has to come before the config is created, so that the config does not start out on the
        // user's own data home.
        TestEnv::isolateDataHome(QStringLiteral("application"));
        config = std::make_unique<ClientConfig>();
        QCoaCoaApplication::setExitFunction([this](int status) {
            exits.append({status, daemon ? daemon->commands : QStringList()});
        });
        engineThread.start();
        QTRY_VERIFY_WITH_TIMEOUT(app()->handlersInstalled(), 30000);
        // The limit is 450 and not 500 because a coarse Qt timer may fire slightly early.
        QVERIFY2(sinceConstruction.elapsed() >= 450, qPrintable(QString::number(sinceConstruction.elapsed())));
    }

    void cleanupTestCase()
    {
        engineThread.quit();
        engineThread.wait();
        // Drops the lambda that holds this test object, which is destroyed before the application
        // object.
        QCoaCoaApplication::setExitFunction({});
    }

    void init()
    {
        exits.clear();
        // The daemon client comes before the engine, the same order as in the host program, and
        // cleanup() takes them down in reverse.
        daemon = new RecordingDaemon;
        engine = new RecordingEngine;
        engine->moveToThread(&engineThread);
        window = makeWidget(QStringLiteral("MainWindow"));
    }

    void cleanup()
    {
        delete window;
        window = nullptr;
        RecordingEngine *e = engine;
        engine = nullptr;
        // The engine is deleted on the thread it lives in. Blocking makes sure it is gone before
        // the daemon client is deleted.
        QMetaObject::invokeMethod(
            e, [e]() { delete e; }, Qt::BlockingQueuedConnection);
        delete daemon;
        daemon = nullptr;
    }

    // Runs first on purpose: a quit request stays set for the process.
    void stopWithoutQuitRequestChangesNothing_data()
    {
        QTest::addColumn<QString>("fun");
        QTest::addColumn<QVariant>("data");
        QTest::newRow("stop after sign-out") << QStringLiteral("stop") << QVariant(0);
        QTest::newRow("final stop") << QStringLiteral("stop") << QVariant(QStringLiteral("1"));
        QTest::newRow("other reply") << QStringLiteral("is_connected") << QVariant(true);
    }
    void stopWithoutQuitRequestChangesNothing()
    {
        QFETCH(QString, fun);
        QFETCH(QVariant, data);
        // Precondition of the test: had an earlier test asked to quit, a "stop" reply would end
        // the client here.
        QVERIFY(!app()->isQuitRequested());
        window->show();
        app()->slot_tinc_data_return(fun, data);
        QCoreApplication::processEvents();
        QVERIFY(exits.isEmpty());
        QVERIFY(daemon->commands.isEmpty());
        QVERIFY(window->isVisible());
        QVERIFY(!app()->isQuitRequested());
    }

    void quitWhileMinimisedRestoresStopsAndExits_data()
    {
        QTest::addColumn<QVariant>("stopReport");
        // The first report of the controller ends the client, whatever it says.
        QTest::newRow("immediate report") << QVariant(0);
        QTest::newRow("engine gone") << QVariant(QStringLiteral("1"));
        QTest::newRow("engine killed") << QVariant(QStringLiteral("2"));
    }
    void quitWhileMinimisedRestoresStopsAndExits()
    {
        QFETCH(QVariant, stopReport);
        QWidget *other = makeWidget(QStringLiteral("SomeDialog"));
        other->showMinimized();
        window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 30000);

        app()->dockIconClickEvent();
        QVERIFY(app()->isQuitRequested());
        QVERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 30000);
        // The other window was minimised in the same way, so this shows that the quit restores the
        // main window and not every window.
        QVERIFY(other->isMinimized());

        QTRY_COMPARE_WITH_TIMEOUT(engine->requests().size(), 1, 30000);
        // The wait above is satisfied by the first request; settling lets a surplus second one
        // arrive, so that the exact comparison below would catch it.
        settleEngine();
        QCOMPARE(engine->requests(), QStringList{QStringLiteral("stop")});
        QCOMPARE(engine->params().first(), QVariant(QString()));
        // Until the controller has reported "stop", the daemon is not asked to go and nothing
        // exits.
        QVERIFY(daemon->commands.isEmpty());
        QVERIFY(exits.isEmpty());

        // Replies other than "stop" do not end anything.
        reportFromEngine(QStringLiteral("is_connected"), true);
        reportFromEngine(QStringLiteral("getTraffic"), QString());
        settleEngine();
        QCoreApplication::processEvents();
        QVERIFY(exits.isEmpty());

        reportFromEngine(QStringLiteral("stop"), stopReport);
        QTRY_COMPARE_WITH_TIMEOUT(exits.size(), 1, 30000);
        QCOMPARE(exits.first().status, 0);
        QCOMPARE(exits.first().daemonCommandsSoFar, QStringList{QStringLiteral("zelq-stop daemon")});
        delete other;
    }

    // One quit sends one "stop", as the neighbouring tests check, so the second quit adds two: 1 +
    // 2 = 3.
    void twoQuitsSendStopThreeTimes()
    {
        window->show();
        app()->dockIconClickEvent();
        app()->dockIconClickEvent();
        QTRY_COMPARE_WITH_TIMEOUT(engine->requests().size(), 3, 30000);
        settleEngine();
        QCOMPARE(engine->requests(),
                 (QStringList() << QStringLiteral("stop") << QStringLiteral("stop") << QStringLiteral("stop")));
        QVERIFY(exits.isEmpty());

        reportFromEngine(QStringLiteral("stop"), 0);
        // Asks for at least one exit, not exactly one: the replaced exit function returns, so
        // handling can go on where the real process would have ended.
        QTRY_VERIFY_WITH_TIMEOUT(!exits.isEmpty(), 30000);
        // The first report ends the client; the kill request went out first.
        QCOMPARE(exits.first().status, 0);
        QVERIFY(!exits.first().daemonCommandsSoFar.isEmpty());
        for (const QString &cmd : exits.first().daemonCommandsSoFar)
            QCOMPARE(cmd, QStringLiteral("zelq-stop daemon"));
    }

    void quitWithoutServicesEndsNothing()
    {
        // A refused second instance has no controller and no daemon client.
        RecordingEngine *e = engine;
        engine = nullptr;
        // Blocks until the engine is deleted, because the singleton checks below follow at once.
        QMetaObject::invokeMethod(
            e, [e]() { delete e; }, Qt::BlockingQueuedConnection);
        delete daemon;
        daemon = nullptr;
        QVERIFY(!ZelqControl::msSingleton);
        QVERIFY(!DaemonClient::msSingleton);
        app()->dockIconClickEvent();
        QCoreApplication::processEvents();
        QVERIFY(exits.isEmpty());
        // With no controller there is nobody to report "stop". An armed watchdog would later end
        // the process, so the quit must not start it.
        QVERIFY(!app()->quitWatchdog()->isArmed());
        // cleanup() expects its own objects back.
        daemon = new RecordingDaemon;
        engine = new RecordingEngine;
        engine->moveToThread(&engineThread);
    }

    void reopenShowsTheMainWindow_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("hidden to the tray") << false;
        QTest::newRow("minimised") << true;
    }
    void reopenShowsTheMainWindow()
    {
        QFETCH(bool, minimised);
        QWidget *other = makeWidget(QStringLiteral("GatewayDialog"));
        if (minimised) {
            window->showMinimized();
            QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 30000);
        } else {
            window->hide();
        }
        app()->dockIconClickReopenEvent();
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 30000);
        // The second widget was not shown before, and a reopen must pick the main window without
        // bringing up others.
        QVERIFY(!other->isVisible());
        // Lets any request that was sent reach the engine first; otherwise the empty list below
        // would prove nothing.
        settleEngine();
        QVERIFY(engine->requests().isEmpty());
        QVERIFY(daemon->commands.isEmpty());
        QVERIFY(exits.isEmpty());
        delete other;
    }

    void reopenShowsOnlyOneMainWindow()
    {
        QWidget *second = makeWidget(QStringLiteral("MainWindow"));
        window->hide();
        app()->dockIconClickReopenEvent();
        // Exactly one of the two is visible, 1 + 0 or 0 + 1; which one is left open.
        QCOMPARE(int(window->isVisible()) + int(second->isVisible()), 1);
        delete second;
    }

    void signalsReachTheHandlers()
    {
        window->hide();
        // raise() returns after the signal handler has run, but the window may be shown later from
        // the event loop, hence the wait.
        QVERIFY(::raise(SIGUSR1) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 30000);
        settleEngine();
        QVERIFY(engine->requests().isEmpty());

        // Minimised first, so that the later check shows that SIGTERM took the same restoring path
        // as a direct quit.
        window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 30000);
        QVERIFY(::raise(SIGTERM) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(engine->requests(), QStringList{QStringLiteral("stop")}, 30000);
        QVERIFY(!window->isMinimized());
        reportFromEngine(QStringLiteral("stop"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!exits.isEmpty(), 30000);
        QCOMPARE(exits.first().status, 0);
        QCOMPARE(exits.first().daemonCommandsSoFar, QStringList{QStringLiteral("zelq-stop daemon")});
    }

    void reportedStopLeavesTheWatchdogQuiet()
    {
        QuitWatchdog *dog = app()->quitWatchdog();
        // Checked before the timeout is shortened, as the application object keeps the changed
        // value for later tests.
        QCOMPARE(dog->timeoutMs(), QuitWatchdog::kDefaultTimeoutMs);
        dog->setTimeoutMs(300);
        window->show();
        app()->dockIconClickEvent();
        QVERIFY(dog->isArmed());
        QTRY_COMPARE_WITH_TIMEOUT(engine->requests().size(), 1, 30000);
        reportFromEngine(QStringLiteral("stop"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(exits.size(), 1, 30000);
        // The "stop" report disarms the watchdog, not only the exit that follows from it.
        QVERIFY(!dog->isArmed());
        QSignalSpy expired(dog, &QuitWatchdog::expired);
        // 600 ms is twice the 300 ms timeout, so a watchdog still counting would expire within the
        // wait.
        QVERIFY(!expired.wait(600));
        QCOMPARE(exits.size(), 1);
    }

    // Leaves the watchdog expired for the process: keep it after every other
    // quit test.
    void quitEndsWhenTheControllerNeverReportsStop()
    {
        QuitWatchdog *dog = app()->quitWatchdog();
        dog->setTimeoutMs(300);
        window->show();
        app()->dockIconClickEvent();
        QTRY_COMPARE_WITH_TIMEOUT(engine->requests().size(), 1, 30000);
        settleEngine();
        // Has to be reached within the 300 ms timeout, while the quit is still waiting for the
        // report.
        QVERIFY(exits.isEmpty());
        // No "stop" report ever comes: the quit ends as if it had.
        QTRY_COMPARE_WITH_TIMEOUT(exits.size(), 1, 30000);
        QCOMPARE(exits.first().status, 0);
        // The expired watchdog goes the same way as a report: the daemon is asked to go before the
        // exit.
        QCOMPARE(exits.first().daemonCommandsSoFar, QStringList{QStringLiteral("zelq-stop daemon")});
        QVERIFY(dog->hasExpired());
        dog->setTimeoutMs(QuitWatchdog::kDefaultTimeoutMs);
    }

    void applicationShortcutsAreListed()
    {
        QWidget *child = new QWidget(window);
        QWidget *grandChild = new QWidget(child);
        // The shortcuts sit at different depths below the window, to show that the search goes
        // through the whole tree. Their parents own them, so deleting the window in cleanup()
        // removes them.
        auto *appWide = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), grandChild);
        appWide->setContext(Qt::ApplicationShortcut);
        auto *windowOnly = new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), child);
        windowOnly->setContext(Qt::WindowShortcut);
        auto *disabled = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), child);
        disabled->setContext(Qt::ApplicationShortcut);
        disabled->setEnabled(false);
        auto *chord = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K, Ctrl+Q")), window);
        chord->setContext(Qt::ApplicationShortcut);
        chord->setAutoRepeat(false);

        const QList<QShortcut *> all = QCoaCoaApplication::shortcuts(window);
        // Three of the four: the window-wide one is left out for its context, while the disabled
        // one is still listed.
        QCOMPARE(all.size(), 3);
        QVERIFY(all.contains(appWide) && all.contains(disabled) && all.contains(chord));
        QVERIFY(QCoaCoaApplication::shortcuts().contains(appWide));
        // Below the child are the enabled Ctrl+Q on the grandchild and the disabled one; the chord
        // hangs on the window itself, outside this subtree.
        QCOMPARE(QCoaCoaApplication::shortcuts(child).size(), 2);

        // The disabled Ctrl+Q drops out here, and the chord does not match because its first key
        // is Ctrl+K.
        QCOMPARE(QCoaCoaApplication::activeShortcuts(QKeySequence(QStringLiteral("Ctrl+Q")), false, window),
                 QList<QShortcut *>{appWide});
        // A partly typed chord matches; the repeat flag keeps only repeating ones.
        QCOMPARE(QCoaCoaApplication::activeShortcuts(QKeySequence(QStringLiteral("Ctrl+K")), false, window),
                 QList<QShortcut *>{chord});
        // The chord has auto-repeat switched off, so asking for repeating shortcuts leaves
        // nothing.
        QVERIFY(QCoaCoaApplication::activeShortcuts(QKeySequence(QStringLiteral("Ctrl+K")), true, window).isEmpty());
        // The key matches, but this shortcut belongs to its window and is not application-wide.
        QVERIFY(QCoaCoaApplication::activeShortcuts(QKeySequence(QStringLiteral("Ctrl+W")), false, window).isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Must precede the constructor, since the delay before the handlers are installed counts from
    // there.
    sinceConstruction.start();
    QCoaCoaApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qcoacoaapplication.moc"
