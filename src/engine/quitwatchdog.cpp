/*
 * Runs a single-shot timer from arm() until stopReported() stops it or it runs out, which logs a
 * warning and emits expired().
 */
#include "engine/quitwatchdog.h"

#include "core/simpleqtlogger.h"

#include <QTimer>

QuitWatchdog::QuitWatchdog(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(kDefaultTimeoutMs);
    connect(m_timer, &QTimer::timeout, this, &QuitWatchdog::onTimeout);
}

int QuitWatchdog::timeoutFor(const ZelqControl::Timings &timings)
{
    // An answer wait of 30000, a pause of 100 and a check of 1500 give 32000 ms.
    return timings.answerWaitMs + timings.stopPauseMs + timings.stopCheckMs + 400;
}

void QuitWatchdog::setTimeoutMs(int ms)
{
    m_timer->setInterval(ms);
}

int QuitWatchdog::timeoutMs() const
{
    return m_timer->interval();
}

void QuitWatchdog::arm(const QString &what)
{
    // Expiry is final: m_expired is never reset, so a later arm() starts nothing. A wait ended in
    // time by stopReported() can be armed again.
    if (m_timer->isActive() || m_expired)
        return;
    m_what = what.isEmpty() ? QStringLiteral("quit") : what;
    m_timer->start();
}

void QuitWatchdog::stopReported()
{
    m_timer->stop();
}

bool QuitWatchdog::isArmed() const
{
    return m_timer->isActive();
}

void QuitWatchdog::onTimeout()
{
    m_expired = true;
    QTLOG_WARNING(QStringLiteral("%1: the engine controller did not report \"stop\" within %2 ms; quitting anyway")
                      .arg(m_what)
                      .arg(m_timer->interval()));
    emit expired();
}
