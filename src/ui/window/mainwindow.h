#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTime>
#include <QVariant>

#include <functional>

#include "engine/zelqcontrol.h"
#include "ui/road/connectionfigures.h"
#include "ui/road/refreshthrottle.h"
#include "ui/road/signinsteps.h"
#include "ui/tables/modelitem.h"

class AboutDialog;
class ClientConfig;
class CustomTableViewModel;
class MySortFilterProxyModel;

class QLayout;
class QMessageBox;
class CloudApi;
class DaemonClient;
class DiagnosisTool;
class DiagnosisToolDialog;
class ExitDialog;
class KeyPairJob;
class GatewayDialog;
class InternetDisconnectionTip;
class NetworkSpeedChartWidget;
class PreferencesDialog;
class QAction;
class QGridLayout;
class QHttpClient;
class QMenu;
class QProgressIndicator;
class QSystemTrayIcon;
class QThread;
class QTimer;
class QTranslator;
class QuitWatchdog;
class ToplogyGraphDialog;
class UpdateDialog;
class WaitingDialog;
class ZelqControl;

struct MainWindowForm;

// The client's one window and the owner of every long-lived object of the
// client: the settings store, the HTTP client, the cloud API, the helper-daemon
// client, the engine controller on its own thread, the start-up diagnosis run,
// the singleton dialogs and the overlays. It opens on its launch page while the
// start-up checks run and moves on to the login page when they pass.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // What tests change of the window's services; the defaults are the
    // product's values.
    struct Options {
        ZelqControl::Timings engineTimings;
        // Pause after each of the first diagnosis steps.
        int diagnosisStepPauseMs = 500;
        // Folder of the engine programs; the client's own when empty.
        QString programFolder;
        // Whether the start-up checks run; tests that drive the launch page
        // themselves switch them off.
        bool startupChecks = true;

        // The waits on the road from sign-in to a connected group; tests
        // shorten them.
        struct RoadTimings {
            int connectCheckMs = 2000;    // connect check while connecting
            int connectCheckUpMs = 90000; // connect check once the link is up
            int trafficMs = 1000;         // traffic timer
            int keyReportRetryMs = SignInSteps::kKeyReportRetryMs;
            int engineRetryMs = SignInSteps::kEngineRetryMs;
            int syncConnectMs = SignInSteps::kSyncConnectDelayMs;
            int startRefreshMs = 3500;    // group lists again after the engine started
            int waitingTimeoutMs = 30000; // the sign-in overlay goes away at the latest
        } road;
    };

    explicit MainWindow(QWidget *parent = nullptr);
    MainWindow(QWidget *parent, const Options &options);
    ~MainWindow() override;

    // The application's version as the window shows it.
    static const char kAppVersion[];

    // Re-sets the texts the window itself sets, after a language change.
    void retranslateUi();

    int getConnectionState() const { return connectionState; }
    QString getClientId() const { return clientId; }
    // How often the launch page looks again at the diagnosis dialog's own
    // result after a failed start-up check (500 ms). Tests shorten it.
    void setLaunchRecheckInterval(int ms);
    // The waits of the sign-in and connection road (see Options::RoadTimings).
    void setRoadTimings(const Options::RoadTimings &timings) { road = timings; }

signals:
    void sig_network_speed_data(int receiveValue, int sendValue);
    void sig_zelqRequst(QString fun, QVariant params);
    void sig_daemonRequest(const QString &msg);

public slots:
    void slot_ReloadQss();
    void slot_diagnosisStateChanged(int state, int result);
    void slot_tinc_data_return(QString fun, QVariant data);
    void slot_postResult(const QString &data, bool bRet, const QString &method);
    void slot_checkUpdate(bool isNew);
    void slot_checkConnect();
    void slot_getTrafficInfo();
    void slot_daemonConnected();

    // Sign-in, group list, connection and device table.
    void on_btn_login_clicked();
    void on_btn_login_cancel_clicked();
    void slot_loginStateChanged(int code, QJsonObject dataJs = QJsonObject());
    void on_btn_grouplist_refresh_clicked();
    void on_btn_return_clicked();
    void slot_delay_keyreport();
    void onLookupHost(QHostInfo host);
    void on_btn_connectionStatus_clicked();
    void slot_delay_connect();
    void slot_syn_zelqlist_timeout();
    void slot_ipChanged(const QString &ip);
    void on_btn_resetMyIp_clicked();
    void on_btn_resetMyIp2_clicked();
    void slot_groupItemClicked();
    // --- Menus, tray, window input, user table and quit ---
