#include "ui/dialogs/waitingdialog.h"

#include "ui/widgets/qprogressindicator.h"
#include "ui/widgets/translatedtext.h"
#include "ui_waitingdialog.h"

WaitingDialog::WaitingDialog(QWidget *parent) : QDialog(parent), ui(new Ui_WaitingDialog)
{
    ui->setupUi(this);
    // A plain widget type makes the overlay a child painted inside the main
    // window rather than a window of its own.
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // frm_pi has no layout, so the spinner sits at its top-left corner.
    m_spinner = new QProgressIndicator(ui->frm_pi);
    m_spinner->setFixedSize(40, 40);
}

WaitingDialog::~WaitingDialog()
{
    delete ui;
    delete m_spinner;
}

void WaitingDialog::setWaitingText(const QString &text)
{
    TranslatedText::forget(ui->lab_waiting);
    ui->lab_waiting->setText(text);
    m_spinner->startAnimation();
}

void WaitingDialog::setWaitingSource(const char *context, const char *source)
{
    TranslatedText::set(ui->lab_waiting, context, source);
    m_spinner->startAnimation();
}

void WaitingDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        TranslatedText::retranslate(this);
    QDialog::changeEvent(event);
}

void WaitingDialog::showDialog(bool modal)
{
    if (QWidget *p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
    setModal(modal);
    show();
}

void WaitingDialog::hideDialog()
{
    m_spinner->stopAnimation();
    hide();
}
