#include "ui/window/internetdisconnectiontip.h"
#include "ui/widgets/latepictures.h"
#include "ui/widgets/translatedtext.h"
#include "ui_internetdisconnectiontip.h"

#include <QEvent>

InternetDisconnectionTip::InternetDisconnectionTip(QWidget *parent)
    : QDialog(parent), ui(new Ui::InternetDisconnectionTip)
{
    ui->setupUi(this);
    // The banner is hidden for most of a session: its picture waits for it.
    LatePictures::install(this);
    // No window-type flag: the banner stays a child widget of the window.
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
}

InternetDisconnectionTip::~InternetDisconnectionTip()
{
    delete ui;
}

void InternetDisconnectionTip::setTips(const QString &tips)
{
    TranslatedText::forget(ui->lab_tip);
    ui->lab_tip->setText(tips);
}

void InternetDisconnectionTip::setTipsSource(const char *context, const char *source)
{
    TranslatedText::set(ui->lab_tip, context, source);
}

void InternetDisconnectionTip::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        TranslatedText::retranslate(this);
    QDialog::changeEvent(event);
}

void InternetDisconnectionTip::showTips()
{
    if (QWidget *p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
    show();
}
