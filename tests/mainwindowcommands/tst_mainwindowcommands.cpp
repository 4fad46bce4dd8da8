// The main window's commands with its real services: the account, tray and
// device-table menus as the window builds them, sign-out and Quit as the test
// cloud and the helper-daemon line see them (the engine controller is the real
// one and reports "stop" itself), the window's drag, tabs and close, the user
// table, the copy and ping actions, each dialog opened from its entry, and the
// application menu's dispatch and quit.
#include "stuckprocessentry.h"
#include "testcloudfixture.h"
#include "testenv.h"
#include "ui/window/mainwindowform.h"
#include "windowtestfixture.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/platform.h"
#include "engine/quitwatchdog.h"
#include "engine/zelqcontrol.h"
#include "toplogygraphdialog.h"
#include "ui/dialogs/aboutdialog.h"
#include "ui/dialogs/diagnosistooldialog.h"
#include "ui/dialogs/exitdialog.h"
#include "ui/dialogs/waitingdialog.h"
#include "ui/widgets/systemopener.h"
#include "ui/window/appmenuhandler.h"
#include "ui/window/mainwindow.h"
#include "ui/window/webconsolelinks.h"

#include <QAction>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>
#include <algorithm>
#include <atomic>

#include <memory>

namespace {

const QString kUser = QStringLiteral("demo@zelq.test");
const QString kMac = QStringLiteral("mac/0a1b2c3d");
const QString kHeartBeatPath = QStringLiteral("/zelq/api/v2/client/owner/heartbeat");
const QString kLogoutPath = QStringLiteral("/zelq/api/v2/user/owner/logout");

struct Entry {
    int command; // -1 separator
    QString text;
    bool visible;
};

QList<Entry> entriesOf(const QMenu *menu)
{
    QList<Entry> entries;
    for (const QAction *a : menu->actions())
        entries.append({a->isSeparator() ? -1 : a->data().toInt(), a->text(), a->isVisible()});
    return entries;
}

// Closes the next modal dialog that opens and tells which class it was.
class ModalCloser : public QObject
{
public:
    explicit ModalCloser(bool accept = false) : m_accept(accept)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            m_timer.stop();
            seen = QString::fromLatin1(dialog->metaObject()->className());
            if (m_accept)
                dialog->accept();
            else
                dialog->reject();
        });
        m_timer.start();
    }
    QString seen;

