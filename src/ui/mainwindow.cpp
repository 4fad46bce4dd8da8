#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "engine/daemonclient.h"
#include "engine/diagnosistool.h"
#include "engine/zelqcontrol.h"
#include "toplogygraphdialog.h"
#include "ui/aboutdialog.h"
#include "ui/appmenuhandler.h"
#include "ui/diagnosistooldialog.h"
#include "ui/exitdialog.h"
#include "ui/gatewaydialog.h"
#include "ui/internetdisconnectiontip.h"
#include "ui/networkspeedchartwidget.h"
#include "ui/preferencesdialog.h"
#include "ui/qprogressindicator.h"
#include "ui/updatedialog.h"
#include "ui/waitingdialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

const char MainWindow::kAppVersion[] = "1.1.0.14";

namespace {

// Menu command numbers, carried as the actions' data.
enum MenuCommand {
    CmdMyDevices = 0,
    CmdAbout = 1,
    CmdDiagnosis = 2,
    CmdPreferences = 3,
    CmdCheckUpdate = 4,
    CmdRecentLogins = 5,
    CmdLogout = 7,
    CmdQuit = 8,
    CmdGateway = 9,
};

QAction *makeAction(QObject *parent, int command)
{
    auto *action = new QAction(parent);
    action->setData(command);
    return action;
}

QProgressIndicator *spinnerIn(QWidget *frame, int side)
{
    auto *spinner = new QProgressIndicator(frame);
    spinner->setFixedSize(side, side);
    return spinner;
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : MainWindow(parent, Options()) {}

MainWindow::MainWindow(QWidget *parent, const Options &options) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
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

    // The services, in the order in which each picks up the ones before it.
    config = new ClientConfig(QString());
    daemonClient = new DaemonClient();

    zelqControl = new ZelqControl();
    zelqControl->setTimings(options.engineTimings);
    if (!options.programFolder.isEmpty())
        zelqControl->setApplicationDir(options.programFolder);
    zelqThread = new QThread();
    zelqThread->setObjectName(QStringLiteral("ZelqControl"));
    zelqControl->moveToThread(zelqThread);
    connect(zelqThread, SIGNAL(finished()), zelqThread, SLOT(deleteLater()));
    connect(zelqThread, SIGNAL(finished()), zelqControl, SLOT(deleteLater()));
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

    generateKeys(false);

    const QString storedId = config->getConfig(QStringLiteral("client_id")).toString();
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
    connectionState = 2;
    disconnectFlag = true;

    connectCheckTimer = new QTimer();
    connect(connectCheckTimer, SIGNAL(timeout()), this, SLOT(slot_checkConnect()));

    ui->edit_user->setText(config->getConfig(QStringLiteral("username")).toString());
    QString password;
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

    connect(this, SIGNAL(sig_daemonRequest(const QString &)), daemonClient, SLOT(slot_deamonRequest(const QString &)));
    connect(daemonClient, SIGNAL(sig_deamonConnected()), this, SLOT(slot_daemonConnected()));
    daemonClient->startDaemon();

    dragging = false;
    quitting = false;
    signingOut = false;
    memberCount = 0;

    showNormal();
    raise();
    activateWindow();

    ui->btn_nodeGraph->show();

    exitDialog = new ExitDialog(this);
    waitingDialog = new WaitingDialog(this);
    networkTip = new InternetDisconnectionTip(this);

    ui->btn_groupMembers->installEventFilter(this);
    ui->btn_online_tag->installEventFilter(this);
    ui->btn_offline_tag->installEventFilter(this);
    ui->lab_create_user->installEventFilter(this);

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
        diagnosisTool->wait();
    }
    // The diagnosis dialog's own runs use the controller and the HTTP client
    // too; the dialog waits for them as it goes.
    delete diagnosisDialog;
    diagnosisDialog = nullptr;
    if (zelqThread) {
        disconnect(zelqControl, nullptr, this, nullptr);
        zelqThread->quit();
        zelqThread->wait();
    }

    // The HTTP client stops and waits for its own thread as it goes.
    delete httpClient;
    delete cloudApi;
    delete daemonClient;
    delete diagnosisTool;
    delete updateDialog;
    delete preferencesDialog;
    delete aboutDialog;
    delete diagnosisDialog;
    delete exitDialog;
    delete waitingDialog;
    delete networkTip;
    delete topologyDialog;
    delete ui;
    delete config;
}

void MainWindow::setLaunchRecheckInterval(int ms)
{
    launchRecheckTimer->setInterval(ms);
}

