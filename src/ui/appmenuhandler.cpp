/*
 * Keeps one handler in g_handler from install to uninstall; repeating either call changes nothing.
 */
#include "ui/appmenuhandler.h"

#include <QMenu>
#include <QMenuBar>

AppMenuHandler *AppMenuHandler::g_handler = nullptr;

AppMenuHandler::AppMenuHandler(QObject *parent) : QObject(parent)
{
    menuBar = new QMenuBar(nullptr);
    menuBar->addMenu(new QMenu(menuBar));
}

AppMenuHandler::~AppMenuHandler()
{
    // The menu bar has no parent to delete it; its menu goes with it as a child.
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
    g_handler = nullptr;
}
