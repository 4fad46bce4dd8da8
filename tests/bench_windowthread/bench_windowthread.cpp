// bench_windowthread: the longest pause of the window's event loop while the
// client works with its helper, updates the engine and quits.
//
// A 1 ms timer on the GUI thread notes the longest interval between two of
// its ticks (the longest time the window could not paint or take input)
// during:
//   handshake  the daemon killed, the daemon client starts a new one through
//              the prompt stand-in, connects and greets it; once with the
//              machine's own socket table and once with a table of `rows`
//              rows (120,000 by default) read before it, as on a machine
//              with that many sockets (too many to open for real);
//   update     a release check that finds a newer engine package (its
//              engine 64 MiB by default): download, check, unpacking, the
//              daemon's replacement of the programs, the new engine's start
//              and its version check;
//   quit       Quit from the account menu, confirmed, to the client's end.
// The aim is no pause over 50 ms.
//
// Run on demand, alone (it starts the daemon and the engine):
// flock /tmp/zelq-e2e.lock bench-bin/bench_windowthread [rows [engine MiB]]

#include "testenv.h"
#include "windowe2e.h"
#include "zipwriter.h"

#include "core/clientconfig.h"
#include "core/platform.h"
#include "engine/daemonclient.h"
#include "ui/dialogs/updatedialog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kQuit = 8; // the account menu's Quit command
const char kNextEngine[] = "134_g5e1f2a3b";

// The longest interval between two ticks of a 1 ms timer on this thread.
class GapMeter : public QObject
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_max = 0;
        m_maxAt = 0;
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
        m_total = m_clock.nsecsElapsed();
    }
    double maxMs() const { return m_max / 1e6; }
    double maxAtMs() const { return m_maxAt / 1e6; }
    double totalMs() const { return m_total / 1e6; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (now - m_last > m_max) {
            m_max = now - m_last;
            m_maxAt = m_last;
        }
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_max = 0, m_maxAt = 0, m_total = 0;
};

