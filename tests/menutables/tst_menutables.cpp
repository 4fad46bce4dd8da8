// The account, tray and device-table menus as the window builds them from
// their tables: texts, command numbers, order, separators and visibility.
#include "ui/window/menutables.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTranslator>
#include <QtTest>

namespace {

// "text:command" per entry, "-" for a separator, "(hidden)" after an
// invisible one.
QString layout(const QMenu &menu)
{
    QStringList parts;
    for (const QAction *action : menu.actions()) {
        // A separator is written down before visibility is looked at, so a hidden separator would
        // show as a plain "-". A hidden entry keeps its place in the text, as in
        // "Logout:7(hidden)".
        if (action->isSeparator()) {
            parts << QStringLiteral("-");
            continue;
        }
        QString part = action->text() + QLatin1Char(':') + action->data().toString();
        if (!action->isVisible())
            part += QStringLiteral("(hidden)");
        parts << part;
    }
    return parts.join(QLatin1Char('|'));
}

// Marks every text it is asked for in the context "MainWindow".
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // A null string tells Qt that this translator has nothing for the text, and the source
        // text is used instead. Entries looked up in another context would so keep their plain
        // texts and fail the test.
        if (qstrcmp(context, "MainWindow") != 0)
            return QString();
        return QStringLiteral("T:") + QString::fromUtf8(sourceText);
    }
    // A QTranslator that has loaded no file counts as empty, and installTranslator() turns an
    // empty one down and returns false. Without this override the marking would not take effect.
    bool isEmpty() const override { return false; }
};

} // namespace

