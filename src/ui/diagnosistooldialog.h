#ifndef DIAGNOSISTOOLDIALOG_H
#define DIAGNOSISTOOLDIALOG_H

#include <QDialog>
#include <QString>
#include <QVariant>

// The diagnosis tool window: the check table of the machine's diagnosis run
// and the table of the account's relays.
class DiagnosisToolDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DiagnosisToolDialog(QWidget *parent = nullptr);
    ~DiagnosisToolDialog() override;

    // Selects a tab page (0 checks, 1 relays) and shows the window, not modal.
    void showPage(int index);
    // Whether files and folders, the driver and the cloud passed in the
    // results reported last.
    bool getCheckResult();

signals:
    void sig_daemonRequest(const QString &msg);
    void sig_zelqRequst(const QString fun, const QVariant params);

public slots:
    void slot_diagnosisStateChanged(int state, int result);

private:
    int cloudResult = -1;
    int filesResult = -1;
    int driverResult = -1;
};

#endif // DIAGNOSISTOOLDIALOG_H