public:
    // How a quit ends the process: at once, with no destructors and no return
    // to the event loop. Tests replace it to watch the status; an empty
    // function restores the immediate exit.
    using ExitFunction = std::function<void(int status)>;
    static void setExitFunction(ExitFunction exitFunction);
    QuitWatchdog *quitWatchdog() const { return watchdog; }

    // The engine configuration from a group object, and one route through
    // the helper daemon (1 when the window's route list holds it).
    // The configuration is written once the engine check answered, off the
    // window's thread.
    void configTinc(const QJsonObject &group);
    int checkRouting(const QString &destination, const QString &gateway, int add);

    // Unused by the window itself, kept for callers that want them.
    void showMainFrame();
    void showAboutDlg();
    bool showDiagnosisDlg();

private slots:
    void onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason);
    void slot_actionTrigged(QAction *act);
    void slot_actionHovered(QAction *act);
    void on_btn_menu_clicked();
    void on_min_clicked();
    void on_close_clicked();
    void on_ckb_show_pwd_clicked();
    void on_edit_user_returnPressed();
    void on_edit_password_returnPressed();
    void on_btn_addZelq_clicked();
    void on_btn_diagnosis_clicked();
    void on_btn_nodeGraph_clicked();
    void on_btn_vip2_clicked();
    void on_btn_vip_clicked();
    void on_btn_cloudConsole_clicked();
    void on_btn_inviteFriend_clicked();
    void on_but_update_clicked();
    void slot_tableview_menu(const QPoint &pos);
    void slot_tableview_menu_triggered(QAction *act);
    void slot_quitWatchdogExpired();

