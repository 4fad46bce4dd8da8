#ifndef UPDATEDIALOG_H
#define UPDATEDIALOG_H

#include "core/singleton.h"

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTime>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class ClientConfig;
class CloudApi;
class DaemonClient;
class QEvent;
class QNetworkReply;
class QProcess;
class QProgressIndicator;
class QTemporaryDir;
class QTimer;
class Ui_UpdateDialog;
class ZelqControl;

// The release check and the update of the client and its engine. Every
// check asks the cloud for the newest release: a newer application installer
// is shown and, once downloaded and verified, handed to the system's
// installer; a new engine package is downloaded, verified and installed
// without asking, with the engine stopped meanwhile and started again after.
class UpdateDialog : public QDialog, public Singleton<UpdateDialog>
{
    Q_OBJECT
public:
    // Every wait of the update. The defaults are the product's values; tests
    // shorten them.
    struct Timings {
        int stopPollMs = 2000;         // engine still running: "stop" again
        int installPauseMs = 1000;     // after the programs are in place
        int startDelayMs = 1000;       // installation done -> "start"
        int daemonStepWaitMs = 30000;  // longest wait for a step of the helper daemon to show
        int pollMs = 100;              // how often such a wait looks
        int versionWaitMs = 30000;     // zelqd --version
        int engineStartWaitMs = 30000; // the new engine's first start: longest wait for its process
        int engineSettleMs = 3000;     // ... which must then still run this long
    };
    // The time of day that paces the speed display.
    using TimeOfDay = std::function<QTime()>;

    explicit UpdateDialog(QWidget *parent = nullptr);
    ~UpdateDialog() override;

    // Reopens the installer kept from an earlier download when it still is
    // the released one, or starts the download of the installer found last.
    // A release is opened once by these automatic calls; the Update button
    // opens it again.
    void downloadUpdate();

    QString calculateSpeed(double bytesPerSecond);
    QString bytesToString(qint64 bytes);

    static constexpr int kCheckIntervalMs = 28800000;
    // The running application's own version.
    static const char kAppVersion[];
    // The engine version assumed while none was recorded.
    static const char kDefaultEngineVersion[];
    // The programs an engine package brings.
    static const QStringList &enginePrograms();

    // The release-check timer, for callers that need to know whether the
    // periodic check runs.
    QTimer *checkUpdateTimer() const { return checkTimer; }

    void setTimings(const Timings &timings);
    Timings timings() const { return m_timings; }
    // Folder of the engine programs that a package replaces; the client's
    // own folder unless set.
    void setApplicationDir(const QString &dir);
    QString applicationDir() const { return appDir; }
    void setTimeOfDay(TimeOfDay clock);

    // A download runs, or a verified engine package waits for (or is in) its
    // installation. Either keeps a new download from starting.
    bool isDownloading() const;
    bool isInstallPending() const { return m_installPending; }
    bool isBusy() const { return isDownloading() || m_installPending; }
    QString currentDownloadPath() const;

    // Whether the engine's --version output names the version as a whole
    // word.
    static bool reportsVersion(const QString &output, const QString &version);
    // An engine version as releases name it: a number, "_g" and the
    // build hash in lower-case hexadecimal ("133_g08c40084").
    static bool isEngineVersion(const QString &version);
    // The build marker that the engine's --version output must hold.
    static QString buildMarker(const QString &engineVersion);
    // -1, 0 or 1 as engine version a's build number is lower than, equal to
    // or higher than b's; 2 when either is no engine version.
    static int compareEngineVersions(const QString &a, const QString &b);
    // Whether the application version is at least the one a package needs;
    // versions of different part counts cannot be compared and count as not
    // met.
    static bool dependencyMet(const QString &appVersion, const QString &dependVersion);

signals:
    void sig_zelqRequst(QString fun, QVariant params);
    void sig_updateVersion(bool isNew);
    void sig_daemonRequest(const QString &msg);
    // Each download's end, verified (true) or failed.
    void sig_downloadFinished(bool ok);
    // Each engine package installation's end; true when the new engine
    // reported the released version.
    void sig_installFinished(bool ok);

public slots:
    void slot_checkUpdate();
    void downloadFile();
    void slot_http_finish(const QString &data, bool bRet, const QString &method);
    void on_btn_update_clicked();
    void on_btn_close_clicked();
    void replyFinished();
    void readyRead();
    void updateDataReadProgress(qint64 bytesRead, qint64 totalBytes);
    void slot_ReloadQss();
    void on_btn_install_clicked();
    void slot_timeout();
    void slot_delay_start();
    void slot_checkUpdateTimeout();

protected:
    void changeEvent(QEvent *event) override;

private:
    // One release as an answer named it. A download and an installation each
    // keep their own copy, so a later answer changes neither.
    struct Release {
        int kind = -1;
        QString version;
        QString location;
        QString checksum;     // MD5, hexadecimal
        QString sha256;       // hexadecimal; empty when the answer carried none
        QString path;         // the file it is downloaded to
        QByteArray signature; // the publisher's signature, once fetched
    };

