#ifndef GATEWAYDIALOG_H
#define GATEWAYDIALOG_H

#include <QDialog>
#include <QPoint>
#include <QString>

class DaemonClient;
class QAction;
class QMenu;

namespace Ui {
class GatewayDialog;
}

// Settings for sharing this machine's connection as a gateway: a table of
// subnets and a switch that has the helper daemon turn the connection-sharing
// tool on or off. The main window builds the one instance and keeps it.
class GatewayDialog : public QDialog
{
    Q_OBJECT
public:
    explicit GatewayDialog(QWidget *parent = nullptr);
    ~GatewayDialog() override;

    // The connection-sharing tool and its status file belong to another
    // desktop platform; here the command names a program that is not there.
    static const char kGatewayToolName[];
    static const char kGatewayStatusName[];

    // Has the helper daemon switch sharing on (non-zero) or off (0).
    void SetGatewayEnable(int enable);
    // Mirrors the tool's status file in the check box; a missing or
    // unreadable file changes nothing.
    void GetICSStatus();
    void GetGatewayinfoFromCloud();

    // The folder of the tool and its status file: the application folder
    // unless one was set.
    QString appDir() const;
    void setAppDir(const QString &dir);

signals:
    void sig_daemonRequest(const QString &cmd);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_enable_checkbox_statechanged(int state);
    void slot_tablewidget_menu(QPoint pos);
    void slot_tablewidget_menu_triggered(QAction *action);

private:
    Ui::GatewayDialog *ui = nullptr;
    DaemonClient *m_daemonClient = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_addAction = nullptr;
    QAction *m_removeAction = nullptr;
    QString m_appDir;
};

#endif // GATEWAYDIALOG_H
