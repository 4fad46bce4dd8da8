/*
 * Measures time since the last mark with the passed clock, or else with a timer started at
 * construction.
 */
#include "ui/road/refreshthrottle.h"

RefreshThrottle::RefreshThrottle(std::function<qint64()> clockMs) : clock(std::move(clockMs))
{
    elapsed.start();
}

qint64 RefreshThrottle::now() const
{
    return clock ? clock() : elapsed.elapsed();
}

void RefreshThrottle::mark()
{
    markedAt = now();
    marked = true;
}

qint64 RefreshThrottle::secondsSinceMark() const
{
    // Whole seconds only: 2999 ms count as 2, so hasPassed(3) is still false.
    return (now() - markedAt) / 1000;
}

bool RefreshThrottle::hasPassed(int minSeconds) const
{
    return !marked || secondsSinceMark() >= minSeconds;
}
