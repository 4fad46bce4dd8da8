// The set-device-name dialog against the local test cloud: the proposal, the
// name rule, the cloud's codes and what they show, and that the window stays
// alive while the cloud takes its time.

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "engine/daemonclient.h"
#include "engine/zelqcontrol.h"
#include "formtestsupport.h"
#include "testcloudfixture.h"
#include "testenv.h"
#include "ui/dialogs/setdevicenamedialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Drives SetDeviceNameDialog as a user would, by typing a name and clicking Ok or Close, while a
// test cloud answers the rename requests. The cloud, the client objects and the sign-in are set up
// once and shared by the tests, and init() wipes rules, recorded requests and the label name in
// between. A typical test adds a rule to the cloud, submits a name, then waits for the message
// line or for the dialog to close. The outcome is read in up to three places: the dialog, the
// label name held by CloudApi, and the requests the cloud recorded.
const QString kMac = QStringLiteral("mac/0a1b2c3d");
const QString kRenamePath = QStringLiteral("/qorp/api/v1/client/modifyClientByMac");
const QString kRule = QStringLiteral("(The name can only be letters, numbers and _)");
const QString kTaken = QStringLiteral("The device name already exists, please change to another name.");
const QString kFailed = QStringLiteral("Setting failed, please try again!");

// Returns null if no child has this type and object name. The callers use the result unchecked, so
// renaming a widget in the form crashes these tests rather than failing a comparison.
template <typename T> T *child(QWidget &w, const char *name)
{
    return w.findChild<T *>(QLatin1String(name));
}
} // namespace

class TestSetDeviceName : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCloudFixture> fixture;
    // These objects are built in this order in initTestCase() and released in the reverse order in
    // cleanupTestCase().
    std::unique_ptr<ClientConfig> config;
    std::unique_ptr<DaemonClient> daemon;
    std::unique_ptr<ZelqControl> engine;
    std::unique_ptr<QHttpClient> http;
    // The dialogs are not handed this object, yet the tests read their result from its label name.
    std::unique_ptr<CloudApi> api;

    TestCloud &cloud() { return fixture->cloud(); }

    // Types the name and presses Ok on a shown dialog.
    void submit(SetDeviceNameDialog &dialog, const QString &name)
    {
        // Replaces the proposal that the dialog put into the field when it was built.
        child<QLineEdit>(dialog, "edit_Name")->setText(name);
        // A disabled button ignores the click, so calling submit() while Ok is disabled changes
        // the text but sends nothing.
        QTest::mouseClick(child<QPushButton>(dialog, "btn_ok"), Qt::LeftButton);
    }

    // Gives the name in the i-th recorded rename request. at() needs a valid index, so check the
    // number of requests before calling this.
    QString sentName(int i = 0) const
    {
        return fixture->cloud().requestsTo(kRenamePath).at(i).json().value(QStringLiteral("labelName")).toString();
    }

