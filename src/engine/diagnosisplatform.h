#ifndef DIAGNOSISPLATFORM_H
#define DIAGNOSISPLATFORM_H

#include <QString>
#include <QStringList>

// The parts of the diagnosis that differ between macOS and Linux: where the
// virtual-interface driver shows itself and how a route through the engine's
// interface is written as a command for the helper daemon. Both forms are
// pure and selectable, so the macOS ones are checked on Linux too.
namespace DiagnosisPlatform {

enum class Os { MacOS, Linux };

// The platform this build runs on.
Os currentOs();

// The engine's virtual interface.
QString engineInterface();

// Where the driver probe looks.
//  deviceNodes: any of them existing means the driver is loaded.
//  driverLocation: macOS, the driver's folder; Linux, the kernel's module
//  folder (/lib/modules/<release>), searched for the tun module.
struct DriverPaths {
    QStringList deviceNodes;
    QString driverLocation;
};

DriverPaths defaultDriverPaths(Os os = currentOs());

// 0 a device node exists; -2 the driver is installed but not loaded; -1 the
// driver is missing.
int probeDriver(const DriverPaths &paths, Os os = currentOs());

// True when the driver (macOS: its folder; Linux: the tun module, loadable or
// built in) is present at location.
bool driverInstalled(const QString &location, Os os = currentOs());

// Host route to address through the engine's interface.
QString hostRouteCommand(const QString &address, Os os = currentOs());
// Route to subnet (a.b.c.d/n) through gateway on the engine's interface.
QString networkRouteCommand(const QString &subnet, const QString &gateway, Os os = currentOs());

} // namespace DiagnosisPlatform

#endif // DIAGNOSISPLATFORM_H
