/*
 * Sets up the invite form and renews its texts when the language changes; passing that event on
 * keeps QDialog's own handling working.
 */
#include "ui/dialogs/invitefriendsdialog.h"
#include "ui_invitefriendsdialog.h"
#include <QEvent>

InviteFriendsDialog::InviteFriendsDialog(QWidget *parent) : QDialog(parent), ui(new Ui::InviteFriendsDialog)
{
    ui->setupUi(this);
}

InviteFriendsDialog::~InviteFriendsDialog()
{
    delete ui;
}

void InviteFriendsDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
