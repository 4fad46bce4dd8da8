#ifndef DIAGNOSISTOOLDIALOG_H
#define DIAGNOSISTOOLDIALOG_H

#include <QDialog>
#include <QJsonArray>
#include <QPoint>
#include <QString>
#include <QVariant>

#include <functional>

class ClientConfig;
class CloudApi;
class DaemonClient;
class DiagnosisTool;
class QProgressIndicator;
class ZelqControl;

namespace Ui {
class DiagnosisToolDialog;
}

// The diagnosis tool window. "Basic State" is the check table that each
// diagnosis run fills step by step; "Cloud State" lists the account's relays
// with the latency and version the engine reports for them. Below the tabs:
// a command console for the engine, the log folder and Close. Closing it
// while nobody is signed in ends the program: that is the way out when the
// start-up check failed.
class DiagnosisToolDialog : public QDialog
{
    Q_OBJECT
public:
    // The first run of the checks comes 500 ms after construction...
    explicit DiagnosisToolDialog(QWidget *parent = nullptr);
    // ...or after firstRunDelayMs: an owner that builds the dialog late
    // keeps the run at the moment it would have had.
    DiagnosisToolDialog(QWidget *parent, int firstRunDelayMs);
    ~DiagnosisToolDialog() override;

    // Selects a tab page (0 checks, 1 relays; the relay page is refreshed)
    // and shows the window, not modal.
    void showPage(int index);
    // Whether files and folders, the driver and the cloud passed in the
    // results reported last for each.
    bool getCheckResult();

    // Seams for tests. The preparer sees every run's tool before it starts;
    // the process check answers whether the engine runs; the exit handler
    // ends the process when the window closes while signed out.
    using ToolPreparer = std::function<void(DiagnosisTool *)>;
    using ProcessCheck = std::function<bool(const QString &name)>;
    using ExitHandler = std::function<void(int status)>;
    using RelaySource = std::function<QJsonArray()>;
    static void setToolPreparer(const ToolPreparer &preparer);
    void setProcessCheck(const ProcessCheck &check);
    // Where the relay page reads the engine's relays; the engine
    // controller's list by default.
    void setRelaySource(const RelaySource &source);
    static void setExitHandler(const ExitHandler &handler);

    // The console script: its path and its text for a configuration folder,
    // the application's folder and the user data folder. Empty path when the
    // folder cannot carry a script.
    static QString consoleScriptPath(const QString &confDir);
    static QString consoleScriptText(const QString &appDir, const QString &userDataDir);
    // A text as one word of the shell, in single quotes.
    static QString shellQuote(const QString &text);

signals:
    void sig_daemonRequest(const QString &msg);
    void sig_zelqRequst(const QString fun, const QVariant params);

public slots:
    void slot_diagnosisStateChanged(int state, int result);
    void slot_http_finish(const QString &data, bool bRet, const QString &method);
    void on_btn_trayAgain_clicked();
    void on_btn_close_clicked();
    void slot_driverFix();
    void on_btn_open_log_dir_clicked();
    void on_btn_zelq_console_clicked();
    void on_tabWidget_currentChanged(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startRun();
    void refreshCloudPage();
    // Asks the engine for its traffic once a check off this thread found it
    // running, unless a newer check or closing the window came first.
    void askEngineForTrafficIfRunning();
    void setupCloudPage();
    void setInfo(int row, const char *source);
    void setDetails(int row, const QString &text);
    void setTranslatedDetails(int row, const char *source, const QString &argument = QString());
    void retranslateCheckTable();
    void retranslateCloudTable();
    void fitCloudColumns();
    void markResult(int row, int result);
    QString cloudServer() const;

    Ui::DiagnosisToolDialog *ui;
    int cloudResult = -1;
    int filesResult = -1;
    int driverResult = -1;
    bool dragging = false;
    QPoint dragOrigin;
    DaemonClient *daemonClient = nullptr;
    CloudApi *cloudApi = nullptr;
    ZelqControl *zelqControl = nullptr;
    QWidget *spinnerHost = nullptr;
    QProgressIndicator *spinner = nullptr;
    ClientConfig *clientConfig = nullptr;
    ProcessCheck processRunning;
    quint64 engineCheckGeneration = 0;
    RelaySource relaySource;
};

#endif // DIAGNOSISTOOLDIALOG_H
