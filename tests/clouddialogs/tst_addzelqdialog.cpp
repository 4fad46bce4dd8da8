// The create-group dialog against the local test cloud: which names reach
// the cloud and which are refused with which text, and what each kind of
// answer does to the dialog.

#include "cloud/qhttpclient.h"
#include "dialogcloud.h"
#include "ui/dialogs/addzelqdialog.h"
#include "ui/widgets/qprogressindicator.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {
// Used both to place fault rules and to look up recorded requests, so the two cannot drift apart.
const QString kGroupAddPath = QStringLiteral("/zelq/api/v2/group/add");
const QString kRequired = QStringLiteral("Zelq Name is required!");
const QString kRule = QStringLiteral("The group name must contain at least 6 characters (letters, numbers and _).");

// Borrowed pointers to the dialog's child widgets; they dangle once the dialog is destroyed.
struct Form {
    QLineEdit *name;
    QLineEdit *description;
    QLabel *error;
    QPushButton *ok;
    QPushButton *close;
    QProgressIndicator *spinner;
};

// The values follow the field order of Form. A lookup by an unknown object name gives null, so
// renaming a widget in the dialog breaks the tests here. The spinner is found by type alone.
Form formOf(AddZelqDialog &d)
{
    return {d.findChild<QLineEdit *>("edt_name"),    d.findChild<QLineEdit *>("edt_description"),
            d.findChild<QLabel *>("lab_error"),      d.findChild<QPushButton *>("btn_ok"),
            d.findChild<QPushButton *>("btn_close"), d.findChild<QProgressIndicator *>()};
}

// Looks in the cloud's world and not in the dialog, so it shows what the cloud really stored. The
// comparison is exact, including case.
bool groupExists(DialogCloud &env, const QString &name)
{
    for (const QJsonValue &g : env.groups())
        if (g.toObject().value(QStringLiteral("groupName")).toString() == name)
            return true;
    return false;
}
} // namespace

// One cloud and one sign-in serve all the tests. Between tests only rules and recorded requests
// are cleared, so a group created by one test can still be there in the next; each test therefore
// uses group names of its own.
class TestAddZelqDialog : public QObject
{
    Q_OBJECT

    DialogCloud env{QStringLiteral("addzelqdialog")};

    // Shown without exec(), so the test keeps control while the dialog is open. The caller owns
    // it, and it is destroyed even when a failed check returns early.
    std::unique_ptr<AddZelqDialog> openDialog()
    {
        auto d = std::make_unique<AddZelqDialog>();
        d->show();
        return d;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // A failure here makes QtTest skip the test functions, so none of them runs against a
        // cloud that did not start.
        QVERIFY2(env.start(&error), qPrintable(error));
    }

    // QtTest calls this before each data row too, so request counts start from zero for every row.
    void init() { env.clearFaults(); }

