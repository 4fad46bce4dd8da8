#include "app/qcoacoaapplication.h"

#include "app/platformfonts.h"

#include "engine/daemonclient.h"
#include "engine/quitwatchdog.h"
#include "engine/zelqcontrol.h"

#include <QDebug>
#include <QPointer>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

QCoaCoaApplication::ExitFunction &exitFunction()
{
    static QCoaCoaApplication::ExitFunction function;
    return function;
}

void endProcess(int status)
{
    if (exitFunction()) {
        exitFunction()(status);
        return;
    }
    // Console log lines still sitting in stdio buffers would be lost by _exit.
    std::fflush(nullptr);
    ::_exit(status);
}

// Self-pipe between the signal handler and the event loop: the handler only
// writes the signal number, everything else runs on the GUI thread.
int signalPipe[2] = {-1, -1};

extern "C" void forwardSignal(int signo)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    if (signalPipe[1] >= 0) {
        const ssize_t written = ::write(signalPipe[1], &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

void showMainWindow(QWidget *widget)
{
    widget->setWindowState(widget->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    widget->showNormal();
    widget->activateWindow();
}

} // namespace

// Receives the system's quit and reopen events and hands them to the
// application object. On Linux the events are SIGTERM and SIGUSR1.
class DockIconClickEventHandler : public QObject
{
public:
    explicit DockIconClickEventHandler(QObject *parent = nullptr) : QObject(parent) {}

    void handleDockClickEvent()
    {
        qDebug() << "------------------asdfsfda";
        if (macApplication)
            macApplication->dockIconClickEvent();
    }

    void handleDockClickReopenEvent()
    {
        if (macApplication)
            macApplication->dockIconClickReopenEvent();
    }

    // Registers the handler for both events, replacing whatever handled them
    // before. Safe to call more than once.
    bool install()
    {
        if (notifier)
            return true;
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            qWarning() << "cannot create the signal pipe:" << std::strerror(errno);
            signalPipe[0] = signalPipe[1] = -1;
            return false;
        }
        notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        QObject::connect(notifier, &QSocketNotifier::activated, this, [this]() { drainSignalPipe(); });

        struct sigaction action {
        };
        action.sa_handler = forwardSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGUSR1, &action, nullptr);
        return true;
    }

    bool installed() const { return notifier != nullptr; }

    QPointer<QCoaCoaApplication> macApplication;

private:
    void drainSignalPipe()
    {
        unsigned char bytes[32];
        for (;;) {
            const ssize_t n = ::read(signalPipe[0], bytes, sizeof bytes);
            if (n <= 0)
                return;
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] == SIGTERM)
                    handleDockClickEvent();
                else if (bytes[i] == SIGUSR1)
                    handleDockClickReopenEvent();
            }
        }
    }

    QSocketNotifier *notifier = nullptr;
};

class QCoaCoaApplication::Private
{
public:
    Private() : handler(std::make_unique<DockIconClickEventHandler>()) {}

    void setupCocoaEventHandler() { handler->install(); }

    // The pipe itself stays open after the handler is gone, so a late signal
    // still has somewhere harmless to write.
    std::unique_ptr<DockIconClickEventHandler> handler;
    QuitWatchdog *watchdog = nullptr;
};

QCoaCoaApplication::QCoaCoaApplication(int &argc, char **argv) : QApplication(argc, argv), d(new Private)
{
    // Before any widget exists, so every window is laid out in it.
    PlatformFonts::apply();
    d->handler->macApplication = this;
    d->watchdog = new QuitWatchdog(this);
    connect(d->watchdog, &QuitWatchdog::expired, this, &QCoaCoaApplication::finishQuit);
    QTimer::singleShot(500, this, SLOT(slot_InstallHandler()));
    quitRequested = false;
}

QCoaCoaApplication::~QCoaCoaApplication()
{
    d->handler->macApplication = nullptr;
    delete d;
}

QuitWatchdog *QCoaCoaApplication::quitWatchdog() const
{
    return d->watchdog;
}

void QCoaCoaApplication::setExitFunction(ExitFunction function)
{
    exitFunction() = std::move(function);
}

bool QCoaCoaApplication::handlersInstalled() const
{
    return d->handler->installed();
}

void QCoaCoaApplication::slot_InstallHandler()
{
    qDebug() << "setupCocoaEventHandler";
    d->handler->install();
}

void QCoaCoaApplication::dockIconClickEvent()
{
    qDebug() << "!!!!!!!!!";
    const QWidgetList widgets = topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("MainWindow"))
            showMainWindow(widget);
    }
    quitRequested = true;

    // Connected here and again at every further quit event: each quit adds a
    // connection, so a second quit before the reply sends "stop" once per
    // connection made so far.
    if (ZelqControl *control = ZelqControl::msSingleton) {
        connect(this, SIGNAL(sig_zelqRequst(QString, QVariant)), control, SLOT(slot_zelqRequest(QString, QVariant)));
        connect(control, SIGNAL(sig_tinc_data_return(QString, QVariant)), this,
                SLOT(slot_tinc_data_return(QString, QVariant)));
    }
    emit sig_zelqRequst(QStringLiteral("stop"), QVariant(QString()));
    if (DaemonClient *daemon = DaemonClient::msSingleton)
        connect(this, SIGNAL(sig_daemonRequest(QString)), daemon, SLOT(slot_deamonRequest(QString)));
    // A controller that never reports "stop" must not keep the client alive.
    if (ZelqControl::msSingleton)
        d->watchdog->arm(QStringLiteral("system quit"));
}

void QCoaCoaApplication::dockIconClickReopenEvent()
{
    const QWidgetList widgets = topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("MainWindow")) {
            showMainWindow(widget);
            break;
        }
    }
}

void QCoaCoaApplication::slot_tinc_data_return(const QString &fun, const QVariant &data)
{
    Q_UNUSED(data)
    // A "stop" without a quit request comes from a sign-out or a restart.
    if (fun != QLatin1String("stop") || !quitRequested)
        return;
    d->watchdog->stopReported();
    finishQuit();
}

void QCoaCoaApplication::finishQuit()
{
    emit sig_daemonRequest(QStringLiteral("zelq-stop daemon"));
    endProcess(0);
}

QList<QShortcut *> QCoaCoaApplication::shortcuts(QWidget *widget)
{
    QList<QShortcut *> result;
    if (!widget) {
        const QWidgetList widgets = topLevelWidgets();
        for (QWidget *topLevel : widgets)
            result += shortcuts(topLevel);
        return result;
    }
    // A recursive search already reaches the shortcuts of every descendant
    // widget; each one is listed once.
    const QList<QShortcut *> found = widget->findChildren<QShortcut *>();
    for (QShortcut *shortcut : found) {
        if (shortcut->context() == Qt::ApplicationShortcut)
            result.append(shortcut);
    }
    return result;
}

QList<QShortcut *> QCoaCoaApplication::activeShortcuts(const QKeySequence &seq, bool autoRepeat, QWidget *widget)
{
    QList<QShortcut *> result;
    const QList<QShortcut *> candidates = shortcuts(widget);
    for (QShortcut *shortcut : candidates) {
        if (shortcut->context() != Qt::ApplicationShortcut || !shortcut->isEnabled())
            continue;
        // What was typed so far may be the beginning of a longer chord.
        if (seq.matches(shortcut->key()) == QKeySequence::NoMatch)
            continue;
        if (autoRepeat && !shortcut->autoRepeat())
            continue;
        result.append(shortcut);
    }
    return result;
}
