/*
 * Builds the resource paths of the map's pictures from a fixed folder, a name, in many cases a
 * role text, and an optional extension. A device type out of range falls back to the network
 * device, whereas role and flag numbers index their tables as they come, so callers must keep them
 * in range. Nothing here checks that a built path names an existing picture. The last functions
 * choose a folder for data files and list Windows version texts.
 */
#include "imagepath.h"

#include "device.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPushButton>
#include <QStandardPaths>

#include <iterator>

const char *const imageroles[IMAGE_ROLE_COUNT] = {"Normal", "Selected", "Offline", "Details"};

const char *const mapimages[MAP_IMAGE_COUNT] = {"VmFlag", "BlockFlag", "TurboFlag", "DeviceCount"};

// The five range-extender rows of devicetypes and one further model.
const char *const extenderModels[EXTENDER_MODEL_COUNT] = {"ZX1200", "ZX1600", "ZX2200", "ZX3000", "ZX3600", "ZX5400"};

namespace {

// Entry i belongs to entry i of windows_localosstrings: "6.1 Build 7601 " at index 5 pairs with
// "Windows 7(Service pack 1)". The assertion below checks the lengths, not the order.
const char *const windows_localosversionstrings[] = {
    "5.1 Build 2600 ",
    "6.0 Build 6000 ",
    "6.0 Build 6001 ",
    "6.0 Build 6002 ",
    "6.1 Build 7600 ",
    "6.1 Build 7601 ",
    "6.2 Build 9200 ",
    "6.3",
    "10.0",
};

const char *const windows_localosstrings[] = {
    "Windows XP",
    "Windows Vista",
    "Windows Vista(Service pack 1)",
    "Windows Vista(Service pack 2)",
    "Windows 7",
    "Windows 7(Service pack 1)",
    "Windows 8",
    "Windows 8.1",
    "Windows 10",
};
static_assert(std::size(windows_localosstrings) == 9 && std::size(windows_localosversionstrings) == 9,
              "one name for each version text");

QString withExtension(const QString &path, const QString &ext)
{
    // The extension is given without its dot: "png" turns ":/map/others/VmFlag" into
    // ":/map/others/VmFlag.png".
    return ext.isEmpty() ? path : path + QLatin1Char('.') + ext;
}

int tableType(int type)
{
    return (type < 0 || type >= DEVICE_TYPE_COUNT) ? DEVICE_TYPE_NETWORK_DEVICE : type;
}

QString roleText(int role)
{
    return QString::fromLatin1(imageroles[role]);
}

QStringList toList(const char *const *texts, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::fromLatin1(texts[i]);
    return list;
}

} // namespace

QString getDeviceTypeImageName(int type)
{
    // simplified() first turns tabs and runs of blanks into single spaces, so removing the space
    // character is enough: "Windows PC" becomes "WindowsPC".
    return QString::fromLatin1(devicetypes[tableType(type)]).simplified().remove(QLatin1Char(' '));
}

QString getDeviceTypeImagePath(int type, int role, const QString &ext)
{
    return withExtension(QStringLiteral(":/map/devices/") + getDeviceTypeImageName(type) + roleText(role), ext);
}

QString getLocalHostImagePath(int role, const QString &ext)
{
    return withExtension(QStringLiteral(":/map/devices/LocalHost") + roleText(role) + QStringLiteral("_Mac"), ext);
}

QString getExtenderImagePath(const QString &model, int role, const QString &ext)
{
    const QString upper = model.toUpper();
    QString name = QStringLiteral("Repeater");
    for (const char *known : extenderModels) {
        // Only the known models keep their name, in capitals: "zx1200" with role 3 gives
        // "ZX1200Details", any other model "RepeaterDetails".
        if (upper == QLatin1String(known)) {
            name = upper;
            break;
        }
    }
    return withExtension(QStringLiteral(":/map/devices/") + name + roleText(role), ext);
}

QString getWirelessSignalImagePath(int level, const QString &ext)
{
    // As unsigned, -1 becomes a huge number, so this one comparison rejects negative levels as
    // well as those above 5.
    if (static_cast<unsigned>(level) > 5u) {
        qDebug() << "Wireless signal invalid ,signal = " << level;
        return QString();
    }
    return withExtension(QStringLiteral(":/map/others/WirelessSignal_") + QString::number(level), ext);
}

QString getImagePath(int flag, const QString &ext)
{
    return withExtension(QStringLiteral(":/map/others/") + QString::fromLatin1(mapimages[flag]), ext);
}

QString getPLDevTypeImagePath(QString model, int role, const QString &ext)
{
    if (role == 3)
        return withExtension(QStringLiteral(":/PowerLineImage/PLineDev/") + model + QStringLiteral("-ON-L"), ext);
    return withExtension(QStringLiteral(":/PowerLineImage/PLineDevDetail/") + model + QStringLiteral("-ON-S"), ext);
}

QString getDeviceTypeText(int type)
{
    // Shown to a person (the details, the type list): in the window's language.
    return QCoreApplication::translate("Device", devicetypes[tableType(type)]);
}

void setButtonIco(QPushButton *button, const QString &imagePath)
{
    // This replaces whatever style sheet the button had before.
    button->setStyleSheet(QStringLiteral("border-image: url(%1)").arg(imagePath));
    button->setIconSize(QSize(18, 18));
}

QString getCentralRouterImagePath(int role, const QString &ext)
{
    return withExtension(QStringLiteral(":/map/devices/CentralRouter") + roleText(role), ext);
}

QString getConfigurationDir()
{
    QString base = QDir(QStandardPaths::writableLocation(QStandardPaths::DataLocation)).absolutePath();
    // Every occurrence goes, so that the folder is added just once below:
    // "/data/ORLANEXKimra/ORLANEXKimra" becomes "/data" and then "/data/ORLANEXKimra".
    base.remove(QStringLiteral("/ORLANEXKimra"));
    QDir dir(base);
    const QString sub = QStringLiteral("ORLANEXKimra");
    // mkpath() is tried only when the folder is missing. If it can be neither created nor entered,
    // the program's own folder serves instead, so callers get a path in either case.
    if ((dir.exists(sub) || dir.mkpath(sub)) && dir.cd(sub))
        return dir.absolutePath();
    return QCoreApplication::applicationDirPath();
}

QString getCustomDataStoreFilePath()
{
    return getConfigurationDir() + QStringLiteral("/mapcustomdata.dat");
}

QString getCloudDataStoreFilePath()
{
    return getConfigurationDir() + QStringLiteral("/cloudmapcustomdata.dat");
}

QString getExtenderDataStoreFilePath()
{
    return getConfigurationDir() + QStringLiteral("/extenderdata.dat");
}

QStringList getWindowsLocalOSVersionStringList()
{
    return toList(windows_localosversionstrings, int(std::size(windows_localosversionstrings)));
}

QStringList getWindowsLocalOSStringList()
{
    return toList(windows_localosstrings, int(std::size(windows_localosstrings)));
}

QString getWindowsLocalOSVersionCompositedString()
{
    return getWindowsLocalOSVersionStringList().join(QStringLiteral("##"));
}
