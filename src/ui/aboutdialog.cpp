/*
 * Registers the newest box as the singleton; showMode blocks its caller until the box closes.
 */
#include "ui/aboutdialog.h"

#include "engine/zelqcontrol.h"

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    msSingleton = this;
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::showMode()
{
    exec();
}
