#ifndef SUBNETDETAILSDIALOG_H
#define SUBNETDETAILSDIALOG_H

#include <QDialog>
#include <QJsonObject>

class QVBoxLayout;

namespace Ui {
class SubnetDetailsDialog;
}

// Lists the members of a group with their online state and the LAN subnets
// each shares, from a group object of the cloud's group list.
class SubnetDetailsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SubnetDetailsDialog(QWidget *parent = nullptr);
    ~SubnetDetailsDialog() override;

    // Adds two labels per listed member below those already shown.
    void setTeamData(const QJsonObject &team);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_btn_ok_clicked();

private:
    Ui::SubnetDetailsDialog *ui = nullptr;
    QVBoxLayout *m_memberLayout = nullptr;
};

#endif // SUBNETDETAILSDIALOG_H
