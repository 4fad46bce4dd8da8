// The reset-virtual-IP dialog against the local test cloud: the address
// check, the Ok button's state, and what the cloud's 200, 592, other codes
// and missing answers do to the dialog, the engine and the main window.

#include "cloud/qhttpclient.h"
#include "dialogcloud.h"
#include "engine/zelqcontrol.h"
#include "ui/dialogs/resetipdialog.h"
#include "ui/widgets/qprogressindicator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {
const QString kResetPath = QStringLiteral("/zelq/api/v2/client/owner/reset_ip_by_mac");
const QString kOwnIp = QStringLiteral("10.26.0.2");   // buildsrv01 in the demo world
const QString kTakenIp = QStringLiteral("10.26.0.3"); // opslaptop
const QString kInvalid = QStringLiteral("Invalid virtual IP!");
const QString kSuccess = QStringLiteral("Virtual IP modified successfully!");
const QString kInUse =
    QStringLiteral("This virtual IP is already used by other devices, please use another IP address!");
const QString kFailed = QStringLiteral("Failed to modify virtual IP!");
} // namespace

class TestResetIpDialog : public QObject
{
    Q_OBJECT

    DialogCloud env{QStringLiteral("resetipdialog")};
    QJsonObject initialWorld;

    // The dialog as the main window builds it, with the engine's restart
    // taken off the controller (this test runs no engine) and counted.
    struct Opened {
        std::unique_ptr<ResetIpDialog> dialog;
        std::unique_ptr<QSignalSpy> engineRequests;
        std::unique_ptr<QSignalSpy> ipChanged;
        bool wiredToEngine = false;
        bool active = false;
        QLineEdit *edit = nullptr;
        QLabel *error = nullptr;
        QPushButton *ok = nullptr;
        QProgressIndicator *spinner = nullptr;
    };

    Opened open(const QString &ip)
    {
        Opened o;
        o.dialog = std::make_unique<ResetIpDialog>();
        o.wiredToEngine = QObject::disconnect(o.dialog.get(), &ResetIpDialog::sig_zelqRequst, env.engine(),
                                              &ZelqControl::slot_zelqRequest);
        o.engineRequests = std::make_unique<QSignalSpy>(o.dialog.get(), &ResetIpDialog::sig_zelqRequst);
        o.ipChanged = std::make_unique<QSignalSpy>(o.dialog.get(), &ResetIpDialog::sig_ipChanged);
        o.dialog->setIpMac(ip, DialogCloud::kMac);
        o.dialog->show();
        // Activation gives the field the focus; let it happen first, so the
        // tests see the focus the dialog itself sets.
        o.active = QTest::qWaitForWindowActive(o.dialog.get());
        o.edit = o.dialog->findChild<QLineEdit *>("edit_ip");
        o.error = o.dialog->findChild<QLabel *>("lab_error");
        o.ok = o.dialog->findChild<QPushButton *>("btn_ok");
        o.spinner = o.dialog->findChild<QProgressIndicator *>();
        return o;
    }

