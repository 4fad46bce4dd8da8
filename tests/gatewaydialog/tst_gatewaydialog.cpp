// The gateway dialog offscreen: its form, the one command line per switch of
// the check box and what stops it, the table menu and the status file.

#include "engine/daemonclient.h"
#include "formtestsupport.h"
#include "testenv.h"
#include "ui/dialogs/gatewaydialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {
// Builds the line the tests expect. Folder and tool name share one pair of double quotes, so a
// folder with blanks stays whole; the word follows after a blank, outside the quotes.
QString toolLine(const QString &dir, const char *word)
{
    // Passing all three strings to one arg() call fills the places in a single pass, so a folder
    // that itself held "%2" would come through unchanged.
    return QStringLiteral("\"%1/%2\" %3").arg(dir, QLatin1String(GatewayDialog::kGatewayToolName), QLatin1String(word));
}

// Asks the table for its menu at pos as a right-click would, and reports
// whether a popup opened (it is closed again at once).
bool menuOpensAt(QTableWidget *table, const QPoint &pos)
{
    // Declared before the timer and so destroyed after it: the lambda writes here by reference for
    // as long as the timer lives.
    bool opened = false;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        // Any active popup counts, whoever owns it, so no other popup may be open when this helper
        // is called. Closing it is also what ends a blocking exec().
        if (QWidget *popup = QApplication::activePopupWidget()) {
            opened = true;
            popup->close();
        }
    });
    // The timer has to run before the event is sent. A menu opened with exec() blocks inside
    // sendEvent(), and only the timer, served by the menu's own event loop, can then close it.
    probe.start();
    // An item view takes its context menu events through the viewport, so pos is in viewport
    // coordinates, without the headers. The global point is the same spot on the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, table->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(table->viewport(), &event);
    // exec() returns once the probe closed the menu; give a menu that was
    // never opened the same time to show up.
    QTest::qWait(100);
    return opened;
}
} // namespace

// Tests build a fresh dialog, reach its widgets by object name and record sig_daemonRequest with a
// spy, so renaming a widget in the form breaks them. Only the scratch folder m_dir is shared.
// Spies are created after the starting state is set, because setting the box can itself send a
// line.
class TestGatewayDialog : public QObject
{
    Q_OBJECT

    QString m_dir;

private slots:
    // Qt Test runs this once before the first test. The folder has to be one the dialog accepts,
    // so it must be absolute: unsafeFolderSendsNothing shows that a relative one sends no line at
    // all.
    void initTestCase() { m_dir = TestEnv::scratchDir(QStringLiteral("gatewaydialog")); }

