/*
 * Asks for a new group's name and description, checks the name and has the cloud create the group.
 * The request returns without a result; the answer arrives later in slot_http_finish through the
 * shared HTTP client's signal. Between the two, Ok is disabled and the spinner runs.
 */
#include "ui/dialogs/addzelqdialog.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "ui/widgets/qprogressindicator.h"
#include "ui_addzelqdialog.h"

#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

AddZelqDialog::AddZelqDialog(QWidget *parent) : QDialog(parent), ui(new Ui_AddZelqDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    // Groups are placed by the cloud; the proxy choice is not offered.
    ui->lab_area->hide();
    ui->cbx_proxy->hide();
    // CloudApi and QHttpClient must both exist before this dialog is built, as their singletons
    // are taken here.
    cloudApi = CloudApi::msSingleton;
    connect(QHttpClient::msSingleton, &QHttpClient::finished, this, &AddZelqDialog::slot_http_finish);
    spinner = new QProgressIndicator(ui->fr_indicator_create);
    spinner->resize(ui->fr_indicator_create->size());
}

AddZelqDialog::~AddZelqDialog()
{
    // Frees only the structure of pointers; the widgets belong to the dialog and are still alive
    // for the next line.
    delete ui;
    // Deleting the spinner removes it from its parent frame, so the frame does not delete it
    // again.
    delete spinner;
}

bool AddZelqDialog::isValidGroupName(const QString &name)
{
    // "team_1" just fits with six characters; "team1" is too short and "my-team" fails on the
    // hyphen.
    static const QRegularExpression rule(QStringLiteral("^[a-zA-Z0-9_]{6,32}$"));
    return rule.match(name.trimmed()).hasMatch();
}

void AddZelqDialog::on_btn_ok_clicked()
{
    const QString name = ui->edt_name->text().trimmed();
    const QString description = ui->edt_description->text().trimmed();
    if (name.isEmpty()) {
        ui->lab_error->setText(tr("Zelq Name is required!"));
        ui->edt_name->setFocus();
        return;
    }
    if (!isValidGroupName(name)) {
        ui->edt_name->setFocus();
        ui->lab_error->setText(tr("The group name must contain at least 6 characters (letters, numbers and _)."));
        return;
    }
    spinner->startAnimation();
    // Prevents a second request for the same group while the first is unanswered.
    ui->btn_ok->setEnabled(false);
    cloudApi->creatTeam(name, description);
}

void AddZelqDialog::on_btn_close_clicked()
{
    close();
}

void AddZelqDialog::slot_http_finish(const QString &data, bool bRet, const QString &method)
{
    Q_UNUSED(bRet)
    // The dialog hears every cloud answer while it is open, the main
    // window's traffic among them.
    if (method != QLatin1String("createTeam"))
        return;
    // Done before the answer is examined, so the user can try again after any outcome.
    ui->btn_ok->setEnabled(true);
    spinner->stopAnimation();

    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    if (!doc.isObject()) {
        // A failed or timed-out exchange: without this the dialog would wait
        // for ever with Ok disabled.
        ui->lab_error->setText(tr("The cloud did not answer, please try again later."));
        return;
    }
    // A missing or non-numeric code reads as 0, so the dialog stays open.
    const int code = doc.object().value(QStringLiteral("code")).toInt();
    if (code == 200) {
        ui->lab_error->clear();
        close();
    }
}

void AddZelqDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    else
        QDialog::changeEvent(event);
}
