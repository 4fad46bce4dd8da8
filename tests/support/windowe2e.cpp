/*
 * Runs window tests against a real program folder, in two processes. The first, in
 * launchInProgramFolder(), installs the test executable there under the client's name, prepares
 * the environment, starts that copy and passes on its exit code. Inside the copy a WindowE2eRig is
 * started once with start(), which brings up the test cloud, and then opens one window at a time
 * with openWindow(). The other methods click in that window or read what window, daemon, engine
 * and cloud have done. Processes are recognised by the path of their executable in /proc, which is
 * also how leftovers are found and killed.
 */
#include "windowe2e.h"

#include "daemontestfolder.h"
#include "processmirror.h"
#include "testenv.h"

#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "engine/daemonclient.h"
#include "engine/zelqcontrol.h"
#include "ui/tables/groupitem.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

// The file name tells the two processes apart: a process running under it is the copy, any other
// the launcher.
const char kZelqnet[] = "Zelqnet";

// Resolved by the kernel rather than taken from argv[0], so it holds whatever the working
// directory or the way of starting.
QString selfPath()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// The copy's program folder and the scratch folder above it.
QString folderOfSelf()
{
    return QFileInfo(selfPath()).path();
}

// Launcher and copy both derive the log's place from the scratch folder: the launcher hands it to
// the shims, daemonRan() reads it back in the copy.
QString shimLogOf(const QString &scratch)
{
    return scratch + QStringLiteral("/shims.log");
}

// Processes whose executable lies in folder.
QList<qint64> programsIn(const QString &folder)
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        // Entries of /proc that are not numbers are no processes. The calling process is left out,
        // so a caller that kills the whole list does not end itself.
        if (!ok || pid == ::getpid())
            continue;
        // The folder must match exactly, so a program in a subfolder does not count. A process
        // that has ended meanwhile has no readable link and drops out.
        if (QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(e))).path() == folder)
            pids << pid;
    }
    return pids;
}

// Kills them and waits, bounded, until they are gone.
void killAllIn(const QString &folder, const QStringList &except = {})
{
    // Reads /proc anew at each call, which lets the wait below notice the processes disappearing.
    const auto targets = [&] {
        QList<qint64> out;
        for (qint64 pid : programsIn(folder)) {
            const QString name = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
            if (!except.contains(name))
                out << pid;
        }
        return out;
    };
    for (qint64 pid : targets())
        ::kill(pid_t(pid), SIGKILL);
    // At most 500 rounds of 10 ms, about five seconds; after that it returns even if something is
    // still there.
    for (int i = 0; i < 500 && !targets().isEmpty(); ++i)
        ::usleep(10000);
}

} // namespace

