#include "ui/dialogs/gatewaydialog.h"
#include "ui_gatewaydialog.h"

#include "core/simpleqtlogger.h"
#include "engine/commandcheck.h"
#include "engine/daemonclient.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QMenu>

const char GatewayDialog::kGatewayToolName[] = "ZelqICS.exe";
const char GatewayDialog::kGatewayStatusName[] = "ZelqICS.status";

GatewayDialog::GatewayDialog(QWidget *parent) : QDialog(parent), ui(new Ui::GatewayDialog)
{
    ui->setupUi(this);
    // The slot's name does not follow the by-name pattern for the check box,
    // so this is its one connection.
    connect(ui->enable_checkBox, SIGNAL(stateChanged(int)), this, SLOT(on_enable_checkbox_statechanged(int)));

    m_daemonClient = DaemonClient::msSingleton;
    if (m_daemonClient)
        connect(this, SIGNAL(sig_daemonRequest(QString)), m_daemonClient, SLOT(slot_deamonRequest(QString)));

    ui->tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    m_menu = new QMenu(ui->tableWidget);
    m_addAction = m_menu->addAction(tr("Add"));
    m_removeAction = m_menu->addAction(tr("Remove"));
    connect(ui->tableWidget, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(slot_tablewidget_menu(QPoint)));
    connect(m_menu, SIGNAL(triggered(QAction *)), this, SLOT(slot_tablewidget_menu_triggered(QAction *)));
}

void GatewayDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        m_addAction->setText(tr("Add"));
        m_removeAction->setText(tr("Remove"));
    }
    QDialog::changeEvent(event);
}

GatewayDialog::~GatewayDialog()
{
    delete ui;
}

QString GatewayDialog::appDir() const
{
    return m_appDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_appDir;
}

void GatewayDialog::setAppDir(const QString &dir)
{
    m_appDir = dir;
}

void GatewayDialog::on_enable_checkbox_statechanged(int state)
{
    SetGatewayEnable(state);
}

void GatewayDialog::SetGatewayEnable(int enable)
{
    // The daemon runs the line with administrator rights: the tool's path
    // goes in as one quoted word, and a folder that would break out of the
    // quotes or end the line early sends nothing at all.
    const QString tool = CommandCheck::quotedPath(appDir() + QLatin1Char('/') + QLatin1String(kGatewayToolName),
                                                  QStringLiteral("gateway tool"));
    if (tool.isEmpty())
        return;
    emit sig_daemonRequest(tool + (enable ? QStringLiteral(" enable") : QStringLiteral(" disable")));
}

void GatewayDialog::slot_tablewidget_menu(QPoint pos)
{
    if (ui->tableWidget->itemAt(pos))
        m_menu->exec(QCursor::pos());
}

void GatewayDialog::slot_tablewidget_menu_triggered(QAction *action)
{
    // Adding and removing subnets is not offered yet.
    Q_UNUSED(action)
}

void GatewayDialog::GetICSStatus()
{
    // The tool writes its status file with the other platform's separator.
    QFile file(appDir() + QLatin1Char('\\') + QLatin1String(kGatewayStatusName));
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QByteArray content = file.readAll();
    const int nul = content.indexOf('\0');
    if (nul >= 0)
        content.truncate(nul);
    ui->enable_checkBox->setChecked(QString::fromUtf8(content).trimmed() == QLatin1String("1"));
    file.close();
}

void GatewayDialog::GetGatewayinfoFromCloud() {}
