// The client as a user keeps it running: signed in, a group of 250 devices
// open and connected, with its device table, the speed chart and the network
// map shown. The real main window runs against the local test cloud, the
// real ZelqDaemon and the stand-in engine (the harness of the end-to-end
// window tests), so the process also holds the harness and the test cloud.
// Reports the resident memory once the cloud runs, before the window is
// built, the peak memory with everything shown and the rows of the table,
// then ends. Run by bench_startup
// --connected, under the end-to-end lock.
#include "startupprobe.h"
#include "windowe2e.h"

#include "app/singleinstanceguard.h"
#include "core/installsettings.h"
#include "core/simpleqtlogger.h"
#include "ui/window/mainwindow.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonArray>
#include <QPushButton>
#include <QTableView>

#include <cstdio>
#include <cstring>

namespace {

const char kOffice[] = "880001";
constexpr int kDevices = 250;

// VmRSS of /proc/self/status, in kB.
long rssKb()
{
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kb = std::atol(line + 6);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

// The demo world with Office grown to kDevices members, every one of them
// online on the engine, and the machine a member that is not connected.
QJsonObject worldOfManyDevices()
{
    QJsonObject world = WindowE2e::worldWithOfficeIdle();
    QJsonArray groups = world.value(QStringLiteral("groups")).toArray();
    QJsonObject office = groups.at(0).toObject();
    QJsonArray members = office.value(QStringLiteral("members")).toArray();
    const QJsonObject pattern = members.at(1).toObject();
    const char *const systems[] = {"WINDOWS", "LINUX", "MACOS", "ANDROID", "IOS"};
    for (int i = members.size(); i < kDevices; ++i) {
        QJsonObject member = pattern;
        member.insert(QStringLiteral("mac"), QStringLiteral("mac/%1").arg(0x70000000 + i, 8, 16, QLatin1Char('0')));
        member.insert(QStringLiteral("ip"), QStringLiteral("10.26.%1.%2").arg(i / 200 + 1).arg(i % 200 + 2));
        member.insert(QStringLiteral("labelName"), QStringLiteral("bench_device%1").arg(i));
        member.insert(QStringLiteral("alias"), QStringLiteral("Bench device %1").arg(i));
        member.insert(QStringLiteral("type"), i % 6);
        QJsonObject engine = member.value(QStringLiteral("engine")).toObject();
        engine.insert(QStringLiteral("online"), true);
        engine.insert(QStringLiteral("link"), i % 3 == 0 ? QStringLiteral("relay") : QStringLiteral("direct"));
        engine.insert(QStringLiteral("rtt"), 1000 + (i * 37) % 90000);
        engine.insert(QStringLiteral("ostype"), QLatin1String(systems[i % 5]));
        engine.insert(QStringLiteral("in_bytes"), double(i) * 12345.0);
        engine.insert(QStringLiteral("out_bytes"), double(i) * 23456.0);
        member.insert(QStringLiteral("engine"), engine);
        members.append(member);
    }
    office.insert(QStringLiteral("members"), members);
    groups.replace(0, office);
    world.insert(QStringLiteral("groups"), groups);
    return world;
}

int fail(const QString &why)
{
    std::printf("failed %s\n", qPrintable(why.simplified().replace(QLatin1Char(' '), QLatin1Char('_'))));
    std::fflush(stdout);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    int status = 0;
    if (WindowE2e::launchInProgramFolder(argc, argv, "bench-startup-connected", &status))
        return status;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);

    WindowE2eRig rig;
    QString error;
    if (!rig.start(&error))
        return fail(error);
    rig.cloud().cloud().setWorld(worldOfManyDevices());
    std::printf("base_kb %ld\n", rssKb());

    // What the program's entry does before its window, on the installation of
    // the rig's program folder. The guard uses names of the benchmark's own,
    // so that it neither refuses nor is refused by a client started beside it.
    InstallSettings::logProblems();
    if (!InstallSettings::caFilesReadable())
        QTLOG_WARNING(QStringLiteral("Cannot read every CA file named in %1").arg(InstallSettings::filePath()));
    const QString own = QStringLiteral("-bench-connected");
    SingleInstanceGuard instanceGuard(QLatin1String(SingleInstanceGuard::SEMAPHORE_KEY) + own,
                                      QLatin1String(SingleInstanceGuard::MARKER_KEY) + own);
    if (instanceGuard.anotherInstanceRuns())
        return fail(QStringLiteral("another instance"));

    if (!rig.openWindow())
        return fail(rig.lastError());
    rig.signIn();
    if (!rig.waitFor([&] { return rig.tileIds().contains(QLatin1String(kOffice)); }, 30000))
        return fail(QStringLiteral("no group tiles"));
    if (!rig.openGroup(QLatin1String(kOffice)))
        return fail(QStringLiteral("the group did not open"));
    rig.pressConnectionButton();
    if (!rig.waitFor([&] { return rig.connectionBarText() == QLatin1String("Connected"); }, 60000))
        return fail(QStringLiteral("not connected: ") + rig.connectionBarText());

    // The online devices' table, filled from the engine's traffic answers
    // (the first of which may still choose the view itself).
    if (!rig.waitFor([&] { return rig.text("lab_device_online").toInt() >= kDevices - 1; }, 30000))
        return fail(QStringLiteral("online: %1").arg(rig.text("lab_device_online")));
    if (!rig.waitFor(
            [&] {
                if (rig.deviceRows().size() < kDevices - 1)
                    QTest::mouseClick(rig.widget<QWidget>("btn_online_tag"), Qt::LeftButton);
                return rig.deviceRows().size() >= kDevices - 1;
            },
            30000))
        return fail(QStringLiteral("rows: %1").arg(rig.deviceRows().size()));
    // A few ticks of the traffic timer, which shows the connection's
    // duration each second. The engine is asked for node information only
    // every 25 and 35 ticks, so its requests are no measure of the ticks: a
    // link that came up before the rows were shown has had its first burst
    // of them already.
    QStringList durations;
    if (!rig.waitFor(
            [&] {
                const QString shown = rig.text("lab_duration_data");
                if (durations.isEmpty() || durations.last() != shown)
                    durations << shown;
                return durations.size() >= 4;
            },
            30000))
        return fail(QStringLiteral("no traffic ticks: ") + durations.join(QLatin1Char(',')));
    const int rows = rig.deviceRows().size();

    // The map, with the group's edges and a while of its animation.
    QTest::mouseClick(rig.widget<QPushButton>("btn_nodeGraph"), Qt::LeftButton);
    auto mapItems = [&rig]() {
        auto *view = rig.window()->findChild<QGraphicsView *>();
        return view && view->scene() ? view->scene()->items().size() : 0;
    };
    if (!rig.waitFor([&] { return mapItems() > 8; }, 30000))
        return fail(QStringLiteral("the map was not fed: %1 items").arg(mapItems()));
    QTest::qWait(1500);

    std::printf("rows %d\n", rows);
    StartupProbe::reportPeak();
    std::printf("ok 1\n");
    std::fflush(stdout);
    rig.closeWindow();
    return 0;
}
