// The client as its entry builds it (application object, logger, the
// entry's installation checks and single-instance guard, main window with the
// product's services and waits), reporting when the launch page was first
// painted and when the login page shows, then its peak memory. The engine programs are the build's; every administrator prompt is
// declined, so no helper daemon starts.
#include "startupprobe.h"
#include "testenv.h"

#include "app/qcoacoaapplication.h"
#include "app/singleinstanceguard.h"
#include "core/installsettings.h"
#include "core/simpleqtlogger.h"
#include "ui/window/mainwindow.h"

#include <QStackedWidget>
#include <QTimer>

#include <cstdlib>

namespace {

class PaintWatch : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            StartupProbe::report("launch_painted");
            watched->removeEventFilter(this);
        }
        return false;
    }
    bool painted = false;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_MAC_WANTS_LAYER", "1");
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setSetuidAllowed(true);
    QCoaCoaApplication app(argc, argv);
    InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini"));
    simpleqtlogger::setUpClientLogger(&app);

    // What the program's entry does before its window, in its order.
    InstallSettings::logProblems();
    if (!InstallSettings::caFilesReadable())
        QTLOG_WARNING(QStringLiteral("Cannot read every CA file named in %1").arg(InstallSettings::filePath()));
    // The guard runs as the entry's does, but on names of the benchmark's
    // own: with the client's names a run would refuse a client started beside
    // it (or be refused by one) and measure the refusal instead. The runs
    // follow one another; each clears the marker the one before left, as a
    // client does after a quit.
    const QString own = QStringLiteral("-bench");
    SingleInstanceGuard instanceGuard(QLatin1String(SingleInstanceGuard::SEMAPHORE_KEY) + own,
                                      QLatin1String(SingleInstanceGuard::MARKER_KEY) + own);
    if (instanceGuard.anotherInstanceRuns()) {
        std::printf("failed another_instance\n");
        std::fflush(stdout);
        return 1;
    }

    MainWindow::Options options;
    options.programFolder = TestEnv::binDir();
    MainWindow window(nullptr, options);

    auto *launch = window.findChild<QWidget *>(QStringLiteral("frm_bg"));
    PaintWatch watch;
    launch->installEventFilter(&watch);
    auto *pages = window.findChild<QStackedWidget *>(QStringLiteral("launchStackedWidget"));
    QObject::connect(pages, &QStackedWidget::currentChanged, [&](int index) {
        if (index != 1)
            return;
        StartupProbe::report("login_shown");
        QTimer::singleShot(0, [] {
            StartupProbe::reportPeak();
            std::_Exit(0);
        });
    });
    QTimer::singleShot(20000, [] {
        std::printf("timeout\n");
        std::fflush(stdout);
        std::_Exit(1);
    });
    return app.exec();
}
