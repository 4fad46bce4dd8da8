/*
 * Turns a group's JSON object into pairs of labels in a scroll area. The constructor puts a
 * vertical layout on the scroll contents, and setTeamData appends a title and a subnet line to it
 * for each listed member. The JSON is not kept, so the labels alone hold what is shown.
 */
#include "ui/dialogs/subnetdetailsdialog.h"
#include "ui_subnetdetailsdialog.h"

#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QVBoxLayout>

SubnetDetailsDialog::SubnetDetailsDialog(QWidget *parent) : QDialog(parent), ui(new Ui::SubnetDetailsDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    // The scroll area fills its content with the window colour; the list
    // stands on the dialog's panel instead.
    ui->scrollArea_subnet->viewport()->setAutoFillBackground(false);
    ui->scrollAreaWidgetContents->setAutoFillBackground(false);
    m_memberLayout = new QVBoxLayout(ui->scrollAreaWidgetContents);
}

SubnetDetailsDialog::~SubnetDetailsDialog()
{
    // Deleting a layout leaves its labels alive; as children of the scroll contents they go when
    // the base class destroys the child widgets.
    delete m_memberLayout;
    delete ui;
}

void SubnetDetailsDialog::setTeamData(const QJsonObject &team)
{
    const QJsonArray members = team.value(QStringLiteral("members")).toArray();
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        const int memberType = member.value(QStringLiteral("memberType")).toInt();
        const int status = member.value(QStringLiteral("status")).toInt();
        const QString labelName = member.value(QStringLiteral("labelName")).toString();
        const QString mac = member.value(QStringLiteral("mac")).toString();
        // A missing or non-numeric field reads as 0, so a member without memberType is listed and
        // one without status shows as offline.
        if (memberType != 0)
            continue;

        // Names and subnets come from the cloud: shown as they are, never
        // read as markup.
        auto *title = new QLabel(ui->scrollAreaWidgetContents);
        auto *subnets = new QLabel(ui->scrollAreaWidgetContents);
        title->setTextFormat(Qt::PlainText);
        subnets->setTextFormat(Qt::PlainText);
        m_memberLayout->addWidget(title);
        m_memberLayout->addWidget(subnets);
        title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:14px;color: #8829c1;"));
        title->setText(labelName + QStringLiteral(" - ") + mac +
                       (status >= 1 ? QStringLiteral(" (Online)") : QStringLiteral("  (Offline)")));

        QString subnetText;
        // The lan field is a string that itself holds JSON, hence the second parse. Entries with
        // subnets A and B give "A    B    "; an empty or malformed string gives a null document
        // and a blank label.
        const QJsonDocument lan = QJsonDocument::fromJson(member.value(QStringLiteral("lan")).toString().toUtf8());
        if (!lan.isNull() && lan.isArray()) {
            for (const QJsonValue &entry : lan.array())
                subnetText += entry.toObject().value(QStringLiteral("lan_subnet")).toString() + QStringLiteral("    ");
        }
        subnets->setText(subnetText);
    }
}

void SubnetDetailsDialog::on_btn_ok_clicked()
{
    close();
}

void SubnetDetailsDialog::changeEvent(QEvent *event)
{
    // Only the form's own texts are set again; member labels keep theirs.
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
