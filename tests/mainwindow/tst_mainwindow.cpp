// The main window with its real services: the form's widgets, the style
// sheet and every picture it names, the construction with empty and stored
// settings, the language change, the launch page's reports and decision, and
// the network-error banner.
#include "testenv.h"
#include "ui/window/mainwindowform.h"
#include "windowtestfixture.h"

#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "engine/zelqcontrol.h"
#include "ui/dialogs/diagnosistooldialog.h"
#include "ui/dialogs/preferencesdialog.h"
#include "ui/widgets/networkspeedchartwidget.h"
#include "ui/window/appmenuhandler.h"
#include "ui/window/internetdisconnectiontip.h"
#include "ui/window/keypairjob.h"
#include "ui/window/mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QGridLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

QStringList capturedWarnings;
QtMessageHandler previousHandler = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        capturedWarnings.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

QString settingsFile()
{
    return WindowTestFixture::settingsFile();
}

// The form alone, built on a bare window.
struct BareForm {
    BareForm() { ui.setupUi(&window); }
    QMainWindow window;
    MainWindowForm ui;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    QString m_promptLog;

    // Settings written before the window reads them; English unless the row
    // says otherwise.
    static void writeSettings(const QMap<QString, QVariant> &values) { WindowTestFixture::writeSettings(values); }

    // A window whose start-up checks run against the build's programs, with
    // the engine controller's waits shortened so that teardown is quick.
    static std::unique_ptr<MainWindow> makeWindow(bool startupChecks = false)
    {
        return std::make_unique<MainWindow>(nullptr, WindowTestFixture::quickOptions(startupChecks));
    }

    static MainWindowForm *form(MainWindow *window) { return window->pages(); }

    static QStringList resourcePaths(const QString &text)
    {
        QStringList paths;
        QRegularExpression re(QStringLiteral(":/[A-Za-z0-9_/.]+\\.(png|ico|qss|qm)"));
        auto it = re.globalMatch(text);
        while (it.hasNext())
            paths.append(it.next().captured(0));
        return paths;
    }

    static QString readAll(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    int prompts() const { return readAll(m_promptLog).count(QLatin1Char('\n')); }

private slots:
    void initTestCase()
    {
        InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini"));
        // The helper daemon is never started for real: every prompt is declined.
        qputenv("ZELQ_ADMINPROMPT_MODE", "cancel");
        WindowTestFixture::showNoProcesses(QStringLiteral("mainwindow"));
        m_promptLog = TestEnv::scratchDir(QStringLiteral("mainwindow-prompt")) + QStringLiteral("/prompts.log");
        qputenv("ZELQ_ADMINPROMPT_LOG", QFile::encodeName(m_promptLog));
        previousHandler = qInstallMessageHandler(captureWarnings);
    }

    void init()
    {
        TestEnv::isolateDataHome(QStringLiteral("mainwindow"));
        writeSettings({{QStringLiteral("lanidx"), 1}});
        capturedWarnings.clear();
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // The form alone, on a bare window: names, classes, size and the pages it
    // leaves current.
    void formWidgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        const QList<QPair<const char *, const char *>> widgets = {
            {"centralwidget", "QWidget"},
            {"launchStackedWidget", "QStackedWidget"},
            {"launchPage", "QWidget"},
            {"frm_bg", "QFrame"},
            {"frame", "QFrame"},
            {"label_21", "QLabel"},
            {"label_22", "QLabel"},
            {"label_23", "QLabel"},
            {"lab_version", "QLabel"},
            {"layoutWidget", "QWidget"},
            {"lab_launch_tip", "QLabel"},
            {"diagnosis_progressBar", "QProgressBar"},
            {"lab_version_tag", "QLabel"},
            {"mainPage", "QWidget"},
            {"frame_top", "QFrame"},
            {"min", "QPushButton"},
            {"close", "QPushButton"},
            {"loginStackWidget", "QStackedWidget"},
            {"groupListPage", "QWidget"},
            {"frm_head", "QFrame"},
            {"lab_myNode", "ElidedLabel"},
            {"but_update", "QPushButton"},
            {"btn_cloudConsole", "QPushButton"},
            {"btn_return", "QPushButton"},
            {"widget_2", "QWidget"},
            {"btn_menu", "QPushButton"},
            {"lab_user_ico", "QLabel"},
            {"groupStackedWidget", "QStackedWidget"},
            {"groupPage", "QWidget"},
            {"frame_6", "QFrame"},
            {"label_8", "QLabel"},
            {"frm_ip", "QFrame"},
            {"label_20", "QLabel"},
            {"btn_vip2", "QPushButton"},
            {"btn_resetMyIp2", "QPushButton"},
            {"btn_grouplist_refresh", "QPushButton"},
            {"btn_addZelq", "QPushButton"},
            {"frm_grouplist", "QScrollArea"},
            {"scrollAreaContent", "QWidget"},
            {"lab_emptyTip", "QLabel"},
            {"frm_fetching", "QFrame"},
            {"fr_indicator_group", "QFrame"},
            {"lab_fetching", "QLabel"},
            {"groupDetailPage", "QWidget"},
            {"frame_details_top", "QFrame"},
            {"frame_details_top_title", "QFrame"},
            {"lab_groupName", "QLabel"},
            {"label_18", "QLabel"},
            {"btn_vip", "QPushButton"},
            {"btn_resetMyIp", "QPushButton"},
            {"fr_indicator_connect", "QFrame"},
            {"frm_connection_status", "QFrame"},
            {"lab_connection_ico", "QLabel"},
            {"lab_connectState", "QLabel"},
            {"btn_connectionStatus", "QPushButton"},
            {"frm_network_head", "QFrame"},
            {"label_12", "QLabel"},
            {"lab_map_ico", "QLabel"},
            {"btn_nodeGraph", "QPushButton"},
            {"lab_cloud_ico", "QLabel"},
            {"btn_inviteFriend", "QPushButton"},
            {"onlineWidget", "QWidget"},
            {"lab_member_ico", "QLabel"},
            {"btn_groupMembers", "QPushButton"},
            {"lab_members_count", "QLabel"},
            {"lab_device_w", "QWidget"},
            {"lab_device_ico", "QLabel"},
            {"lab_device", "QLabel"},
            {"btn_online_tag", "QPushButton"},
            {"lab_device_online", "QLabel"},
            {"btn_offline_tag", "QPushButton"},
            {"lab_device_offline", "QLabel"},
            {"frame_details_center", "QFrame"},
            {"details_main_stackedWidget", "QStackedWidget"},
            {"page_remote_network", "QWidget"},
            {"frm_remoteNetwork", "QFrame"},
            {"stackedCenterDetails", "QStackedWidget"},
            {"page_deviceList", "QWidget"},
            {"tableView", "QTableView"},
            {"page_userList", "QWidget"},
            {"userTable", "QTableWidget"},
            {"page_network_map", "QWidget"},
            {"frame_network_bottom", "QFrame"},
            {"frm_status", "QFrame"},
            {"frame_5", "QFrame"},
            {"lab_status_tag", "QLabel"},
            {"btn_diagnosis", "QPushButton"},
            {"frame_11", "QFrame"},
            {"label_13", "QLabel"},
            {"fr_indicator_status", "QFrame"},
            {"lab_delay_data", "QLabel"},
            {"label_26", "QLabel"},
            {"frame_12", "QFrame"},
            {"label_14", "QLabel"},
            {"lab_duration_data", "QLabel"},
            {"frm_totalPackets", "QFrame"},
            {"frame_4", "QFrame"},
            {"label_11", "QLabel"},
            {"lab_unit", "QLabel"},
            {"frame_7", "QFrame"},
            {"label_15", "QLabel"},
            {"lab_receive_data", "QLabel"},
            {"frame_8", "QFrame"},
            {"label_16", "QLabel"},
            {"lab_send_data", "QLabel"},
            {"frm_speed", "QFrame"},
            {"frame_14", "QFrame"},
            {"label_31", "QLabel"},
            {"lab_rate", "QLabel"},
            {"w_speed", "QWidget"},
            {"loginPage", "QWidget"},
            {"frm_login_bg", "QFrame"},
            {"lab_login_title", "QLabel"},
            {"frame_login", "QFrame"},
            {"label", "QLabel"},
            {"edit_user", "QLineEdit"},
            {"label_2", "QLabel"},
            {"edit_password", "QLineEdit"},
            {"ckb_remember_pwd", "QCheckBox"},
            {"ckb_show_pwd", "QCheckBox"},
            {"lab_forgotpwd", "QLabel"},
            {"login_error", "QLabel"},
            {"widget", "QWidget"},
            {"btn_login", "QPushButton"},
            {"btn_login_cancel", "QPushButton"},
            {"frame_3", "QFrame"},
            {"label_4", "QLabel"},
            {"lab_create_user", "QLabel"},
            {"fr_indicator_login", "QFrame"},
            {"layoutWidget1", "QWidget"},
            {"label_19", "QLabel"},
            {"label_25", "QLabel"},
        };
        for (const auto &w : widgets)
            QTest::newRow(w.first) << QString::fromLatin1(w.first) << QString::fromLatin1(w.second);
    }
    void formWidgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        BareForm form;
        QWidget *widget = form.window.findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    }