namespace WindowE2e {

// Returns false in the copy, which is then to go on with its tests, and true in the launcher,
// where *status holds the result whether the copy ran or the preparation failed.
bool launchInProgramFolder(int argc, char *argv[], const char *testName, int *status)
{
    const QString self = selfPath();
    if (QFileInfo(self).fileName() == QLatin1String(kZelqnet))
        return false;

    // Comes after the check above, so the copy reaches its own code with no application object
    // made yet. QProcess needs no more than this one.
    QCoreApplication app(argc, argv);
    const auto fail = [status](const char *why) {
        std::fprintf(stderr, "window harness: %s\n", why);
        *status = 1;
        return true;
    };
    // Has to live until the copy has ended, since the copy runs from this folder and works in its
    // scratch folder.
    DaemonTestFolder folder(QString::fromLatin1(testName));
    if (!folder.isValid() || !folder.install(self, QLatin1String(kZelqnet)))
        return fail("cannot prepare the program folder");
    if (!folder.writeInstallation(
            {{QStringLiteral("admin_prompt"), folder.file(QStringLiteral("zelq-adminprompt"))},
             {QStringLiteral("ca_files"), TestCloudFixture::testCaDir() + QStringLiteral("/ca.pem")}}))
        return fail("cannot write installation.ini");
    const QString shims = folder.scratch() + QStringLiteral("/shims");
    if (!folder.writeCommandShims(shims, shimLogOf(folder.scratch())))
        return fail("cannot write the command shims");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The shims stand first in PATH, so a command started by its bare name finds the shim before
    // the system's program.
    env.insert(QStringLiteral("PATH"), shims + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    // A platform chosen by the caller is kept; offscreen is only the fallback, so the tests run
    // without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")));
    // The prompt stand-in accepts at once and says what it ran.
    env.insert(QStringLiteral("ZELQ_ADMINPROMPT_LOG"), folder.scratch() + QStringLiteral("/prompt.log"));
    env.insert(QStringLiteral("ZELQ_ADMINPROMPT_MODE"), QStringLiteral("accept"));
    // The stand-in tool the client runs takes its world from the knobs in the
    // engine folder, which the window's rig writes.
    env.insert(QStringLiteral("ZELQ_STANDIN_SIM"), folder.engineFolder(::getuid()) + QStringLiteral("/sim.json"));
    env.insert(QStringLiteral("ZELQ_ADMINPROMPT_DELAY_MS"), QStringLiteral("0"));

    QProcess copy;
    copy.setProcessEnvironment(env);
    // The copy writes straight to the launcher's output and error streams, so its test results
    // appear as if the launcher had produced them.
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    copy.setInputChannelMode(QProcess::ForwardedInputChannel);
    copy.setWorkingDirectory(folder.scratch());
    QStringList args;
    // Starts at 1 because the program name is given to start() separately. Test names and options
    // on the command line thus reach the copy.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    copy.start(folder.file(QLatin1String(kZelqnet)), args);
    if (!copy.waitForStarted(30000))
        return fail("the copy did not start");
    // No time limit here: a long test run is not cut short by the launcher.
    copy.waitForFinished(-1);
    // An exit code means something only after a normal exit, so a crash is turned into status 1.
    if (copy.exitStatus() == QProcess::NormalExit) {
        *status = copy.exitCode();
    } else {
        std::fprintf(stderr, "window harness: the copy ended by a signal\n");
        *status = 1;
    }
    // Whatever the copy left running (engines, daemons) ends with it.
    killAllIn(folder.path());
    return true;
}

// Takes the demo world and sets clientStatus to 1 for the first member of the first group. Qt's
// JSON values are copies, so the change has to be written back at every level, from member to
// members, group, groups and world; leaving out one step would lose it.
QJsonObject worldWithOfficeIdle()
{
    QJsonObject world = TestCloudFixture::demoWorld();
    QJsonArray groups = world.value(QStringLiteral("groups")).toArray();
    QJsonObject office = groups.at(0).toObject();
    QJsonArray members = office.value(QStringLiteral("members")).toArray();
    QJsonObject own = members.at(0).toObject();
    own.insert(QStringLiteral("clientStatus"), 1);
    members.replace(0, own);
    office.insert(QStringLiteral("members"), members);
    groups.replace(0, office);
    world.insert(QStringLiteral("groups"), groups);
    return world;
}

} // namespace WindowE2e

WindowE2eRig::WindowE2eRig() = default;

// The window and the programs it started go first, while the cloud they talk to is still there.
// Also fine for a rig that was not started, as each step copes with an empty pointer.
WindowE2eRig::~WindowE2eRig()
{
    closeWindow();
    if (m_mirror)
        m_mirror->stop();
    m_cloud.reset();
}

QString WindowE2eRig::programFolder() const
{
    return folderOfSelf();
}

// The program folder lies directly in the scratch folder, so its parent is the folder the launcher
// worked with.
QString WindowE2eRig::scratch() const
{
    return QFileInfo(programFolder()).path();
}

// To be called once, with the application object in place and before openWindow(), which takes the
// server address from the cloud made here. On failure the reason goes to *error if that is given.
bool WindowE2eRig::start(QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Run from another place, programFolder() would be the folder of the test executable itself,
    // and killFolderPrograms() would hit whatever runs there.
    if (QFileInfo(selfPath()).fileName() != QLatin1String(kZelqnet))
        return fail(QStringLiteral("not running as a program folder's Zelqnet"));

    // The launcher waits for this process; should it go (CTest's time-out),
    // this copy goes too rather than keep engines and daemons running.
    m_parent = ::getppid();
    auto *watch = new QTimer(qApp);
    QObject::connect(watch, &QTimer::timeout, [this] {
        // When the launcher dies the kernel gives this process a new parent, so a changed parent
        // id is the sign. _exit() runs no destructors, hence the kill before it.
        if (::getppid() != m_parent) {
            killAllIn(programFolder(), {QLatin1String(kZelqnet)});
            ::_exit(1);
        }
    });
    // The check needs a running event loop; the test's own waits provide it.
    watch->start(500);

    m_mirror = std::make_unique<ProcessMirror>(scratch() + QStringLiteral("/processes"), programFolder());
    m_mirror->start();

    m_cloud = std::make_unique<TestCloudFixture>(QStringLiteral("windowe2e-cloud"));
    QString cloudError;
    if (!m_cloud->start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, &cloudError))
        return fail(QStringLiteral("test cloud: ") + cloudError);
    // The client reads the installation of its own folder, which trusts the
    // test CA and names the prompt stand-in.
    InstallSettings::setFilePath(programFolder() + QStringLiteral("/installation.ini"));
    if (!InstallSettings::applyTlsTrust())
        return fail(QStringLiteral("the folder's CA files"));
    return true;
}

