/*
 * Draws a spinner whose motion comes from one timer: each tick moves m_angle on and asks for a
 * repaint, and paintEvent() draws all spokes from that angle. m_timerId doubles as the running
 * state, with -1 for stopped, so each start and stop of the timer must keep it in step.
 */
#include "ui/widgets/qprogressindicator.h"

#include <QPainter>
#include <QTimerEvent>

QProgressIndicator::QProgressIndicator(QWidget *parent) : QWidget(parent, Qt::WindowFlags())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

QProgressIndicator::~QProgressIndicator() = default;

bool QProgressIndicator::isAnimated() const
{
    return m_timerId != -1;
}

void QProgressIndicator::startAnimation()
{
    // Calling this on a running spinner sets it back to the first position but keeps its timer.
    m_angle = 0;
    // The first repaint comes with the first tick.
    if (m_timerId == -1)
        m_timerId = startTimer(m_delay);
}

void QProgressIndicator::stopAnimation()
{
    if (m_timerId != -1)
        killTimer(m_timerId);
    m_timerId = -1;
    update();
}

void QProgressIndicator::setAnimationDelay(int delay)
{
    m_delay = delay;
    // A running timer's interval cannot be altered, so it is replaced; the angle stays and the
    // spinner goes on from where it was.
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = startTimer(m_delay);
    }
}

bool QProgressIndicator::isDisplayedWhenStopped() const
{
    return m_displayedWhenStopped;
}

void QProgressIndicator::setDisplayedWhenStopped(bool state)
{
    m_displayedWhenStopped = state;
    update();
}

void QProgressIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void QProgressIndicator::setSizePara(double factor)
{
    m_sizeFactor = factor;
}

QSize QProgressIndicator::sizeHint() const
{
    return QSize(50, 50);
}

int QProgressIndicator::heightForWidth(int w) const
{
    return w;
}

// For 50 x 50 and a factor of 0.7, d is 25, outer 16.8, inner about 6.4, length about 10.4 and
// width about 3.6. The rectangle becomes x -1, y -16, 3 wide and 10 high, as int() cuts towards
// zero. Negative y points up from the centre.
QProgressIndicator::SpokeGeometry QProgressIndicator::spokeGeometry(const QSize &size, double sizeFactor)
{
    SpokeGeometry g;
    g.d = qMin(size.width(), size.height()) / 2;
    g.outer = (g.d - 1) * sizeFactor;
    g.inner = g.outer * 0.38;
    g.length = g.outer - g.inner;
    // Small spinners get relatively thicker spokes so they stay visible.
    g.width = g.length * (g.d > 32 ? 0.23 : 0.35);
    g.cornerRadius = g.width / 2;
    g.rect = QRect(int(-(g.width / 2)), int(-(g.inner + g.length)), int(g.width), int(g.length));
    return g;
}

void QProgressIndicator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QWidget::timerEvent(event);
        return;
    }
    // One step equals the gap between two of the twelve spokes; 330 wraps to 0.
    m_angle = (m_angle + 30) % 360;
    update();
}

void QProgressIndicator::paintEvent(QPaintEvent *)
{
    if (!isAnimated() && !m_displayedWhenStopped)
        return;
    const SpokeGeometry g = spokeGeometry(size(), m_sizeFactor);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        QColor c = m_color;
        // Opacity falls from 1 for the leading spoke to 1/12 for the last, which lies 330 degrees
        // behind it.
        c.setAlphaF(1.0 - i / 12.0);
        p.setBrush(c);
        // Without save and restore the shift and rotation of one spoke would add to those of the
        // next.
        p.save();
        p.translate((width() - 1) / 2, (height() - 1) / 2);
        p.rotate(m_angle - 30 * i);
        p.drawRoundedRect(QRectF(g.rect), g.cornerRadius, g.cornerRadius, Qt::AbsoluteSize);
        p.restore();
    }
}
