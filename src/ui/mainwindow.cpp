/*
 * Builds the client's main window, wires it to the services behind it and controls how a session
 * ends. The constructor puts the engine controller on a thread of its own, creates the HTTP and
 * cloud clients and the dialogs, and starts the diagnosis thread, whose reports lead from the
 * launch page to the login page. Work for the engine leaves as sig_zelqRequst and comes back
 * through slot_tinc_data_return. Signing out and quitting share that path: both ask for "stop" and
 * wait for the report, with a watchdog behind the quit. Menu commands and table actions go to
 * small helper classes.
 */
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "engine/daemonclient.h"
#include "engine/diagnosistool.h"
#include "engine/engineconfigwriter.h"
#include "engine/quitwatchdog.h"
#include "engine/zelqcontrol.h"
#include "toplogygraphdialog.h"
#include "ui/aboutdialog.h"
#include "ui/addzelqdialog.h"
#include "ui/appmenuhandler.h"
#include "ui/devicetableactions.h"
#include "ui/diagnosistooldialog.h"
#include "ui/enginereports.h"
#include "ui/exitdialog.h"
#include "ui/gatewaydialog.h"
#include "ui/groupusertable.h"
#include "ui/internetdisconnectiontip.h"
#include "ui/menutables.h"
#include "ui/modelitem.h"
#include "ui/networkspeedchartwidget.h"
#include "ui/preferencesdialog.h"
#include "ui/qprogressindicator.h"
#include "ui/recentlylogindialog.h"
#include "ui/resetipdialog.h"
#include "ui/updatedialog.h"
#include "ui/waitingdialog.h"
#include "ui/webconsolelinks.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

const char MainWindow::kAppVersion[] = "1.1.0.14";

