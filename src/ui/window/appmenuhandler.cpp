/*
 * Builds the application menu and carries out its commands. An action holds a number, which
 * triggered() maps to a dialog or to quit(). Quitting has two halves: quit() sets the flag,
 * connects to the controller and asks it to stop, and finishQuit() tells the daemon and ends the
 * process, either on the "stop" report or when the watchdog expires. The single handler lives in
 * g_handler between installAppMenu and uninstallAppMenu.
 */
#include "ui/window/appmenuhandler.h"

#include "engine/daemonclient.h"
#include "engine/quitwatchdog.h"
#include "engine/zelqcontrol.h"
#include "ui/dialogs/aboutdialog.h"
#include "ui/dialogs/updatedialog.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <cstdio>
#include <unistd.h>

AppMenuHandler *AppMenuHandler::g_handler = nullptr;

namespace {

// Kept in a function rather than in the handler, so it can be set before a handler exists and
// outlasts one that is uninstalled.
AppMenuHandler::ExitFunction &exitFunction()
{
    static AppMenuHandler::ExitFunction function;
    return function;
}

QAction *addEntry(QMenu *menu, const QString &text, int data, QAction::MenuRole role)
{
    // QMenu::addAction does not take ownership of an action passed to it; the constructor gives
    // the actions to the menu afterwards.
    auto *action = new QAction(text, nullptr);
    action->setData(data);
    action->setMenuRole(role);
    menu->addAction(action);
    return action;
}

} // namespace

AppMenuHandler::AppMenuHandler(QObject *parent) : QObject(parent)
{
    menuBar = new QMenuBar(nullptr);
    auto *menu = new QMenu(nullptr);
    menuBar->addMenu(menu);
    // The bar does not own a menu added this way; the menu goes with it.
    menu->setParent(menuBar, menu->windowFlags());
    // The numbers are the cases of triggered(); changing one here without the other breaks the
    // command.
    aboutAction = addEntry(menu, QStringLiteral("About Zelqnet"), 0, QAction::ApplicationSpecificRole);
    checkUpdateAction = addEntry(menu, QStringLiteral("Check For Updates..."), 1, QAction::ApplicationSpecificRole);
    QAction *quitAction = addEntry(menu, QStringLiteral("Quit"), 3, QAction::QuitRole);
    for (QAction *action : {aboutAction, checkUpdateAction, quitAction})
        action->setParent(menu);
    connect(menu, SIGNAL(triggered(QAction *)), this, SLOT(triggered(QAction *)));
    quitting = false;

    // A controller that never reports "stop" must not keep the client alive.
    watchdog = new QuitWatchdog(this);
    connect(watchdog, &QuitWatchdog::expired, this, &AppMenuHandler::finishQuit);
}

AppMenuHandler::~AppMenuHandler()
{
    // Takes the menu and its actions along, as each is a child of the one before.
    delete menuBar;
}

void AppMenuHandler::installAppMenu()
{
    if (!g_handler)
        g_handler = new AppMenuHandler(nullptr);
}

void AppMenuHandler::uninstallAppMenu()
{
    delete g_handler;
    // Cleared so that a later installAppMenu makes a new handler instead of keeping a dangling
    // pointer.
    g_handler = nullptr;
}

void AppMenuHandler::setExitFunction(ExitFunction function)
{
    exitFunction() = std::move(function);
}

QList<QAction *> AppMenuHandler::actions() const
{
    const QList<QAction *> menus = menuBar->actions();
    if (menus.isEmpty() || !menus.first()->menu())
        return {};
    return menus.first()->menu()->actions();
}

void AppMenuHandler::setDialogSources(AboutSource about, UpdateSource update)
{
    aboutSource = std::move(about);
    updateSource = std::move(update);
}

AboutDialog *AppMenuHandler::aboutDialog() const
{
    // A source may be unset or return null; both fall back to the singleton, which callers still
    // check for null.
    AboutDialog *dialog = aboutSource ? aboutSource() : nullptr;
    return dialog ? dialog : Singleton<AboutDialog>::msSingleton;
}

UpdateDialog *AppMenuHandler::updateDialog() const
{
    UpdateDialog *dialog = updateSource ? updateSource() : nullptr;
    return dialog ? dialog : Singleton<UpdateDialog>::msSingleton;
}

void AppMenuHandler::triggered(QAction *act)
{
    if (!act)
        return;
    bool ok = false;
    const int command = act->data().toInt(&ok);
    if (!ok)
        return;
    switch (command) {
    case 0:
        if (AboutDialog *dialog = aboutDialog())
            dialog->exec();
        break;
    case 1:
        checkForUpdate();
        break;
    case 3:
        quit();
        break;
    default:
        break;
    }
}

void AppMenuHandler::about()
{
    if (AboutDialog *dialog = aboutDialog())
        dialog->exec();
}

void AppMenuHandler::checkForUpdate()
{
    if (UpdateDialog *dialog = updateDialog()) {
        dialog->slot_checkUpdate();
        dialog->exec();
    }
}

void AppMenuHandler::prefrences() {}

void AppMenuHandler::quit()
{
    // Set before the request goes out, because slot_tinc_data_return ignores a "stop" report that
    // arrives while this is false.
    quitting = true;
    ZelqControl *control = ZelqControl::msSingleton;
    // Unique connections: a second Quit before the report sends "stop" once
    // more, and the report still ends the client only once.
    if (control) {
        connect(this, SIGNAL(sig_zelqRequst(QString, QVariant)), control, SLOT(slot_zelqRequest(QString, QVariant)),
                Qt::UniqueConnection);
        connect(control, SIGNAL(sig_tinc_data_return(QString, QVariant)), this,
                SLOT(slot_tinc_data_return(QString, QVariant)), Qt::UniqueConnection);
    }
    emit sig_zelqRequst(QStringLiteral("stop"), QVariant(QString()));
    if (DaemonClient *daemon = DaemonClient::msSingleton)
        connect(this, SIGNAL(sig_daemonRequest(const QString &)), daemon, SLOT(slot_deamonRequest(const QString &)),
                Qt::UniqueConnection);
    if (control)
        watchdog->arm(QStringLiteral("application menu quit"));
}

void AppMenuHandler::slot_tinc_data_return(QString fun, QVariant data)
{
    Q_UNUSED(data)
    if (fun != QLatin1String("stop") || !quitting)
        return;
    watchdog->stopReported();
    finishQuit();
}

void AppMenuHandler::finishQuit()
{
    emit sig_daemonRequest(QStringLiteral("zelq-stop daemon"));
    if (exitFunction()) {
        exitFunction()(0);
        // An exit function may return, so this path leaves before the flush and the real exit.
        return;
    }
    // _exit runs no destructors or exit handlers and flushes no stdio buffers, so they are written
    // out first.
    std::fflush(nullptr);
    ::_exit(0);
}
