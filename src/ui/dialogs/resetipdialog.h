#ifndef RESETIPDIALOG_H
#define RESETIPDIALOG_H

#include <QDialog>
#include <QStringList>
#include <QVariant>

class CloudApi;
class QProgressIndicator;
class Ui_ResetIpDialog;
class ZelqControl;

// Lets the user pick a new virtual IP for this machine: checks the address,
// asks the cloud to assign it and, once it has, restarts the network engine
// and tells the main window the new address.
class ResetIpDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ResetIpDialog(QWidget *parent = nullptr);
    ~ResetIpDialog() override;

    // The machine's current virtual IP (may be empty) and its client id.
    void setIpMac(const QString &ip, const QString &mac);

signals:
    void sig_zelqRequst(QString fun, QVariant params);
    void sig_ipChanged(const QString &ip);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_btn_ok_clicked();
    void on_btn_close_clicked();
    void on_edit_ip_textChanged(const QString &text);
    void slot_http_finish(const QString &data, bool bRet, const QString &method);

private:
    Ui_ResetIpDialog *ui = nullptr;
    QString currentIp;
    QString mac;
    // The addresses sent, oldest first. Each answer confirms the oldest one,
    // whatever the field holds by the time it arrives; an answer while none
    // is outstanding belongs to an earlier dialog and is ignored.
    QStringList requestedIps;
    ZelqControl *zelqControl = nullptr;
    CloudApi *cloudApi = nullptr;
    QProgressIndicator *spinner = nullptr;
};

#endif // RESETIPDIALOG_H
