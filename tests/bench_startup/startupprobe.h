#ifndef STARTUPPROBE_H
#define STARTUPPROBE_H

// What the start-up programs of the benchmark report on standard output: the
// moments they reach, on the monotonic clock that every process shares, the
// CPU time their main thread had spent by then (less swayed by a busy machine
// than the moments), and their peak resident memory.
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

inline long long threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// "<what> <monotonic ns>" and "<what>_cpu <main thread's CPU ns>"; call it on
// the main thread.
inline void report(const char *what)
{
    const long long cpu = threadCpuNs();
    std::printf("%s %lld\n%s_cpu %lld\n", what, nowNs(), what, cpu);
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

// With ZELQ_BENCH_SMAPS naming a file, a copy of /proc/self/smaps goes
// there as well: what is resident per mapping (heap, each library, each
// font file) at the moment of the report.
inline void dumpSmaps()
{
    const char *path = std::getenv("ZELQ_BENCH_SMAPS");
    if (!path || !*path)
        return;
    std::FILE *in = std::fopen("/proc/self/smaps", "r");
    std::FILE *out = std::fopen(path, "w");
    if (in && out) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            std::fwrite(buffer, 1, n, out);
    }
    if (in)
        std::fclose(in);
    if (out)
        std::fclose(out);
}

inline void reportPeak()
{
    std::printf("peak_kb %ld\n", peakKb());
    std::fflush(stdout);
    dumpSmaps();
}

} // namespace StartupProbe

#endif // STARTUPPROBE_H
