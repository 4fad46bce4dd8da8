#include "ui/dialogs/exitdialog.h"

#include "ui/widgets/qprogressindicator.h"
#include "ui_exitdialog.h"

#include <QEvent>
#include <QMouseEvent>

ExitDialog::ExitDialog(QWidget *parent) : QDialog(parent), ui(new Ui_ExitDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_dragging = false;
    m_spinner = new QProgressIndicator(ui->frm_pi);
    m_spinner->setFixedSize(40, 40);
}

ExitDialog::~ExitDialog()
{
    delete ui;
}

void ExitDialog::setDialogText(const QString &title, const QString &text)
{
    ui->label_title->setText(title);
    ui->label_content->setText(text);
    ui->stackedWidget->setCurrentWidget(ui->page_first);
    m_spinner->stopAnimation();
}

void ExitDialog::setWaitingText(const QString &text)
{
    ui->lab_waiting->setText(text);
    ui->stackedWidget->setCurrentWidget(ui->page_waiting);
    m_spinner->startAnimation();
}

// Positions are screen coordinates rounded to whole pixels, so a fractional
// pointer position on a scaled screen moves the window by whole steps.
void ExitDialog::mousePressEvent(QMouseEvent *event)
{
    m_lastPos = event->screenPos().toPoint();
    m_dragging = true;
}

void ExitDialog::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    m_dragging = false;
}

// Each step adds the pointer's movement since the previous event to wherever
// the window is now, so a position the window system imposed in between
// becomes the new base.
void ExitDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = event->screenPos().toPoint();
    move(this->pos() + (pos - m_lastPos));
    m_lastPos = pos;
}

void ExitDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    else
        QDialog::changeEvent(event);
}

// The button is wired to accept() in the form; nothing more to do here.
void ExitDialog::on_ok_clicked() {}

void ExitDialog::on_cancel_clicked()
{
    close();
}
