#include "ui/dialogs/waitingdialog.h"

#include "ui/widgets/qprogressindicator.h"
#include "ui/widgets/translatedtext.h"
#include "ui_waitingdialog.h"

#include <QLabel>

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
    fitToText();
    m_spinner->startAnimation();
}

void WaitingDialog::setWaitingSource(const char *context, const char *source)
{
    TranslatedText::set(ui->lab_waiting, context, source);
    fitToText();
    m_spinner->startAnimation();
}

void WaitingDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        TranslatedText::retranslate(this);
        fitToText();
        if (isVisible())
            showDialog(isModal());
    }
    QDialog::changeEvent(event);
}

void WaitingDialog::fitToText()
{
    // The design size holds a short line only: the texts of the window run
    // longer in English, and a second line would not fit its height. The
    // panel takes the width of its line (spinner, text and the margins of
    // the form's frames) and, for a text too long for the parent, wraps it
    // and grows in height.
    ensurePolished();
    ui->lab_waiting->ensurePolished();
    const auto across = [](const QLayout *layout) {
        const QMargins m = layout->contentsMargins();
        return m.left() + m.right();
    };
    const auto sides = [](const QWidget *w) {
        const QMargins m = w->contentsMargins();
        return m.left() + m.right();
    };
    const QLabel *label = ui->lab_waiting;
    const int line = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() + sides(label) + 2;
    int width = line + ui->horizontalLayout_4->spacing() + ui->frm_pi->maximumWidth() + across(ui->horizontalLayout_4) +
                sides(ui->frm_center) + across(ui->verticalLayout_2) + sides(ui->iframe) +
                across(ui->horizontalLayout_3);
    if (const QWidget *p = parentWidget())
        width = qMin(width, qMax(minimumSizeHint().width(), p->width() - 80));
    int height = layout()->totalMinimumSize().height();
    if (layout()->hasHeightForWidth())
        height = qMax(height, layout()->totalHeightForWidth(width));
    resize(width, height);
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
