#ifndef APPMENUHANDLER_H
#define APPMENUHANDLER_H

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class AboutDialog;
class QAction;
class QMenuBar;
class UpdateDialog;
class QuitWatchdog;

// The client's entries in the desktop's application menu: "About Zelqnet",
// "Check For Updates..." and "Quit". It owns a menu bar without a parent
// window, which macOS adopts as the application's menu bar; elsewhere the
// bar is never shown and the same commands are in the window's own menus.
//
// Quit from here asks nothing and tells the cloud nothing: the engine is
// asked to stop and the client ends on the controller's first "stop"
// report, together with its helper daemon.
class AppMenuHandler : public QObject
{
    Q_OBJECT
public:
    // Creates the one handler unless it exists already.
    static void installAppMenu();
    static void uninstallAppMenu();

    static AppMenuHandler *g_handler;

    ~AppMenuHandler() override;

    void quit();
    void about();
    void checkForUpdate();
    void prefrences();

    // The menu's actions in menu order (tests read the table from them).
    QList<QAction *> actions() const;
    bool isQuitting() const { return quitting; }
    QuitWatchdog *quitWatchdog() const { return watchdog; }

    // How the quit ends the process: at once, without destructors. Tests
    // replace it; an empty function restores the immediate exit.
    using ExitFunction = std::function<void(int status)>;
    static void setExitFunction(ExitFunction exitFunction);

    // Where "About" and "Check For Updates..." find their dialogs, which the
    // window builds when first asked for; without a source, or when it gives
    // none, the dialogs' singletons.
    using AboutSource = std::function<AboutDialog *()>;
    using UpdateSource = std::function<UpdateDialog *()>;
    void setDialogSources(AboutSource about, UpdateSource update);

signals:
    void sig_zelqRequst(QString fun, QVariant params);
    void sig_daemonRequest(const QString &msg);

public slots:
    void triggered(QAction *act);
    void slot_tinc_data_return(QString fun, QVariant data);

private:
    explicit AppMenuHandler(QObject *parent = nullptr);
    void finishQuit();
    AboutDialog *aboutDialog() const;
    UpdateDialog *updateDialog() const;

    AboutSource aboutSource;
    UpdateSource updateSource;

    QMenuBar *menuBar = nullptr;
    QAction *aboutAction = nullptr;
    QAction *checkUpdateAction = nullptr;
    bool quitting = false;
    QuitWatchdog *watchdog = nullptr;
};

#endif // APPMENUHANDLER_H