    void startCheck();
    void installerRoad(bool userAsked);
    void startDownload(Release release);
    void deleteFile(const QString &path);
    // Empty when the bytes are the release's (digests) and its publisher's
    // (signature over the release's kind, version and the bytes' SHA-256);
    // otherwise which check failed. Safe on any thread.
    static QString verifyDigests(const QByteArray &bytes, const Release &release);
    static QString verifyPackage(const QByteArray &bytes, const Release &release, const QList<QByteArray> &keys);
    static QString verifyFile(const QString &path, const Release &release, const QList<QByteArray> &keys);
    // A release as the failure memory and the opened-installer record name
    // it: version and hash.
    static QString releaseIdentity(const Release &release);
    void rememberFailed(const Release &release);
    bool failedBefore(const Release &release) const;
    void showEngineOutcome(const QString &version, const QString &info);
    void showDownloadFailed(const QString &why);
    void fetchSignature();
    void signatureFinished();
    void finishDownload(const Release &release, const QString &why);
    // Opens the installer unless it runs already; done() follows either way.
    void openInstaller(const Release &release, std::function<void()> done = {});
    // Whether this installation's engine runs, asked off the window's
    // thread; then(running) comes back on it, never once the dialog is gone.
    void checkEngine(std::function<void(bool)> then);
    void beginEngineInstall(const Release &release);
    void installEnginePackage();
    void handOver();
    void checkInstalledVersion();
    void startNewEngine();
    void keepNewEngine();
    void rollBack(const QString &why);
    void finishInstall(bool ok, const QString &why = QString(), bool startEngine = true);
    // Calls then(true) once done() holds, or then(false) after timeoutMs;
    // done() runs off the window's thread and may read only what it holds.
    void waitFor(std::function<bool()> done, int timeoutMs, std::function<void(bool)> then);
    void pollWait(quint64 generation);
    QTime timeOfDay() const;

    Ui_UpdateDialog *ui = nullptr;
    QProgressIndicator *progressIndicator = nullptr;
    QUrl downloadUrl;
    // Made at the first download: a manager loads the network's bearer
    // plugins and their D-Bus stack, which a client that never downloads
    // need not carry.
    std::unique_ptr<QNetworkAccessManager> downloadManager;
    QNetworkAccessManager *downloads();
    QNetworkReply *downloadReply = nullptr;
    QElapsedTimer downloadTime;
    QString dataDir;
    QString downloadPath;
    ClientConfig *config = nullptr;
    ZelqControl *zelqControl = nullptr;
    QString releaseVersion;
    QTime lastSpeedTime;
    QString releaseChecksum;
    qint32 releaseKind = -1;
    QTimer *stopWaitTimer = nullptr;
    QTimer *checkTimer = nullptr;
    QString appDir;
    CloudApi *cloudApi = nullptr;
    DaemonClient *daemonClient = nullptr;

    Release m_installer; // the newer installer found last
    Release m_engine;    // the engine package found last that differs from the installed one
    Release m_download;  // the running download's release
    Release m_install;   // the engine package being installed
    bool m_installPending = false;
    quint64 m_installGeneration = 0; // counts installations; an answer for an older one is dropped
    bool m_engineCheckOut = false;   // a tick of stopWaitTimer waits for its engine check
    bool m_verifying = false;        // a finished download's digests or signature are being checked
    // The installer release is asked for once per check when an engine
    // package needs a newer application; an answer that asks again is not
    // followed.
    bool m_followUpAllowed = true;
    std::unique_ptr<QTemporaryDir> m_staging;
    QMap<QString, QByteArray> m_programHashes; // the new programs, as unpacked from the verified package
    QMap<QString, QByteArray> m_oldHashes;     // the installed programs before the update; empty: none
    QNetworkReply *m_signatureReply = nullptr;
    QProcess *m_versionProcess = nullptr;
    QElapsedTimer m_waitClock;
    std::function<bool()> m_waitDone;
    std::function<void(bool)> m_waitThen;
    int m_waitTimeoutMs = 0;
    quint64 m_waitGeneration = 0;
    // The update's file and process work runs here, off the window's thread.
    QThreadPool m_pool;
    Timings m_timings;
    TimeOfDay m_timeOfDay;
};

#endif // UPDATEDIALOG_H