void MainWindow::slot_ReloadQss()
{
    QFile file(QStringLiteral(":/qss/MainUi.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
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
    trayIcon->setToolTip(QStringLiteral("Zelqnet"));

    trayMenu = new QMenu(this);
    trayActAbout = makeAction(this, CmdAbout);
    trayActCheckUpdate = makeAction(this, CmdCheckUpdate);
    trayActPreferences = makeAction(this, CmdPreferences);
    trayActLogout = makeAction(this, CmdLogout);
    trayActQuit = makeAction(this, CmdQuit);
    trayMenu->addAction(trayActAbout);
    trayMenu->addAction(trayActCheckUpdate);
    trayMenu->addSeparator();
    trayMenu->addAction(trayActPreferences);
    trayMenu->addSeparator();
    trayMenu->addAction(trayActLogout);
    trayMenu->addAction(trayActQuit);
    trayActLogout->setVisible(false);
}

void MainWindow::showMenu()
{
    mainMenu = new QMenu(this);
    actMyDevices = makeAction(this, CmdMyDevices);
    actAbout = makeAction(this, CmdAbout);
    actDiagnosis = makeAction(this, CmdDiagnosis);
    actPreferences = makeAction(this, CmdPreferences);
    actCheckUpdate = makeAction(this, CmdCheckUpdate);
    actRecentLogins = makeAction(this, CmdRecentLogins);
    actLogout = makeAction(this, CmdLogout);
    actQuit = makeAction(this, CmdQuit);
    actGateway = makeAction(this, CmdGateway);
    actMyDevices->setIcon(QIcon(QStringLiteral(":/cloud_purple.png")));
    mainMenu->addAction(actAbout);
    mainMenu->addAction(actCheckUpdate);
    mainMenu->addSeparator();
    mainMenu->addAction(actMyDevices);
    mainMenu->addAction(actPreferences);
    mainMenu->addAction(actDiagnosis);
    mainMenu->addAction(actRecentLogins);
    mainMenu->addSeparator();
    mainMenu->addAction(actLogout);
    mainMenu->addAction(actQuit);
}

void MainWindow::retranslateUi()
{
    actMyDevices->setText(tr("My Devices"));
    actAbout->setText(tr("About"));
    actDiagnosis->setText(tr("Diagnosis Tool"));
    actPreferences->setText(tr("Preferences"));
    actCheckUpdate->setText(tr("Check for updates..."));
    actRecentLogins->setText(tr("Recently logged in"));
    actLogout->setText(tr("Logout"));
    actQuit->setText(tr("Quit"));
    trayActAbout->setText(tr("About"));
    trayActPreferences->setText(tr("Preferences"));
    trayActCheckUpdate->setText(tr("Check for updates..."));
    trayActLogout->setText(tr("Logout"));
    trayActQuit->setText(tr("Quit"));

    // The form's run-time texts (account name, addresses, counts, figures)
    // are not part of its translation, so this leaves them as they are.
    ui->retranslateUi(this);

    setConnectionTexts(connectionState);
    showLaunchTip();
}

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

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::LanguageChange)
        retranslateUi();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window; quitting is a menu command.
    event->ignore();
    hide();
}

void MainWindow::generateKeys(bool force)
{
    QTLOG_FUNCTION;
    const QString dir = zelqControl->getZelqConfigPath();
    const bool missing = !QFileInfo::exists(dir + QStringLiteral("/rsa_key.pub")) ||
                         !QFileInfo::exists(dir + QStringLiteral("/rsa_key.priv"));
    if (force || missing) {
        QDir().mkpath(dir);
        zelqControl->rsa_keygen(dir.toUtf8().constData(), 2048, false);
        zelqControl->initZelqConf();
        if (cloudApi && cloudApi->getLoginState())
            emit sig_zelqRequst(QStringLiteral("restart"), QVariant(QString()));
    } else if (zelqControl->getConfValue(QStringLiteral("C2pkh")).isEmpty()) {
        zelqControl->initZelqConf();
    }
}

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
        launchProgress += 25;
        break;
    }
    if (state >= DIAGNOSIS_BEGIN && state <= DIAGNOSIS_FIREWALL) {
        launchTipState = state;
        showLaunchTip();
    }
    ui->diagnosis_progressBar->setValue(qMin(launchProgress, ui->diagnosis_progressBar->maximum()));

    if (state != DIAGNOSIS_SERVICE)
        return;
    if (filesResult == 0 && driverResult == 0 && cloudResult == 0) {
        showLoginPage();
        return;
    }
    diagnosisDialog->showPage(0);
    if (diagnosisDialog->getCheckResult()) {
        showLoginPage();
        return;
    }
    linkUp = false;
    prevSampleMs = 0;
    prevOutBytes = 0;
    prevInBytes = 0;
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
    if (ui->launchStackedWidget->currentWidget() != ui->launchPage) {
        launchRecheckTimer->stop();
        return;
    }
    if (diagnosisDialog->getCheckResult())
        showLoginPage();
}

void MainWindow::showLoginPage()
{
    launchRecheckTimer->stop();
    ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
    ui->loginStackWidget->setCurrentWidget(ui->loginPage);
}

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
    Q_UNUSED(fun)
    Q_UNUSED(data)
}

void MainWindow::slot_postResult(const QString &data, bool bRet, const QString &method)
{
    Q_UNUSED(data)
    Q_UNUSED(bRet)
    Q_UNUSED(method)
}

void MainWindow::slot_checkConnect() {}

void MainWindow::slot_getTrafficInfo() {}

void MainWindow::slot_daemonConnected() {}
