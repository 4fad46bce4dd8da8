// The busy overlay: a child widget centred in the main window, its spinner
// independent of its visibility, and the modal run of the quit sequence.

#include "ui/widgets/qprogressindicator.h"
#include "ui/dialogs/waitingdialog.h"

#include <QLabel>
#include <QTimer>
#include <QtTest>

class TestWaitingDialog : public QObject
{
    Q_OBJECT

private slots:
    void isChildWidget()
    {
        QWidget parent;
        WaitingDialog overlay(&parent);
        QVERIFY(!overlay.isWindow());
        QVERIFY(overlay.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!overlay.isVisible());
        auto *spinner = overlay.findChild<QProgressIndicator *>();
        QVERIFY(spinner);
        QCOMPARE(spinner->parentWidget()->objectName(), QStringLiteral("frm_pi"));
        QCOMPARE(spinner->size(), QSize(40, 40));
        QVERIFY(!spinner->isAnimated());
    }

    void centring_data()
    {
        QTest::addColumn<QSize>("parentSize");
        QTest::addColumn<QPoint>("expected");
        // The odd difference 473 is halved with truncation.
        QTest::newRow("main window 780x520") << QSize(780, 520) << QPoint(253, 236);
        QTest::newRow("even differences") << QSize(374, 147) << QPoint(50, 50);
        QTest::newRow("parent smaller than the overlay") << QSize(200, 40) << QPoint(-37, -3);
    }
    void centring()
    {
        QFETCH(QSize, parentSize);
        QFETCH(QPoint, expected);
        QWidget parent;
        parent.resize(parentSize);
        WaitingDialog overlay(&parent);
        parent.show();
        overlay.setWaitingText(QStringLiteral("Loading cloud data, please wait..."));
        // The text sizes the overlay; the centring is checked at the form's size.
        overlay.resize(274, 47);
        overlay.showDialog(false);
        QCOMPARE(overlay.pos(), expected);
        QVERIFY(overlay.isVisible());
        QVERIFY(!overlay.isModal());
    }

    // Centred anew on each call: a second call after the parent changed size
    // moves it and keeps it shown.
    void secondShowCentresAgain()
    {
        QWidget parent;
        parent.resize(780, 520);
        WaitingDialog overlay(&parent);
        overlay.resize(274, 47);
        parent.show();
        overlay.showDialog(false);
        QCOMPARE(overlay.pos(), QPoint(253, 236));
        parent.resize(1000, 600);
        overlay.showDialog(false);
        QCOMPARE(overlay.pos(), QPoint(363, 276));
        QVERIFY(overlay.isVisible());
        overlay.showDialog(true);
        QVERIFY(overlay.isModal());
    }

    // The overlay takes its text's line; a text too long for the parent
    // wraps, and the overlay grows to hold its lines.
    void sizeFollowsTheText()
    {
        QWidget parent;
        parent.resize(780, 520);
        parent.show();
        WaitingDialog overlay(&parent);
        auto *label = overlay.findChild<QLabel *>("lab_waiting");
        const QString line = QStringLiteral("Starting network engine, syncing data... and a few words more");
        overlay.setWaitingText(line);
        overlay.showDialog(false);
        QVERIFY(label->fontMetrics().horizontalAdvance(line) <= label->width());
        const int oneLine = overlay.height();
        const QString paragraph = QString(line + QLatin1Char(' ')).repeated(4);
        overlay.setWaitingText(paragraph);
        overlay.showDialog(false);
        QVERIFY(overlay.width() <= parent.width());
        QVERIFY(overlay.height() > oneLine);
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(QRect(QPoint(), parent.size()).contains(overlay.geometry()));
    }

    void spinnerFollowsTextAndHide()
    {
        QWidget parent;
        parent.resize(780, 520);
        parent.show();
        WaitingDialog overlay(&parent);
        auto *spinner = overlay.findChild<QProgressIndicator *>();
        overlay.setWaitingText(QStringLiteral("Signing out, please wait..."));
        QVERIFY(spinner->isAnimated());
        QVERIFY(!overlay.isVisible());
        QCOMPARE(overlay.findChild<QLabel *>("lab_waiting")->text(), QStringLiteral("Signing out, please wait..."));

        overlay.hideDialog();
        QVERIFY(!spinner->isAnimated());
        QVERIFY(!overlay.isVisible());

        overlay.setWaitingText(QStringLiteral("Starting network engine, syncing data..."));
        overlay.showDialog(false);
        QVERIFY(overlay.isVisible());
        overlay.hideDialog();
        QVERIFY(!overlay.isVisible());
        QVERIFY(!spinner->isAnimated());
    }

    // The quit sequence runs the overlay with exec(): it stays up in a nested
    // loop, and hiding it ends that loop.
    void execKeepsItUpUntilHidden()
    {
        QWidget parent;
        parent.resize(780, 520);
        parent.show();
        WaitingDialog overlay(&parent);
        overlay.setWaitingText(QStringLiteral("Exiting Zelqnet ..."));
        bool visibleDuringRun = false;
        QTimer::singleShot(50, &overlay, [&] {
            visibleDuringRun = overlay.isVisible();
            overlay.hideDialog();
        });
        overlay.exec();
        QVERIFY(visibleDuringRun);
        QVERIFY(!overlay.isVisible());
    }
};

QTEST_MAIN(TestWaitingDialog)
#include "tst_waitingdialog.moc"
