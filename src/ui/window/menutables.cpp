/*
 * Turns menu tables into QActions and finds its way back from an action to its command number. A
 * table goes through build, which stores the number in the action's data and returns a hash keyed
 * by it. When an action fires, command reads the number back; after a language change, retranslate
 * pairs the hash with a table again. Nothing is kept here between calls, so the caller holds the
 * hash and passes retranslate a table with the same command numbers.
 */
#include "ui/window/menutables.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>

namespace MenuTables {

// QT_TRANSLATE_NOOP marks the literals for the translation tools and leaves them unchanged. The
// lookup happens in text, so the same table serves before and after a language change.
QList<Entry> accountMenu()
{
    return {
        {Kind::Action, About, QT_TRANSLATE_NOOP("MainWindow", "About"), nullptr, true},
        {Kind::Action, CheckForUpdates, QT_TRANSLATE_NOOP("MainWindow", "Check for updates..."), nullptr, true},
        {Kind::Separator, -1, nullptr, nullptr, true},
        {Kind::Action, MyDevices, QT_TRANSLATE_NOOP("MainWindow", "My Devices"), ":/cloud_purple.png", true},
        {Kind::Action, Preferences, QT_TRANSLATE_NOOP("MainWindow", "Preferences"), nullptr, true},
        {Kind::Action, DiagnosisTool, QT_TRANSLATE_NOOP("MainWindow", "Diagnosis Tool"), nullptr, true},
        // Reachable by nothing: created with the menu, never added to it.
        {Kind::Unlisted, Gateway, QT_TRANSLATE_NOOP("MainWindow", "Gateway"), nullptr, true},
        {Kind::Action, RecentlyLoggedIn, QT_TRANSLATE_NOOP("MainWindow", "Recently logged in"), nullptr, true},
        {Kind::Separator, -1, nullptr, nullptr, true},
        {Kind::Action, Logout, QT_TRANSLATE_NOOP("MainWindow", "Logout"), nullptr, true},
        {Kind::Action, Quit, QT_TRANSLATE_NOOP("MainWindow", "Quit"), nullptr, true},
    };
}

QList<Entry> trayMenu()
{
    return {
        {Kind::Action, About, QT_TRANSLATE_NOOP("MainWindow", "About"), nullptr, true},
        {Kind::Action, CheckForUpdates, QT_TRANSLATE_NOOP("MainWindow", "Check for updates..."), nullptr, true},
        {Kind::Separator, -1, nullptr, nullptr, true},
        {Kind::Action, Preferences, QT_TRANSLATE_NOOP("MainWindow", "Preferences"), nullptr, true},
        {Kind::Separator, -1, nullptr, nullptr, true},
        // Shown by the sign-in, hidden again on the way back to the login page.
        {Kind::Action, Logout, QT_TRANSLATE_NOOP("MainWindow", "Logout"), nullptr, false},
        {Kind::Action, Quit, QT_TRANSLATE_NOOP("MainWindow", "Quit"), nullptr, true},
    };
}

QList<Entry> deviceTableMenu()
{
    return {
        {Kind::Action, Ping, QT_TRANSLATE_NOOP("MainWindow", "Ping"), nullptr, true},
        {Kind::Unlisted, TraceRoute, QT_TRANSLATE_NOOP("MainWindow", "Trace Route"), nullptr, true},
        {Kind::Separator, -1, nullptr, nullptr, true},
        {Kind::Detached, CopyVirtualIp, QT_TRANSLATE_NOOP("MainWindow", "Copy Virtual IP"), nullptr, true},
        {Kind::Detached, CopyName, QT_TRANSLATE_NOOP("MainWindow", "Copy Name"), nullptr, true},
    };
}

QString text(const Entry &entry)
{
    // A separator has a null text, which gives an empty string instead of a lookup.
    return entry.text ? QCoreApplication::translate("MainWindow", entry.text) : QString();
}

QHash<int, QAction *> build(QMenu *menu, const QList<Entry> &entries)
{
    QHash<int, QAction *> actions;
    for (const Entry &entry : entries) {
        if (entry.kind == Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        // A Detached action has no parent, so deleting the menu does not delete it; the others go
        // with the menu.
        QAction *action = new QAction(text(entry), entry.kind == Kind::Detached ? nullptr : menu);
        // Without this number command would return -1 for the action.
        action->setData(entry.command);
        if (entry.icon)
            action->setIcon(QIcon(QString::fromLatin1(entry.icon)));
        if (entry.kind != Kind::Unlisted)
            menu->addAction(action);
        action->setVisible(entry.visible);
        // The hash has one place for each number: if a table repeated one, the later action would
        // replace the earlier and retranslate would miss it.
        actions.insert(entry.command, action);
    }
    return actions;
}

void retranslate(const QHash<int, QAction *> &actions, const QList<Entry> &entries)
{
    for (const Entry &entry : entries) {
        // Separators carry -1, which build never inserts for them, so the lookup gives null and
        // they are skipped.
        if (QAction *action = actions.value(entry.command))
            action->setText(text(entry));
    }
}

int command(const QAction *action)
{
    if (!action)
        return -1;
    bool ok = false;
    // The ok flag separates an action without data from command 0: both convert to 0, but 0 is
    // MyDevices, so missing data has to come back as -1.
    const int value = action->data().toInt(&ok);
    return ok ? value : -1;
}

QString myDevicesIcon(int hoveredCommand)
{
    return hoveredCommand == MyDevices ? QStringLiteral(":/cloud_white.png") : QStringLiteral(":/cloud_purple.png");
}

bool trayActivationRestores(QSystemTrayIcon::ActivationReason reason)
{
    return reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger;
}

} // namespace MenuTables
