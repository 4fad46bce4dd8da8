// Start-up of the client beside a bare Qt Widgets program showing one
// 780 x 520 window, offscreen, in one run: from process start to the launch
// page painted and to the login page shown, and the peak memory of both.
// The login page follows the start-up checks, whose own pauses take 1.5 s.
// A first start (an empty user data folder, so the engine's key pair is
// made meanwhile) is taken in every round as well, each in a folder of its
// own, with whether it left a whole key pair behind by its login page.
// Beside each moment stands the CPU time the program's main thread had spent
// by then. With --connected it also takes the peak memory of the window
// signed in with a group of 250 devices open and connected, its table, the
// speed chart and the map shown (bench_startup_connected, median of three),
// beside the bare program's; that one starts the daemon and the engine, so
// run it under the end-to-end lock:
// Run on demand: bench-bin/bench_startup [rounds | --runs rounds] [--connected].
#include "startupprobe.h"
#include "testenv.h"

#include "core/rsakeygen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const double kDesignWaitsMs = 1500.0; // pauses after the first three checks

struct Run {
    QMap<QString, double> ms;    // moment -> ms after the process was started
    QMap<QString, double> cpuMs; // moment -> CPU ms of the main thread by then
    QMap<QString, double> kb;    // other figures the program reports
    double peakMb = 0;
    bool ok = false;
    QString failed; // why, when the program said
};

Run runOnce(const QString &program, const QString &dataHome, int timeoutMs = 30000, bool declinePrompt = true)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    if (declinePrompt)
        env.insert(QStringLiteral("ZELQ_ADMINPROMPT_MODE"), QStringLiteral("cancel"));
    else
        env.remove(QStringLiteral("ZELQ_ADMINPROMPT_MODE"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const long long start = StartupProbe::nowNs();
    process.start(program, QStringList());
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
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
        else if (f.at(0).endsWith("_cpu"))
            run.cpuMs.insert(QString::fromLatin1(f.at(0).chopped(4)), f.at(1).toDouble() / 1e6);
        else if (f.at(0).endsWith("_kb") || f.at(0) == "rows" || f.at(0) == "ok")
            run.kb.insert(QString::fromLatin1(f.at(0)), f.at(1).toDouble());
        else if (f.at(0) == "failed")
            run.failed = QString::fromLatin1(f.at(1));
        else
            run.ms.insert(QString::fromLatin1(f.at(0)), double(f.at(1).toLongLong() - start) / 1e6);
    }
    run.ok = process.exitCode() == 0 && run.peakMb > 0;
    return run;
}

