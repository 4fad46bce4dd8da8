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

signals:
    void sig_daemonRequest(const QString &cmd);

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
};

#endif // GATEWAYDIALOG_H
