#ifndef ADDZELQDIALOG_H
#define ADDZELQDIALOG_H

#include <QDialog>

class CloudApi;
class QProgressIndicator;
class Ui_AddZelqDialog;

// Creates a new Zelq group in the cloud: asks for a name and an optional
// description, checks the name, sends the request and closes itself once the
// cloud confirms. The caller reloads the group list afterwards.
class AddZelqDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AddZelqDialog(QWidget *parent = nullptr);
    ~AddZelqDialog() override;

    // 6 to 32 ASCII letters, digits or "_", after trimming.
    static bool isValidGroupName(const QString &name);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_btn_ok_clicked();
    void on_btn_close_clicked();
    void slot_http_finish(const QString &data, bool bRet, const QString &method);

private:
    Ui_AddZelqDialog *ui = nullptr;
    CloudApi *cloudApi = nullptr;
    QProgressIndicator *spinner = nullptr;
};

#endif // ADDZELQDIALOG_H