private:
    void initTableMenu();
    void initGroupUserTable();
    void setGroupUserTableData();
    void signOut();
    void quitClient();
    void stopMonitoring();
    // Ends the cloud session: "logout", then the HTTP client forgets the
    // token and the kept login request, in that order on its thread.
    void endCloudSession();
    // The end of a Quit: the helper daemon is told to end, then the process.
    void finishQuit();
    // Ends the sign-in's and the group's waiting overlay; a Quit's overlay
    // stays until the process ends.
    void hideWaitingOverlay();
    // The row's text in column of the device table's current row.
    QString currentDeviceCell(int column) const;

    QHash<int, QAction *> trayActs;
    QHash<int, QAction *> menuActs;
    QHash<int, QAction *> tableActs;
    QMenu *tableMenu = nullptr;
    QuitWatchdog *watchdog = nullptr;
    KeyPairJob *keyJob = nullptr;
    // --- end of menus, tray, window input, user table and quit ---

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class TestMainWindow;

    void initTray();
    void showMenu();
    // With inBackground the primes are searched for on a thread of their
    // own; finishKeyGeneration() then completes what generation does.
    void generateKeys(bool force, bool inBackground = false);
    void finishKeyGeneration();
    void showLoginPage();
    void checkLaunchAgain();
    void showLaunchTip();
    void setConnectionTexts(int state);
    // Shows the signed-in account's name on the account button.
    void setAccountButtonText(const QString &name);

    // Sign-in, group list, connection and device table.
    QString errorCodeToString(int code);
    int getGroupListByUserId();
    void refreshDeviceList(bool bForce);
    void setConnectionStatus(int status);
    void connectGroup();
    // An "is_connected" answer while a connect attempt awaits its engine
    // answer: a lost sync or connect request goes again.
    void checkAwaitedAnswer(bool engineRunning);
    // The attempt's sync or connect request goes out: its answer is
    // awaited, and the connect check runs.
    void awaitEngineAnswer(SignInSteps::AwaitedAnswer::Request request);
    // The live attempt still waits for the engine's answer to its sync or
    // connect request.
    bool awaitingEngineAnswer() const;
    void disconnectGroup();
    void handleGroupsData(QJsonArray groups);
    void clearGroupDetailsData();
    // The latency, duration and traffic figures cleared (ConnectionFigures::clearedFigures).
    void showClearedFigures();
    void clearLayout(QLayout *layout);
    QString geteElidedText(QFont font, QString text, int width);
    void initTableView();
    void deviceListChanged();
    void setTableviewModel(QList<ModelItem> list);
    void handleDevicesData(QJsonArray nodes);
    void startTrafficOnLinkUp();
    // The helper refused the configuration proposed for the engine: the
    // engine does not start, a connect under way stops, and the user is
    // told why (reason: the helper's own text).
    void configurationRefused(const QString &reason);
    void sendUpScriptLinesIfDue();
    void sendConnectFileCommands();
    QString connectFilePath();

    // The form: the launch page from the start, the other pages once
    // pages() or buildPages() was first called (the launch page's move on,
    // a sign-out, any code that needs one of their widgets).
    MainWindowForm *ui = nullptr;
    MainWindowForm *pages();
    void buildPages();
    // The page parts of retranslateUi().
    void retranslatePages();
    bool retranslated = false;
    QGridLayout *groupGrid = nullptr;

    QMenu *mainMenu = nullptr;
    QAction *actMyDevices = nullptr;
    QAction *actAbout = nullptr;
    QAction *actDiagnosis = nullptr;
    QAction *actPreferences = nullptr;
    QAction *actCheckUpdate = nullptr;
    QAction *actRecentLogins = nullptr;
    QAction *actLogout = nullptr;
    QAction *actQuit = nullptr;
    QAction *actGateway = nullptr;

    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    QAction *trayActAbout = nullptr;
    QAction *trayActPreferences = nullptr;
    QAction *trayActCheckUpdate = nullptr;
    QAction *trayActLogout = nullptr;
    QAction *trayActQuit = nullptr;

    QHttpClient *httpClient = nullptr;
    DiagnosisTool *diagnosisTool = nullptr;
    QTimer *connectCheckTimer = nullptr;
    ClientConfig *config = nullptr;
    QTimer *trafficTimer = nullptr;
    CloudApi *cloudApi = nullptr;
    // The dialogs and overlays are built when first asked for, through the
    // accessors below; the launch page shows none of them. The diagnosis
    // dialog is built right after the launch page has been painted, or at
    // the moment of its first run at the latest, whichever comes first.
    UpdateDialog *updateDialog();
    AboutDialog *aboutDialog();
    PreferencesDialog *preferencesDialog();
    DiagnosisToolDialog *diagnosisDialog();
    GatewayDialog *gatewayDialog();
    ExitDialog *exitDialog();
    WaitingDialog *waitingDialog();
    InternetDisconnectionTip *networkTip();
    // The exit dialog, the waiting overlay and the lost-network tip, built
    // together in this order so that the two overlays, children of this
    // window, stack as they always have.
    void buildOverlays();
    // After the launch page's first paint: what is built late but should be
    // ready before anyone asks.
    void buildAfterLaunchPaint();
    // The group-details page's speed chart, built on first use.
    NetworkSpeedChartWidget *speedChartWidget();
    // Gives the member table its columns, headers and sorting once.
    void ensureUserTable();
    bool userTableReady = false;

    UpdateDialog *updateDlg = nullptr;
    AboutDialog *aboutDlg = nullptr;
    PreferencesDialog *preferencesDlg = nullptr;
    // The saved language's translator until a preferences window takes it.
    QPointer<QTranslator> startTranslator;
    DiagnosisToolDialog *diagnosisDlg = nullptr;
    GatewayDialog *gatewayDlg = nullptr;
    ToplogyGraphDialog *topologyDialog = nullptr;
    ExitDialog *exitDlg = nullptr;
    WaitingDialog *waitingDlg = nullptr;
    InternetDisconnectionTip *networkTipWidget = nullptr;
    // Started with the window: the diagnosis dialog's first run comes this
    // long after the window's construction, however late it is built.
    QElapsedTimer sinceConstruction;
    bool launchPainted = false;
    QProgressIndicator *loginSpinner = nullptr;
    QProgressIndicator *groupListSpinner = nullptr;
    QProgressIndicator *connectSpinner = nullptr;
    QProgressIndicator *statusSpinner = nullptr;
    QWidget *tableSpinnerHolder = nullptr;
    QProgressIndicator *tableSpinner = nullptr;
    NetworkSpeedChartWidget *speedChart = nullptr;
    DaemonClient *daemonClient = nullptr;
    ZelqControl *zelqControl = nullptr;
    QThread *zelqThread = nullptr;

    // After a failed start-up check: looks again at the diagnosis dialog's
    // own result while the launch page is still shown.
    QTimer *launchRecheckTimer = nullptr;

    int connectionState = 2;
    bool disconnectFlag = true;
    bool linkUp = false;
    int connectTries = 0;
    int relayIndex = 0;
    int memberCount = 0;
    quint64 configTincCalls = 0; // counts configTinc calls; an older call's answer writes nothing
    int launchProgress = 0;
    int launchTipState = -1; // the last step named on the launch page
    int cloudResult = -1;
    int filesResult = -1;
    int driverResult = -1;
    bool dragging = false;
    QPoint dragOrigin;
    bool quitting = false;
    bool signingOut = false;
    // The cloud session of this sign-in has been ended ("logout" sent): every
    // heartbeat answer during a sign-out would end it again, the link-up's
    // too when it comes late.
    bool cloudSessionEnded = false;
    QString clientId;
    QString myVip;
    QString myAlias;
    QString currentGroupId;
    QString proxyIp;
    QString userName;
    QString userPassword;
    QJsonObject currentGroup;
    QDateTime connectedSince;
    QDateTime lastTrafficTick;
    QJsonArray engineNodes;
    QJsonArray relays;
    QJsonArray engineGroups;
    QJsonArray cloudGroups;
    QStringList relayNames;

    // --- Sign-in, group list, connection and device table ---
    Options::RoadTimings road;
    bool lastReplyOk = false;
    int keyReportFailures = 0;
    int clientIdRetries = 0;
    int lookupCount = 0;
    bool connectFileSynced = false;
    int upTicks = 0;
    int trafficTicks = 0;
    int isConnectedMisses = 0;
    int viewMode = 0;
    QString currentRelay;
    // The refusal last shown and its box, while it is open.
    QString shownRefusal;
    QPointer<QMessageBox> refusalBox;
    QList<ModelItem> onlineDevices;
    QList<ModelItem> offlineDevices;
    CustomTableViewModel *deviceModel = nullptr;
    MySortFilterProxyModel *deviceProxy = nullptr;
    // Monotonic, so that the throttle does not stop at midnight.
    RefreshThrottle refreshThrottle;
    ConnectionFigures::RateSampler rateSampler;
    ConnectionFigures::LinkUpLines upScriptLines;
    SignInSteps::RetryBudget connectRetries;
    SignInSteps::RetryBudget disconnectRetries;
    // Counts the user's disconnects and Cancels of one: a busy engine's
    // retry goes out only for the disconnect it answered. The connection
    // state cannot tell, since a device refresh may set it back meanwhile.
    int disconnectRound = 0;
    // The attempt that each delayed step of a connect belongs to: the join
    // on its way, the "sync_zelq" sent on its answer, the last
    // "connect_zelq".
    SignInSteps::ConnectAttempts connectAttempts;
    int attemptOfJoin = 0;
    int attemptOfSync = 0;
    int attemptOfConnect = 0;
    // The sync or connect request of the attempt whose answer is awaited;
    // one the engine controller dropped goes again.
    SignInSteps::AwaitedAnswer awaitedAnswer;
    SignInSteps::RequestsInFlight joinsInFlight;
    // The group's overlay goes when no details request is on its way.
    SignInSteps::RequestsInFlight groupDetailsInFlight;
    // The key report's retry; the sign-out stops it.
    QTimer *keyReportRetry = nullptr;
};

#endif // MAINWINDOW_H
