// The invite dialog's form (which does nothing) and the scanning panel: its
// layout, start and stop, the language change and the translation request.

#include "ui/dialogs/invitefriendsdialog.h"
#include "ui/widgets/qprogressindicator.h"
#include "ui/widgets/waittingpanel.h"

#include "formtestsupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Each test builds its own dialog or panel on the stack without a parent, so no state passes from
// one test to the next. The slots ending in _data supply the rows for the slot of the same name
// without that ending, which then runs once per row.
class TestInvitePanel : public QObject
{
    Q_OBJECT

private slots:
    void inviteForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("frm_bkg") << "frm_bkg" << QRect(0, 0, 400, 300) << QString();
        QTest::newRow("frame") << "frame" << QRect(30, 70, 341, 131) << QString();
        QTest::newRow("btn_close") << "btn_close" << QRect(230, 248, 80, 25) << "Close";
        QTest::newRow("btn_ok") << "btn_ok" << QRect(100, 248, 80, 25) << "Ok";
        // The text column is read for buttons and labels only. A null QString() compares equal to
        // "", so either form would do for an empty label.
        QTest::newRow("lab_error") << "lab_error" << QRect(30, 202, 321, 20) << "";
        QTest::newRow("lab_head") << "lab_head" << QRect(40, 30, 321, 21) << "Invite Friends";
        QTest::newRow("fr_indicator_create") << "fr_indicator_create" << QRect(170, 200, 41, 41) << QString();
    }
    void inviteForm()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        InviteFriendsDialog dialog(nullptr);
        QCOMPARE(dialog.objectName(), QStringLiteral("InviteFriendsDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
        QCOMPARE(dialog.size(), QSize(400, 300));
        // Looked up as a plain QWidget so that one row format serves frames, buttons and labels.
        // The geometry is relative to the widget's parent, so a row also depends on which widget
        // it sits in.
        auto *widget = dialog.findChild<QWidget *>(name);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), geometry);
        if (auto *button = qobject_cast<QPushButton *>(widget)) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            QCOMPARE(label->text(), text);
        }
    }

    void inviteStyles()
    {
        InviteFriendsDialog dialog(nullptr);
        QCOMPARE(dialog.findChild<QFrame *>(QStringLiteral("frm_bkg"))->styleSheet(),
                 QStringLiteral("QFrame#frm_bkg{\nborder-image: url(:/bg_plugin_page.png);}"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lab_error"))->styleSheet(), QStringLiteral("color:red;"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lab_head"))->alignment(), Qt::AlignCenter);
        // children() counts every QObject child, a layout included, so the frame must be
        // completely empty.
        QVERIFY(dialog.findChild<QFrame *>(QStringLiteral("fr_indicator_create"))->children().isEmpty());
    }

    void backgroundPanel()
    {
        InviteFriendsDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(FormTest::showsBackgroundPanel(dialog));
    }

    void inviteButtonsDoNothing()
    {
        InviteFriendsDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // accept() and reject() both end in finished(), so this one spy covers either way of
        // closing. It has to exist before the clicks, as it records only what is emitted later.
        QSignalSpy finished(&dialog, &QDialog::finished);
        for (const char *name : {"btn_ok", "btn_close"})
            QTest::mouseClick(dialog.findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QCOMPARE(finished.size(), 0);
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("lab_error"))->text().isEmpty());
    }

    void panelLayout()
    {
        WaittingPanel panel(nullptr);
        panel.resize(400, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QProgressIndicator *indicator = panel.indicator();
        QCOMPARE(indicator->parentWidget(), &panel);
        QCOMPARE(indicator->size(), QSize(70, 70));
        QCOMPARE(indicator->animationDelay(), 100);
        QVERIFY(!indicator->isAnimated());
        QCOMPARE(panel.label()->text(), QStringLiteral("Scanning. Please wait..."));
        // Both centred in the panel, the indicator above the text.
        QVERIFY(qAbs(indicator->geometry().center().x() - 200) <= 1);
        // The tolerance covers integer rounding: a widget 70 wide at x 165 spans 165 to 234, and
        // QRect::center() gives 199, one short of 200.
        QVERIFY(qAbs(panel.label()->geometry().center().x() - 200) <= 1);
        QVERIFY(indicator->geometry().bottom() < panel.label()->geometry().top());
        const int top = indicator->geometry().top();
        // QRect::bottom() is the last row inside the rectangle, hence the 1 taken from the height.
        // In a panel 300 high, a label whose last row is 209 leaves 299 - 209 = 90 free rows,
        // which balances an indicator whose top is 90.
        const int bottom = panel.height() - 1 - panel.label()->geometry().bottom();
        QVERIFY2(qAbs(top - bottom) <= 2, qPrintable(QStringLiteral("%1 %2").arg(top).arg(bottom)));
    }

    void startAndStop()
    {
        WaittingPanel panel(nullptr);
        // The panel is never shown here, so the animation state has to follow from start() and
        // stop() alone.
        panel.start();
        QVERIFY(panel.indicator()->isAnimated());
        // A second start leaves it turning (it does not restart it from 0).
        panel.start();
        QVERIFY(panel.indicator()->isAnimated());
        panel.stop();
        QVERIFY(!panel.indicator()->isAnimated());
        panel.stop();
        // Stopping twice must be harmless, and must not keep a later start from working.
        QVERIFY(!panel.indicator()->isAnimated());
        panel.start();
        QVERIFY(panel.indicator()->isAnimated());
    }

    void languageChangeResetsText()
    {
        WaittingPanel panel(nullptr);
        // Another text is put in first; otherwise the last check could pass on the text the
        // constructor left. The test installs no translator, so the English text is expected back.
        panel.label()->setText(QStringLiteral("something else"));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&panel, &change);
        QCOMPARE(panel.label()->text(), QStringLiteral("Scanning. Please wait..."));
    }

    void translateText_data()
    {
        QTest::addColumn<int>("receiver"); // 0 none, 1 leaves it empty, 2 answers
        QTest::addColumn<QString>("expected");
        QTest::newRow("no receiver") << 0 << "default";
        QTest::newRow("empty answer") << 1 << "default";
        QTest::newRow("answer") << 2 << "answer 7";
    }
    void translateText()
    {
        QFETCH(int, receiver);
        QFETCH(QString, expected);
        WaittingPanel panel(nullptr);
        // Stays -1 if the signal reaches nobody, which tells "not asked" from the index 7 used
        // below.
        int asked = -1;
        if (receiver > 0) {
            // The overload with a QString pointer is the signal; the one called below returns the
            // text. The lambda writes through that pointer, so it must run directly, before the
            // emission returns. The connection ends with the panel, so rows do not pile up
            // receivers.
            connect(
                &panel, qOverload<int, QString *>(&WaittingPanel::translateText), this,
                [&](int idx, QString *text) {
                    asked = idx;
                    if (receiver == 2)
                        *text = QStringLiteral("answer %1").arg(idx);
                },
                Qt::DirectConnection);
        }
        // With receiver 1 the lambda runs and asked becomes 7, yet the default comes back because
        // the text stayed empty. With receiver 2 the same index gives "answer 7".
        QCOMPARE(panel.translateText(7, QStringLiteral("default")), expected);
        QCOMPARE(asked, receiver > 0 ? 7 : -1);
    }

    void screenshot()
    {
        if (!FormTest::screenshotsWanted())
            QSKIP("ZELQ_SCREENSHOT_DIR names no folder");
        InviteFriendsDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(FormTest::saveScreenshot(dialog, QStringLiteral("invitefriendsdialog")));
        WaittingPanel panel(nullptr);
        panel.resize(300, 200);
        panel.show();
        panel.start();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Gives the indicator time to move on a few steps before the picture is taken.
        QTest::qWait(300);
        QVERIFY(FormTest::saveScreenshot(panel, QStringLiteral("waittingpanel")));
    }
};

QTEST_MAIN(TestInvitePanel)
#include "tst_invitepanel.moc"