namespace {

// One slot for the whole process, created on first use and returned by reference so that
// setExitFunction() can assign to it. While it is empty, finishQuit() ends the process itself.
MainWindow::ExitFunction &exitFunction()
{
    static MainWindow::ExitFunction function;
    return function;
}

// The frame owns the spinner, so it goes with the form and the destructor has no delete for it.
QProgressIndicator *spinnerIn(QWidget *frame, int side)
{
    auto *spinner = new QProgressIndicator(frame);
    spinner->setFixedSize(side, side);
    return spinner;
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : MainWindow(parent, Options()) {}

// Order matters here: widgets and menus first, then the services, then the dialogs that use them,
// and the diagnosis thread last, so that its first report finds the pages, the dialogs and the
// recheck timer in place. With startupChecks off the thread is not started here and the launch
// page stays.
MainWindow::MainWindow(QWidget *parent, const Options &options) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    // CustomizeWindowHint switches off the default title bar hints, so just the listed ones
    // remain: a title, minimise and close, but no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    // The window filters its own events too, which is how eventFilter() gets to see drags on its
    // background and the language change.
    installEventFilter(this);

    ui->groupStackedWidget->setCurrentWidget(ui->groupPage);
    ui->btn_return->hide();
    slot_ReloadQss();
    ui->lab_version->setText(QStringLiteral("%1").arg(QLatin1String(kAppVersion)));

    ui->launchStackedWidget->setCurrentWidget(ui->launchPage);
    ui->loginStackWidget->setCurrentWidget(ui->loginPage);
    ui->btn_login->setFocus();
    ui->btn_login->setDefault(true);

    groupGrid = new QGridLayout(ui->scrollAreaContent);
    groupGrid->setSpacing(10);

    initTray();
    showMenu();
    initTableMenu();

    // The services, in the order in which each picks up the ones before it.
    config = new ClientConfig(QString());
    daemonClient = new DaemonClient();

    zelqControl = new ZelqControl();
    zelqControl->setTimings(options.engineTimings);
    if (!options.programFolder.isEmpty())
        zelqControl->setApplicationDir(options.programFolder);
    zelqThread = new QThread();
    zelqThread->setObjectName(QStringLiteral("ZelqControl"));
    // From here on, slots reached by a queued signal run on zelqThread, while direct calls such as
    // getZelqConfigPath() still run on the caller's thread. An object with a parent cannot be
    // moved, so the controller is created without one.
    zelqControl->moveToThread(zelqThread);
    // Both objects delete themselves once the thread has finished, so the destructor just stops
    // the thread and has no delete for either.
    connect(zelqThread, SIGNAL(finished()), zelqThread, SLOT(deleteLater()));
    connect(zelqThread, SIGNAL(finished()), zelqControl, SLOT(deleteLater()));
    // Sender and receiver live in different threads, so replies are queued and the slot runs on
    // the window's thread, where it may touch widgets. Requests cross the other way by the
    // connection below.
    connect(zelqControl, SIGNAL(sig_tinc_data_return(QString, QVariant)), this,
            SLOT(slot_tinc_data_return(QString, QVariant)));
    connect(this, SIGNAL(sig_zelqRequst(QString, QVariant)), zelqControl, SLOT(slot_zelqRequest(QString, QVariant)));
    zelqThread->start(QThread::InheritPriority);

    httpClient = new QHttpClient();
    cloudApi = new CloudApi();
    connect(httpClient, SIGNAL(finished(const QString &, bool, const QString &)), this,
            SLOT(slot_postResult(const QString &, bool, const QString &)));

    updateDialog = new UpdateDialog(this);
    connect(updateDialog, SIGNAL(sig_updateVersion(bool)), this, SLOT(slot_checkUpdate(bool)));
    aboutDialog = new AboutDialog(this);
    preferencesDialog = new PreferencesDialog(this);
    diagnosisDialog = new DiagnosisToolDialog(this);
    gatewayDialog = new GatewayDialog(this);

    // The firewall and the cloud are checked by the diagnosis tool itself;
    // the launch page needs only the machine's own state.
    diagnosisTool = new DiagnosisTool();
    diagnosisTool->setSkipCheckStep({DIAGNOSIS_FIREWALL, DIAGNOSIS_SERVICE});
    diagnosisTool->setStepPause(options.diagnosisStepPauseMs);
    if (!options.programFolder.isEmpty())
        diagnosisTool->setProgramFolder(options.programFolder);
    connect(diagnosisTool, SIGNAL(sig_diagnosis_stateChanged(int, int)), this,
            SLOT(slot_diagnosisStateChanged(int, int)));

    // The key folder and the key generator both come from zelqControl, so this cannot move above
    // its creation. Without force, a complete pair of key files is kept.
    generateKeys(false);

    const QString storedId = config->getConfig(QStringLiteral("client_id")).toString();
    // An id is kept when it contains "mac" and is longer than the four characters of "mac/":
    // "mac/" alone is replaced, while "mac/1", with five, stays. A new id is stored at once, so
    // the next start finds the same one.
    if (storedId.contains(QLatin1String("mac")) && storedId.length() > QStringLiteral("%1/").arg("mac").length()) {
        clientId = storedId;
    } else {
        clientId = QUtils::generateClientID(0);
        config->setConfig(QStringLiteral("client_id"), clientId);
    }

    loginSpinner = spinnerIn(ui->fr_indicator_login, 30);
    groupListSpinner = spinnerIn(ui->fr_indicator_group, 30);
    connectSpinner = spinnerIn(ui->fr_indicator_connect, 30);
    statusSpinner = spinnerIn(ui->fr_indicator_status, 25);
    tableSpinnerHolder = new QWidget(ui->frm_remoteNetwork);
    tableSpinner = spinnerIn(tableSpinnerHolder, 25);

    ui->btn_cloudConsole->setIcon(QIcon(QStringLiteral(":/cloud_purple.png")));
    ui->btn_cloudConsole->setIconSize(QSize(26, 26));

    topologyDialog = nullptr;
    connectTries = 0;
    // State 2 is the "Connecting ..." state of setConnectionTexts(). As it is not 0, a sign-out
    // from this starting state still sends the offline heartbeat.
    connectionState = 2;
    disconnectFlag = true;

    // Created without a parent, unlike the traffic timer below, so the destructor has to delete
    // it.
    connectCheckTimer = new QTimer();
    connect(connectCheckTimer, SIGNAL(timeout()), this, SLOT(slot_checkConnect()));

    ui->edit_user->setText(config->getConfig(QStringLiteral("username")).toString());
    QString password;
    // The stored password is read and decrypted just for a flag of 1. With another value, or none,
    // the field stays empty and the box unticked.
    if (config->getConfig(QStringLiteral("remember_password")).toInt() == 1) {
        password = ZelqControl::decrypt_password(config->getConfig(QStringLiteral("password")).toString());
        ui->ckb_remember_pwd->setChecked(true);
    } else {
        ui->ckb_remember_pwd->setChecked(false);
    }
    ui->edit_password->setText(password);

    ui->lab_forgotpwd->hide();
    ui->but_update->hide();
    ui->lab_emptyTip->hide();

    trafficTimer = new QTimer(this);
    connect(trafficTimer, SIGNAL(timeout()), this, SLOT(slot_getTrafficInfo()));

    speedChart = new NetworkSpeedChartWidget(ui->w_speed);
    connect(this, SIGNAL(sig_network_speed_data(int, int)), speedChart, SLOT(slot_ReceiveData(int, int)));
    ui->vlayout_speed->addWidget(speedChart);

    AppMenuHandler::installAppMenu();

    // The system's title bar serves instead of the form's own.
    ui->min->hide();
    ui->close->hide();
    ui->frame_top->hide();

    // Connected before startDaemon(), so that a connection reported while the daemon is being
    // started is not missed.
    connect(this, SIGNAL(sig_daemonRequest(const QString &)), daemonClient, SLOT(slot_deamonRequest(const QString &)));
    connect(daemonClient, SIGNAL(sig_deamonConnected()), this, SLOT(slot_daemonConnected()));
    daemonClient->startDaemon();

    dragging = false;
    quitting = false;
    signingOut = false;
    memberCount = 0;

    // The constructor shows the window itself; a caller need not call show().
    showNormal();
    raise();
    activateWindow();

    ui->btn_nodeGraph->show();

    exitDialog = new ExitDialog(this);
    // The overlay is a plain child widget, and Qt shows such children together with their parent.
    // Created after showNormal(), under a parent that is already visible, it stays hidden until
    // showDialog() or exec() is called.
    waitingDialog = new WaitingDialog(this);
    networkTip = new InternetDisconnectionTip(this);

    // These four share the window's eventFilter(), which tells them apart by the watched object.
    ui->btn_groupMembers->installEventFilter(this);
    ui->btn_online_tag->installEventFilter(this);
    ui->btn_offline_tag->installEventFilter(this);
    ui->lab_create_user->installEventFilter(this);

    // A quit whose "stop" report never comes still ends the client.
    watchdog = new QuitWatchdog(this);
    connect(watchdog, &QuitWatchdog::expired, this, &MainWindow::slot_quitWatchdogExpired);
    GroupUserTable::init(ui->userTable);

    // Polls the diagnosis dialog while the launch page is held up by failed checks. It is set up
    // here but started by slot_diagnosisStateChanged().
    launchRecheckTimer = new QTimer(this);
    launchRecheckTimer->setInterval(500);
    connect(launchRecheckTimer, &QTimer::timeout, this, &MainWindow::checkLaunchAgain);

    if (options.startupChecks)
        diagnosisTool->start(QThread::InheritPriority);

    QTLOG_INFO(QStringLiteral("Zelqnet version:%1").arg(QLatin1String(kAppVersion)));
}

MainWindow::~MainWindow()
{
    // The quit paths end the process without coming here; this runs when the
    // window goes away with the process still alive (tests, a normal return
    // of the event loop). Every thread that may still use a service is
    // stopped first, and the settings store, which all of them read, goes
    // last.
    connectCheckTimer->stop();
    delete connectCheckTimer;
    connectCheckTimer = nullptr;
    launchRecheckTimer->stop();

    if (diagnosisTool) {
        // A run still under way must not hand the controller new work.
        diagnosisTool->disconnect();
        // Waits without a time limit, so closing the window can take as long as the step in
        // progress.
        diagnosisTool->wait();
    }
    // The diagnosis dialog's own runs use the controller and the HTTP client
    // too; the dialog waits for them as it goes.
    delete diagnosisDialog;
    // Set to null so that the second delete further down does nothing.
    diagnosisDialog = nullptr;
    if (zelqThread) {
        // No engine reply may reach a window that is going away. quit() lets the slot in progress
        // finish before the thread's event loop ends, and wait() blocks until it has.
        disconnect(zelqControl, nullptr, this, nullptr);
        zelqThread->quit();
        zelqThread->wait();
    }

    // The HTTP client stops and waits for its own thread as it goes.
    delete httpClient;
    delete cloudApi;
    delete daemonClient;
    delete diagnosisTool;
    // These dialogs are children of the window. Deleting one here takes it off the parent's list
    // of children, so Qt does not delete it a second time; the gateway dialog is left to that
    // list.
    delete updateDialog;
    delete preferencesDialog;
    delete aboutDialog;
    delete diagnosisDialog;
    delete exitDialog;
    delete waitingDialog;
    delete networkTip;
    // Null if the map was never opened, which delete accepts.
    delete topologyDialog;
    delete ui;
    delete config;
}

// On a timer that is already running, the new interval also restarts the current wait.
void MainWindow::setLaunchRecheckInterval(int ms)
{
    launchRecheckTimer->setInterval(ms);
}

// If the resource cannot be opened, the window keeps the style sheet it has.
void MainWindow::slot_ReloadQss()
{
    QFile file(QStringLiteral(":/qss/MainUi.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    // The text ends at the first NUL byte, if there is one: for "a{}" followed by NUL and more
    // bytes, indexOf gives 3 and three bytes are kept. Otherwise the rest would be handed to the
    // style sheet parser as well.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    setStyleSheet(QString::fromUtf8(bytes));
    file.close();
}

void MainWindow::initTray()
{
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setIcon(QIcon(QStringLiteral(":/tray_logo.ico")));
    trayIcon->setToolTip(tr("Zelqnet"));

    trayMenu = new QMenu(this);
    // The whole set of actions is kept beside the single pointers, because retranslateUi()
    // rewrites the texts from it.
    trayActs = MenuTables::build(trayMenu, MenuTables::trayMenu());
    trayActAbout = trayActs.value(MenuTables::About);
    trayActCheckUpdate = trayActs.value(MenuTables::CheckForUpdates);
    trayActPreferences = trayActs.value(MenuTables::Preferences);
    trayActLogout = trayActs.value(MenuTables::Logout);
    trayActQuit = trayActs.value(MenuTables::Quit);

    connect(trayMenu, SIGNAL(triggered(QAction *)), this, SLOT(slot_actionTrigged(QAction *)));
    trayIcon->setContextMenu(trayMenu);
    connect(trayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
            SLOT(onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason)));
    // Without a tray host (a desktop without a status bar) there is nothing
    // to show it in; the window's own menu still offers every command.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        trayIcon->setVisible(true);
}

// Builds the account menu but does not open it; on_btn_menu_clicked() does that. Its commands
// arrive in the same slot as those of the tray menu.
void MainWindow::showMenu()
{
    mainMenu = new QMenu(ui->btn_menu);
    menuActs = MenuTables::build(mainMenu, MenuTables::accountMenu());
    actAbout = menuActs.value(MenuTables::About);
    actCheckUpdate = menuActs.value(MenuTables::CheckForUpdates);
    actMyDevices = menuActs.value(MenuTables::MyDevices);
    actPreferences = menuActs.value(MenuTables::Preferences);
    actDiagnosis = menuActs.value(MenuTables::DiagnosisTool);
    actGateway = menuActs.value(MenuTables::Gateway);
    actRecentLogins = menuActs.value(MenuTables::RecentlyLoggedIn);
    actLogout = menuActs.value(MenuTables::Logout);
    actQuit = menuActs.value(MenuTables::Quit);
    connect(mainMenu, SIGNAL(triggered(QAction *)), this, SLOT(slot_actionTrigged(QAction *)));
    connect(mainMenu, SIGNAL(hovered(QAction *)), this, SLOT(slot_actionHovered(QAction *)));
}

// Called by eventFilter() when the window's language changes. The menus are built from tables and
// not from the form, so their texts are renewed separately.
void MainWindow::retranslateUi()
{
    MenuTables::retranslate(menuActs, MenuTables::accountMenu());
    MenuTables::retranslate(trayActs, MenuTables::trayMenu());
    MenuTables::retranslate(tableActs, MenuTables::deviceTableMenu());
    if (trayIcon)
        trayIcon->setToolTip(tr("Zelqnet"));

    // The form's run-time texts (account name, addresses, counts, figures)
    // are not part of its translation, so this leaves them as they are.
    ui->retranslateUi(this);

    // These follow the form's own translation: the texts that depend on the current state must be
    // written last, or the form's design texts could replace them.
    setConnectionTexts(connectionState);
    showLaunchTip();
    initGroupUserTable();
}

// The label names the state and the button the action open to the user, so state 1 reads
// "Connected" beside "Disconnect". A value outside 0 to 3 leaves both texts as they are.
void MainWindow::setConnectionTexts(int state)
{
    switch (state) {
    case 0:
        ui->lab_connectState->setText(tr("Disconnected"));
        ui->btn_connectionStatus->setText(tr("Connect"));
        break;
    case 1:
        ui->lab_connectState->setText(tr("Connected"));
        ui->btn_connectionStatus->setText(tr("Disconnect"));
        break;
    case 2:
        ui->lab_connectState->setText(tr("Connecting ..."));
        ui->btn_connectionStatus->setText(tr("Cancel"));
        break;
    case 3:
        ui->lab_connectState->setText(tr("Disconnecting ..."));
        ui->btn_connectionStatus->setText(tr("Cancel"));
        break;
    default:
        break;
    }
}

// Watches without consuming: the event goes on to the base class in the end, so a pressed button
// still gets its press.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // Any press may begin a drag of the whole window, the tab buttons'
        // too; the tabs switch on the press, not on the click.
        dragOrigin = mouse->screenPos().toPoint();
        dragging = true;
        // viewMode is 0 for offline devices, 1 for online ones, 2 for the members and 3 for the
        // network map, which on_btn_nodeGraph_clicked() sets. It has to be set before
        // deviceListChanged() reads it.
        if (watched == ui->btn_online_tag) {
            viewMode = 1;
            deviceListChanged();
        } else if (watched == ui->btn_offline_tag) {
            viewMode = 0;
            deviceListChanged();
        } else if (watched == ui->btn_groupMembers) {
            viewMode = 2;
            deviceListChanged();
        } else if (watched == ui->lab_create_user) {
            WebConsoleLinks::open(WebConsoleLinks::CreateAccount, cloudApi->getWebServer());
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            dragging = false;
        break;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        // The button state is checked as well as the flag, so a drag whose release went unseen
        // does not leave the window following the pointer. A full-screen widget does not start a
        // move.
        if (dragging && (mouse->buttons() & Qt::LeftButton) && widget && !widget->isFullScreen()) {
            const QPoint now = mouse->screenPos().toPoint();
            // Moves by the step since the last event: from an origin of (100, 100) to (108, 103)
            // the window shifts by (8, 3), and the origin then becomes (108, 103). Without that
            // update the same distance would be added again on the next move.
            move(pos() + (now - dragOrigin));
            dragOrigin = now;
        }
        break;
    }
    case QEvent::LanguageChange:
        // The watched buttons and the label can receive this event too; the check keeps the work
        // to one run for the window.
        if (watched == this)
            retranslateUi();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window; quitting is a menu command.
    event->ignore();
    hide();
}

// Makes a new key pair when forced or when a key file is missing. With both files present it only
// writes the configuration again, and only if that has no C2pkh value.
void MainWindow::generateKeys(bool force)
{
    QTLOG_FUNCTION;
    const QString dir = zelqControl->getZelqConfigPath();
    // One missing file is enough: half a pair is of no use, so both are made anew.
    const bool missing = !QFileInfo::exists(dir + QStringLiteral("/rsa_key.pub")) ||
                         !QFileInfo::exists(dir + QStringLiteral("/rsa_key.priv"));
    if (force || missing) {
        QDir().mkpath(dir);
        // Direct calls, so they run on the calling thread and in this order: the folder first,
        // then the keys, then the configuration. The window does not respond meanwhile.
        zelqControl->rsa_keygen(dir.toUtf8().constData(), 2048, false);
        zelqControl->initZelqConf();
        // A restart is requested just for a signed-in session; during construction cloudApi must
        // already exist or be null for this test.
        if (cloudApi && cloudApi->getLoginState())
            emit sig_zelqRequst(QStringLiteral("restart"), QVariant(QString()));
    } else if (zelqControl->getConfValue(QStringLiteral("C2pkh")).isEmpty()) {
        zelqControl->initZelqConf();
    }
}

// Takes the launch checks' reports one at a time. Results are stored as they come, with 0 for a
// pass, and the decision waits for the DIAGNOSIS_SERVICE report, so that step has to come last.
void MainWindow::slot_diagnosisStateChanged(int state, int result)
{
    switch (state) {
    case DIAGNOSIS_BEGIN:
        break;
    case DIAGNOSIS_FILE_FOLDER:
        filesResult = result;
        launchProgress += 25;
        break;
    case DIAGNOSIS_DRIVER:
        driverResult = result;
        launchProgress += 25;
        break;
    case DIAGNOSIS_SERVICE:
        cloudResult = result;
        launchProgress += 25;
        break;
    default:
        // Steps without a result of their own here, such as the firewall, still move the bar but
        // have no say in the decision.
        launchProgress += 25;
        break;
    }
    // The comparison relies on the enum's order, from the beginning to the firewall step. Other
    // states have no text in showLaunchTip() and leave the tip alone.
    if (state >= DIAGNOSIS_BEGIN && state <= DIAGNOSIS_FIREWALL) {
        launchTipState = state;
        showLaunchTip();
    }
    // Four reports at 25 add up to 100. The sum is not reset here, so the cap holds the bar at its
    // maximum if more reports follow.
    ui->diagnosis_progressBar->setValue(qMin(launchProgress, ui->diagnosis_progressBar->maximum()));

    if (state != DIAGNOSIS_SERVICE)
        return;
    if (filesResult == 0 && driverResult == 0 && cloudResult == 0) {
        showLoginPage();
        return;
    }
    // A launch check failed, so the diagnosis dialog is brought up. If its own result is good, the
    // login page opens all the same.
    diagnosisDialog->showPage(0);
    if (diagnosisDialog->getCheckResult()) {
        showLoginPage();
        return;
    }
    linkUp = false;
    prevSampleMs = 0;
    prevOutBytes = 0;
    prevInBytes = 0;
    // On the main page the launch is already over, so the timers and the engine are stopped
    // instead of starting the recheck.
    if (ui->launchStackedWidget->currentWidget() == ui->mainPage) {
        connectCheckTimer->stop();
        trafficTimer->stop();
        emit sig_zelqRequst(QStringLiteral("stop"), QVariant(QString()));
        return;
    }
    // The diagnosis tool in front has its own run and a repair; once that
    // passes, the launch page must not stay a dead end.
    launchRecheckTimer->start();
}

// Works from the stored step rather than an argument, so that retranslateUi() can write the same
// tip again in the new language.
void MainWindow::showLaunchTip()
{
    // The next check's name, after the step just reported.
    switch (launchTipState) {
    case DIAGNOSIS_BEGIN:
        ui->lab_launch_tip->setText(tr("Checking Files and Folders..."));
        break;
    case DIAGNOSIS_FILE_FOLDER:
        ui->lab_launch_tip->setText(tr("Checking driver..."));
        break;
    case DIAGNOSIS_DRIVER:
        ui->lab_launch_tip->setText(tr("Checking Firewall..."));
        break;
    case DIAGNOSIS_FIREWALL:
        ui->lab_launch_tip->setText(tr("Checking VPN Service..."));
        break;
    default:
        break; // nothing reported yet: the form's own text stays
    }
}

void MainWindow::checkLaunchAgain()
{
    // Something else may have left the launch page in the meantime. The timer then stops itself,
    // so that a later tick cannot throw the user back to the login page.
    if (ui->launchStackedWidget->currentWidget() != ui->launchPage) {
        launchRecheckTimer->stop();
        return;
    }
    if (diagnosisDialog->getCheckResult())
        showLoginPage();
}

// Ends the recheck first, whichever caller came here, then switches two stacks: the outer one to
// the main page and the login stack to its login page.
void MainWindow::showLoginPage()
{
    launchRecheckTimer->stop();
    ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
    ui->loginStackWidget->setCurrentWidget(ui->loginPage);
}

// Handles the update dialog's sig_updateVersion. A new version shows the button and calls
// downloadUpdate() straight away, without waiting for a click.
void MainWindow::slot_checkUpdate(bool isNew)
{
    ui->but_update->setVisible(isNew);
    if (isNew && updateDialog)
        updateDialog->downloadUpdate();
}

// Engine replies, cloud answers and the connection timers drive the group
// pages, which come with the sign-in and connection logic; until then the
// window only receives them.
void MainWindow::slot_tinc_data_return(QString fun, QVariant data)
{
    // Replies to other requests are ignored. What a "stop" reply means depends on the quitting and
    // signingOut flags, so both must be set before the request is sent.
    if (fun == QLatin1String("stop")) {
        const EngineReports::StopStep step = EngineReports::stopReport(data, quitting, signingOut);
        // The watchdog hears of the final report before finishQuit() runs, so it does not go on
        // waiting for one that has come.
        if (step.final && quitting)
            watchdog->stopReported();
        if (step.endProcess) {
            finishQuit();
            return;
        }
        // The last part of a sign-out: the overlay that signOut() put up is taken down here and
        // not there.
        if (step.showLoginPage) {
            ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
            ui->loginStackWidget->setCurrentWidget(ui->loginPage);
            waitingDialog->hideDialog();
            trayActLogout->setVisible(false);
        }
    }
}

// Heartbeat answers that come while signingOut is not set leave the session alone.
void MainWindow::slot_postResult(const QString &data, bool bRet, const QString &method)
{
    Q_UNUSED(data)
    Q_UNUSED(bRet)
    // The offline heartbeat of a sign-out or a Quit has been answered (or
    // has failed): the cloud session ends now.
    if (method == QLatin1String("heartBeat") && signingOut)
        endCloudSession();
}

void MainWindow::slot_checkConnect() {}

void MainWindow::slot_getTrafficInfo() {}

void MainWindow::slot_daemonConnected() {}

// --- Menus, tray, window input, user table and quit ---

void MainWindow::setExitFunction(ExitFunction function)
{
    // Applies to the whole process, not to one window. Setting an empty function brings back the
    // normal end of the process.
    exitFunction() = std::move(function);
}

void MainWindow::initTableMenu()
{
    tableMenu = new QMenu(ui->tableView);
    tableActs = MenuTables::build(tableMenu, MenuTables::deviceTableMenu());
    ui->tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->tableView, &QWidget::customContextMenuRequested, this, &MainWindow::slot_tableview_menu);
    connect(tableMenu, &QMenu::triggered, this, &MainWindow::slot_tableview_menu_triggered);
}

