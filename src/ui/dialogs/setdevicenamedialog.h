#ifndef SETDEVICENAMEDIALOG_H
#define SETDEVICENAMEDIALOG_H

#include <QDialog>
#include <QString>

class QEvent;
class QProgressIndicator;
template <typename T> class QFutureWatcher;

namespace Ui {
class SetDeviceNameDialog;
}

// Gives this device a name in the service: proposes one made from the host
// name, checks it against the name rule and has the cloud record it.
class SetDeviceNameDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SetDeviceNameDialog(QString identity, QWidget *parent = nullptr);
    ~SetDeviceNameDialog() override;

    // The host name with every run of characters a name cannot hold in the
    // usual host names turned into one "_". Not checked against the rule.
    static QString proposeName(const QString &hostName);
    static bool isValidName(const QString &name);

    // True while the cloud has not answered the last Ok.
    bool isRequestPending() const;

private slots:
    void on_btn_ok_clicked();
    void on_btn_close_clicked();
    void onRenameFinished();

protected:
    void changeEvent(QEvent *event) override;

private:
    Ui::SetDeviceNameDialog *ui = nullptr;
    QString m_identity;
    QProgressIndicator *m_indicator = nullptr;
    QFutureWatcher<int> *m_watcher = nullptr;
    bool m_pending = false;
};

#endif // SETDEVICENAMEDIALOG_H
