// Every text a person sees, whole: the main window's pages (launch, login,
// the group list with 0, 1 and 5 groups, a connected group's details with a
// long account name, its member list and map) and every dialog, in English
// and in Chinese, measured in the fonts the application sets on this
// platform. Only values of the cloud and the engine that the window elides
// by design may be longer than their place.
#include "textfit.h"
#include "ui/window/mainwindowform.h"
#include "windowtestfixture.h"

#include "app/platformfonts.h"
#include "device.h"
#include "devicedetailviewframe.h"
#include "devicedetailviewmanager.h"
#include "toplogygraphdialog.h"
#include "ui/dialogs/aboutdialog.h"
#include "ui/dialogs/addzelqdialog.h"
#include "ui/dialogs/diagnosistooldialog.h"
#include "ui/dialogs/exitdialog.h"
#include "ui/dialogs/gatewaydialog.h"
#include "ui/dialogs/invitefriendsdialog.h"
#include "ui/dialogs/preferencesdialog.h"
#include "ui/dialogs/recentlylogindialog.h"
#include "ui/dialogs/resetipdialog.h"
#include "ui/dialogs/setdevicenamedialog.h"
#include "ui/dialogs/subnetdetailsdialog.h"
#include "ui/dialogs/updatedialog.h"
#include "ui/dialogs/waitingdialog.h"
#include "ui/road/cloudvaluecheck.h"
#include "ui/tables/customtableviewmodel.h"
#include "ui/tables/groupitem.h"
#include "ui/widgets/formnetworktraffic.h"
#include "ui/widgets/networkspeedchartwidget.h"
#include "ui/widgets/timeoutpanel.h"
#include "ui/widgets/waittingpanel.h"
#include "ui/window/internetdisconnectiontip.h"
#include "ui/window/mainwindow.h"

#include <QComboBox>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextLayout>
#include <QToolTip>
#include <QtCharts/QChartView>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// An account name longer than any place made for it.
const QString kLongAccount = QStringLiteral("alexander.longaccountname@example.com");
// A machine's name as a virtual machine is given one.
const QString kDeviceName = QStringLiteral("vm_ce01cd6e");

// A group as the cloud lists it.
QJsonObject group(int i, int clientStatus = 2)
{
    // The number goes into the id and the name, so group(1) is "g1", "Office 1". Every group
    // carries kLongAccount as its user, the one account text that expectWhole lets be shortened.
    // Tiles of the list keep the default clientStatus 2; openConnectedGroup passes 3 for the group
    // it opens.
    return QJsonObject{{"id", QStringLiteral("g%1").arg(i)},
                       {"groupName", QStringLiteral("Office %1").arg(i)},
                       {"userId", kLongAccount},
                       {"clientStatus", clientStatus},
                       {"userCountOfGroup", 12},
                       {"siteOnlineCount", 2},
                       {"siteTotalCount", 3},
                       {"terminalOnlineCount", 7},
                       {"terminalTotalCount", 9}};
}

// Numbering starts at 0: groups(3) holds g0, g1 and g2. With n = 0 the array is empty, which is
// how the rows without a group feed handleGroupsData. hoveredTiles renames entry 0 of such a list
// and leaves the others as they are.
QJsonArray groups(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(group(i));
    return list;
}

// Members of a connected group, of the lengths the columns were made for.
QJsonObject memberRecord(const QString &ip, const QString &user, const QString &name, const QString &alias, int type,
                         const QString &mac)
{
    // Role and creation time are the same for each member, since only the lengths of the other
    // values matter here. The mac also decides which member is this machine: openConnectedGroup
    // compares it with the window's clientId.
    return QJsonObject{{"ip", ip},     {"userId", user}, {"labelName", name}, {"alias", alias},
                       {"type", type}, {"role", 0},      {"mac", mac},        {"createTime", "2026-12-01 09:30:00"}};
}

} // namespace