// The rig owns the window: the pointer is good until the next openWindow() or closeWindow(). On
// failure it returns null with the reason in m_error; if a wait at the end timed out, the window
// itself stays until it is closed.
MainWindow *WindowE2eRig::openWindow(const WindowE2eSetup &setup)
{
    closeWindow();
    m_error.clear();
    ++m_windows;
    // Numbered per window (data-1, data-2), so no window reads settings stored by an earlier one.
    // The variable must be set before ClientConfig and the window are created.
    m_dataHome = scratch() + QStringLiteral("/data-%1").arg(m_windows);
    QDir(m_dataHome).removeRecursively();
    QDir().mkpath(m_dataHome);
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));

    {
        QVariantMap settings{{QStringLiteral("seed_server"), m_cloud->hostAndPort()},
                             {QStringLiteral("client_id"), setup.clientId},
                             {QStringLiteral("lanidx"), 1}};
        // Inserted after the defaults, so a setting of the same name in the set-up replaces the
        // default.
        for (auto it = setup.settings.cbegin(); it != setup.settings.cend(); ++it)
            settings.insert(it.key(), it.value());
        ClientConfig config;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            config.setConfig(it.key(), it.value());
    }

    // The engine's knobs are in place before anything starts it, in the
    // engine folder the daemon keeps for this user (root's, as the daemon
    // makes it).
    QDir().mkpath(confDir());
    // Each window starts as a new machine would: the engine folder of an
    // earlier window (its zelq.connect above all) does not carry over.
    QDir(engineDir()).removeRecursively();
    QDir().mkpath(engineDir() + QStringLiteral("/hosts"));
    // This is mode 0755: the owner may write, everybody else may only read and enter.
    QFile::setPermissions(engineDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    // A prepare function takes over the whole set-up of the engine. In that case engineKnobs is
    // not used and no sim.json is written here.
    if (setup.prepare) {
        if (!setup.prepare(m_dataHome)) {
            m_error = QStringLiteral("the set-up before the window failed");
            return nullptr;
        }
    } else {
        // The stand-in's own settings of an earlier demo window go.
        QFile::remove(programFolder() + QStringLiteral("/standin.json"));
        QJsonObject knobs{{"port", 0}, {"world", m_cloud->stateFile()}, {"exitAfterMs", 300000}};
        // The set-up's knobs win over the three defaults: a port given there replaces the 0.
        for (auto it = setup.engineKnobs.constBegin(); it != setup.engineKnobs.constEnd(); ++it)
            knobs.insert(it.key(), it.value());
        if (!EngineSim::writeSimJson(engineDir(), knobs)) {
            m_error = QStringLiteral("sim.json");
            return nullptr;
        }
    }

    m_window = std::make_unique<MainWindow>(nullptr, setup.options);
    // Attached right after construction and before any event loop runs, so requests made by queued
    // start-up work are recorded. Signals emitted inside the constructor itself are not.
    m_engineSpy = std::make_unique<QSignalSpy>(m_window.get(), &MainWindow::sig_zelqRequst);
    m_daemonSpy = std::make_unique<QSignalSpy>(m_window.get(), &MainWindow::sig_daemonRequest);
    m_controllerLines.clear();
    // Queued into this thread: the controller emits on its own.
    QObject::connect(ZelqControl::msSingleton, &ZelqControl::sig_daemonRequest, m_window.get(),
                     [this](const QString &line) { m_controllerLines << line; });
    // Without the wait the caller gets the window while its start-up checks are still to come, for
    // tests about those checks.
    if (!setup.waitUntilReady)
        return m_window.get();
    if (!waitFor([this] { return showsLogin(); }, 30000)) {
        m_error = QStringLiteral("the start-up checks did not reach the login page");
        return nullptr;
    }
    // The login page can show before the daemon connection stands, so this is waited for
    // separately, with its own 30 seconds.
    if (!waitFor([] { return DaemonClient::msSingleton && DaemonClient::msSingleton->isConnected(); }, 30000)) {
        m_error = QStringLiteral("the daemon client did not connect");
        return nullptr;
    }
    return m_window.get();
}

