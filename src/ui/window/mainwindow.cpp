#include "ui/window/mainwindow.h"
#include "ui/window/mainwindowform.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "engine/commandcheck.h"
#include "engine/daemonclient.h"
#include "engine/diagnosistool.h"
#include "engine/engineconfigwriter.h"
#include "engine/quitwatchdog.h"
#include "engine/upscript.h"
#include "engine/zelqcontrol.h"
#include "toplogygraphdialog.h"
#include "ui/dialogs/aboutdialog.h"
#include "ui/dialogs/addzelqdialog.h"
#include "ui/dialogs/diagnosistooldialog.h"
#include "ui/dialogs/exitdialog.h"
#include "ui/dialogs/gatewaydialog.h"
#include "ui/dialogs/preferencesdialog.h"
#include "ui/dialogs/recentlylogindialog.h"
#include "ui/dialogs/resetipdialog.h"
#include "ui/dialogs/updatedialog.h"
#include "ui/dialogs/waitingdialog.h"
#include "ui/road/cloudvaluecheck.h"
#include "ui/road/devicerowbuilder.h"
#include "ui/road/enginereports.h"
#include "ui/road/groupmerge.h"
#include "ui/tables/customtableviewmodel.h"
#include "ui/tables/devicetableactions.h"
#include "ui/tables/devicetableview.h"
#include "ui/tables/groupitem.h"
#include "ui/tables/groupusertable.h"
#include "ui/tables/modelitem.h"
#include "ui/tables/mysortfilterproxymodel.h"
#include "ui/widgets/latepictures.h"
#include "ui/widgets/networkspeedchartwidget.h"
#include "ui/widgets/qprogressindicator.h"
#include "ui/window/appmenuhandler.h"
#include "ui/window/internetdisconnectiontip.h"
#include "ui/window/keypairjob.h"
#include "ui/window/listareatip.h"
#include "ui/window/menutables.h"
#include "ui/window/sortgroupsbystatus.h"
#include "ui/window/webconsolelinks.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHostInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <unistd.h>

const char MainWindow::kAppVersion[] = "1.1.0.14";

namespace {

MainWindow::ExitFunction &exitFunction()
{
    static MainWindow::ExitFunction function;
    return function;
}

// The bar's inline buttons grow to this size under the mouse (MainUi.qss).
// The style sheet grows them only where it paints, so the button would cut
// its grown text. The bar has no room to keep for every link's grown text at
// once, and taking it from the bar's layout on hover moves every item of the
// bar sideways. So the button under the mouse grows in place, into the
// gaps beside it and the empty part of a text label next to it, above its
// neighbours; the layout is not told, nothing else moves, and the button
// takes its place in the layout back when the mouse leaves.
const int kInlineHoverPixels = 15;

class HoverRoom : public QObject
{
public:
    explicit HoverRoom(QPushButton *button) : QObject(button), button(button) { button->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != button || resizing)
            return false;
        switch (event->type()) {
        case QEvent::Enter:
            grow(button->geometry());
            break;
        case QEvent::Leave:
            if (grown) {
                grown = false;
                setGeometry(place);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The layout placed the button anew while it was grown.
            if (grown && button->geometry() != grownGeometry)
                grow(button->geometry());
            break;
        default:
            break;
        }
        return false;
    }

private:
    void grow(const QRect &layoutPlace)
    {
        place = layoutPlace;
        const int more = grownWidth() - place.width();
        grown = more > 0;
        if (!grown)
            return;
        // Into the free room on each side first (the gap, and the unused
        // part of a text label next to it), half each where both have it.
        const int leftFree = freeBeside(true);
        const int rightFree = freeBeside(false);
        int left = qMin(more / 2, leftFree);
        int right = qMin(more - left, rightFree);
        left = qMin(more - right, leftFree);
        const int rest = more - left - right; // no room left: over both sides alike
        left += rest / 2;
        right += rest - rest / 2;
        grownGeometry = place.adjusted(-left, 0, right, 0);
        setGeometry(grownGeometry);
        button->raise();
    }

    // Pixels free beside the button's place: up to the nearest sibling on
    // that side (or the parent's edge), plus the part of a text label there
    // that its text leaves empty on the button's side, or an icon's clear
    // edge.
    int freeBeside(bool leftSide) const
    {
        const QWidget *parent = button->parentWidget();
        int edge = leftSide ? 0 : parent->width();
        const QWidget *nearest = nullptr;
        for (const QObject *child : parent->children()) {
            const auto *w = qobject_cast<const QWidget *>(child);
            if (!w || w == button || !w->isVisible() || w->isWindow())
                continue;
            const QRect r = w->geometry();
            if (r.bottom() < place.top() || r.top() > place.bottom())
                continue;
            if (leftSide && r.right() < place.left() && r.right() + 1 >= edge) {
                edge = r.right() + 1;
                nearest = w;
            } else if (!leftSide && r.left() > place.right() && r.left() <= edge) {
                edge = r.left();
                nearest = w;
            }
        }
        int free = leftSide ? place.left() - edge : edge - (place.right() + 1);
        if (const auto *label = qobject_cast<const QLabel *>(nearest)) {
            if (label->text().isEmpty()) {
                // The bar's icons leave two pixels clear round their picture.
                free += 2;
            } else if (label->styleSheet().isEmpty()) {
                const int unused =
                    label->contentsRect().width() - label->fontMetrics().horizontalAdvance(label->text());
                const Qt::Alignment a = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
                const bool emptyOnOurSide =
                    leftSide ? !(a & (Qt::AlignRight | Qt::AlignHCenter))
                             : !(a & (Qt::AlignLeft | Qt::AlignHCenter)) && (a & (Qt::AlignRight | Qt::AlignHCenter));
                if (emptyOnOurSide)
                    free += qMax(0, unused - 1);
                else if (a & Qt::AlignHCenter)
                    free += qMax(0, unused / 2 - 1);
            }
        }
        return qMax(0, free);
    }

    void setGeometry(const QRect &geometry)
    {
        resizing = true;
        button->setGeometry(geometry);
        resizing = false;
    }

    int grownWidth() const
    {
        QFont grown = button->font();
        grown.setPixelSize(kInlineHoverPixels);
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int frame = option.rect.width() - contents.width();
        // The text's ink, which is clipped to the contents (an underline
        // runs the whole advance), and a pixel each side for its
        // antialiased edges.
        const QFontMetrics metrics(grown);
        const int ink = grown.underline() ? metrics.horizontalAdvance(button->text())
                                          : metrics.boundingRect(button->text()).width();
        return ink + frame + 2;
    }

