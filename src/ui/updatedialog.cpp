#include "ui/updatedialog.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "engine/daemonclient.h"
#include "engine/zelqcontrol.h"
#include "ui/qprogressindicator.h"
#include "ui_updatedialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

const char UpdateDialog::kAppVersion[] = "1.1.0.14";

UpdateDialog::UpdateDialog(QWidget *parent) : QDialog(parent), ui(new Ui::UpdateDialog)
{
    msSingleton = this;
    ui->setupUi(this);
    slot_ReloadQss();
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    ui->btn_install->hide();
    ui->btn_update->hide();
    dataDir = QUtils::getUserDataDir() + QStringLiteral("/");

    progressIndicator = new QProgressIndicator(ui->frm_pi);
    progressIndicator->setFixedSize(41, 41);
    ui->frm_downloadInfo->hide();
    ui->lab_currentVersion->setText(QLatin1String(kAppVersion));
    ui->stackedWidget->setCurrentWidget(ui->page_check);

    config = ClientConfig::msSingleton;
    daemonClient = DaemonClient::msSingleton;
    if (daemonClient)
        connect(this, SIGNAL(sig_daemonRequest(QString)), daemonClient, SLOT(slot_deamonRequest(QString)));
    zelqControl = ZelqControl::msSingleton;
    if (zelqControl)
        connect(this, SIGNAL(sig_zelqRequst(QString, QVariant)), zelqControl,
                SLOT(slot_zelqRequest(QString, QVariant)));
    cloudApi = CloudApi::msSingleton;
    if (QHttpClient *http = QHttpClient::msSingleton)
        connect(http, SIGNAL(finished(QString, bool, QString)), this, SLOT(slot_http_finish(QString, bool, QString)));

    checkTimer = new QTimer(this);
    connect(checkTimer, &QTimer::timeout, this, &UpdateDialog::slot_checkUpdateTimeout);

    appDir = QCoreApplication::applicationDirPath();
    if (!appDir.endsWith(QLatin1Char('/')))
        appDir += QLatin1Char('/');
}

UpdateDialog::~UpdateDialog()
{
    checkTimer->stop();
    delete ui;
}

void UpdateDialog::slot_ReloadQss()
{
    QFile file(QStringLiteral(":/qss/MainUi.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = file.readAll();
    const int end = content.indexOf('\0');
    setStyleSheet(QString::fromLatin1(end < 0 ? content : content.left(end)));
}

void UpdateDialog::slot_checkUpdate()
{
    ui->stackedWidget->setCurrentWidget(ui->page_check);
    checkTimer->stop();
    progressIndicator->startAnimation();
    if (cloudApi)
        cloudApi->getAppRelease(-1);
    checkTimer->start(kCheckIntervalMs);
}

void UpdateDialog::slot_checkUpdateTimeout()
{
    if (cloudApi)
        cloudApi->getAppRelease(-1);
}

void UpdateDialog::slot_http_finish(const QString &data, bool bRet, const QString &method)
{
    Q_UNUSED(data)
    Q_UNUSED(bRet)
    if (method != QLatin1String("getAppRelease"))
        return;
    progressIndicator->stopAnimation();
    ui->stackedWidget->setCurrentWidget(ui->page_info);
    // The release itself is not read yet, so nothing is reported as found.
    QTLOG_NOTE(QStringLiteral("release answer received; reading releases is not available in this build"));
}

void UpdateDialog::on_btn_close_clicked()
{
    hide();
}

void UpdateDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    else
        QDialog::changeEvent(event);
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