// Spies go before the window they watch, and the programs are killed last, once no window is left
// to start them again. Without a window nothing happens at all, not even the kill.
void WindowE2eRig::closeWindow()
{
    if (!m_window)
        return;
    m_engineSpy.reset();
    m_daemonSpy.reset();
    m_window.reset();
    killFolderPrograms();
}

void WindowE2eRig::killFolderPrograms()
{
    // The exception by name also spares other client processes from this folder, beyond the
    // calling one that programsIn() leaves out anyway.
    killAllIn(programFolder(), {QLatin1String(kZelqnet)});
}

// Tries label, button and line edit in turn under the same object name. A widget that does not
// exist gives an empty string, just like one without text.
QString WindowE2eRig::text(const char *labelObjectName) const
{
    if (auto *label = widget<QLabel>(labelObjectName))
        return label->text();
    if (auto *button = widget<QAbstractButton>(labelObjectName))
        return button->text();
    if (auto *edit = widget<QLineEdit>(labelObjectName))
        return edit->text();
    return QString();
}

// Needs an open window that has these widgets, since the pointers are used unchecked. It only
// clicks; the caller waits for the outcome, for instance with showsGroups().
void WindowE2eRig::signIn(const QString &user, const QString &password)
{
    widget<QLineEdit>("edit_user")->setText(user);
    widget<QLineEdit>("edit_password")->setText(password);
    QTest::mouseClick(widget<QPushButton>("btn_login"), Qt::LeftButton);
}

namespace {

// False without a window, so the shows functions may be called at any time, also as a wait
// condition.
bool pageShown(const MainWindow *window, const char *stack, const char *page)
{
    if (!window)
        return false;
    auto *s = window->findChild<QStackedWidget *>(QLatin1String(stack));
    return s && s->currentWidget() && s->currentWidget()->objectName() == QLatin1String(page);
}

} // namespace

// The stacks are nested, so both have to stand on the right page: the inner one keeps its current
// page even while the outer one shows something else.
bool WindowE2eRig::showsGroups() const
{
    return pageShown(m_window.get(), "launchStackedWidget", "mainPage") &&
           pageShown(m_window.get(), "loginStackWidget", "groupListPage");
}

bool WindowE2eRig::showsLogin() const
{
    return pageShown(m_window.get(), "launchStackedWidget", "mainPage") &&
           pageShown(m_window.get(), "loginStackWidget", "loginPage");
}

bool WindowE2eRig::showsGroupDetails() const
{
    // Asks for the group list first, since the details page may still be current in its stack
    // after the outer pages have changed.
    return showsGroups() && pageShown(m_window.get(), "groupStackedWidget", "groupDetailPage");
}

namespace {

// The tiles in the order of the group grid.
QList<GroupItem *> tilesOf(const QWidget *content)
{
    QList<GroupItem *> tiles;
    auto *grid = content ? qobject_cast<QGridLayout *>(content->layout()) : nullptr;
    // Follows the order in which the layout holds its items. Spacers and other widgets are passed
    // over, and a missing widget or another kind of layout gives an empty list.
    for (int i = 0; grid && i < grid->count(); ++i)
        if (auto *t = qobject_cast<GroupItem *>(grid->itemAt(i)->widget()))
            tiles << t;
    return tiles;
}

QString groupIdOf(const GroupItem *tile)
{
    // Goes through QVariant so that an id stored as a number becomes text too: 12 gives "12",
    // where QJsonValue's own toString() would give an empty string.
    return tile->getGroupData().value(QStringLiteral("id")).toVariant().toString();
}

} // namespace

QStringList WindowE2eRig::tileIds() const
{
    QStringList ids;
    for (const GroupItem *t : tilesOf(widget<QWidget>("scrollAreaContent")))
        ids << groupIdOf(t);
    return ids;
}

GroupItem *WindowE2eRig::tile(const QString &groupId) const
{
    for (GroupItem *t : tilesOf(widget<QWidget>("scrollAreaContent")))
        if (groupIdOf(t) == groupId)
            return t;
    return nullptr;
}

// Looks at the page directly after the click, without waiting. False means either that no tile has
// this id or that the page had not changed by then.
bool WindowE2eRig::openGroup(const QString &groupId)
{
    GroupItem *t = tile(groupId);
    if (!t)
        return false;
    QTest::mouseClick(t, Qt::LeftButton);
    return showsGroupDetails();
}

void WindowE2eRig::pressConnectionButton()
{
    QTest::mouseClick(widget<QPushButton>("btn_connectionStatus"), Qt::LeftButton);
}

