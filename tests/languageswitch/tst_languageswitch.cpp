// What a person reads after choosing Chinese: every window and page that is
// open at the switch, and the device details of a fresh start in Chinese,
// hold no text in English where the Chinese catalogue has one. The texts
// are walked as they are shown: labels, buttons, tabs, header sections,
// table cells, combo box entries, window titles and the map's text items.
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
#include "ui/widgets/formnetworktraffic.h"
#include "ui/widgets/timeoutpanel.h"
#include "ui/widgets/waittingpanel.h"
#include "ui/window/internetdisconnectiontip.h"
#include "ui/window/mainwindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

// Used as the window's user, the group's owner and the user of the first member, so the three
// agree.
const QString kAccount = QStringLiteral("alex@example.com");

// The name goes in as both labelName and alias. openConnectedGroup() reads labelName, ip and mac
// back out of these records to build the node list.
QJsonObject memberRecord(const QString &ip, const QString &user, const QString &name, int type, const QString &mac)
{
    return QJsonObject{{"ip", ip},     {"userId", user}, {"labelName", name}, {"alias", name},
                       {"type", type}, {"role", 0},      {"mac", mac},        {"createTime", "2026-12-01 09:30:00"}};
}

// The English texts the Chinese catalogue gives another text for: whole
// texts, and texts with placeholders as patterns.
struct Catalogue {
    // Kept exactly as the catalogue has them, surrounding spaces included, which is why
    // isEnglish() looks a text up twice.
    QSet<QString> texts;
    QList<QRegularExpression> patterns;

    // Reads the .ts source itself. The contexts are ignored, so a source text translated in one
    // context counts as English wherever it is shown. Returns false for a file that cannot be
    // opened, for broken XML and for a catalogue that yields no whole texts.
    bool load()
    {
        // The macro must expand to a string literal, since it is joined to the file name by
        // literal concatenation.
        QFile file(QStringLiteral(ZELQ_LANGUAGES_DIR "/Zelq_zh_CN.ts"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QXmlStreamReader xml(&file);
        QString source;
        static const QRegularExpression marker(QStringLiteral("%\\d"));
        static const QRegularExpression letters(QStringLiteral("[A-Za-z]{3,}"));
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("source")) {
                // In a message the source element stands before its translation, so the text is
                // held here until the translation is reached.
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                // readElementText() raises an error on child elements, such as plural forms; the
                // loop then ends and load() returns false.
                const QString translation = xml.readElementText();
                // Entries without a translation, or with one equal to the source, are left out:
                // shown in Chinese they would look just the same, so they cannot count as left
                // over.
                if (translation.isEmpty() || translation == source)
                    continue;
                if (!source.contains(marker)) {
                    texts.insert(source);
                    continue;
                }
                // A pattern only where the text around the placeholders is
                // a word or more.
                if (!QString(source).remove(marker).contains(letters))
                    continue;
                QString pattern = QRegularExpression::escape(source);
                pattern.replace(QRegularExpression(QStringLiteral("%\\d")), QStringLiteral(".*"));
                patterns << QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
            }
        }
        return !xml.hasError() && !texts.isEmpty();
    }

    bool isEnglish(const QString &text) const
    {
        // Forms may pad a text, and a catalogue entry may itself end in a space. " Login " is
        // found trimmed as "Login", while an entry such as "Name: " is found only by the untrimmed
        // text. An empty text is never English.
        const QString t = text.trimmed();
        if (t.isEmpty())
            return false;
        if (texts.contains(t) || texts.contains(text))
            return true;
        for (const QRegularExpression &p : patterns) {
            if (p.match(t).hasMatch())
                return true;
        }
        return false;
    }
};

// Walks up through the parents and prepends each name, so the outermost window comes first. A
// widget without an object name appears by its class: an unnamed QLabel directly in a window named
// Main gives Main/QLabel.
QString pathOf(const QWidget *w)
{
    QStringList names;
    for (const QWidget *p = w; p; p = p->parentWidget())
        names.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName());
    return names.join(QLatin1Char('/'));
}

