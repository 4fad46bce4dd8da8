#include "app/qcoacoaapplication.h"
#include "app/singleinstanceguard.h"
#include "core/installsettings.h"
#include "core/simpleqtlogger.h"
#include "ui/window/mainwindow.h"

int main(int argc, char *argv[])
{
    qputenv("QT_MAC_WANTS_LAYER", "1");
    // Both must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setSetuidAllowed(true);

    QCoaCoaApplication app(argc, argv);

    // The logger exists before anything that logs. The file is opened now but
    // written only once the preferences switch the file log on.
    simpleqtlogger::setUpClientLogger(&app);

    // A broken installation shows in the log before anything relies on it.
    InstallSettings::logProblems();

    // Every network access of the process trusts the installation's CA files;
    // the TLS set-up waits for the first access, but a file that cannot be
    // read shows now.
    if (!InstallSettings::caFilesReadable())
        QTLOG_WARNING(QStringLiteral("Cannot read every CA file named in %1").arg(InstallSettings::filePath()));

    // Before any window exists.
    SingleInstanceGuard instanceGuard;
    if (instanceGuard.anotherInstanceRuns())
        return SingleInstanceGuard::showAlreadyRunning();

    MainWindow mainWindow;
    mainWindow.show();
    return app.exec();
}
