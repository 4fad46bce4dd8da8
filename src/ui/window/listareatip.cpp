/*
 * Moves a tip onto its list's page and works out its geometry again when the tip, the list, the
 * page or the label reports a change. The constructor sets the event filters for this, and they
 * end in place(). The object is a child of the tip and goes with it.
 */
#include "ui/window/listareatip.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QWidget>

ListAreaTip::ListAreaTip(QWidget *tip, QWidget *listArea, QLabel *text)
    : QObject(tip), m_tip(tip), m_area(listArea), m_text(text), m_designSize(tip->size())
{
    if (m_text && tip->layout()) {
        tip->layout()->activate();
        // The layout is activated first so that the widths are the finished ones: a tip of 200
        // with a label of 180 has 20 beside its text.
        m_besideText = tip->width() - m_text->width();
    }
    QWidget *page = listArea->parentWidget();
    // Read before setParent, which hides the widget; the state is put back afterwards.
    const bool hidden = tip->isHidden();
    tip->setParent(page);
    tip->setVisible(!hidden);
    listArea->installEventFilter(this);
    page->installEventFilter(this);
    tip->installEventFilter(this);
    if (m_text)
        m_text->installEventFilter(this);
    place();
}

void ListAreaTip::place()
{
    if (!m_tip || !m_area)
        return;
    QSize size = m_designSize;
    if (m_text) {
        const int margin = m_text->margin() * 2 + m_text->contentsMargins().left() + m_text->contentsMargins().right();
        // A few pixels more than the advance: the wrapping measures glyphs
        // by their fractional widths.
        const int oneLine = m_text->fontMetrics().horizontalAdvance(m_text->text()) + margin + m_besideText + 4;
        // The page's width is the upper limit: a design width of 200, a line of 320 and a page of
        // 300 give 300.
        size.setWidth(qMin(qMax(size.width(), oneLine), m_tip->parentWidget()->width()));
        if (m_tip->layout())
            size.setHeight(qMax(size.height(), m_tip->layout()->totalMinimumSize().height()));
    }
    const QWidget *page = m_tip->parentWidget();
    const int bandHeight = qMax(m_area->height(), m_area->minimumHeight());
    const int x = (page->width() - size.width()) / 2;
    const int y = m_area->y() + (bandHeight - size.height()) / 2;
    m_tip->setGeometry(x, y, size.width(), size.height());
    m_tip->raise();
}

bool ListAreaTip::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // The tip's own moves and resizes are place()'s doing.
        if (watched != m_tip || (event->type() != QEvent::Move && event->type() != QEvent::Resize))
            place();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
