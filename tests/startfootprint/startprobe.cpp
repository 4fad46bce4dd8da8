// The client's window started as the benchmark's start-up client starts it
// (application object, logger, main window with the product's services and
// waits; every administrator prompt declined), in a process of its own that
// links only what the client links. When the login page shows it reports
// which of the libraries in question the process has mapped, one line each,
// "<library> 0|1", then "login", and ends. The program entry's installation
// check is left out, as in the benchmark: with update keys configured it
// checks them, through the crypto module, before the window exists.

#include "app/qcoacoaapplication.h"
#include "core/installsettings.h"
#include "core/simpleqtlogger.h"
#include "ui/window/mainwindow.h"

#include <QFile>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoaCoaApplication app(argc, argv);
    const QString bin = QStringLiteral(ZELQ_BIN_DIR);
    InstallSettings::setFilePath(bin + QStringLiteral("/installation.ini"));
    simpleqtlogger::setUpClientLogger(&app);

    MainWindow::Options options;
    options.programFolder = bin;
    MainWindow window(nullptr, options);
    auto *pages = window.findChild<QStackedWidget *>(QStringLiteral("launchStackedWidget"));
    if (!pages)
        return 2;
    QObject::connect(pages, &QStackedWidget::currentChanged, [](int index) {
        if (index != 1)
            return;
        QFile maps(QStringLiteral("/proc/self/maps"));
        const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
        for (const char *library : {"libcrypto.so", "libzelqcrypto.so", "libssl.so"})
            std::printf("%s %d\n", library, mapped.contains(library) ? 1 : 0);
        std::printf("login\n");
        std::fflush(stdout);
        std::_Exit(0);
    });
    QTimer::singleShot(60000, [] {
        std::printf("timeout\n");
        std::fflush(stdout);
        std::_Exit(1);
    });
    return app.exec();
}
