// The main window's road from sign-in to a connected group and back, in
// process: the real window with its real HTTP client and cloud API against
// the local test cloud (demo world). The engine controller's replies are
// played to the window by the test, in the order the controller sends them,
// and its requests are recorded; so every step of the road is seen without
// waiting on an engine's own timing.
#include "stuckprocessentry.h"
#include "testcloudfixture.h"
#include "testenv.h"
#include "ui/window/mainwindowform.h"
#include "windowtestfixture.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/platform.h"
#include "ui/dialogs/exitdialog.h"
#include "ui/dialogs/updatedialog.h"
#include "ui/dialogs/waitingdialog.h"
#include "ui/tables/customtableviewmodel.h"
#include "ui/tables/groupitem.h"
#include "ui/widgets/networkspeedchartwidget.h"
#include "ui/widgets/qprogressindicator.h"
#include "ui/window/internetdisconnectiontip.h"
#include "ui/window/mainwindow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QtTest>

#include <memory>

namespace {

const char kUser[] = "demo@zelq.test";
const char kPassword[] = "demo-pass-1";
const char kGroup[] = "880001";
const char kRelay[] = "ovr_east_01";

const char kPathLogin[] = "/zelq/auth/client/login";
const char kPathKeyReport[] = "/zelq/api/v2/client/keyreport";
const char kPathGroupList[] = "/zelq/api/v2/group/owner/get_list";
const char kPathProxyList[] = "/zelq/api/v2/proxy/owner/get_list";
const char kPathGroupById[] = "/zelq/api/v2/group/owner/get_by_id";
const char kPathJoin[] = "/zelq/api/v2/group/member/owner/join";
const char kPathHeartBeat[] = "/zelq/api/v2/client/owner/heartbeat";
const char kPathConnect[] = "/zelq/api/v2/group/member/owner/connect";
const char kPathDisconnect[] = "/zelq/api/v2/group/member/owner/disconnect";
const char kPathInfo[] = "/zelq/info";

const char kBoundDevice[] = "The device[%1] is bound to another user[%2], please use [%2] to log in to <style> a "
                            "{text-decoration:underline}</style><a style='color: #8829c1;' "
                            "href='https://%3/#/login'>unbind</a>!";

QJsonObject node(const QString &name, const QString &ip, int reachable, int rtt, const QString &role = QString())
{
    QJsonObject n{{"name", name}, {"ip", ip},         {"reachable", reachable}, {"online_status", 1},
                  {"rtt", rtt},   {"in_bytes", 2048}, {"out_bytes", 1024},      {"udp_confirmed", 1}};
    if (!role.isEmpty())
        n.insert(QStringLiteral("role"), role);
    return n;
}

// The engine's traffic answer for group 880001 with the relay reachable or not.
QJsonArray trafficAnswer(bool relayReachable)
{
    return QJsonArray{
        node(QLatin1String(kRelay), QStringLiteral("10.250.0.1"), relayReachable ? 1 : 0, 18000, QStringLiteral("OVR")),
        node(QStringLiteral("buildsrv01"), QStringLiteral("10.26.0.2"), 1, 3200),
        node(QStringLiteral("opslaptop"), QStringLiteral("10.26.0.3"), relayReachable ? 1 : 0, 41000)};
}

// The bar's texts as the window shows them in the language it runs in.
QString tx(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Every text a person can see in a widget tree as it stands: labels (rich
// text as the words it shows), buttons, placeholders, tool tips and the
// headers and cells of item views.
QStringList shownTexts(QWidget *root)
{
    QStringList texts;
    const auto add = [&texts](const QString &text) {
        if (!text.trimmed().isEmpty())
            texts << text;
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        if (w != root && !w->isVisibleTo(root))
            continue;
        add(w->toolTip());
        if (auto *label = qobject_cast<QLabel *>(w)) {
            add(Qt::mightBeRichText(label->text()) ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                   : label->text());
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            add(button->text());
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            add(edit->placeholderText());
        } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            const QAbstractItemModel *model = view->model();
            if (!model)
                continue;
            for (int c = 0; c < model->columnCount(); ++c) {
                add(model->headerData(c, Qt::Horizontal).toString());
                for (int r = 0; r < model->rowCount(); ++r)
                    add(model->index(r, c).data().toString());
            }
        }
    }
    return texts;
}

// The texts of a menu's entries a person can see.
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *a : menu->actions())
        if (a->isVisible() && !a->isSeparator())
            texts << a->text();
    return texts;
}

// Every text value of a JSON document: the names the cloud sends.
void collectNames(const QJsonValue &value, QStringList &names)
{
    if (value.isString())
        names << value.toString();
    else if (value.isArray())
        for (const QJsonValue &v : value.toArray())
            collectNames(v, names);
    else if (value.isObject())
        for (const QJsonValue &v : value.toObject())
            collectNames(v, names);
}