// Labels may hold HTML while the whole texts looked up are compared exactly, so the markup is
// taken off first: "<b>Login</b>" becomes "Login".
QString plain(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

} // namespace

// The window, its pages and the catalogue are set up once in initTestCase() and shared by both
// tests, which run in the order declared. The helpers are kept out of the private slots, because
// Qt Test would run each of those as a test.
class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    // Declared before the window, so it is constructed first and destroyed last.
    WindowTestFixture fixture{QStringLiteral("languageswitch")};
    std::unique_ptr<MainWindow> window;
    // Borrowed from the window and valid only as long as the window lives.
    MainWindowForm *ui = nullptr;
    Catalogue catalogue;
    // These widgets also have the main window as parent. Deleting one takes it off its parent's
    // child list, so the list must be emptied while the window still exists; the other way round
    // they would be deleted twice.
    std::vector<std::unique_ptr<QWidget>> owned;
    std::unique_ptr<DeviceDetailViewManager> details;

    void setLanguage(bool chinese)
    {
        auto *box = window->preferencesDialog()->findChild<QComboBox *>(QStringLiteral("cbx_language"));
        QVERIFY(box);
        // Entry 0 is Chinese and entry 1 English, the same numbering as the lanidx setting written
        // in initTestCase(). Choosing the entry already selected changes nothing, and the check
        // below still holds.
        box->setCurrentIndex(chinese ? 0 : 1);
        QCoreApplication::processEvents();
        // Checks both directions at once: the button must read "Login" after choosing English and
        // must not after choosing Chinese.
        QCOMPARE(ui->btn_login->text() == QLatin1String("Login"), !chinese);
    }

    // Every English text with a Chinese one, with where it stands.
    QStringList englishTexts(const QList<QWidget *> &roots)
    {
        QStringList found;
        // Every kind of text goes through here. The lookup uses the text without markup, while the
        // report keeps it as the widget holds it, next to the widget's path and the kind of place.
        const auto note = [&](const QWidget *w, const QString &what, const QString &text) {
            // Version values the forms show as "N/A" until known.
            if (text == QLatin1String("N/A") && (w->objectName() == QLatin1String("lab_network_engine") ||
                                                 w->objectName() == QLatin1String("lab_newVersion")))
                return;
            if (catalogue.isEnglish(plain(text)))
                found << QStringLiteral("%1 %2: \"%3\"").arg(pathOf(w), what, text);
        };
        // The roots overlap: a dialog with the main window as parent is found below it and again
        // as a top level widget. Without this set its texts would be counted twice, which would
        // also inflate the minimum count checked before the switch.
        QSet<QWidget *> seen;
        QList<QWidget *> widgets;
        for (QWidget *root : roots) {
            widgets << root;
            // findChildren() leaves out the root itself, so the root is added on its own. It does
            // go down into child dialogs, shown or hidden.
            widgets << root->findChildren<QWidget *>();
        }
        for (QWidget *w : qAsConst(widgets)) {
            if (seen.contains(w))
                continue;
            seen.insert(w);
            // The checks that follow are separate, not a chain of else branches, so a window that
            // is also a label, for instance, has both its title and its text read.
            if (w->isWindow())
                note(w, QStringLiteral("title"), w->windowTitle());
            if (auto *l = qobject_cast<QLabel *>(w))
                note(w, QStringLiteral("label"), l->text());
            // The common base class takes in push buttons, tool buttons, check boxes and radio
            // buttons.
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                note(w, QStringLiteral("button"), b->text());
            if (auto *t = qobject_cast<QTabBar *>(w)) {
                for (int i = 0; i < t->count(); ++i)
                    note(w, QStringLiteral("tab"), t->tabText(i));
            }
            if (auto *c = qobject_cast<QComboBox *>(w)) {
                for (int i = 0; i < c->count(); ++i)
                    note(w, QStringLiteral("entry"), c->itemText(i));
            }
            if (auto *h = qobject_cast<QHeaderView *>(w)) {
                // A header view need not have a model, and headerData() is asked of the model.
                if (h->model()) {
                    for (int i = 0; i < h->count(); ++i)
                        note(w, QStringLiteral("header"),
                             h->model()->headerData(i, h->orientation(), Qt::DisplayRole).toString());
                }
            }
            // A header view is an item view too and shares the model of its table. Without the
            // exclusion the same cells would be reported again for each header.
            if (auto *v = qobject_cast<QAbstractItemView *>(w); v && !qobject_cast<QHeaderView *>(w)) {
                if (QAbstractItemModel *m = v->model()) {
                    for (int row = 0; row < m->rowCount(); ++row)
                        for (int column = 0; column < m->columnCount(); ++column)
                            note(w, QStringLiteral("cell"), m->index(row, column).data(Qt::DisplayRole).toString());
                }
            }
            if (auto *g = qobject_cast<QGraphicsView *>(w)) {
                if (g->scene()) {
                    for (QGraphicsItem *item : g->scene()->items()) {
                        // Plain dynamic_cast, since QGraphicsItem is not a QObject and
                        // qobject_cast would not compile here.
                        if (auto *t = dynamic_cast<QGraphicsTextItem *>(item))
                            note(w, QStringLiteral("map text"), t->toPlainText());
                        else if (auto *t = dynamic_cast<QGraphicsSimpleTextItem *>(item))
                            note(w, QStringLiteral("map text"), t->text());
                    }
                }
            }
        }
        return found;
    }

    // Puts the window in the state of a signed-in user connected to a group of three, without a
    // server: the replies are handed to its handlers and the remaining fields are set directly.
    // openMapAndDetails() relies on this having run, as its nodes carry the same names and
    // addresses.
    void openConnectedGroup()
    {
        window->userName = kAccount;
        window->setAccountButtonText(QStringLiteral("alex"));
        ui->lab_myNode->setText(QStringLiteral("alex-mac"));
        window->myVip = QStringLiteral("10.255.121.23");
        ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
        ui->loginStackWidget->setCurrentWidget(ui->groupListPage);
        window->handleGroupsData(QJsonArray{QJsonObject{{"id", "g1"},
                                                        {"groupName", "Headquarters"},
                                                        {"userId", kAccount},
                                                        {"clientStatus", 3},
                                                        {"userCountOfGroup", 3}}});
        QJsonObject g{{"id", "g1"}, {"groupName", "Headquarters"}, {"userId", kAccount}};
        // The first member carries the window's own clientId as its mac, which marks it below as
        // this device.
        g["members"] = QJsonArray{memberRecord("10.255.121.23", kAccount, "alex-mac", 4, window->clientId),
                                  memberRecord("10.255.121.24", "bob@example.com", "bob-thinkpad", 3, "mac/0000aaaa"),
                                  memberRecord("10.255.121.25", "cara@example.com", "carol-phone", 2, "mac/0000bbbb")};
        g["users"] =
            QJsonArray{QJsonObject{{"userId", kAccount}, {"displayName", "alex"}, {"joinDateTime", "2026-12-01"}}};
        window->currentGroup = g;
        window->currentGroupId = QStringLiteral("g1");
        ui->groupStackedWidget->setCurrentWidget(ui->groupDetailPage);
        ui->btn_return->show();
        ui->lab_groupName->setText(QStringLiteral("Headquarters"));
        window->connectionState = 1;
        window->disconnectFlag = false;
        window->setConnectionStatus(1);
        QJsonArray nodes;
        // The nodes are derived from the members so that names and addresses cannot drift apart.
        // The member whose mac is the window's clientId gets reachable 2, the others 1: alex-mac
        // has 2, bob-thinkpad and carol-phone have 1.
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
        window->viewMode = 1;
        window->deviceListChanged();
    }

    // The map fed as the engine feeds it, and a device's details opened by
    // a click on its node.
    void openMapAndDetails()
    {
        window->on_btn_nodeGraph_clicked();
        ToplogyGraphDialog *map = window->topologyDialog;
        QVERIFY(map);
        map->slot_tinc_data_return(
            QStringLiteral("dump_udges_json"),
            QStringLiteral("[{\"to_name\":\"alex-mac\",\"to_ip\":\"10.255.121.23\",\"reachable\":2,\"ostype\":3,"
                           "\"role\":\"client\",\"version\":\"133_g08c40084\"},"
                           "{\"to_name\":\"bob-thinkpad\",\"to_ip\":\"10.255.121.24\",\"reachable\":1,\"ostype\":1,"
                           "\"role\":\"client\",\"confirmed\":true,\"rtt\":1500,\"version\":\"133_g08c40084\"}]"));
        QCoreApplication::processEvents();
        // Called by name, so a renamed slot or a changed argument type shows up here as a false
        // return and not as a build error. Sender and receiver share a thread, so the call is
        // direct and its result can be checked on the next line.
        QVERIFY(QMetaObject::invokeMethod(map, "onNodeClicked", Q_ARG(int, 1)));
        QVERIFY(map->detailManager());
        // The frame need not be visible at once, so this keeps the event loop running until it is,
        // or until the time limit fails the test.
        QTRY_VERIFY(map->detailManager()->frame()->isVisible());
    }

