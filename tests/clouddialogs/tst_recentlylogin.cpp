// The recent-logins dialog against the local test cloud: the rows it lists
// for the cloud's login log, their order, texts and icons, and what an error
// code, a malformed answer or no answer leave on screen.

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "dialogcloud.h"
#include "ui/widgets/qprogressindicator.h"
#include "ui/dialogs/recentlylogindialog.h"
#include "ui/dialogs/recentlyloginitem.h"

#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {
// Exercises the dialog at two levels. Two table tests call its static text functions directly with
// hand-made JSON, while the others put a log into the test cloud, open a real dialog through
// openAndWait and read back what its widgets show. The spinner is the tests' signal for progress:
// it turns while a request runs, and its stopping means that the outcome has been handled. One
// cloud environment serves the whole run, and init resets its faults between tests. A test that
// opens a dialog has to set its log first, because the dialog asks for it by itself.
const QString kLoginLogPath = QStringLiteral("/zelq/api/v2/loginlog/owner/get_list");

// Builds one login record. Parts left out are sent as empty strings rather than omitted, so a test
// that needs a field to be absent has to remove it or use an empty object. The seconds are a
// double so that fractions can be sent too.
QJsonObject entry(const QString &device, double seconds, int memberType = 4, const QString &city = QString(),
                  const QString &region = QString(), const QString &country = QString(),
                  const QString &address = QString())
{
    return QJsonObject{{QStringLiteral("deviceName"), device},      {QStringLiteral("city"), city},
                       {QStringLiteral("region"), region},          {QStringLiteral("country"), country},
                       {QStringLiteral("ipAddress"), address},      {QStringLiteral("memberType"), memberType},
                       {QStringLiteral("intervalSeconds"), seconds}};
}

// What one row shows.
struct Row {
    QString title;
    QString content;
    // The raw style sheet, because the icon is drawn as a border image and the label has no pixmap
    // to compare.
    QString iconStyle;
};

// Copies the texts in display order, so the result stays valid after a refresh deletes the rows.
// The list and the three labels in each row must exist, as the lookups are dereferenced directly.
QList<Row> rowsOf(RecentlyLoginDialog &dialog)
{
    QList<Row> rows;
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("recently_list"));
    for (int i = 0; i < list->count(); ++i) {
        // The texts live in a widget set on the item, not in the item's own text.
        auto *w = list->itemWidget(list->item(i));
        rows.append({w->findChild<QLabel *>(QStringLiteral("lab_title"))->text(),
                     w->findChild<QLabel *>(QStringLiteral("lab_content"))->text(),
                     w->findChild<QLabel *>(QStringLiteral("lab_ico"))->styleSheet()});
    }
    return rows;
}

QString titleOf(RecentlyLoginDialog &dialog)
{
    // The rows have labels of the same name; the title sits in its own row.
    return dialog.findChild<QWidget *>(QStringLiteral("wdg_title"))
        ->findChild<QLabel *>(QStringLiteral("lab_title"))
        ->text();
}
} // namespace

class TestRecentlyLogin : public QObject
{
    Q_OBJECT

    DialogCloud env{QStringLiteral("recentlylogin")};

    // Opens a dialog as the main window does and waits for its first answer.
    std::unique_ptr<RecentlyLoginDialog> openAndWait()
    {
        auto dialog = std::make_unique<RecentlyLoginDialog>();
        // The user has to be set before the event loop runs the delayed request.
        dialog->setUserIdAndServer(DialogCloud::kUser, QString(), DialogCloud::kMac);
        dialog->show();
        // Waiting for the spinner to start comes first: it is still at rest right after
        // construction, so waiting only for it to stop would succeed before any request had gone
        // out.
        auto *spinner = dialog->findChild<QProgressIndicator *>();
        // The request goes out 100 ms after construction.
        if (!QTest::qWaitFor([&] { return spinner->isAnimated(); }, 30000))
            return nullptr;
        // A stopped spinner tells that the request ended, not that it succeeded. On a timeout the
        // caller gets null and checks it, since QVERIFY cannot be used in a function that returns
        // a value.
        if (!QTest::qWaitFor([&] { return !spinner->isAnimated(); }, 30000))
            return nullptr;
        return dialog;
    }

private slots:
    void initTestCase()
    {
        // The tests reach the client's classes through a static library, so
        // nothing pulls in the pictures' resource object by itself.
        QString error;
        // If this fails, Qt Test skips the test functions, so the error text is the one clue to
        // why the cloud did not start.
        QVERIFY2(env.start(&error), qPrintable(error));
    }

