/*
 * Times repeated calls of work and returns the middle sample, the upper one for even runs; runs
 * must be positive.
 */
#include "benchtiming.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