class TestMenuTables : public QObject
{
    Q_OBJECT
private slots:
    void menus_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("expected");
        // The numbers are commands, not positions: My Devices is the third entry but has number 0.
        // Gateway is absent from this text although build() creates it, which
        // unlistedAndDetachedActions() checks.
        QTest::newRow("account menu") << 0
                                      << "About:1|Check for updates...:4|-|My Devices:0|Preferences:3|"
                                         "Diagnosis Tool:2|Recently logged in:5|-|Logout:7|Quit:8";
        QTest::newRow("tray menu") << 1 << "About:1|Check for updates...:4|-|Preferences:3|-|Logout:7(hidden)|Quit:8";
        QTest::newRow("device-table menu") << 2 << "Ping:100|-|Copy Virtual IP:102|Copy Name:103";
    }

    void menus()
    {
        QFETCH(int, which);
        QFETCH(QString, expected);
        const QList<MenuTables::Entry> entries = which == 0   ? MenuTables::accountMenu()
                                                 : which == 1 ? MenuTables::trayMenu()
                                                              : MenuTables::deviceTableMenu();
        QMenu menu;
        const QHash<int, QAction *> actions = MenuTables::build(&menu, entries);
        QCOMPARE(layout(menu), expected);
        // The hash key and the number stored in the action are two ways to the same command, so
        // they have to agree for each action, listed in the menu or not.
        for (auto it = actions.cbegin(); it != actions.cend(); ++it)
            QCOMPARE(MenuTables::command(it.value()), it.key());
        // The menu deletes the actions it is the parent of when it goes out of scope. Actions
        // without a parent belong to nobody, so the test has to delete them itself.
        for (QAction *action : actions) {
            if (!action->parent())
                delete action;
        }
    }

    void unlistedAndDetachedActions()
    {
        QMenu account;
        const auto accountActions = MenuTables::build(&account, MenuTables::accountMenu());
        // Gateway is in the returned hash and owned by the menu but not added to it: code can
        // reach it by its number while the user does not see it.
        QAction *gateway = accountActions.value(MenuTables::Gateway);
        QVERIFY(gateway);
        QCOMPARE(gateway->text(), QStringLiteral("Gateway"));
        QCOMPARE(gateway->parent(), &account);
        QVERIFY(!account.actions().contains(gateway));
        QVERIFY(!accountActions.value(MenuTables::MyDevices)->icon().isNull());
        for (QAction *action : account.actions())
            QCOMPARE(action->parent() == &account, true);

        QMenu table;
        const auto tableActions = MenuTables::build(&table, MenuTables::deviceTableMenu());
        QAction *trace = tableActions.value(MenuTables::TraceRoute);
        QCOMPARE(trace->text(), QStringLiteral("Trace Route"));
        QCOMPARE(trace->parent(), &table);
        QVERIFY(!table.actions().contains(trace));
        QCOMPARE(tableActions.value(MenuTables::Ping)->parent(), &table);
        // These two have no parent, so the test takes them over. Being declared after the menu,
        // the scoped pointers delete them before the menu itself is destroyed.
        QScopedPointer<QAction> copyVip(tableActions.value(MenuTables::CopyVirtualIp));
        QScopedPointer<QAction> copyName(tableActions.value(MenuTables::CopyName));
        QVERIFY(!copyVip->parent());
        QVERIFY(!copyName->parent());
        // QMenu::clear() deletes the listed actions that the menu owns, such as Ping, and merely
        // takes out the others. The two copy actions survive it and are deleted once, by the
        // scoped pointers; the hash's pointer to Ping must not be used after this.
        table.clear();
    }

    void textsAreTranslatedInTheWindowContext()
    {
        MarkingTranslator translator;
        QMenu tray;
        const auto entries = MenuTables::trayMenu();
        const auto actions = MenuTables::build(&tray, entries);
        QCOMPARE(actions.value(MenuTables::Quit)->text(), QStringLiteral("Quit"));
        QVERIFY(qApp->installTranslator(&translator));
        // The entries are passed again because they carry the source texts. An action that already
        // shows "T:Quit" could not be looked up by its own text, and the second call below could
        // not bring "Quit" back.
        MenuTables::retranslate(actions, entries);
        QCOMPARE(actions.value(MenuTables::Quit)->text(), QStringLiteral("T:Quit"));
        QCOMPARE(actions.value(MenuTables::CheckForUpdates)->text(), QStringLiteral("T:Check for updates..."));
        qApp->removeTranslator(&translator);
        MenuTables::retranslate(actions, entries);
        QCOMPARE(actions.value(MenuTables::Quit)->text(), QStringLiteral("Quit"));
    }

    void myDevicesIconFollowsTheHover_data()
    {
        QTest::addColumn<int>("hovered");
        QTest::addColumn<QString>("icon");
        QTest::newRow("My Devices") << int(MenuTables::MyDevices) << ":/cloud_white.png";
        QTest::newRow("About") << int(MenuTables::About) << ":/cloud_purple.png";
        QTest::newRow("Quit") << int(MenuTables::Quit) << ":/cloud_purple.png";
        // This is the number command() gives for an action without one, so hovering such an action
        // has to leave the purple icon in place.
        QTest::newRow("no number") << -1 << ":/cloud_purple.png";
    }

    void myDevicesIconFollowsTheHover()
    {
        QFETCH(int, hovered);
        QFETCH(QString, icon);
        QCOMPARE(MenuTables::myDevicesIcon(hovered), icon);
    }

    void trayReasons_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("restores");
        QTest::newRow("unknown (0)") << int(QSystemTrayIcon::Unknown) << false;
        QTest::newRow("context (1)") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("double click (2)") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("trigger (3)") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("middle click (4)") << int(QSystemTrayIcon::MiddleClick) << false;
    }

    void trayReasons()
    {
        QFETCH(int, reason);
        QFETCH(bool, restores);
        QCOMPARE(MenuTables::trayActivationRestores(QSystemTrayIcon::ActivationReason(reason)), restores);
    }

    void commandOfAnAction_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<int>("command");
        QTest::newRow("number") << QVariant(8) << 8;
        QTest::newRow("digits") << QVariant(QStringLiteral("7")) << 7;
        // A failed number conversion in Qt yields 0, which is the command of My Devices. The
        // answer -1 keeps an action without a usable number from being taken for that entry.
        QTest::newRow("text") << QVariant(QStringLiteral("Quit")) << -1;
        QTest::newRow("nothing") << QVariant() << -1;
    }

    void commandOfAnAction()
    {
        QFETCH(QVariant, data);
        QFETCH(int, command);
        QAction action(QStringLiteral("x"), nullptr);
        action.setData(data);
        QCOMPARE(MenuTables::command(&action), command);
        // A null action is a permitted argument and counts as one without a number.
        QCOMPARE(MenuTables::command(nullptr), -1);
    }
};

QTEST_MAIN(TestMenuTables)
#include "tst_menutables.moc"