    void submit(Opened &o, const QString &text)
    {
        o.edit->setText(text);
        QTest::mouseClick(o.ok, Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(env.start(&error), qPrintable(error));
        initialWorld = env.cloud().world();
    }

    void init()
    {
        env.cloud().setWorld(initialWorld);
        env.clearFaults();
    }

    void setIpMacFillsTheForm()
    {
        Opened o = open(kOwnIp);
        QCOMPARE(o.dialog->findChild<QLabel *>("lab_mac")->text(), DialogCloud::kMac);
        QCOMPARE(o.edit->text(), kOwnIp);
        QVERIFY(!o.ok->isEnabled());
        QCOMPARE(o.spinner->size(), QSize(30, 30));
        // Qt adds the title and system-menu hints that go with a close button.
        QCOMPARE(o.dialog->windowType(), Qt::Dialog);
        QVERIFY(o.dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // Ok is disabled exactly while the raw text is the current address.
        o.edit->setText(kOwnIp + QLatin1Char(' '));
        QVERIFY(o.ok->isEnabled());
        o.edit->setText(kOwnIp);
        QVERIFY(!o.ok->isEnabled());
    }

    void withoutVirtualIp()
    {
        Opened o = open(QString());
        QVERIFY(o.ok->isEnabled());
        QVERIFY(o.edit->text().isEmpty());
        QTest::mouseClick(o.ok, Qt::LeftButton);
        QCOMPARE(o.error->text(), kInvalid);
    }

    // Only a strict dotted IPv4 address is sent: four parts of one to three
    // digits, each 0 to 255, nothing else.
    void addressCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("256.1.1.1") << "256.1.1.1" << false;
        QTest::newRow("10.0.0") << "10.0.0" << false;
        QTest::newRow("10.0.0.-1") << "10.0.0.-1" << false;
        QTest::newRow("five parts") << "10.26.0.9.5" << false;
        QTest::newRow("trailing dot") << "10.26.0.9." << false;
        QTest::newRow("empty part") << "10..0.9" << false;
        QTest::newRow("four digits") << "10.26.0.0009" << false;
        QTest::newRow("letter after") << "10.26.0.9a" << false;
        QTest::newRow("blank inside") << "10.26. 0.9" << false;
        QTest::newRow("prefix length") << "10.26.0.9/24" << false;
        QTest::newRow("full-width digit") << QString::fromUtf8("10.26.0.\xef\xbc\x99") << false;
        QTest::newRow("embedded NUL") << QString::fromLatin1("10.26.0.9\0x", 11) << false;
        QTest::newRow("valid") << "10.26.0.9" << true;
        QTest::newRow("valid with blanks around") << "  10.26.0.10 " << true;
        QTest::newRow("255 parts") << "10.26.255.255" << true;
    }
    void addressCheck()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        Opened o = open(kOwnIp);
        o.edit->clearFocus();
        QVERIFY(!o.dialog->focusWidget());
        submit(o, typed);
        if (!sent) {
            QCOMPARE(o.error->text(), kInvalid);
            QCOMPARE(o.dialog->focusWidget(), o.edit);
            QVERIFY(!o.spinner->isAnimated());
            QTest::qWait(100);
            QCOMPARE(env.cloud().requestsTo(kResetPath).size(), 0);
            return;
        }
        QVERIFY(o.spinner->isAnimated());
        QVERIFY(o.ok->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!o.spinner->isAnimated(), 30000);
        const auto requests = env.cloud().requestsTo(kResetPath);
        QString why;
        QVERIFY2(DialogCloud::onePost(requests, 500, &why), qPrintable(why));
        QCOMPARE(requests.first().json().value("ip").toString(), typed.trimmed());
        QCOMPARE(requests.first().json().value("mac").toString(), DialogCloud::kMac);
    }

    // The current address with blanks around it enables Ok, yet sends nothing.
    void currentAddressWithBlanks()
    {
        Opened o = open(kOwnIp);
        o.edit->setText(QStringLiteral(" ") + kOwnIp + QStringLiteral(" "));
        QVERIFY(o.ok->isEnabled());
        QTest::mouseClick(o.ok, Qt::LeftButton);
        QVERIFY(!o.spinner->isAnimated());
        QVERIFY(o.error->text().isEmpty());
        QTest::qWait(100);
        QCOMPARE(env.cloud().requestsTo(kResetPath).size(), 0);
    }

    // 200: the cloud has the new address, the engine restarts once, the main
    // window hears the address, and the dialog stays open with the news.
    void changed()
    {
        Opened o = open(kOwnIp);
        QVERIFY(o.wiredToEngine);
        submit(o, QStringLiteral("10.26.0.9"));
        QTRY_COMPARE_WITH_TIMEOUT(o.error->text(), kSuccess, 30000);
        QVERIFY(!o.spinner->isAnimated());
        QVERIFY(o.dialog->isVisible());
        QCOMPARE(env.ownMember().value("ip").toString(), QStringLiteral("10.26.0.9"));
        QCOMPARE(o.engineRequests->size(), 1);
        QCOMPARE(o.engineRequests->first().at(0).toString(), QStringLiteral("restart"));
        QCOMPARE(o.engineRequests->first().at(1).toString(), QString());
        QCOMPARE(o.ipChanged->size(), 1);
        QCOMPARE(o.ipChanged->first().at(0).toString(), QStringLiteral("10.26.0.9"));

        // The new address is now the current one: Ok does nothing.
        QTest::mouseClick(o.ok, Qt::LeftButton);
        QTest::qWait(200);
        QCOMPARE(env.cloud().requestsTo(kResetPath).size(), 1);
        QCOMPARE(o.engineRequests->size(), 1);
        // A different address can be sent again.
        o.edit->setText(QStringLiteral("10.26.0.11"));
        QVERIFY(o.ok->isEnabled());
    }