    // Qt Test calls this before each data row as well, so a rule added for one row cannot affect
    // the next.
    void init() { env.clearFaults(); }

    // The rows sit on both sides of each change of unit. Counts are cut, not rounded: 119 s is
    // 1.98 minutes and reads as 1 minute, 172799 s is just under 2 days and reads as 1.
    void timeTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "Just Now";
        // One second still counts as now, so the seconds text starts at 2 and needs no singular.
        QTest::newRow("1") << 1.0 << "Just Now";
        QTest::newRow("2") << 2.0 << "2 seconds ago";
        QTest::newRow("59") << 59.0 << "59 seconds ago";
        QTest::newRow("59.9 drops its fraction") << 59.9 << "59 seconds ago";
        QTest::newRow("60") << 60.0 << "1 minute ago";
        QTest::newRow("119") << 119.0 << "1 minute ago";
        QTest::newRow("120") << 120.0 << "2 minutes ago";
        QTest::newRow("3599") << 3599.0 << "59 minutes ago";
        QTest::newRow("3600") << 3600.0 << "1 hour ago";
        QTest::newRow("7199") << 7199.0 << "1 hour ago";
        QTest::newRow("7200") << 7200.0 << "2 hours ago";
        QTest::newRow("86399") << 86399.0 << "23 hours ago";
        // The day texts carry two blanks after the number, and the comparison is exact.
        QTest::newRow("86400") << 86400.0 << "1  day ago";
        QTest::newRow("172799") << 172799.0 << "1  day ago";
        QTest::newRow("172800") << 172800.0 << "2  days ago";
        QTest::newRow("negative counts as now") << -30.0 << "Just Now";
        // The value is held at 4294967295, the largest unsigned 32-bit number; divided by 86400
        // that gives 49710 whole days.
        QTest::newRow("beyond 32 bits is capped") << 1e12 << "49710  days ago";
    }
    void timeTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        const QJsonObject e = entry(QStringLiteral("d"), seconds);
        QCOMPARE(RecentlyLoginDialog::timeText(RecentlyLoginDialog::intervalKey(e)), text);
        // With no place and no address, only the separator is left in front of the time.
        QCOMPARE(RecentlyLoginDialog::contentText(e), QStringLiteral(" - ") + text);
    }

    // City and region each bring their own comma and blank, even with nothing after them. A lone
    // city therefore gives "C, " followed by " - 2 minutes ago", which makes the two blanks in
    // that row. The 150 s are two and a half minutes, cut to 2.
    void contentForms_data()
    {
        QTest::addColumn<QJsonObject>("e");
        QTest::addColumn<QString>("content");
        QTest::newRow("all parts") << entry("a", 150, 1, "C", "R", "K", "A") << "C, R, K (A) - 2 minutes ago";
        QTest::newRow("country and address") << entry("a", 150, 1, "", "", "K", "A") << "K (A) - 2 minutes ago";
        QTest::newRow("city only") << entry("a", 150, 1, "C") << "C,  - 2 minutes ago";
        QTest::newRow("region and country") << entry("a", 5, 1, "", "R", "K") << "R, K - 5 seconds ago";
        // Absent fields read like empty ones, and an absent interval like 0 seconds.
        QTest::newRow("nothing") << QJsonObject() << " - Just Now";
    }
    void contentForms()
    {
        QFETCH(QJsonObject, e);
        QFETCH(QString, content);
        QCOMPARE(RecentlyLoginDialog::contentText(e), content);
    }

    // The list as the cloud sends it: most recent first, equal keys in the
    // cloud's order, each row with its icon, name and content.
    void listFromCloud()
    {
        QJsonObject noType = entry(QStringLiteral("unknown-kind"), 86400);
        // Removed entirely, to reach the icon used when the cloud gives no type.
        noType.remove(QStringLiteral("memberType"));
        // Equal keys keep the cloud's order (a sort that swaps equal keys
        // reverses the two 300s in this arrangement).
        env.setLoginLog(QJsonArray{
            noType,
            entry(QStringLiteral("first-300"), 300, 2, "Berlin", "Berlin", "DE", "198.51.100.23"),
            entry(QStringLiteral("phone-5"), 5, 1, "", "", "CN", "203.0.113.7"),
            entry(QStringLiteral("second-300"), 300.7, 3, "Lyon"),
            entry(QStringLiteral("mac-70"), 70, 4, "Oslo", "", "NO"),
        });
        auto dialog = openAndWait();
        QVERIFY(dialog);
        // Opening the dialog must ask once, not once per setup step.
        QCOMPARE(env.cloud().requestsTo(kLoginLogPath).size(), 1);

        const QList<Row> rows = rowsOf(*dialog);
        QCOMPARE(rows.size(), 5);
        // Rows are sorted by whole seconds, smallest first: 5, 70, 300, 300, 86400. The 300.7 is
        // cut to 300 and so ties with the entry sent before it.
        QCOMPARE(rows.at(0).title, QStringLiteral("phone-5"));
        QCOMPARE(rows.at(1).title, QStringLiteral("mac-70"));
        QCOMPARE(rows.at(2).title, QStringLiteral("first-300"));
        QCOMPARE(rows.at(3).title, QStringLiteral("second-300"));
        QCOMPARE(rows.at(4).title, QStringLiteral("unknown-kind"));

        QCOMPARE(rows.at(0).content, QStringLiteral("CN (203.0.113.7) - 5 seconds ago"));
        QCOMPARE(rows.at(1).content, QStringLiteral("Oslo, NO - 1 minute ago"));
        QCOMPARE(rows.at(2).content, QStringLiteral("Berlin, Berlin, DE (198.51.100.23) - 5 minutes ago"));
        QCOMPARE(rows.at(3).content, QStringLiteral("Lyon,  - 5 minutes ago"));
        QCOMPARE(rows.at(4).content, QStringLiteral(" - 1  day ago"));

        // Types 1, 4, 2 and 3 in this order, then the record without a type, which falls back to
        // the picture of type 3.
        QCOMPARE(rows.at(0).iconStyle, QStringLiteral("border-image: url(:/device/AndroidPhone.png);"));
        QCOMPARE(rows.at(1).iconStyle, QStringLiteral("border-image: url(:/device/MacBook.png);"));
        QCOMPARE(rows.at(2).iconStyle, QStringLiteral("border-image: url(:/device/iPhone.png);"));
        QCOMPARE(rows.at(3).iconStyle, QStringLiteral("border-image: url(:/device/WindowsPC.png);"));
        QCOMPARE(rows.at(4).iconStyle, QStringLiteral("border-image: url(:/device/WindowsPC.png);"));
        // The pictures exist.
        for (const QString &path : {":/device/AndroidPhone.png", ":/device/iPhone.png", ":/device/MacBook.png",
                                    ":/device/WindowsPC.png", ":/bg_plugin_page.png"})
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));

        // Qt adds the title and system-menu hints that go with a close button.
        QCOMPARE(dialog->windowType(), Qt::Dialog);
        QVERIFY(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(dialog->size(), QSize(550, 430));
        QCOMPARE(titleOf(*dialog), QStringLiteral("5 recently remotely connected clients"));
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("recently_list"));
        // The item's size hint sets the space its row widget gets in the list.
        QCOMPARE(list->item(0)->sizeHint(), QSize(490, 59));

        // A language change keeps the count; the rows keep their texts.
        QEvent change(QEvent::LanguageChange);
        // sendEvent delivers at once and leaves the event with the caller, so a local object will
        // do and the checks can follow directly.
        QApplication::sendEvent(dialog.get(), &change);
        QCOMPARE(titleOf(*dialog), QStringLiteral("5 recently remotely connected clients"));
        QCOMPARE(rowsOf(*dialog).at(0).content, QStringLiteral("CN (203.0.113.7) - 5 seconds ago"));
    }

    // Refresh asks again and replaces the rows.
    void refreshReplacesRows()
    {
        env.setLoginLog(QJsonArray{entry("one", 10), entry("two", 20)});
        auto dialog = openAndWait();
        QVERIFY(dialog);
        QCOMPARE(rowsOf(*dialog).size(), 2);

        // Changed before the click, so the second answer differs from the first.
        env.setLoginLog(QJsonArray{entry("three", 3)});
        auto *spinner = dialog->findChild<QProgressIndicator *>();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btn_refresh")), Qt::LeftButton);
        QVERIFY(spinner->isAnimated());
        QTRY_VERIFY_WITH_TIMEOUT(!spinner->isAnimated(), 30000);
        // One row, not three: the old ones are removed before the new one is added.
        QCOMPARE(rowsOf(*dialog).size(), 1);
        QCOMPARE(rowsOf(*dialog).at(0).title, QStringLiteral("three"));
        QCOMPARE(titleOf(*dialog), QStringLiteral("1 recently remotely connected clients"));
        QCOMPARE(env.cloud().requestsTo(kLoginLogPath).size(), 2);
    }

    void emptyLog()
    {
        // An empty array is a valid answer, so unlike a failure it does set the title, to 0.
        env.setLoginLog(QJsonArray());
        auto dialog = openAndWait();
        QVERIFY(dialog);
        QCOMPARE(rowsOf(*dialog).size(), 0);
        QCOMPARE(titleOf(*dialog), QStringLiteral("0 recently remotely connected clients"));
    }

    // A refused, malformed or missing answer only stops the spinner: the
    // list and the title keep what they showed.
    void failuresKeepTheList_data()
    {
        QTest::addColumn<TestCloudRule>("rule");
        QTest::newRow("code 500") << TestCloudRule::answerCode(kLoginLogPath, 500);
        QTest::newRow("code 433") << TestCloudRule::answerCode(kLoginLogPath, 433);
        QTest::newRow("malformed") << TestCloudRule::malformedJson(kLoginLogPath);
        QTest::newRow("no answer") << TestCloudRule::noAnswer(kLoginLogPath, -1);
        QTest::newRow("connection dropped") << TestCloudRule::dropConnection(kLoginLogPath, -1);
    }
    void failuresKeepTheList()
    {
        QFETCH(TestCloudRule, rule);
        env.setLoginLog(QJsonArray{entry("one", 10), entry("two", 20)});
        auto dialog = openAndWait();
        QVERIFY(dialog);
        // A different log makes a wrongly applied answer visible as "three".
        env.setLoginLog(QJsonArray{entry("three", 3)});
        // Added only after the first load, which uses the same path and would fail too.
        env.cloud().addRule(rule);

        auto *spinner = dialog->findChild<QProgressIndicator *>();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btn_refresh")), Qt::LeftButton);
        QVERIFY(spinner->isAnimated());
        QTRY_VERIFY_WITH_TIMEOUT(!spinner->isAnimated(), 30000);
        QCOMPARE(rowsOf(*dialog).size(), 2);
        QCOMPARE(rowsOf(*dialog).at(0).title, QStringLiteral("one"));
        QCOMPARE(titleOf(*dialog), QStringLiteral("2 recently remotely connected clients"));
    }

    // Any cloud answer stops the spinner, also one for another request; it
    // changes nothing else.
    void unrelatedAnswerStopsSpinner()
    {
        env.setLoginLog(QJsonArray{entry("one", 10)});
        auto dialog = openAndWait();
        QVERIFY(dialog);
        auto *spinner = dialog->findChild<QProgressIndicator *>();
        dialog->getloginlog();
        QVERIFY(spinner->isAnimated());
        // Two entries, so taking this body for a login log would change the row count from 1 to 2.
        const QString other = QStringLiteral("{\"code\":200,\"data\":[{\"deviceName\":\"x\"},{\"deviceName\":\"y\"}]}");
        // Called before the event loop runs again, so the real answer cannot have stopped the
        // spinner first.
        dialog->slot_postResult(other, true, QStringLiteral("heartBeat"));
        QVERIFY(!spinner->isAnimated());
        QCOMPARE(rowsOf(*dialog).size(), 1);
        // The request started above still reaches the cloud: one from opening, one from
        // getloginlog.
        QTRY_VERIFY_WITH_TIMEOUT(env.cloud().requestsTo(kLoginLogPath).size() == 2, 30000);
    }
};

// Creates the QApplication that widgets need before running the tests.
QTEST_MAIN(TestRecentlyLogin)
#include "tst_recentlylogin.moc"
