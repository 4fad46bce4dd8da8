/*
 * Asks the cloud for the client's release on request and then at a fixed interval.
 * slot_checkUpdate starts the progress animation, sends the request and starts the timer, whose
 * timeouts send the later ones. The answer arrives in slot_http_finish, which stops the animation
 * and logs a note.
 */
#include "ui/updatedialog.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/simpleqtlogger.h"
#include "engine/daemonclient.h"
#include "engine/zelqcontrol.h"
#include "ui/qprogressindicator.h"

#include <QTimer>

const char UpdateDialog::kAppVersion[] = "1.1.0.14";

UpdateDialog::UpdateDialog(QWidget *parent) : QDialog(parent)
{
    msSingleton = this;
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);

    progressIndicator = new QProgressIndicator(this);

    config = ClientConfig::msSingleton;
    daemonClient = DaemonClient::msSingleton;
    // The service pointers are read once, here. A service that does not exist yet stays
    // unconnected for this dialog's lifetime, so the services have to be created first.
    if (daemonClient)
        connect(this, &UpdateDialog::sig_daemonRequest, daemonClient, &DaemonClient::slot_deamonRequest);
    zelqControl = ZelqControl::msSingleton;
    if (zelqControl)
        connect(this, &UpdateDialog::sig_zelqRequst, zelqControl, &ZelqControl::slot_zelqRequest);
    cloudApi = CloudApi::msSingleton;
    if (QHttpClient *http = QHttpClient::msSingleton)
        connect(http, &QHttpClient::finished, this, &UpdateDialog::slot_http_finish);

    checkTimer = new QTimer(this);
    connect(checkTimer, &QTimer::timeout, this, &UpdateDialog::slot_checkUpdateTimeout);
}

UpdateDialog::~UpdateDialog()
{
    checkTimer->stop();
}

void UpdateDialog::slot_checkUpdate()
{
    checkTimer->stop();
    progressIndicator->startAnimation();
    if (cloudApi)
        cloudApi->getAppRelease(-1);
    // Starts a full interval from now, so a check by hand also puts off the next timed one:
    // 28800000 ms / 3600000 = 8 hours.
    checkTimer->start(kCheckIntervalMs);
}

// The timer repeats by itself, so only the request is sent; the animation is not started for it.
void UpdateDialog::slot_checkUpdateTimeout()
{
    if (cloudApi)
        cloudApi->getAppRelease(-1);
}

// The client's finished signal is not limited to this dialog's request, so the method name picks
// out the release answer.
void UpdateDialog::slot_http_finish(const QString &data, bool bRet, const QString &method)
{
    Q_UNUSED(data)
    Q_UNUSED(bRet)
    if (method != QLatin1String("getAppRelease"))
        return;
    // The answer is not acted on yet, so no release is ever reported.
    progressIndicator->stopAnimation();
    QTLOG_NOTE(QStringLiteral("release answer received; release handling is not available in this build"));
}

void UpdateDialog::downloadUpdate()
{
    QTLOG_NOTE(QStringLiteral("downloadUpdate: updates are not available in this build"));
}

void UpdateDialog::downloadFile()
{
    QTLOG_NOTE(QStringLiteral("downloadFile: updates are not available in this build"));
}

void UpdateDialog::replyFinished() {}

void UpdateDialog::slot_timeout() {}
