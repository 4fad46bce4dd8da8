#ifndef QCOACOAAPPLICATION_H
#define QCOACOAAPPLICATION_H

#include <QApplication>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QShortcut;
class QWidget;
class QuitWatchdog;

// The client's application object. On top of QApplication it handles the two
// application events the system sends: quit (stop the engine, then end the
// client together with its helper daemon) and reopen (bring the main window
// back). On Linux the system's events are SIGTERM (quit) and SIGUSR1 (reopen).
// The handlers are installed half a second after construction; until then the
// system's default handling applies.
class QCoaCoaApplication : public QApplication
{
    Q_OBJECT
public:
    QCoaCoaApplication(int &argc, char **argv);
    ~QCoaCoaApplication() override;

    // Quit event: restore the main window, ask the engine to stop and end the
    // process on its first "stop" report.
    void dockIconClickEvent();
    // Reopen event: show and activate the main window.
    void dockIconClickReopenEvent();

    bool isQuitRequested() const { return quitRequested; }
    bool handlersInstalled() const;

    // Application-wide shortcuts of widget and its descendants; of every
    // top-level widget when widget is null.
    static QList<QShortcut *> shortcuts(QWidget *widget = nullptr);
    // Those of shortcuts(widget) that are enabled, match seq partly or fully
    // and, when autoRepeat is set, repeat automatically.
    static QList<QShortcut *> activeShortcuts(const QKeySequence &seq, bool autoRepeat, QWidget *widget = nullptr);

    // How the quit path ends the process: at once, with no destructors and no
    // return to the event loop. Tests replace it to watch the status; an
    // empty function restores the immediate exit.
    using ExitFunction = std::function<void(int status)>;
    static void setExitFunction(ExitFunction exitFunction);

    // Ends a quit whose "stop" report never comes; tests shorten its wait.
    QuitWatchdog *quitWatchdog() const;

signals:
    void sig_zelqRequst(const QString &fun, const QVariant &params);
    void sig_daemonRequest(const QString &msg);

public slots:
    void slot_tinc_data_return(const QString &fun, const QVariant &data);
    void slot_InstallHandler();

private:
    void finishQuit();

    class Private;
    Private *d;
    bool quitRequested;
};

#endif // QCOACOAAPPLICATION_H
