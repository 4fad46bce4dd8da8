// Screenshots for a person to look at, under Xvfb: the main window on its
// group list page with the account menu open, and the about box opened from
// that menu. mainwindowcommands_shots OUTPUT_DIR [zh]
#include "app/platformfonts.h"
#include "testenv.h"
#include "ui/window/mainwindowform.h"

#include "ui/dialogs/aboutdialog.h"
#include "ui/dialogs/diagnosistooldialog.h"
#include "ui/window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>

#include <unistd.h>

// Drives a real main window by timers and saves PNG pictures of it. The language is stored and the
// pages are chosen first; then the menu button is clicked at 300 ms, the menu is pictured and
// About chosen at 800, the dialog is pictured at 1800 and the process ends at 2500. Each step
// relies on the one before having finished in its gap, so delays must keep this order.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    PlatformFonts::apply(); // the fonts the client uses
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QString data = TestEnv::isolateDataHome(QStringLiteral("mainwindowcommands-shots"));
    QDir().mkpath(data + QStringLiteral("/Zelqnet"));
    {
        // The inner scope destroys the QSettings, which writes the file out before the window is
        // built.
        QSettings ini(data + QStringLiteral("/Zelqnet/vpnclient.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("lanidx"), argc > 2 && qstrcmp(argv[2], "zh") == 0 ? 0 : 1);
    }
    qputenv("ZELQ_ADMINPROMPT_MODE", "cancel");
    DiagnosisToolDialog::setExitHandler([](int) {});

    MainWindow::Options options;
    options.startupChecks = false;
    options.programFolder = TestEnv::binDir();
    MainWindow window(nullptr, options);
    auto *ui = window.findChild<QStackedWidget *>(QStringLiteral("launchStackedWidget"));
    ui->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("mainPage")));
    window.findChild<QStackedWidget *>(QStringLiteral("loginStackWidget"))
        ->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("groupListPage")));
    auto *menuButton = window.findChild<QPushButton *>(QStringLiteral("btn_menu"));
    menuButton->setText(QStringLiteral("demo"));
    window.move(100, 100);

    // With the menu open: the window and the menu painted into one picture.
    QTimer::singleShot(800, [&]() {
        QMenu *menu = menuButton->findChild<QMenu *>();
        // Window id 0 grabs the whole screen, so a popup menu outside the window's own surface is
        // included.
        QImage shot = window.screen()->grabWindow(0).toImage();
        // Without a usable screen grab, the window and menu are painted by hand instead.
        if (shot.isNull() || shot.width() < 10) {
            shot = QImage(window.size(), QImage::Format_ARGB32);
            QPainter p(&shot);
            window.render(&p);
            // The menu's global position becomes a window one: with the window's contents starting
            // at (100, 100), a menu at (400, 150) is painted at (300, 50).
            if (menu)
                menu->render(&p, window.mapFromGlobal(menu->pos()));
        }
        shot.save(out + QStringLiteral("/account-menu.png"));
        if (menu) {
            // Choose About from it.
            for (QAction *a : menu->actions())
                if (a->data().toInt() == 1 && !a->isSeparator()) {
                    menu->setActiveAction(a);
                    // Queued so that the menu closes first; a direct trigger could open the modal
                    // About box before close() is reached.
                    QTimer::singleShot(0, a, &QAction::trigger);
                    menu->close();
                }
        }
    });
    QTimer::singleShot(1800, [&]() {
        // Null when no modal dialog is open, and then neither About picture is written.
        if (auto *about = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            window.screen()->grabWindow(0).save(out + QStringLiteral("/about-from-menu.png"));
            about->grab().save(out + QStringLiteral("/about-dialog.png"));
            about->reject();
        }
    });
    // _exit ends the process with status 0 at once, without running destructors, so exec() does
    // not return by this road.
    QTimer::singleShot(2500, &app, []() { ::_exit(0); });
    QTimer::singleShot(300, menuButton, &QPushButton::click);
    return app.exec();
}
