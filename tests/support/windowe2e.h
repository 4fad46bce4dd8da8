#ifndef WINDOWE2E_H
#define WINDOWE2E_H

// The real MainWindow end to end: the client's own window, HTTP client, cloud
// API, engine controller and daemon client against the local test cloud, the
// real ZelqDaemon and the stand-in engine.
//
// ZelqDaemon accepts only the Zelqnet program of its own folder as its peer,
// so a test program built on this harness runs twice: started by CTest it
// prepares a program folder of its own (a hard link of itself as Zelqnet
// beside ZelqDaemon, the prompt stand-in, zelqd, zelqcli and an
// installation.ini that trusts the test cloud's CA), puts recording shims of
// chmod, chown, killall, ip, ifconfig and route first on the PATH, runs the
// copy with the same arguments, passes its output and status on and ends every
// program of the folder that is still running. The copy is the QtTest
// program; its process checks see only the folder's processes.
//
// In the copy a WindowE2eRig starts the test cloud in process (demo world)
// and opens real windows: each with a data folder of its own, the settings a
// person would have (the cloud's address, the machine's client id, English),
// and the stand-in engine's knobs in its configuration folder before the
// engine starts. openWindow() returns once the window reached the login page
// by its own start-up checks and its daemon client is connected.
//
// Usage:
//   ZELQ_WINDOWE2E_MAIN(TestMyRoad, "myroad")          // instead of QTEST_MAIN
//   initTestCase(): QVERIFY2(rig.start(&error), ...)    // WindowE2eRig rig;
//   each test: MainWindow *w = rig.openWindow(); rig.signIn(); ...; cleanup(): rig.closeWindow()
// CMake: zelq_add_test(NAME SOURCES ... LOCKS daemon zelqd-process
//                      PROGRAMS ZelqDaemon zelq-adminprompt zelqd zelqcli)

#include "enginesim.h"
#include "testcloudfixture.h"

#include "ui/window/mainwindow.h"

#include <QApplication>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtTest>

#include <functional>
#include <memory>

class DaemonTestFolder;
class GroupItem;
class ProcessMirror;
class QSignalSpy;

namespace WindowE2e {

// The demo world's account and the machine the engine is there: buildsrv01,
// a member of group 880001 "Office" (connected by the cloud's record).
constexpr const char kUser[] = "demo@zelq.test";
constexpr const char kPassword[] = "demo-pass-1";
constexpr const char kOwnMac[] = "mac/1a2b3c4d";

// First thing in main(): when this program is not running as the Zelqnet of
// a program folder, prepares one for testName, runs the copy there with the
// same arguments and returns true with *status the copy's exit status (the
// folder's programs are ended afterwards). In the copy it returns false.
bool launchInProgramFolder(int argc, char *argv[], const char *testName, int *status);

// The demo world with the machine a member of Office that is not connected,
// so that the connection button sends the connect request at once.
QJsonObject worldWithOfficeIdle();

} // namespace WindowE2e

// What one window starts with. Defaults: the product's waits and start-up
// checks, the demo machine, the stand-in engine with its own defaults.
struct WindowE2eSetup {
    QString clientId = QLatin1String(WindowE2e::kOwnMac);
    MainWindow::Options options;
    // sim.json members laid over the harness's (world, port 0, a safety end).
    QJsonObject engineKnobs;
    // Settings-store values written before the window starts, over the
    // harness's (seed_server = the test cloud, client_id, lanidx = 1).
    QVariantMap settings;
    // Whether openWindow() waits for the login page and the daemon.
    bool waitUntilReady = true;
    // Set: the engine folder gets none of the harness's knobs; this runs
    // instead, with the window's data home (its XDG_DATA_HOME), once the
    // settings above are written and before the window starts (the demo's
    // own set-up). False stops the window's start.
    std::function<bool(const QString &dataHome)> prepare;
};

class WindowE2eRig
{
public:
    WindowE2eRig();
    ~WindowE2eRig();
    WindowE2eRig(const WindowE2eRig &) = delete;
    WindowE2eRig &operator=(const WindowE2eRig &) = delete;

    // In the copy: the process view, the folder's installation settings and
    // the test cloud with the demo world.
    bool start(QString *error);