    // 592 from the cloud's own check: another member holds the address.
    void addressInUse()
    {
        Opened o = open(kOwnIp);
        submit(o, kTakenIp);
        o.edit->clearFocus();
        QVERIFY(o.active);
        QVERIFY(!o.dialog->focusWidget());
        QTRY_COMPARE_WITH_TIMEOUT(o.error->text(), kInUse, 30000);
        QCOMPARE(o.dialog->focusWidget(), o.edit);
        QVERIFY(!o.spinner->isAnimated());
        QCOMPARE(o.engineRequests->size(), 0);
        QCOMPARE(o.ipChanged->size(), 0);
        QCOMPARE(env.ownMember().value("ip").toString(), kOwnIp);
        // The current address is unchanged, so Ok stays enabled for the field.
        QVERIFY(o.ok->isEnabled());
    }

    void failures_data()
    {
        QTest::addColumn<TestCloudRule>("rule");
        QTest::addColumn<QString>("shown");
        QTest::newRow("code 500") << TestCloudRule::answerCode(kResetPath, 500) << kFailed;
        QTest::newRow("code 493") << TestCloudRule::answerCode(kResetPath, 493) << kFailed;
        QTest::newRow("no answer") << TestCloudRule::noAnswer(kResetPath, -1) << kFailed;
        QTest::newRow("connection dropped") << TestCloudRule::dropConnection(kResetPath, -1) << kFailed;
        QTest::newRow("malformed") << TestCloudRule::malformedJson(kResetPath, -1) << kFailed;
    }
    void failures()
    {
        QFETCH(TestCloudRule, rule);
        QFETCH(QString, shown);
        env.cloud().addRule(rule);
        Opened o = open(kOwnIp);
        submit(o, QStringLiteral("10.26.0.9"));
        QVERIFY(o.spinner->isAnimated());
        QTRY_VERIFY_WITH_TIMEOUT(!o.spinner->isAnimated(), 30000);
        QCOMPARE(o.error->text(), shown);
        QCOMPARE(o.engineRequests->size(), 0);
        QCOMPARE(o.ipChanged->size(), 0);
        // The current address stays: pressing Ok with it sends nothing.
        o.edit->setText(kOwnIp);
        QVERIFY(!o.ok->isEnabled());
    }

    // Answers for other requests, and one for a request this dialog never
    // sent (an earlier dialog's), change nothing.
    void foreignAnswersIgnored()
    {
        Opened o = open(kOwnIp);
        emit env.http()->finished(QStringLiteral("{\"code\":200}"), true, QStringLiteral("heartBeat"));
        emit env.http()->finished(QStringLiteral("{\"code\":200}"), true, QStringLiteral("reset_ip_by_mac"));
        QVERIFY(o.error->text().isEmpty());
        QCOMPARE(o.engineRequests->size(), 0);
        QCOMPARE(o.ipChanged->size(), 0);

        env.cloud().addRule(TestCloudRule::delay(kResetPath, 300));
        submit(o, QStringLiteral("10.26.0.9"));
        emit env.http()->finished(QStringLiteral("{\"code\":592}"), true, QStringLiteral("getTeamUsers"));
        QVERIFY(o.spinner->isAnimated());
        QVERIFY(o.error->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(o.error->text(), kSuccess, 30000);
    }

    // The cloud's answer confirms the address that was sent, even when the
    // field was edited while the request ran.
    void editedWhileWaiting()
    {
        env.cloud().addRule(TestCloudRule::delay(kResetPath, 300));
        Opened o = open(kOwnIp);
        submit(o, QStringLiteral("10.26.0.9"));
        o.edit->setText(QStringLiteral("10.26.0.77"));
        QTRY_COMPARE_WITH_TIMEOUT(o.error->text(), kSuccess, 30000);
        QCOMPARE(o.ipChanged->size(), 1);
        QCOMPARE(o.ipChanged->first().at(0).toString(), QStringLiteral("10.26.0.9"));
        QCOMPARE(env.ownMember().value("ip").toString(), QStringLiteral("10.26.0.9"));
        QVERIFY(o.ok->isEnabled());
    }

    void languageChangeResetsTexts()
    {
        Opened o = open(kOwnIp);
        submit(o, QStringLiteral("1.2.3"));
        QCOMPARE(o.error->text(), kInvalid);
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(o.dialog.get(), &change);
        QVERIFY(o.error->text().isEmpty());
        QCOMPARE(o.dialog->findChild<QLabel *>("lab_ip_tag")->text(), QStringLiteral("Virtul IP:"));
    }
};

QTEST_MAIN(TestResetIpDialog)
#include "tst_resetipdialog.moc"
