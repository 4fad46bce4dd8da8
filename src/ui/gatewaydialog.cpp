/*
 * Builds the gateway form, links its daemon-request signal to the shared daemon client and
 * prepares the Add and Remove menu of its table.
 */
#include "ui/gatewaydialog.h"
#include "ui_gatewaydialog.h"

#include "engine/daemonclient.h"

#include <QAction>
#include <QMenu>

GatewayDialog::GatewayDialog(QWidget *parent) : QDialog(parent), ui(new Ui::GatewayDialog)
{
    ui->setupUi(this);
    connect(ui->enable_checkBox, SIGNAL(stateChanged(int)), this, SLOT(on_enable_checkbox_statechanged(int)));

    // Read once, here: a dialog built before the client exists gets no connection, and nothing
    // adds one later.
    m_daemonClient = DaemonClient::msSingleton;
    if (m_daemonClient)
        connect(this, SIGNAL(sig_daemonRequest(QString)), m_daemonClient, SLOT(slot_deamonRequest(QString)));

    // With this policy the table reports a right click as customContextMenuRequested instead of
    // opening a menu itself.
    ui->tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    m_menu = new QMenu(ui->tableWidget);
    m_addAction = m_menu->addAction(tr("Add"));
    m_removeAction = m_menu->addAction(tr("Remove"));
    connect(ui->tableWidget, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(slot_tablewidget_menu(QPoint)));
    connect(m_menu, SIGNAL(triggered(QAction *)), this, SLOT(slot_tablewidget_menu_triggered(QAction *)));
}

GatewayDialog::~GatewayDialog()
{
    delete ui;
}

void GatewayDialog::on_enable_checkbox_statechanged(int state)
{
    Q_UNUSED(state)
}

void GatewayDialog::slot_tablewidget_menu(QPoint pos)
{
    Q_UNUSED(pos)
}

void GatewayDialog::slot_tablewidget_menu_triggered(QAction *action)
{
    Q_UNUSED(action)
}