    void formLayoutsSizesAndPages()
    {
        BareForm form;
        QMainWindow &window = form.window;
        MainWindowForm &ui = form.ui;
        QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(window.size(), QSize(780, 520));
        QCOMPARE(window.minimumSize(), QSize(780, 520));
        QCOMPARE(window.maximumSize(), QSize(780, 520));
        QCOMPARE(window.styleSheet(), QString());
        QCOMPARE(window.windowTitle(), QStringLiteral("Zelqnet"));
        QCOMPARE(ui.launchStackedWidget->currentIndex(), 1);
        QCOMPARE(ui.loginStackWidget->currentIndex(), 0);
        QCOMPARE(ui.groupStackedWidget->currentIndex(), 1);
        QCOMPARE(ui.details_main_stackedWidget->currentIndex(), 0);
        QCOMPARE(ui.stackedCenterDetails->currentIndex(), 1);
        QCOMPARE(ui.launchStackedWidget->widget(0), ui.launchPage);
        QCOMPARE(ui.loginStackWidget->widget(1), ui.loginPage);
        QCOMPARE(ui.groupStackedWidget->widget(0), ui.groupPage);
        QCOMPARE(ui.details_main_stackedWidget->widget(1), ui.page_network_map);
        QVERIFY(ui.btn_login->isDefault());
        QVERIFY(!ui.btn_menu->isDefault());
        QCOMPARE(ui.edit_password->echoMode(), QLineEdit::Password);
        QVERIFY(ui.hLayout_topology && ui.hLayout_topology->count() == 0);
        QVERIFY(ui.vlayout_speed && ui.vlayout_speed->count() == 0);
        QCOMPARE(ui.frame->geometry(), QRect(280, 50, 221, 261));
        QCOMPARE(ui.layoutWidget->geometry(), QRect(240, 330, 301, 51));
        QCOMPARE(ui.lab_version_tag->geometry(), QRect(320, 270, 61, 29));
        QCOMPARE(ui.frame_login->geometry(), QRect(220, 90, 331, 291));
        QCOMPARE(ui.lab_login_title->geometry(), QRect(220, 30, 331, 31));
        QCOMPARE(ui.frame_3->geometry(), QRect(220, 410, 341, 41));
        // Right of the login box, level with its buttons: at 330, 260 it lay
        // over "Remember Password" and the sign-in's message.
        QCOMPARE(ui.fr_indicator_login->geometry(), QRect(560, 331, 41, 41));
        QCOMPARE(ui.lab_emptyTip->geometry(), QRect(250, 140, 251, 31));
        QCOMPARE(ui.frm_fetching->geometry(), QRect(260, 120, 201, 41));
        QCOMPARE(ui.label_21->minimumSize(), QSize(138, 128));
        QCOMPARE(ui.label_21->maximumSize(), QSize(138, 128));
        QCOMPARE(ui.min->maximumSize(), QSize(21, 21));
        QCOMPARE(ui.btn_resetMyIp->maximumSize(), QSize(16, 16));
        QCOMPARE(ui.btn_diagnosis->maximumSize(), QSize(24, 24));
        QCOMPARE(ui.fr_indicator_status->maximumSize(), QSize(25, 25));
        QCOMPARE(ui.w_speed->minimumSize(), QSize(310, 130));
        QCOMPARE(ui.w_speed->maximumHeight(), 140);
        QCOMPARE(ui.frm_grouplist->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(ui.frm_grouplist->widgetResizable());
        QVERIFY(ui.userTable->alternatingRowColors());
        QCOMPARE(ui.userTable->selectionBehavior(), QAbstractItemView::SelectRows);
        ui.userTable->setColumnCount(2);
        ui.userTable->setRowCount(2);
        ui.stackedCenterDetails->setCurrentWidget(ui.page_userList);
        ui.launchStackedWidget->setCurrentWidget(ui.mainPage);
        ui.groupStackedWidget->setCurrentWidget(ui.groupDetailPage);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(ui.userTable->isVisible());
        QVERIFY(!ui.userTable->verticalHeader()->isVisible());
        QVERIFY(ui.userTable->horizontalHeader()->isVisible());
        QCOMPARE(ui.frm_speed->maximumSize(), QSize(320, 170));
        for (QPushButton *b :
             {ui.btn_nodeGraph, ui.btn_inviteFriend, ui.btn_groupMembers, ui.btn_online_tag, ui.btn_offline_tag}) {
            QCOMPARE(b->property("lab").toString(), QStringLiteral("inline"));
            QVERIFY(b->isFlat());
        }
        QVERIFY(!ui.btn_menu->isFlat());
        QCOMPARE(ui.btn_login->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(ui.btn_login_cancel->focusPolicy(), Qt::NoFocus);
        QCOMPARE(ui.btn_cloudConsole->cursor().shape(), Qt::PointingHandCursor);
    }

    void formTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("label_22") << "label_22"
                                  << "Zelqnet";
        QTest::newRow("lab_launch_tip") << "lab_launch_tip"
                                        << "Launching...";
        QTest::newRow("lab_version_tag") << "lab_version_tag"
                                         << "Version:";
        QTest::newRow("but_update") << "but_update"
                                    << "A new version is available.";
        QTest::newRow("btn_cloudConsole") << "btn_cloudConsole"
                                          << "Cloud Console";
        QTest::newRow("btn_return") << "btn_return"
                                    << "Return";
        QTest::newRow("label_8") << "label_8"
                                 << "Select a Zelq group you want to join.";
        QTest::newRow("label_20") << "label_20"
                                  << "My Virtual IP:";
        QTest::newRow("label_18") << "label_18"
                                  << "My Virtual IP:";
        QTest::newRow("btn_grouplist_refresh") << "btn_grouplist_refresh"
                                               << "Refresh";
        QTest::newRow("btn_addZelq") << "btn_addZelq"
                                     << "Add Zelq";
        QTest::newRow("lab_emptyTip") << "lab_emptyTip"
                                      << "Not in any group yet. Ask you admin.";
        QTest::newRow("lab_fetching") << "lab_fetching"
                                      << QString::fromUtf8("Fetching VPN group list from cloud \u2026");
        QTest::newRow("lab_connectState") << "lab_connectState"
                                          << "Connecting ...";
        QTest::newRow("btn_connectionStatus") << "btn_connectionStatus"
                                              << "Disconnect";
        QTest::newRow("label_12") << "label_12"
                                  << "REMOTE NETWORK";
        QTest::newRow("btn_nodeGraph") << "btn_nodeGraph"
                                       << "Network Topology";
        QTest::newRow("btn_inviteFriend") << "btn_inviteFriend"
                                          << "Invite Friends";
        QTest::newRow("btn_groupMembers") << "btn_groupMembers"
                                          << "Members:";
        QTest::newRow("lab_members_count") << "lab_members_count"
                                           << "0";
        QTest::newRow("lab_device") << "lab_device"
                                    << "Device";
        QTest::newRow("btn_online_tag") << "btn_online_tag"
                                        << "Online:";
        QTest::newRow("btn_offline_tag") << "btn_offline_tag"
                                         << "Offline:";
        QTest::newRow("lab_status_tag") << "lab_status_tag"
                                        << "STATUS";
        QTest::newRow("label_13") << "label_13"
                                  << "Latency";
        QTest::newRow("lab_delay_data") << "lab_delay_data"
                                        << "0";
        QTest::newRow("label_26") << "label_26"
                                  << "ms";
        QTest::newRow("label_14") << "label_14"
                                  << "DURATION";
        QTest::newRow("lab_duration_data") << "lab_duration_data"
                                           << "00:00:00";
        QTest::newRow("label_11") << "label_11"
                                  << "TOTAL PACKETS";
        QTest::newRow("lab_unit") << "lab_unit"
                                  << "(KB)";
        QTest::newRow("label_15") << "label_15"
                                  << "RECEIVED";
        QTest::newRow("lab_receive_data") << "lab_receive_data"
                                          << "0.00";
        QTest::newRow("label_16") << "label_16"
                                  << "SENT";
        QTest::newRow("lab_send_data") << "lab_send_data"
                                       << "0.00";
        QTest::newRow("label_31") << "label_31"
                                  << "NETWORK SPEED";
        QTest::newRow("lab_rate") << "lab_rate"
                                  << "KB/S";
        QTest::newRow("lab_login_title") << "lab_login_title"
                                         << "Enter your Zelqnet account";
        QTest::newRow("label") << "label"
                               << "User Name:";
        QTest::newRow("label_2") << "label_2"
                                 << "Password:";
        QTest::newRow("ckb_remember_pwd") << "ckb_remember_pwd"
                                          << "Remember Password ";
        QTest::newRow("ckb_show_pwd") << "ckb_show_pwd"
                                      << "Show Password";
        QTest::newRow("btn_login") << "btn_login"
                                   << "Login";
        QTest::newRow("btn_login_cancel") << "btn_login_cancel"
                                          << "Cancel";
        QTest::newRow("label_4") << "label_4"
                                 << "No Zelqnet Account ?";
        QTest::newRow("lab_create_user") << "lab_create_user"
                                         << "Create Account";
    }
    void formTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        BareForm form;
        QWidget *widget = form.window.findChild<QWidget *>(name);
        QVERIFY(widget);
        const QString shown = widget->property("text").toString();
        QCOMPARE(shown, text);
    }

