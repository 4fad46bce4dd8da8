#include "installsettings.h"
#include "qutils.h"
#include "simpleqtlogger.h"
#include "singleinstanceguard.h"

#include <QApplication>
#include <QWidget>

// The client's application object.
using ZelqApplication = QApplication;

int main(int argc, char *argv[])
{
    qputenv("QT_MAC_WANTS_LAYER", "1");
    // Both must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setSetuidAllowed(true);

    ZelqApplication app(argc, argv);

    // The logger exists before anything that logs. The file is opened now but
    // written only once the preferences switch the file log on.
    using namespace simpleqtlogger;
    ENABLE_LOG_SINK_FILE = false;
    ENABLE_LOG_SINK_CONSOLE = true;
    ENABLE_LOG_SINK_QDEBUG = false;
    ENABLE_LOG_SINK_SIGNAL = false;
    ENABLE_FUNCTION_STACK_TRACE = true;
    ENABLE_CONSOLE_COLOR = true;
    ENABLE_CONSOLE_TRIMMED = true;
    ENABLE_CONSOLE_LOG_FILE_STATE = true;
    ENABLE_LOG_LEVELS.logLevel_DEBUG = true;
    ENABLE_LOG_LEVELS.logLevel_FUNCTION = true;

    SimpleQtLogger *simpleLogger = SimpleQtLogger::createInstance(&app);
    EnableLogLevels withoutFunction = ENABLE_LOG_LEVELS;
    withoutFunction.logLevel_FUNCTION = false;
    simpleLogger->setLogLevels_file(ENABLE_LOG_LEVELS);
    simpleLogger->setLogFileName(QUtils::getUserDataDir() + QStringLiteral("/Zelqnet.log"), 20971520, 0);
    simpleLogger->setLogLevels_console(withoutFunction);
    simpleLogger->setLogLevels_qDebug(ENABLE_LOG_LEVELS);
    simpleLogger->setLogLevels_signal(ENABLE_LOG_LEVELS);
    simpleLogger->setLogLevels_syslog(withoutFunction);

    // Every network access of the process trusts the installation's CA files.
    if (!InstallSettings::applyTlsTrust())
        QTLOG_WARNING(QStringLiteral("Cannot read every CA file named in %1").arg(InstallSettings::filePath()));

    // Before any window exists.
    SingleInstanceGuard instanceGuard;
    if (instanceGuard.anotherInstanceRuns())
        return SingleInstanceGuard::showAlreadyRunning();

    QWidget mainWindow;
    mainWindow.setObjectName(QStringLiteral("MainWindow"));
    mainWindow.setFixedSize(780, 520);
    mainWindow.show();
    return app.exec();
}
