// zelqd stand-in: the launch options of the real engine, the version query,
// and the control protocol served by Engine. It never forks: the helper
// daemon has already detached it.

#include "engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

static int signalPipe[2] = {-1, -1};

static void onSignal(int)
{
    const char byte = 1;
    // Nothing more than a write is safe here; the event loop does the rest.
    ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    (void)ignored;
}

static void writeArgv(const QString &confDir, const QStringList &argv)
{
    if (!confDir.isEmpty() && QFileInfo(confDir).isDir())
        StandIn::writeFileAtomic(confDir + QStringLiteral("/sim-argv.json"),
                                 QJsonDocument(QJsonArray::fromStringList(argv)).toJson(QJsonDocument::Compact) + '\n');
}

// A live stand-in that already owns the pid file keeps it.
static bool ownedByLiveEngine(const QString &pidFile)
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const qint64 pid = QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0).toLongLong(&ok);
    if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid())
        return false;
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return QFileInfo(exe).fileName() == QLatin1String("zelqd");
}

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QString confDir;
    QString pidFile;
    bool version = false;
    QString bad;
    for (int i = 1; i < args.size() && bad.isEmpty(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--version"))
            version = true;
        else if (a == QLatin1String("-c") && i + 1 < args.size())
            confDir = args.at(++i);
        else if (a.startsWith(QLatin1String("--config=")))
            confDir = a.mid(9);
        else if (a.startsWith(QLatin1String("--pidfile=")))
            pidFile = a.mid(10);
        else if (a == QLatin1String("-D"))
            continue;
        else if (a == QLatin1String("-d") && i + 1 < args.size() && !args.at(i + 1).isEmpty() &&
                 args.at(i + 1).toInt() >= 0 && args.at(i + 1).at(0).isDigit())
            ++i;
        else if (a.size() > 2 && a.startsWith(QLatin1String("-d")) && a.mid(2).toInt() >= 0 && a.at(2).isDigit())
            continue;
        else
            bad = a;
    }

    QCoreApplication app(argc, argv);
    if (version) {
        const QByteArray text = Engine::versionText().toUtf8();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        return 0;
    }
#ifdef ZELQD_EXIT_AT_ONCE
    // A build that reports its version but never comes up: what an update
    // test installs to see the old engine put back.
    std::fprintf(stderr, "zelqd: this build ends at once\n");
    return 1;
#endif
    writeArgv(confDir, args);
    if (!bad.isEmpty()) {
        std::fprintf(stderr,
                     "zelqd: unknown option or missing value: %s\n"
                     "usage: zelqd -c CONFDIR [--pidfile=FILE] [-D] [-d LEVEL] | --version\n",
                     qPrintable(bad));
        return 1;
    }
    if (confDir.isEmpty() || !QFileInfo(confDir).isDir()) {
        std::fprintf(stderr, "zelqd: no configuration folder (-c DIR): %s\n", qPrintable(confDir));
        return 1;
    }
    confDir = QDir(confDir).absolutePath();
    if (pidFile.isEmpty())
        pidFile = confDir + QStringLiteral("/zelq.pid");
    if (ownedByLiveEngine(pidFile)) {
        std::fprintf(stderr, "zelqd: another engine runs with the pid file %s\n", qPrintable(pidFile));
        return 1;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return 1;
    Engine engine(confDir, pidFile, args);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &engine, [&engine] {
        char byte;
        ssize_t ignored = ::read(signalPipe[0], &byte, 1);
        (void)ignored;
        engine.stopNow(0);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A client that vanishes mid-answer must not take the engine with it.
    ::signal(SIGPIPE, SIG_IGN);

    const int status = engine.start();
    if (status != 0)
        return status;
    return app.exec();
}