    void formToolTips()
    {
        BareForm form;
        MainWindowForm &ui = form.ui;
        QCOMPARE(ui.but_update->toolTip(), QStringLiteral("A new Zelqnet upgrade is available. Click here."));
        QCOMPARE(ui.btn_vip->toolTip(), QStringLiteral("Copy"));
        QCOMPARE(ui.btn_vip2->toolTip(), QStringLiteral("Copy"));
        QCOMPARE(ui.btn_resetMyIp->toolTip(), QStringLiteral("Modify my virtual IP"));
        QCOMPARE(ui.btn_resetMyIp2->toolTip(), QStringLiteral("Modify my virtual IP"));
        QVERIFY(ui.lab_forgotpwd->text().contains(QStringLiteral("Forgot Account ?")));
        QVERIFY(ui.lab_forgotpwd->text().contains(QStringLiteral("#8829c1")));
    }

    // Every picture and file that the form, the window and the style sheet
    // name is among the resources and loads, at the size it is drawn for.
    void resourcesExistAndLoad()
    {
        const QString src = TestEnv::sourceDir();
        QStringList paths;
        for (const char *file : {"src/ui/window/mainwindow.ui", "src/ui/window/mainpage.ui",
                                 "src/ui/window/mainwindow.cpp", "src/ui/window/internetdisconnectiontip.ui"})
            paths += resourcePaths(readAll(src + QLatin1Char('/') + QLatin1String(file)));
        const QString qss = readAll(QStringLiteral(":/qss/MainUi.qss"));
        QVERIFY(!qss.isEmpty());
        paths += resourcePaths(qss);
        paths.removeDuplicates();
        QVERIFY(paths.size() > 25);
        for (const QString &path : qAsConst(paths)) {
            QVERIFY2(QFile::exists(path), qPrintable(path));
            if (path.endsWith(QLatin1String(".qss")) || path.endsWith(QLatin1String(".qm")))
                continue;
            QImageReader reader(path);
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
        }
        // The list the pictures are rendered from: each at its size.
        QFile list(src + QStringLiteral("/resources/main/images.txt"));
        QVERIFY(list.open(QIODevice::ReadOnly | QIODevice::Text));
        int checked = 0;
        for (const QByteArray &raw : list.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QCOMPARE(f.size(), 4);
            const QImage image(QStringLiteral(":/") + f.at(1));
            QVERIFY2(!image.isNull(), qPrintable(f.at(1)));
            QCOMPARE(image.size(), QSize(f.at(2).toInt(), f.at(3).toInt()));
            ++checked;
        }
        QVERIFY(checked >= 39);
        QVERIFY(QFile::exists(QStringLiteral(":/Zelq_en_US.qm")));
        QVERIFY(QFile::exists(QStringLiteral(":/Zelq_zh_CN.qm")));
    }

