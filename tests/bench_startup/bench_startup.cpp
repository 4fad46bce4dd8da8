// Start-up of the client beside a bare Qt Widgets program showing one
// 780 x 520 window, offscreen, in one run: from process start to the launch
// page painted and to the login page shown, and the peak memory of both.
// The login page follows the start-up checks, whose own pauses take 1.5 s.
// Run on demand: bench-bin/bench_startup [rounds].
#include "startupprobe.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

const double kDesignWaitsMs = 1500.0; // pauses after the first three checks

struct Run {
    QMap<QString, double> ms; // moment -> ms after the process was started
    double peakMb = 0;
    bool ok = false;
};

Run runOnce(const QString &program, const QString &dataHome)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("ZELQ_ADMINPROMPT_MODE"), QStringLiteral("cancel"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const long long start = StartupProbe::nowNs();
    process.start(program, QStringList());
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 2)
            continue;
        if (f.at(0) == "peak_kb")
            run.peakMb = f.at(1).toDouble() / 1024.0;
        else
            run.ms.insert(QString::fromLatin1(f.at(0)), double(f.at(1).toLongLong() - start) / 1e6);
    }
    run.ok = process.exitCode() == 0 && run.peakMb > 0;
    return run;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString dir = QCoreApplication::applicationDirPath();
    const QString client = dir + QStringLiteral("/bench_startup_client");
    const QString bare = dir + QStringLiteral("/bench_startup_bare");
    const QString data = TestEnv::scratchDir(QStringLiteral("bench-startup"));

    // The first start also makes the engine's key pair and the settings file.
    const Run first = runOnce(client, data);
    if (!first.ok || !first.ms.contains(QStringLiteral("login_shown"))) {
        std::fprintf(stderr, "the client did not reach its login page\n");
        return 1;
    }

    QList<double> barePaint, bareMem, launch, login, clientMem;
    for (int i = 0; i < rounds; ++i) {
        const Run b = runOnce(bare, data);
        const Run c = runOnce(client, data);
        if (!b.ok || !c.ok) {
            std::fprintf(stderr, "round %d failed\n", i + 1);
            return 1;
        }
        barePaint << b.ms.value(QStringLiteral("painted"));
        bareMem << b.peakMb;
        launch << c.ms.value(QStringLiteral("launch_painted"));
        login << c.ms.value(QStringLiteral("login_shown"));
        clientMem << c.peakMb;
    }

    const double bp = median(barePaint), lp = median(launch), lg = median(login);
    const double bm = median(bareMem), cm = median(clientMem);
    std::printf("bench_startup, offscreen, median of %d rounds (first start shown apart)\n", rounds);
    std::printf("  bare window painted       %8.1f ms\n", bp);
    std::printf("  launch page painted       %8.1f ms   ratio %.2f (aim <= 1.50)\n", lp, lp / bp);
    std::printf("  login page shown          %8.1f ms   design waits %.0f ms + %.1f ms (aim <= 300)\n", lg,
                kDesignWaitsMs, lg - kDesignWaitsMs);
    std::printf("  peak memory, bare        %8.1f MiB\n", bm);
    std::printf("  peak memory, client      %8.1f MiB   ratio %.2f (aim <= 2.00)\n", cm, cm / bm);
    std::printf("  first start: launch page %.1f ms, login page %.1f ms, peak %.1f MiB\n",
                first.ms.value(QStringLiteral("launch_painted")), first.ms.value(QStringLiteral("login_shown")),
                first.peakMb);
    return 0;
}
