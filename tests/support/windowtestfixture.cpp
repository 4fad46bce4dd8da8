/*
 * Builds window options from one shared base and prepares what a real window reads as it starts:
 * the data folder, the settings file and the process table. The static helpers work without an
 * object; an object adds a name and the test cloud. startCloud() isolates first and stores the
 * cloud's address last, so a window that should talk to the cloud is opened after it. The readers
 * of the request log dereference the cloud, so they need a startCloud() before them and no
 * stopCloud() in between.
 */
#include "windowtestfixture.h"

#include "core/clientconfig.h"
#include "core/platform.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

MainWindow::Options WindowTestFixture::engineQuickOptions()
{
    MainWindow::Options options;
    options.startupChecks = false;
    options.programFolder = TestEnv::binDir();
    options.engineTimings.startSettleMs = 10;
    options.engineTimings.pidFileWaitMs = 200;
    options.engineTimings.checkIntervalMs = 50;
    options.engineTimings.stopCheckMs = 50;
    options.engineTimings.connectWaitMs = 200;
    options.engineTimings.answerWaitMs = 500;
    return options;
}

MainWindow::Options WindowTestFixture::quickOptions(bool startupChecks)
{
    MainWindow::Options options = engineQuickOptions();
    options.startupChecks = startupChecks;
    options.diagnosisStepPauseMs = 20;
    options.engineTimings.versionWaitMs = 2000;
    return options;
}

MainWindow::Options WindowTestFixture::playedRoadOptions()
{
    MainWindow::Options options = engineQuickOptions();
    options.road.connectCheckMs = 60000; // driven by hand
    options.road.connectCheckUpMs = 60000;
    options.road.trafficMs = 60000;
    options.road.keyReportRetryMs = 20;
    options.road.engineRetryMs = 50;
    options.road.syncConnectMs = 50;
    options.road.startRefreshMs = 60000;
    options.road.waitingTimeoutMs = 60000;
    return options;
}

// The environment is read on each call, so the path follows XDG_DATA_HOME when isolate() or a test
// moves the data folder.
QString WindowTestFixture::settingsFile()
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Zelqnet/vpnclient.ini");
}

void WindowTestFixture::writeSettings(const QMap<QString, QVariant> &values)
{
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    QSettings ini(settingsFile(), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        ini.setValue(it.key(), it.value());
    ini.sync();
}

WindowTestFixture::WindowTestFixture(const QString &name) : m_name(name) {}

WindowTestFixture::~WindowTestFixture() = default;

void WindowTestFixture::isolate()
{
    TestEnv::isolateDataHome(m_name);
    qputenv("ZELQ_ADMINPROMPT_MODE", "cancel");
    showNoProcesses(m_name);
}

void WindowTestFixture::showNoProcesses(const QString &name)
{
    // The client's process checks go by program name, and other tests run
    // their daemons and engines beside this one: the window would take one of
    // those for its own and talk to it. It sees no process at all, as where
    // nothing of ours runs.
    Platform::setProcRoot(TestEnv::scratchDir(name + QStringLiteral("-no-processes")));
}

bool WindowTestFixture::startCloud(QString *error)
{
    // Comes before the ClientConfig below, so that the server address lands in this test's data
    // folder.
    isolate();
    m_cloud = std::make_unique<TestCloudFixture>(m_name);
    if (!m_cloud->start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, error))
        return false;
    ClientConfig config;
    config.setConfig(QStringLiteral("seed_server"), m_cloud->hostAndPort());
    return true;
}

int WindowTestFixture::cloudSaw(const QString &path) const
{
    return m_cloud->cloud().requestsTo(path).size();
}

QStringList WindowTestFixture::pathsAfter(int seq) const
{
    QStringList paths;
    // Strictly greater, so a number taken with lastSeq() before an action leaves out what came
    // earlier: after 2, a log of 1 to 4 gives the paths of 3 and 4.
    for (const TestCloudRequest &r : m_cloud->cloud().requests())
        if (r.seq > seq)
            paths.append(r.path);
    return paths;
}

int WindowTestFixture::lastSeq() const
{
    const auto all = m_cloud->cloud().requests();
    return all.isEmpty() ? 0 : all.last().seq;
}
