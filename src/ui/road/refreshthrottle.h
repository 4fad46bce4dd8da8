#ifndef REFRESHTHROTTLE_H
#define REFRESHTHROTTLE_H

#include <QElapsedTimer>

#include <functional>

// When the group or device lists were last asked for, on a monotonic clock:
// a time of day would wrap at midnight and hold the refreshes back from then
// on. Never marked counts as long ago.
class RefreshThrottle
{
public:
    // clockMs: a monotonic time in milliseconds; the default is the system's
    // monotonic clock. Tests pass their own.
    explicit RefreshThrottle(std::function<qint64()> clockMs = {});

    void mark();
    bool isMarked() const { return marked; }
    // Whole seconds since the last mark.
    qint64 secondsSinceMark() const;
    // At least minSeconds whole seconds have passed since the last mark (or it
    // was never marked). The window's refreshes wait for 3: "2 seconds or less
    // ago" holds them back.
    bool hasPassed(int minSeconds) const;

private:
    qint64 now() const;

    std::function<qint64()> clock;
    QElapsedTimer elapsed;
    qint64 markedAt = 0;
    bool marked = false;
};

#endif // REFRESHTHROTTLE_H
