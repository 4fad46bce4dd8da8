// Not a test: shows the members page's user table and the account, tray and
// device-table menus as a person would see them, and writes a screenshot of
// each into the folder given as the first argument, in Chinese when the
// second is "zh". Run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1440x900x24" tests-bin/usertableshots <folder> [zh]

#include "app/platformfonts.h"
#include "ui/tables/groupusertable.h"
#include "ui/window/menutables.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>

#include <cstdio>

namespace {

int shoot(QWidget *widget, const QString &dir, const QString &name)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget))
        return 1;
    QTest::qWait(200);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!widget->grab().save(path))
        return 1;
    std::printf("%s\n", qPrintable(path));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    PlatformFonts::apply(); // the fonts the client uses
    if (argc < 2) {
        std::fprintf(stderr, "usage: usertableshots <folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    QTranslator chinese;
    if (argc > 2 && qstrcmp(argv[2], "zh") == 0 && chinese.load(QStringLiteral(":/Zelq_zh_CN.qm")))
        QCoreApplication::installTranslator(&chinese);
    int failures = 0;

    QJsonArray users;
    users << QJsonObject{{"userId", "alice@example.com"},
                         {"displayName", "Alice"},
                         {"joinDateTime", "2021-03-04 12:30:45"}}
          << QJsonObject{{"userId", "bob@example.com"}, {"displayName", "Bob"}, {"joinDateTime", "2022-11-30"}}
          << QJsonObject{
                 {"userId", "carol@example.com"}, {"displayName", "Carol"}, {"joinDateTime", "2023-01-02 08:15:00"}};
    QJsonArray members;
    members << QJsonObject{{"userId", "alice@example.com"}} << QJsonObject{{"userId", "alice@example.com"}}
            << QJsonObject{{"userId", "carol@example.com"}};
    const QJsonObject group{{"userId", "alice@example.com"}, {"users", users}, {"members", members}};

    QTableWidget table;
    table.resize(730, 200);
    GroupUserTable::init(&table);
    GroupUserTable::fill(&table, group);
    failures += shoot(&table, dir, QStringLiteral("usertable"));

    const QList<QList<MenuTables::Entry>> menus = {MenuTables::accountMenu(), MenuTables::trayMenu(),
                                                   MenuTables::deviceTableMenu()};
    const QStringList names = {QStringLiteral("accountmenu"), QStringLiteral("traymenu"),
                               QStringLiteral("devicetablemenu")};
    for (int i = 0; i < menus.size(); ++i) {
        QMenu menu;
        const auto actions = MenuTables::build(&menu, menus.at(i));
        failures += shoot(&menu, dir, names.at(i));
        for (QAction *action : actions)
            if (!action->parent())
                delete action;
    }
    return failures == 0 ? 0 : 1;
}
