#ifndef MENUTABLES_H
#define MENUTABLES_H

#include <QHash>
#include <QList>
#include <QString>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QObject;

// The entries of the main window's menus as data: the account menu under
// btn_menu, the tray icon's context menu and the device table's context
// menu. Each action's data holds its command number, which one slot of the
// window dispatches on. Texts are translated in the context "MainWindow".
namespace MenuTables {

// Command numbers of the account and tray menus.
enum Command {
    MyDevices = 0,
    About = 1,
    DiagnosisTool = 2,
    Preferences = 3,
    CheckForUpdates = 4,
    RecentlyLoggedIn = 5,
    Logout = 7,
    Quit = 8,
    Gateway = 9,
};

// Device-table menu entries; their actions carry these numbers as data too.
enum DeviceCommand { Ping = 100, TraceRoute = 101, CopyVirtualIp = 102, CopyName = 103 };

enum class Kind {
    Action,    // added to the menu
    Separator, // a separator in the menu
    Unlisted,  // created with the menu as parent but added to no menu
    Detached,  // added to the menu, but created without a parent
};

struct Entry {
    Kind kind;
    int command;      // -1 for a separator
    const char *text; // source text in the context "MainWindow"
    const char *icon; // resource path or null
    bool visible;     // visible when the menu is built
};

QList<Entry> accountMenu();
QList<Entry> trayMenu();
QList<Entry> deviceTableMenu();

// The entry's text through the translation of the context "MainWindow".
QString text(const Entry &entry);

// Adds the entries to menu in order and returns the actions by command
// number (separators are not listed). Unlisted entries become children of
// menu; Detached ones get no parent and belong to the caller.
QHash<int, QAction *> build(QMenu *menu, const QList<Entry> &entries);

// Sets the texts again after a language change.
void retranslate(const QHash<int, QAction *> &actions, const QList<Entry> &entries);

// The command number an action carries, or -1 when its data is no number.
int command(const QAction *action);

// The My Devices icon while the action with this command number is hovered:
// white on the highlight of My Devices itself, purple otherwise.
QString myDevicesIcon(int hoveredCommand);

// Whether a tray activation brings the window back: a plain or a double
// click does; the context-menu click and the middle click leave it to the
// menu the system shows.
bool trayActivationRestores(QSystemTrayIcon::ActivationReason reason);

} // namespace MenuTables

#endif // MENUTABLES_H
