#ifndef RECENTLYLOGINDIALOG_H
#define RECENTLYLOGINDIALOG_H

#include <QDialog>

class CloudApi;
class QJsonObject;
class QProgressIndicator;
class Ui_RecentlyLoginDialog;

// The account's recent remote logins as the cloud's login log reports them,
// most recent first: device icon and name, where the login came from and how
// long ago it happened. Built for one modal run; asks the cloud on opening
// and on Refresh.
class RecentlyLoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RecentlyLoginDialog(QWidget *parent = nullptr);
    ~RecentlyLoginDialog() override;

    void setUserIdAndServer(const QString &userId, const QString &server, const QString &clientId);

    // Seconds since a login: the entry's "intervalSeconds" without its
    // fraction. The cloud sends none below zero; one that comes anyway (a
    // skewed clock) counts as just now, and values beyond the 32-bit range
    // are capped there.
    static quint32 intervalKey(const QJsonObject &entry);
    // "Just Now", "45 seconds ago", "1 minute ago", ... "2  days ago".
    static QString timeText(quint32 seconds);
    // "City, Region, Country (address) - time".
    static QString contentText(const QJsonObject &entry);

protected:
    void changeEvent(QEvent *event) override;

public slots:
    void getloginlog();
    void slot_postResult(const QString &data, bool bRet, const QString &method);

private slots:
    void on_btn_close_clicked();
    void on_btn_refresh_clicked();

private:
    void showTitle();

    Ui_RecentlyLoginDialog *ui = nullptr;
    QString userId;
    QString server;
    QString clientId;
    QProgressIndicator *spinner = nullptr;
    CloudApi *cloudApi = nullptr;
    int loginCount = 0;
};

#endif // RECENTLYLOGINDIALOG_H