private:
    bool m_accept;
    QTimer m_timer;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    WindowTestFixture env{QStringLiteral("mainwindowcommands")};
    QList<QUrl> openedLinks;
    QList<QStringList> startedPrograms;
    QList<int> exits;
    QStringList daemonLinesAtExit;

    std::unique_ptr<MainWindow> makeWindow()
    {
        WindowTestFixture::writeSettings(
            {{QStringLiteral("lanidx"), 1}, {QStringLiteral("seed_server"), env.cloudFixture().hostAndPort()}});
        auto w = std::make_unique<MainWindow>(nullptr, WindowTestFixture::quickOptions());
        // The account and device-table menus belong to the pages after the
        // launch page, as a person reaches them.
        w->pages();
        return w;
    }

    static MainWindowForm *form(MainWindow *w) { return w->pages(); }

    // A real sign-in at the test cloud, as far as the HTTP client and the
    // cloud API go: the token is the cloud's.
    bool signIn(MainWindow *w)
    {
        QString error;
        if (!TestCloudFixture::signIn(w->cloudApi, w->httpClient, kMac, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        w->userName = kUser;
        w->trayActLogout->setVisible(true);
        return true;
    }

    // Requests of the cloud after the given sequence number, by path.
    QStringList pathsAfter(int seq) const { return env.pathsAfter(seq); }
    int lastSeq() const { return env.lastSeq(); }

    static void mouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                      const QPoint &global)
    {
        const QPointF local = target->mapFromGlobal(global);
        QMouseEvent event(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

private slots:
    void initTestCase()
    {
        // The helper daemon is never started for real: every prompt is declined.
        QString error;
        QVERIFY2(env.startCloud(&error), qPrintable(error));
        WebConsoleLinks::setOpener([this](const QUrl &url) {
            openedLinks.append(url);
            return true;
        });
        SystemOpener::setStarter([this](const QString &program, const QStringList &arguments) {
            startedPrograms.append(QStringList{program} + arguments);
            return true;
        });
        DiagnosisToolDialog::setExitHandler([](int) {});
        MainWindow::setExitFunction([this](int status) { exits.append(status); });
        AppMenuHandler::setExitFunction([this](int status) { exits.append(status); });
    }

    void cleanupTestCase()
    {
        WebConsoleLinks::setOpener({});
        SystemOpener::setStarter({});
        MainWindow::setExitFunction({});
        AppMenuHandler::setExitFunction({});
    }

    void init()
    {
        TestEnv::isolateDataHome(QStringLiteral("mainwindowcommands"));
        openedLinks.clear();
        startedPrograms.clear();
        exits.clear();
    }

    // The three menus in the window, in English.
    void menuTables()
    {
        auto w = makeWindow();
        const QList<Entry> account = entriesOf(w->mainMenu);
        const QList<Entry> expectedAccount = {
            {1, QStringLiteral("About"), true},
            {4, QStringLiteral("Check for updates..."), true},
            {-1, QString(), true},
            {0, QStringLiteral("My Devices"), true},
            {3, QStringLiteral("Preferences"), true},
            {2, QStringLiteral("Diagnosis Tool"), true},
            {5, QStringLiteral("Recently logged in"), true},
            {-1, QString(), true},
            {7, QStringLiteral("Logout"), true},
            {8, QStringLiteral("Quit"), true},
        };
        QCOMPARE(account.size(), expectedAccount.size());
        for (int i = 0; i < account.size(); ++i) {
            QCOMPARE(account[i].command, expectedAccount[i].command);
            QCOMPARE(account[i].text, expectedAccount[i].text);
        }
        // Gateway belongs to the menu but is in none.
        QCOMPARE(w->actGateway->data().toInt(), 9);
        QCOMPARE(w->actGateway->parent(), w->mainMenu);
        QVERIFY(!w->mainMenu->actions().contains(w->actGateway));
        QCOMPARE(w->mainMenu->parent(), form(w.get())->btn_menu);

        const QList<Entry> tray = entriesOf(w->trayMenu);
        const QList<Entry> expectedTray = {
            {1, QStringLiteral("About"), true},
            {4, QStringLiteral("Check for updates..."), true},
            {-1, QString(), true},
            {3, QStringLiteral("Preferences"), true},
            {-1, QString(), true},
            {7, QStringLiteral("Logout"), false},
            {8, QStringLiteral("Quit"), true},
        };
        QCOMPARE(tray.size(), expectedTray.size());
        for (int i = 0; i < tray.size(); ++i) {
            QCOMPARE(tray[i].command, expectedTray[i].command);
            QCOMPARE(tray[i].text, expectedTray[i].text);
            QCOMPARE(tray[i].visible, expectedTray[i].visible);
        }
        QCOMPARE(w->trayIcon->contextMenu(), w->trayMenu);
        QCOMPARE(w->trayIcon->toolTip(), QStringLiteral("Zelqnet"));
        QCOMPARE(w->trayIcon->isVisible(), QSystemTrayIcon::isSystemTrayAvailable());

        const QList<Entry> table = entriesOf(w->tableMenu);
        QCOMPARE(table.size(), 4);
        QCOMPARE(table[0].text, QStringLiteral("Ping"));
        QCOMPARE(table[1].command, -1);
        QCOMPARE(table[2].text, QStringLiteral("Copy Virtual IP"));
        QCOMPARE(table[3].text, QStringLiteral("Copy Name"));
        QCOMPARE(w->tableMenu->parent(), form(w.get())->tableView);
        QCOMPARE(form(w.get())->tableView->contextMenuPolicy(), Qt::CustomContextMenu);
    }

    void hoverTurnsMyDevicesWhite()
    {
        auto w = makeWindow();
        auto image = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage(); };
        const QImage white = image(QIcon(QStringLiteral(":/cloud_white.png")));
        const QImage purple = image(QIcon(QStringLiteral(":/cloud_purple.png")));
        QVERIFY(white != purple);
        emit w->mainMenu->hovered(w->actMyDevices);
        QCOMPARE(image(w->actMyDevices->icon()), white);
        emit w->mainMenu->hovered(w->actAbout);
        QCOMPARE(image(w->actMyDevices->icon()), purple);
        emit w->mainMenu->hovered(w->actMyDevices);
        // Opening the menu starts purple again.
        QTimer::singleShot(100, w->mainMenu, &QMenu::close);
        form(w.get())->btn_menu->click();
        QCOMPARE(image(w->actMyDevices->icon()), purple);
    }

    // The links carry the login token; the device list from the menu.
    void webConsoleLinks()
    {
        auto w = makeWindow();
        QVERIFY(signIn(w.get()));
        const QString token = w->httpClient->getAuthToken();
        w->currentGroupId = QStringLiteral("880001");
        w->actMyDevices->trigger();
        form(w.get())->btn_cloudConsole->click();
        form(w.get())->btn_inviteFriend->click();
        mouse(form(w.get())->lab_create_user, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(5, 5));
        QCOMPARE(openedLinks.size(), 4);
        QVERIFY(
            openedLinks[0].toString().endsWith(QStringLiteral("/#/redirect/zelq/%1/mydevices/list/none").arg(token)));
        QVERIFY(openedLinks[1].toString().endsWith(QStringLiteral("/#/redirect/zelq/%1/home/none/none").arg(token)));
        QVERIFY(openedLinks[2].toString().endsWith(
            QStringLiteral("/#/redirect/zelq/%1/zelqmember/invite_user/groupId=880001").arg(token)));
        QVERIFY(openedLinks[3].toString().endsWith(QStringLiteral("/#/register")));
        for (const QUrl &url : openedLinks)
            QCOMPARE(url.scheme(), QStringLiteral("https"));
    }

    // The device-bound text's "unbind" link opens the console's sign-in
    // page, by the rules of every console link: only on a bare https host.
    void boundDeviceUnbindLink_data()
    {
        QTest::addColumn<QString>("webServer");
        QTest::addColumn<QString>("opened"); // empty: nothing opens
        QTest::newRow("console host") << "console.zelq.example:8443"
                                      << "https://console.zelq.example:8443/#/login";
        QTest::newRow("host with a path") << "evil.example/steal"
                                          << "";
    }

    void boundDeviceUnbindLink()
    {
        QFETCH(QString, webServer);
        QFETCH(QString, opened);
        auto w = makeWindow();
        w->config->setConfig(QStringLiteral("web_server"), webServer);
        // The second 492 of a sign-in shows the text.
        w->clientIdRetries = 1;
        w->slot_loginStateChanged(492, QJsonObject{{"nodeId", "node-7"}, {"userId", "other@zelq.test"}});
        QLabel *label = form(w.get())->login_error;
        const QRegularExpressionMatch href = QRegularExpression(QStringLiteral("href='([^']*)'")).match(label->text());
        QVERIFY2(href.hasMatch(), qPrintable(label->text()));
        // What a click on the link makes the label do.
        emit label->linkActivated(href.captured(1));
        if (opened.isEmpty()) {
            QVERIFY(openedLinks.isEmpty());
        } else {
            QCOMPARE(openedLinks.size(), 1);
            QCOMPARE(openedLinks.first().toString(), opened);
        }
    }

    void trayReasons_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("restores");
        QTest::newRow("context") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("trigger") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
    }

    void trayReasons()
    {
        QFETCH(int, reason);
        QFETCH(bool, restores);
        auto w = makeWindow();
        w->hide();
        emit w->trayIcon->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(w->isVisible(), restores);
    }

    void dragByExactDelta()
    {
        auto w = makeWindow();
        w->move(200, 150);
        QTRY_COMPARE_WITH_TIMEOUT(w->pos(), QPoint(200, 150), 30000);
        const QPoint start = w->mapToGlobal(QPoint(300, 300));
        mouse(w.get(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, start);
        mouse(w.get(), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, start + QPoint(37, -11));
        QTRY_COMPARE_WITH_TIMEOUT(w->pos(), QPoint(237, 139), 30000);
        mouse(w.get(), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, start + QPoint(40, -1));
        QTRY_COMPARE_WITH_TIMEOUT(w->pos(), QPoint(240, 149), 30000);
        mouse(w.get(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, start + QPoint(40, -1));
        mouse(w.get(), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, start + QPoint(90, 90));
        QTest::qWait(50);
        QCOMPARE(w->pos(), QPoint(240, 149));
        // A right press starts nothing.
        mouse(w.get(), QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, start);
        mouse(w.get(), QEvent::MouseMove, Qt::NoButton, Qt::RightButton | Qt::LeftButton, start + QPoint(5, 5));
        QTest::qWait(50);
        QCOMPARE(w->pos(), QPoint(240, 149));
        QVERIFY(!w->dragging);
    }

    // The tabs switch on the press, and a press on a tab also starts a drag.
    void tabsOnPress()
    {
        auto w = makeWindow();
        MainWindowForm *ui = form(w.get());
        ui->groupStackedWidget->setCurrentWidget(ui->groupDetailPage);
        const QPoint p = ui->btn_groupMembers->mapToGlobal(QPoint(3, 3));
        mouse(ui->btn_groupMembers, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, p);
        QCOMPARE(w->viewMode, 2);
        QCOMPARE(ui->stackedCenterDetails->currentWidget(), ui->page_userList);
        QVERIFY(w->dragging);
        mouse(ui->btn_groupMembers, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, p);
        // A click without a press (the keyboard's) switches nothing.
        ui->btn_online_tag->click();
        QCOMPARE(w->viewMode, 2);
        mouse(ui->btn_online_tag, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton,
              ui->btn_online_tag->mapToGlobal(QPoint(3, 3)));
        QCOMPARE(w->viewMode, 1);
        QCOMPARE(ui->stackedCenterDetails->currentWidget(), ui->page_deviceList);
        mouse(ui->btn_offline_tag, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton,
              ui->btn_offline_tag->mapToGlobal(QPoint(3, 3)));
        QCOMPARE(w->viewMode, 0);
    }

    void closeHides()
    {
        auto w = makeWindow();
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 30000);
        w->trafficTimer->start(1000);
        QVERIFY(!w->close());
        QVERIFY(!w->isVisible());
        QVERIFY(w->trafficTimer->isActive());
        emit w->trayIcon->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(w->isVisible());
    }

    void passwordFieldAndReturnKeys()
    {
        auto w = makeWindow();
        MainWindowForm *ui = form(w.get());
        ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
        w->activateWindow();
        ui->ckb_show_pwd->click();
        QCOMPARE(ui->edit_password->echoMode(), QLineEdit::Normal);
        ui->ckb_show_pwd->click();
        QCOMPARE(ui->edit_password->echoMode(), QLineEdit::Password);
        ui->edit_user->setFocus();
        QTest::keyClick(ui->edit_user, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), ui->edit_password, 30000);
    }

    void userTableRows()
    {
        auto w = makeWindow();
        const QJsonObject group = QJsonDocument::fromJson(R"({
            "userId": "owner@x.test",
            "users": [
                {"userId": "owner@x.test", "displayName": "Owner", "joinDateTime": "2021-03-04 12:30:45"},
                {"userId": "guest@x.test", "displayName": "Guest", "joinDateTime": "2021-03-04"}
            ],
            "members": [{"userId": "owner@x.test"}, {"userId": "owner@x.test"}, {"userId": "Guest@x.test"}]
        })")
                                      .object();
        w->currentGroup = group;
        w->setGroupUserTableData();
        QTableWidget *table = form(w.get())->userTable;
        QCOMPARE(table->columnCount(), 4);
        QCOMPARE(table->rowCount(), 2);
        const QList<QStringList> expected = {
            {QStringLiteral("owner@x.test *"), QStringLiteral("Owner"), QStringLiteral("2"),
             QStringLiteral("2021-03-04 12:30")},
            {QStringLiteral("guest@x.test"), QStringLiteral("Guest"), QStringLiteral("0"),
             QStringLiteral("2021-03-04")},
        };
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c)
                QCOMPARE(table->item(r, c)->text(), expected[r][c]);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral(" Username"));
    }

    // The device-table menu's actions on the current row.
    void deviceTableActions()
    {
        auto w = makeWindow();
        QTableView *view = form(w.get())->tableView;
        QStandardItemModel model(0, 3);
        model.appendRow({new QStandardItem(QStringLiteral("10.1.0.5 *")), new QStandardItem(QStringLiteral("me")),
                         new QStandardItem(QStringLiteral("dev-own"))});
        model.appendRow({new QStandardItem(QStringLiteral("10.1.2.3")), new QStandardItem(QStringLiteral("you")),
                         new QStandardItem(QStringLiteral("dev-b"))});
        view->setModel(&model);
        view->setCurrentIndex(model.index(0, 1));
        w->tableActs.value(102)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("10.1.0.5"));
        w->tableActs.value(103)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("dev-own"));

        view->setCurrentIndex(model.index(1, 0));
        QSignalSpy daemon(w.get(), SIGNAL(sig_daemonRequest(QString)));
        w->tableActs.value(100)->trigger();
        const QString script = w->zelqControl->getZelqConfigPath() + QStringLiteral("/ping");
        QFile file(script);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("#!/bin/sh\nping 10.1.2.3"));
        QVERIFY(QFileInfo(script).isExecutable());
        QCOMPARE(daemon.count(), 0); // no administrator step for the client's own file
        QCOMPARE(startedPrograms.size(), 1);
        QVERIFY(startedPrograms.first().contains(script));

        // The own-address button copies its own text.
        form(w.get())->btn_vip2->setText(QStringLiteral("10.1.0.9"));
        form(w.get())->btn_vip2->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("10.1.0.9"));
        view->setModel(nullptr);
    }

    // Each modal dialog from its entry or button.
    void dialogsOpenFromTheirEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("dialogClass");
        QTest::newRow("About") << "menu:1"
                               << "AboutDialog";
        QTest::newRow("Check for updates") << "menu:4"
                                           << "UpdateDialog";
        QTest::newRow("Preferences") << "menu:3"
                                     << "PreferencesDialog";
        QTest::newRow("Recently logged in") << "menu:5"
                                            << "RecentlyLoginDialog";
        QTest::newRow("Gateway") << "menu:9"
                                 << "GatewayDialog";
        QTest::newRow("tray About") << "tray:1"
                                    << "AboutDialog";
        QTest::newRow("tray Preferences") << "tray:3"
                                          << "PreferencesDialog";
        QTest::newRow("Add Zelq") << "btn_addZelq"
                                  << "AddZelqDialog";
        QTest::newRow("reset IP") << "btn_resetMyIp2"
                                  << "ResetIpDialog";
        QTest::newRow("update badge") << "but_update"
                                      << "UpdateDialog";
    }

    void dialogsOpenFromTheirEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, dialogClass);
        auto w = makeWindow();
        ModalCloser closer;
        if (entry.startsWith(QLatin1String("menu:"))) {
            const int command = entry.mid(5).toInt();
            QAction *act = command == 9 ? w->actGateway : w->menuActs.value(command);
            w->slot_actionTrigged(act);
        } else if (entry.startsWith(QLatin1String("tray:"))) {
            w->trayActs.value(entry.mid(5).toInt())->trigger();
        } else {
            auto *button = w->findChild<QPushButton *>(entry);
            QVERIFY(button);
            button->setVisible(true);
            button->click();
        }
        QCOMPARE(closer.seen, dialogClass);
    }

    void diagnosisOpensWithoutModality()
    {
        auto w = makeWindow();
        auto *dialog = w->diagnosisDialog();
        QVERIFY(dialog);
        w->actDiagnosis->trigger();
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        auto *tabs = dialog->findChild<QTabWidget *>();
        QVERIFY(tabs);
        QCOMPARE(tabs->currentIndex(), 0);
        form(w.get())->btn_diagnosis->click();
        QCOMPARE(tabs->currentIndex(), 1);
        dialog->hide();
    }

    // The map page is made once; every click asks for fresh edges.
    void topologyButton()
    {
        auto w = makeWindow();
        MainWindowForm *ui = form(w.get());
        form(w.get())->btn_nodeGraph->click();
        QVERIFY(w->topologyDialog);
        ui->btn_nodeGraph->click();
        QCOMPARE(ui->hLayout_topology->count(), 1);
        QCOMPARE(w->viewMode, 3);
        QCOMPARE(ui->details_main_stackedWidget->currentWidget(), ui->page_network_map);
        QCOMPARE(w->topologyDialog->parentWidget(), ui->page_network_map);
    }

    // Escape on the map keeps it, and a click on the map button shows a page
    // that was hidden all the same.
    void topologyButtonShowsTheMapAgain()
    {
        auto w = makeWindow();
        MainWindowForm *ui = form(w.get());
        ui->btn_nodeGraph->click();
        QVERIFY(!w->topologyDialog->isHidden());
        QTest::keyClick(w->topologyDialog, Qt::Key_Escape);
        QVERIFY(!w->topologyDialog->isHidden());
        w->topologyDialog->hide();
        ui->btn_nodeGraph->click();
        QVERIFY(!w->topologyDialog->isHidden());
        QCOMPARE(ui->details_main_stackedWidget->currentWidget(), ui->page_network_map);
    }

    // The map shows a member as the kind the group lists it, as the device
    // table does, though the engine reports a Linux system: given when the
    // map opens and again with each answer of the group.
    void mapTakesTheMembersKinds()
    {
        auto w = makeWindow();
        MainWindowForm *ui = form(w.get());
        auto edges = [&w](const char *ip) {
            const QJsonArray list{QJsonObject{{"to_name", "buildsrv01"},
                                              {"to_ip", ip},
                                              {"reachable", 1},
                                              {"ostype", 1},
                                              {"role", "gateway"},
                                              {"confirmed", true}}};
            w->topologyDialog->slot_tinc_data_return(
                QStringLiteral("dump_udges_json"),
                QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
            return (*w->topologyDialog->deviceList().first())[1].toInt();
        };
        w->currentGroupId = QStringLiteral("880001");
        w->currentGroup =
            QJsonObject{{"id", "880001"}, {"members", QJsonArray{QJsonObject{{"ip", "10.26.0.2"}, {"type", 0}}}}};
        ui->btn_nodeGraph->click();
        QCOMPARE(edges("10.26.0.2"), 10); // "Router"
        QCOMPARE(edges("10.26.0.3"), 19); // not listed: the engine's "Linux PC"
        w->slot_postResult(
            QStringLiteral(R"({"code":200,"data":{"id":"880001","members":[{"ip":"10.26.0.3","type":3}]}})"), true,
            QStringLiteral("searchTeamById"));
        QCOMPARE(edges("10.26.0.3"), 38); // "Windows PC"
    }

    // The window's glue around the configuration writer: the own node, the
    // relays, the device lists and counts; and a single route through the
    // helper daemon.
    void configTincAndRouteCheck()
    {
        auto w = makeWindow();
        MainWindowForm *ui = form(w.get());
        w->userName = kUser;
        w->myVip = QStringLiteral("10.1.0.2");
        w->cloudApi->setLabelName(QStringLiteral("laptop"));
        auto member = [](const char *ip, int status, const char *label) {
            return QJsonObject{
                {"memberType", 3}, {"ip", ip}, {"status", status}, {"userId", "b@x.test"}, {"labelName", label}};
        };
        const QJsonObject group{
            {"teamId", "team-42"},
            {"proxyIp", "203.0.113.7"},
            {"proxyPort", 655},
            {"pubKey", "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
                       "-----END PUBLIC KEY-----"},
            {"memberCount", 3},
            {"members", QJsonArray{member("10.1.0.3", 1, "pc-b"), member("10.1.0.4", 0, "pc-c")}},
        };
        w->configTinc(group);
        const QString node = QStringLiteral("demo_zelq_test_laptop");
        QTRY_COMPARE_WITH_TIMEOUT(ui->lab_myNode->text(), node, 30000);
        QCOMPARE(w->relayNames, QStringList{QStringLiteral("ovr_203_0_113_7")});
        QCOMPARE(ui->lab_device_online->text(), QStringLiteral("1"));
        QCOMPARE(ui->lab_device_offline->text(), QStringLiteral("1"));
        QCOMPARE(ui->lab_members_count->text(), QStringLiteral("3"));
        QCOMPARE(w->onlineDevices.size(), 1);
        QCOMPARE(w->onlineDevices.first().ip, QStringLiteral("10.1.0.3"));
        QCOMPARE(w->onlineDevices.first().status, -1);
        const QString dir = w->zelqControl->getZelqConfigPath();
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/hosts/") + node));
        QFile conf(dir + QStringLiteral("/zelq.conf"));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QVERIFY(conf.readAll().startsWith(("Name = " + node + "\n").toUtf8()));

        QSignalSpy daemon(w.get(), SIGNAL(sig_daemonRequest(QString)));
        QCOMPARE(w->checkRouting(QStringLiteral("192.168.7.0/24"), QStringLiteral("10.1.0.3"), 1), 0);
        QCOMPARE(daemon.count(), 1);
        QVERIFY(daemon.first().first().toString().contains(QStringLiteral("192.168.7.0/24")));
        QCOMPARE(w->checkRouting(QStringLiteral("192.168.7.0/24"), QStringLiteral("10.1.0.3"), 0), 0);
        QCOMPARE(w->checkRouting(QStringLiteral("10.1.0.2"), QString(), 1), 0); // never the own address
        QCOMPARE(w->checkRouting(QStringLiteral("10.1.0.9; x"), QString(), 1), 0);
        QCOMPARE(daemon.count(), 1);
    }

    // The configuration waits for the engine check, a walk over every
    // process; the window keeps running its events while the walk waits on
    // a process it cannot read yet, and writes once the answer came.
    void configTincLeavesTheWindowFree()
    {
        auto w = makeWindow();
        MainWindowForm *ui = form(w.get());
        w->userName = kUser;
        w->myVip = QStringLiteral("10.1.0.2");
        w->cloudApi->setLabelName(QStringLiteral("laptop"));
        const QJsonObject group{
            {"teamId", "team-42"},
            {"proxyIp", "203.0.113.7"},
            {"proxyPort", 655},
            {"pubKey", "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
                       "-----END PUBLIC KEY-----"},
            {"memberCount", 1},
            {"members", QJsonArray{}},
        };
        StuckProcessEntry entry(Platform::procRoot(), QStringLiteral("700"),
                                Platform::programFolder() + QStringLiteral("/zelqd"), QStringLiteral("stat"),
                                QByteArray("700 (zelqd) S 1 700 700 0 -1"));
        QVERIFY2(entry.isValid(), qPrintable(entry.error()));
        const auto gone = qScopeGuard([] { QDir(Platform::procRoot() + QStringLiteral("/700")).removeRecursively(); });
        w->configTinc(group);
        QVERIFY(entry.waitWhileStuck(60000));
        QTRY_COMPARE_WITH_TIMEOUT(ui->lab_myNode->text(), QStringLiteral("demo_zelq_test_laptop"), 30000);
        QCOMPARE(ui->lab_members_count->text(), QStringLiteral("1"));
    }

    // Sign-out: the login page only after the engine's final "stop"; the
    // offline heartbeat then "logout" while linked, only "logout" otherwise;
    // the HTTP client forgets the session in both cases.
    void logout_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("heartbeat");
        QTest::newRow("connected") << 1 << true;
        QTest::newRow("connecting") << 2 << true;
        QTest::newRow("disconnected") << 0 << false;
    }

    void logout()
    {
        QFETCH(int, state);
        QFETCH(bool, heartbeat);
        auto w = makeWindow();
        MainWindowForm *ui = form(w.get());
        QVERIFY(signIn(w.get()));
        ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
        ui->loginStackWidget->setCurrentWidget(ui->groupListPage);
        w->connectionState = state;
        w->currentGroupId = QStringLiteral("880001");

        // Which page shows at each of the controller's "stop" reports, seen
        // right after the window had it.
        QList<QPair<QVariant, bool>> stops;
        connect(w->zelqControl, &ZelqControl::sig_tinc_data_return, this, [&](QString fun, QVariant data) {
            if (fun == QLatin1String("stop"))
                stops.append({data, ui->loginStackWidget->currentWidget() == ui->loginPage});
        });
        QSignalSpy requests(w.get(), SIGNAL(sig_zelqRequst(QString, QVariant)));
        const int seq = lastSeq();
        w->actLogout->trigger();

        QVERIFY(w->signingOut);
        QVERIFY(!w->cloudApi->getLoginState());
        QCOMPARE(w->connectionState, 0);
        QVERIFY(w->currentGroupId.isEmpty());
        QVERIFY(w->waitingDialog()->isVisible());
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first().first().toString(), QStringLiteral("stop"));

        QTRY_VERIFY_WITH_TIMEOUT(pathsAfter(seq).contains(kLogoutPath), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(stops.size() >= 2, 30000);
        QVERIFY(!stops[0].second); // the first report only stops the monitoring
        QCOMPARE(stops[0].first.toInt(), 0);
        QVERIFY(stops[1].first.toInt() > 0);
        QVERIFY(stops[1].second);
        QVERIFY(!w->waitingDialog()->isVisible());
        QVERIFY(!w->trayActLogout->isVisible());

        const QStringList paths = pathsAfter(seq);
        QCOMPARE(paths.count(kHeartBeatPath), heartbeat ? 1 : 0);
        QCOMPARE(paths.count(kLogoutPath), 1);
        if (heartbeat) {
            QVERIFY(paths.indexOf(kHeartBeatPath) < paths.indexOf(kLogoutPath));
            for (const TestCloudRequest &r : env.cloud().requestsTo(kHeartBeatPath))
                if (r.seq > seq)
                    QCOMPARE(r.json().value(QStringLiteral("status")).toInt(-1), 0);
        }
        // No later request can sign the machine in again.
        QTRY_VERIFY_WITH_TIMEOUT(w->httpClient->getAuthToken().isEmpty(), 30000);
        const int after = lastSeq();
        CloudAnswerSpy spy(w->httpClient);
        w->cloudApi->getAllProxys2(-1);
        QVERIFY(spy.waitFor(1));
        QVERIFY(!pathsAfter(after).contains(QStringLiteral("/zelq/auth/client/login")));
        QVERIFY(exits.isEmpty());
    }

    // Quit from the account or tray menu: confirmation, the offline
    // heartbeat when signed in, "stop", the overlay, and the end of the
    // process on the final "stop" after the daemon line that ends the
    // helper daemon.
    void quit_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::addColumn<bool>("signedIn");
        // Something that ends the sign-in's overlay arrives while the quit's
        // overlay runs: the sign-in overlay's 30 s time-out, or the open
        // group's details. The quit's overlay must stay until the end.
        QTest::addColumn<QString>("lateEvent");
        QTest::newRow("account menu, signed in") << false << true << QString();
        QTest::newRow("tray, signed out") << true << false << QString();
        QTest::newRow("sign-in overlay time-out during the quit") << false << true << QStringLiteral("timeout");
        QTest::newRow("group details during the quit") << false << true << QStringLiteral("details");
    }

    void quit()
    {
        QFETCH(bool, fromTray);
        QFETCH(bool, signedIn);
        QFETCH(QString, lateEvent);
        auto w = makeWindow();
        // The quit ends on the controller's final report here, not on the
        // watchdog: with the shortened engine waits its deadline is about a
        // second, which a busy machine can pass before the controller reports.
        w->quitWatchdog()->setTimeoutMs(60000);
        // Away from the screen's corner, as a person's window usually is.
        w->move(300, 200);
        if (signedIn) {
            // The window's own sign-in road ends with "start" once the key
            // report is answered; the quit is measured after that.
            QSignalSpy road(w.get(), SIGNAL(sig_zelqRequst(QString, QVariant)));
            QVERIFY(signIn(w.get()));
            QTRY_VERIFY_WITH_TIMEOUT(
                std::any_of(road.cbegin(), road.cend(), [](const QList<QVariant> &r) { return r.first() == "start"; }),
                30000);
        }
        QSignalSpy requests(w.get(), SIGNAL(sig_zelqRequst(QString, QVariant)));
        QSignalSpy daemon(w.get(), SIGNAL(sig_daemonRequest(QString)));
        QList<QPair<QVariant, int>> stops; // data, exits so far
        connect(w->zelqControl, &ZelqControl::sig_tinc_data_return, this, [&](QString fun, QVariant data) {
            if (fun == QLatin1String("stop"))
                stops.append({data, exits.size()});
        });
        QString overlayText;
        bool overlayModal = false;
        QPoint overlayOffCentre(-1, -1);
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&]() {
            if (w->waitingDialog()->isVisible()) {
                if (auto *label = w->waitingDialog()->findChild<QLabel *>(QStringLiteral("lab_waiting")))
                    overlayText = label->text();
                // Run modally inside the client, although it sits on the window.
                overlayModal = w->waitingDialog()->isModal();
                // Centred in the window, also when nothing showed it before.
                const QSize free = w->size() - w->waitingDialog()->size();
                overlayOffCentre = w->waitingDialog()->pos() - QPoint(free.width() / 2, free.height() / 2);
                if (w->quitting && lateEvent == QLatin1String("timeout")) {
                    w->slot_syn_zelqlist_timeout();
                } else if (w->quitting && lateEvent == QLatin1String("details")) {
                    w->currentGroupId = QStringLiteral("880001");
                    w->slot_postResult(QStringLiteral(R"({"code":200,"data":{"id":"880001"}})"), true,
                                       QStringLiteral("searchTeamById"));
                }
                if (w->quitting)
                    lateEvent.clear();
            }
        });
        probe.start(10);
        const int seq = lastSeq();
        QString confirmText;
        QTimer::singleShot(0, this, [&]() {
            if (auto *label = w->exitDialog()->findChild<QLabel *>(QStringLiteral("label_content")))
                confirmText = label->text();
        });
        ModalCloser confirm(true);
        (fromTray ? w->trayActQuit : w->actQuit)->trigger();
        // Returns once the process would have ended.
        QCOMPARE(confirm.seen, QStringLiteral("ExitDialog"));
        QCOMPARE(confirmText, QStringLiteral("Are you sure you want to exit Zelqnet?"));
        QVERIFY(overlayModal);
        QCOMPARE(overlayText, QStringLiteral("Exiting Zelqnet ..."));
        // (Within the pixel that the panel's first layout may add.)
        QVERIFY2(overlayOffCentre.manhattanLength() <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(overlayOffCentre.x()).arg(overlayOffCentre.y())));
        QVERIFY(w->quitting);
        QCOMPARE(exits, QList<int>{0});
        // One "stop", first; a refresh the road had already scheduled may
        // still ask for the engine's lists on a busy machine.
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.first().first().toString(), QStringLiteral("stop"));
        QCOMPARE(std::count_if(requests.cbegin(), requests.cend(),
                               [](const QList<QVariant> &r) { return r.first() == QLatin1String("stop"); }),
                 1);
        // The window had each report before the test's own receiver.
        QTRY_VERIFY_WITH_TIMEOUT(stops.size() >= 2, 30000);
        QCOMPARE(stops[0].second, 0); // not on the first report
        QVERIFY(stops[1].first.toInt() > 0);
        QCOMPARE(daemon.count(), 1);
        QCOMPARE(daemon.first().first().toString(), QStringLiteral("zelq-stop daemon"));
        QVERIFY(!w->quitWatchdog()->isArmed());
        QVERIFY(!w->cloudApi->getLoginState());
        if (signedIn) {
            QTRY_VERIFY_WITH_TIMEOUT(pathsAfter(seq).contains(kHeartBeatPath), 30000);
        } else {
            QTest::qWait(300);
            QVERIFY(!pathsAfter(seq).contains(kHeartBeatPath));
            QVERIFY(!pathsAfter(seq).contains(kLogoutPath));
        }
    }

    void quitCancelledChangesNothing()
    {
        auto w = makeWindow();
        QSignalSpy requests(w.get(), SIGNAL(sig_zelqRequst(QString, QVariant)));
        ModalCloser cancel(false);
        w->actQuit->trigger();
        QCOMPARE(cancel.seen, QStringLiteral("ExitDialog"));
        QVERIFY(!w->quitting);
        QCOMPARE(requests.count(), 0);
        QVERIFY(exits.isEmpty());
    }

    // A controller that never reports "stop": the watchdog ends the quit.
    void quitEndsWithoutAStopReport()
    {
        auto w = makeWindow();
        w->quitWatchdog()->setTimeoutMs(300);
        QSignalSpy daemon(w.get(), SIGNAL(sig_daemonRequest(QString)));
        // The controller's thread stays busy until the quit has ended (at
        // most 30 s, should the quit wait for it), so it never gets to the
        // stop request.
        std::atomic<bool> release{false};
        std::atomic<bool> busy{true};
        QMetaObject::invokeMethod(w->zelqControl, [&]() {
            QElapsedTimer held;
            held.start();
            while (!release && held.elapsed() < 30000)
                QThread::msleep(10);
            busy = false;
        });
        ModalCloser confirm(true);
        w->actQuit->trigger();
        QCOMPARE(exits, QList<int>{0});
        const bool endedWhileBusy = busy;
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(!busy, 30000);
        QVERIFY(endedWhileBusy);
        QVERIFY(w->quitWatchdog()->hasExpired());
        QCOMPARE(daemon.count(), 1);
        QCOMPARE(daemon.first().first().toString(), QStringLiteral("zelq-stop daemon"));
    }

    // The diagnosis dialog is built late, yet its one run of the checks at
    // start comes by itself, with nobody asking for the dialog.
    void diagnosisRunsOnceWithoutBeingAsked()
    {
        auto w = makeWindow();
        const auto firstInfo = [&]() -> QString {
            auto *table =
                w->diagnosisDlg ? w->diagnosisDlg->findChild<QTableWidget *>(QStringLiteral("tableWidget")) : nullptr;
            return table && table->item(0, 1) ? table->item(0, 1)->text() : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!firstInfo().isEmpty(), 30000);
        QCOMPARE(w->findChildren<DiagnosisToolDialog *>().size(), 1);
    }

    // "Check for updates" of the About box reaches the release dialog even
    // when nothing has asked for that one yet.
    void aboutChecksForUpdatesOnAFreshWindow()
    {
        auto w = makeWindow();
        AboutDialog *about = w->aboutDialog();
        auto *button = about->findChild<QPushButton *>(QStringLiteral("btn_checkUpdate"));
        QVERIFY(button);
        ModalCloser update;
        button->click();
        QCOMPARE(update.seen, QStringLiteral("UpdateDialog"));
    }

    // The application menu: its table, a dispatch that ignores unknown data,
    // and a quit without question that ends on the first "stop".
    void appMenu()
    {
        auto w = makeWindow();
        AppMenuHandler *handler = AppMenuHandler::g_handler;
        QVERIFY(handler);
        const QList<QAction *> acts = handler->actions();
        QCOMPARE(acts.size(), 3);
        QCOMPARE(acts[0]->text(), QStringLiteral("About Zelqnet"));
        QCOMPARE(acts[0]->data().toInt(), 0);
        QCOMPARE(acts[0]->menuRole(), QAction::ApplicationSpecificRole);
        QCOMPARE(acts[1]->text(), QStringLiteral("Check For Updates..."));
        QCOMPARE(acts[1]->data().toInt(), 1);
        QCOMPARE(acts[2]->text(), QStringLiteral("Quit"));
        QCOMPARE(acts[2]->data().toInt(), 3);
        QCOMPARE(acts[2]->menuRole(), QAction::QuitRole);

        {
            ModalCloser about;
            acts[0]->trigger();
            QCOMPARE(about.seen, QStringLiteral("AboutDialog"));
        }
        QAction other(QStringLiteral("x"));
        QSignalSpy stopsSent(handler, SIGNAL(sig_zelqRequst(QString, QVariant)));
        other.setData(2);
        handler->triggered(&other);
        other.setData(QStringLiteral("not a number"));
        handler->triggered(&other);
        handler->triggered(nullptr);
        QCOMPARE(stopsSent.count(), 0);
        QVERIFY(!handler->isQuitting());

        QSignalSpy daemon(handler, SIGNAL(sig_daemonRequest(QString)));
        QSignalSpy cloud(w->httpClient, SIGNAL(finished(QString, bool, QString)));
        acts[2]->trigger();
        acts[2]->trigger(); // a second Quit before the report sends "stop" again
        QCOMPARE(stopsSent.count(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!exits.isEmpty(), 30000);
        QCOMPARE(exits.first(), 0);
        QVERIFY(daemon.count() >= 1);
        QCOMPARE(daemon.first().first().toString(), QStringLiteral("zelq-stop daemon"));
        QVERIFY(!handler->quitWatchdog()->isArmed());
        QCOMPARE(cloud.count(), 0); // nothing to the cloud
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindowcommands.moc"
