// Grabs the main window's pages to PNG files for a person to look at: the
// launch page half-way through its checks, the login page, the login page
// with the network-error banner, the group list and the group details.
// Usage: mainwindow_shots OUTPUT_DIR en|zh (run under Xvfb).
#include "app/platformfonts.h"
#include "testenv.h"
#include "ui/window/mainwindowform.h"

#include "core/installsettings.h"
#include "ui/dialogs/diagnosistooldialog.h"
#include "ui/window/internetdisconnectiontip.h"
#include "ui/window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

// The window's friend: the banner is built when first asked for.
class TestMainWindow
{
public:
    static InternetDisconnectionTip *banner(MainWindow &window) { return window.networkTip(); }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PlatformFonts::apply(); // the fonts the client uses
    if (argc != 3) {
        qWarning("usage: mainwindow_shots OUTPUT_DIR en|zh");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const bool chinese = qstrcmp(argv[2], "zh") == 0;
    QDir().mkpath(out);
    InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini"));
    qputenv("ZELQ_ADMINPROMPT_MODE", "cancel");
    const QString home = TestEnv::isolateDataHome(QStringLiteral("mainwindow-shots"));
    {
        QDir().mkpath(home + QStringLiteral("/Zelqnet"));
        QSettings ini(home + QStringLiteral("/Zelqnet/vpnclient.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("lanidx"), chinese ? 0 : 1);
        ini.setValue(QStringLiteral("username"), QStringLiteral("alice@example.com"));
    }

    MainWindow::Options options;
    options.startupChecks = false;
    MainWindow window(nullptr, options);
    auto *ui = window.findChild<QStackedWidget *>(QStringLiteral("launchStackedWidget"));
    const auto save = [&](const char *name) {
        QTest::qWait(300);
        const QString path = QStringLiteral("%1/%2-%3.png").arg(out, QLatin1String(name), QLatin1String(argv[2]));
        window.grab().save(path);
        qInfo("%s", qPrintable(path));
    };

    QTest::qWait(300); // the saved language is in place
    window.slot_diagnosisStateChanged(0, 0);
    window.slot_diagnosisStateChanged(1, 0);
    window.slot_diagnosisStateChanged(2, 0);
    save("launch");

    window.slot_diagnosisStateChanged(3, 0);
    window.slot_diagnosisStateChanged(4, 0);
    save("login");

    auto *tip = TestMainWindow::banner(window);
    tip->setTips(QCoreApplication::translate("MainWindow", "Network error, please check your internet!"));
    tip->showTips();
    save("banner");
    tip->hide();

    auto *login = window.findChild<QStackedWidget *>(QStringLiteral("loginStackWidget"));
    login->setCurrentIndex(0);
    window.findChild<QWidget *>(QStringLiteral("lab_fetching"))->setVisible(true);
    save("grouplist");
    auto *groups = window.findChild<QStackedWidget *>(QStringLiteral("groupStackedWidget"));
    groups->setCurrentIndex(1);
    save("groupdetail");
    Q_UNUSED(ui)
    return 0;
}
