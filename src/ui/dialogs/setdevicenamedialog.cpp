#include "ui/dialogs/setdevicenamedialog.h"
#include "ui_setdevicenamedialog.h"

#include "cloud/cloudapi.h"
#include "ui/widgets/qprogressindicator.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtConcurrent>

namespace {
constexpr int kCodeSuccess = 200;
constexpr int kCodeNameTaken = 938;
} // namespace

SetDeviceNameDialog::SetDeviceNameDialog(QString identity, QWidget *parent)
    : QDialog(parent), ui(new Ui::SetDeviceNameDialog), m_identity(identity)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);

    // Between the two buttons, turning while the cloud is asked.
    m_indicator = new QProgressIndicator(ui->frm_bkg);
    m_indicator->setGeometry(185, 237, 30, 30);

    m_watcher = new QFutureWatcher<int>(this);
    connect(m_watcher, &QFutureWatcher<int>::finished, this, &SetDeviceNameDialog::onRenameFinished);

    ui->edit_Name->setText(proposeName(QSysInfo::machineHostName()));
}

SetDeviceNameDialog::~SetDeviceNameDialog()
{
    delete ui;
}

QString SetDeviceNameDialog::proposeName(const QString &hostName)
{
    static const QRegularExpression separators(QStringLiteral("[-.*$@/&<> ]+"));
    QString name = hostName;
    return name.replace(separators, QStringLiteral("_"));
}

bool SetDeviceNameDialog::isValidName(const QString &name)
{
    static const QRegularExpression rule(QStringLiteral("^[a-zA-Z0-9_]{2,18}$"));
    return rule.match(name).hasMatch();
}

bool SetDeviceNameDialog::isRequestPending() const
{
    // Pending until the answer has been handled here: the worker's future
    // ends before its queued results reach this thread.
    return m_pending;
}

void SetDeviceNameDialog::on_btn_ok_clicked()
{
    if (isRequestPending())
        return;
    const QString name = ui->edit_Name->text().trimmed();
    if (!isValidName(name)) {
        ui->edit_Name->setFocus();
        ui->lab_error->setText(ui->lab_rule->text());
        return;
    }
    CloudApi *api = CloudApi::msSingleton;
    if (!api) {
        ui->lab_error->setText(tr("Setting failed, please try again!"));
        return;
    }

    // The cloud may take a minute or two to answer (or give up); asking it on
    // a worker keeps the window alive meanwhile. An accepted name is recorded
    // even when the dialog has gone by then, so the client and the cloud
    // agree on it.
    const QString identity = m_identity;
    ui->lab_error->clear();
    ui->btn_ok->setEnabled(false);
    m_indicator->startAnimation();
    m_pending = true;
    m_watcher->setFuture(QtConcurrent::run([api, identity, name]() {
        const int code = api->modifyClientByMac(identity, name);
        if (code == kCodeSuccess)
            QMetaObject::invokeMethod(
                api, [api, name]() { api->setLabelName(name); }, Qt::QueuedConnection);
        return code;
    }));
}

void SetDeviceNameDialog::onRenameFinished()
{
    m_pending = false;
    m_indicator->stopAnimation();
    ui->btn_ok->setEnabled(true);
    const int code = m_watcher->result();
    if (code == kCodeSuccess) {
        close();
        return;
    }
    if (code == kCodeNameTaken)
        ui->lab_error->setText(tr("The device name already exists, please change to another name."));
    else
        ui->lab_error->setText(tr("Setting failed, please try again!"));
}

void SetDeviceNameDialog::on_btn_close_clicked()
{
    close();
}

void SetDeviceNameDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
