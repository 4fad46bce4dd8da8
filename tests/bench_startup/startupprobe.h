#ifndef STARTUPPROBE_H
#define STARTUPPROBE_H

// What the start-up programs of the benchmark report on standard output: the
// moments they reach, on the monotonic clock that every process shares, and
// their peak resident memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace StartupProbe {

inline long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline void report(const char *what)
{
    std::printf("%s %lld\n", what, nowNs());
    std::fflush(stdout);
}

// VmHWM of /proc/self/status, in kB.
inline long peakKb()
{
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kb = std::atol(line + 6);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

inline void reportPeak()
{
    std::printf("peak_kb %ld\n", peakKb());
    std::fflush(stdout);
}

} // namespace StartupProbe

#endif // STARTUPPROBE_H