// The texts among `texts` a Chinese window shows in English: a text without
// a Chinese character that still holds a word of two or more Latin letters
// once the names of `names` and the words Chinese keeps as they are (the
// product's name, units) are taken out.
QStringList englishTexts(const QStringList &texts, QStringList names)
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    names << QStringLiteral("Zelqnet") << QStringLiteral("Zleqnet") << QStringLiteral("Zelq") << QStringLiteral("VPN")
          << QStringLiteral("IP") << QStringLiteral("KB") << QStringLiteral("MB") << QStringLiteral("GB")
          << QStringLiteral("Ping");
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QStringList english;
    for (const QString &text : texts) {
        if (text.contains(chinese))
            continue;
        QString rest = text;
        for (const QString &name : names)
            if (!name.isEmpty())
                rest.replace(name, QStringLiteral(" "));
        if (rest.contains(word))
            english << text;
    }
    return english;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    WindowTestFixture env{QStringLiteral("mainwindowroad")};
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QSignalSpy> engineRequests;
    std::unique_ptr<QSignalSpy> daemonLines;

    MainWindowForm *ui() { return window->pages(); }

    // A fresh window on the login page, its engine replies under the test's
    // control.
    void newWindow(const MainWindow::Options &options = WindowTestFixture::playedRoadOptions())
    {
        window.reset();
        window = std::make_unique<MainWindow>(nullptr, options);
        QObject::disconnect(window->zelqControl, nullptr, window.get(), nullptr);
        QObject::disconnect(window.get(), &MainWindow::sig_zelqRequst, nullptr, nullptr);
        engineRequests = std::make_unique<QSignalSpy>(window.get(), &MainWindow::sig_zelqRequst);
        daemonLines = std::make_unique<QSignalSpy>(window.get(), &MainWindow::sig_daemonRequest);
        window->showLoginPage();
    }

    void signIn(const QString &user, const QString &password)
    {
        ui()->edit_user->setText(user);
        ui()->edit_password->setText(password);
        QTest::mouseClick(ui()->btn_login, Qt::LeftButton);
    }

    // With ZELQ_ROAD_SHOTS naming a folder, the window is saved there as a
    // picture for a person to look at (run under Xvfb).
    void shot(const char *name)
    {
        const QString dir = qEnvironmentVariable("ZELQ_ROAD_SHOTS");
        if (dir.isEmpty())
            return;
        window->show();
        QTest::qWait(300);
        window->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }

    // A widget's frame in the login page's own coordinates.
    QRect frameOnLoginPage(QWidget *w) { return QRect(w->mapTo(ui()->frm_login_bg, QPoint(0, 0)), w->size()); }

    // Where a widget of the login page draws its text.
    QRect textRect(QWidget *w)
    {
        const QRect frame = frameOnLoginPage(w);
        if (auto *box = qobject_cast<QCheckBox *>(w)) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            const QRect shown =
                box->fontMetrics().boundingRect(contents, Qt::AlignLeft | Qt::AlignVCenter, box->text());
            return shown.intersected(contents).translated(frame.topLeft());
        }
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->text().isEmpty())
                return QRect();
            return frame;
        }
        return frame;
    }

    // The login page's widgets that show a text (or take one).
    QList<QWidget *> textsOfLoginPage()
    {
        QList<QWidget *> out;
        for (QWidget *w : ui()->frm_login_bg->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(ui()->frm_login_bg))
                continue;
            if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w))
                out << w;
        }
        return out;
    }

    static quint16 deadPort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort(); // closed once this returns: nothing listens there
    }

    int tileCount() { return window->groupGrid->count(); }

    GroupItem *tile(const QString &id)
    {
        for (int i = 0; i < window->groupGrid->count(); ++i) {
            auto *t = qobject_cast<GroupItem *>(window->groupGrid->itemAt(i)->widget());
            if (t && t->getGroupData().value(QStringLiteral("id")).toString() == id)
                return t;
        }
        return nullptr;
    }

    QStringList requestsNamed(const QString &fun)
    {
        QStringList params;
        for (const QList<QVariant> &args : *engineRequests)
            if (args.at(0).toString() == fun)
                params << args.at(1).toString();
        return params;
    }

    void reply(const char *fun, const QVariant &data) { window->slot_tinc_data_return(QLatin1String(fun), data); }

    int cloudSaw(const char *path) { return env.cloudSaw(QLatin1String(path)); }

    // The engine's traffic answer while this machine is not yet online in
    // the group: the own node alone, offline. Played during a connect's
    // waits, it sets the stored state to 0 through the device table.
    QJsonArray ownNodeOffline()
    {
        return QJsonArray{QJsonObject{{"name", window->zelqControl->getMySelf()},
                                      {"ip", ""},
                                      {"reachable", 2},
                                      {"online_status", 0},
                                      {"rtt", 0}}};
    }

    // The Office group open, its details (with the members) shown and the
    // sign-in's overlay gone.
    void officeOpen()
    {
        signedIn();
        reply("zelqlist_json", QStringLiteral("[]"));
        QTest::mouseClick(tile(QLatin1String(kGroup)), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window->currentGroup.contains(QStringLiteral("members")), 30000);
        QCOMPARE(window->connectionState, 0);
        engineRequests->clear();
    }

    // Signed in to the demo account with both tiles shown.
    void signedIn(const MainWindow::Options &options = WindowTestFixture::playedRoadOptions())
    {
        newWindow(options);
        signIn(QLatin1String(kUser), QLatin1String(kPassword));
        QTRY_COMPARE_WITH_TIMEOUT(tileCount(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(window->relayNames.contains(QLatin1String(kRelay)), 30000);
    }

    // The Office group open and connected, with the link not yet up.
    void connected()
    {
        signedIn();
        QVERIFY(tile(QLatin1String(kGroup)));
        QTest::mouseClick(tile(QLatin1String(kGroup)), Qt::LeftButton);
        QCOMPARE(ui()->groupStackedWidget->currentWidget(), ui()->groupDetailPage);
        QCOMPARE(window->connectionState, 0);
        engineRequests->clear();
        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton);
        QCOMPARE(window->connectionState, 2);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("sync_zelq")).size(), 1, 30000);
        reply("sync", 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("connect_zelq")), QStringList{QLatin1String(kGroup)},
                                  30000);
        reply("connect", -34);
        QCOMPARE(window->connectionState, 2);
        QCOMPARE(ui()->lab_connectState->text(), tx("Connecting ..."));
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("connect_zelq")).size(), 2, 30000);
        reply("connect", -3);
        QCOMPARE(window->connectionState, 1);
        QCOMPARE(ui()->lab_connectState->text(), tx("Connected"));
        QTRY_COMPARE_WITH_TIMEOUT(cloudSaw(kPathConnect), 1, 30000);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(env.startCloud(&error), qPrintable(error));
    }

    void cleanup()
    {
        window.reset();
        env.cloud().clearRules();
        env.cloud().clearRequests();
        // Every test joins from the demo world as it stands in the file.
        env.cloud().setWorld(TestCloudFixture::demoWorld());
    }

    void cleanupTestCase()
    {
        window.reset();
        env.stopCloud();
    }

    // Opening a group asks whether the helper daemon runs, a walk over every
    // process: the window keeps running its events while the walk waits on
    // a process it cannot read yet, and the group opens all the same.
    void openingAGroupLeavesTheWindowFree()
    {
        signedIn();
        reply("zelqlist_json", QStringLiteral("[]"));
        StuckProcessEntry entry(Platform::procRoot(), QStringLiteral("700"),
                                Platform::programFolder() + QStringLiteral("/ZelqDaemon"), QStringLiteral("stat"),
                                QByteArray("700 (ZelqDaemon) S 1 700 700 0 -1"));
        QVERIFY2(entry.isValid(), qPrintable(entry.error()));
        const auto gone = qScopeGuard([] { QDir(Platform::procRoot() + QStringLiteral("/700")).removeRecursively(); });
        QTest::mouseClick(tile(QLatin1String(kGroup)), Qt::LeftButton);
        QVERIFY(entry.waitWhileStuck(60000));
        QCOMPARE(ui()->groupStackedWidget->currentWidget(), ui()->groupDetailPage);
        QTRY_VERIFY_WITH_TIMEOUT(window->currentGroup.contains(QStringLiteral("members")), 30000);
    }

    void signInHappyPath()
    {
        signedIn();
        // The tiles come with the group list's answer; the key report went
        // out beside it and may still be on its way.
        QTRY_VERIFY_WITH_TIMEOUT(cloudSaw(kPathKeyReport) > 0, 30000);
        const QList<TestCloudRequest> requests = env.cloud().requests();
        QStringList paths;
        for (const TestCloudRequest &r : requests)
            paths << r.path;
        const int login = paths.indexOf(QLatin1String(kPathLogin));
        QCOMPARE(login, 0);
        QVERIFY(paths.indexOf(QLatin1String(kPathKeyReport)) > login);
        // The key report and the lists go out together, each on its own connection.
        QVERIFY(paths.indexOf(QLatin1String(kPathGroupList)) > login);
        QVERIFY(paths.indexOf(QLatin1String(kPathProxyList)) > login);
        // The engine starts on the key report's answer.
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("start")).size(), 1, 30000);
        QVERIFY(requestsNamed(QStringLiteral("getZelqList")).size() >= 1);

        QCOMPARE(ui()->loginStackWidget->currentWidget(), ui()->groupListPage);
        QCOMPARE(ui()->btn_menu->text(), QStringLiteral("demo"));
        QVERIFY(ui()->lab_emptyTip->isHidden());
        QVERIFY(tile(QStringLiteral("880001")));
        QVERIFY(tile(QStringLiteral("880002")));
        shot("tiles");
        QCOMPARE(window->relayNames, QStringList{QLatin1String(kRelay)}); // the offline relay is left out
        // The reconnect file is handed to the client's user, never made writable for all.
        bool sawChown = false;
        for (const QList<QVariant> &line : *daemonLines) {
            QVERIFY(!line.at(0).toString().contains(QLatin1String("666")));
            sawChown = sawChown || line.at(0).toString().startsWith(QLatin1String("zelq-own "));
        }
        QVERIFY(sawChown);

        // The engine reports group 880001 connected: its tile is shown connected first.
        reply("zelqlist_json", QStringLiteral("[{\"Name\":\"880001\",\"Status\":1,\"OnlineCount\":2}]"));
        auto *first = qobject_cast<GroupItem *>(window->groupGrid->itemAt(0)->widget());
        QCOMPARE(first->getGroupData().value(QStringLiteral("clientStatus")).toInt(), 3);
    }

    void signInErrors_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("loginCode");
        QTest::addColumn<int>("logins");
        QTest::addColumn<QString>("text"); // the source text; the window shows its translation
        QTest::newRow("401") << "wrong" << 0 << 1 << "The username or password is wrong, please check carefully!";
        QTest::newRow("492 twice") << kPassword << 492 << 2 << kBoundDevice;
        QTest::newRow("malformed") << kPassword << -1 << 1 << "Login failed, please try again!";
    }

    void signInErrors()
    {
        QFETCH(QString, password);
        QFETCH(int, loginCode);
        QFETCH(int, logins);
        QFETCH(QString, text);
        if (loginCode == 492) {
            // The bound account's id comes from the cloud and must show as text.
            QJsonObject world = TestCloudFixture::demoWorld();
            env.cloud().addRule(TestCloudRule::answerCode(QLatin1String(kPathLogin), 492, 2));
            Q_UNUSED(world)
        } else if (loginCode == -1) {
            env.cloud().addRule(TestCloudRule::malformedJson(QLatin1String(kPathLogin)));
        }
        newWindow();
        signIn(QLatin1String(kUser), password);
        QTRY_VERIFY_WITH_TIMEOUT(ui()->btn_login->isEnabled(), 30000);
        QCOMPARE(cloudSaw(kPathLogin), logins);
        const QString shown = tx(text.toUtf8().constData());
        if (loginCode == 492) // the ids are filled in: the text up to the first of them
            QVERIFY2(ui()->login_error->text().startsWith(shown.left(shown.indexOf(QLatin1String("%1")))),
                     qPrintable(ui()->login_error->text()));
        else
            QCOMPARE(ui()->login_error->text(), shown);
        QCOMPARE(ui()->loginStackWidget->currentWidget(), ui()->loginPage);
        QCOMPARE(cloudSaw(kPathKeyReport), 0);
    }

    void signInWithoutNetwork_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text"); // the source text; the window shows its translation
        QTest::newRow("connection dropped") << "drop"
                                            << "Network error, please check your internet!";
        QTest::newRow("cloud silent") << "silent"
                                      << "Network error, please check your internet!";
        QTest::newRow("nothing listens at the address") << "refused"
                                                        << "Network error, please check your internet!";
        // The cloud answered, with a failure of its own: no network fault.
        QTest::newRow("server error") << "http500"
                                      << "Login failed, please try again!";
    }

    // A sign-in the network fails ends with the network text, a silent cloud
    // within the time-out of every cloud request (two attempts, each followed
    // by its pause of a second); the spinner runs beside the texts, never
    // over one.
    void signInWithoutNetwork()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        const QString login = QLatin1String(kPathLogin);
        if (fault == QLatin1String("drop"))
            env.cloud().addRule(TestCloudRule::dropConnection(login, 5));
        else if (fault == QLatin1String("silent"))
            env.cloud().addRule(TestCloudRule::noAnswer(login, 5));
        else if (fault == QLatin1String("http500"))
            env.cloud().addRule(TestCloudRule::answerStatus(login, 500, 5));
        ClientConfig config;
        const QVariant seed = config.getConfig(QStringLiteral("seed_server"));
        const auto restoreSeed = qScopeGuard([seed] { ClientConfig().setConfig(QStringLiteral("seed_server"), seed); });
        if (fault == QLatin1String("refused"))
            config.setConfig(QStringLiteral("seed_server"), QStringLiteral("127.0.0.1:%1").arg(deadPort()));
        newWindow();
        // The product waits 60 s an attempt; the test shortens that wait.
        const int attemptMs = 1500;
        window->httpClient->setRequestTimeout(attemptMs);
        window->show();
        signIn(QLatin1String(kUser), QLatin1String(kPassword));
        QVERIFY(!ui()->btn_login->isEnabled());
        const QRect spinner = frameOnLoginPage(ui()->fr_indicator_login);
        for (QWidget *w : textsOfLoginPage()) {
            QVERIFY2(!spinner.intersects(textRect(w)), qPrintable(w->objectName()));
        }
        if (fault == QLatin1String("silent"))
            shot("signin-waiting");
        const int bound = 2 * (attemptMs + 1000);
        QTRY_VERIFY_WITH_TIMEOUT(ui()->btn_login->isEnabled(), bound + 5000);
        QCOMPARE(ui()->login_error->text(), tx(text.toUtf8().constData()));
        QCOMPARE(ui()->loginStackWidget->currentWidget(), ui()->loginPage);
        QVERIFY(!window->loginSpinner->isAnimated());
        // The message shown is clear of the spinner's frame too.
        QVERIFY(!spinner.intersects(textRect(ui()->login_error)));
        QCOMPARE(cloudSaw(kPathKeyReport), 0);
        shot(QByteArray("signin-" + fault.toUtf8()).constData());
    }

    void emptyFieldsSendNothing()
    {
        newWindow();
        signIn(QStringLiteral("   "), QLatin1String(kPassword));
        QCOMPARE(ui()->login_error->text(), tx("Email cannot be empty!"));
        signIn(QLatin1String(kUser), QStringLiteral("  "));
        QCOMPARE(ui()->login_error->text(), tx("Password cannot be empty!"));
        QTest::qWait(200);
        QCOMPARE(cloudSaw(kPathLogin), 0);
    }

    void connectWithJoinAndLinkUp()
    {
        connected();
        QCOMPARE(cloudSaw(kPathJoin), 1);
        // The group details come back and fill the device table and the user table.
        QTRY_VERIFY_WITH_TIMEOUT(cloudSaw(kPathGroupById) >= 1, 30000);
        // They fill the members page too: the group's two accounts, the
        // owner marked.
        QTableWidget *users = ui()->userTable;
        QTRY_COMPARE_WITH_TIMEOUT(users->rowCount(), 2, 30000);
        const QList<QStringList> expectedUsers = {
            {QStringLiteral("demo@zelq.test *"), QStringLiteral("Demo User"), QStringLiteral("2026-03-01 09:30")},
            {QStringLiteral("ops@zelq.test"), QStringLiteral("Ops Team"), QStringLiteral("2026-04-12 14:05")},
        };
        for (int r = 0; r < expectedUsers.size(); ++r) {
            QCOMPARE(users->item(r, 0)->text(), expectedUsers[r][0]);
            QCOMPARE(users->item(r, 1)->text(), expectedUsers[r][1]);
            QCOMPARE(users->item(r, 3)->text(), expectedUsers[r][2]);
        }
        QCOMPARE(users->item(1, 2)->text(), QStringLiteral("1"));

        // The link comes up: one heartbeat 1, the traffic timer, the figures,
        // and the up script's route lines, once.
        {
            QFile up(window->zelqControl->getZelqConfigPath() + QStringLiteral("/zelq-up"));
            QVERIFY(up.open(QIODevice::WriteOnly | QIODevice::Truncate));
            up.write("#!/bin/sh\nip route add 10.1.0.3/32 dev feth0\n");
        }
        daemonLines->clear();
        const auto upScriptLines = [this] {
            QStringList scripts;
            for (const QList<QVariant> &line : *daemonLines)
                if (line.at(0).toString().startsWith(QLatin1String("ip ")))
                    scripts << line.at(0).toString();
            return scripts;
        };
        reply("getTraffic", trafficAnswer(true));
        reply("getTraffic", trafficAnswer(true));
        QCOMPARE(upScriptLines(), QStringList{QStringLiteral("ip route replace 10.1.0.3/32 dev feth0")});
        QVERIFY(window->linkUp);
        QVERIFY(window->trafficTimer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(cloudSaw(kPathHeartBeat), 1, 30000);
        QCOMPARE(ui()->lab_delay_data->text(), QStringLiteral("18"));
        QTRY_VERIFY_WITH_TIMEOUT(window->deviceModel->rowCount() >= 2, 30000);
        QCOMPARE(ui()->lab_device_online->text(), QStringLiteral("2"));
        // The rows: own marker aside, buildsrv01 is direct at 3 ms.
        bool sawDirect = false;
        for (int r = 0; r < window->deviceModel->rowCount(); ++r) {
            if (window->deviceModel->index(r, 2).data().toString() == QLatin1String("buildsrv01")) {
                QCOMPARE(window->deviceModel->index(r, 4).data().toString(), QStringLiteral("3"));
                QCOMPARE(window->deviceModel->index(r, 5).data().toString(),
                         QCoreApplication::translate("CustomTableViewModel", "Direct"));
                sawDirect = true;
            }
        }
        QVERIFY(sawDirect);
        shot("connected");

        // Connect checks that find the same link up with the traffic timer
        // stopped start it again and send no line twice.
        window->trafficTimer->stop();
        window->slot_checkConnect();
        window->slot_checkConnect();
        QVERIFY(window->trafficTimer->isActive());
        QCOMPARE(upScriptLines(), QStringList{QStringLiteral("ip route replace 10.1.0.3/32 dev feth0")});
        QCOMPARE(window->connectCheckTimer->interval(), 60000);

        // Own-node counters: units and totals.
        window->slot_tinc_data_return(QStringLiteral("getNodeInfo"),
                                      QStringLiteral("a b %1 d e f g h i j k 10 m n o p q r s 0 u 1073741824 w 0")
                                          .arg(window->zelqControl->getMySelf()));
        QCOMPARE(ui()->lab_unit->text(), QStringLiteral("(GB)"));
        QCOMPARE(ui()->lab_receive_data->text(), QStringLiteral("1.00")); // the first counter is received
        QCOMPARE(ui()->lab_send_data->text(), QStringLiteral("0.00"));

        // A second link-up after a loss posts the heartbeat again only with a new timer start.
        QTest::qWait(200);
        QCOMPARE(cloudSaw(kPathHeartBeat), 1);
    }

    void linkLossAndDisconnect()
    {
        connected();
        reply("getTraffic", trafficAnswer(true));
        QVERIFY(window->linkUp);
        const int probes = cloudSaw(kPathInfo);
        reply("getTraffic", trafficAnswer(false));
        QVERIFY(!window->linkUp);
        QCOMPARE(ui()->lab_connectState->text(), tx("Disconnected"));
        QCOMPARE(window->connectionState, 1); // the stored state stays
        QTRY_VERIFY_WITH_TIMEOUT(cloudSaw(kPathInfo) > probes, 30000);

        // Disconnect: busy once, then done.
        engineRequests->clear();
        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton);
        QCOMPARE(window->connectionState, 3);
        QCOMPARE(requestsNamed(QStringLiteral("disconnect_zelq")), QStringList{QLatin1String(kGroup)});
        reply("disconnect", -34);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("disconnect_zelq")).size(), 2, 30000);
        reply("disconnect", -3);
        QCOMPARE(window->connectionState, 0);
        QCOMPARE(ui()->lab_connectState->text(), tx("Disconnected"));
        QVERIFY(!window->connectCheckTimer->isActive());
        QVERIFY(!window->trafficTimer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(cloudSaw(kPathDisconnect), 1, 30000);
        shot("disconnected");
    }

    // The latency figure is the relay link's: once the group is left no
    // figure stays, the latency included; a traffic reply without a
    // reachable relay shows the relays' best time (0 when none has one), and
    // so does the last relay found unreachable.
    void latencyAfterDisconnectAndLinkLoss_data()
    {
        QTest::addColumn<QString>("loss"); // what tells the window the link is gone, if anything
        QTest::addColumn<bool>("disconnect");
        QTest::addColumn<QString>("latency");
        QTest::newRow("disconnect with the link up") << "" << true << "0";
        QTest::newRow("traffic without relay") << "traffic" << false << "0";
        QTest::newRow("traffic without relay, then disconnect") << "traffic" << true << "0";
        QTest::newRow("traffic with the lost relay's time") << "traffic 25000" << false << "25";
        QTest::newRow("last relay unreachable") << "probe" << false << "0";
    }

    void latencyAfterDisconnectAndLinkLoss()
    {
        QFETCH(QString, loss);
        QFETCH(bool, disconnect);
        QFETCH(QString, latency);
        connected();
        reply("getTraffic", trafficAnswer(true));
        QCOMPARE(ui()->lab_delay_data->text(), QStringLiteral("18"));
        window->slot_tinc_data_return(QStringLiteral("getNodeInfo"),
                                      QStringLiteral("a b %1 d e f g h i j k 0 m n o p q r s 0 u 4096 w 2048")
                                          .arg(window->zelqControl->getMySelf()));
        window->speedChartWidget()->slot_ReceiveData(40, 20);
        if (loss.startsWith(QLatin1String("traffic"))) {
            QJsonArray nodes = trafficAnswer(false);
            QJsonObject relay = nodes.at(0).toObject();
            relay.insert(QStringLiteral("rtt"), loss.section(QLatin1Char(' '), 1).toInt());
            nodes.replace(0, relay);
            reply("getTraffic", nodes);
            QVERIFY(!window->linkUp);
        } else if (loss == QLatin1String("probe")) {
            // The one relay of the list, so the last: flags without the reachable bit, no time.
            reply("getNodeInfo", QStringLiteral("18 3 %1 d e f g h i j k 12 m n o p q r s 0 u 0 w 0 y z a OVR")
                                     .arg(QLatin1String(kRelay)));
            QVERIFY(!window->linkUp);
            QCOMPARE(window->connectionState, 0);
        }
        if (disconnect) {
            QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton);
            QCOMPARE(window->connectionState, 3);
            reply("disconnect", -3);
            QCOMPARE(window->connectionState, 0);
            QCOMPARE(ui()->lab_connectState->text(), tx("Disconnected"));
            QCOMPARE(ui()->lab_duration_data->text(), QStringLiteral("00:00:00"));
            QCOMPARE(ui()->lab_send_data->text(), QStringLiteral("0.00"));
            QCOMPARE(ui()->lab_receive_data->text(), QStringLiteral("0.00"));
            QVERIFY(window->speedChartWidget()->receivedValues().isEmpty());
        }
        QCOMPARE(ui()->lab_delay_data->text(), latency);
    }

    // The speed chart takes one sample from each own-node reply; the window
    // asks for the own node on the traffic timer's first tick and then every
    // 35 ticks. A sample is the growth of each counter per millisecond since
    // the previous reply (0 for the first one).
    void speedChartSamplesOwnNodeReplies()
    {
        connected();
        reply("getTraffic", trafficAnswer(true));
        QVERIFY(window->trafficTimer->isActive());
        QList<int> ownNodeTicks;
        for (int tick = 0; tick < 71; ++tick) {
            engineRequests->clear();
            window->slot_getTrafficInfo();
            if (requestsNamed(QStringLiteral("getNodeInfo")).contains(QStringLiteral("myself")))
                ownNodeTicks << tick;
        }
        QCOMPARE(ownNodeTicks, (QList<int>{0, 35, 70}));

        QSignalSpy samples(window.get(), &MainWindow::sig_network_speed_data);
        const QString own = window->zelqControl->getMySelf();
        const auto ownLine = [&](quint64 in, quint64 out) {
            reply("getNodeInfo",
                  QStringLiteral("18 3 %1 d e f g h i j k 32 m n o p q r s 0 u %2 w %3").arg(own).arg(in).arg(out));
        };
        ownLine(1000000, 500000);
        QCOMPARE(samples.count(), 1);
        QCOMPARE(samples.at(0), (QList<QVariant>{0, 0}));
        QCOMPARE(window->speedChartWidget()->receivedValues(), QList<double>{0});
        QCOMPARE(window->speedChartWidget()->sentValues(), QList<double>{0});

        // A relay's line is no sample.
        reply("getNodeInfo", QStringLiteral("18 3 %1 d e f g h i j k 32 m n o p q r s 18000 u 9000000 w 9000000 y z a "
                                            "OVR")
                                 .arg(QLatin1String(kRelay)));
        QCOMPARE(samples.count(), 1);

        // The sample clock counts whole seconds: the next reply comes a second later at least.
        const quint64 first = window->rateSampler.previousMs();
        QTRY_VERIFY_WITH_TIMEOUT(ConnectionFigures::RateSampler::sampleClockMs() > first, 30000);
        ownLine(1000000 + 650000, 500000 + 320000);
        const double span = double(window->rateSampler.previousMs() - first);
        QVERIFY(span >= 1000);
        const int received = int(650000 / span);
        const int sent = int(320000 / span);
        QVERIFY(received > 0 && sent > 0);
        QCOMPARE(samples.count(), 2);
        QCOMPARE(samples.at(1), (QList<QVariant>{received, sent}));
        QCOMPARE(window->speedChartWidget()->receivedValues(), (QList<double>{0, double(received)}));
        QCOMPARE(window->speedChartWidget()->sentValues(), (QList<double>{0, double(sent)}));
        // The totals name the counters as the chart does: the first is received.
        QCOMPARE(ui()->lab_unit->text(), QStringLiteral("(MB)"));
        QCOMPARE(ui()->lab_receive_data->text(), QString::number(1650000 / 1048576.0, 'f', 2));
        QCOMPARE(ui()->lab_send_data->text(), QString::number(820000 / 1048576.0, 'f', 2));
    }

    void cancelDropsPendingConnect()
    {
        signedIn();
        QTest::mouseClick(tile(QLatin1String(kGroup)), Qt::LeftButton);
        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("sync_zelq")).size(), 1, 30000);
        reply("sync", 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("connect_zelq")).size(), 1, 30000);
        reply("connect", -34);
        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton); // Cancel
        QCOMPARE(window->connectionState, 0);
        QTest::qWait(300);
        QCOMPARE(requestsNamed(QStringLiteral("connect_zelq")).size(), 1);
    }

    // The engine controller passes over a request it cannot deliver (the
    // engine still starting, its port closed) without any answer. Once it
    // has answered two checks asked after the request, with the engine
    // running, the request goes again; a check asked before it proves
    // nothing. The relay may answer the probes meanwhile: with the link up
    // the bar still waits for the engine's answer, and the checks keep
    // their pace until it came. The engine's group list, which ends the
    // checks of a sign-in with nothing to reconnect, leaves them running,
    // and the request starts them again if it came before.
    void lostRequestGoesAgain_data()
    {
        QTest::addColumn<QString>("lost");
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("sync") << "sync_zelq"
                              << "";
        QTest::newRow("connect") << "connect_zelq"
                                 << "";
        QTest::newRow("connect, the link up meanwhile") << "connect_zelq"
                                                        << "link up";
        QTest::newRow("connect, the engine's group list meanwhile") << "connect_zelq"
                                                                    << "group list";
        QTest::newRow("sync, the engine's group list before it") << "sync_zelq"
                                                                 << "group list before";
    }

    void lostRequestGoesAgain()
    {
        QFETCH(QString, lost);
        QFETCH(QString, meanwhile);
        const bool linkUp = meanwhile == QLatin1String("link up");
        MainWindow::Options options = WindowTestFixture::playedRoadOptions();
        options.road.connectCheckUpMs = 90000; // told apart from the pace while connecting
        signedIn(options);
        QTest::mouseClick(tile(QLatin1String(kGroup)), Qt::LeftButton);
        engineRequests->clear();
        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton);
        QVERIFY(window->connectCheckTimer->isActive());
        if (meanwhile == QLatin1String("group list before")) {
            // Still on the cloud's join: no engine request awaits an answer.
            reply("zelqlist_json", QStringLiteral("[]"));
            QVERIFY(!window->connectCheckTimer->isActive());
        }
        if (lost == QLatin1String("sync_zelq"))
            window->slot_checkConnect(); // before the join's answer sends the sync
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("sync_zelq")).size(), 1, 30000);
        QVERIFY(window->connectCheckTimer->isActive());
        if (lost == QLatin1String("connect_zelq")) {
            reply("sync", 0);
            window->slot_checkConnect(); // before the connect that follows the sync
            QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("connect_zelq")).size(), 1, 30000);
        }
        reply("is_connected", true); // the check asked before the request
        if (linkUp) {
            reply("getTraffic", trafficAnswer(true));
            QVERIFY(window->linkUp);
        }
        if (meanwhile == QLatin1String("group list")) {
            reply("zelqlist_json", QStringLiteral("[]"));
            QVERIFY(window->connectCheckTimer->isActive());
        }
        QCOMPARE(ui()->lab_connectState->text(), tx("Connecting ..."));
        window->slot_checkConnect();
        QCOMPARE(window->connectCheckTimer->interval(), options.road.connectCheckMs);
        reply("is_connected", true);
        window->slot_checkConnect();
        QCOMPARE(requestsNamed(lost).size(), 1);
        reply("is_connected", true);
        QCOMPARE(requestsNamed(lost).size(), 2);
        QCOMPARE(requestsNamed(lost).last(), lost == QLatin1String("sync_zelq") ? QString() : QLatin1String(kGroup));
        QCOMPARE(window->connectionState, 2);

        // The answer to the request sent again takes the road on.
        if (lost == QLatin1String("sync_zelq")) {
            reply("sync", 0);
            QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("connect_zelq")).size(), 1, 30000);
        }
        reply("connect", -3);
        QCOMPARE(window->connectionState, 1);
        QCOMPARE(ui()->lab_connectState->text(), tx("Connected"));
        reply("getTraffic", trafficAnswer(true));
        window->slot_checkConnect();
        QCOMPARE(window->connectCheckTimer->interval(), options.road.connectCheckUpMs);
        for (int i = 0; i < 4; ++i) {
            reply("is_connected", true);
            window->slot_checkConnect();
        }
        QCOMPARE(requestsNamed(QStringLiteral("sync_zelq")).size(), lost == QLatin1String("sync_zelq") ? 2 : 1);
        QCOMPARE(requestsNamed(QStringLiteral("connect_zelq")).size(), lost == QLatin1String("sync_zelq") ? 1 : 2);
        QTRY_COMPARE_WITH_TIMEOUT(cloudSaw(kPathConnect), 1, 30000);
    }

    // A request that the controller passes over every time: after the fifth
    // loss the group shows disconnected, as for a connect the engine
    // refused, and nothing goes again.
    void requestLostEveryTime()
    {
        signedIn();
        QTest::mouseClick(tile(QLatin1String(kGroup)), Qt::LeftButton);
        engineRequests->clear();
        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("sync_zelq")).size(), 1, 30000);
        reply("sync", 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("connect_zelq")).size(), 1, 30000);
        for (int i = 0; i < 9; ++i) {
            window->slot_checkConnect();
            reply("is_connected", true);
        }
        QCOMPARE(requestsNamed(QStringLiteral("connect_zelq")).size(), 5);
        QCOMPARE(window->connectionState, 2);
        QCOMPARE(ui()->lab_connectState->text(), tx("Connecting ..."));
        window->slot_checkConnect();
        reply("is_connected", true);
        QCOMPARE(window->connectionState, 0);
        QCOMPARE(ui()->lab_connectState->text(), tx("Disconnected"));
        QCOMPARE(ui()->btn_connectionStatus->text(), tx("Connect"));
        for (int i = 0; i < 4; ++i) {
            window->slot_checkConnect();
            reply("is_connected", true);
        }
        QCOMPARE(requestsNamed(QStringLiteral("connect_zelq")).size(), 5);
        QCOMPARE(cloudSaw(kPathConnect), 0);
    }

    // A traffic reply or a group-details answer inside a connect's waits may
    // set the stored state to 0 (this machine not yet online): the connect
    // still goes out. Only Cancel, Disconnect or another group end it.
    void connectOutlivesDeviceRefresh_data()
    {
        QTest::addColumn<QString>("wait"); // the wait the refresh comes in
        QTest::newRow("before the join answer") << "join";
        QTest::newRow("before the connect after sync") << "sync";
        QTest::newRow("before the retry of a busy engine") << "busy";
    }

    void connectOutlivesDeviceRefresh()
    {
        QFETCH(QString, wait);
        officeOpen();
        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton);
        QCOMPARE(window->connectionState, 2);
        if (wait == QLatin1String("join")) {
            // Before the event loop runs, so before the join answer.
            reply("getTraffic", ownNodeOffline());
            QCOMPARE(window->connectionState, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("sync_zelq")).size(), 1, 30000);
        if (wait == QLatin1String("sync")) {
            reply("getTraffic", ownNodeOffline());
            QCOMPARE(window->connectionState, 0);
        }
        reply("sync", 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("connect_zelq")), QStringList{QLatin1String(kGroup)},
                                  30000);
        if (wait == QLatin1String("busy")) {
            reply("connect", -34);
            reply("getTraffic", ownNodeOffline());
            QCOMPARE(window->connectionState, 0);
            QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("connect_zelq")).size(), 2, 30000);
        }
        reply("connect", -3);
        QCOMPARE(window->connectionState, 1);
        QCOMPARE(ui()->lab_connectState->text(), tx("Connected"));
    }

    // Connect pressed right after opening the group, with the group's first
    // details still on their way: the engine's node list of before the join
    // (this machine offline in it) must not take the bar and the rows back to
    // disconnected once those details come; the list of after the join is
    // asked for at once and fills the online rows.
    void connectBeforeTheGroupDetails()
    {
        signedIn();
        reply("zelqlist_json", QStringLiteral("[]"));
        CloudAnswerSpy answers(window->httpClient);
        env.cloud().addRule(TestCloudRule::delay(QLatin1String(kPathGroupById), 1500));
        QTest::mouseClick(tile(QLatin1String(kGroup)), Qt::LeftButton);
        const QString self = window->zelqControl->getMySelf();
        QJsonObject own{{"name", self}, {"ip", "10.26.0.2"}, {"reachable", 2}, {"online_status", 0}, {"rtt", 0}};
        QJsonObject peer = node(QStringLiteral("opslaptop"), QStringLiteral("10.26.0.3"), 0, 0);
        peer.insert(QStringLiteral("online_status"), 0);
        reply("getTraffic", QJsonArray{own, peer}); // the page's first device report
        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("sync_zelq")).size(), 1, 30000);
        reply("sync", 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("connect_zelq")).size(), 1, 30000);
        QVERIFY(answers.forMethod(QStringLiteral("searchTeamById")).isEmpty());
        const int reports = requestsNamed(QStringLiteral("getTraffic2")).size();
        reply("connect", -3);
        QCOMPARE(ui()->lab_connectState->text(), tx("Connected"));
        QCOMPARE(requestsNamed(QStringLiteral("getTraffic2")).size(), reports + 1);
        // Both details answers (the page's, late, and the connect's) handled.
        QTRY_VERIFY_WITH_TIMEOUT(answers.forMethod(QStringLiteral("searchTeamById")).size() >= 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(window->currentGroup.contains(QStringLiteral("members")), 30000);
        QCOMPARE(window->connectionState, 1);
        QCOMPARE(ui()->lab_connectState->text(), tx("Connected"));
        QCOMPARE(ui()->btn_connectionStatus->text(), tx("Disconnect"));
        // The engine's report of after the join.
        own.insert(QStringLiteral("online_status"), 1);
        reply("getTraffic",
              QJsonArray{own,
                         node(QLatin1String(kRelay), QStringLiteral("10.250.0.1"), 1, 18000, QStringLiteral("OVR")),
                         node(QStringLiteral("opslaptop"), QStringLiteral("10.26.0.3"), 1, 41000)});
        QCOMPARE(window->connectionState, 1);
        QCOMPARE(ui()->lab_connectState->text(), tx("Connected"));
        QStringList online;
        for (const ModelItem &item : window->onlineDevices)
            online << item.labelName;
        QVERIFY2(online.contains(QStringLiteral("opslaptop")), qPrintable(online.join(QLatin1Char(','))));
        QCOMPARE(ui()->lab_device_online->text(), QString::number(online.size()));
    }

    // A join answer that comes while another group connects belongs to the
    // group left: it neither syncs nor touches the new one. (Answers of
    // requests in flight together come innermost first, so Office's slower
    // answer comes after Home lab's.)
    void lateJoinAnswerOfAGroupLeft()
    {
        officeOpen();
        env.cloud().addRule(TestCloudRule::delay(QLatin1String(kPathJoin), 1000));
        TestCloudRule homeLabLater = TestCloudRule::delay(QLatin1String(kPathJoin), 3000);
        homeLabLater.nth = 2;
        env.cloud().addRule(homeLabLater);
        CloudAnswerSpy answers(window->httpClient);
        // No event loop runs from here until Home lab's join is on its way,
        // so Office's answer cannot come before it.
        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton); // joins Office
        QTest::mouseClick(ui()->btn_return, Qt::LeftButton);
        QVERIFY(tile(QStringLiteral("880002")));
        QTest::mouseClick(tile(QStringLiteral("880002")), Qt::LeftButton);
        QCOMPARE(window->currentGroupId, QStringLiteral("880002"));
        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton); // joins Home lab
        QCOMPARE(window->connectionState, 2);

        // Both answers in; the window has each before the spy.
        QTRY_COMPARE_WITH_TIMEOUT(answers.forMethod(QStringLiteral("joinTeam")).size(), 2, 30000);
        QCOMPARE(requestsNamed(QStringLiteral("sync_zelq")).size(), 1);
        QCOMPARE(window->connectionState, 2);
        reply("sync", 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("connect_zelq")), QStringList{QStringLiteral("880002")},
                                  30000);
        reply("connect", -3);
        QCOMPARE(window->connectionState, 1);
        QCOMPARE(ui()->lab_connectState->text(), tx("Connected"));
    }

    // The group's overlay "Loading cloud data, please wait..." goes when its
    // details request ends, whatever the answer.
    void loadingOverlayEndsWithItsRequest_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("group left before the answer") << "late";
        QTest::newRow("failed answer") << "code 500";
        QTest::newRow("no answer in transport") << "dropped";
    }

    void loadingOverlayEndsWithItsRequest()
    {
        QFETCH(QString, answer);
        signedIn();
        reply("zelqlist_json", QStringLiteral("[]"));
        QVERIFY(!window->waitingDialog()->isVisible());
        if (answer == QLatin1String("late"))
            env.cloud().addRule(TestCloudRule::delay(QLatin1String(kPathGroupById), 2000));
        else if (answer == QLatin1String("dropped"))
            env.cloud().addRule(TestCloudRule::dropConnection(QLatin1String(kPathGroupById), 2));
        else
            env.cloud().addRule(TestCloudRule::answerCode(QLatin1String(kPathGroupById), 500));
        CloudAnswerSpy answers(window->httpClient);
        QTest::mouseClick(tile(QLatin1String(kGroup)), Qt::LeftButton);
        QVERIFY(window->waitingDialog()->isVisible());
        QLabel *text = window->waitingDialog()->findChild<QLabel *>(QStringLiteral("lab_waiting"));
        QVERIFY(text);
        QCOMPARE(text->text(), tx("Loading cloud data, please wait..."));
        if (answer == QLatin1String("late")) {
            QTest::mouseClick(ui()->btn_return, Qt::LeftButton);
            QCOMPARE(ui()->groupStackedWidget->currentWidget(), ui()->groupPage);
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers.forMethod(QStringLiteral("searchTeamById")).size(), 1, 30000);
        QVERIFY(!window->waitingDialog()->isVisible());
        if (answer == QLatin1String("late"))
            shot("group-left-overlay-gone");
    }

    // Sign-out ends the sign-in's key report: a retry still waiting, and an
    // answer still on its way, neither report again nor start the engine.
    void signOutEndsTheKeyReport_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("answeredBeforeSignOut");
        QTest::newRow("retry waiting") << 500 << true;
        QTest::newRow("failed answer after sign-out") << 500 << false;
        QTest::newRow("good answer after sign-out") << 200 << false;
    }

    void signOutEndsTheKeyReport()
    {
        QFETCH(int, code);
        QFETCH(bool, answeredBeforeSignOut);
        newWindow();
        MainWindow::Options::RoadTimings timings = WindowTestFixture::playedRoadOptions().road;
        timings.keyReportRetryMs = 300;
        window->setRoadTimings(timings);
        // Answered by the rule, so a good answer stays good after the
        // sign-out has ended the session.
        env.cloud().addRule(TestCloudRule::answerCode(QLatin1String(kPathKeyReport), code, -1));
        if (!answeredBeforeSignOut)
            env.cloud().addRule(TestCloudRule::delay(QLatin1String(kPathKeyReport), 2000));
        CloudAnswerSpy answers(window->httpClient);
        // The report waits for the engine's version before it goes out; it
        // is on its way when the sign-out comes.
        QSignalSpy posted(window->cloudApi, &CloudApi::sig_postData);
        auto reportsSent = [&posted] {
            int n = 0;
            for (const QList<QVariant> &call : qAsConst(posted))
                n += call.at(2).toString() == QLatin1String("keyreport");
            return n;
        };
        signIn(QLatin1String(kUser), QLatin1String(kPassword));
        QTRY_COMPARE_WITH_TIMEOUT(ui()->loginStackWidget->currentWidget(), ui()->groupListPage, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(reportsSent(), 1, 30000);
        if (answeredBeforeSignOut)
            QTRY_COMPARE_WITH_TIMEOUT(answers.forMethod(QStringLiteral("keyreport")).size(), 1, 30000);
        window->actLogout->trigger();
        QVERIFY(window->signingOut);
        QTRY_COMPARE_WITH_TIMEOUT(answers.forMethod(QStringLiteral("keyreport")).size(), 1, 30000);
        QTest::qWait(1500); // five retry intervals
        QCOMPARE(cloudSaw(kPathKeyReport), 1);
        QCOMPARE(requestsNamed(QStringLiteral("start")).size(), 0);
    }

    void engineDeathAndRestart()
    {
        connected();
        reply("getTraffic", trafficAnswer(true));
        QVERIFY(window->trafficTimer->isActive());
        reply("stop", 0);
        QVERIFY(!window->linkUp);
        QVERIFY(!window->trafficTimer->isActive());
        QVERIFY(!window->connectCheckTimer->isActive());
        QCOMPARE(ui()->lab_connectState->text(), tx("Disconnected"));
        QCOMPARE(ui()->loginStackWidget->currentWidget(), ui()->groupListPage); // not signing out
        reply("stop", 1);
        QCOMPARE(ui()->loginStackWidget->currentWidget(), ui()->groupListPage);

        // The engine misses: the fourth "is_connected" false asks for a start.
        engineRequests->clear();
        for (int i = 0; i < 4; ++i)
            reply("is_connected", false);
        QCOMPARE(requestsNamed(QStringLiteral("start")).size(), 1);
        // The engine is back: the link comes up again with a new heartbeat.
        reply("start", 0);
        reply("getTraffic", trafficAnswer(true));
        QVERIFY(window->linkUp);
        QVERIFY(window->trafficTimer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(cloudSaw(kPathHeartBeat), 2, 30000);
    }

    // The window runs Chinese by default: no text it shows on the road stays
    // in English, from the login page to the tiles, the detail page in every
    // connection state with its tables, the menus, the overlays and the exit
    // question.
    void chineseWindowShowsNoEnglish()
    {
        QStringList names;
        collectNames(TestCloudFixture::demoWorld(), names);
        names << QStringLiteral("demo");
        QStringList seen;
        const auto look = [&](const char *stage, const QStringList &texts) {
            for (const QString &text : texts)
                seen << QLatin1String(stage) + QStringLiteral(": ") + text;
        };
        const auto english = [&]() {
            // The machine's own names: its node, its alias (the host name at first).
            names << window->zelqControl->getMySelf() << window->myAlias << QSysInfo::machineHostName()
                  << window->clientId;
            QStringList found;
            for (const QString &entry : seen)
                if (!englishTexts({entry.section(QStringLiteral(": "), 1)}, names).isEmpty())
                    found << entry;
            found.removeDuplicates(); // a table's header shows in the view and in its header view
            return found;
        };

        newWindow();
        // The catalogue's language change reaches the window through the event loop.
        QCoreApplication::processEvents();
        look("login page", shownTexts(window.get()));
        signIn(QStringLiteral(" "), QLatin1String(kPassword));
        look("login error", shownTexts(window.get()));
        signIn(QLatin1String(kUser), QStringLiteral("wrong"));
        QTRY_VERIFY_WITH_TIMEOUT(ui()->btn_login->isEnabled(), 30000);
        look("login refused", shownTexts(window.get()));
        shot("zh-login-refused");

        signIn(QLatin1String(kUser), QLatin1String(kPassword));
        QTRY_VERIFY_WITH_TIMEOUT(window->waitingDialog()->isVisible(), 30000);
        look("signed in", shownTexts(window.get()));
        QTRY_COMPARE_WITH_TIMEOUT(tileCount(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(window->relayNames.contains(QLatin1String(kRelay)), 30000);
        window->waitingDialog()->hideDialog();
        look("tiles", shownTexts(window.get()));
        look("account menu", menuTexts(window->mainMenu));
        look("tray menu", menuTexts(window->trayMenu));
        look("device menu", menuTexts(window->tableMenu));

        QTest::mouseClick(tile(QLatin1String(kGroup)), Qt::LeftButton);
        look("group opened", shownTexts(window.get()));

        // A refused join shows the cloud's error in a box: its title and its
        // one button are the window's (the cloud's error texts stay as they are).
        QStringList box;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&]() {
            auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!shown)
                return;
            poll.stop();
            box << shown->windowTitle();
            for (QAbstractButton *button : shown->buttons())
                box << button->text();
            shown->reject();
        });
        poll.start(20);
        env.cloud().addRule(TestCloudRule::answerCode(QLatin1String(kPathJoin), 472));
        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!box.isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(window->connectionState, 0, 30000);
        look("join refused", box);

        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton);
        look("connecting", shownTexts(window.get()));
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("sync_zelq")).size(), 1, 30000);
        reply("sync", 0);
        QTRY_COMPARE_WITH_TIMEOUT(requestsNamed(QStringLiteral("connect_zelq")).size(), 1, 30000);
        reply("connect", -3);
        QTRY_VERIFY_WITH_TIMEOUT(cloudSaw(kPathGroupById) >= 1, 30000);
        reply("getTraffic", trafficAnswer(true));
        QTRY_VERIFY_WITH_TIMEOUT(window->deviceModel->rowCount() >= 2, 30000);
        window->waitingDialog()->hideDialog();
        look("connected", shownTexts(window.get()));
        shot("zh-connected");
        // A cloud answer that failed in transport shows the network-error banner.
        window->slot_postResult(QString(), false, QStringLiteral("version"));
        QVERIFY(window->networkTip()->isVisibleTo(window.get()));
        look("network error", shownTexts(window.get()));
        shot("zh-banner");
        QTest::mousePress(ui()->btn_offline_tag, Qt::LeftButton);
        look("offline devices", shownTexts(window.get()));
        QTest::mousePress(ui()->btn_groupMembers, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ui()->userTable->rowCount() >= 1, 30000);
        look("members", shownTexts(window.get()));
        shot("zh-members");
        QTest::mousePress(ui()->btn_online_tag, Qt::LeftButton);

        QTest::mouseClick(ui()->btn_connectionStatus, Qt::LeftButton);
        look("disconnecting", shownTexts(window.get()));
        reply("disconnect", -3);
        look("disconnected", shownTexts(window.get()));

        QStringList question;
        QTimer::singleShot(0, this, [&]() {
            question = shownTexts(window->exitDialog());
            if (!qEnvironmentVariableIsEmpty("ZELQ_ROAD_SHOTS"))
                window->exitDialog()->grab().save(qEnvironmentVariable("ZELQ_ROAD_SHOTS") +
                                                  QStringLiteral("/zh-exit-question.png"));
            window->exitDialog()->reject();
        });
        window->actQuit->trigger();
        QVERIFY(!window->quitting);
        QVERIFY(!question.isEmpty());
        look("exit question", question);
        window->actLogout->trigger();
        QVERIFY(window->waitingDialog()->isVisibleTo(window.get()));
        look("signing out", shownTexts(window.get()));
        shot("zh-signing-out");

        const QStringList found = english();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // The login page after a sign-out holds the password only when the
    // account's "remember password" is on.
    void signOutKeepsThePasswordOnlyWhenRemembered_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remembered") << true;
        QTest::newRow("not remembered") << false;
    }

    void signOutKeepsThePasswordOnlyWhenRemembered()
    {
        QFETCH(bool, remember);
        newWindow();
        ui()->ckb_remember_pwd->setChecked(remember);
        signIn(QLatin1String(kUser), QLatin1String(kPassword));
        QTRY_COMPARE_WITH_TIMEOUT(ui()->loginStackWidget->currentWidget(), ui()->groupListPage, 30000);
        window->actLogout->trigger();
        reply("stop", 0);
        reply("stop", 2);
        QCOMPARE(ui()->loginStackWidget->currentWidget(), ui()->loginPage);
        QCOMPARE(ui()->edit_user->text(), QLatin1String(kUser));
        QCOMPARE(ui()->edit_password->text(), remember ? QLatin1String(kPassword) : QString());
    }

    void signOutEndsOnFinalStop()
    {
        signedIn();
        window->signingOut = true;
        reply("stop", 0);
        QCOMPARE(ui()->loginStackWidget->currentWidget(), ui()->groupListPage);
        reply("stop", 2);
        QCOMPARE(ui()->loginStackWidget->currentWidget(), ui()->loginPage);
        QCOMPARE(tileCount(), 0);
    }

    // The periodic release check belongs to a session: with nobody signed
    // in it neither asks the cloud nor installs an engine. Sign-out stops
    // it and the next sign-in starts it again.
    void releaseCheckFollowsTheSession()
    {
        signedIn();
        QTimer *check = window->updateDialog()->checkUpdateTimer();
        QVERIFY(check->isActive());
        window->actLogout->trigger();
        QVERIFY(!check->isActive());
        reply("stop", 0);
        reply("stop", 1);
        QCOMPARE(ui()->loginStackWidget->currentWidget(), ui()->loginPage);
        QVERIFY(!check->isActive());

        signIn(QLatin1String(kUser), QLatin1String(kPassword));
        QTRY_COMPARE_WITH_TIMEOUT(ui()->loginStackWidget->currentWidget(), ui()->groupListPage, 30000);
        QVERIFY(check->isActive());
        QCOMPARE(check->interval(), UpdateDialog::kCheckIntervalMs);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindowroad.moc"