    void form()
    {
        // The parent is declared first so that the dialog is destroyed first and leaves the
        // parent's child list. In the other order the parent would delete an object that lives on
        // the stack.
        QWidget parent;
        GatewayDialog dialog(&parent);
        QCOMPARE(dialog.parentWidget(), &parent);
        QCOMPARE(dialog.objectName(), QStringLiteral("GatewayDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Gateway"));
        QCOMPARE(dialog.size(), QSize(533, 290));

        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        // QVERIFY leaves the test when it fails, so the lines below never use a null table.
        QVERIFY(table);
        QCOMPARE(table->columnCount(), 1);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Subnet"));
        QCOMPARE(table->rowCount(), 6);
        // The six rows have header texts but no cell items. menuOpensOnlyOverAnItem and
        // menuActionsChangeNothing both build on these cells being empty.
        for (int row = 0; row < 6; ++row) {
            QVERIFY(table->verticalHeaderItem(row));
            QCOMPARE(table->verticalHeaderItem(row)->text(), QString::fromUtf8("新建行"));
            QVERIFY(!table->item(row, 0));
        }
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(table->isSortingEnabled());
        QVERIFY(!table->isCornerButtonEnabled());
        QVERIFY(!table->horizontalHeader()->isHidden());
        QVERIFY(table->verticalHeader()->isHidden());
        QCOMPARE(table->horizontalHeader()->minimumSectionSize(), 100);
        QCOMPARE(table->horizontalHeader()->defaultSectionSize(), 170);
        // With this policy the table emits customContextMenuRequested instead of handling the
        // event itself, which leaves the dialog to decide whether a menu opens.
        QCOMPARE(table->contextMenuPolicy(), Qt::CustomContextMenu);

        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("enable_checkBox"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Enable Gateway"));
        QCOMPARE(box->checkState(), Qt::Unchecked);

        // Searched without a name, so the menu must be a child of the table and the first one
        // found there.
        auto *menu = table->findChild<QMenu *>();
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Add"));
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Remove"));
    }

    // The dialog hands its lines straight to the daemon client.
    void connectedToDaemonClient()
    {
        // The client exists before the dialog, which is never handed a pointer to it: the dialog
        // has to make the connection on its own while it is being built.
        DaemonClient client;
        GatewayDialog dialog(nullptr);
        // disconnect() returns true only if there was such a connection to remove, which makes it
        // the proof here. The signatures are matched as text, so the slot must be spelled exactly
        // as the client declares it.
        QVERIFY(QObject::disconnect(&dialog, SIGNAL(sig_daemonRequest(QString)), &client,
                                    SLOT(slot_deamonRequest(QString))));
    }

    // Each row moves the box from one state to a different one, as setting the state it already
    // has would emit nothing.
    void switchSendsOneLine_data()
    {
        QTest::addColumn<Qt::CheckState>("from");
        QTest::addColumn<Qt::CheckState>("to");
        QTest::addColumn<QString>("word");
        QTest::newRow("checked") << Qt::Unchecked << Qt::Checked << "enable";
        QTest::newRow("unchecked") << Qt::Checked << Qt::Unchecked << "disable";
        QTest::newRow("partly checked counts as on") << Qt::Unchecked << Qt::PartiallyChecked << "enable";
    }
    void switchSendsOneLine()
    {
        QFETCH(Qt::CheckState, from);
        QFETCH(Qt::CheckState, to);
        QFETCH(QString, word);
        GatewayDialog dialog(nullptr);
        dialog.setAppDir(m_dir);
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("enable_checkBox"));
        box->setTristate(true);
        // Done before the spy exists: in the "unchecked" row this step itself turns the gateway
        // on, and that line must not be counted with the one under test.
        box->setCheckState(from);
        QSignalSpy spy(&dialog, &GatewayDialog::sig_daemonRequest);
        box->setCheckState(to);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), toolLine(m_dir, word.toLatin1().constData()));
    }

    void clickingTheBoxSwitches()
    {
        GatewayDialog dialog(nullptr);
        dialog.setAppDir(m_dir);
        // Shown so that the layout gives the box its real height, from which the click position is
        // taken.
        dialog.show();
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("enable_checkBox"));
        QSignalSpy spy(&dialog, &GatewayDialog::sig_daemonRequest);
        // A check box reacts only on its indicator or text, not on the empty rest of its width, so
        // the click goes 5 pixels from the left edge at half height.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(spy.size(), 2);
        QVERIFY(spy.at(0).at(0).toString().endsWith(QLatin1String(" enable")));
        QVERIFY(spy.at(1).at(0).toString().endsWith(QLatin1String(" disable")));
    }

    // The daemon splits the line itself: a folder with blanks stays one word.
    void folderWithBlanksStaysOneWord()
    {
        // Two blanks, in "Zelq net" and "Mac OS": without quotes the path would break into three
        // pieces.
        const QString dir = QStringLiteral("/Applications/Zelq net/Contents/Mac OS");
        GatewayDialog dialog(nullptr);
        dialog.setAppDir(dir);
        QSignalSpy spy(&dialog, &GatewayDialog::sig_daemonRequest);
        dialog.SetGatewayEnable(1);
        QCOMPARE(spy.size(), 1);
        // splitCommand() keeps quoted blanks inside a word and drops the quotes, so the first word
        // must be the bare path again.
        const QStringList words = QProcess::splitCommand(spy.at(0).at(0).toString());
        QCOMPARE(words, QStringList({dir + QLatin1Char('/') + QLatin1String(GatewayDialog::kGatewayToolName),
                                     QStringLiteral("enable")}));
    }

    // A double quote would end the quoted path early and a line break would cut the line in two,
    // so such folders are refused rather than escaped. A folder that is not absolute is refused as
    // well.
    void unsafeFolderSendsNothing_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::newRow("double quote") << QStringLiteral("/opt/x\" ; rm -rf / \"");
        QTest::newRow("line feed") << QStringLiteral("/opt/x\nkillall -9 zelqd");
        QTest::newRow("carriage return") << QStringLiteral("/opt/x\rpwn");
        QTest::newRow("relative") << QStringLiteral("bin");
    }
    void unsafeFolderSendsNothing()
    {
        QFETCH(QString, dir);
        GatewayDialog dialog(nullptr);
        dialog.setAppDir(dir);
        QSignalSpy spy(&dialog, &GatewayDialog::sig_daemonRequest);
        // Off is tried as well as on, so the refusal must hold for both words.
        dialog.SetGatewayEnable(1);
        dialog.SetGatewayEnable(0);
        QCOMPARE(spy.size(), 0);
    }

    void menuOpensOnlyOverAnItem()
    {
        GatewayDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        // Five pixels inside the top left corner of the first cell, in the viewport coordinates
        // that menuOpensAt expects.
        const QPoint firstCell(table->columnViewportPosition(0) + 5, table->rowViewportPosition(0) + 5);
        QVERIFY(!menuOpensAt(table, firstCell));

        // The probe does see a menu where the table holds an item.
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("192.168.1.0/24")));
        QVERIFY(menuOpensAt(table, QPoint(table->columnViewportPosition(0) + 5, table->rowViewportPosition(0) + 5)));
    }

    void menuActionsChangeNothing()
    {
        GatewayDialog dialog(nullptr);
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        auto *menu = table->findChild<QMenu *>();
        QSignalSpy spy(&dialog, &GatewayDialog::sig_daemonRequest);
        // Triggering an action runs whatever is connected to it without the menu being open. The
        // checks below then find the table as it was built and no line sent.
        for (QAction *action : menu->actions())
            action->trigger();
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(table->columnCount(), 1);
        QVERIFY(!table->item(0, 0));
        QCOMPARE(spy.size(), 0);
    }

    // Only a content that comes down to exactly "1" checks the box: blanks and line breaks around
    // it are ignored and everything from the first NUL on is dropped. So "10" and an empty file
    // both mean off.
    void statusFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("checked");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("1 and a line break") << QByteArray("1\n") << true;
        QTest::newRow("blanks around 1") << QByteArray("  1 \r\n") << true;
        // The size is given because a plain C string would end at the NUL: "1", the NUL and four
        // zeros make 6 bytes. The literal is split because digits right after \0 would be read as
        // part of the octal escape.
        QTest::newRow("cut at NUL") << QByteArray("1\0"
                                                  "0000",
                                                  6)
                                    << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("10") << QByteArray("10") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("NUL first") << QByteArray("\0"
                                                 "1",
                                                 2)
                                   << false;
    }
    void statusFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, checked);
        const QString dir = TestEnv::scratchDir(QStringLiteral("gatewaystatus"));
        // The status file's name is joined to the folder with a backslash.
        QFile file(dir + QLatin1Char('\\') + QLatin1String(GatewayDialog::kGatewayStatusName));
        // Opening with WriteOnly empties the file, so nothing from the row before remains. Where a
        // backslash is no separator, the file lies beside the folder, with the backslash as part
        // of its name.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed before the dialog reads it, so that the buffered bytes have reached the file.
        file.close();

        GatewayDialog dialog(nullptr);
        dialog.setAppDir(dir);
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("enable_checkBox"));
        // Start from the other state, so that the file is seen to act.
        box->setChecked(!checked);
        // Created only now, since the switch to the starting state sends a line of its own.
        QSignalSpy spy(&dialog, &GatewayDialog::sig_daemonRequest);
        dialog.GetICSStatus();
        QCOMPARE(box->isChecked(), checked);
        // Mirroring the file is a switch like any other.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), toolLine(dir, checked ? "enable" : "disable"));
    }

    // Both states are tried, because a missing file must not be taken for "off". An empty file is
    // different: statusFile shows that it unchecks the box.
    void missingStatusFileChangesNothing_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::newRow("unchecked") << false;
        QTest::newRow("checked") << true;
    }
    void missingStatusFileChangesNothing()
    {
        QFETCH(bool, checked);
        const QString dir = TestEnv::scratchDir(QStringLiteral("gatewaynostatus"));
        // A file under the plain name is not the status file.
        QFile plain(dir + QLatin1Char('/') + QLatin1String(GatewayDialog::kGatewayStatusName));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        // The decoy holds the opposite of the box's state, so reading it by mistake would flip the
        // box and send a line.
        plain.write(checked ? "0" : "1");
        plain.close();

        GatewayDialog dialog(nullptr);
        dialog.setAppDir(dir);
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("enable_checkBox"));
        box->setChecked(checked);
        QSignalSpy spy(&dialog, &GatewayDialog::sig_daemonRequest);
        dialog.GetICSStatus();
        QCOMPARE(box->isChecked(), checked);
        QCOMPARE(spy.size(), 0);
    }

    void screenshot()
    {
        // Without a wish for screenshots the test is reported as skipped, not as failed.
        if (!FormTest::screenshotsWanted())
            QSKIP("ZELQ_SCREENSHOT_DIR names no folder");
        GatewayDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(FormTest::saveScreenshot(dialog, QStringLiteral("gatewaydialog")));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below it
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestGatewayDialog)
#include "tst_gatewaydialog.moc"
