// The client started as its entry starts it (application object, logger,
// the installation checks and the single-instance guard, main window with
// the product's services and waits; every administrator prompt declined), in
// a process of its own that links only what the client links. When the login
// page shows it reports which of the libraries in question the process has
// mapped, one line each, "<library> 0|1", then "login", and ends.

#include "app/qcoacoaapplication.h"
#include "app/singleinstanceguard.h"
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
    QCoreApplication::setSetuidAllowed(true);
    QCoaCoaApplication app(argc, argv);
    const QString bin = QStringLiteral(ZELQ_BIN_DIR);
    InstallSettings::setFilePath(bin + QStringLiteral("/installation.ini"));
    simpleqtlogger::setUpClientLogger(&app);

    // What the program's entry does before its window, in its order.
    InstallSettings::logProblems();
    if (!InstallSettings::caFilesReadable())
        QTLOG_WARNING(QStringLiteral("Cannot read every CA file named in %1").arg(InstallSettings::filePath()));
    // The guard on names of the probe's own: with the client's names the
    // probe would refuse a client that another test starts beside it. The
    // test's probes run one after the other; each clears the marker the one
    // before left, as a client does after a quit.
    const QString own = QStringLiteral("-startprobe");
    SingleInstanceGuard instanceGuard(QLatin1String(SingleInstanceGuard::SEMAPHORE_KEY) + own,
                                      QLatin1String(SingleInstanceGuard::MARKER_KEY) + own);
    if (instanceGuard.anotherInstanceRuns())
        return 3;

    MainWindow::Options options;
    options.programFolder = bin;
    MainWindow window(nullptr, options);
    auto *pages = window.findChild<QStackedWidget *>(QStringLiteral("launchStackedWidget"));
    if (!pages)
        return 2;
    // A first start makes the engine's key pair in the background; when the
    // probe is given their folder it ends only once the pair is whole, as a
    // client that is not quit would have it (the public key is written last).
    const QString keys = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto keysWhole = [keys] {
        if (keys.isEmpty())
            return true;
        QFile pub(keys + QStringLiteral("/rsa_key.pub"));
        return QFile::exists(keys + QStringLiteral("/rsa_key.priv")) && pub.open(QIODevice::ReadOnly) &&
               pub.readAll().endsWith("-----END RSA PUBLIC KEY-----\n");
    };
    QObject::connect(pages, &QStackedWidget::currentChanged, [keysWhole](int index) {
        if (index != 1)
            return;
        QFile maps(QStringLiteral("/proc/self/maps"));
        const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
        for (const char *library : {"libcrypto.so", "libzelqcrypto.so", "libssl.so"})
            std::printf("%s %d\n", library, mapped.contains(library) ? 1 : 0);
        std::fflush(stdout);
        auto *wait = new QTimer;
        QObject::connect(wait, &QTimer::timeout, [keysWhole] {
            if (!keysWhole())
                return;
            std::printf("login\n");
            std::fflush(stdout);
            std::_Exit(0);
        });
        wait->start(20);
    });
    QTimer::singleShot(60000, [] {
        std::printf("timeout\n");
        std::fflush(stdout);
        std::_Exit(1);
    });
    return app.exec();
}
