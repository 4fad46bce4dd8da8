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

namespace Ui {
class UpdateDialog;
}

// The release check and the update of the client and its engine. This build
// holds the check itself: the request, its 8-hour repetition, the checking
// page and the signal the main window listens to. Reading the release
// answer, downloading and installing are not built yet: no release is ever
// reported, and the download operations only log that they are missing.
class UpdateDialog : public QDialog, public Singleton<UpdateDialog>
{
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget *parent = nullptr);
    ~UpdateDialog() override;

    // Starts the download of the release found last (not built yet).
    void downloadUpdate();

    static constexpr int kCheckIntervalMs = 28800000;
    // The running application's own version.
    static const char kAppVersion[];

    // The release-check timer, for tests and callers that need to know
    // whether the periodic check runs.
    QTimer *checkUpdateTimer() const { return checkTimer; }

signals:
    void sig_zelqRequst(QString fun, QVariant params);
    void sig_updateVersion(bool isNew);
    void sig_daemonRequest(const QString &msg);

public slots:
    void slot_checkUpdate();
    void downloadFile();
    void slot_http_finish(const QString &data, bool bRet, const QString &method);
    void on_btn_close_clicked();
    void replyFinished();
    void slot_ReloadQss();
    void slot_timeout();
    void slot_checkUpdateTimeout();

protected:
    void changeEvent(QEvent *event) override;

private:
    Ui::UpdateDialog *ui;
    QProgressIndicator *progressIndicator = nullptr;
    QString dataDir;
    ClientConfig *config = nullptr;
    ZelqControl *zelqControl = nullptr;
    QTimer *checkTimer = nullptr;
    QString appDir;
    CloudApi *cloudApi = nullptr;
    DaemonClient *daemonClient = nullptr;
};

#endif // UPDATEDIALOG_H