// The window's friend, so that its pages can be put into each state directly.
class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    // Declared before the window, so it would also be destroyed after it. initTestCase isolates it
    // before the window is built.
    WindowTestFixture fixture{QStringLiteral("textfit")};
    // One window serves all tests and all their rows, so whatever a row leaves behind (language,
    // page, view mode, a shown banner) is still there for the next. Each test therefore sets the
    // language and the page it needs, and puts back what it changed beyond that.
    std::unique_ptr<MainWindow> window;
    // Borrowed from the window, which owns the pages; it is valid from initTestCase until
    // cleanupTestCase resets the window.
    MainWindowForm *ui = nullptr;

    // Cloud and engine values the window elides in their place, with the
    // whole value in the tool tip.
    const QStringList elided{QStringLiteral("lab_groupName"), QStringLiteral("lab_itemTitle"),
                             QStringLiteral("lab_myNode")};

    // Switches the language through the preferences dialog's own combo box, so the texts change
    // along the path a user's choice takes. A failed QVERIFY in this helper, as in the other
    // helpers, marks the test failed but returns only from the helper, so the calling test still
    // runs on.
    void setLanguage(const QString &language)
    {
        auto *box = window->preferencesDialog()->findChild<QComboBox *>(QStringLiteral("cbx_language"));
        QVERIFY(box);
        // Chinese is entry 0 of the box and English entry 1; a language other than "zh" is taken
        // as English. Reordering the entries of the box breaks this mapping, and the check of the
        // Login button below then reports it.
        const int index = language == QLatin1String("zh") ? 0 : 1;
        if (box->currentIndex() != index)
            box->setCurrentIndex(index);
        // Widgets may take their new texts in events that are still queued, so these are handled
        // before the button is read.
        QCoreApplication::processEvents();
        const QString login = ui->btn_login->text();
        // English must read exactly "Login", while Chinese only has to differ from it. The test
        // thus needs no copy of the translation, and a translation that was not loaded still
        // fails, because the button would keep its English text.
        QVERIFY2(language == QLatin1String("zh") ? login != QLatin1String("Login") : login == QLatin1String("Login"),
                 qPrintable(login));
    }

    // Brings a widget to its final geometry before it is measured. Showing it and handling events
    // gives it a size; activate() then carries out a layout that changed texts have asked for, and
    // the second round of events delivers the resizes and paints that follow. On a widget already
    // shown it just brings the layout up to date.
    void settle(QWidget *w)
    {
        w->show();
        QCoreApplication::processEvents();
        if (w->layout())
            w->layout()->activate();
        QCoreApplication::processEvents();
    }

    // `measured` names widgets of `elided` that are measured all the same.
    void expectWhole(QWidget *w, const QString &what, const QStringList &measured = {})
    {
        // The common check of the pages and dialogs: settle, measure, save a picture if one is
        // wanted, then judge. `what` names the row in the message and is also the picture's file
        // name, so it must not hold a slash.
        settle(w);
        TextFit::Options options;
        // The window's elided widgets are excused first and the names in `measured` are taken out
        // again. For the two Update pages that is lab_myNode, which leaves lab_groupName and
        // lab_itemTitle excused.
        options.elidedValues = elided;
        for (const QString &name : measured)
            options.elidedValues.removeAll(name);
        // The test's data folder is longer than a user's would be; the
        // diagnosis table names folders in it.
        options.elidedTexts = QStringList{kLongAccount, qEnvironmentVariable("XDG_DATA_HOME")};
        const auto misfits = TextFit::misfits(w, options);
        // The picture is saved before the verdict, because a failing QVERIFY2 returns at once and
        // the failing rows are those one wants to see. The variable names an existing folder;
        // save() does not create one.
        if (!qEnvironmentVariableIsEmpty("ZELQ_TEXTFIT_SHOTS"))
            w->grab().save(qEnvironmentVariable("ZELQ_TEXTFIT_SHOTS") + QLatin1Char('/') + what + ".png");
        QVERIFY2(misfits.isEmpty(), qPrintable(what + ":\n" + TextFit::describe(misfits)));
    }

    // The pointer over a widget or off it, as the window system reports
    // it: the state the style sheet's :hover matches and the enter or leave
    // event.
    void hover(QWidget *w, bool over)
    {
        // To leave a widget, the pointer goes to two pixels inside the window's bottom right
        // corner. This works only for widgets that do not cover that corner. For entering, the
        // middle of the widget is used, so w must be visible and not covered there.
        if (over)
            QTest::mouseMove(w, QPoint(w->width() / 2, w->height() / 2));
        else
            QTest::mouseMove(window.get(), QPoint(window->width() - 2, window->height() - 2));
        // The move comes back as an event from the window system, at a time the test does not
        // control, so underMouse() is polled until it agrees. The events handled after that let
        // the hover style be applied before anything is grabbed.
        QTRY_COMPARE(w->underMouse(), over);
        QCoreApplication::processEvents();
    }

    // Width of the white text on a purple button: from its first to its
    // last column holding a near-white pixel.
    static int inkWidth(const QImage &image)
    {
        // -1 stands for no column found yet. Columns are scanned from left to right, so `first` is
        // set once and `last` moves on with each column that has ink.
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                // All three channels must be above 215, which keeps the purple ground and the
                // darker edge pixels of the glyphs out of the count. On a pale ground nearly every
                // column would match, so the measure holds only for white text on a dark button.
                if (c.red() > 215 && c.green() > 215 && c.blue() > 215) {
                    if (first < 0)
                        first = x;
                    last = x;
                    // One pixel is enough for a column, so the rest of it need not be read.
                    break;
                }
            }
        }
        // Both ends count: ink from column 12 to column 71 is 71 - 12 + 1 = 60 pixels wide. An
        // image without ink gives 0, so a link whose text is not drawn at all fails the comparison
        // in hoveredBarLinks.
        return first < 0 ? 0 : last - first + 1;
    }

    // Contrast ratio of two colours by their relative luminance (1 to 21).
    static double contrast(const QColor &a, const QColor &b)
    {
        // The relative luminance of WCAG: each sRGB channel, from 0 to 1, is made linear and then
        // weighted by how bright the eye sees it. The weights add up to 1, so black gives 0 and
        // white gives 1.
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double la = luminance(a);
        const double lb = luminance(b);
        // The lighter colour goes on top, so the order of the arguments does not matter. White on
        // black gives (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
        return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
    }

    // Puts the window into the state of a signed-in user by writing its fields and widgets
    // directly, with no sign-in request. It ends on the group list, but does not fill it: the
    // caller hands groups to handleGroupsData, or goes on to a group's details as
    // openConnectedGroup does.
    void signIn()
    {
        window->userName = kLongAccount;
        // The button gets the part before the "@", here "alexander.longaccountname", while
        // userName keeps the whole address.
        window->setAccountButtonText(kLongAccount.section(QLatin1Char('@'), 0, 0));
        ui->lab_myNode->setText(QStringLiteral("alex-mac"));
        window->myVip = QStringLiteral("10.255.121.23");
        ui->btn_vip->setText(window->myVip);
        ui->btn_vip2->setText(window->myVip);
        ui->frm_ip->setVisible(true);
        ui->btn_resetMyIp->setVisible(true);
        // All three stacks are set, because an earlier row may have left any of them elsewhere;
        // launchProgress, for one, ends on the launch page.
        ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
        ui->loginStackWidget->setCurrentWidget(ui->groupListPage);
        ui->groupStackedWidget->setCurrentWidget(ui->groupPage);
        // openConnectedGroup shows this button, and it would otherwise stay in the row when a
        // later test returns to the list.
        ui->btn_return->hide();
    }

    // Builds a connected group on top of signIn. The order matters: signIn selects the list page
    // and hides the Return button, which are then changed here; the group is stored before the
    // tables are filled from it; and the counts are written last. The view mode is left to the
    // caller, who sets it and calls deviceListChanged or opens the map.
    void openConnectedGroup()
    {
        signIn();
        // Status 3 instead of the list's 2 marks the group as the connected one.
        QJsonObject g = group(1, 3);
        g["groupName"] = QStringLiteral("Headquarters");
        // The first member has the window's own clientId as its mac and so stands for this
        // machine; the other three are remote. It is also the only one with the long account,
        // which elidedCellTips looks for as the cell that has to be cut.
        g["members"] = QJsonArray{
            memberRecord("10.255.121.23", kLongAccount, "alex-mac", "Alex's Mac", 4, window->clientId),
            memberRecord("10.255.121.24", "bob@example.com", "bob-thinkpad", "Bob's laptop", 3, "mac/0000aaaa"),
            memberRecord("10.255.121.25", "cara@example.com", "carol-phone", "Carol", 2, "mac/0000bbbb"),
            memberRecord("10.255.121.26", "it@example.com", "office-gw", "Router", 6, "mac/0000cccc")};
        QJsonArray users;
        // The display name is at most ten characters of the part before the "@":
        // "alexander.longaccountname" becomes "alexander.", while "bob" is shorter and stays as it
        // is.
        for (const QString &id : {kLongAccount, QStringLiteral("bob@example.com"), QStringLiteral("cara@example.com")})
            users.append(QJsonObject{{"userId", id},
                                     {"displayName", id.section('@', 0, 0).left(10)},
                                     {"joinDateTime", "2026-12-01 09:30:00"}});
        g["users"] = users;
        // setGroupUserTableData takes no argument, so the group has to be in the window's fields
        // before it is called further down.
        window->currentGroup = g;
        window->currentGroupId = g["id"].toString();
        ui->groupStackedWidget->setCurrentWidget(ui->groupDetailPage);
        ui->btn_return->show();
        ui->lab_groupName->setText(g["groupName"].toString());
        window->connectionState = 1;
        window->disconnectFlag = false;
        window->setConnectionStatus(1);
        QJsonArray nodes;
        // The engine's nodes are made from the same member records, so names and addresses agree
        // between the cloud's data and the engine's. This machine gets reachable 2, the others 1.
        for (const QJsonValue &m : g["members"].toArray()) {
            const QJsonObject o = m.toObject();
            nodes.append(QJsonObject{{"name", o["labelName"]},
                                     {"ip", o["ip"]},
                                     {"reachable", o["mac"] == window->clientId ? 2 : 1},
                                     {"online_status", 1},
                                     {"rtt", 25000},
                                     {"udp_confirmed", 1}});
        }
        window->handleDevicesData(nodes);
        window->setGroupUserTableData();
        // Counts of a larger group than the four rows.
        ui->lab_members_count->setText(QStringLiteral("56"));
        // These labels are set after handleDevicesData and setGroupUserTableData, so that nothing
        // written by those two replaces the long figures.
        ui->lab_device_online->setText(QStringLiteral("12"));
        ui->lab_device_offline->setText(QStringLiteral("34"));
        ui->lab_delay_data->setText(QStringLiteral("25"));
        ui->lab_duration_data->setText(QStringLiteral("12:34:56"));
        ui->lab_receive_data->setText(QStringLiteral("123456.78"));
        ui->lab_send_data->setText(QStringLiteral("65432.10"));
    }