    QPushButton *button;
    QRect place;
    QRect grownGeometry;
    bool grown = false;
    bool resizing = false;
};

// The new-version banner is a design text: the device name beside it gives
// way first (it elides), the banner never.
void keepWhole(QPushButton *button)
{
    button->ensurePolished();
    button->setMinimumWidth(qMin(button->sizeHint().width(), button->maximumWidth()));
}

QProgressIndicator *spinnerIn(QWidget *frame, int side)
{
    auto *spinner = new QProgressIndicator(frame);
    spinner->setFixedSize(side, side);
    return spinner;
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : MainWindow(parent, Options()) {}

MainWindow::MainWindow(QWidget *parent, const Options &options) : QMainWindow(parent), ui(new MainWindowForm)
{
    // The launch page alone; the other pages come when first needed.
    ui->setupLaunch(this);
    // Only the launch page is drawn at start; the other pages' pictures are
    // decoded when each widget first shows.
    LatePictures::install(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    installEventFilter(this);

    slot_ReloadQss();
    ui->lab_version->setText(QStringLiteral("%1").arg(QLatin1String(kAppVersion)));

    ui->launchStackedWidget->setCurrentWidget(ui->launchPage);
    road = options.road;

    initTray();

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

    // The saved language and log level apply now, as building the
    // preferences would apply them; that window and the other dialogs are
    // built when first asked for.
    startTranslator = PreferencesDialog::applySavedSettings(this);
    // The diagnosis dialog's first run is due 500 ms after this point.
    sinceConstruction.start();
    QTimer::singleShot(500, this, [this]() { diagnosisDialog(); });

    // The firewall and the cloud are checked by the diagnosis tool itself;
    // the launch page needs only the machine's own state.
    diagnosisTool = new DiagnosisTool();
    diagnosisTool->setSkipCheckStep({DIAGNOSIS_FIREWALL, DIAGNOSIS_SERVICE});
    diagnosisTool->setStepPause(options.diagnosisStepPauseMs);
    if (!options.programFolder.isEmpty())
        diagnosisTool->setProgramFolder(options.programFolder);
    connect(diagnosisTool, SIGNAL(sig_diagnosis_stateChanged(int, int)), this,
            SLOT(slot_diagnosisStateChanged(int, int)));

    // A first start's key pair is made beside the window's start; whatever
    // needs the key files waits for it (finishKeyGeneration).
    keyJob = new KeyPairJob(this);
    connect(keyJob, &KeyPairJob::finished, this, &MainWindow::finishKeyGeneration);
    generateKeys(false, true);

    const QString storedId = config->getConfig(QStringLiteral("client_id")).toString();
    if (storedId.contains(QLatin1String("mac")) && storedId.length() > QStringLiteral("%1/").arg("mac").length()) {
        clientId = storedId;
    } else {
        clientId = QUtils::generateClientID(0);
        config->setConfig(QStringLiteral("client_id"), clientId);
    }

    topologyDialog = nullptr;
    connectTries = 0;
    connectionState = 2;
    disconnectFlag = true;

    connectCheckTimer = new QTimer();
    connect(connectCheckTimer, SIGNAL(timeout()), this, SLOT(slot_checkConnect()));

    trafficTimer = new QTimer(this);
    connect(trafficTimer, SIGNAL(timeout()), this, SLOT(slot_getTrafficInfo()));
    keyReportRetry = new QTimer(this);
    keyReportRetry->setSingleShot(true);
    connect(keyReportRetry, &QTimer::timeout, this, &MainWindow::slot_delay_keyreport);

    // The speed chart and the member table of the group-details page are
    // made ready when first shown; the chart also when its first sample
    // comes, so that it holds every sample, shown or not.
    connect(this, &MainWindow::sig_network_speed_data, this,
            [this](int receiveValue, int sendValue) { speedChartWidget()->slot_ReceiveData(receiveValue, sendValue); });

    AppMenuHandler::installAppMenu();
    {
        QPointer<MainWindow> self(this);
        AppMenuHandler::g_handler->setDialogSources([self]() { return self ? self->aboutDialog() : nullptr; },
                                                    [self]() { return self ? self->updateDialog() : nullptr; });
    }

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

    // The diagnosis dialog is built as soon as the launch page is on the
    // screen.
    ui->frm_bg->installEventFilter(this);

    // A quit whose "stop" report never comes still ends the client, once
    // the controller would have given up on the engine itself.
    watchdog = new QuitWatchdog(this);
    watchdog->setTimeoutMs(QuitWatchdog::timeoutFor(options.engineTimings));
    connect(watchdog, &QuitWatchdog::expired, this, &MainWindow::slot_quitWatchdogExpired);

    launchRecheckTimer = new QTimer(this);
    launchRecheckTimer->setInterval(500);
    connect(launchRecheckTimer, &QTimer::timeout, this, &MainWindow::checkLaunchAgain);

    if (options.startupChecks)
        diagnosisTool->start(QThread::InheritPriority);

    QTLOG_INFO(QStringLiteral("Zelqnet version:%1").arg(QLatin1String(kAppVersion)));
}

MainWindowForm *MainWindow::pages()
{
    buildPages();
    return ui;
}

void MainWindow::buildPages()
{
    if (ui->pagesBuilt)
        return;
    ui->buildPages(this);
    // The pages' pictures, too, are decoded when each widget first shows.
    LatePictures::install(ui->mainPage);

    ui->groupStackedWidget->setCurrentWidget(ui->groupPage);
    ui->btn_return->hide();
    for (QPushButton *button :
         {ui->btn_nodeGraph, ui->btn_inviteFriend, ui->btn_groupMembers, ui->btn_online_tag, ui->btn_offline_tag})
        new HoverRoom(button);
    keepWhole(ui->but_update);
    ui->loginStackWidget->setCurrentWidget(ui->loginPage);
    ui->btn_login->setFocus();
    ui->btn_login->setDefault(true);

    groupGrid = new QGridLayout(ui->scrollAreaContent);
    groupGrid->setSpacing(10);
    // The empty-list tip and the fetching note stand for a list that may
    // have no width yet, so they sit on the page, centred over the list.
    new ListAreaTip(ui->lab_emptyTip, ui->frm_grouplist, ui->lab_emptyTip);
    new ListAreaTip(ui->frm_fetching, ui->frm_grouplist, ui->lab_fetching);
    initTableView();

    showMenu();
    initTableMenu();

    loginSpinner = spinnerIn(ui->fr_indicator_login, 30);
    groupListSpinner = spinnerIn(ui->fr_indicator_group, 30);
    connectSpinner = spinnerIn(ui->fr_indicator_connect, 30);
    statusSpinner = spinnerIn(ui->fr_indicator_status, 25);
    tableSpinnerHolder = new QWidget(ui->frm_remoteNetwork);
    tableSpinner = spinnerIn(tableSpinnerHolder, 25);

    ui->btn_cloudConsole->setIcon(QIcon(QStringLiteral(":/cloud_purple.png")));
    ui->btn_cloudConsole->setIconSize(QSize(26, 26));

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

    ui->w_speed->installEventFilter(this);
    ui->userTable->installEventFilter(this);

    // The system's title bar serves instead of the form's own.
    ui->min->hide();
    ui->close->hide();
    ui->frame_top->hide();

    ui->btn_nodeGraph->show();

    ui->btn_groupMembers->installEventFilter(this);
    ui->btn_online_tag->installEventFilter(this);
    ui->btn_offline_tag->installEventFilter(this);
    ui->lab_create_user->installEventFilter(this);
    // The device-bound text's one link is the console's sign-in page; it is
    // opened by the console-link rules, never straight from the label's text.
    ui->login_error->setOpenExternalLinks(false);
    connect(ui->login_error, &QLabel::linkActivated, this,
            [this]() { WebConsoleLinks::open(WebConsoleLinks::Login, cloudApi->getWebServer()); });

    // Built after a language change: the window's own texts on the pages
    // are set as that change set them.
    if (retranslated)
        retranslatePages();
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
    keyJob->take();

    if (diagnosisTool) {
        // A run still under way must not hand the controller new work.
        diagnosisTool->disconnect();
        diagnosisTool->wait();
    }
    // The diagnosis dialog's own runs use the controller and the HTTP client
    // too; the dialog waits for them as it goes.
    delete diagnosisDlg;
    diagnosisDlg = nullptr;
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
    delete updateDlg;
    delete preferencesDlg;
    // Not yet taken over by a preferences window: the language goes now, as
    // it would have gone with the window.
    delete startTranslator;
    delete aboutDlg;
    delete exitDlg;
    delete waitingDlg;
    delete networkTipWidget;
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
    trayIcon->setToolTip(tr("Zelqnet"));

    trayMenu = new QMenu(this);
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

void MainWindow::showMenu()
{
    mainMenu = new QMenu(pages()->btn_menu);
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
    retranslated = true;
    if (ui->pagesBuilt)
        retranslatePages();
    showLaunchTip();
}

void MainWindow::retranslatePages()
{
    keepWhole(ui->but_update);
    deviceModel->setHeadData({tr("vIP"), tr("User"), tr("Device ID"), tr("Alias"), tr("Latency(ms)"), tr("Status")});
    setConnectionTexts(connectionState);
    initGroupUserTable();
}

void MainWindow::setAccountButtonText(const QString &name)
{
    // An account name longer than the button is elided at its end rather
    // than cut at both sides by the button; the tool tip keeps it whole.
    QStyleOptionButton option;
    option.initFrom(pages()->btn_menu);
    option.rect.setWidth(pages()->btn_menu->maximumWidth());
    const int room =
        pages()->btn_menu->style()->subElementRect(QStyle::SE_PushButtonContents, &option, pages()->btn_menu).width();
    pages()->btn_menu->setText(pages()->btn_menu->fontMetrics().elidedText(name, Qt::ElideRight, room));
    pages()->btn_menu->setToolTip(userName);
}

void MainWindow::setConnectionTexts(int state)
{
    switch (state) {
    case 0:
        pages()->lab_connectState->setText(tr("Disconnected"));
        pages()->btn_connectionStatus->setText(tr("Connect"));
        break;
    case 1:
        pages()->lab_connectState->setText(tr("Connected"));
        pages()->btn_connectionStatus->setText(tr("Disconnect"));
        break;
    case 2:
        pages()->lab_connectState->setText(tr("Connecting ..."));
        pages()->btn_connectionStatus->setText(tr("Cancel"));
        break;
    case 3:
        pages()->lab_connectState->setText(tr("Disconnecting ..."));
        pages()->btn_connectionStatus->setText(tr("Cancel"));
        break;
    default:
        break;
    }
}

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
        if (dragging && (mouse->buttons() & Qt::LeftButton) && widget && !widget->isFullScreen()) {
            const QPoint now = mouse->screenPos().toPoint();
            move(pos() + (now - dragOrigin));
            dragOrigin = now;
        }
        break;
    }
    case QEvent::LanguageChange:
        if (watched == this)
            retranslateUi();
        break;
    case QEvent::Show:
        if (watched == ui->w_speed)
            speedChartWidget();
        else if (watched == ui->userTable)
            ensureUserTable();
        break;
    case QEvent::Paint:
        if (watched == ui->frm_bg && !launchPainted) {
            launchPainted = true;
            ui->frm_bg->removeEventFilter(this);
            // Once this paint is on the screen.
            QTimer::singleShot(0, this, &MainWindow::buildAfterLaunchPaint);
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

NetworkSpeedChartWidget *MainWindow::speedChartWidget()
{
    if (!speedChart) {
        speedChart = new NetworkSpeedChartWidget(pages()->w_speed);
        pages()->vlayout_speed->addWidget(speedChart);
        // In a panel already on the screen it shows now, not a pass later.
        if (pages()->w_speed->isVisible())
            speedChart->show();
    }
    return speedChart;
}

void MainWindow::ensureUserTable()
{
    if (userTableReady)
        return;
    userTableReady = true;
    GroupUserTable::init(pages()->userTable);
}

void MainWindow::buildAfterLaunchPaint()
{
    diagnosisDialog();
}

PreferencesDialog *MainWindow::preferencesDialog()
{
    if (!preferencesDlg)
        preferencesDlg = new PreferencesDialog(this);
    return preferencesDlg;
}

UpdateDialog *MainWindow::updateDialog()
{
    if (!updateDlg) {
        updateDlg = new UpdateDialog(this);
        connect(updateDlg, SIGNAL(sig_updateVersion(bool)), this, SLOT(slot_checkUpdate(bool)));
    }
    return updateDlg;
}

AboutDialog *MainWindow::aboutDialog()
{
    // Its "Check for updates" goes to the release dialog.
    updateDialog();
    if (!aboutDlg)
        aboutDlg = new AboutDialog(this);
    return aboutDlg;
}

DiagnosisToolDialog *MainWindow::diagnosisDialog()
{
    if (!diagnosisDlg)
        diagnosisDlg = new DiagnosisToolDialog(this, 500 - int(sinceConstruction.elapsed()));
    return diagnosisDlg;
}

GatewayDialog *MainWindow::gatewayDialog()
{
    if (!gatewayDlg)
        gatewayDlg = new GatewayDialog(this);
    return gatewayDlg;
}

void MainWindow::buildOverlays()
{
    if (exitDlg)
        return;
    exitDlg = new ExitDialog(this);
    waitingDlg = new WaitingDialog(this);
    networkTipWidget = new InternetDisconnectionTip(this);
}

ExitDialog *MainWindow::exitDialog()
{
    buildOverlays();
    return exitDlg;
}

WaitingDialog *MainWindow::waitingDialog()
{
    buildOverlays();
    return waitingDlg;
}

InternetDisconnectionTip *MainWindow::networkTip()
{
    buildOverlays();
    return networkTipWidget;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window; quitting is a menu command.
    event->ignore();
    hide();
}

void MainWindow::generateKeys(bool force, bool inBackground)
{
    QTLOG_FUNCTION;
    finishKeyGeneration();
    const QString dir = zelqControl->getZelqConfigPath();
    const bool missing = !QFileInfo::exists(dir + QStringLiteral("/rsa_key.pub")) ||
                         !QFileInfo::exists(dir + QStringLiteral("/rsa_key.priv"));
    if (force || missing) {
        QDir().mkpath(dir);
        const QByteArray path = dir.toUtf8();
        ZelqControl *control = zelqControl;
        if (inBackground) {
            // The key files are written by a plain function of their folder;
            // nothing else of the controller is touched from that thread.
            keyJob->start([control, path]() { control->rsa_keygen(path.constData(), 2048, false); });
            return;
        }
        control->rsa_keygen(path.constData(), 2048, false);
        zelqControl->initZelqConf();
        if (cloudApi && cloudApi->getLoginState())
            emit sig_zelqRequst(QStringLiteral("restart"), QVariant(QString()));
    } else if (zelqControl->getConfValue(QStringLiteral("C2pkh")).isEmpty()) {
        zelqControl->initZelqConf();
    }
}

void MainWindow::finishKeyGeneration()
{
    // What follows a generation, once its files are complete: the engine's
    // configuration made from them, and an engine of a signed-in session
    // restarted with them.
    if (!keyJob || !keyJob->take())
        return;
    zelqControl->initZelqConf();
    if (cloudApi && cloudApi->getLoginState())
        emit sig_zelqRequst(QStringLiteral("restart"), QVariant(QString()));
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
    diagnosisDialog()->showPage(0);
    if (diagnosisDialog()->getCheckResult()) {
        showLoginPage();
        return;
    }
    linkUp = false;
    sendUpScriptLinesIfDue();
    rateSampler.reset();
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
    if (diagnosisDialog()->getCheckResult())
        showLoginPage();
}

void MainWindow::showLoginPage()
{
    launchRecheckTimer->stop();
    pages();
    ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
    pages()->loginStackWidget->setCurrentWidget(pages()->loginPage);
}

void MainWindow::slot_checkUpdate(bool isNew)
{
    pages()->but_update->setVisible(isNew);
    if (isNew && updateDlg)
        updateDlg->downloadUpdate();
}

// ---------------------------------------------------------------------------
// Sign-in and cloud answers

void MainWindow::on_btn_login_clicked()
{
    finishKeyGeneration();
    clientIdRetries = 0;
    const QString user = pages()->edit_user->text().trimmed();
    const QString password = pages()->edit_password->text().trimmed();
    if (user.isEmpty()) {
        pages()->login_error->setText(tr("Email cannot be empty!"));
        return;
    }
    if (password.isEmpty()) {
        pages()->login_error->setText(tr("Password cannot be empty!"));
        return;
    }
    pages()->login_error->clear();
    loginSpinner->startAnimation();
    pages()->btn_login->setEnabled(false);
    userName = user;
    userPassword = password;

    const QString storedId = config->getConfig(QStringLiteral("client_id")).toString();
    if (storedId.contains(QLatin1String("mac")) && storedId.length() > 4) {
        clientId = storedId;
    } else {
        clientId = QUtils::generateClientID(0);
        config->setConfig(QStringLiteral("client_id"), clientId);
    }
    cloudApi->setLogin(userName, userPassword, clientId);
    cloudApi->auth();

    pages()->groupStackedWidget->setCurrentWidget(pages()->groupPage);
    pages()->lab_myNode->show();
    pages()->btn_return->hide();
    if (networkTipWidget)
        networkTipWidget->hide();
}

void MainWindow::on_btn_login_cancel_clicked()
{
    // The request in flight still gets its answer handled.
    loginSpinner->stopAnimation();
    pages()->btn_login->setEnabled(true);
}

QString MainWindow::errorCodeToString(int code)
{
    return SignInSteps::errorCodeText(code);
}

void MainWindow::slot_postResult(const QString &data, bool bRet, const QString &method)
{
    lastReplyOk = bRet;

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8(), &parseError);
    const bool isObject = parseError.error == QJsonParseError::NoError && doc.isObject();
    const QJsonObject answer = isObject ? doc.object() : QJsonObject();
    const int code = isObject ? answer.value(QStringLiteral("code")).toInt() : -1;

    if (isObject) {
        if (code == 200 && method == QLatin1String("searchTeamById")) {
            // An answer for a group that is no longer open must not replace it.
            const QJsonObject group = answer.value(QStringLiteral("data")).toObject();
            if (group.value(QStringLiteral("id")).toVariant().toString() == currentGroupId) {
                hideWaitingOverlay();
                currentGroup = group;
                if (topologyDialog)
                    topologyDialog->setGroupMembers(currentGroup.value(QStringLiteral("members")).toArray());
                handleDevicesData(engineNodes);
                setGroupUserTableData();
            }
        } else if (code == 200 && method == QLatin1String("getTeamUsers")) {
            memberCount = answer.value(QStringLiteral("result")).toArray().size();
            pages()->lab_members_count->setText(QString::number(memberCount));
        } else if (code == 200 && method == QLatin1String("checkClientPubKey")) {
            emit sig_zelqRequst(QStringLiteral("restart"), QVariant(QString()));
        } else if (code == 200 && method == QLatin1String("getAllProxys2")) {
            relays = answer.value(QStringLiteral("data")).toArray();
            if (!relays.isEmpty()) {
                relayNames.clear();
                for (const QJsonValue &relay : relays) {
                    const QJsonObject r = relay.toObject();
                    const QString name = r.value(QStringLiteral("labelName")).toString();
                    // Relay names go into engine requests.
                    if (r.value(QStringLiteral("status")).toInt() > 0 && CloudValueCheck::isEngineWord(name))
                        relayNames.append(name);
                }
            }
        } else if (code == 929) {
            QTLOG_ERROR(QStringLiteral("Proxy offline"));
            if (method == QLatin1String("checkClientPubKey"))
                refreshDeviceList(false);
        }
    }

    if (method == QLatin1String("searchTeam")) {
        groupListSpinner->stopAnimation();
        pages()->lab_fetching->hide();
        if (code == 200) {
            cloudGroups = answer.value(QStringLiteral("data")).toArray();
            if (!connectFileSynced && GroupMerge::answerHasGroupArray(answer)) {
                const QString content = GroupMerge::connectFileContent(zelqControl->getLocalZelqConnect(), cloudGroups);
                QUtils::writeFile(connectFilePath(), content);
                QTLOG_DEBUG(QStringLiteral("syn %1:%2").arg(connectFilePath(), content));
                connectFileSynced = true;
            }
            handleGroupsData(cloudGroups);
        }
    } else if (method == QLatin1String("searchTeamById")) {
        // The group's overlay ends with its request, whatever the answer: a
        // failed one, or one for a group left meanwhile, would leave it up.
        if (groupDetailsInFlight.answered() && !signingOut)
            hideWaitingOverlay();
    } else if (method == QLatin1String("joinTeam")) {
        // Only the answer of the live attempt acts; a late one of a group
        // left or of a cancelled attempt would sync and clear the figures of
        // the group open now.
        if (joinsInFlight.answered() && connectAttempts.stillLive(attemptOfJoin, currentGroupId)) {
            const SignInSteps::JoinStep step = SignInSteps::joinAnswer(bRet && code != -1, code);
            if (step.sendSync) {
                attemptOfSync = attemptOfJoin;
                awaitEngineAnswer(SignInSteps::AwaitedAnswer::Sync);
                emit sig_zelqRequst(QStringLiteral("sync_zelq"), QVariant(QString()));
            }
            if (step.connecting) {
                clearGroupDetailsData();
                connectionState = 2;
                relayIndex = 0;
            }
            if (step.failed) {
                connectionState = 0;
                connectSpinner->stopAnimation();
                setConnectionStatus(0);
            }
            // The box's one button is Qt's own "Close", translated in Qt's
            // context; no Qt catalogue is loaded, so ours carries that text.
            (void)QT_TRANSLATE_NOOP("QPlatformTheme", "Close");
            if (step.showError)
                QMessageBox::critical(this, tr("Zleqnet"), errorCodeToString(code), QMessageBox::Close);
        }
    } else if (method == QLatin1String("keyreport") && !signingOut) {
        // After a sign-out the report's answer belongs to a session that is
        // over: it neither reports again nor starts the engine.
        const SignInSteps::KeyReportStep step = SignInSteps::keyReportAnswer(code, keyReportFailures);
        keyReportFailures = step.failures;
        if (step.saveAccountFile)
            cloudApi->checkAndSaveUserInfo();
        if (step.startEngine)
            emit sig_zelqRequst(QStringLiteral("start"), QVariant(QString()));
        if (step.regenerateKeys)
            generateKeys(true);
        if (step.retry)
            keyReportRetry->start(road.keyReportRetryMs);
    } else if (method == QLatin1String("auth")) {
        cloudApi->unlockAuth();
        if (pages()->loginStackWidget->currentWidget() == pages()->loginPage) {
            if (bRet) {
                const QString token =
                    answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
                if (code == 200) {
                    httpClient->setUserClientId(userName, clientId, token);
                    slot_loginStateChanged(0);
                } else {
                    slot_loginStateChanged(code, answer.value(QStringLiteral("data")).toObject());
                }
            } else {
                slot_loginStateChanged(SignInSteps::loginTransportFailure(data));
            }
        }
    } else if (method == QLatin1String("version")) {
        if (!bRet) {
            connectionState = 0;
            setConnectionStatus(0);
        }
    } else if (method == QLatin1String("heartBeat")) {
        // The cloud sign-out goes out only after the sign-out's heartbeat.
        if (signingOut)
            endCloudSession();
    }

    if (cloudApi->getLoginState()) {
        if (bRet) {
            if (networkTipWidget)
                networkTipWidget->hide();
        } else {
            networkTip()->setTipsSource("MainWindow", QT_TR_NOOP("Network error, please check your internet!"));
            networkTip()->showTips();
        }
    }
}

void MainWindow::slot_loginStateChanged(int code, QJsonObject dataJs)
{
    QTLOG_FUNCTION;
    // Its spinner and texts are on the pages, however early the answer.
    buildPages();
    if (code == 0) {
        loginSpinner->stopAnimation();
        signingOut = false;
        cloudSessionEnded = false;
        connectFileSynced = false;
        clientIdRetries = 0;
        cloudApi->setLoginState(true);
        trayActLogout->setVisible(true);

        const int at = userName.indexOf(QLatin1Char('@'));
        setAccountButtonText(at >= 0 ? userName.left(at) : userName);
        pages()->loginStackWidget->setCurrentWidget(pages()->groupListPage);

        config->setConfig(QStringLiteral("username"), userName);
        if (pages()->ckb_remember_pwd->isChecked()) {
            config->setConfig(QStringLiteral("password"), ZelqControl::encrypt_password(userPassword));
            config->setConfig(QStringLiteral("remember_password"), 1);
        } else {
            config->setConfig(QStringLiteral("password"), QString());
            config->setConfig(QStringLiteral("remember_password"), 0);
        }

        cloudApi->checkAndSaveUserInfo();
        keyReportFailures = 0;
        finishKeyGeneration();
        if (zelqControl->getConfValue(QStringLiteral("C2pkh")).isEmpty())
            generateKeys(false);
        cloudApi->keyReport();
        lookupCount = 0;

        waitingDialog()->setWaitingSource("MainWindow", QT_TR_NOOP("Starting network engine, syncing data..."));
        waitingDialog()->showDialog(false);

        myAlias = config->getConfig(QStringLiteral("alias")).toString();
        if (myAlias.isEmpty())
            myAlias = zelqControl->getConfValue(QStringLiteral("Name"));
        myVip = zelqControl->getMyVip();
        pages()->frm_ip->setVisible(!myVip.isEmpty());
        pages()->btn_vip2->setText(myVip);
        pages()->lab_myNode->setText(myAlias);
        pages()->lab_emptyTip->hide();
        pages()->frm_fetching->raise();
        pages()->lab_fetching->show();

        getGroupListByUserId();
        sendConnectFileCommands();
        updateDialog()->slot_checkUpdate();
        return;
    }

    if (code == 492) {
        ++clientIdRetries;
        const QString newId = QUtils::generateClientID(clientIdRetries);
        if (newId != config->getConfig(QStringLiteral("client_id")).toString()) {
            clientId = newId;
            config->setConfig(QStringLiteral("client_id"), clientId);
        }
        if (clientIdRetries < 2) {
            cloudApi->setLogin(userName, userPassword, clientId);
            cloudApi->auth();
            return;
        }
        loginSpinner->stopAnimation();
        cloudApi->setLoginState(false);
        pages()->btn_login->setEnabled(true);
        // The ids come from the cloud and the label renders rich text.
        pages()->login_error->setText(CloudValueCheck::boundDeviceMessage(
            tr("The device[%1] is bound to another user[%2], please use [%2] to log in to <style> a "
               "{text-decoration:underline}</style><a style='color: #8829c1;' "
               "href='https://%3/#/login'>unbind</a>!"),
            dataJs.value(QStringLiteral("nodeId")).toVariant().toString(),
            dataJs.value(QStringLiteral("userId")).toVariant().toString(), cloudApi->getWebServer()));
        return;
    }

    loginSpinner->stopAnimation();
    cloudApi->setLoginState(false);
    pages()->btn_login->setEnabled(true);
    if (code == 401)
        pages()->login_error->setText(tr("The username or password is wrong, please check carefully!"));
    else if (code == 99)
        pages()->login_error->setText(tr("Network error, please check your internet!"));
    else
        pages()->login_error->setText(tr("Login failed, please try again!"));
}

QString MainWindow::connectFilePath()
{
    return ZelqControl::connectFilePath();
}

void MainWindow::sendConnectFileCommands()
{
    // The engine creates zelq.connect as administrator; the client's user
    // gets it (0644, never through a link) so that the client can prune it.
    for (const QString &line : SignInSteps::connectFileCommands(connectFilePath(), ::getuid()))
        emit sig_daemonRequest(line);
}

int MainWindow::getGroupListByUserId()
{
    engineGroups = QJsonArray();
    emit sig_zelqRequst(QStringLiteral("getZelqList"), QVariant(QString()));
    const int result = cloudApi->searchTeam();
    cloudApi->getAllProxys2(-1);
    refreshThrottle.mark();
    return result;
}

void MainWindow::refreshDeviceList(bool bForce)
{
    if (!bForce && (currentGroupId.isEmpty() || !refreshThrottle.hasPassed(3)))
        return;
    if (!CloudValueCheck::isEngineWord(currentGroupId))
        return;
    emit sig_zelqRequst(QStringLiteral("getTraffic2"), QVariant(currentGroupId));
    groupDetailsInFlight.sent();
    cloudApi->searchTeamById(currentGroupId);
    refreshThrottle.mark();
}

void MainWindow::on_btn_grouplist_refresh_clicked()
{
    pages()->lab_emptyTip->hide();
    groupListSpinner->startAnimation();
    pages()->frm_fetching->raise();
    pages()->lab_fetching->show();
    getGroupListByUserId();
}

void MainWindow::on_btn_return_clicked()
{
    pages()->groupStackedWidget->setCurrentWidget(pages()->groupPage);
    pages()->btn_return->hide();
    pages()->lab_myNode->show();
    getGroupListByUserId();
    currentGroupId.clear();
}

void MainWindow::slot_delay_keyreport()
{
    finishKeyGeneration();
    cloudApi->keyReport();
}

void MainWindow::onLookupHost(QHostInfo host)
{
    if (host.error() != QHostInfo::NoError)
        return;
    ++lookupCount;
    finishKeyGeneration();
    if (lookupCount % 5 == 0)
        generateKeys(true);
    cloudApi->checkClientPubKey(QString());
}

// ---------------------------------------------------------------------------
// Engine replies and the connection state

void MainWindow::setConnectionStatus(int status)
{
    static const char kIdle[] = ".QFrame{background-color: #8728C0;border-style:solid;border-width:0px;border-radius: "
                                "4px;height:23px;padding-left:4px;padding-right:4px;}";
    static const char kActive[] = ".QFrame{color:white;background-color: #8728C0;border-style:solid;border-width:0px;"
                                  "border-radius: 4px;height:23px;padding-left:4px;padding-right:4px;}";
    if (status < 1 || status > 3)
        status = 0;
    pages()->frm_connection_status->setStyleSheet(QLatin1String(status == 0 ? kIdle : kActive));
    setConnectionTexts(status);
    if (status == 0)
        pages()->lab_connection_ico->setStyleSheet(QStringLiteral("border-image: url(:/error.png);"));
    else if (status == 1)
        pages()->lab_connection_ico->setStyleSheet(QStringLiteral("border-image: url(:/right.png);"));
    else if (status == 2)
        // Its own picture: the red cross of the state before would read as
        // a link already refused.
        pages()->lab_connection_ico->setStyleSheet(QStringLiteral("border-image: url(:/connecting.png);"));
}

void MainWindow::on_btn_connectionStatus_clicked()
{
    switch (connectionState) {
    case 2:
    case 3:
        connectSpinner->stopAnimation();
        statusSpinner->stopAnimation();
        tableSpinner->stopAnimation();
        if (connectionState == 2) {
            connectAttempts.end();
            connectionState = 0;
            connectCheckTimer->stop();
            trafficTimer->stop();
            setConnectionStatus(0);
        } else {
            // The link is still there: watch it again.
            ++disconnectRound;
            connectionState = 1;
            setConnectionStatus(1);
            startTrafficOnLinkUp();
        }
        break;
    case 1:
        disconnectGroup();
        break;
    default:
        connectSpinner->startAnimation();
        statusSpinner->startAnimation();
        tableSpinner->startAnimation();
        connectionState = 2;
        relayIndex = 0;
        setConnectionStatus(2);
        connectRetries.reset();
        awaitedAnswer.clear();
        // A refusal this attempt meets is told again.
        shownRefusal.clear();
        connectAttempts.begin(currentGroupId);
        connectGroup();
        connectTries = 0;
        break;
    }
}

void MainWindow::startTrafficOnLinkUp()
{
    if (!connectCheckTimer->isActive()) {
        connectCheckTimer->setInterval(road.connectCheckMs);
        connectCheckTimer->start();
    }
    if (!trafficTimer->isActive()) {
        connectedSince = QDateTime::currentDateTime();
        trafficTimer->start(road.trafficMs);
    }
}

void MainWindow::configurationRefused(const QString &reason)
{
    // A refusal answers a launch, so no engine runs, and none comes up on
    // this configuration: no check of a connect can succeed, and none goes
    // on asking for an engine. The connect ends now, as one the engine
    // refused.
    connectAttempts.end();
    awaitedAnswer.clear();
    connectCheckTimer->stop();
    trafficTimer->stop();
    connectSpinner->stopAnimation();
    statusSpinner->stopAnimation();
    tableSpinner->stopAnimation();
    if (connectionState != 3) {
        connectionState = 0;
        linkUp = false;
        setConnectionStatus(0);
    }
    // Every later launch proposes again and is refused again: the same
    // reason is told once, and again for a connect the user asks for.
    if (reason == shownRefusal)
        return;
    shownRefusal = reason;
    const QString text = tr("The network engine was not started: the helper refused the engine configuration in "
                            "your configuration folder.\n\n%1\n\nRemove or correct what is named above, then "
                            "connect again.")
                             .arg(reason);
    if (!refusalBox) {
        // Not modal: the window goes on while the box is open.
        refusalBox = new QMessageBox(QMessageBox::Critical, tr("Zleqnet"), text, QMessageBox::Close, this);
        refusalBox->setObjectName(QStringLiteral("configurationRefusedBox"));
        refusalBox->setAttribute(Qt::WA_DeleteOnClose);
        refusalBox->open();
    } else {
        refusalBox->setText(text);
    }
}

void MainWindow::connectGroup()
{
    const QString id = currentGroup.value(QStringLiteral("id")).toVariant().toString();
    const int clientStatus = currentGroup.value(QStringLiteral("clientStatus")).toInt();
    const bool idOk = CloudValueCheck::isEngineWord(id);
    if (clientStatus == 0) {
        attemptOfJoin = connectAttempts.live();
        joinsInFlight.sent();
        cloudApi->joinTeam(id);
    } else if (clientStatus == 3) {
        if (!connectCheckTimer->isActive()) {
            connectedSince = QDateTime::currentDateTime();
            trafficTimer->start(road.trafficMs);
        }
        if (connectionState == 0 || connectionState == 2) {
            if (idOk) {
                attemptOfConnect = connectAttempts.live();
                awaitEngineAnswer(SignInSteps::AwaitedAnswer::Connect);
                emit sig_zelqRequst(QStringLiteral("connect_zelq"), QVariant(id));
            }
        } else {
            disconnectFlag = false;
        }
    } else if (idOk) {
        attemptOfConnect = connectAttempts.live();
        awaitEngineAnswer(SignInSteps::AwaitedAnswer::Connect);
        emit sig_zelqRequst(QStringLiteral("connect_zelq"), QVariant(id));
    }
    if (!connectCheckTimer->isActive()) {
        connectCheckTimer->setInterval(road.connectCheckMs);
        connectCheckTimer->start();
    }
}

void MainWindow::disconnectGroup()
{
    QTLOG_FUNCTION;
    rateSampler.reset();
    pages()->lab_myNode->show();
    connectCheckTimer->stop();
    trafficTimer->stop();
    connectionState = 3;
    connectAttempts.end();
    clearGroupDetailsData();
    disconnectRetries.reset();
    ++disconnectRound;
    if (CloudValueCheck::isEngineWord(currentGroupId))
        emit sig_zelqRequst(QStringLiteral("disconnect_zelq"), QVariant(currentGroupId));
    setConnectionStatus(3);
}

void MainWindow::slot_delay_connect()
{
    if (CloudValueCheck::isEngineWord(currentGroupId)) {
        attemptOfConnect = connectAttempts.live();
        awaitEngineAnswer(SignInSteps::AwaitedAnswer::Connect);
        emit sig_zelqRequst(QStringLiteral("connect_zelq"), QVariant(currentGroupId));
    }
}

void MainWindow::awaitEngineAnswer(SignInSteps::AwaitedAnswer::Request request)
{
    awaitedAnswer.sent(request);
    // The checks tell the request lost; an engine group list may have
    // stopped them since the attempt began.
    if (!connectCheckTimer->isActive()) {
        connectCheckTimer->setInterval(road.connectCheckMs);
        connectCheckTimer->start();
    }
}

bool MainWindow::awaitingEngineAnswer() const
{
    using Awaited = SignInSteps::AwaitedAnswer;
    const Awaited::Request request = awaitedAnswer.awaited();
    if (request == Awaited::None)
        return false;
    return connectAttempts.stillLive(request == Awaited::Sync ? attemptOfSync : attemptOfConnect, currentGroupId);
}

void MainWindow::checkAwaitedAnswer(bool engineRunning)
{
    using Awaited = SignInSteps::AwaitedAnswer;
    const Awaited::Request request = awaitedAnswer.awaited();
    if (request != Awaited::None && !awaitingEngineAnswer()) {
        // Cancelled, disconnected, another group opened: nothing to go on with.
        awaitedAnswer.clear();
    }
    const QString name = request == Awaited::Sync ? QStringLiteral("sync_zelq") : QStringLiteral("connect_zelq");
    switch (awaitedAnswer.engineChecked(engineRunning)) {
    case Awaited::SendAgain:
        QTLOG_ERROR(QStringLiteral("the engine did not answer %1, sending it again").arg(name));
        if (request == Awaited::Sync) {
            awaitEngineAnswer(Awaited::Sync);
            emit sig_zelqRequst(QStringLiteral("sync_zelq"), QVariant(QString()));
        } else {
            slot_delay_connect();
        }
        break;
    case Awaited::GiveUp:
        // As for a connect the engine refused: the group is not connected.
        QTLOG_ERROR(QStringLiteral("the engine never answered %1, the group stays disconnected").arg(name));
        connectAttempts.end();
        connectSpinner->stopAnimation();
        connectionState = 0;
        viewMode = 0;
        deviceListChanged();
        setConnectionStatus(0);
        break;
    case Awaited::Wait:
        break;
    }
}

void MainWindow::slot_syn_zelqlist_timeout()
{
    if (waitingDlg && waitingDlg->isVisible())
        hideWaitingOverlay();
}

void MainWindow::slot_ipChanged(const QString &ip)
{
    myVip = ip;
    pages()->btn_vip->setText(myVip);
    pages()->btn_vip2->setText(myVip);
}

void MainWindow::on_btn_resetMyIp_clicked()
{
    ResetIpDialog dialog(this);
    dialog.setIpMac(myVip, clientId);
    connect(&dialog, SIGNAL(sig_ipChanged(QString)), this, SLOT(slot_ipChanged(QString)));
    dialog.exec();
    refreshDeviceList(true);
}

void MainWindow::on_btn_resetMyIp2_clicked()
{
    on_btn_resetMyIp_clicked();
}

void MainWindow::slot_tinc_data_return(QString fun, QVariant data)
{
    using namespace ConnectionFigures;
    // Whichever report brings the link up, or takes it down, is seen here.
    const auto upLines = qScopeGuard([this] { sendUpScriptLinesIfDue(); });

    if (fun == QLatin1String("start")) {
        if (!EngineReports::startCounts(data))
            return;
        upTicks = 0;
        if (!connectCheckTimer->isActive())
            QTimer::singleShot(road.startRefreshMs, this, &MainWindow::getGroupListByUserId);
        if (!zelqControl->getLocalZelqConnect().isEmpty()) {
            QTLOG_DEBUG(QStringLiteral("check ovr connection state"));
            connectCheckTimer->start(road.connectCheckMs);
        }
        QTimer::singleShot(road.waitingTimeoutMs, this, &MainWindow::slot_syn_zelqlist_timeout);
    } else if (fun == QLatin1String("stop")) {
        linkUp = false;
        connectTries = 0;
        connectCheckTimer->stop();
        trafficTimer->stop();
        setConnectionStatus(0);
        const EngineReports::StopStep step = EngineReports::stopReport(data, quitting, signingOut);
        if (step.final && quitting)
            watchdog->stopReported();
        if (step.endProcess) {
            finishQuit();
            return;
        } else if (step.showLoginPage) {
            pages();
            ui->launchStackedWidget->setCurrentWidget(ui->mainPage);
            pages()->loginStackWidget->setCurrentWidget(pages()->loginPage);
            clearLayout(groupGrid);
            if (waitingDlg)
                waitingDlg->hideDialog();
            trayActLogout->setVisible(false);
        }
    } else if (fun == QLatin1String("config_refused")) {
        configurationRefused(data.toString());
    } else if (fun == QLatin1String("is_connected")) {
        // Every answer counts for the attempt's lost request, on any page.
        checkAwaitedAnswer(data.toBool());
        if (pages()->groupStackedWidget->currentWidget() != pages()->groupDetailPage)
            return;
        const bool ok = data.toBool();
        QTLOG_DEBUG(QStringLiteral("slot_tinc_data_return:[%1]:%2").arg(fun).arg(ok ? 1 : 0));
        const IsConnectedStep step = isConnectedAnswer(ok, linkUp, isConnectedMisses);
        isConnectedMisses = step.misses;
        if (step.linked) {
            connectSpinner->stopAnimation();
            return;
        }
        if (step.clearLinkUp)
            linkUp = false;
        if (step.sendStart) {
            QTLOG_ERROR(QStringLiteral("zelqd diconnected."));
            emit sig_zelqRequst(QStringLiteral("start"), QVariant(QString()));
        }
    } else if (fun == QLatin1String("getTraffic")) {
        const QJsonArray nodes = data.toJsonArray();
        QTLOG_DEBUG(QStringLiteral("getTraffic size:%1").arg(nodes.size()));
        engineNodes = nodes;
        if (nodes.isEmpty())
            return;
        const RelayScan scan = scanRelays(nodes);
        if (!scan.bestRelay.isEmpty() && CloudValueCheck::isEngineWord(scan.bestRelay))
            currentRelay = scan.bestRelay;
        if (scan.linkUp) {
            if (!linkUp && !disconnectFlag) {
                setConnectionStatus(1);
                if (networkTipWidget)
                    networkTipWidget->hide();
            }
            linkUp = true;
            connectSpinner->stopAnimation();
            // A report the engine sent before a sign-out's or Quit's stop
            // must not tell the cloud the machine is online again.
            if (!trafficTimer->isActive() && !signingOut && !quitting) {
                trafficTicks = 0;
                cloudApi->heartBeat(1);
                trafficTimer->start(road.trafficMs);
                connectedSince = QDateTime::currentDateTime();
            }
        } else {
            linkUp = false;
            currentRelay.clear();
            setConnectionStatus(0);
            cloudApi->getCloudVersion();
        }
        const ShownLatency shown = shownLatency(latencyMs(scan.bestRtt), linkUp, pages()->lab_delay_data->text());
        if (shown.spinnerRunning)
            statusSpinner->startAnimation();
        else
            statusSpinner->stopAnimation();
        tableSpinner->stopAnimation();
        pages()->lab_delay_data->setText(QString::number(shown.value));
        handleDevicesData(nodes);
        if (viewMode == 3 && CloudValueCheck::isEngineWord(cloudApi->getCurrentTeamId()))
            emit sig_zelqRequst(QStringLiteral("dump_udges_json"), QVariant(cloudApi->getCurrentTeamId()));
    } else if (fun == QLatin1String("getNodeInfo")) {
        const QString line = data.toString();
        QTLOG_DEBUG(QStringLiteral("slot_tinc_data_return:[%1]:%2").arg(fun, line));
        const NodeInfo info = parseNodeInfo(line);
        if (!info.valid)
            return;
        if (relayNames.contains(info.name)) {
            qint64 latency = latencyMs(info.rtt);
            if (info.reachable()) {
                relayIndex = 0;
                if (lastReplyOk) {
                    if (!linkUp && !disconnectFlag)
                        setConnectionStatus(1);
                    linkUp = true;
                    if (!trafficTimer->isActive() && !signingOut && !quitting) {
                        trafficTicks = 0;
                        cloudApi->heartBeat(1);
                        trafficTimer->start(road.trafficMs);
                        connectedSince = QDateTime::currentDateTime();
                    }
                }
                connectSpinner->stopAnimation();
                if (latency == 0)
                    latency = pages()->lab_delay_data->text().toLongLong();
                if (info.isRelayRole())
                    pages()->lab_delay_data->setText(QString::number(latency));
            } else {
                currentRelay.clear();
                const RelayMiss miss = relayUnreachable(relayIndex, relayNames.size(), connectionState);
                if (miss.declareDown) {
                    linkUp = false;
                    connectionState = 0;
                    setConnectionStatus(0);
                    pages()->lab_delay_data->setText(QString::number(latency));
                }
                relayIndex = miss.nextIndex;
            }
            if (latency != 0)
                statusSpinner->stopAnimation();
            else
                statusSpinner->startAnimation();
        } else if (info.name == zelqControl->getMySelf()) {
            const RateSampler::Rates rates =
                rateSampler.sample(info.firstCounter, info.secondCounter, RateSampler::sampleClockMs());
            if (!lastReplyOk)
                cloudApi->getCloudVersion();
            QTLOG_DEBUG(
                QStringLiteral("total_in_bytes:%1, total_out_bytes:%2").arg(info.firstCounter).arg(info.secondCounter));
            emit sig_network_speed_data(int(rates.first), int(rates.second));
            const Totals totals = trafficTotals(info.firstCounter, info.secondCounter);
            pages()->lab_unit->setText(totals.unit);
            pages()->lab_send_data->setText(totals.sendText);
            pages()->lab_receive_data->setText(totals.receiveText);
        }
    } else if (fun == QLatin1String("pubsub")) {
        if (data.toString() == QLatin1String("bogus-data"))
            QHostInfo::lookupHost(cloudApi->getSeedServer(), this, SLOT(onLookupHost(QHostInfo)));
    } else if (fun == QLatin1String("connect")) {
        const int code = data.toInt();
        const QString id = currentGroupId;
        awaitedAnswer.answered(SignInSteps::AwaitedAnswer::Connect);
        disconnectFlag = false;
        const SignInSteps::EngineStep step = SignInSteps::connectAnswer(code, code != -5 || connectRetries.take(id));
        if (step.connectionState >= 0)
            connectionState = step.connectionState;
        if (step.retry) {
            // A Cancel, a Disconnect or another group opened meanwhile drops
            // the retry; a device refresh that set the state does not.
            const int attempt = attemptOfConnect;
            QTimer::singleShot(road.engineRetryMs, this, [this, attempt]() {
                if (connectAttempts.stillLive(attempt, currentGroupId))
                    slot_delay_connect();
            });
        }
        if (step.connected) {
            // The node list held now is the engine's from before it joined:
            // this machine offline in it. Read with the group's details still
            // on their way, it would take the state back to disconnected; it
            // goes, and the engine's list of after the join is asked for now,
            // whatever the refresh throttle says.
            engineNodes = QJsonArray();
            connectSpinner->stopAnimation();
            viewMode = 1;
            deviceListChanged();
            cloudApi->report_connect(currentGroupId);
            groupDetailsInFlight.sent();
            cloudApi->searchTeamById(currentGroupId);
            if (CloudValueCheck::isEngineWord(currentGroupId))
                emit sig_zelqRequst(QStringLiteral("getTraffic2"), QVariant(currentGroupId));
            refreshThrottle.mark();
        } else if (step.connectionState == 0) {
            connectSpinner->stopAnimation();
            viewMode = 0;
            deviceListChanged();
        }
        setConnectionStatus(connectionState);
    } else if (fun == QLatin1String("disconnect")) {
        const int code = data.toInt();
        const QString id = currentGroupId;
        disconnectFlag = true;
        const bool busy = code == -34 || code == -5;
        const SignInSteps::EngineStep step = SignInSteps::disconnectAnswer(code, !busy || disconnectRetries.take(id));
        if (step.connectionState >= 0)
            connectionState = step.connectionState;
        if (step.retry) {
            const int round = disconnectRound;
            QTimer::singleShot(road.engineRetryMs, this, [this, id, round]() {
                if (round == disconnectRound && currentGroupId == id && CloudValueCheck::isEngineWord(id))
                    emit sig_zelqRequst(QStringLiteral("disconnect_zelq"), QVariant(id));
            });
        }
        if (step.disconnected) {
            // A traffic report while the engine was busy may have started
            // the watch again; the group is gone, so are the link and the
            // engine's nodes of it, which a later member refresh would
            // otherwise read as this machine still online.
            connectCheckTimer->stop();
            trafficTimer->stop();
            linkUp = false;
            engineNodes = QJsonArray();
            // No figure of the group stays once it is left, the relay
            // link's latency included.
            showClearedFigures();
            statusSpinner->stopAnimation();
            connectSpinner->stopAnimation();
            viewMode = 0;
            deviceListChanged();
            cloudApi->report_disconnect(currentGroupId);
        } else if (!step.retry) {
            connectSpinner->stopAnimation();
        }
        if (step.restartMonitoring)
            startTrafficOnLinkUp();
        setConnectionStatus(connectionState);
    } else if (fun == QLatin1String("sync")) {
        awaitedAnswer.answered(SignInSteps::AwaitedAnswer::Sync);
        const int attempt = attemptOfSync;
        QTimer::singleShot(road.syncConnectMs, this, [this, attempt]() {
            if (connectAttempts.stillLive(attempt, currentGroupId))
                slot_delay_connect();
        });
    } else if (fun == QLatin1String("statusNotify")) {
        if (!refreshThrottle.hasPassed(3) || !cloudApi->getLoginState())
            return;
        if (pages()->groupStackedWidget->currentWidget() == pages()->groupPage)
            getGroupListByUserId();
        else if (data.toString() == currentGroupId)
            refreshDeviceList(false);
    } else if (fun == QLatin1String("zelqlist_json")) {
        bool ok = false;
        const QJsonArray groups = EngineReports::parseEngineGroups(data.toString(), &ok);
        if (ok) {
            engineGroups = groups;
            handleGroupsData(cloudGroups);
        }
        if (engineGroups.isEmpty() || zelqControl->getLocalZelqConnect().isEmpty()) {
            hideWaitingOverlay();
            // A connect attempt whose request the engine has not answered
            // yet keeps the checks that tell the request lost.
            if (!awaitingEngineAnswer())
                connectCheckTimer->stop();
        }
    }
}

void MainWindow::slot_checkConnect()
{
    using namespace ConnectionFigures;
    buildPages();
    awaitedAnswer.checkSent();
    emit sig_zelqRequst(QStringLiteral("is_connected"), QVariant(QString()));
    if (relayNames.isEmpty()) {
        QTLOG_ERROR(QStringLiteral("No online ovc"));
        return;
    }
    currentRelay = relayToProbe(currentRelay, relayNames, relayIndex);
    if (!currentRelay.isEmpty())
        emit sig_zelqRequst(QStringLiteral("getNodeInfo"), QVariant(currentRelay));

    if (linkUp) {
        connectSpinner->stopAnimation();
        // The link may come up before the engine answered the attempt's
        // request; the checks that tell a lost request keep their pace
        // until it has.
        connectCheckTimer->setInterval(awaitingEngineAnswer() ? road.connectCheckMs : road.connectCheckUpMs);
        connectTries = 0;
        QTLOG_DEBUG(QStringLiteral("connected ovr"));
        if (!trafficTimer->isActive()) {
            trafficTicks = 0;
            upTicks = 1;
            trafficTimer->start(road.trafficMs);
            connectedSince = QDateTime::currentDateTime();
            if (CloudValueCheck::isEngineWord(currentGroupId))
                emit sig_zelqRequst(QStringLiteral("getTraffic2"), QVariant(currentGroupId));
            pages()->lab_device_online->setText(QString::number(pages()->lab_device_online->text().toInt()));
        }
        sendUpScriptLinesIfDue();
        ++upTicks;
        if (upTicks % 6 == 0 && pages()->groupStackedWidget->currentWidget() == pages()->groupDetailPage) {
            refreshDeviceList(false);
            upTicks = 0;
        }
        return;
    }

    QTLOG_DEBUG(QStringLiteral("connecting ovr:%1").arg(connectTries));
    const int before = connectTries++;
    if (!connectCheckTimedOut(before))
        return;
    QTLOG_ERROR(QStringLiteral("connect to ovr timeout"));
    connectSpinner->stopAnimation();
    connectCheckTimer->stop();
    statusSpinner->stopAnimation();
    tableSpinner->stopAnimation();
    connectionState = 0;
    setConnectionStatus(0);
    rateSampler.reset();
    QString content;
    QUtils::readFile(connectFilePath(), content);
    if (!content.trimmed().isEmpty() && !quitting)
        emit sig_zelqRequst(QStringLiteral("restart"), QVariant(QString()));
    connectTries = 0;
}

void MainWindow::sendUpScriptLinesIfDue()
{
    if (!upScriptLines.due(linkUp, signingOut || quitting))
        return;
    // The up script lies in the user's folder: root never runs it. Its
    // interface and route lines go to the daemon as lines of their own, each
    // in its strict form.
    for (const QString &line :
         UpScript::daemonLinesOfFile(zelqControl->getZelqConfigPath() + QStringLiteral("/zelq-up")))
        emit sig_daemonRequest(line);
}

void MainWindow::slot_getTrafficInfo()
{
    using namespace ConnectionFigures;
    const TrafficTick tick = trafficTick(trafficTicks);
    // With no relay known there is nothing to probe.
    if (tick.probeRelay && !relayNames.isEmpty()) {
        currentRelay = relayToProbe(currentRelay, relayNames, relayIndex);
        if (!currentRelay.isEmpty())
            emit sig_zelqRequst(QStringLiteral("getNodeInfo"), QVariant(currentRelay));
    }
    if (tick.probeOwnNode)
        emit sig_zelqRequst(QStringLiteral("getNodeInfo"), QVariant(QStringLiteral("myself")));
    trafficTicks = tick.nextTicks;
    lastTrafficTick = QDateTime::currentDateTime();
    pages()->lab_duration_data->setText(durationText(connectedSince.secsTo(lastTrafficTick)));
}

void MainWindow::slot_daemonConnected() {}

// ---------------------------------------------------------------------------
// Group tiles

QString MainWindow::geteElidedText(QFont font, QString text, int width)
{
    return GroupItem::geteElidedText(font, text, width);
}

void MainWindow::handleGroupsData(QJsonArray groups)
{
    buildPages();
    sortGroupsByStatus(groups);
    const int n = groups.size();
    for (int i = 0; i < n; ++i) {
        bool engineConnected = false;
        const QJsonObject group = GroupMerge::mergeEngineState(groups.at(i).toObject(), engineGroups, &engineConnected);
        if (engineConnected)
            hideWaitingOverlay();
        QLayoutItem *item = groupGrid->itemAt(i);
        GroupItem *tile = item ? qobject_cast<GroupItem *>(item->widget()) : nullptr;
        if (tile) {
            tile->setGroupData(userName, group);
        } else {
            tile = new GroupItem(pages()->frm_grouplist);
            tile->setGroupData(userName, group);
            groupGrid->addWidget(tile, GroupMerge::tileRow(i), GroupMerge::tileColumn(i));
            connect(tile, SIGNAL(clicked()), this, SLOT(slot_groupItemClicked()));
        }
    }
    while (groupGrid->count() > n) {
        QLayoutItem *item = groupGrid->takeAt(n);
        if (QWidget *widget = item->widget()) {
            widget->setParent(nullptr);
            delete widget;
        }
        delete item;
    }
    const GroupMerge::FrameSize size = GroupMerge::frameSize(n);
    pages()->frm_grouplist->setMaximumWidth(size.maxWidth);
    pages()->frm_grouplist->setMinimumHeight(size.minHeight);
    if (size.maxHeight != -1)
        pages()->frm_grouplist->setMaximumHeight(size.maxHeight);
    pages()->lab_emptyTip->setVisible(n == 0);
}

void MainWindow::slot_groupItemClicked()
{
    auto *tile = qobject_cast<GroupItem *>(sender());
    if (!tile)
        return;
    pages()->groupStackedWidget->setCurrentWidget(pages()->groupDetailPage);
    pages()->stackedCenterDetails->setCurrentWidget(pages()->page_deviceList);
    pages()->btn_return->setVisible(true);
    pages()->lab_myNode->setVisible(true);
    tableSpinnerHolder->setGeometry(pages()->tableView->x() + pages()->tableView->width() - 40, pages()->tableView->y(),
                                    25, 25);
    isConnectedMisses = 0;
    connectTries = 0;
    QUtils::checkProcessByNameLater("ZelqDaemon", this, [this](bool running) {
        if (!running && daemonClient)
            daemonClient->startDaemon();
    });
    currentGroup = tile->getGroupData();
    const QString name = currentGroup.value(QStringLiteral("groupName")).toString();
    pages()->lab_groupName->setText(geteElidedText(pages()->lab_groupName->font(), name, 175));
    pages()->lab_groupName->setToolTip(name);
    currentGroupId = currentGroup.value(QStringLiteral("id")).toVariant().toString();
    connectAttempts.end();
    connectRetries.reset();
    disconnectRetries.reset();
    if (currentGroup.value(QStringLiteral("clientStatus")).toInt() == 3) {
        viewMode = 1;
        connectionState = 1;
        connectGroup();
    } else {
        viewMode = 0;
        connectionState = 0;
        disconnectFlag = true;
        connectSpinner->stopAnimation();
    }
    deviceListChanged();
    myVip = zelqControl->getMyVip();
    pages()->btn_resetMyIp->setVisible(!myVip.isEmpty());
    pages()->frm_ip->setVisible(!myVip.isEmpty());
    pages()->btn_vip->setText(myVip);
    pages()->btn_vip2->setText(myVip);
    deviceModel->setMyVip(myVip);
    cloudApi->setCurrentTeamId(currentGroupId);
    zelqControl->setCurrentGroupId(currentGroupId);
    onlineDevices.clear();
    offlineDevices.clear();
    setConnectionStatus(connectionState);
    refreshDeviceList(true);
    waitingDialog()->setWaitingSource("MainWindow", QT_TR_NOOP("Loading cloud data, please wait..."));
    waitingDialog()->showDialog(false);
}

void MainWindow::clearGroupDetailsData()
{
    QTLOG_FUNCTION;
    showClearedFigures();
    if (speedChart)
        speedChart->clearChartData();
    deviceModel->removeRows(0, deviceModel->rowCount());
    QTLOG_DEBUG(QStringLiteral("clear Group Details Data finish."));
}

void MainWindow::showClearedFigures()
{
    const ConnectionFigures::ClearedFigures figures =
        ConnectionFigures::clearedFigures(linkUp, pages()->lab_delay_data->text());
    pages()->lab_delay_data->setText(figures.latency);
    pages()->lab_duration_data->setText(figures.duration);
    pages()->lab_receive_data->setText(figures.receiveText);
    pages()->lab_send_data->setText(figures.sendText);
}

void MainWindow::clearLayout(QLayout *layout)
{
    QTLOG_FUNCTION;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->setParent(nullptr);
            delete widget;
        }
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
    QTLOG_DEBUG(QStringLiteral("clear group Layout finish"));
}

// ---------------------------------------------------------------------------
// Device table

void MainWindow::initTableView()
{
    deviceModel = new CustomTableViewModel(pages()->tableView);
    deviceProxy = new MySortFilterProxyModel(pages()->tableView);
    DeviceTableView::setUp(pages()->tableView, deviceModel, deviceProxy);
    deviceModel->setHeadData({tr("vIP"), tr("User"), tr("Device ID"), tr("Alias"), tr("Latency(ms)"), tr("Status")});
}

void MainWindow::setTableviewModel(QList<ModelItem> list)
{
    DeviceTableView::load(pages()->tableView, deviceModel, list);
}

void MainWindow::deviceListChanged()
{
    const QString on = QStringLiteral("text-decoration:underline;");
    const QString off = QStringLiteral("text-decoration:none;");
    pages()->btn_nodeGraph->setStyleSheet(viewMode == 3 ? on : off);
    pages()->btn_groupMembers->setStyleSheet(viewMode == 2 ? on : off);
    pages()->btn_online_tag->setStyleSheet(viewMode == 1 ? on : off);
    pages()->btn_offline_tag->setStyleSheet(viewMode != 1 && viewMode != 2 && viewMode != 3 ? on : off);
    switch (viewMode) {
    case 2:
        pages()->details_main_stackedWidget->setCurrentWidget(pages()->page_remote_network);
        pages()->stackedCenterDetails->setCurrentWidget(pages()->page_userList);
        break;
    case 3:
        pages()->details_main_stackedWidget->setCurrentWidget(pages()->page_network_map);
        break;
    case 1:
        pages()->details_main_stackedWidget->setCurrentWidget(pages()->page_remote_network);
        pages()->stackedCenterDetails->setCurrentWidget(pages()->page_deviceList);
        setTableviewModel(onlineDevices);
        break;
    default:
        pages()->details_main_stackedWidget->setCurrentWidget(pages()->page_remote_network);
        pages()->stackedCenterDetails->setCurrentWidget(pages()->page_deviceList);
        setTableviewModel(offlineDevices);
        break;
    }
}

void MainWindow::handleDevicesData(QJsonArray nodes)
{
    QTLOG_FUNCTION;
    const DeviceRowBuilder::Result result = DeviceRowBuilder::build(
        currentGroup, nodes, clientId, {connectionState, disconnectFlag, viewMode, myVip, myAlias});
    memberCount = result.memberCount;
    pages()->lab_members_count->setText(QString::number(memberCount));
    for (const DeviceRowBuilder::StateChange &change : result.stateChanges) {
        connectionState = change.connectionState;
        disconnectFlag = change.disconnectFlag;
        viewMode = change.viewMode;
        onlineDevices = result.onlineDevices.mid(0, change.onlineCount);
        offlineDevices = result.offlineDevices.mid(0, change.offlineCount);
        setConnectionStatus(connectionState);
        deviceListChanged();
    }
    if (result.vipChanged) {
        myVip = result.state.myVip;
        pages()->btn_vip->setText(myVip);
        pages()->btn_vip2->setText(myVip);
        pages()->btn_resetMyIp->setVisible(!myVip.isEmpty());
        pages()->frm_ip->setVisible(!myVip.isEmpty());
        deviceModel->setMyVip(myVip);
    }
    if (result.aliasChanged) {
        myAlias = result.alias;
        pages()->lab_myNode->setText(result.alias);
        config->setConfig(QStringLiteral("alias"), result.alias);
    }
    onlineDevices = result.onlineDevices;
    offlineDevices = result.offlineDevices;
    pages()->lab_device_offline->setText(QString::number(offlineDevices.size()));
    pages()->lab_device_online->setText(QString::number(onlineDevices.size()));
    setTableviewModel(viewMode == 1 ? onlineDevices : offlineDevices);
}

// --- Menus, tray, window input, user table and quit ---

void MainWindow::setExitFunction(ExitFunction function)
{
    exitFunction() = std::move(function);
}

void MainWindow::initTableMenu()
{
    tableMenu = new QMenu(pages()->tableView);
    tableActs = MenuTables::build(tableMenu, MenuTables::deviceTableMenu());
    pages()->tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pages()->tableView, &QWidget::customContextMenuRequested, this, &MainWindow::slot_tableview_menu);
    connect(tableMenu, &QMenu::triggered, this, &MainWindow::slot_tableview_menu_triggered);
}

void MainWindow::onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason)
{
    if (!MenuTables::trayActivationRestores(reason))
        return;
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::on_btn_menu_clicked()
{
    mainMenu->setFocusPolicy(Qt::NoFocus);
    actMyDevices->setIcon(QIcon(MenuTables::myDevicesIcon(-1)));
    mainMenu->exec(pages()->btn_menu->mapToGlobal(QPoint(0, pages()->btn_menu->height())));
}

void MainWindow::slot_actionHovered(QAction *act)
{
    actMyDevices->setIcon(QIcon(MenuTables::myDevicesIcon(MenuTables::command(act))));
}

void MainWindow::slot_actionTrigged(QAction *act)
{
    const int command = MenuTables::command(act);
    QTLOG_DEBUG(QStringLiteral("actionTrigged: %1").arg(command));
    switch (command) {
    case MenuTables::MyDevices:
        WebConsoleLinks::open(WebConsoleLinks::DeviceList, cloudApi->getWebServer(), httpClient->getAuthToken());
        break;
    case MenuTables::About:
        aboutDialog()->showMode();
        break;
    case MenuTables::DiagnosisTool:
        diagnosisDialog()->showPage(0);
        break;
    case MenuTables::Preferences:
        preferencesDialog()->exec();
        break;
    case MenuTables::CheckForUpdates:
        updateDialog()->slot_checkUpdate();
        updateDialog()->exec();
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
        gatewayDialog()->exec();
        break;
    default:
        break;
    }
}

void MainWindow::stopMonitoring()
{
    linkUp = false;
    sendUpScriptLinesIfDue();
    rateSampler.reset();
    connectCheckTimer->stop();
    trafficTimer->stop();
}

void MainWindow::signOut()
{
    signingOut = true;
    keyReportRetry->stop();
    // The periodic release check installs engines; it belongs to a session
    // and starts again with the next sign-in.
    if (updateDlg)
        updateDlg->checkUpdateTimer()->stop();
    connectAttempts.end();
    cloudApi->setLoginState(false);
    pages()->btn_login->setEnabled(true);
    waitingDialog()->setWaitingSource("MainWindow", QT_TR_NOOP("Signing out, please wait..."));
    waitingDialog()->showDialog(false);
    if (networkTipWidget)
        networkTipWidget->hide();
    if (!pages()->edit_user->text().isEmpty())
        pages()->edit_password->setFocus();
    else
        pages()->edit_user->setFocus();
    pages()->login_error->clear();
    // Without "remember password" the password is not kept anywhere, the
    // field of the login page coming back included.
    if (!pages()->ckb_remember_pwd->isChecked())
        pages()->edit_password->clear();
    currentGroupId.clear();
    stopMonitoring();
    // The engine's final "stop" report brings the login page back.
    emit sig_zelqRequst(QStringLiteral("stop"), QVariant(QString()));
    if (connectionState != 0) {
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
    if (cloudSessionEnded)
        return;
    cloudSessionEnded = true;
    cloudApi->userLogout();
    QMetaObject::invokeMethod(httpClient, "forgetLogin", Qt::QueuedConnection);
}

void MainWindow::quitClient()
{
    exitDialog()->setDialogText(tr("Exit"), tr("Are you sure you want to exit Zelqnet?"));
    if (exitDialog()->exec() != 1)
        return;
    waitingDialog()->setWaitingSource("MainWindow", QT_TR_NOOP("Exiting Zelqnet ..."));
    quitting = true;
    signingOut = true;
    keyReportRetry->stop();
    connectAttempts.end();
    stopMonitoring();
    if (cloudApi->getLoginState())
        cloudApi->heartBeat(0);
    cloudApi->setLoginState(false);
    emit sig_zelqRequst(QStringLiteral("stop"), QVariant(QString()));
    watchdog->arm(QStringLiteral("Quit"));
    // Centred like every other overlay: left to itself, a dialog that sits
    // inside the window would be placed as if it were a window of its own.
    waitingDialog()->move((width() - waitingDialog()->width()) / 2, (height() - waitingDialog()->height()) / 2);
    // The client ends inside this modal run, on the engine's final "stop"
    // report or when the watchdog gives up waiting for it.
    waitingDialog()->exec();
}

void MainWindow::slot_quitWatchdogExpired()
{
    finishQuit();
}

void MainWindow::finishQuit()
{
    // Key files cut off in the middle would be taken for whole ones next time.
    finishKeyGeneration();
    emit sig_daemonRequest(QStringLiteral("zelq-stop daemon"));
    if (exitFunction()) {
        exitFunction()(0);
        // Only a test's exit function comes back here: let the overlay's
        // modal run end so the test goes on.
        if (waitingDlg && waitingDlg->isVisible())
            waitingDlg->done(0);
        return;
    }
    // Console log lines still sitting in stdio buffers would be lost.
    std::fflush(nullptr);
    ::_exit(0);
}

void MainWindow::hideWaitingOverlay()
{
    // Hiding the Quit's overlay would end its modal run and hand the window
    // back to the user while the engine is still being stopped.
    if (!quitting)
        if (waitingDlg)
            waitingDlg->hideDialog();
}

void MainWindow::on_min_clicked()
{
    showMinimized();
}

void MainWindow::on_close_clicked()
{
    showMinimized();
}

void MainWindow::on_ckb_show_pwd_clicked()
{
    pages()->edit_password->setEchoMode(pages()->ckb_show_pwd->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

void MainWindow::on_edit_user_returnPressed()
{
    pages()->edit_password->setFocus();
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
    diagnosisDialog()->showPage(1);
}

void MainWindow::on_btn_nodeGraph_clicked()
{
    if (!topologyDialog)
        topologyDialog = new ToplogyGraphDialog(nullptr);
    // The map page takes the map the first time; later clicks reuse it.
    if (pages()->hLayout_topology->count() == 0)
        pages()->hLayout_topology->addWidget(topologyDialog);
    // Shown on every click: a page hidden meanwhile would leave the map blank.
    topologyDialog->show();
    viewMode = 3;
    deviceListChanged();
    // The map shows each member as the kind the device table shows.
    topologyDialog->setGroupMembers(currentGroup.value(QStringLiteral("members")).toArray());
    topologyDialog->showDiaglog();
}

void MainWindow::on_btn_vip2_clicked()
{
    DeviceTableActions::copyText(pages()->btn_vip2->text());
}

void MainWindow::on_btn_vip_clicked()
{
    DeviceTableActions::copyText(pages()->btn_vip->text());
}

void MainWindow::on_btn_cloudConsole_clicked()
{
    WebConsoleLinks::open(WebConsoleLinks::ConsoleHome, cloudApi->getWebServer(), httpClient->getAuthToken());
}

void MainWindow::on_btn_inviteFriend_clicked()
{
    WebConsoleLinks::open(WebConsoleLinks::InviteMembers, cloudApi->getWebServer(), httpClient->getAuthToken(),
                          currentGroupId);
}

void MainWindow::on_but_update_clicked()
{
    updateDialog()->slot_checkUpdate();
    updateDialog()->exec();
}

void MainWindow::showMainFrame()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::showAboutDlg()
{
    aboutDialog()->showMode();
}

bool MainWindow::showDiagnosisDlg()
{
    diagnosisDialog()->showPage(0);
    return diagnosisDialog()->getCheckResult();
}

void MainWindow::initGroupUserTable()
{
    // A table not yet made ready gets the texts of the language of the day
    // when it is.
    if (!userTableReady)
        return;
    GroupUserTable::init(pages()->userTable);
}

void MainWindow::setGroupUserTableData()
{
    ensureUserTable();
    GroupUserTable::fill(pages()->userTable, currentGroup);
}

void MainWindow::slot_tableview_menu(const QPoint &pos)
{
    DeviceTableActions::popupMenu(pages()->tableView, tableMenu, pos);
}

QString MainWindow::currentDeviceCell(int column) const
{
    // No table before the pages exist: no row.
    if (!ui->pagesBuilt)
        return QString();
    const QAbstractItemModel *model = ui->tableView->model();
    const QModelIndex current = ui->tableView->currentIndex();
    if (!model || !current.isValid())
        return QString();
    return model->index(current.row(), column).data().toString();
}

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

void MainWindow::configTinc(const QJsonObject &group)
{
    EngineConfigWriter::Input in;
    in.configDir = zelqControl->getZelqConfigPath();
    in.group = group;
    in.relays = relays;
    in.userId = userName;
    in.labelName = cloudApi->getLabelName();
    in.myVip = myVip;
    // Whether the engine runs is a walk over every process: asked off the
    // window's thread, and the configuration written with the answer. Of
    // calls made meanwhile only the last one writes.
    const quint64 call = ++configTincCalls;
    QUtils::checkProcessByNameLater("zelqd", this, [this, in, call](bool engineRunning) mutable {
        if (call != configTincCalls)
            return;
        in.engineRunning = engineRunning;
        const EngineConfigWriter::Result result =
            EngineConfigWriter::write(in, [this](int port) { return zelqControl->checkLocalPortUsed(port); });
        if (!result.written)
            return;

        pages()->lab_myNode->setText(result.nodeName);
        zelqControl->setMySelf(result.nodeName);
        relayNames = result.relayNames;
        zelqControl->setVPNServer(relayNames);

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
        onlineDevices.clear();
        offlineDevices.clear();
        for (const EngineConfigWriter::Member &member : result.onlineMembers)
            onlineDevices.append(toRow(member));
        for (const EngineConfigWriter::Member &member : result.offlineMembers)
            offlineDevices.append(toRow(member));
        memberCount = result.memberCount;
        pages()->lab_device_online->setText(QString::number(onlineDevices.size()));
        pages()->lab_device_offline->setText(QString::number(offlineDevices.size()));
        pages()->lab_members_count->setText(QString::number(memberCount));
        setTableviewModel(onlineDevices);
    });
}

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