    TestCloudFixture &cloud() { return *m_cloud; }
    // The program folder (this program runs from it as Zelqnet).
    QString programFolder() const;
    QString scratch() const;

    // A new window (the previous one closed first). Null when it did not get
    // ready; lastError() says why.
    MainWindow *openWindow(const WindowE2eSetup &setup = WindowE2eSetup());
    // The window goes, then the folder's engines and daemons (its own daemon
    // ends with the window's connection anyway).
    void closeWindow();
    MainWindow *window() const { return m_window.get(); }
    QString lastError() const { return m_error; }

    // The window, by object name.
    template <typename T> T *widget(const char *objectName) const
    {
        return m_window ? m_window->findChild<T *>(QLatin1String(objectName)) : nullptr;
    }
    QString text(const char *labelObjectName) const;
    // Fills the login fields and presses Login.
    void signIn(const QString &user = QLatin1String(WindowE2e::kUser),
                const QString &password = QLatin1String(WindowE2e::kPassword));
    // Whether the window shows its group list page (signed in).
    bool showsGroups() const;
    bool showsLogin() const;
    bool showsGroupDetails() const;
    // The tiles in the order shown: their group ids and their tiles.
    QStringList tileIds() const;
    GroupItem *tile(const QString &groupId) const;
    // Clicks a tile; true when the detail page shows.
    bool openGroup(const QString &groupId);
    void pressConnectionButton();
    QString connectionBarText() const;
    // The device table as shown (proxy order): one row per device, its cells
    // joined by " | ".
    QStringList deviceRows() const;

    // What the window asked of the engine controller and the helper daemon:
    // "fun params" and the daemon lines, in order.
    QStringList engineRequests() const;
    QStringList windowDaemonLines() const;
    // The lines the engine controller sent the helper daemon (the engine's
    // launch line, its stop and kill lines, the pid-file access lines).
    QStringList controllerDaemonLines() const { return m_controllerLines; }
    // What the daemon ran through the shims ("chmod ...", "killall ...").
    QStringList daemonRan() const;
    // Daemons of the program folder now running.
    QList<qint64> daemonPids() const;

    // The window's engine configuration folder and the stand-in engine in it.
    // The client's own configuration folder.
    QString confDir() const;
    // The engine folder the daemon keeps for this user, where the engine runs
    // (its pid file, zelq.connect, the stand-in's knobs and logs).
    QString engineDir() const;
    QJsonObject engine(const QJsonObject &cmd) const;
    bool setEngineKnobs(const QJsonObject &knobs) const;
    // Every line the engine got from the controller.
    QStringList engineSaw() const;
    // The engine named by the pid file once it runs this folder's zelqd and
    // is not notPid; not ok after the bound.
    EngineSim::PidFile waitForEngine(qint64 notPid = 0, int timeoutMs = 30000) const;
    bool engineRuns(qint64 pid) const;

    // Cloud request paths in the order the cloud got them, and how many went
    // to one path.
    QStringList cloudPaths() const;
    int cloudSaw(const QString &path) const;
    QList<QJsonObject> cloudBodies(const QString &path) const;

    // With ZELQ_E2E_SHOTS naming a folder, shows the window and saves it
    // there as <name>.png for a person to look at (run under Xvfb).
    void screenshot(const QString &name) const;

    // Runs the event loop until pred holds, at most timeoutMs.
    template <typename Pred> static bool waitFor(Pred pred, int timeoutMs = 30000)
    {
        return QTest::qWaitFor(pred, timeoutMs);
    }

private:
    void killFolderPrograms();

    std::unique_ptr<TestCloudFixture> m_cloud;
    std::unique_ptr<ProcessMirror> m_mirror;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_engineSpy;
    std::unique_ptr<QSignalSpy> m_daemonSpy;
    QStringList m_controllerLines;
    QString m_dataHome;
    QString m_error;
    int m_windows = 0;
    qint64 m_parent = 0;
};

#define ZELQ_WINDOWE2E_MAIN(TestObject, testName)                                                                      \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        int status = 0;                                                                                                \
        if (WindowE2e::launchInProgramFolder(argc, argv, testName, &status))                                           \
            return status;                                                                                             \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return MachineSkip::exitStatus(QTest::qExec(&tc, argc, argv));                                                 \
    }

#include "machineskip.h"

#endif // WINDOWE2E_H