private slots:
    void initTestCase()
    {
        // Runs before the objects below are built, so they start with the data home already
        // redirected.
        TestEnv::isolateDataHome(QStringLiteral("setdevicename"));
        fixture = std::make_unique<TestCloudFixture>(QStringLiteral("setdevicename"));
        QString error;
        QVERIFY2(fixture->start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, &error),
                 qPrintable(error));
        config = std::make_unique<ClientConfig>();
        // The cloud's host and port are known only once it has started, so the setting has to come
        // after start().
        config->setConfig(QStringLiteral("seed_server"), fixture->hostAndPort());
        daemon = std::make_unique<DaemonClient>();
        engine = std::make_unique<ZelqControl>();
        http = std::make_unique<QHttpClient>();
        api = std::make_unique<CloudApi>();

        // Signs in with the same kMac that the dialogs are given, so the renames concern the
        // client that is signed in.
        QVERIFY2(TestCloudFixture::signIn(api.get(), http.get(), kMac, &error), qPrintable(error));
    }

    // Qt Test calls this before each test function and again before each data row, so a delay or
    // refusal added by one row cannot reach the next.
    void init()
    {
        cloud().clearRules();
        cloud().clearRequests();
        // An empty label name lets a test tell a recorded name from one left by an earlier test.
        api->setLabelName(QString());
    }

    void cleanupTestCase()
    {
        api.reset();
        http.reset();
        engine.reset();
        daemon.reset();
        config.reset();
        fixture.reset();
    }

    void form()
    {
        SetDeviceNameDialog dialog(kMac, nullptr);
        QCOMPARE(dialog.objectName(), QStringLiteral("SetDeviceNameDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Set Device Name"));
        QCOMPARE(dialog.size(), QSize(400, 300));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.windowType(), Qt::Dialog);
        QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        // The hint covers both the minimise and the maximise bit, so the check fails if either one
        // is set.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(child<QLabel>(dialog, "lab_title")->text(), QStringLiteral("Set my device name"));
        QCOMPARE(child<QLabel>(dialog, "lab_devieName_tag")->text(), QStringLiteral("Device Name:"));
        QCOMPARE(child<QLabel>(dialog, "lab_rule")->text(), kRule);
        QCOMPARE(child<QLabel>(dialog, "lab_error")->text(), QString());
        QCOMPARE(child<QLabel>(dialog, "lab_error")->styleSheet(), QStringLiteral("color:red;"));
        QCOMPARE(child<QLineEdit>(dialog, "edit_Name")->size(), QSize(231, 25));
        for (const char *name : {"btn_ok", "btn_close"}) {
            auto *button = child<QPushButton>(dialog, name);
            QCOMPARE(button->size(), QSize(80, 25));
            // Without a focus policy, a click on a button does not take the keyboard focus away
            // from the name field.
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(child<QPushButton>(dialog, "btn_ok")->text(), QStringLiteral("Ok"));
        QCOMPARE(child<QPushButton>(dialog, "btn_close")->text(), QStringLiteral("Close"));
        QVERIFY(child<QPushButton>(dialog, "btn_ok")->x() < child<QPushButton>(dialog, "btn_close")->x());
        // The proposal comes from the host name.
        QCOMPARE(child<QLineEdit>(dialog, "edit_Name")->text(),
                 SetDeviceNameDialog::proposeName(QSysInfo::machineHostName()));
    }

    void proposal_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("proposal");
        QTest::newRow("plain") << "buildsrv01"
                               << "buildsrv01";
        QTest::newRow("hyphens and dots") << "my-mac--book.local"
                                          << "my_mac_book_local";
        // Three separators of two kinds in one run still give a single underscore: "a-.-b" becomes
        // "a_b".
        QTest::newRow("mixed run") << "a-.-b"
                                   << "a_b";
        QTest::newRow("every separator") << "x*$@/&<> y"
                                         << "x_y";
        // A proposal need not pass the name rule: this very result, "Tom's_Mac", is refused by Ok
        // in refusedWithoutRequest().
        QTest::newRow("apostrophe stays") << "Tom's-Mac"
                                          << "Tom's_Mac";
        // The proposal is not shortened either, although Ok takes 18 characters at most.
        QTest::newRow("long host") << QString(300, QLatin1Char('h')) << QString(300, QLatin1Char('h'));
    }
    void proposal()
    {
        QFETCH(QString, host);
        QFETCH(QString, proposal);
        QCOMPARE(SetDeviceNameDialog::proposeName(host), proposal);
    }

    void refusedWithoutRequest_data()
    {
        QTest::addColumn<QString>("name");
        // This row and the next lie just outside the allowed length; acceptedNameIsRecorded()
        // covers the ends of the range, 2 and 18.
        QTest::newRow("one character") << "a";
        QTest::newRow("19 characters") << QString(19, QLatin1Char('n'));
        QTest::newRow("hyphen") << "my-mac";
        QTest::newRow("blank inside") << "my mac";
        QTest::newRow("apostrophe") << "Tom's_Mac";
        QTest::newRow("empty") << "";
        // Three characters long, so a length check on the raw text would let it through.
        QTest::newRow("blanks only") << "   ";
        // Four characters, which is within the length range, so the refusal has to come from the
        // kind of letter.
        QTest::newRow("not ASCII") << QString::fromUtf8("名字名字");
    }
    void refusedWithoutRequest()
    {
        QFETCH(QString, name);
        SetDeviceNameDialog dialog(kMac, nullptr);
        dialog.show();
        // Waits for an active window, not just an exposed one, because hasFocus() is true only
        // inside the active window.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto *edit = child<QLineEdit>(dialog, "edit_Name");
        // Moves the focus off the field first, so that finding it there later proves the refusal
        // put it back.
        child<QPushButton>(dialog, "btn_ok")->setFocus();
        edit->clearFocus();
        submit(dialog, name);
        QCOMPARE(child<QLabel>(dialog, "lab_error")->text(), kRule);
        QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 30000);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.isRequestPending());
        // With nothing pending and nothing recorded, the name was refused in the dialog, before it
        // reached the cloud.
        QCOMPARE(cloud().requestsTo(kRenamePath).size(), 0);
    }

    void acceptedNameIsRecorded_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("two characters") << "ab"
                                        << "ab";
        QTest::newRow("18 characters") << QString(18, QLatin1Char('Z')) << QString(18, QLatin1Char('Z'));
        // Blanks and tabs around the name are dropped before it is checked and sent: "  office_1\t
        // " goes out as "office_1".
        QTest::newRow("blanks around") << "  office_1\t "
                                       << "office_1";
    }
    void acceptedNameIsRecorded()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        SetDeviceNameDialog dialog(kMac, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        submit(dialog, typed);
        // The request runs in the background, so the dialog closes only once the answer is in; the
        // label name may be read after that.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 30000);
        QCOMPARE(api->getLabelName(), sent);
        const QList<TestCloudRequest> requests = cloud().requestsTo(kRenamePath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().json().value(QStringLiteral("mac")).toString(), kMac);
        QCOMPARE(sentName(), sent);
        // A missing client or label gives an undefined value here, so the comparison fails instead
        // of crashing.
        QCOMPARE(cloud()
                     .world()
                     .value(QStringLiteral("clients"))
                     .toObject()
                     .value(kMac)
                     .toObject()
                     .value(QStringLiteral("labelName")),
                 QJsonValue(sent));
    }

    void refusals_data()
    {
        QTest::addColumn<TestCloudRule>("rule");
        QTest::addColumn<QString>("message");
        // 938 is the one code here with its own message. The other rows, including an answer that
        // cannot be read and a lost connection, share the general one.
        QTest::newRow("938") << TestCloudRule::answerCode(kRenamePath, 938) << kTaken;
        QTest::newRow("500") << TestCloudRule::answerCode(kRenamePath, 500) << kFailed;
        QTest::newRow("no JSON") << TestCloudRule::malformedJson(kRenamePath) << kFailed;
        QTest::newRow("connection dropped") << TestCloudRule::dropConnection(kRenamePath, -1) << kFailed;
    }
    void refusals()
    {
        QFETCH(TestCloudRule, rule);
        QFETCH(QString, message);
        // The rule has to be in place before Ok is pressed, or the cloud would answer in its
        // normal way.
        cloud().addRule(rule);
        SetDeviceNameDialog dialog(kMac, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        submit(dialog, QStringLiteral("lab_box"));
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(dialog, "lab_error")->text(), message, 30000);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.isRequestPending());
        // After a refusal the dialog stays open with Ok enabled, so the user can try another name
        // at once.
        QVERIFY(child<QPushButton>(dialog, "btn_ok")->isEnabled());
        QVERIFY(api->getLabelName().isEmpty());
    }

    // A name another device holds: the cloud's own refusal.
    void nameTakenByAnotherDevice()
    {
        // Gives the name to another client directly through the API. This must leave the label
        // name empty as well, since that is checked after the refusal.
        QCOMPARE(api->modifyClientByMac(QStringLiteral("mac/other"), QStringLiteral("shared_name")), 200);
        cloud().clearRequests();
        SetDeviceNameDialog dialog(kMac, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        submit(dialog, QStringLiteral("shared_name"));
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(dialog, "lab_error")->text(), kTaken, 30000);
        QVERIFY(api->getLabelName().isEmpty());
        // The next Ok starts with an empty message line.
        cloud().addRule(TestCloudRule::delay(kRenamePath, 800));
        submit(dialog, QStringLiteral("own_name"));
        // The 800 ms delay keeps the answer away, so the empty line seen here is the work of the
        // click and not of the later success.
        QVERIFY(child<QLabel>(dialog, "lab_error")->text().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 30000);
        QCOMPARE(api->getLabelName(), QStringLiteral("own_name"));
    }

    // The cloud may take minutes; the window goes on working meanwhile, a
    // second Ok sends nothing more, and Close closes at once.
    void windowStaysAliveWhileTheCloudWaits()
    {
        cloud().addRule(TestCloudRule::delay(kRenamePath, 3000));
        SetDeviceNameDialog dialog(kMac, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        int ticks = 0;
        QTimer ticker;
        // The ticker can only fire while the event loop runs, so the count shows whether the
        // window is still being served.
        connect(&ticker, &QTimer::timeout, [&]() { ++ticks; });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        submit(dialog, QStringLiteral("slow_name"));
        // Back before the cloud's answer could have come.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(dialog.isRequestPending());
        QVERIFY(!child<QPushButton>(dialog, "btn_ok")->isEnabled());
        QTest::qWait(500);
        // 500 ms at 50 ms each would give about ten ticks; asking for three leaves room for a slow
        // machine.
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
        QVERIFY(dialog.isRequestPending());
        // Ok is disabled by now, so only the text in the field changes; the name recorded at the
        // end is still "slow_name".
        submit(dialog, QStringLiteral("other_name"));
        // Close hides the dialog but does not cancel the request, which is still awaited below.
        QTest::mouseClick(child<QPushButton>(dialog, "btn_close"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());

        // The answer still counts once it arrives.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isRequestPending(), 30000);
        QCOMPARE(api->getLabelName(), QStringLiteral("slow_name"));
        QCOMPARE(cloud().requestsTo(kRenamePath).size(), 1);
    }

    void dialogGoneBeforeTheAnswer()
    {
        cloud().addRule(TestCloudRule::delay(kRenamePath, 1000));
        {
            // The inner block destroys the dialog while its request is under way. The answer must
            // then be handled without the dialog and still reach the label name.
            SetDeviceNameDialog dialog(kMac, nullptr);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            submit(dialog, QStringLiteral("late_name"));
            QVERIFY(dialog.isRequestPending());
        }
        QTRY_COMPARE_WITH_TIMEOUT(api->getLabelName(), QStringLiteral("late_name"), 30000);
    }

    void languageChangeClearsTheMessage()
    {
        SetDeviceNameDialog dialog(kMac, nullptr);
        // One character is refused at once without a request, so this dialog needs neither a
        // window on screen nor a wait.
        submit(dialog, QStringLiteral("x"));
        QCOMPARE(child<QLabel>(dialog, "lab_error")->text(), kRule);
        QEvent change(QEvent::LanguageChange);
        // sendEvent() returns after the event has been handled, so the labels can be checked
        // straight away.
        QApplication::sendEvent(&dialog, &change);
        QCOMPARE(child<QLabel>(dialog, "lab_error")->text(), QString());
        // No translator is installed here, so the title set again is the same English text.
        QCOMPARE(child<QLabel>(dialog, "lab_title")->text(), QStringLiteral("Set my device name"));
    }

    void closeButtonCloses()
    {
        SetDeviceNameDialog dialog(kMac, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(FormTest::showsBackgroundPanel(dialog));
        QTest::mouseClick(child<QPushButton>(dialog, "btn_close"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(cloud().requestsTo(kRenamePath).size(), 0);
    }

    void screenshot()
    {
        // QSKIP leaves the function, so without the folder none of the steps below run.
        if (!FormTest::screenshotsWanted())
            QSKIP("ZELQ_SCREENSHOT_DIR names no folder");
        cloud().addRule(TestCloudRule::answerCode(kRenamePath, 938));
        SetDeviceNameDialog dialog(kMac, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        submit(dialog, QStringLiteral("office_mac"));
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(dialog, "lab_error")->text(), kTaken, 30000);
        QVERIFY(FormTest::saveScreenshot(dialog, QStringLiteral("setdevicenamedialog")));
        cloud().addRule(TestCloudRule::delay(kRenamePath, 1500));
        submit(dialog, QStringLiteral("office_mac2"));
        // 300 ms into a delay of 1500 ms, so the picture shows the dialog while it waits.
        QTest::qWait(300);
        QVERIFY(FormTest::saveScreenshot(dialog, QStringLiteral("setdevicenamedialog_waiting")));
        // Lets the request finish before the dialog goes, so its answer does not arrive after the
        // test.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isRequestPending(), 30000);
    }
};

QTEST_MAIN(TestSetDeviceName)
#include "tst_setdevicename.moc"
