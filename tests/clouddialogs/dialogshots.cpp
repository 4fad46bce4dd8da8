// Not a test: opens each of the dialogs and overlays as a person would see
// them, filled from the local test cloud, and writes a screenshot of each
// into the folder given as the first argument, in Chinese when the second is
// "zh". Run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1440x900x24" tests-bin/dialogshots <folder> [zh]

#include "app/platformfonts.h"
#include "cloud/qhttpclient.h"
#include "dialogcloud.h"
#include "ui/dialogs/addzelqdialog.h"
#include "ui/dialogs/exitdialog.h"
#include "ui/widgets/networkspeedchartwidget.h"
#include "ui/widgets/qprogressindicator.h"
#include "ui/dialogs/recentlylogindialog.h"
#include "ui/dialogs/resetipdialog.h"
#include "ui/dialogs/waitingdialog.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace {
QString g_dir;
// Failed saves and waits that ran out are counted here instead of ending the run, so one bad
// picture does not cost the later ones.
int g_failures = 0;

void shoot(QWidget *w, const QString &name)
{
    // Waits with the event loop running, so pending layout, painting and timers are handled before
    // the grab.
    QTest::qWait(300);
    const QString path = g_dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
    } else {
        std::printf("%s\n", qPrintable(path));
    }
}

// Polls done while events are processed, for up to 30 seconds; false means the condition never
// came true in that time.
bool waitFor(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 30000);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    PlatformFonts::apply(); // the fonts the client uses
    g_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Saving a picture does not create missing folders, so the target must exist before the first
    // shoot().
    QDir().mkpath(g_dir);
    QTranslator chinese;
    // The translation is loaded only for "zh"; if loading fails, nothing is installed and the
    // texts stay in the source language.
    if (argc > 2 && qstrcmp(argv[2], "zh") == 0 && chinese.load(QStringLiteral(":/Zelq_zh_CN.qm")))
        QCoreApplication::installTranslator(&chinese);

    // Declared after app, so the cloud and its client objects are destroyed while the application
    // object still exists.
    DialogCloud env(QStringLiteral("dialogshots"));
    QString error;
    if (!env.start(&error)) {
        std::fprintf(stderr, "test cloud: %s\n", qPrintable(error));
        return 1;
    }

    {
        ExitDialog dialog;
        dialog.setDialogText(QCoreApplication::translate("MainWindow", "Exit"),
                             QCoreApplication::translate("MainWindow", "Are you sure you want to exit Zelqnet?"));
        dialog.show();
        shoot(&dialog, QStringLiteral("exitdialog"));
        // The same open dialog is switched to its waiting state, so the second picture shows the
        // change and not a fresh dialog.
        dialog.setWaitingText(QCoreApplication::translate("MainWindow", "Exiting Zelqnet ..."));
        shoot(&dialog, QStringLiteral("exitdialog-waiting"));
    }
    {
        // The overlay in a window of the main window's size.
        QWidget window;
        window.setFixedSize(780, 520);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(120, 90, 150));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.show();
        WaitingDialog overlay(&window);
        overlay.setWaitingText(QCoreApplication::translate("MainWindow", "Starting network engine, syncing data..."));
        overlay.showDialog(false);
        // Grabs the window and not the overlay, so the picture has the window's full extent and
        // its coloured background.
        shoot(&window, QStringLiteral("waitingdialog"));
        overlay.setWaitingText(QStringLiteral("Loading cloud data, please wait... this text is long enough to wrap"));
        overlay.showDialog(false);
        shoot(&window, QStringLiteral("waitingdialog-long"));
    }
    {
        // The chart at the size of the main window's speed panel.
        QWidget panel;
        panel.setMinimumSize(310, 130);
        panel.setMaximumHeight(140);
        panel.resize(310, 135);
        auto *layout = new QVBoxLayout(&panel);
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *chart = new NetworkSpeedChartWidget(&panel);
        layout->addWidget(chart);
        panel.show();
        // The first series is a sine between 5 and 75, the second runs from 10 to 34 in steps of 7
        // that wrap at 25. Sample 25 adds a spike: int(40 + 35 * sin(6.25)) is 38, plus 60 gives
        // 98, with 10 for the second value. Dividing by 4.0 keeps the curve smooth where an
        // integer division would make steps.
        for (int i = 0; i < 40; ++i)
            chart->slot_ReceiveData(int(40 + 35 * std::sin(i / 4.0)) + (i == 25 ? 60 : 0), 10 + (i * 7) % 25);
        shoot(&panel, QStringLiteral("speedchart"));
        QCursor::setPos(chart->mapToGlobal(QPoint(150, 70)));
        // The hover slot is called directly, so the picture does not depend on a mouse event
        // hitting a data point.
        chart->slotPointHoverd(QPointF(150, 72.6), true);
        shoot(&panel, QStringLiteral("speedchart-hover"));
    }
    {
        // A slow cloud, to see the spinner turning over the list.
        env.cloud().addRule(TestCloudRule::delay(QStringLiteral("/zelq/api/v2/loginlog/owner/get_list"), 1500));
        // Created only after the rule is in place, so a list request sent on opening already meets
        // the delay.
        RecentlyLoginDialog dialog;
        dialog.show();
        auto *spinner = dialog.findChild<QProgressIndicator *>();
        QTest::qWait(200);
        shoot(&dialog, QStringLiteral("recentlylogin-waiting"));
        // A stopped spinner marks the end of loading. If it never stops, the failure is counted
        // and the picture is still taken.
        if (!waitFor([&] { return !spinner->isAnimated(); }))
            ++g_failures;
        shoot(&dialog, QStringLiteral("recentlylogin"));
    }
    {
        AddZelqDialog dialog;
        dialog.show();
        // Three characters are below the dialog's minimum of six, so the click brings up the
        // refusal at once and no answer has to be awaited.
        dialog.findChild<QLineEdit *>(QStringLiteral("edt_name"))->setText(QStringLiteral("lab"));
        dialog.findChild<QPushButton *>(QStringLiteral("btn_ok"))->click();
        shoot(&dialog, QStringLiteral("addzelq-refused"));
    }
    {
        ResetIpDialog dialog;
        // The null receiver and slot match every connection of this signal, so whatever was
        // attached up to here no longer receives it.
        QObject::disconnect(&dialog, &ResetIpDialog::sig_zelqRequst, nullptr, nullptr);
        dialog.setIpMac(QStringLiteral("10.26.0.2"), DialogCloud::kMac);
        dialog.show();
        shoot(&dialog, QStringLiteral("resetip"));
        dialog.findChild<QLineEdit *>(QStringLiteral("edit_ip"))->setText(QStringLiteral("10.26.0.3"));
        dialog.findChild<QPushButton *>(QStringLiteral("btn_ok"))->click();
        // This label hides the error string declared earlier in main(). Its text is waited for,
        // since it need not be there right after the click.
        auto *error = dialog.findChild<QLabel *>(QStringLiteral("lab_error"));
        if (!waitFor([&] { return !error->text().isEmpty(); }))
            ++g_failures;
        shoot(&dialog, QStringLiteral("resetip-in-use"));
    }
    // Zero only if every picture was saved and both waits ended in time.
    return g_failures == 0 ? 0 : 1;
}
