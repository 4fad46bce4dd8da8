#ifndef BENCHTIMING_H
#define BENCHTIMING_H

#include <functional>

// The median time of `runs` calls of work, in milliseconds.
double medianMs(int runs, const std::function<void()> &work);

#endif // BENCHTIMING_H