    void form()
    {
        auto d = openDialog();
        QCOMPARE(d->windowTitle(), QStringLiteral("Create Zelq"));
        // Qt adds the title and system-menu hints that go with a close button.
        QCOMPARE(d->windowType(), Qt::Tool);
        QVERIFY(d->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // The visibility checks mean something only because the dialog is shown; children of a
        // hidden window report false in any case.
        QVERIFY(!d->findChild<QComboBox *>("cbx_proxy")->isVisible());
        QVERIFY(!d->findChild<QLabel *>("lab_area")->isVisible());
        const Form f = formOf(*d);
        QVERIFY(f.ok->isEnabled());
        QVERIFY(f.error->text().isEmpty());
        QCOMPARE(f.ok->focusPolicy(), Qt::NoFocus);
    }

    void names_data()
    {
        QTest::addColumn<QString>("typed");
        // Differs from typed where surrounding blanks are trimmed: "  Lab_2026  " has to arrive as
        // "Lab_2026".
        QTest::addColumn<QString>("sent");  // empty: nothing is sent
        QTest::addColumn<QString>("error"); // shown when refused
        QTest::newRow("empty") << ""
                               << "" << kRequired;
        QTest::newRow("blanks only") << "    "
                                     << "" << kRequired;
        QTest::newRow("5 characters") << "ab_12"
                                      << "" << kRule;
        QTest::newRow("6 characters") << "ab_123"
                                      << "ab_123"
                                      << "";
        // 30 + 2 = 32 characters is the longest name accepted; the next row, one longer, is
        // refused with the same text as a short one.
        QTest::newRow("32 characters") << QString(30, 'x') + "_9" << QString(30, 'x') + "_9"
                                       << "";
        QTest::newRow("33 characters") << QString(33, 'y') << "" << kRule;
        QTest::newRow("blank inside") << "office net"
                                      << "" << kRule;
        // Eight characters once decoded, so the letter and not the length causes the refusal.
        QTest::newRow("letter outside ASCII") << QString::fromUtf8("b\xc3\xbcro_net") << "" << kRule;
        QTest::newRow("dash") << "home-lab"
                              << "" << kRule;
        QTest::newRow("blanks around a good name") << "  Lab_2026  "
                                                   << "Lab_2026"
                                                   << "";
    }
    void names()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QString, error);
        auto d = openDialog();
        const Form f = formOf(*d);
        f.name->setText(typed);
        // The blanks around the description check that it is trimmed as well.
        f.description->setText(QStringLiteral("  a test group  "));
        QTest::mouseClick(f.ok, Qt::LeftButton);
        if (sent.isEmpty()) {
            // Checked right after the click with no wait, so the refusal has to come from the
            // dialog itself.
            QCOMPARE(f.error->text(), error);
            QVERIFY(f.ok->isEnabled());
            QVERIFY(!f.spinner->isAnimated());
            // Gives a request sent by mistake time to reach the cloud; without the pause a count
            // of zero would prove little.
            QTest::qWait(200);
            QCOMPARE(env.cloud().requestsTo(kGroupAddPath).size(), 0);
            return;
        }
        // Waiting: Ok disabled, spinner turning; the cloud's 200 closes it.
        QVERIFY(!f.ok->isEnabled());
        QVERIFY(f.spinner->isAnimated());
        QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), 30000);
        const auto requests = env.cloud().requestsTo(kGroupAddPath);
        QString why;
        // The 500 is the default requestTimeoutMs that env.start() was called with; the two have
        // to change together.
        QVERIFY2(DialogCloud::onePost(requests, 500, &why), qPrintable(why));
        QCOMPARE(requests.first().json().value("groupName").toString(), sent);
        QCOMPARE(requests.first().json().value("groupDes").toString(), QStringLiteral("a test group"));
        QVERIFY(groupExists(env, sent));
    }

    // As the main window runs it: exec() returns once the cloud confirmed.
    void execEndsOnSuccess()
    {
        AddZelqDialog d;
        const Form f = formOf(d);
        // Queued before exec() because exec() blocks. The zero timer fires once the dialog's own
        // event loop runs, and the captured locals are still alive then.
        QTimer::singleShot(0, &d, [&] {
            QTest::keyClicks(f.name, QStringLiteral("Exec_group"));
            QTest::mouseClick(f.ok, Qt::LeftButton);
        });
        d.exec();
        QVERIFY(groupExists(env, QStringLiteral("Exec_group")));
        const auto requests = env.cloud().requestsTo(kGroupAddPath);
        QString why;
        QVERIFY2(DialogCloud::onePost(requests, 500, &why), qPrintable(why));
        // An empty description is sent as an empty text.
        QVERIFY(requests.first().json().contains("groupDes"));
        // A missing key would read as an empty string too, which is why contains() is checked
        // first.
        QCOMPARE(requests.first().json().value("groupDes").toString(), QString());
    }

    // Any code but 200 leaves the dialog open, Ok enabled, without a message.
    void refusedByCloud()
    {
        env.cloud().addRule(TestCloudRule::answerCode(kGroupAddPath, 500));
        auto d = openDialog();
        const Form f = formOf(*d);
        f.name->setText(QStringLiteral("Refused_1"));
        QTest::mouseClick(f.ok, Qt::LeftButton);
        // The dialog stays open here, so Ok becoming enabled again is the sign that the exchange
        // is over.
        QTRY_VERIFY_WITH_TIMEOUT(f.ok->isEnabled(), 30000);
        QVERIFY(!f.spinner->isAnimated());
        QVERIFY(d->isVisible());
        QCOMPARE(f.error->text(), QString());
        // The typed name is kept, so the user can try again without entering it anew.
        QCOMPARE(f.name->text(), QStringLiteral("Refused_1"));
        QVERIFY(!groupExists(env, QStringLiteral("Refused_1")));
    }

    // A failed exchange ends the wait with a message, so Ok can be pressed
    // again; the dialog stays open.
    void noAnswer_data()
    {
        QTest::addColumn<TestCloudRule>("rule");
        // All three kinds of failure have to end in the same state with the same message.
        QTest::newRow("silent") << TestCloudRule::noAnswer(kGroupAddPath, -1);
        QTest::newRow("dropped") << TestCloudRule::dropConnection(kGroupAddPath, -1);
        QTest::newRow("malformed") << TestCloudRule::malformedJson(kGroupAddPath, -1);
    }
    void noAnswer()
    {
        QFETCH(TestCloudRule, rule);
        env.cloud().addRule(rule);
        auto d = openDialog();
        const Form f = formOf(*d);
        f.name->setText(QStringLiteral("Silent_1"));
        QTest::mouseClick(f.ok, Qt::LeftButton);
        // Without this check the wait below could pass at once on a button that was never
        // disabled.
        QVERIFY(!f.ok->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(f.ok->isEnabled(), 30000);
        QVERIFY(!f.spinner->isAnimated());
        QVERIFY(d->isVisible());
        QCOMPARE(f.error->text(), QStringLiteral("The cloud did not answer, please try again later."));
    }

    // The main window's answers reach the dialog too and change nothing.
    void otherMethodsIgnored()
    {
        env.cloud().addRule(TestCloudRule::delay(kGroupAddPath, 800));
        auto d = openDialog();
        const Form f = formOf(*d);
        f.name->setText(QStringLiteral("Delayed_1"));
        QTest::mouseClick(f.ok, Qt::LeftButton);
        // Emitted on the client the dialog listens to: a success and a failure, each under another
        // method's name. A dialog that looked at the result alone would end its wait on either of
        // them.
        emit env.http()->finished(QStringLiteral("{\"code\":200}"), true, QStringLiteral("heartBeat"));
        emit env.http()->finished(QString(), false, QStringLiteral("searchTeam"));
        QVERIFY(!f.ok->isEnabled());
        QVERIFY(f.spinner->isAnimated());
        QVERIFY(d->isVisible());
        // The dialog's own answer still closes it, so the foreign ones did not stop it from
        // listening.
        QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), 30000);
    }

    // Close while waiting closes at once; the cloud may still create it, and
    // the later answer reaches no dialog.
    void closeWhileWaiting()
    {
        env.cloud().addRule(TestCloudRule::delay(kGroupAddPath, 500));
        // Set up before the click, so it records every answer from then on.
        QSignalSpy answers(env.http(), &QHttpClient::finished);
        auto d = openDialog();
        const Form f = formOf(*d);
        f.name->setText(QStringLiteral("Closed_early"));
        QTest::mouseClick(f.ok, Qt::LeftButton);
        QTest::mouseClick(f.close, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        // Destroys the dialog while the exchange is still open, so a later answer that touched it
        // would show up here. The pointers in f are invalid from this line on.
        d.reset();
        // Any finished signal ends the wait, whatever its result; the group check below decides
        // whether the cloud did its part.
        QVERIFY(answers.wait(30000));
        QTest::qWait(50);
        QVERIFY(groupExists(env, QStringLiteral("Closed_early")));
    }
};

QTEST_MAIN(TestAddZelqDialog)
#include "tst_addzelqdialog.moc"