QString WindowE2eRig::connectionBarText() const
{
    return text("lab_connectState");
}

// Reads the model rather than the view, so hidden rows and columns are included. A row of three
// cells reads "a | b | c".
QStringList WindowE2eRig::deviceRows() const
{
    QStringList rows;
    auto *view = widget<QTableView>("tableView");
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model)
        return rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// Does nothing unless ZELQ_E2E_SHOTS names a folder. The window is shown and given 300 ms of event
// loop first, so that layout and painting are done before the grab.
void WindowE2eRig::screenshot(const QString &name) const
{
    const QString dir = qEnvironmentVariable("ZELQ_E2E_SHOTS");
    if (dir.isEmpty() || !m_window)
        return;
    QDir().mkpath(dir);
    m_window->show();
    QTest::qWait(300);
    m_window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QStringList WindowE2eRig::engineRequests() const
{
    QStringList out;
    if (!m_engineSpy)
        return out;
    for (const QList<QVariant> &args : *m_engineSpy) {
        // value() gives an empty variant when the signal carried no second argument, so such a
        // request is listed by its name alone, without a trailing blank.
        const QString params = args.value(1).toString();
        out << (params.isEmpty() ? args.value(0).toString() : args.value(0).toString() + QLatin1Char(' ') + params);
    }
    return out;
}

// Only what the window itself asked for; lines from the controller are gathered separately in
// m_controllerLines.
QStringList WindowE2eRig::windowDaemonLines() const
{
    QStringList out;
    if (m_daemonSpy)
        for (const QList<QVariant> &args : *m_daemonSpy)
            out << args.value(0).toString();
    return out;
}

QStringList WindowE2eRig::daemonRan() const
{
    return DaemonTestFolder::shimRecords(shimLogOf(scratch()));
}

QList<qint64> WindowE2eRig::daemonPids() const
{
    return DaemonTest::pidsRunning(programFolder() + QStringLiteral("/ZelqDaemon"));
}

// Depends on the data folder of the current window, so it is meaningful only after openWindow()
// has set it.
QString WindowE2eRig::confDir() const
{
    return m_dataHome + QStringLiteral("/Zelqnet/zelq");
}

QString WindowE2eRig::engineDir() const
{
    return ZelqControl::engineFolder();
}

QJsonObject WindowE2eRig::engine(const QJsonObject &cmd) const
{
    return EngineSim::command(engineDir(), cmd);
}

bool WindowE2eRig::setEngineKnobs(const QJsonObject &knobs) const
{
    // A reply without "ok" counts as false, the same as a refusal.
    return engine(QJsonObject{{"cmd", "set"}, {"knobs", knobs}}).value(QLatin1String("ok")).toBool();
}

QStringList WindowE2eRig::engineSaw() const
{
    return EngineSim::requests(engineDir());
}

// notPid is the process id of an engine known from before, so after a restart its old pid file is
// not taken for the new engine. The executable is compared as well, because a stale file may name
// a process id that is gone or belongs to another program.
EngineSim::PidFile WindowE2eRig::waitForEngine(qint64 notPid, int timeoutMs) const
{
    EngineSim::PidFile pid;
    const QString engine = programFolder() + QStringLiteral("/zelqd");
    // After a time-out the returned file is not ok, whatever it holds.
    const bool runs = waitFor(
        [&] {
            pid = EngineSim::readPidFile(engineDir() + QStringLiteral("/zelq.pid"));
            return pid.ok && pid.pid != notPid &&
                   QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid.pid)) == engine;
        },
        timeoutMs);
    if (!runs)
        pid.ok = false;
    return pid;
}

bool WindowE2eRig::engineRuns(qint64 pid) const
{
    // The same comparison by executable: a process id reused by some other program does not count
    // as the engine running.
    return pid > 0 &&
           QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == programFolder() + QStringLiteral("/zelqd");
}

// Needs a started rig, like the other cloud queries below, since they use the cloud without
// checking for it.
QStringList WindowE2eRig::cloudPaths() const
{
    QStringList paths;
    for (const TestCloudRequest &r : m_cloud->cloud().requests())
        paths << r.path;
    return paths;
}

int WindowE2eRig::cloudSaw(const QString &path) const
{
    return m_cloud->cloud().requestsTo(path).size();
}

QList<QJsonObject> WindowE2eRig::cloudBodies(const QString &path) const
{
    QList<QJsonObject> out;
    for (const TestCloudRequest &r : m_cloud->cloud().requestsTo(path))
        out << r.json();
    return out;
}
