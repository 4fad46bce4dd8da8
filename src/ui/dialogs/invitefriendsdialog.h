#ifndef INVITEFRIENDSDIALOG_H
#define INVITEFRIENDSDIALOG_H

#include <QDialog>

namespace Ui {
class InviteFriendsDialog;
}

// The invite dialog's form: a content frame, an error line, a place for a
// busy indicator and the buttons Ok and Close. It has no behaviour of its
// own; the main window invites through the web console instead.
class InviteFriendsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit InviteFriendsDialog(QWidget *parent = nullptr);
    ~InviteFriendsDialog() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    Ui::InviteFriendsDialog *ui = nullptr;
};

#endif // INVITEFRIENDSDIALOG_H