private slots:
    // The order counts. The fonts are applied before the first widget exists, so that all sizes
    // are worked out in them. The fixture is isolated before the settings are written, and both
    // come before the window, whose constructor may already read settings.
    void initTestCase()
    {
        PlatformFonts::apply();
        fixture.isolate();
        WindowTestFixture::writeSettings({{"lanidx", 1}});
        window = std::make_unique<MainWindow>(nullptr, WindowTestFixture::quickOptions(false));
        ui = window->pages();
        window->show();
        // Pictures and mouse moves need a window that is really on the screen; hover() relies on
        // events that reach only an exposed window.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The application draws Latin text in a family with Helvetica's widths
    // (or DejaVu Sans narrowed to them where none is installed) and Chinese
    // in Noto Sans CJK, at the system font's 13 pixels.
    void applicationFonts()
    {
        // Checks the ground the other tests stand on: text widths mean little if another font than
        // the expected one is drawn.
        const PlatformFonts::Choice choice = PlatformFonts::choice();
        const QString latin = choice.family;
        QVERIFY2(!latin.isEmpty(), "none of the Latin families is installed (scripts/deps.sh installs them)");
        const QFont font = QApplication::font();
        // QFontInfo tells the family that is really used, while QFont would only repeat the one
        // asked for. A family missing on the machine therefore shows up here.
        QCOMPARE(QFontInfo(font).family(), latin);
        QCOMPARE(font.pixelSize(), 13);
        // An empty latinFamily() means that none of the preferred families is there. The fallback
        // must then be the choice and must carry its narrowing stretch. With a preferred family no
        // stretch may be set, since its widths are right already.
        if (PlatformFonts::latinFamily().isEmpty()) {
            QCOMPARE(latin, PlatformFonts::fallbackFamily());
            QCOMPARE(font.stretch(), int(PlatformFonts::kFallbackStretch));
        } else {
            QCOMPARE(font.stretch(), int(QFont::AnyStretch));
        }
        // One text with Latin letters and two Chinese characters. Laying it out makes Qt pick a
        // font for each script, and each font gives its own glyph run, so the runs tell which
        // families really draw. The line has to be created between beginLayout and endLayout, or
        // there are no runs to read.
        QTextLayout layout(QString::fromUtf8("Zelq \u7f51\u7edc"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList families;
        for (const QGlyphRun &run : layout.glyphRuns())
            families << run.rawFont().familyName();
        // The run of Latin letters is drawn by the font of the whole family
        // list, which names the Latin family first.
        QVERIFY2(!families.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(latin))).isEmpty(),
                 qPrintable(families.join(", ")));
        // Here the exact name is asked for. If the family were missing, Qt would quietly take
        // another font with Chinese glyphs, and the Chinese rows would be measured in the wrong
        // widths.
        QVERIFY2(families.contains(PlatformFonts::chineseFamily()), qPrintable(families.join(", ")));
    }

    // QTest calls this slot after the last test. From here on `ui` points into a deleted window
    // and must not be used.
    void cleanupTestCase() { window.reset(); }

    void pages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("page");
        // pages() reads these names by their parts: the beginnings "login", "groups" and
        // "details", the endings "Fetching" and "Update", and the number after "groups". A new
        // page has to follow that pattern or get its own branch; a name that matches nothing ends
        // up as the view of a connected group.
        const QStringList pages{"launch",
                                "login",
                                "loginWrongPassword",
                                "loginBoundDevice",
                                "groups0",
                                "groups0Fetching",
                                "groups1",
                                "groups1Fetching",
                                "groups5",
                                "groups9",
                                "details",
                                "members",
                                "map",
                                "groupsUpdate",
                                "detailsUpdate"};
        // Language is the outer loop, so the 30 rows run as 15 English ones followed by 15 Chinese
        // ones and the window changes its language as seldom as possible.
        for (const char *language : {"en", "zh"})
            for (const QString &page : pages)
                QTest::addRow("%s-%s", language, qPrintable(page)) << QString(language) << page;
    }

    // Brings the window into the state the row names, then measures the whole window. The exact
    // name "groupsUpdate" is tested before the beginning "groups", as the general branch would
    // read its number as 0 and show an empty list.
    void pages()
    {
        QFETCH(QString, language);
        QFETCH(QString, page);
        setLanguage(language);
        if (page == QLatin1String("launch")) {
            ui->launchStackedWidget->setCurrentWidget(ui->launchPage);
            window->slot_diagnosisStateChanged(0, 0);
            window->slot_diagnosisStateChanged(1, 0);
        } else if (page.startsWith(QLatin1String("login"))) {
            ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
            ui->loginStackWidget->setCurrentWidget(ui->loginPage);
            // Stays empty for the plain "login" row, and setting it then also clears the message
            // an earlier row has left.
            QString error;
            if (page == QLatin1String("loginWrongPassword"))
                error = QCoreApplication::translate("MainWindow",
                                                    "The username or password is wrong, please check carefully!");
            else if (page == QLatin1String("loginBoundDevice"))
                // The longest text the sign-in shows, with the values a cloud gives it.
                error = CloudValueCheck::boundDeviceMessage(
                    QCoreApplication::translate(
                        "MainWindow", "The device[%1] is bound to another user[%2], please use [%2] to log in to "
                                      "<style> a {text-decoration:underline}</style><a style='color: #8829c1;' "
                                      "href='https://%3/#/login'>unbind</a>!"),
                    QStringLiteral("alex-mac"), QStringLiteral("bob@example.com"), QStringLiteral("console.example"));
            ui->login_error->setText(error);
        } else if (page == QLatin1String("groupsUpdate")) {
            // A new release is known: the banner beside the device name.
            signIn();
            window->handleGroupsData(groups(3));
            ui->lab_fetching->hide();
            ui->lab_myNode->setText(kDeviceName);
            ui->but_update->show();
        } else if (page.startsWith(QLatin1String("groups"))) {
            signIn();
            // The six letters of "groups" are skipped and "Fetching" is removed: "groups5" gives 5
            // and "groups1Fetching" gives 1.
            const int n = page.mid(6).remove(QStringLiteral("Fetching")).toInt();
            window->handleGroupsData(groups(n));
            const bool fetching = page.endsWith(QLatin1String("Fetching"));
            // Set either way, since the label may still be shown or hidden from the row before.
            ui->lab_fetching->setVisible(fetching);
            if (fetching)
                ui->lab_emptyTip->hide();
        } else {
            openConnectedGroup();
            // The name is replaced only after openConnectedGroup, because signIn, called from
            // there, writes "alex-mac" into the same label.
            if (page == QLatin1String("detailsUpdate")) {
                ui->lab_myNode->setText(kDeviceName);
                ui->but_update->show();
            }
            // View mode 1 is the device table, for "details" and "detailsUpdate" alike, and 2 is
            // the member table. The field alone changes nothing on the screen; deviceListChanged
            // has to follow. The map is opened through its button's slot instead and leaves the
            // mode as it was.
            if (page.startsWith(QLatin1String("details")))
                window->viewMode = 1;
            else if (page == QLatin1String("members"))
                window->viewMode = 2;
            if (page == QLatin1String("map"))
                window->on_btn_nodeGraph_clicked();
            else
                window->deviceListChanged();
        }
        if (page.endsWith(QLatin1String("Update"))) {
            QVERIFY(ui->but_update->isVisible());
            // The device name is measured too: a name of the length machines
            // are given shows whole beside the banner where the row has the
            // room; where the Return button takes it, the name ends in an
            // ellipsis and shows whole in its tool tip.
            expectWhole(window.get(), language + "-" + page, {QStringLiteral("lab_myNode")});
            // text() gives the whole name even when it is cut, and shownText() gives what is
            // drawn. Comparing the two tells whether the label had to shorten the name.
            QCOMPARE(ui->lab_myNode->text(), kDeviceName);
            const QString shown = ui->lab_myNode->shownText();
            // On the group list the name has to be whole. On the details page both results are
            // accepted, but each with its matching tool tip: none for a whole name, the full name
            // for one that ends in an ellipsis (U+2026).
            if (page == QLatin1String("groupsUpdate") || shown == kDeviceName) {
                QCOMPARE(shown, kDeviceName);
                QVERIFY(ui->lab_myNode->toolTip().isEmpty());
            } else {
                QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
                QCOMPARE(ui->lab_myNode->toolTip(), kDeviceName);
            }
            // Hidden again because the window is shared, and the banner would take room from the
            // device name on the pages that follow.
            ui->but_update->hide();
        } else {
            expectWhole(window.get(), language + "-" + page);
        }
    }

    void dialogs_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("dialog");
        // Each name needs its branch in dialogs(); one without a branch leaves `w` null and fails
        // there. The 17 names in two languages make 34 rows.
        const QStringList dialogs{"about",        "update",       "preferences", "diagnosis",     "gateway",
                                  "exit",         "waiting",      "banner",      "recentLogins",  "resetIp",
                                  "createGroup",  "invite",       "deviceName",  "subnetDetails", "trafficForm",
                                  "timeOutPanel", "scanningPanel"};
        for (const char *language : {"en", "zh"})
            for (const QString &dialog : dialogs)
                QTest::addRow("%s-%s", language, qPrintable(dialog)) << QString(language) << dialog;
    }

    void dialogs()
    {
        QFETCH(QString, language);
        QFETCH(QString, dialog);
        setLanguage(language);
        // Two kinds of dialog are tested. Those the window keeps are only borrowed through `w`;
        // those created here go into `owned` as well and are deleted at the end of the row. They
        // have the window as parent, but a widget deleted first takes itself off its parent, so it
        // is not deleted twice.
        std::unique_ptr<QWidget> owned;
        QWidget *w = nullptr;
        if (dialog == QLatin1String("about"))
            w = window->aboutDialog();
        else if (dialog == QLatin1String("update"))
            w = window->updateDialog();
        else if (dialog == QLatin1String("preferences"))
            w = window->preferencesDialog();
        else if (dialog == QLatin1String("diagnosis"))
            w = window->diagnosisDialog();
        else if (dialog == QLatin1String("gateway"))
            w = window->gatewayDialog();
        else if (dialog == QLatin1String("exit")) {
            // The texts the window gives it for a Quit.
            window->exitDialog()->setDialogText(
                QCoreApplication::translate("MainWindow", "Exit"),
                QCoreApplication::translate("MainWindow", "Are you sure you want to exit Zelqnet?"));
            window->exitDialog()->setWaitingText(QCoreApplication::translate("MainWindow", "Exiting Zelqnet ..."));
            w = window->exitDialog();
        } else if (dialog == QLatin1String("waiting")) {
            window->waitingDialog()->setWaitingText(
                QCoreApplication::translate("MainWindow", "Starting network engine, syncing data..."));
            w = window->waitingDialog();
        } else if (dialog == QLatin1String("banner")) {
            window->networkTip()->setTips(
                QCoreApplication::translate("MainWindow", "Network error, please check your internet!"));
            window->networkTip()->showTips();
            w = window->networkTip();
        } else if (dialog == QLatin1String("recentLogins")) {
            auto *logins = new RecentlyLoginDialog(window.get());
            owned.reset(logins);
            // Entries of the lengths the cloud sends.
            const QJsonArray log{QJsonObject{{"deviceName", "alex-mac"},
                                             {"memberType", 4},
                                             {"city", "Hangzhou"},
                                             {"region", "Zhejiang"},
                                             {"country", "China"},
                                             {"ipAddress", "203.0.113.27"},
                                             {"intervalSeconds", 75}},
                                 QJsonObject{{"deviceName", "bob-thinkpad"},
                                             {"memberType", 3},
                                             {"city", "San Francisco"},
                                             {"region", "California"},
                                             {"country", "United States"},
                                             {"ipAddress", "198.51.100.201"},
                                             {"intervalSeconds", 90000}}};
            // The reply is handed to the slot as the JSON text a request would have brought,
            // together with the request's name, so no network is needed. The two intervals are of
            // different kinds: 75 seconds is just over a minute, 90000 seconds is 25 hours, just
            // over a day.
            logins->slot_postResult(
                QString::fromUtf8(QJsonDocument(QJsonObject{{"code", 200}, {"data", log}}).toJson()), true,
                QStringLiteral("getloginlog"));
        } else if (dialog == QLatin1String("resetIp"))
            owned.reset(new ResetIpDialog(window.get()));
        else if (dialog == QLatin1String("createGroup"))
            owned.reset(new AddZelqDialog(window.get()));
        else if (dialog == QLatin1String("invite"))
            owned.reset(new InviteFriendsDialog(window.get()));
        else if (dialog == QLatin1String("deviceName"))
            owned.reset(new SetDeviceNameDialog(QStringLiteral("alex-mac"), window.get()));
        else if (dialog == QLatin1String("subnetDetails"))
            owned.reset(new SubnetDetailsDialog(window.get()));
        else if (dialog == QLatin1String("trafficForm"))
            owned.reset(new FormNetworkTraffic(window.get()));
        else if (dialog == QLatin1String("timeOutPanel"))
            owned.reset(new TimeOutPanel(window.get()));
        else if (dialog == QLatin1String("scanningPanel")) {
            // No window hosts it; it takes the size it asks for.
            owned.reset(new WaittingPanel(window.get()));
            owned->adjustSize();
        }
        if (owned)
            w = owned.get();
        QVERIFY(w);
        settle(w);
        // Every page of every stacked widget and tab widget of the dialog.
        QList<QStackedWidget *> stacks = w->findChildren<QStackedWidget *>();
        // Without a stack there is one state only, and it is measured as it stands. A QTabWidget
        // keeps its pages in a QStackedWidget of its own, so tabs are found by the same search and
        // need no separate loop.
        if (stacks.isEmpty()) {
            expectWhole(w, language + "-" + dialog);
        }
        for (QStackedWidget *stack : stacks) {
            // The page is remembered and put back, because the window's own dialogs live on and
            // are opened again by later rows and tests.
            const int was = stack->currentIndex();
            for (int i = 0; i < stack->count(); ++i) {
                stack->setCurrentIndex(i);
                // While one stack is walked through, the others stay on their current page, so
                // pages are checked stack by stack and not in every combination. The stack's name
                // and the page number tell the failing page and keep the pictures apart.
                expectWhole(w, QStringLiteral("%1-%2-%3-%4").arg(language, dialog, stack->objectName()).arg(i));
            }
            stack->setCurrentIndex(was);
        }
        // A dialog left open could cover the window or take the mouse from the tests that follow.
        w->hide();
    }

    void groupListTips_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("groupCount");
        QTest::addColumn<bool>("fetching");
        // There is no row for one group without fetching: groupListTips expects one of the two
        // notes to be visible, and with a group in the list and nothing being fetched neither has
        // a reason to show.
        for (const char *language : {"en", "zh"}) {
            QTest::addRow("%s-0-empty", language) << QString(language) << 0 << false;
            QTest::addRow("%s-0-fetching", language) << QString(language) << 0 << true;
            QTest::addRow("%s-1-fetching", language) << QString(language) << 1 << true;
        }
    }

    // The details of a device, as a click on the map opens them over it.
    void deviceDetails_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("zh") << "zh";
    }

    // The map is opened and settled first, since the details are shown over it and the manager is
    // given the window's topology dialog to work on.
    void deviceDetails()
    {
        QFETCH(QString, language);
        setLanguage(language);
        openConnectedGroup();
        window->on_btn_nodeGraph_clicked();
        settle(window.get());
        // The fields are set by index. The values describe the second member that
        // openConnectedGroup adds, with the same name and address, so the details agree with the
        // map beneath them.
        Device device;
        device[0] = QStringLiteral("bob-thinkpad");
        device[1] = 38;
        device[5] = QStringLiteral("bob-thinkpad");
        device[6] = QStringLiteral("10.255.121.24");
        device[11] = QStringLiteral("client");
        device[12] = true;
        device[13] = QStringLiteral("133_g08c40084");
        device[19] = 23;
        DeviceDetailViewManager manager(window->topologyDialog, nullptr);
        manager.viewDeviceDetails(device, false);
        // The frame is asked for only after viewDeviceDetails has given it a device, so it is
        // measured with its values in place.
        expectWhole(manager.frame(), language + "-deviceDetails");
    }

    // The tip for no group and the fetching note are seen, whole and in the
    // middle of the list's place, even while the list has no or one tile.
    void groupListTips()
    {
        QFETCH(QString, language);
        QFETCH(int, groupCount);
        QFETCH(bool, fetching);
        setLanguage(language);
        signIn();
        window->handleGroupsData(groups(groupCount));
        if (fetching) {
            // As a refresh or the sign-in shows it.
            ui->lab_emptyTip->hide();
            ui->frm_fetching->raise();
            ui->lab_fetching->show();
        } else {
            ui->lab_fetching->hide();
        }
        settle(window.get());
        // Two widgets are judged. `tip` is the box whose place on the page counts, `text` is the
        // label that must be seen. For the fetching note they are a frame and the label it goes
        // with; for the empty tip both are the same label.
        QWidget *tip = fetching ? static_cast<QWidget *>(ui->frm_fetching) : ui->lab_emptyTip;
        QLabel *text = fetching ? ui->lab_fetching : ui->lab_emptyTip;
        QVERIFY(text->isVisible());

        // Inside every widget around it, so none clips it away.
        QRect inParent = text->rect();
        // Climbs from the label to the page, carrying its rectangle along in the coordinates of
        // each parent in turn. A label 200 pixels wide at x = 10 covers columns 10 to 209; in a
        // parent 205 wide, which ends at column 204, it is clipped and the row fails, naming both
        // widgets. The loop needs groupPage to be an ancestor of the label.
        for (QWidget *w = text; w != ui->groupPage; w = w->parentWidget()) {
            inParent.translate(w->pos());
            QVERIFY2(w->parentWidget()->rect().contains(inParent),
                     qPrintable(
                         QStringLiteral("%1 clipped by %2").arg(text->objectName(), w->parentWidget()->objectName())));
            inParent = QRect(QPoint(), w->parentWidget()->size()).intersected(inParent);
        }
        // The climb looks at the ancestors only. visibleRegion() also leaves out what is covered
        // by other widgets, so a tile lying over the note is noticed here.
        QCOMPARE(text->visibleRegion().boundingRect(), text->rect());

        // In the middle of the page's width, within the list's place, and
        // clear of the tiles.
        const QRect onPage(tip->mapTo(ui->groupPage, QPoint()), tip->size());
        // Two pixels either way allow for the rounding of halves: on a page 400 wide, the middle
        // of the note may lie from 198 to 202.
        QVERIFY2(qAbs(onPage.center().x() - ui->groupPage->width() / 2) <= 2, qPrintable(QString::number(onPage.x())));
        const int top = ui->frm_grouplist->y();
        // An empty list may be lower than the place kept for it, so the larger of its height and
        // its minimum height is taken.
        const int bottom = top + qMax(ui->frm_grouplist->height(), ui->frm_grouplist->minimumHeight());
        QVERIFY2(
            onPage.top() >= top && onPage.bottom() <= bottom,
            qPrintable(QStringLiteral("%1..%2 in %3..%4").arg(onPage.top()).arg(onPage.bottom()).arg(top).arg(bottom)));
        // With no group there are no tiles and nothing to compare. With one, both rectangles are
        // brought into the page's coordinates first, as the tile and the note have different
        // parents.
        for (QWidget *tile : ui->frm_grouplist->findChildren<QWidget *>(QStringLiteral("GroupItem"))) {
            const QRect tileOnPage(tile->mapTo(ui->groupPage, QPoint()), tile->size());
            QVERIFY(!tileOnPage.intersects(onPage));
        }
        TextFit::Options options;
        // The options are left at their defaults, so no widget or text is excused: neither note
        // holds a value from the cloud.
        const auto misfits = TextFit::misfits(tip, options);
        QVERIFY2(misfits.isEmpty(), qPrintable(TextFit::describe(misfits)));
    }

    // A name cut in its cell shows whole in the cell's tool tip; a name
    // shown whole has none.
    void elidedCellTips_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("devices") << "tableView";
        QTest::newRow("members") << "userTable";
    }

    void elidedCellTips()
    {
        QFETCH(QString, table);
        setLanguage(QStringLiteral("en"));
        openConnectedGroup();
        // The tables belong to different views: tableView is seen in mode 1 and userTable in mode
        // 2. The check below that the table is visible depends on this choice.
        window->viewMode = table == QLatin1String("tableView") ? 1 : 2;
        window->deviceListChanged();
        settle(window.get());
        auto *view = window->findChild<QTableView *>(table);
        QVERIFY(view && view->isVisible());
        QModelIndex longCell;
        QModelIndex shortCell;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            // The account is in column 1 of the device table and in column 0 of the member table.
            // The long one is matched by its beginning, so the cell may add something after the
            // name, while the short one has to match exactly.
            const QModelIndex index = view->model()->index(row, table == QLatin1String("tableView") ? 1 : 0);
            if (index.data().toString().startsWith(kLongAccount))
                longCell = index;
            else if (index.data().toString() == QLatin1String("bob@example.com"))
                shortCell = index;
        }
        QVERIFY(longCell.isValid() && shortCell.isValid());
        // Within this test the name `hover` means this lambda and not the method of the class. It
        // sends the tool tip event straight to the viewport, whose coordinates visualRect uses, so
        // the usual delay before a tool tip does not have to be waited for.
        const auto hover = [&](const QModelIndex &index) {
            const QPoint pos = view->visualRect(index).center();
            QHelpEvent help(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
            QCoreApplication::sendEvent(view->viewport(), &help);
        };
        hover(longCell);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), longCell.data().toString());
        QToolTip::hideText();
        // The first tip has to be gone before the second cell is asked, or the last check would
        // find the old one still showing. hideText() does not take effect at once, hence the
        // waiting check.
        QTRY_VERIFY(!QToolTip::isVisible());
        hover(shortCell);
        QCoreApplication::processEvents();
        QVERIFY(!QToolTip::isVisible());
    }

    // The purple bar's links grow under the mouse, as the style sheet has
    // it; they keep room for their grown text.
    void hoveredBarLinks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("link");
        // These are object names, by which the test finds the buttons. "details" is not part of
        // the row, as all five are looked for in the device view of a connected group.
        for (const char *language : {"en", "zh"})
            for (const char *link :
                 {"btn_nodeGraph", "btn_inviteFriend", "btn_groupMembers", "btn_online_tag", "btn_offline_tag"})
                QTest::addRow("%s-%s", language, link) << QString(language) << QString(link);
    }

    void hoveredBarLinks()
    {
        QFETCH(QString, language);
        QFETCH(QString, link);
        setLanguage(language);
        openConnectedGroup();
        window->viewMode = 1;
        window->deviceListChanged();
        settle(window.get());
        auto *button = window->findChild<QPushButton *>(link);
        QVERIFY(button && button->isVisible());
        // The style sheet grows the text only where it paints, so the
        // grown text is measured in pixels: the same link, hovered, with
        // room to spare beside the bar shows how wide it grows.
        QPushButton probe(button->text(), button->parentWidget());
        // The copy must be styled like the link itself. It shares the parent, and so the style
        // sheets inherited from there; the flat flag, the "lab" property and the button's own
        // sheet are copied. This is done before show(), because a property changed after a widget
        // has been styled does not by itself restyle it.
        probe.setFlat(button->isFlat());
        probe.setProperty("lab", button->property("lab"));
        probe.setStyleSheet(button->styleSheet());
        // The extra 120 pixels are room for the grown text, so the probe's ink is not cut. It lies
        // over the bar's left end, which is why it is raised and later hidden.
        probe.setGeometry(0, 0, button->width() + 120, button->height());
        probe.raise();
        probe.show();
        hover(&probe, true);
        const int grown = inkWidth(probe.grab().toImage());
        hover(&probe, false);
        const int normal = inkWidth(probe.grab().toImage());
        probe.hide();
        // Makes sure the measure works at all: if the hovered text were not wider, the check of
        // the real link further down would hold without showing anything.
        QVERIFY2(grown > normal, qPrintable(QStringLiteral("%1 px hovered, %2 px not").arg(grown).arg(normal)));
        // The link grows in its place, and nothing else in the bar moves.
        const auto places = [this, button] {
            QStringList at;
            for (QWidget *w : ui->frm_network_head->findChildren<QWidget *>())
                if (w->isVisible() && w != button)
                    at << QStringLiteral("%1 %2,%3 %4x%5")
                              .arg(w->objectName())
                              .arg(w->mapTo(ui->frm_network_head, QPoint()).x())
                              .arg(w->mapTo(ui->frm_network_head, QPoint()).y())
                              .arg(w->width())
                              .arg(w->height());
            return at;
        };
        // Taken after the probe is hidden, since it is a child of the same parent and would
        // otherwise be in the list, and before the mouse is on the link.
        const QStringList before = places();
        const QRect place = button->geometry();
        hover(button, true);
        // A layout asked for by the hover is carried out now. Without this the comparison could
        // run before the neighbours had moved and miss it.
        ui->frm_network_head->layout()->activate();
        QCoreApplication::processEvents();
        QCOMPARE(places(), before);
        // The link may become larger than it was, but has to cover all of its former place.
        QVERIFY(button->geometry().contains(place));
        const QImage shown = button->grab().toImage();
        if (!qEnvironmentVariableIsEmpty("ZELQ_TEXTFIT_SHOTS"))
            ui->frm_network_head->grab().save(qEnvironmentVariable("ZELQ_TEXTFIT_SHOTS") +
                                              QStringLiteral("/hovered-%1-%2.png").arg(language, link));
        // One pixel less than the probe is accepted, for differences in the smoothed edges: with
        // 64 pixels on the probe, 63 pass and 62 fail.
        QVERIFY2(inkWidth(shown) >= grown - 1, qPrintable(QStringLiteral("\"%1\" under the mouse: %2 px of %3 seen")
                                                              .arg(button->text())
                                                              .arg(inkWidth(shown))
                                                              .arg(grown)));
        // The pointer is moved away first, so that the bar is measured, and the next row begins,
        // without a hovered link.
        hover(button, false);
        expectWhole(ui->frm_network_head, language + "-bar-" + link);
    }

    // The busy overlay with each text the window gives it, over the page it
    // shows on: one line, whole, its panel's rim all round, centred in the
    // window.
    void waitingOverlay_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("details");
        // The texts are the keys of the translation in the "MainWindow" context and must match the
        // sources letter by letter. The flag chooses the page under the overlay: true for a
        // connected group, false for the group list.
        const QList<QPair<const char *, bool>> texts{{"Starting network engine, syncing data...", false},
                                                     {"Loading cloud data, please wait...", true},
                                                     {"Signing out, please wait...", false},
                                                     {"Exiting Zelqnet ...", true}};
        for (const char *language : {"en", "zh"})
            for (const auto &text : texts)
                QTest::addRow("%s-%s", language, text.first) << QString(language) << text.first << text.second;
    }

    void waitingOverlay()
    {
        QFETCH(QString, language);
        QFETCH(QString, source);
        QFETCH(bool, details);
        setLanguage(language);
        if (details) {
            openConnectedGroup();
        } else {
            signIn();
            window->handleGroupsData(groups(2));
            ui->lab_fetching->hide();
        }
        settle(window.get());
        WaitingDialog *overlay = window->waitingDialog();
        // The overlay is given the context and the English source and finds the translation
        // itself; the label is then compared with what translate() returns for the same key.
        overlay->setWaitingSource("MainWindow", qPrintable(source));
        overlay->showDialog(false);
        QCoreApplication::processEvents();
        auto *label = overlay->findChild<QLabel *>(QStringLiteral("lab_waiting"));
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), QCoreApplication::translate("MainWindow", qPrintable(source)));
        if (!qEnvironmentVariableIsEmpty("ZELQ_TEXTFIT_SHOTS"))
            window->grab().save(qEnvironmentVariable("ZELQ_TEXTFIT_SHOTS") +
                                QStringLiteral("/overlay-%1-%2.png").arg(language, QString::number(qHash(source))));
        // The picture's name uses a hash of the source because the sentence has spaces and
        // punctuation; the messages quote the text as shown.
        const QString what = QStringLiteral("%1 \"%2\"").arg(language, label->text());
        // A label that wraps would still show all its text and pass the general measurement, so
        // the single line is checked by width.
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 qPrintable(what + " wraps"));
        // If the overlay were lower than its layout's minimum, its contents would be squeezed or
        // cut.
        QVERIFY2(overlay->height() >= overlay->layout()->totalMinimumSize().height(),
                 qPrintable(what + QStringLiteral(": %1 px high of %2")
                                       .arg(overlay->height())
                                       .arg(overlay->layout()->totalMinimumSize().height())));
        // geometry() is in the parent's coordinates and rect() in the window's own, so the two
        // centres can be compared as long as the overlay is a child of the window. One pixel is
        // allowed for the rounding of odd and even sizes.
        const QPoint offCentre = overlay->geometry().center() - window->rect().center();
        QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
                 qPrintable(what + QStringLiteral(" off centre by %1, %2").arg(offCentre.x()).arg(offCentre.y())));
        // The rim: each edge's middle pixel darker than the panel inside it.
        const QImage image = overlay->grab().toImage();
        // A point six pixels in from the right edge at half height, taken as the panel's plain
        // ground, away from its rim.
        const QColor inside = image.pixelColor(image.width() - 6, image.height() / 2);
        const QList<QPoint> edges{{image.width() / 2, 0},
                                  {image.width() / 2, image.height() - 1},
                                  {0, image.height() / 2},
                                  {image.width() - 1, image.height() / 2}};
        for (const QPoint &edge : edges) {
            const QColor rim = image.pixelColor(edge);
            // Lightness runs from 0 to 255 and the rim must be more than 12 steps darker: with 240
            // inside, 227 passes and 228 fails. A missing or clipped rim would show the panel's
            // own colour and fail.
            QVERIFY2(rim.lightness() + 12 < inside.lightness(),
                     qPrintable(what + QStringLiteral(": edge at %1,%2 is %3, inside %4")
                                           .arg(edge.x())
                                           .arg(edge.y())
                                           .arg(rim.name(), inside.name())));
        }
        expectWhole(overlay, language + "-overlay");
        overlay->hideDialog();
    }

    // A tile's name grows under the mouse and stays whole, also when the
    // list is refreshed while the mouse is over it; a name too long for the
    // tile is shortened the same way hovered or not and shows whole in the
    // tile's tool tip.
    void hoveredTiles_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fits");
        // The names differ from the "Office" names of the other groups, so the tile can be found
        // by its name. `fits` says which result is expected: the name as it is, or an ellipsis and
        // a tool tip.
        for (const char *language : {"en", "zh"}) {
            QTest::addRow("%s-demo_home", language) << QString(language) << "demo_home" << true;
            QTest::addRow("%s-lab_42", language) << QString(language) << "lab_42" << true;
            QTest::addRow("%s-shared_lab", language) << QString(language) << "shared_lab" << true;
            QTest::addRow("%s-long", language) << QString(language) << "engineering_department_42" << false;
        }
    }

    void hoveredTiles()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(bool, fits);
        setLanguage(language);
        signIn();
        QJsonArray list = groups(3);
        // toObject() returns a copy, so the renamed group has to be written back into the list.
        // The two others stay "Office 1" and "Office 2".
        QJsonObject g = list[0].toObject();
        g["groupName"] = name;
        list[0] = g;
        window->handleGroupsData(list);
        ui->lab_fetching->hide();
        settle(window.get());
        QWidget *tile = nullptr;
        // Searched by the group's data and not by the title shown, since the long name does not
        // appear whole in the title.
        for (auto *item : ui->frm_grouplist->findChildren<GroupItem *>()) {
            if (item->getGroupData().value("groupName").toString() == name)
                tile = item;
        }
        QVERIFY(tile);
        auto *title = tile->findChild<QLabel *>(QStringLiteral("lab_itemTitle"));
        QVERIFY(title);
        // The pointer may still be where an earlier row left it, so it is moved off before the
        // normal state is measured.
        hover(tile, false);
        // Run for each of the four states. Here the title is measured too, although expectWhole
        // excuses lab_itemTitle: the options have no exceptions, and a shortened name must fit
        // with its ellipsis.
        const auto check = [&](const QString &state) {
            settle(window.get());
            TextFit::Options options;
            const auto misfits = TextFit::misfits(tile, options);
            if (!qEnvironmentVariableIsEmpty("ZELQ_TEXTFIT_SHOTS"))
                tile->grab().save(qEnvironmentVariable("ZELQ_TEXTFIT_SHOTS") +
                                  QStringLiteral("/tile-%1-%2-%3.png").arg(language, name, state));
            QVERIFY2(misfits.isEmpty(), qPrintable(state + ":\n" + TextFit::describe(misfits)));
            if (fits) {
                QCOMPARE(title->text(), name);
            } else {
                QVERIFY2(title->text().endsWith(QChar(0x2026)), qPrintable(title->text()));
                QCOMPARE(tile->toolTip(), name);
            }
        };
        check(QStringLiteral("normal"));
        const QString normalText = title->text();
        hover(tile, true);
        // A title above 15 pixels shows that the hover style is in force; otherwise the "hovered"
        // check would only repeat the normal one.
        QVERIFY(QFontInfo(title->font()).pixelSize() > 15);
        check(QStringLiteral("hovered"));
        // The same characters have to be shown in both states, so a long name must be shortened to
        // suit the larger font from the start.
        QCOMPARE(title->text(), normalText);
        // A refresh of the list while the mouse rests on the tile.
        window->handleGroupsData(list);
        // `tile` and `title` were found before the refresh and are used again here, so the test
        // relies on handleGroupsData keeping the tile of a known group instead of building a new
        // one.
        check(QStringLiteral("hoveredRefreshed"));
        hover(tile, false);
        check(QStringLiteral("left"));
        QCOMPARE(title->text(), normalText);
        if (fits)
            QVERIFY2(tile->toolTip().isEmpty(), qPrintable(tile->toolTip()));
    }

    // The longest error of the create-group dialog, on two lines, is whole
    // and within what its frame shows.
    void createGroupError_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        for (const char *language : {"en", "zh"}) {
            QTest::addRow("%s-short", language) << QString(language) << "abc";
            QTest::addRow("%s-empty", language) << QString(language) << "";
        }
    }

    void createGroupError()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        setLanguage(language);
        AddZelqDialog dialog(window.get());
        settle(&dialog);
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("edt_name"));
        auto *error = dialog.findChild<QLabel *>(QStringLiteral("lab_error"));
        QVERIFY(edit && error);
        // Both names, "abc" and the empty one, are expected to be refused. The click on OK goes
        // through the dialog's own check, which has to leave a text in lab_error.
        edit->setText(name);
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btn_ok")), Qt::LeftButton);
        QVERIFY(!error->text().isEmpty());
        expectWhole(&dialog, language + "-createGroupError-" + (name.isEmpty() ? "empty" : "short"));
        // The lines drawn, descenders included, lie inside what the label's
        // frame lets be seen.
        const QFontMetrics fm(error->font());
        // The text is laid out as the label does it, with word wrap and the label's alignment.
        // Both rectangles are in the label's coordinates, and the visible one is already cut by
        // the frames around it, so a second line hanging out of the frame is found.
        const QRect need = fm.boundingRect(error->contentsRect(), Qt::TextWordWrap | error->alignment(), error->text());
        const QRect seen = error->visibleRegion().boundingRect();
        QVERIFY2(seen.contains(need), qPrintable(QStringLiteral("text %1,%2 %3x%4 in the seen %5,%6 %7x%8")
                                                     .arg(need.x())
                                                     .arg(need.y())
                                                     .arg(need.width())
                                                     .arg(need.height())
                                                     .arg(seen.x())
                                                     .arg(seen.y())
                                                     .arg(seen.width())
                                                     .arg(seen.height())));
    }

    // The launch page's progress figure stands out from what lies under it
    // at every value, on the filled part and on the empty part.
    void launchProgress_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("value");
        // At 0 the figure lies on the empty part only and at 100 on the filled part only; 10 and
        // 50 give a bar with both parts.
        for (const char *language : {"en", "zh"})
            for (int value : {0, 10, 50, 100})
                QTest::addRow("%s-%d", language, value) << QString(language) << value;
    }

    void launchProgress()
    {
        QFETCH(QString, language);
        QFETCH(int, value);
        setLanguage(language);
        ui->launchStackedWidget->setCurrentWidget(ui->launchPage);
        QProgressBar *bar = ui->diagnosis_progressBar;
        bar->setValue(value);
        settle(window.get());
        // The window is grabbed and not the bar alone, so that what lies behind a transparent part
        // of the bar is in the picture too. The place is therefore needed in the window's
        // coordinates.
        const QRect place(bar->mapTo(window.get(), QPoint()), bar->size());
        // The two shots differ only in the text, so any difference between them comes from the
        // figure. The format without alpha makes the colours directly comparable.
        const auto shot = [&](bool text) {
            bar->setTextVisible(text);
            QCoreApplication::processEvents();
            return window->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage plain = shot(false);
        const QImage withText = shot(true);
        if (!qEnvironmentVariableIsEmpty("ZELQ_TEXTFIT_SHOTS"))
            withText.save(qEnvironmentVariable("ZELQ_TEXTFIT_SHOTS") +
                          QStringLiteral("/launchProgress-%1-%2.png").arg(language).arg(value));
        // The figure's pixels are those the text changed; its colour is
        // that of the most changed one.
        QRect drawn;
        int strongest = 0;
        QColor textColour;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                const QColor a = plain.pixelColor(x, y);
                const QColor b = withText.pixelColor(x, y);
                // The sum of the differences in the three channels, from 0 to 765. Going from 200,
                // 200, 200 to 100, 150, 250 gives 100 + 50 + 50 = 200. More than 60 counts as part
                // of the figure, which leaves out the faintest edge pixels.
                const int change = qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
                if (change > 60)
                    drawn |= QRect(x, y, 1, 1);
                // The pixel changed most is one the glyph covers fully, so its colour is that of
                // the text itself and not a blend with the ground.
                if (change > strongest) {
                    strongest = change;
                    textColour = b;
                }
            }
        }
        const QString figure = bar->text();
        // The advance width includes the empty space at the sides of the glyphs, so the ink is
        // narrower. Eight tenths are asked for: of 30 pixels at least 24 must have changed. A
        // figure that vanishes on one part of the bar falls short.
        const int width = QFontMetrics(bar->font()).horizontalAdvance(figure);
        // Every glyph of the figure is seen: what changed spans the text.
        QVERIFY2(drawn.width() >= width * 8 / 10,
                 qPrintable(
                     QStringLiteral("\"%1\" needs %2 px, %3 px of it seen").arg(figure).arg(width).arg(drawn.width())));
        // Against every pixel under the figure the text stands out.
        double weakest = 100;
        // Compares with the shot without text, over the whole rectangle of the figure, and keeps
        // the lowest ratio. The start value 100 is above the highest possible ratio, 21, so the
        // first pixel always replaces it.
        for (int y = drawn.top(); y <= drawn.bottom(); ++y)
            for (int x = drawn.left(); x <= drawn.right(); ++x)
                weakest = qMin(weakest, contrast(textColour, plain.pixelColor(x, y)));
        // 4.5 is the least contrast WCAG asks for with text of normal size at level AA.
        QVERIFY2(weakest >= 4.5, qPrintable(QStringLiteral("\"%1\" in %2 at %3 %: contrast %4")
                                                .arg(figure, textColour.name())
                                                .arg(value)
                                                .arg(weakest)));
    }

    // The update dialog's download panel with each message it can end with,
    // at the dialog's own size: whole, and inside what the panel shows.
    void updateMessages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        // `row` is a short tag for the row's name, and through it for the picture's file name;
        // `text` is the source of the translation in the "UpdateDialog" context.
        const struct {
            const char *row;
            const char *text;
        } messages[] = {{"failed", "Download failed, try again later!"},
                        {"finished", "Download finished!"},
                        {"unsigned", "Refused: not signed by its publisher. Keep this version."},
                        {"notHttps", "Refused: not offered over HTTPS. Keep this version."}};
        for (const char *language : {"en", "zh"})
            for (const auto &m : messages)
                QTest::addRow("%s-%s", language, m.row) << QString(language) << QString(m.text);
    }

    void updateMessages()
    {
        QFETCH(QString, language);
        QFETCH(QString, message);
        setLanguage(language);
        UpdateDialog *dialog = window->updateDialog();
        // Gives null for a name the dialog does not have; the QVERIFY below checks the three
        // labels before they are used.
        const auto label = [dialog](const char *name) { return dialog->findChild<QLabel *>(QLatin1String(name)); };
        auto *panel = dialog->findChild<QWidget *>(QStringLiteral("frm_downloadInfo"));
        auto *stack = dialog->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        QLabel *error = label("lab_error");
        QVERIFY(panel && stack && bar && error && label("lab_fileSize") && label("lab_speed"));
        // The panel is brought up by hand, with no download running: its page is chosen, then the
        // panel is shown.
        stack->setCurrentWidget(dialog->findChild<QWidget *>(QStringLiteral("page_info")));
        panel->show();
        dialog->resize(468, 372);
        // As a download leaves the bar: full, or empty once it failed.
        const bool finished = message == QLatin1String("Download finished!");
        bar->setRange(0, 100);
        // reset() puts the bar back to where it has no progress to show, which is not the same as
        // the value 0. The range is set before, so that 100 means full.
        if (finished)
            bar->setValue(100);
        else
            bar->reset();
        // 1048575000 is 1000 bytes short of 1000 times 1024 x 1024, so it comes to nearly 1000 of
        // that unit, a figure with many digits. The messages other than "finished" go with "N/A"
        // in both places.
        label("lab_fileSize")
            ->setText(finished ? dialog->bytesToString(1048575000)
                               : QCoreApplication::translate("UpdateDialog", "N/A"));
        label("lab_speed")
            ->setText(finished ? dialog->calculateSpeed(1048575000)
                               : QCoreApplication::translate("UpdateDialog", "N/A"));
        error->setText(QCoreApplication::translate("UpdateDialog", qPrintable(message)));
        // translate() returns the source when it finds no translation, so equal texts in Chinese
        // mean that the message is not translated.
        QVERIFY(language == QLatin1String("en") || error->text() != message);
        expectWhole(dialog, QStringLiteral("updateMessage-%1").arg(QLatin1String(QTest::currentDataTag())));
        // A layout that needs more room can enlarge the dialog, and the text would then fit only
        // because of that. The size must therefore be unchanged after the measurement.
        QCOMPARE(dialog->size(), QSize(468, 372));
        // The line drawn, descenders included, lies inside what the label's
        // frame lets be seen.
        const QFontMetrics fm(error->font());
        // Unlike createGroupError, this passes no word wrap, so the message has to fit on a single
        // line.
        const QRect need = fm.boundingRect(error->contentsRect(), int(error->alignment()), error->text());
        const QRect seen = error->visibleRegion().boundingRect();
        QVERIFY2(seen.contains(need), qPrintable(QStringLiteral("\"%1\" %2,%3 %4x%5 in the seen %6,%7 %8x%9")
                                                     .arg(error->text())
                                                     .arg(need.x())
                                                     .arg(need.y())
                                                     .arg(need.width())
                                                     .arg(need.height())
                                                     .arg(seen.x())
                                                     .arg(seen.y())
                                                     .arg(seen.width())
                                                     .arg(seen.height())));
        // The dialog belongs to the window and is opened by other rows as well, so the message and
        // the panel are taken away again.
        error->clear();
        panel->hide();
        dialog->hide();
    }

    // Qt Charts writes "..." for an axis label it has no room for.
    void speedChartLabels_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("peak");
        // The peaks give axis labels of different widths. With 0 the middle sample is left out and
        // only the small values are drawn.
        for (const char *language : {"en", "zh"})
            for (int peak : {0, 120, 4500, 987654})
                QTest::addRow("%s-%d", language, peak) << QString(language) << peak;
    }

    void speedChartLabels()
    {
        QFETCH(QString, language);
        QFETCH(int, peak);
        setLanguage(language);
        openConnectedGroup();
        window->viewMode = 1;
        window->deviceListChanged();
        auto *chart = window->findChild<NetworkSpeedChartWidget *>();
        QVERIFY(chart);
        // The chart lives as long as the window, and the values of an earlier row would otherwise
        // set the range of the axis.
        chart->clearChartData();
        settle(window.get());
        chart->slot_ReceiveData(5, 3);
        // For 4500 the three samples are 5 and 3, 4500 and 1500, 7 and 2; the peak sits between
        // two small values. For 0 only the first and the last are sent.
        if (peak)
            chart->slot_ReceiveData(peak, peak / 3);
        chart->slot_ReceiveData(7, 2);
        auto *view = chart->findChild<QtCharts::QChartView *>();
        QVERIFY(view);
        QCoreApplication::processEvents();
        // repaint() paints at once instead of queuing it, so the labels are in their final state
        // when the scene is read.
        view->viewport()->repaint();
        QStringList labels;
        // The labels are read from the items of the scene. Both of Qt's text item classes are
        // looked for, so it does not matter which one the chart uses; hidden items are passed
        // over, since nobody sees them.
        for (QGraphicsItem *item : view->scene()->items()) {
            if (!item->isVisible())
                continue;
            if (auto *t = dynamic_cast<QGraphicsTextItem *>(item))
                labels << t->toPlainText();
            else if (auto *t = dynamic_cast<QGraphicsSimpleTextItem *>(item))
                labels << t->text();
        }
        labels.removeAll(QString());
        // Without labels the loop below would have nothing to reject and the row would pass
        // unseen, so at least two texts must have been found.
        QVERIFY2(labels.size() >= 2, qPrintable(labels.join(", ")));
        for (const QString &label : labels)
            QVERIFY2(!label.contains(QLatin1String("...")) && !label.contains(QChar(0x2026)),
                     qPrintable(labels.join(", ")));
        if (!qEnvironmentVariableIsEmpty("ZELQ_TEXTFIT_SHOTS"))
            chart->grab().save(qEnvironmentVariable("ZELQ_TEXTFIT_SHOTS") +
                               QStringLiteral("/chart-%1-%2.png").arg(language).arg(peak));
    }
};

// Creates the application object and runs the private slots, each with the rows of its "_data"
// partner. The helpers stand outside the slots section, so they are not run as tests. The moc file
// is included after the class because the class is declared in this source and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_textfit.moc"
