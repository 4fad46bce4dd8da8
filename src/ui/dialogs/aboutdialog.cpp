#include "ui/dialogs/aboutdialog.h"

#include "engine/zelqcontrol.h"
#include "ui/dialogs/updatedialog.h"
#include "ui_aboutdialog.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), ui(new Ui::AboutDialog)
{
    msSingleton = this;
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    ui->lab_version->setText(QStringLiteral("%1").arg(QLatin1String(UpdateDialog::kAppVersion)));
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::showMode()
{
    // The engine's answer fills the label when it comes, at once when the
    // engine program is the one last asked; the box does not wait for a
    // slow or hung engine to show.
    if (ZelqControl *control = ZelqControl::msSingleton) {
        QPointer<QLabel> label = ui->lab_network_engine;
        control->zelqdVersionLater(this, [label](const QString &version) {
            if (label)
                label->setText(version);
        });
    }
    exec();
}

void AboutDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    else
        QDialog::changeEvent(event);
}

void AboutDialog::on_btn_checkUpdate_clicked()
{
    close();
    if (UpdateDialog *update = UpdateDialog::msSingleton) {
        update->slot_checkUpdate();
        update->exec();
    }
}

void AboutDialog::on_btn_close_clicked()
{
    close();
}
