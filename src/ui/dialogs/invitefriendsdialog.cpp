#include "ui/dialogs/invitefriendsdialog.h"
#include "ui_invitefriendsdialog.h"

InviteFriendsDialog::InviteFriendsDialog(QWidget *parent) : QDialog(parent), ui(new Ui::InviteFriendsDialog)
{
    ui->setupUi(this);
}

InviteFriendsDialog::~InviteFriendsDialog()
{
    delete ui;
}