// Accepts the next modal dialog that opens (the quit's confirmation).
class ModalAcceptor : public QObject
{
public:
    ModalAcceptor()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                m_timer.stop();
                dialog->accept();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

struct Figure {
    QString what;
    bool ok = false;
    double maxMs = 0, maxAtMs = 0, totalMs = 0;
    QString note;
};

// Established loopback rows that belong to nobody we talk to.
bool writeSocketTable(const QString &path, int rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n");
    for (int i = 0; i < rows; ++i) {
        const int local = 20000 + i % 40000;
        const int remote = 1024 + (i * 7) % 60000;
        f.write(QStringLiteral("%1: 0100007F:%2 0100007F:%3 01 00000000:00000000 00:00000000 00000000  1000        0 "
                               "%4 1 0000000000000000 20 4 30 10 -1\n")
                    .arg(i, 5)
                    .arg(local, 4, 16, QLatin1Char('0'))
                    .arg(remote, 4, 16, QLatin1Char('0'))
                    .arg(900000 + i)
                    .toUpper()
                    .toLatin1());
    }
    return f.error() == QFile::NoError;
}

double lookupMs()
{
    QElapsedTimer t;
    t.start();
    Platform::loopbackPeerOwner(1, 1);
    return t.nsecsElapsed() / 1e6;
}

Figure handshake(WindowE2eRig &rig, GapMeter &meter, const QString &what)
{
    Figure f;
    f.what = what;
    DaemonClient *client = DaemonClient::msSingleton;
    const QList<qint64> daemons = rig.daemonPids();
    if (!client || daemons.isEmpty()) {
        f.note = QStringLiteral("no daemon to replace");
        return f;
    }
    for (qint64 pid : daemons)
        ::kill(pid_t(pid), SIGKILL);
    if (!WindowE2eRig::waitFor([&] { return rig.daemonPids().isEmpty() && !client->isConnected(); }, 30000)) {
        f.note = QStringLiteral("the daemon did not go");
        return f;
    }
    meter.start();
    client->startDaemon();
    f.ok = WindowE2eRig::waitFor([&] { return client->isConnected(); }, 60000);
    meter.stop();
    if (!f.ok)
        f.note = QStringLiteral("not connected again within 60 s");
    f.maxMs = meter.maxMs();
    f.maxAtMs = meter.maxAtMs();
    f.totalMs = meter.totalMs();
    return f;
}

Figure update(WindowE2eRig &rig, GapMeter &meter, int packageMiB)
{
    Figure f;
    f.what = QStringLiteral("engine update, %1 MiB engine").arg(packageMiB);
    const auto content = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QByteArray next = content(TestEnv::buildDir() + QStringLiteral("/tests-bin/zelqd-next"));
    // A real engine is far larger than the stand-in: bytes after the
    // program's own (which it never reads) give the package, its unpacking
    // and the programs' hashes that size. Not compressible, as a program.
    if (!next.isEmpty() && packageMiB * 1024 * 1024 > next.size()) {
        QByteArray padding(packageMiB * 1024 * 1024 - next.size(), Qt::Uninitialized);
        QRandomGenerator gen(42);
        gen.fillRange(reinterpret_cast<quint32 *>(padding.data()), padding.size() / 4);
        next += padding;
    }
    const QByteArray cli = content(rig.programFolder() + QStringLiteral("/zelqcli"));
    const QString packages = rig.scratch() + QStringLiteral("/packages");
    QDir().mkpath(packages);
    if (next.isEmpty() || cli.isEmpty() ||
        !ZipWriter()
             .file(QStringLiteral("zelqd"), next)
             .file(QStringLiteral("zelqcli"), cli)
             .write(packages + QStringLiteral("/zelqd-134.zip"))) {
        f.note = QStringLiteral("no engine package");
        return f;
    }
    QJsonObject world = rig.cloud().cloud().world();
    world.insert(QStringLiteral("releases"),
                 QJsonArray{QJsonObject{
                     {"kind", 1}, {"version", kNextEngine}, {"file", "zelqd-134.zip"}, {"dependVersion", "1.1.0.10"}}});
    world.insert(QStringLiteral("packagesDir"), packages);
    rig.cloud().cloud().setWorld(world);

    ClientConfig *config = ClientConfig::msSingleton;
    UpdateDialog *dialog = UpdateDialog::msSingleton;
    if (!config || !dialog) {
        f.note = QStringLiteral("no window");
        return f;
    }
    const EngineSim::PidFile before = rig.waitForEngine();
    meter.start();
    dialog->slot_checkUpdate();
    f.ok = WindowE2eRig::waitFor(
        [&] { return config->getConfig(QStringLiteral("zelqd_version")).toString() == QLatin1String(kNextEngine); },
        120000);
    meter.stop();
    f.maxMs = meter.maxMs();
    f.maxAtMs = meter.maxAtMs();
    f.totalMs = meter.totalMs();
    if (!f.ok)
        f.note = QStringLiteral("the new engine was not recorded within 120 s");
    else if (!rig.waitForEngine(before.pid).ok)
        f.note = QStringLiteral("installed; no new engine process seen");
    return f;
}

Figure quit(WindowE2eRig &rig, GapMeter &meter)
{
    Figure f;
    f.what = QStringLiteral("quit");
    auto *button = rig.widget<QPushButton>("btn_menu");
    QMenu *menu = button ? button->findChild<QMenu *>() : nullptr;
    QAction *action = nullptr;
    for (QAction *a : menu ? menu->actions() : QList<QAction *>())
        if (a->data().toInt() == kQuit)
            action = a;
    if (!action) {
        f.note = QStringLiteral("no Quit command");
        return f;
    }
    bool exited = false;
    MainWindow::setExitFunction([&exited](int) { exited = true; });
    ModalAcceptor confirm;
    meter.start();
    action->trigger(); // returns once the quit has ended the client
    f.ok = WindowE2eRig::waitFor([&] { return exited; }, 120000);
    meter.stop();
    MainWindow::setExitFunction({});
    f.maxMs = meter.maxMs();
    f.maxAtMs = meter.maxAtMs();
    f.totalMs = meter.totalMs();
    if (!f.ok)
        f.note = QStringLiteral("the client did not end");
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    int status = 0;
    if (WindowE2e::launchInProgramFolder(argc, argv, "bench-windowthread", &status))
        return status;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const int rows = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 120000;
    const int packageMiB = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 64;

    WindowE2eRig rig;
    QString error;
    if (!rig.start(&error)) {
        std::fprintf(stderr, "bench_windowthread: %s\n", qPrintable(error));
        return 1;
    }
    if (!rig.openWindow()) {
        std::fprintf(stderr, "bench_windowthread: %s\n", qPrintable(rig.lastError()));
        return 1;
    }
    GapMeter meter;
    QList<Figure> figures;
    QStringList notes;

    figures << handshake(rig, meter, QStringLiteral("handshake, own socket table"));
    notes << QStringLiteral("one owner lookup, own table: %1 ms").arg(lookupMs(), 0, 'f', 2);
    const QString table = rig.scratch() + QStringLiteral("/tcp-%1").arg(rows);
    if (writeSocketTable(table, rows)) {
        Platform::setExtraSocketTables({table});
        notes << QStringLiteral("one owner lookup, %1 more rows: %2 ms").arg(rows).arg(lookupMs(), 0, 'f', 2);
        figures << handshake(rig, meter, QStringLiteral("handshake, %1 rows").arg(rows));
        Platform::setExtraSocketTables({});
    } else {
        notes << QStringLiteral("the %1-row table could not be written").arg(rows);
    }

    rig.signIn();
    if (WindowE2eRig::waitFor([&] { return rig.showsGroups(); }, 60000) && rig.waitForEngine().ok)
        figures << update(rig, meter, packageMiB);
    else
        notes << QStringLiteral("no sign-in: the update was not measured");
    figures << quit(rig, meter);

    std::printf("%-36s %12s %10s %10s  %s\n", "step", "longest ms", "at ms", "step ms", "");
    bool allOk = true;
    for (const Figure &f : figures) {
        allOk = allOk && f.ok;
        std::printf("%-36s %12.1f %10.1f %10.1f  %s%s\n", qPrintable(f.what), f.maxMs, f.maxAtMs, f.totalMs,
                    f.maxMs > 50 ? "over 50 ms " : "", qPrintable(f.note));
    }
    for (const QString &n : notes)
        std::printf("%s\n", qPrintable(n));
    rig.closeWindow();
    return allOk ? 0 : 1;
}
