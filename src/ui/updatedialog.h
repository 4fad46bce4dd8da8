#ifndef UPDATEDIALOG_H
#define UPDATEDIALOG_H

#include "core/singleton.h"

#include <QDialog>
#include <QString>
#include <QVariant>

class ClientConfig;
class CloudApi;
class DaemonClient;
class QProgressIndicator;
class QTimer;
class ZelqControl;

// The release check and the update of the client and its engine. This build
// holds the check itself: the request, its 8-hour repetition and the signal
// the main window listens to. Handling the release answer, downloading and
// installing are not built yet; those operations do nothing so far and say so
// in the log.
class UpdateDialog : public QDialog, public Singleton<UpdateDialog>
{
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget *parent = nullptr);
    ~UpdateDialog() override;

    // Starts the download of the release found last.
    void downloadUpdate();

    static constexpr int kCheckIntervalMs = 28800000;
    // The running application's own version.
    static const char kAppVersion[];

    // The release-check timer, for callers that need to know whether the
    // periodic check runs.
    QTimer *checkUpdateTimer() const { return checkTimer; }

signals:
    void sig_zelqRequst(QString fun, QVariant params);
    void sig_updateVersion(bool isNew);
    void sig_daemonRequest(const QString &msg);

public slots:
    void slot_checkUpdate();
    void downloadFile();
    void slot_http_finish(const QString &data, bool bRet, const QString &method);
    void replyFinished();
    void slot_timeout();
    void slot_checkUpdateTimeout();

private:
    QProgressIndicator *progressIndicator = nullptr;
    ClientConfig *config = nullptr;
    ZelqControl *zelqControl = nullptr;
    CloudApi *cloudApi = nullptr;
    DaemonClient *daemonClient = nullptr;
    QTimer *checkTimer = nullptr;
};

#endif // UPDATEDIALOG_H
