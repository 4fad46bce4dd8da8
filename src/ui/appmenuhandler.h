#ifndef APPMENUHANDLER_H
#define APPMENUHANDLER_H

#include <QObject>

class QMenuBar;

// The client's entries in the desktop's application menu. It owns a menu bar
// without a parent window, which macOS adopts as the application's menu bar.
// This build installs the handler and its (still empty) menu; the entries
// come later.
class AppMenuHandler : public QObject
{
    Q_OBJECT
public:
    // Creates the one handler unless it exists already.
    static void installAppMenu();
    static void uninstallAppMenu();

    static AppMenuHandler *g_handler;

    ~AppMenuHandler() override;

private:
    explicit AppMenuHandler(QObject *parent = nullptr);

    QMenuBar *menuBar = nullptr;
};

#endif // APPMENUHANDLER_H
