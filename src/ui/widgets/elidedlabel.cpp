/*
 * Keeps the whole text in m_full and lets the base label hold only the part that fits. A new text,
 * size, font or style leads to elide(), which picks the shown text again from m_full. Both size
 * hints measure with the current font.
 */
#include "ui/widgets/elidedlabel.h"

#include <QEvent>
#include <QFontMetrics>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent) {}

void ElidedLabel::setText(const QString &text)
{
    m_full = text;
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    // Measured on m_full: the base label knows only the shortened text, so its own width would
    // keep a once shortened label from asking for its room back.
    const int width = fontMetrics().horizontalAdvance(m_full) + m.left() + m.right() + 2 * margin();
    return QSize(width, QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Down to the ellipsis alone; the form's minimum width still holds.
    const QMargins m = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(QChar(0x2026)) + m.left() + m.right() + 2 * margin();
    return QSize(width, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        elide();
    }
}

void ElidedLabel::elide()
{
    const int room = contentsRect().width() - 2 * margin();
    const QFontMetrics fm = fontMetrics();
    const QString shown =
        fm.horizontalAdvance(m_full) > room ? fm.elidedText(m_full, Qt::ElideRight, qMax(0, room)) : m_full;
    if (QLabel::text() != shown)
        QLabel::setText(shown);
    // An empty string clears a tool tip left from a time when the text did not fit.
    setToolTip(shown == m_full ? QString() : m_full);
}
