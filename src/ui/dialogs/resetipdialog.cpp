/*
 * Checks a typed virtual address, asks the cloud to assign it and, once the cloud agrees, has the
 * engine restart. Addresses sent wait in requestedIps until slot_http_finish matches each answer
 * to the oldest one. currentIp changes only on success or through setIpMac, and it decides whether
 * OK is enabled.
 */
#include "ui/dialogs/resetipdialog.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/qutils.h"
#include "engine/zelqcontrol.h"
#include "ui/widgets/qprogressindicator.h"
#include "ui_resetipdialog.h"

#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>

ResetIpDialog::ResetIpDialog(QWidget *parent) : QDialog(parent), ui(new Ui_ResetIpDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    spinner = new QProgressIndicator(ui->fr_indicator_reset);
    spinner->setFixedSize(30, 30);
    zelqControl = ZelqControl::msSingleton;
    // Queued, so the emit returns at once and the control handles the restart later from its event
    // loop.
    if (zelqControl)
        connect(this, &ResetIpDialog::sig_zelqRequst, zelqControl, &ZelqControl::slot_zelqRequest,
                Qt::QueuedConnection);
    cloudApi = CloudApi::msSingleton;
    connect(QHttpClient::msSingleton, &QHttpClient::finished, this, &ResetIpDialog::slot_http_finish);
}

ResetIpDialog::~ResetIpDialog()
{
    delete ui;
    delete spinner;
}

void ResetIpDialog::setIpMac(const QString &ip, const QString &mac)
{
    // Set before the edit is filled, because the text change runs the slot that compares with it
    // and disables OK.
    currentIp = ip;
    this->mac = mac;
    ui->lab_mac->setText(mac);
    ui->edit_ip->setText(ip);
}

void ResetIpDialog::on_edit_ip_textChanged(const QString &text)
{
    ui->btn_ok->setEnabled(text != currentIp);
}

void ResetIpDialog::on_btn_ok_clicked()
{
    const QString ip = ui->edit_ip->text().trimmed();
    if (!QUtils::isStrictIPv4(ip) || ip.contains(QChar(0))) {
        ui->edit_ip->setFocus();
        ui->lab_error->setText(tr("Invalid virtual IP!"));
        return;
    }
    // OK is enabled by the untrimmed text, so an added blank can lead here with the address
    // unchanged.
    if (ip == currentIp)
        return;
    requestedIps.append(ip);
    spinner->startAnimation();
    cloudApi->reset_ip_by_mac(ip);
}

void ResetIpDialog::on_btn_close_clicked()
{
    close();
}

void ResetIpDialog::slot_http_finish(const QString &data, bool bRet, const QString &method)
{
    Q_UNUSED(bRet)
    if (method != QLatin1String("reset_ip_by_mac") || requestedIps.isEmpty())
        return;
    // With two requests under way, the first answer takes the first address and the spinner runs
    // on until the second arrives.
    const QString requestedIp = requestedIps.takeFirst();
    if (requestedIps.isEmpty())
        spinner->stopAnimation();

    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    if (!doc.isObject()) {
        // A failed or timed-out exchange: nothing was changed, so the engine
        // and the current address stay as they are.
        ui->lab_error->setText(tr("Failed to modify virtual IP!"));
        return;
    }
    const int code = doc.object().value(QStringLiteral("code")).toInt();
    if (code == 200) {
        currentIp = requestedIp;
        // Compares again with the new address: OK goes off unless another text was typed
        // meanwhile.
        on_edit_ip_textChanged(ui->edit_ip->text());
        emit sig_zelqRequst(QStringLiteral("restart"), QString());
        emit sig_ipChanged(currentIp);
        ui->lab_error->setText(tr("Virtual IP modified successfully!"));
    } else if (code == 592) {
        ui->lab_error->setText(tr("This virtual IP is already used by other devices, please use another IP address!"));
        ui->edit_ip->setFocus();
    } else {
        ui->lab_error->setText(tr("Failed to modify virtual IP!"));
    }
}

void ResetIpDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    else
        QDialog::changeEvent(event);
}
