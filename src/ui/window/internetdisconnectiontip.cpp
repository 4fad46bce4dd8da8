#include "ui/window/internetdisconnectiontip.h"
#include "ui_internetdisconnectiontip.h"

InternetDisconnectionTip::InternetDisconnectionTip(QWidget *parent)
    : QDialog(parent), ui(new Ui::InternetDisconnectionTip)
{
    ui->setupUi(this);
    // No window-type flag: the banner stays a child widget of the window.
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
}

InternetDisconnectionTip::~InternetDisconnectionTip()
{
    delete ui;
}

void InternetDisconnectionTip::setTips(const QString &tips)
{
    ui->lab_tip->setText(tips);
}

void InternetDisconnectionTip::showTips()
{
    if (QWidget *p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
    show();
}
