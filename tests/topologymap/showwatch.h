#ifndef SHOWWATCH_H
#define SHOWWATCH_H

// Watches a map item from the moment the watch is made and notes when the
// item is first seen visible, on a clock started then. It looks every
// millisecond in the event loop, where alone the item can change, so the time
// it notes is never earlier than the item really showed: a busy machine only
// makes it later, never makes an early show look late.

#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QObject>
#include <QTimer>
#include <QtTest>

class ShowWatch : public QObject
{
public:
    explicit ShowWatch(const QGraphicsItem *item) : m_item(item)
    {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        look();
        if (m_shownAfterMs < 0)
            m_timer.start();
    }

    // Milliseconds from the watch's start to the first look that found the
    // item visible; -1 while none has.
    qint64 shownAfterMs() const { return m_shownAfterMs; }
    bool waitShown(int timeoutMs)
    {
        return QTest::qWaitFor([this] { return m_shownAfterMs >= 0; }, timeoutMs);
    }

private:
    void look()
    {
        if (m_shownAfterMs >= 0 || !m_item->isVisible())
            return;
        m_shownAfterMs = m_clock.elapsed();
        m_timer.stop();
    }

    const QGraphicsItem *m_item;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_shownAfterMs = -1;
};

#endif // SHOWWATCH_H