    // The style sheet is set on the window as it stands, parses, and gives
    // the raised buttons their purple.
    void styleSheetLoads()
    {
        auto window = makeWindow();
        const QString qss = readAll(QStringLiteral(":/qss/MainUi.qss"));
        QCOMPARE(window->styleSheet(), qss);
        form(window.get())->launchStackedWidget->setCurrentWidget(form(window.get())->mainPage);
        const QImage shot = window->grab().toImage();
        QVERIFY(!shot.isNull());
        for (const QString &warning : qAsConst(capturedWarnings))
            QVERIFY2(!warning.contains(QLatin1String("parse"), Qt::CaseInsensitive), qPrintable(warning));
        // The login button is drawn with the gradient (purple at its centre).
        QPushButton *login = form(window.get())->btn_login;
        const QImage button = login->grab().toImage();
        const QColor mid = button.pixelColor(button.width() / 2, button.height() - 4);
        QVERIFY2(mid.red() > mid.green() + 40 && mid.blue() > mid.green() + 40, qPrintable(mid.name()));
    }

    // Without the style sheet resource the window still comes up, in the
    // platform's own look.
    void missingStyleSheet()
    {
        Q_CLEANUP_RESOURCE(main);
        QVERIFY(!QFile::exists(QStringLiteral(":/qss/MainUi.qss")));
        {
            auto window = makeWindow();
            QCOMPARE(window->styleSheet(), QString());
            QVERIFY(window->isVisible());
            QCOMPARE(form(window.get())->launchStackedWidget->currentWidget(), form(window.get())->launchPage);
            QVERIFY(!window->grab().isNull());
        }
        Q_INIT_RESOURCE(main);
        QVERIFY(QFile::exists(QStringLiteral(":/qss/MainUi.qss")));
    }