void MainWindow::onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason)
{
    // The tray reports several kinds of activation; those that the table does not count as a
    // restore leave the window as it is.
    if (!MenuTables::trayActivationRestores(reason))
        return;
    // Three steps: showNormal() brings back a hidden or minimised window, raise() puts it above
    // its siblings and activateWindow() asks for the keyboard focus.
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::on_btn_menu_clicked()
{
    mainMenu->setFocusPolicy(Qt::NoFocus);
    // No entry is under the pointer yet, hence -1. This also clears the icon left over from
    // hovering the last time the menu was open.
    actMyDevices->setIcon(QIcon(MenuTables::myDevicesIcon(-1)));
    // The menu opens at the button's lower left corner: for a button 30 pixels high the local
    // point is (0, 30), mapped to the screen. exec() returns when the menu closes.
    mainMenu->exec(ui->btn_menu->mapToGlobal(QPoint(0, ui->btn_menu->height())));
}

// Runs for whichever entry is hovered, so moving on to another entry also changes the My Devices
// icon back.
void MainWindow::slot_actionHovered(QAction *act)
{
    actMyDevices->setIcon(QIcon(MenuTables::myDevicesIcon(MenuTables::command(act))));
}

// Serves both the account menu and the tray menu. It goes by the command stored with the action,
// not by the action's pointer, so the same entry in either menu takes the same branch.
void MainWindow::slot_actionTrigged(QAction *act)
{
    const int command = MenuTables::command(act);
    QTLOG_DEBUG(QStringLiteral("actionTrigged: %1").arg(command));
    switch (command) {
    case MenuTables::MyDevices:
        WebConsoleLinks::open(WebConsoleLinks::DeviceList, cloudApi->getWebServer(), httpClient->getAuthToken());
        break;
    case MenuTables::About:
        aboutDialog->showMode();
        break;
    case MenuTables::DiagnosisTool:
        diagnosisDialog->showPage(0);
        break;
    case MenuTables::Preferences:
        preferencesDialog->exec();
        break;
    case MenuTables::CheckForUpdates:
        // The check is started first, because exec() does not return until the dialog is closed.
        updateDialog->slot_checkUpdate();
        updateDialog->exec();
        break;
    case MenuTables::RecentlyLoggedIn: {
        RecentlyLoginDialog dialog(this);
        dialog.setUserIdAndServer(userName, QString(), clientId);
        dialog.exec();
        break;
    }
    case MenuTables::Logout:
        signOut();
        break;
    case MenuTables::Quit:
        quitClient();
        break;
    case MenuTables::Gateway:
        gatewayDialog->exec();
        break;
    default:
        break;
    }
}

// The byte counters and their time stamp are cleared together, so no figure from the old link is
// left to be compared with one from the next.
void MainWindow::stopMonitoring()
{
    linkUp = false;
    prevInBytes = 0;
    prevOutBytes = 0;
    prevSampleMs = 0;
    connectCheckTimer->stop();
    trafficTimer->stop();
}

// Starts the sign-out and returns; the rest happens as answers come in. The heartbeat's answer
// ends the cloud session, and the engine's "stop" report brings back the login page and hides the
// overlay.
void MainWindow::signOut()
{
    // Set first, because both answers are judged by this flag.
    signingOut = true;
    cloudApi->setLoginState(false);
    ui->btn_login->setEnabled(true);
    waitingDialog->setWaitingText(tr("Signing out, please wait..."));
    // Not modal, so no nested event loop is started and this method runs on to the requests below.
    waitingDialog->showDialog(false);
    networkTip->hide();
    if (!ui->edit_user->text().isEmpty())
        ui->edit_password->setFocus();
    else
        ui->edit_user->setFocus();
    ui->login_error->clear();
    currentGroupId.clear();
    stopMonitoring();
    // The engine's final "stop" report brings the login page back.
    emit sig_zelqRequst(QStringLiteral("stop"), QVariant(QString()));
    if (connectionState != 0) {
        // Set to 0 before the heartbeat goes out, so a second sign-out takes the other branch and
        // does not report offline twice.
        connectionState = 0;
        // Its answer ends the cloud session, after the cloud has heard
        // that the machine is offline.
        cloudApi->heartBeat(0);
    } else {
        // Nothing to report offline, but the session must still end, or a
        // later automatic request would sign the machine in again.
        endCloudSession();
    }
}

void MainWindow::endCloudSession()
{
    cloudApi->userLogout();
    // Queued, so forgetLogin() runs from the HTTP client's own event loop, after the calls already
    // waiting there. The method is found by its name as a string: after a renaming this would
    // still compile but fail at run time.
    QMetaObject::invokeMethod(httpClient, "forgetLogin", Qt::QueuedConnection);
}

void MainWindow::quitClient()
{
    exitDialog->setDialogText(tr("Exit"), tr("Are you sure you want to exit Zelqnet?"));
    // An answer other than 1 cancels the quit before a flag is set or a timer stopped, so the
    // session goes on unchanged.
    if (exitDialog->exec() != 1)
        return;
    waitingDialog->setWaitingText(tr("Exiting Zelqnet ..."));
    // Both flags come before the "stop" request: quitting makes its final report end the process,
    // and signingOut lets the heartbeat's answer close the cloud session.
    quitting = true;
    signingOut = true;
    stopMonitoring();
    // The login state is read here and cleared just after; in the opposite order the offline
    // heartbeat would never be sent.
    if (cloudApi->getLoginState())
        cloudApi->heartBeat(0);
    cloudApi->setLoginState(false);
    emit sig_zelqRequst(QStringLiteral("stop"), QVariant(QString()));
    // Armed before exec(), which blocks this method. Armed after it, the watchdog could not end a
    // wait for a report that does not come.
    watchdog->arm(QStringLiteral("Quit"));
    // The client ends inside this modal run, on the engine's final "stop"
    // report or when the watchdog gives up waiting for it.
    waitingDialog->exec();
}

void MainWindow::slot_quitWatchdogExpired()
{
    finishQuit();
}

// The common end of a quit, reached from the engine's report or from the watchdog. The daemon
// request goes out first, since nothing after the process ends could send it.
void MainWindow::finishQuit()
{
    emit sig_daemonRequest(QStringLiteral("killall -9 %1").arg(QStringLiteral("ZelqDaemon")));
    if (exitFunction()) {
        exitFunction()(0);
        // Only a test's exit function comes back here: let the overlay's
        // modal run end so the test goes on.
        if (waitingDialog->isVisible())
            waitingDialog->done(0);
        return;
    }
    // Console log lines still sitting in stdio buffers would be lost.
    std::fflush(nullptr);
    ::_exit(0);
}

void MainWindow::on_min_clicked()
{
    showMinimized();
}

// Minimises the window, where closeEvent() hides it. The constructor hides this button of the form
// in favour of the system's title bar.
void MainWindow::on_close_clicked()
{
    showMinimized();
}

void MainWindow::on_ckb_show_pwd_clicked()
{
    ui->edit_password->setEchoMode(ui->ckb_show_pwd->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

void MainWindow::on_edit_user_returnPressed()
{
    ui->edit_password->setFocus();
}

void MainWindow::on_edit_password_returnPressed()
{
    on_btn_login_clicked();
}

void MainWindow::on_btn_addZelq_clicked()
{
    AddZelqDialog dialog(this);
    dialog.exec();
    getGroupListByUserId();
}

void MainWindow::on_btn_diagnosis_clicked()
{
    diagnosisDialog->showPage(1);
}

void MainWindow::on_btn_nodeGraph_clicked()
{
    // Built on first use and without a parent; adding it to the page's layout below gives it one.
    if (!topologyDialog)
        topologyDialog = new ToplogyGraphDialog(nullptr);
    // The map page takes the map the first time; later clicks reuse it.
    if (ui->hLayout_topology->count() == 0)
        ui->hLayout_topology->addWidget(topologyDialog);
    viewMode = 3;
    deviceListChanged();
    topologyDialog->showDiaglog();
}

void MainWindow::on_btn_resetMyIp2_clicked()
{
    on_btn_resetMyIp_clicked();
}

// Copies the text on the button, which slot_ipChanged() keeps in step with myVip.
void MainWindow::on_btn_vip2_clicked()
{
    DeviceTableActions::copyText(ui->btn_vip2->text());
}

void MainWindow::on_btn_vip_clicked()
{
    DeviceTableActions::copyText(ui->btn_vip->text());
}

void MainWindow::on_btn_cloudConsole_clicked()
{
    WebConsoleLinks::open(WebConsoleLinks::ConsoleHome, cloudApi->getWebServer(), httpClient->getAuthToken());
}

// signOut() clears currentGroupId, so the link does not carry a group over from the previous
// session.
void MainWindow::on_btn_inviteFriend_clicked()
{
    WebConsoleLinks::open(WebConsoleLinks::InviteMembers, cloudApi->getWebServer(), httpClient->getAuthToken(),
                          currentGroupId);
}

void MainWindow::on_but_update_clicked()
{
    updateDialog->slot_checkUpdate();
    updateDialog->exec();
}

void MainWindow::showMainFrame()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::showAboutDlg()
{
    aboutDialog->showMode();
}

bool MainWindow::showDiagnosisDlg()
{
    diagnosisDialog->showPage(0);
    return diagnosisDialog->getCheckResult();
}

void MainWindow::initGroupUserTable()
{
    GroupUserTable::init(ui->userTable);
}

void MainWindow::setGroupUserTableData()
{
    GroupUserTable::fill(ui->userTable, currentGroup);
}

void MainWindow::slot_tableview_menu(const QPoint &pos)
{
    DeviceTableActions::popupMenu(ui->tableView, tableMenu, pos);
}

// The row is that of the table's current cell; the caller chooses the column. Without a model or a
// current cell the result is an empty string, which the menu commands pass on as it is.
QString MainWindow::currentDeviceCell(int column) const
{
    const QAbstractItemModel *model = ui->tableView->model();
    const QModelIndex current = ui->tableView->currentIndex();
    if (!model || !current.isValid())
        return QString();
    return model->index(current.row(), column).data().toString();
}

// Column 0 is taken as the virtual IP and column 2 as the name, so a model set on this table has
// to keep that order.
void MainWindow::slot_tableview_menu_triggered(QAction *act)
{
    switch (MenuTables::command(act)) {
    case MenuTables::CopyVirtualIp:
        DeviceTableActions::copyVirtualIp(currentDeviceCell(0));
        break;
    case MenuTables::CopyName:
        DeviceTableActions::copyText(currentDeviceCell(2));
        break;
    case MenuTables::Ping:
        DeviceTableActions::ping(zelqControl->getZelqConfigPath(), currentDeviceCell(0));
        break;
    default:
        break;
    }
}

// Gathers what the window knows about the group and the user, has the engine's configuration
// written, then takes the node name, relays and member lists from the result.
void MainWindow::configTinc(const QJsonObject &group)
{
    EngineConfigWriter::Input in;
    in.configDir = zelqControl->getZelqConfigPath();
    in.group = group;
    in.relays = relays;
    in.userId = userName;
    in.labelName = cloudApi->getLabelName();
    in.myVip = myVip;
    in.engineRunning = QUtils::checkProcessByName("zelqd");
    const EngineConfigWriter::Result result =
        EngineConfigWriter::write(in, [this](int port) { return zelqControl->checkLocalPortUsed(port); });
    // If nothing was written, the labels, relay names and device lists keep their former contents,
    // so the window does not show a setup the engine has not been given.
    if (!result.written)
        return;

    ui->lab_myNode->setText(result.nodeName);
    zelqControl->setMySelf(result.nodeName);
    relayNames = result.relayNames;
    zelqControl->setVPNServer(relayNames);

    // A configured member has no live figures yet: traffic and latency start at 0 and the status
    // at -1.
    auto toRow = [](const EngineConfigWriter::Member &member) {
        ModelItem item;
        item.ip = member.ip;
        item.userId = member.userId;
        item.labelName = member.labelName;
        item.type = member.memberType;
        item.role = 0;
        item.inMB = 0;
        item.outMB = 0;
        item.latency = 0;
        item.status = -1;
        return item;
    };
    // Emptied first, or a second run for the same group would list its devices twice.
    onlineDevices.clear();
    offlineDevices.clear();
    for (const EngineConfigWriter::Member &member : result.onlineMembers)
        onlineDevices.append(toRow(member));
    for (const EngineConfigWriter::Member &member : result.offlineMembers)
        offlineDevices.append(toRow(member));
    memberCount = result.memberCount;
    ui->lab_device_online->setText(QString::number(onlineDevices.size()));
    ui->lab_device_offline->setText(QString::number(offlineDevices.size()));
    ui->lab_members_count->setText(QString::number(memberCount));
    setTableviewModel(onlineDevices);
}

// Returns the lookup's result unchanged. The commands it produces are handed to the daemon one by
// one, in the order of the list.
int MainWindow::checkRouting(const QString &destination, const QString &gateway, int add)
{
    // The window keeps no route list of its own, so every lookup misses.
    QStringList commands;
    const int found = EngineConfigWriter::checkRouting({}, destination, gateway, add, myVip, &commands);
    for (const QString &command : commands)
        emit sig_daemonRequest(command);
    return found;
}

// --- end of menus, tray, window input, user table and quit ---

// --- Provisional: the sign-in and connection side brings the full forms. ---

void MainWindow::deviceListChanged()
{
    // The map has a page of its own in the outer stack, so the inner stack is left untouched and
    // still shows its last page.
    if (viewMode == 3) {
        ui->details_main_stackedWidget->setCurrentWidget(ui->page_network_map);
        return;
    }
    ui->details_main_stackedWidget->setCurrentWidget(ui->page_remote_network);
    // Modes 0 and 1 share the device list page; mode 2 opens the user list.
    ui->stackedCenterDetails->setCurrentWidget(viewMode == 2 ? ui->page_userList : ui->page_deviceList);
}

void MainWindow::getGroupListByUserId() {}

void MainWindow::refreshDeviceList(bool force)
{
    Q_UNUSED(force)
}

void MainWindow::setTableviewModel(const QList<ModelItem> &list)
{
    Q_UNUSED(list)
}

void MainWindow::on_btn_login_clicked() {}

void MainWindow::on_btn_resetMyIp_clicked()
{
    ResetIpDialog dialog(this);
    dialog.setIpMac(myVip, clientId);
    // The new address comes by signal while the dialog is open, not as a result of exec(). The
    // connection goes with the dialog at the end of this method.
    connect(&dialog, &ResetIpDialog::sig_ipChanged, this, &MainWindow::slot_ipChanged);
    dialog.exec();
    refreshDeviceList(true);
}

// Changes the stored address and both buttons together: configTinc() and checkRouting() use the
// stored one, while the copy slots read the buttons.
void MainWindow::slot_ipChanged(const QString &ip)
{
    myVip = ip;
    ui->btn_vip->setText(ip);
    ui->btn_vip2->setText(ip);
}

// --- end of provisional ---
