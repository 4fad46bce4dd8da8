/*
 * Centres a spinner above a line of text and lets the host run the spinner through start and stop,
 * where a repeated call changes nothing.
 */
#include "ui/widgets/waittingpanel.h"

#include "ui/widgets/qprogressindicator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

WaittingPanel::WaittingPanel(QWidget *parent) : QWidget(parent)
{
    m_indicator = new QProgressIndicator(this);
    m_indicator->setFixedSize(70, 70);
    m_indicator->setAnimationDelay(100);
    m_label = new QLabel(this);

    auto *column = new QVBoxLayout;
    column->addWidget(m_indicator, 0, Qt::AlignCenter);
    column->addWidget(m_label, 0, Qt::AlignCenter);
    auto *row = new QHBoxLayout(this);
    row->addLayout(column);
    row->setAlignment(column, Qt::AlignCenter);

    retranslateUi();
}

WaittingPanel::~WaittingPanel()
{
    // The spinner is a child widget, deleted only later by QWidget's destructor, so it can still
    // be stopped here.
    stop();
}

void WaittingPanel::retranslateUi()
{
    m_label->setText(QStringLiteral("Scanning. Please wait..."));
}

QString WaittingPanel::translateText(int idx, const QString &defaultText)
{
    QString answer;
    emit translateText(idx, &answer);
    // An empty string counts as no answer, so a receiver cannot ask for a blank text.
    return answer.isEmpty() ? defaultText : answer;
}

void WaittingPanel::start()
{
    if (!m_indicator->isAnimated())
        m_indicator->startAnimation();
}

void WaittingPanel::stop()
{
    if (m_indicator->isAnimated())
        m_indicator->stopAnimation();
}

void WaittingPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}
