// A minimal client process for the signal tests: the application object, a
// main window, and stand-ins for the engine controller and the daemon client
// that write what they receive to standard output. With --controller the
// client's own engine controller takes the stand-in's place.
#include "appdoubles.h"
#include "core/clientconfig.h"
#include "app/qcoacoaapplication.h"

#include <QThread>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <unistd.h>

namespace {
// Raw writes: the quit path ends the process with _exit.
void say(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    const ssize_t n = ::write(1, bytes.constData(), size_t(bytes.size()));
    (void)n;
}
} // namespace

int main(int argc, char **argv)
{
    QCoaCoaApplication app(argc, argv);
    say(QStringLiteral("started"));

    ClientConfig config;
    // The order of the main window: the engine controller picks up the
    // daemon client.
    RecordingDaemon daemon;
    daemon.onCommand = [](const QString &cmd) { say(QStringLiteral("daemon: ") + cmd); };
    QThread engineThread;
    std::unique_ptr<ZelqControl> engine;
    if (app.arguments().contains(QStringLiteral("--controller"))) {
        engine = std::make_unique<ZelqControl>();
    } else {
        auto recording = std::make_unique<RecordingEngine>();
        recording->setReplyToStop(true);
        recording->onRequest = [](const QString &fun) { say(QStringLiteral("engine: ") + fun); };
        engine = std::move(recording);
    }
    engine->moveToThread(&engineThread);
    engineThread.start();

    QWidget window;
    window.setObjectName(QStringLiteral("MainWindow"));
    window.resize(320, 200);
    window.showMinimized();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (app.handlersInstalled()) {
            poll.stop();
            say(QStringLiteral("installed"));
        }
    });
    poll.start(20);

    const int status = app.exec();
    QMetaObject::invokeMethod(
        engine.get(), [&engine]() { engine.reset(); }, Qt::BlockingQueuedConnection);
    engineThread.quit();
    engineThread.wait();
    return status;
}