    void firstStartWithoutSettings()
    {
        QFile::remove(settingsFile());
        auto window = makeWindow();
        MainWindowForm *ui = form(window.get());
        QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(780, 520));
        QCOMPARE(ui->launchStackedWidget->currentWidget(), ui->launchPage);
        QCOMPARE(ui->loginStackWidget->currentWidget(), ui->loginPage);
        QCOMPARE(ui->groupStackedWidget->currentWidget(), ui->groupPage);
        QCOMPARE(ui->lab_version->text(), QStringLiteral("1.1.0.14"));
        QCOMPARE(ui->edit_user->text(), QString());
        QCOMPARE(ui->edit_password->text(), QString());
        QVERIFY(!ui->ckb_remember_pwd->isChecked());
        for (QWidget *hidden : {static_cast<QWidget *>(ui->btn_return), static_cast<QWidget *>(ui->but_update),
                                static_cast<QWidget *>(ui->lab_forgotpwd), static_cast<QWidget *>(ui->lab_emptyTip),
                                static_cast<QWidget *>(ui->frame_top), static_cast<QWidget *>(ui->min),
                                static_cast<QWidget *>(ui->close)})
            QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
        QVERIFY(!ui->btn_nodeGraph->isHidden());
        QCOMPARE(window->getConnectionState(), 2);
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));

        // A client id of the form mac/ and eight hex digits, saved at once.
        const QRegularExpression idForm(QStringLiteral("^mac/[0-9a-f]{8}$"), QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(idForm.match(window->getClientId()).hasMatch(), qPrintable(window->getClientId()));
        QSettings ini(settingsFile(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("client_id")).toString(), window->getClientId());

        // The engine key pair is made beside the window's start.
        const QString conf = ZelqControl::msSingleton->getZelqConfigPath();
        QTRY_VERIFY_WITH_TIMEOUT(!window->keyJob->pending(), 30000);
        QVERIFY(QFile::exists(conf + QStringLiteral("/rsa_key.pub")));
        QVERIFY(QFile::exists(conf + QStringLiteral("/rsa_key.priv")));

        // The pieces the window builds: spinners in their frames, the speed
        // chart in its layout (on first use, once), the group grid, the
        // application menu.
        NetworkSpeedChartWidget *chart = window->speedChartWidget();
        QCOMPARE(window->speedChartWidget(), chart);
        QCOMPARE(ui->vlayout_speed->count(), 1);
        QCOMPARE(ui->vlayout_speed->itemAt(0)->widget(), chart);
        QVERIFY(ui->fr_indicator_login->findChild<QWidget *>());
        QCOMPARE(ui->fr_indicator_status->findChild<QWidget *>()->size(), QSize(25, 25));
        auto *grid = qobject_cast<QGridLayout *>(ui->scrollAreaContent->layout());
        QVERIFY(grid);
        QCOMPARE(grid->spacing(), 10);
        QVERIFY(AppMenuHandler::g_handler);
        QCOMPARE(ui->btn_cloudConsole->iconSize(), QSize(26, 26));
        QVERIFY(!ui->btn_cloudConsole->icon().isNull());
        QVERIFY(window->networkTip());
        QVERIFY(window->networkTip()->isHidden());
    }

    // A first start makes the key pair off the window's thread; whatever
    // needs the key files first waits until they are whole.
    void firstStartKeysAreWholeWhenNeeded_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("sign-in") << "sign-in";
        QTest::newRow("delayed key report") << "key report";
        QTest::newRow("forced new pair") << "force";
        QTest::newRow("quit") << "quit";
    }

    void firstStartKeysAreWholeWhenNeeded()
    {
        QFETCH(QString, step);
        QFile::remove(settingsFile());
        const QString conf = QUtils::getUserDataDir() + QStringLiteral("/zelq");
        QDir(conf).removeRecursively();
        auto window = makeWindow();
        // Only the window's own thread takes the job back, so it is still
        // pending here, whether or not the primes have been found yet.
        QVERIFY(window->keyJob->pending());
        bool exited = false;
        MainWindow::setExitFunction([&exited](int) { exited = true; });
        if (step == QLatin1String("sign-in"))
            window->on_btn_login_clicked();
        else if (step == QLatin1String("key report"))
            window->slot_delay_keyreport();
        else if (step == QLatin1String("force"))
            window->generateKeys(true);
        else
            window->finishQuit();
        MainWindow::setExitFunction(nullptr);
        QCOMPARE(exited, step == QLatin1String("quit"));
        // No waiting here: the files are complete the moment the step ran.
        QVERIFY(!window->keyJob->pending());
        QFile priv(conf + QStringLiteral("/rsa_key.priv"));
        QFile pub(conf + QStringLiteral("/rsa_key.pub"));
        QVERIFY(priv.open(QIODevice::ReadOnly));
        QVERIFY(pub.open(QIODevice::ReadOnly));
        const QByteArray privText = priv.readAll();
        const QByteArray pubText = pub.readAll();
        QVERIFY2(privText.startsWith("-----BEGIN RSA PRIVATE KEY-----\n"), privText.left(40).constData());
        QVERIFY(privText.endsWith("-----END RSA PRIVATE KEY-----\n"));
        QVERIFY2(pubText.startsWith("-----BEGIN RSA PUBLIC KEY-----\n"), pubText.left(40).constData());
        QVERIFY(pubText.endsWith("-----END RSA PUBLIC KEY-----\n"));
        QCOMPARE(QFileInfo(priv).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
    }

    void storedClientId_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("good") << "mac/0a1b2c3d" << true;
        QTest::newRow("four characters") << "mac/" << false;
        QTest::newRow("five characters") << "mac/1" << true;
        QTest::newRow("capitals") << "MAC/0A1B2C3D" << false;
        QTest::newRow("no mac") << "pc/0a1b2c3d" << false;
    }
    void storedClientId()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        writeSettings({{QStringLiteral("client_id"), stored}});
        auto window = makeWindow();
        if (kept) {
            QCOMPARE(window->getClientId(), stored);
        } else {
            QVERIFY(window->getClientId() != stored);
            QVERIFY(window->getClientId().startsWith(QLatin1String("mac/")));
        }
        QSettings ini(settingsFile(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("client_id")).toString(), window->getClientId());
    }

    void storedLogin_data()
    {
        QTest::addColumn<int>("remember");
        QTest::addColumn<bool>("filled");
        QTest::newRow("remembered") << 1 << true;
        QTest::newRow("other value") << 2 << false;
        QTest::newRow("not remembered") << 0 << false;
    }
    void storedLogin()
    {
        QFETCH(int, remember);
        QFETCH(bool, filled);
        writeSettings({{QStringLiteral("username"), QStringLiteral("alice@example.com")},
                       {QStringLiteral("remember_password"), remember},
                       {QStringLiteral("password"), ZelqControl::encrypt_password(QStringLiteral("s3cret!"))}});
        auto window = makeWindow();
        MainWindowForm *ui = form(window.get());
        QCOMPARE(ui->edit_user->text(), QStringLiteral("alice@example.com"));
        QCOMPARE(ui->edit_password->text(), filled ? QStringLiteral("s3cret!") : QString());
        QCOMPARE(ui->ckb_remember_pwd->isChecked(), filled);
    }

    // A language change re-sets the fixed texts and the connection bar for
    // the stored state, and keeps every text filled in at run time.
    void languageChange_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("stateText");
        QTest::addColumn<QString>("buttonText");
        QTest::newRow("0") << 0 << "Disconnected"
                           << "Connect";
        QTest::newRow("1") << 1 << "Connected"
                           << "Disconnect";
        QTest::newRow("2") << 2 << "Connecting ..."
                           << "Cancel";
        QTest::newRow("3") << 3 << "Disconnecting ..."
                           << "Cancel";
    }
    void languageChange()
    {
        QFETCH(int, state);
        QFETCH(QString, stateText);
        QFETCH(QString, buttonText);
        auto window = makeWindow();
        MainWindowForm *ui = form(window.get());
        QCoreApplication::processEvents();
        window->connectionState = state;
        ui->btn_menu->setText(QStringLiteral("alice"));
        ui->btn_vip->setText(QStringLiteral("10.9.8.7"));
        ui->btn_vip2->setText(QStringLiteral("10.9.8.7"));
        ui->lab_groupName->setText(QStringLiteral("Team A"));
        ui->lab_myNode->setText(QStringLiteral("alice-laptop"));
        ui->lab_members_count->setText(QStringLiteral("7"));
        ui->lab_unit->setText(QStringLiteral("(MB)"));
        ui->lab_receive_data->setText(QStringLiteral("12.50"));
        ui->lab_duration_data->setText(QStringLiteral("01:02:03"));
        ui->label_22->setText(QStringLiteral("changed"));
        window->slot_diagnosisStateChanged(0, 0);
        window->slot_diagnosisStateChanged(1, 0);

        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window.get(), &change);

        QCOMPARE(ui->lab_connectState->text(), stateText);
        QCOMPARE(ui->btn_connectionStatus->text(), buttonText);
        QCOMPARE(ui->label_22->text(), QStringLiteral("Zelqnet")); // a fixed text comes back
        QCOMPARE(ui->btn_menu->text(), QStringLiteral("alice"));
        QCOMPARE(ui->btn_vip->text(), QStringLiteral("10.9.8.7"));
        QCOMPARE(ui->btn_vip2->text(), QStringLiteral("10.9.8.7"));
        QCOMPARE(ui->lab_groupName->text(), QStringLiteral("Team A"));
        QCOMPARE(ui->lab_myNode->text(), QStringLiteral("alice-laptop"));
        QCOMPARE(ui->lab_members_count->text(), QStringLiteral("7"));
        QCOMPARE(ui->lab_unit->text(), QStringLiteral("(MB)"));
        QCOMPARE(ui->lab_receive_data->text(), QStringLiteral("12.50"));
        QCOMPARE(ui->lab_duration_data->text(), QStringLiteral("01:02:03"));
        QCOMPARE(ui->lab_version->text(), QStringLiteral("1.1.0.14"));
        QCOMPARE(ui->lab_launch_tip->text(), QStringLiteral("Checking driver..."));
        QCOMPARE(ui->diagnosis_progressBar->value(), 25);
        QCOMPARE(window->actQuit->text(), QStringLiteral("Quit"));
        QCOMPARE(window->trayActCheckUpdate->text(), QStringLiteral("Check for updates..."));
        QCOMPARE(window->actRecentLogins->text(), QStringLiteral("Recently logged in"));
    }

    // The Chinese catalogue translates the window's texts; the style
    // property the style sheet matches stays as it is.
    void chineseCatalogue()
    {
        auto window = makeWindow();
        MainWindowForm *ui = form(window.get());
        QTranslator zh;
        QVERIFY(zh.load(QStringLiteral(":/Zelq_zh_CN.qm")));
        QCoreApplication::installTranslator(&zh);
        QCoreApplication::processEvents();
        const QStringList english = {ui->btn_login->text(), ui->lab_login_title->text(), ui->label_12->text(),
                                     ui->lab_connectState->text(), window->actQuit->text()};
        QCoreApplication::removeTranslator(&zh);
        QCoreApplication::processEvents();
        QCOMPARE(ui->btn_login->text(), QStringLiteral("Login"));
        for (const QString &text : english)
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))), qPrintable(text));
        QCOMPARE(zh.translate("MainWindow", "inline"), QString());
        QCOMPARE(ui->btn_nodeGraph->property("lab").toString(), QStringLiteral("inline"));
        QVERIFY(!zh.translate("MainWindow", "Checking driver...").isEmpty());
    }

    // Every text of the Chinese catalogue is translated, with the same
    // placeholders as its source, so no text a person sees stays in English
    // and no filled-in value is lost. The style property the style sheet
    // matches is the one text left as it is.
    void chineseCatalogueIsComplete()
    {
        QFile file(QStringLiteral(ZELQ_LANGUAGES_DIR "/Zelq_zh_CN.ts"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QXmlStreamReader xml(&file);
        QString context, source;
        QStringList faults;
        int messages = 0;
        static const QRegularExpression marker(QStringLiteral("%\\d"));
        const auto markers = [](const QString &text) {
            QStringList found;
            auto it = marker.globalMatch(text);
            while (it.hasNext())
                found << it.next().captured(0);
            found.sort();
            return found;
        };
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                ++messages;
                const bool unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
                const QString translation = xml.readElementText();
                const QString where = context + QStringLiteral(": ") + source;
                if (source == QLatin1String("inline")) {
                    if (!unfinished || !translation.isEmpty())
                        faults << where + QStringLiteral(" (must stay untranslated)");
                } else if (unfinished || translation.isEmpty()) {
                    faults << where + QStringLiteral(" (untranslated)");
                } else if (markers(translation) != markers(source)) {
                    faults << where + QStringLiteral(" (placeholders differ)");
                }
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(messages > 200);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The launch page's reports and its decision at the cloud step.
    void launchSequence_data()
    {
        QTest::addColumn<QList<int>>("results"); // results of states 0..4, in order
        QTest::addColumn<bool>("dialogPassed");  // the diagnosis dialog's own last check
        QTest::addColumn<bool>("loginShown");
        QTest::addColumn<bool>("dialogShown");
        QTest::newRow("all pass") << QList<int>{0, 0, 0, 0, 0} << false << true << false;
        QTest::newRow("driver fails, dialog fails") << QList<int>{0, 0, -1, 0, 0} << false << false << true;
        QTest::newRow("driver fails, dialog passed") << QList<int>{0, 0, -1, 0, 0} << true << true << true;
        QTest::newRow("driver installed not loaded") << QList<int>{0, 0, -2, 0, 0} << false << false << true;
        QTest::newRow("files fail") << QList<int>{0, -1, 0, 0, 0} << false << false << true;
        QTest::newRow("cloud fails") << QList<int>{0, 0, 0, 0, -1} << false << false << true;
        QTest::newRow("firewall alone fails") << QList<int>{0, 0, 0, -1, 0} << false << true << false;
    }
    void launchSequence()
    {
        QFETCH(QList<int>, results);
        QFETCH(bool, dialogPassed);
        QFETCH(bool, loginShown);
        QFETCH(bool, dialogShown);
        auto window = makeWindow();
        MainWindowForm *ui = form(window.get());
        auto *dialog = window->diagnosisDialog();
        QVERIFY(dialog);
        if (dialogPassed) {
            dialog->slot_diagnosisStateChanged(1, 0);
            dialog->slot_diagnosisStateChanged(2, 0);
            dialog->slot_diagnosisStateChanged(4, 0);
        }
        QSignalSpy requests(window.get(), SIGNAL(sig_zelqRequst(QString, QVariant)));
        const QStringList texts = {QStringLiteral("Checking Files and Folders..."),
                                   QStringLiteral("Checking driver..."), QStringLiteral("Checking Firewall..."),
                                   QStringLiteral("Checking VPN Service...")};
        for (int state = 0; state < 4; ++state) {
            window->slot_diagnosisStateChanged(state, results.at(state));
            QCOMPARE(ui->lab_launch_tip->text(), texts.at(state));
            QCOMPARE(ui->diagnosis_progressBar->value(), state * 25);
            QCOMPARE(ui->launchStackedWidget->currentWidget(), ui->launchPage);
        }
        window->slot_diagnosisStateChanged(4, results.at(4));
        QCOMPARE(ui->diagnosis_progressBar->value(), 100);
        QCOMPARE(ui->lab_launch_tip->text(), texts.at(3));
        QCOMPARE(ui->launchStackedWidget->currentWidget() == ui->mainPage, loginShown);
        if (loginShown)
            QCOMPARE(ui->loginStackWidget->currentWidget(), ui->loginPage);
        QCOMPARE(dialog->isVisible(), dialogShown);
        QCOMPARE(requests.count(), 0);

        // Later steps go on counting; the bar stops at its end.
        window->slot_diagnosisStateChanged(5, 0);
        window->slot_diagnosisStateChanged(7, 0);
        QCOMPARE(ui->diagnosis_progressBar->value(), 100);
        dialog->hide();
    }

    // After a failed start-up check, the diagnosis tool's own run passing
    // later moves the window on to the login page.
    void launchMovesOnWhenTheDialogPassesLater()
    {
        auto window = makeWindow();
        window->setLaunchRecheckInterval(20);
        MainWindowForm *ui = form(window.get());
        auto *dialog = window->diagnosisDialog();
        for (int state = 0; state <= 4; ++state)
            window->slot_diagnosisStateChanged(state, state == 2 ? -1 : 0);
        QVERIFY(!QTest::qWaitFor([&] { return ui->launchStackedWidget->currentWidget() == ui->mainPage; }, 200));
        dialog->slot_diagnosisStateChanged(1, 0);
        dialog->slot_diagnosisStateChanged(2, 0);
        dialog->slot_diagnosisStateChanged(4, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ui->launchStackedWidget->currentWidget(), ui->mainPage, 30000);
        QCOMPARE(ui->loginStackWidget->currentWidget(), ui->loginPage);
        dialog->hide();
    }

    // A failed report while the main page already shows stops the engine.
    void failureOnTheMainPageStopsTheEngine()
    {
        auto window = makeWindow();
        MainWindowForm *ui = form(window.get());
        ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
        QSignalSpy requests(window.get(), SIGNAL(sig_zelqRequst(QString, QVariant)));
        window->slot_diagnosisStateChanged(1, -1);
        window->slot_diagnosisStateChanged(4, 0);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("stop"));
        QCOMPARE(ui->launchStackedWidget->currentWidget(), ui->mainPage);
        window->diagnosisDialog()->hide();
    }

    // The real start-up run on this machine: the build's stand-in engine
    // beside the client and the virtual-interface driver pass, so the window
    // reaches the login page by itself.
    void startupChecksReachTheLoginPage()
    {
        if (!QFile::exists(QStringLiteral("/dev/net/tun")))
            QSKIP("this machine has no virtual-interface driver");
        auto window = makeWindow(true);
        MainWindowForm *ui = form(window.get());
        QCOMPARE(ui->launchStackedWidget->currentWidget(), ui->launchPage);
        QTRY_COMPARE_WITH_TIMEOUT(ui->launchStackedWidget->currentWidget(), ui->mainPage, 30000);
        QCOMPARE(ui->loginStackWidget->currentWidget(), ui->loginPage);
        QCOMPARE(ui->diagnosis_progressBar->value(), 100);
        QVERIFY(!window->diagnosisDialog()->isVisible());
    }

    // The banner: a frameless child centred in the window, text wrapped.
    void banner()
    {
        auto window = makeWindow();
        auto *tip = window->networkTip();
        QVERIFY(tip);
        QCOMPARE(tip->objectName(), QStringLiteral("InternetDisconnectionTip"));
        QCOMPARE(tip->size(), QSize(255, 36));
        QVERIFY(!tip->isWindow());
        QVERIFY(tip->windowFlags() & Qt::FramelessWindowHint);
        auto *label = tip->findChild<QLabel *>(QStringLiteral("lab_tip"));
        QVERIFY(label && label->wordWrap());
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(label->text(), QStringLiteral("TextLabel"));
        // The banner's picture is decoded when the banner first shows.
        auto *frame = tip->findChild<QFrame *>(QStringLiteral("iframe"));
        QCOMPARE(frame->styleSheet(), QString());
        QCOMPARE(label->styleSheet(),
                 QStringLiteral("color:white;background-color: red;border-style:solid;border-width:0px;border-radius: "
                                "4px;height:23px;padding-left:4px;padding-right:4px;"));

        const QString text = QStringLiteral("Network error, please check your internet! Network error, please check");
        tip->setTips(text);
        tip->showTips();
        QCOMPARE(frame->styleSheet(), QStringLiteral("QFrame#iframe{border-image: url(:/bg_plugin_page.png);}"));
        tip->showTips();
        QVERIFY(tip->isVisible());
        QCOMPARE(frame->styleSheet(), QStringLiteral("QFrame#iframe{border-image: url(:/bg_plugin_page.png);}"));
        QCOMPARE(tip->pos(), QPoint((780 - 255) / 2, (520 - 36) / 2));
        QCOMPARE(tip->size(), QSize(255, 36));
        QCOMPARE(label->text(), text);
        QCOMPARE(window->findChildren<InternetDisconnectionTip *>().size(), 1);
        tip->hide();
        QVERIFY(!tip->isVisible());
    }

    // Pictures of widgets off the launch page are decoded when each widget
    // first shows: at start they carry none, once shown they look as the
    // form gives them. (The main page's backdrop and the update pill's icon
    // stay with the page's and the window's sheets.)
    void picturesWaitForTheirWidgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sheet");  // the widget's own sheet once shown
        QTest::addColumn<QString>("pixmap"); // or a label's picture
        const QString none = QStringLiteral("QPushButton{border: none;}");
        QTest::newRow("min") << "min"
                             << "#min{border-image: url(:/but_minimize.png);} "
                                "#min:hover{border-image: url(:/but_minimize_hover.png);}"
                             << QString();
        QTest::newRow("close") << "close"
                               << "#frame_top #close{border-image: url(:/but_close.png);} "
                                  "#frame_top #close:hover{border-image: url(:/but_close_hover.png);}"
                               << QString();
        QTest::newRow("btn_resetMyIp2") << "btn_resetMyIp2" << none + "QPushButton{border-image: url(:/reset_ip.png);}"
                                        << QString();
        QTest::newRow("btn_resetMyIp") << "btn_resetMyIp" << none + "QPushButton{border-image: url(:/reset_ip.png);}"
                                       << QString();
        QTest::newRow("btn_diagnosis") << "btn_diagnosis"
                                       << none + "QPushButton{border-image: url(:/diagnosis_white.png);}" << QString();
        QTest::newRow("lab_user_ico") << "lab_user_ico" << QString() << ":/avatar.png";
        QTest::newRow("lab_map_ico") << "lab_map_ico" << QString() << ":/network_map_white.png";
        QTest::newRow("lab_cloud_ico") << "lab_cloud_ico" << QString() << ":/cloud_white.png";
        QTest::newRow("lab_member_ico") << "lab_member_ico" << QString() << ":/head_white.png";
        QTest::newRow("lab_device_ico") << "lab_device_ico" << QString() << ":/device_white.png";
    }
    void picturesWaitForTheirWidgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, sheet);
        QFETCH(QString, pixmap);
        auto window = makeWindow();
        MainWindowForm *ui = form(window.get());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(ui->launchStackedWidget->currentWidget(), ui->launchPage);

        // Nothing off the launch page holds a picture of its own yet.
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (w == ui->mainPage || ui->launchPage->isAncestorOf(w) || w == ui->launchPage)
                continue;
            QVERIFY2(!w->styleSheet().contains(QLatin1String("url(")), qPrintable(w->objectName()));
            if (auto *label = qobject_cast<QLabel *>(w))
                QVERIFY2(label->pixmap(Qt::ReturnByValue).isNull(), qPrintable(w->objectName()));
        }

        // Show the widget: its pages current, itself and its frames shown.
        auto *widget = window->findChild<QWidget *>(name);
        QVERIFY(widget);
        for (QWidget *w = widget; w->parentWidget(); w = w->parentWidget()) {
            if (auto *pages = qobject_cast<QStackedWidget *>(w->parentWidget()))
                pages->setCurrentWidget(w);
            else if (w->isHidden())
                w->show();
        }
        QTRY_VERIFY(widget->isVisible());
        if (pixmap.isEmpty()) {
            QCOMPARE(widget->styleSheet(), sheet);
        } else {
            auto *label = qobject_cast<QLabel *>(widget);
            QVERIFY(label);
            const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
            QVERIFY(!shown.isNull());
            QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
                     QImage(pixmap).convertToFormat(QImage::Format_ARGB32));
        }
        QVERIFY(!widget->grab().isNull());
    }

    // The speed chart and the member table are made ready when the details
    // page first shows: the chart is in its panel and on the screen, the
    // table has its four headers, as if both had been there from the start.
    void detailsPageReadyWhenFirstShown()
    {
        auto window = makeWindow();
        MainWindowForm *ui = form(window.get());
        ui->stackedCenterDetails->setCurrentWidget(ui->page_userList);
        ui->groupStackedWidget->setCurrentWidget(ui->groupDetailPage);
        ui->loginStackWidget->setCurrentWidget(ui->groupListPage);
        QCOMPARE(ui->vlayout_speed->count(), 0); // the page is still behind the launch page
        ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
        QVERIFY(ui->w_speed->isVisible());
        QCOMPARE(ui->vlayout_speed->count(), 1);
        QWidget *chart = ui->vlayout_speed->itemAt(0)->widget();
        QVERIFY(chart && chart->isVisible());
        QCOMPARE(ui->userTable->columnCount(), 4);
        QCOMPARE(ui->userTable->horizontalHeaderItem(0)->text(), QStringLiteral(" Username"));
        QCOMPARE(ui->userTable->horizontalHeaderItem(3)->text(), QStringLiteral("Join Date"));
        QVERIFY(ui->userTable->horizontalHeader()->styleSheet().contains(QLatin1String("QHeaderView::section")));
    }

    // The connection bar's badge: each settled state and connecting have a
    // picture of their own; disconnecting keeps the one of the link it ends.
    void connectionBadge_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("picture");
        QTest::newRow("connecting after disconnected") << 0 << 2 << ":/connecting.png";
        QTest::newRow("connecting after connected") << 1 << 2 << ":/connecting.png";
        QTest::newRow("connected") << 2 << 1 << ":/right.png";
        QTest::newRow("disconnected") << 2 << 0 << ":/error.png";
        QTest::newRow("disconnecting") << 1 << 3 << ":/right.png";
    }

    void connectionBadge()
    {
        QFETCH(int, before);
        QFETCH(int, status);
        QFETCH(QString, picture);
        auto window = makeWindow();
        window->setConnectionStatus(before);
        window->setConnectionStatus(status);
        QCOMPARE(resourcePaths(form(window.get())->lab_connection_ico->styleSheet()), QStringList{picture});
        QVERIFY(!QImage(picture).isNull());
    }

    // Samples that come before the chart was ever shown are held by it.
    void speedSamplesBeforeTheChartShows()
    {
        auto window = makeWindow();
        emit window->sig_network_speed_data(40, 20);
        emit window->sig_network_speed_data(7, 3);
        QCOMPARE(window->speedChartWidget()->receivedValues(), (QList<double>{40, 7}));
        QCOMPARE(window->speedChartWidget()->sentValues(), (QList<double>{20, 3}));
    }

    // The saved language is in place as the window starts, before anyone
    // opens the preferences.
    void savedLanguageAppliesAtStart_data()
    {
        QTest::addColumn<int>("lanidx");
        QTest::addColumn<QString>("catalogue");
        QTest::newRow("Chinese") << 0 << QStringLiteral(":/Zelq_zh_CN.qm");
        QTest::newRow("English") << 1 << QStringLiteral(":/Zelq_en_US.qm");
    }
    void savedLanguageAppliesAtStart()
    {
        QFETCH(int, lanidx);
        QFETCH(QString, catalogue);
        QTranslator expected;
        QVERIFY(expected.load(catalogue));
        const QString login = expected.translate("MainWindow", "Login");
        QVERIFY(!login.isEmpty());
        if (lanidx == 0)
            QVERIFY(login != QLatin1String("Login"));
        writeSettings({{QStringLiteral("lanidx"), lanidx}});
        auto window = makeWindow();
        QCOMPARE(QCoreApplication::translate("MainWindow", "Login"), login);
        QTRY_COMPARE(form(window.get())->btn_login->text(), login);
    }

    // The saved log level applies when the window starts, before anyone
    // opens the preferences; that window, built later, shows the setting and
    // changes nothing.
    void savedLogLevelAppliesAtStart_data()
    {
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<bool>("fileLog");
        QTest::addColumn<int>("stored");
        QTest::newRow("level 2") << QVariant(2) << true << 2;
        QTest::newRow("level 0") << QVariant(0) << true << 0;
        QTest::newRow("off") << QVariant(-1) << false << -1;
        QTest::newRow("beyond the list") << QVariant(5) << false << -1;
        QTest::newRow("not a number") << QVariant(QStringLiteral("loud")) << false << -1;
    }
    void savedLogLevelAppliesAtStart()
    {
        QFETCH(QVariant, saved);
        QFETCH(bool, fileLog);
        QFETCH(int, stored);
        simpleqtlogger::ENABLE_LOG_SINK_FILE = !fileLog;
        writeSettings({{QStringLiteral("debug_level"), saved}});
        auto window = makeWindow();
        const auto storedLevel = [] {
            bool isInt = false;
            const int level = ClientConfig::msSingleton->getConfig(QStringLiteral("debug_level")).toInt(&isInt);
            return isInt ? level : -100;
        };
        QCOMPARE(bool(simpleqtlogger::ENABLE_LOG_SINK_FILE), fileLog);
        QCOMPARE(storedLevel(), stored);

        PreferencesDialog *preferences = window->preferencesDialog();
        QCOMPARE(preferences->findChild<QCheckBox *>(QStringLiteral("ckb_enable_logger"))->isChecked(), fileLog);
        if (fileLog)
            QCOMPARE(preferences->findChild<QComboBox *>(QStringLiteral("cbx_debug_level"))->currentIndex(), stored);
        QCOMPARE(bool(simpleqtlogger::ENABLE_LOG_SINK_FILE), fileLog);
        QCOMPARE(storedLevel(), stored);
    }

    void appMenuIsInstalledOnce()
    {
        auto window = makeWindow();
        AppMenuHandler *first = AppMenuHandler::g_handler;
        QVERIFY(first);
        AppMenuHandler::installAppMenu();
        QCOMPARE(AppMenuHandler::g_handler, first);
    }

    // The window closes only to hide; no thread is left running when it is
    // destroyed with its checks still under way.
    void closeHidesAndTeardownWaits()
    {
        auto window = makeWindow(true);
        QVERIFY(window->isVisible());
        window->close();
        QVERIFY(!window->isVisible());
        window.reset();
        QVERIFY(!ClientConfig::msSingleton);
        QVERIFY(!ZelqControl::msSingleton);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
