// The quit confirmation: its result for each way out, the pages its two text
// calls show, and dragging the frameless window.

#include "ui/dialogs/exitdialog.h"
#include "ui/widgets/qprogressindicator.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {
// Sends a mouse event to a child as the window system would deliver it;
// an ignored press travels up to the dialog.
void sendMouse(QWidget *target, QEvent::Type type, const QPointF &screenPos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // mapFromGlobal() is given a whole pixel, so the local and window positions are rounded while
    // the event's screen position keeps its fraction. A handler that reads the screen position
    // therefore has to round it itself.
    const QPointF local = target->mapFromGlobal(screenPos.toPoint());
    const QPointF window = target->window()->mapFromGlobal(screenPos.toPoint());
    QMouseEvent event(type, local, window, screenPos, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Runs the dialog modally and lets `action` act once the run has started.
int runWith(ExitDialog &dialog, const std::function<void()> &action)
{
    // The zero timer can fire only once an event loop runs, which is the one inside exec(). The
    // action has to end the dialog, because exec() does not return before that; with the dialog as
    // context the call is dropped if the dialog is gone.
    QTimer::singleShot(0, &dialog, action);
    return dialog.exec();
}
} // namespace

class TestExitDialog : public QObject
{
    Q_OBJECT

private slots:
    void frameAndStartPage()
    {
        ExitDialog dialog;
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        // The window type is a value spread over several bits that other types share, so it is
        // masked out and compared as a whole. A plain bit test against Qt::Tool would also succeed
        // for an ordinary window.
        QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        auto *stack = dialog.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        QVERIFY(stack);
        // A new dialog starts on the waiting page, so a caller that wants the question has to call
        // setDialogText() before running it.
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_waiting"));
        auto *spinner = dialog.findChild<QProgressIndicator *>();
        QVERIFY(spinner);
        QCOMPARE(spinner->size(), QSize(40, 40));
    }

    void results_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        // The first column doubles as the object name of the button to click; "escape" is the one
        // value that stands for a key instead. The results are QDialog's Accepted (1) and Rejected
        // (0), so Escape counts the same as Cancel.
        QTest::newRow("OK") << "ok" << 1;
        QTest::newRow("Cancel") << "cancel" << 0;
        QTest::newRow("Escape") << "escape" << 0;
    }
    void results()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        ExitDialog dialog;
        dialog.setDialogText(QStringLiteral("Exit"), QStringLiteral("Are you sure you want to exit Zelqnet?"));
        const int got = runWith(dialog, [&] {
            QVERIFY(dialog.isVisible());
            if (how == QLatin1String("escape"))
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog.findChild<QPushButton *>(how), Qt::LeftButton);
        });
        QCOMPARE(got, result);
        QVERIFY(!dialog.isVisible());
    }

    // Each use after a Cancel shows the question page with the latest texts,
    // even when the waiting page was shown in between.
    void reopenShowsLatestTexts()
    {
        ExitDialog dialog;
        auto *stack = dialog.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        auto *spinner = dialog.findChild<QProgressIndicator *>();
        dialog.setDialogText(QStringLiteral("First"), QStringLiteral("First question"));
        QCOMPARE(runWith(dialog, [&] { dialog.findChild<QPushButton *>("cancel")->click(); }), 0);

        // This call is made while the dialog is closed: it switches the page and starts the
        // spinner without showing the window. The next setDialogText() has to undo both.
        dialog.setWaitingText(QStringLiteral("Exiting ..."));
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_waiting"));
        QVERIFY(spinner->isAnimated());
        QCOMPARE(dialog.findChild<QLabel *>("lab_waiting")->text(), QStringLiteral("Exiting ..."));

        dialog.setDialogText(QStringLiteral("Exit"), QStringLiteral("Are you sure you want to exit Zelqnet?"));
        QVERIFY(!spinner->isAnimated());
        // The texts are copied out while the dialog is up and compared after it has closed, so the
        // test judges what the user would have seen during the run and not what is left behind.
        QString shownTitle, shownText, shownPage;
        QCOMPARE(runWith(dialog,
                         [&] {
                             shownTitle = dialog.findChild<QLabel *>("label_title")->text();
                             shownText = dialog.findChild<QLabel *>("label_content")->text();
                             shownPage = stack->currentWidget()->objectName();
                             dialog.findChild<QPushButton *>("ok")->click();
                         }),
                 1);
        QCOMPARE(shownTitle, QStringLiteral("Exit"));
        QCOMPARE(shownText, QStringLiteral("Are you sure you want to exit Zelqnet?"));
        QCOMPARE(shownPage, QStringLiteral("page_first"));
    }

    // A language change puts the form's own texts back.
    void languageChangeRestoresFormTexts()
    {
        ExitDialog dialog;
        // The message differs from the form's own on purpose, so that putting the form's texts
        // back is noticeable. A caller has to set its texts again after a language change.
        dialog.setDialogText(QStringLiteral("Exit"), QStringLiteral("Leave?"));
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(&dialog, &change);
        QCOMPARE(dialog.findChild<QLabel *>("label_title")->text(), QStringLiteral("TextLabel"));
        QCOMPARE(dialog.findChild<QLabel *>("label_content")->text(),
                 QStringLiteral("Are you sure you want to exit Zelqnet?"));
    }

    void dragging_data()
    {
        QTest::addColumn<QString>("pressOn");
        QTest::addColumn<int>("pressButton");
        QTest::addColumn<int>("moveButtons");
        QTest::addColumn<QPoint>("expectedShift");
        // The pointer moves by (30, 20) in two steps, the second one with a
        // fraction that rounds half up.
        QTest::newRow("left drag on the message")
            << "label_content" << int(Qt::LeftButton) << int(Qt::LeftButton) << QPoint(30, 20);
        QTest::newRow("left drag on the title")
            << "label_title" << int(Qt::LeftButton) << int(Qt::LeftButton) << QPoint(30, 20);
        QTest::newRow("right press, moves without left")
            << "label_content" << int(Qt::RightButton) << int(Qt::RightButton) << QPoint(0, 0);
        // A push button accepts the press itself, so the dialog does not get it and no drag
        // begins. The moves that follow reach the dialog with the left button held and still must
        // not shift it.
        QTest::newRow("press on a button") << "ok" << int(Qt::LeftButton) << int(Qt::LeftButton) << QPoint(0, 0);
    }
    void dragging()
    {
        QFETCH(QString, pressOn);
        QFETCH(int, pressButton);
        QFETCH(int, moveButtons);
        QFETCH(QPoint, expectedShift);

        ExitDialog dialog;
        dialog.setDialogText(QStringLiteral("Exit"), QStringLiteral("Are you sure you want to exit Zelqnet?"));
        dialog.move(200, 150);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The starting point is read back after the window is up, because a window manager may
        // place it somewhere other than requested. The checks compare shifts for the same reason.
        const QPoint start = dialog.pos();
        auto *target = dialog.findChild<QWidget *>(pressOn);
        QVERIFY(target);
        const QPointF grab = target->mapToGlobal(target->rect().center());

        sendMouse(target, QEvent::MouseButtonPress, grab, Qt::MouseButton(pressButton), Qt::MouseButtons(pressButton));
        // The press goes to the child and the moves go to the dialog. The first move shifts the
        // window by (10, 5) and the second ends at (29.5, 19.5) from the grab point, which rounds
        // to (30, 20); cutting the fraction off would give (29, 19).
        sendMouse(&dialog, QEvent::MouseMove, grab + QPointF(10, 5), Qt::NoButton, Qt::MouseButtons(moveButtons));
        sendMouse(&dialog, QEvent::MouseMove, grab + QPointF(29.5, 19.5), Qt::NoButton, Qt::MouseButtons(moveButtons));
        QCOMPARE(dialog.pos() - start, expectedShift);

        // After the release further moves do nothing.
        sendMouse(&dialog, QEvent::MouseButtonRelease, grab + QPointF(30, 20), Qt::MouseButton(pressButton),
                  Qt::NoButton);
        const QPoint afterRelease = dialog.pos();
        // The left button is still reported as held here, so the window can stay put only because
        // the release ended the drag. Looking at the button state alone would move it.
        sendMouse(&dialog, QEvent::MouseMove, grab + QPointF(80, 80), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dialog.pos(), afterRelease);
    }

    // Each step adds the pointer's movement to wherever the window is, so a
    // position imposed in between becomes the new base.
    void dragFollowsImposedPosition()
    {
        ExitDialog dialog;
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *target = dialog.findChild<QWidget *>(QStringLiteral("label_title"));
        const QPointF grab = target->mapToGlobal(target->rect().center());
        sendMouse(target, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        // The window is moved by (200, 200) while the pointer stays where it was. The next step of
        // (5, -5) has to lead to (305, 295); a position worked out from where the window stood at
        // the press would give (105, 95) instead.
        dialog.move(300, 300);
        sendMouse(&dialog, QEvent::MouseMove, grab + QPointF(5, -5), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dialog.pos(), QPoint(305, 295));
    }
};

QTEST_MAIN(TestExitDialog)
#include "tst_exitdialog.moc"