private slots:
    void initTestCase()
    {
        PlatformFonts::apply();
        // Checked before anything else is built: with an empty catalogue no text would count as
        // English and the final checks would pass without testing anything.
        QVERIFY(catalogue.load());
        fixture.isolate();
        // The window starts in English, as a person who then picks Chinese.
        WindowTestFixture::writeSettings({{"lanidx", 1}});
        // Built only after the settings are written, because the login text is checked below
        // without any switch having been made.
        window = std::make_unique<MainWindow>(nullptr, WindowTestFixture::quickOptions(false));
        ui = window->pages();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(ui->btn_login->text(), QStringLiteral("Login"));
    }

    void cleanupTestCase()
    {
        // Must come before the window goes, for the reason given at the member.
        owned.clear();
        window.reset();
    }

    // Everything open in English, then Chinese chosen in the preferences.
    void switchWithEveryWindowOpen()
    {
        setLanguage(false);
        openConnectedGroup();
        openMapAndDetails();

        // The diagnosis tool after a run with a failure, and its relay page.
        DiagnosisToolDialog *diagnosis = window->diagnosisDialog();
        // The relay has the name ovr_1, the same as the labelName in the reply handed over further
        // down, so both describe one relay.
        diagnosis->setRelaySource([] {
            return QJsonArray{QJsonObject{
                {"name", "ovr_1"}, {"reachable", 1}, {"rtt", 2500}, {"version", "133"}, {"unexthop", "ovr_1"}}};
        });
        diagnosis->showPage(0);
        // Passes through the states 0 to 7 in order, with the result -1 for 3 and 6 and 0 for the
        // others, so texts for both outcomes have a chance to appear.
        for (int state = 0; state <= 7; ++state)
            diagnosis->slot_diagnosisStateChanged(state, state == 3 || state == 6 ? -1 : 0);
        diagnosis->slot_http_finish(
            QStringLiteral("{\"code\":200,\"data\":[{\"labelName\":\"ovr_1\",\"role\":3,\"area\":\"Asia\"}]}"), true,
            QStringLiteral("getAllProxys2"));

        window->aboutDialog()->show();
        window->updateDialog()->show();
        window->preferencesDialog()->show();
        window->gatewayDialog()->show();
        // The dialog is given finished strings, translated at this moment and therefore English,
        // which must no longer be shown once the language has changed.
        window->exitDialog()->setDialogText(
            QCoreApplication::translate("MainWindow", "Exit"),
            QCoreApplication::translate("MainWindow", "Are you sure you want to exit Zelqnet?"));
        window->exitDialog()->show();
        // The overlay and the banner with texts the window gives them.
        window->waitingDialog()->setWaitingSource("MainWindow", "Loading cloud data, please wait...");
        window->waitingDialog()->showDialog(false);
        // The banner receives a context and a source text, unlike the exit dialog above, which is
        // handed strings already translated.
        window->networkTip()->setTipsSource("MainWindow", "Network error, please check your internet!");
        window->networkTip()->showTips();

        auto *logins = new RecentlyLoginDialog(window.get());
        owned.emplace_back(logins);
        // The reply is handed straight to the dialog's slot, so its list gets a row without any
        // request being sent.
        logins->slot_postResult(QStringLiteral("{\"code\":200,\"data\":[{\"deviceName\":\"alex-mac\",\"memberType\":4,"
                                               "\"city\":\"Hangzhou\",\"country\":\"China\",\"ipAddress\":"
                                               "\"203.0.113.27\",\"intervalSeconds\":75}]}"),
                                true, QStringLiteral("getloginlog"));
        auto *create = new AddZelqDialog(window.get());
        owned.emplace_back(create);
        create->show();
        create->findChild<QLineEdit *>(QStringLiteral("edt_name"))->setText(QStringLiteral("abc"));
        // Clicked with nothing but the name filled in by the test, so any message the dialog puts
        // up in answer is there for the walk.
        QTest::mouseClick(create->findChild<QPushButton *>(QStringLiteral("btn_ok")), Qt::LeftButton);
        owned.emplace_back(new ResetIpDialog(window.get()));
        owned.emplace_back(new InviteFriendsDialog(window.get()));
        owned.emplace_back(new SetDeviceNameDialog(QStringLiteral("alex-mac"), window.get()));
        owned.emplace_back(new SubnetDetailsDialog(window.get()));
        owned.emplace_back(new FormNetworkTraffic(window.get()));
        owned.emplace_back(new TimeOutPanel(window.get()));
        owned.emplace_back(new WaittingPanel(window.get()));
        for (auto &w : owned)
            w->show();
        QCoreApplication::processEvents();

        // The same list serves the walks before and after the switch, so no widget in it may be
        // deleted in between. Children are looked up anew on each walk, so those created during
        // the switch are covered as well.
        QList<QWidget *> roots{window.get()};
        for (QWidget *w : QApplication::topLevelWidgets())
            roots << w;
        // The English texts are there before the switch: the walk sees them.
        QVERIFY(englishTexts(roots).size() > 50);

        setLanguage(true);
        QCoreApplication::processEvents();
        const QStringList english = englishTexts(roots);
        // Each text is printed with its path, because the failure message below gives only the
        // number.
        for (const QString &line : english)
            qWarning().noquote() << line;
        QVERIFY2(english.isEmpty(), qPrintable(QStringLiteral("%1 English texts left").arg(english.size())));
    }
    // With Chinese in place, the details of a device opened anew are
    // Chinese from the start, as on a start in Chinese.
    void freshChineseDeviceDetails()
    {
        // Does nothing if the previous test has already left the window in Chinese; when this test
        // is run on its own, it makes the switch from the English start.
        setLanguage(true);
        openConnectedGroup();
        openMapAndDetails();
        DeviceDetailViewFrame *frame = window->topologyDialog->detailManager()->frame();
        const QStringList english = englishTexts({frame});
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
        // The connection and the role are among what it shows.
        QStringList shown;
        // Only labels on view count here, whereas englishTexts() also reads hidden ones.
        for (QLabel *l : frame->findChildren<QLabel *>())
            if (l->isVisible())
                shown << l->text();
        // Having no English is not enough, since a frame without any text would pass that too.
        // These two texts prove that the details were really filled in.
        for (const QString &text : {QStringLiteral("\u76f4\u8fde"), QStringLiteral("\u5ba2\u6237\u7aef")})
            QVERIFY2(shown.contains(text), qPrintable(shown.join('|')));
        // The manager goes away some time after the request, hence the wait. The frame pointer
        // must not be used from here on.
        window->topologyDialog->detailManager()->requestViewDeviceDetailsOver();
        QTRY_VERIFY(!window->topologyDialog->detailManager());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_languageswitch.moc"
