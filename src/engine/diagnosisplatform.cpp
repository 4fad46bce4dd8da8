/*
 * Tells whether the tun/tap driver is present and writes the route lines for the engine's
 * interface, each in a macOS and a Linux form. probeDriver() tries the device nodes first and asks
 * driverInstalled() only when none exists, to tell a driver that is not loaded from a missing one.
 * The route functions only build text and check nothing, so addresses must be checked before they
 * come in.
 */
#include "engine/diagnosisplatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace DiagnosisPlatform {

Os currentOs()
{
#ifdef Q_OS_MACOS
    return Os::MacOS;
#else
    return Os::Linux;
#endif
}

QString engineInterface()
{
    return QStringLiteral("feth0");
}

DriverPaths defaultDriverPaths(Os os)
{
    if (os == Os::MacOS)
        return {{QStringLiteral("/dev/bpf1"), QStringLiteral("/dev/tap1")},
                QStringLiteral("/Library/Extensions/tap.kext")};
    return {{QStringLiteral("/dev/net/tun")}, QStringLiteral("/lib/modules/") + QSysInfo::kernelVersion()};
}

namespace {

// A module path as the kernel's module lists write it ("kernel/drivers/net/
// tun.ko", possibly compressed) names the tun module.
bool namesTunModule(const QByteArray &path)
{
    // Without a slash this is -1, and mid(0) keeps the whole text.
    const int slash = path.lastIndexOf('/');
    const QByteArray file = path.mid(slash + 1);
    return file == "tun.ko" || file.startsWith("tun.ko.");
}

// modules.dep lines are "path: deps", modules.builtin lines a bare path.
bool listedInModuleFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine().trimmed();
        // The dependencies must go first: in "net/tap.ko: net/tun.ko" the last slash belongs to
        // the dependency, and tap's line would pass for tun's.
        const int colon = line.indexOf(':');
        if (colon >= 0)
            line.truncate(colon);
        if (namesTunModule(line))
            return true;
    }
    return false;
}

} // namespace

bool driverInstalled(const QString &location, Os os)
{
    // An empty location would turn the paths below into ones at the file system's root.
    if (location.isEmpty())
        return false;
    if (os == Os::MacOS)
        return QFileInfo(location).isDir();

    const QDir netDrivers(location + QStringLiteral("/kernel/drivers/net"));
    if (!netDrivers.entryList({QStringLiteral("tun.ko"), QStringLiteral("tun.ko.*")}, QDir::Files).isEmpty())
        return true;
    return listedInModuleFile(location + QStringLiteral("/modules.dep")) ||
           listedInModuleFile(location + QStringLiteral("/modules.builtin"));
}

int probeDriver(const DriverPaths &paths, Os os)
{
    for (const QString &node : paths.deviceNodes) {
        if (QFileInfo::exists(node))
            return 0;
    }
    return driverInstalled(paths.driverLocation, os) ? -2 : -1;
}

QString hostRouteCommand(const QString &address, Os os)
{
    if (os == Os::MacOS)
        return QStringLiteral("route add -net ") + address + QStringLiteral(" -netmask 255.255.255.255 -interface ") +
               engineInterface() + QStringLiteral(" -iface -cloning");
    // "replace" also succeeds when the route already exists, where "add" would fail.
    return QStringLiteral("ip route replace %1/32 dev %2").arg(address, engineInterface());
}

QString networkRouteCommand(const QString &subnet, const QString &gateway, Os os)
{
    if (os == Os::MacOS)
        return QStringLiteral("route -nv add ") + subnet + QStringLiteral(" -gateway ") + gateway;
    // The kernel refuses a gateway it cannot reach, so the gateway's host route has to be sent
    // first, as checkRouting() does.
    return QStringLiteral("ip route replace %1 via %2 dev %3").arg(subnet, gateway, engineInterface());
}

} // namespace DiagnosisPlatform