// Both key files of the user data folder read back as the two halves of one
// 2048-bit key.
bool wholeKeyPair(const QString &dataHome)
{
    const QString dir = dataHome + QStringLiteral("/Zelqnet/zelq");
    FILE *priv = std::fopen(QFile::encodeName(dir + QStringLiteral("/rsa_key.priv")).constData(), "r");
    FILE *pub = std::fopen(QFile::encodeName(dir + QStringLiteral("/rsa_key.pub")).constData(), "r");
    RsaKeyPtr privKey(priv ? rsa_read_pem_private_key(priv) : nullptr);
    RsaKeyPtr pubKey(pub ? rsa_read_pem_public_key(pub) : nullptr);
    if (priv)
        std::fclose(priv);
    if (pub)
        std::fclose(pub);
    return privKey && pubKey && rsa_size(privKey.get()) == 256 && EVP_PKEY_eq(privKey.get(), pubKey.get()) == 1;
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
    int rounds = 7;
    bool connected = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--connected"))
            connected = true;
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else
            rounds = std::max(1, atoi(argv[i]));
    }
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

    QList<double> barePaint, bareMem, launch, login, clientMem, barePaintCpu, launchCpu;
    QList<double> firstLaunch, firstLaunchCpu, firstLogin, firstMem;
    int wholePairs = 0;
    auto takeFirst = [&](const Run &r, const QString &dataHome) {
        firstLaunch << r.ms.value(QStringLiteral("launch_painted"));
        firstLaunchCpu << r.cpuMs.value(QStringLiteral("launch_painted"));
        firstLogin << r.ms.value(QStringLiteral("login_shown"));
        firstMem << r.peakMb;
        wholePairs += wholeKeyPair(dataHome) ? 1 : 0;
    };
    takeFirst(first, data);
    for (int i = 0; i < rounds; ++i) {
        const Run b = runOnce(bare, data);
        const Run c = runOnce(client, data);
        const QString fresh = TestEnv::scratchDir(QStringLiteral("bench-startup-first"));
        const Run f = runOnce(client, fresh);
        if (!b.ok || !c.ok || !f.ok || !f.ms.contains(QStringLiteral("login_shown"))) {
            std::fprintf(stderr, "round %d failed\n", i + 1);
            return 1;
        }
        takeFirst(f, fresh);
        QDir(fresh).removeRecursively();
        barePaint << b.ms.value(QStringLiteral("painted"));
        barePaintCpu << b.cpuMs.value(QStringLiteral("painted"));
        launchCpu << c.cpuMs.value(QStringLiteral("launch_painted"));
        bareMem << b.peakMb;
        launch << c.ms.value(QStringLiteral("launch_painted"));
        login << c.ms.value(QStringLiteral("login_shown"));
        clientMem << c.peakMb;
    }

    const double bp = median(barePaint), lp = median(launch), lg = median(login);
    const double bm = median(bareMem), cm = median(clientMem);
    std::printf("bench_startup, offscreen, median of %d rounds (first start shown apart)\n", rounds);
    const double bpc = median(barePaintCpu), lpc = median(launchCpu);
    std::printf("  bare window painted       %8.1f ms   main thread CPU %6.1f ms\n", bp, bpc);
    std::printf(
        "  launch page painted       %8.1f ms   ratio %.2f (aim <= 3.00); main thread CPU %6.1f ms, ratio %.2f\n", lp,
        lp / bp, lpc, lpc / bpc);
    std::printf("  login page shown          %8.1f ms   design waits %.0f ms + %.1f ms\n", lg, kDesignWaitsMs,
                lg - kDesignWaitsMs);
    std::printf("  peak memory, bare        %8.1f MiB\n", bm);
    std::printf("  peak memory, client      %8.1f MiB   ratio %.2f (aim <= 2.00)\n", cm, cm / bm);
    std::printf("  first start, median of %d: launch page %.1f ms (main thread CPU %.1f ms), login page %.1f ms, "
                "peak %.1f MiB; whole key pair by the login page %d of %d\n",
                int(firstLaunch.size()), median(firstLaunch), median(firstLaunchCpu), median(firstLogin),
                median(firstMem), wholePairs, int(firstLaunch.size()));

    if (connected) {
        const QString program = dir + QStringLiteral("/bench_startup_connected");
        QList<double> peak, base;
        int rows = 0;
        for (int i = 0; i < 3; ++i) {
            const Run r =
                runOnce(program, TestEnv::scratchDir(QStringLiteral("bench-startup-connected")), 180000, false);
            if (!r.ok || r.kb.value(QStringLiteral("ok")) != 1) {
                std::fprintf(stderr, "the connected window did not come up (run %d): %s\n", i + 1,
                             qPrintable(r.failed));
                return 1;
            }
            peak << r.peakMb;
            base << r.kb.value(QStringLiteral("base_kb")) / 1024.0;
            rows = int(r.kb.value(QStringLiteral("rows")));
        }
        const double pk = median(peak), bs = median(base);
        std::printf("  connected, 250 devices (table of %d rows, speed chart, map), median of 3:\n", rows);
        std::printf("    peak memory             %8.1f MiB   ratio to bare %.2f\n", pk, pk / bm);
        std::printf("    resident before the window %6.1f MiB   (the harness with Qt loaded and the test cloud "
                    "in the same process)\n",
                    bs);
    }
    return 0;
}
