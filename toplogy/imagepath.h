#ifndef IMAGEPATH_H
#define IMAGEPATH_H

#include <QString>
#include <QStringList>

class QPushButton;

// Resource paths of the map's pictures. Each builder appends "." and the
// extension when one is given.

// Role texts of the device images: 0 Normal, 1 Selected, 2 Offline, 3 Details.
constexpr int IMAGE_ROLE_COUNT = 4;
extern const char *const imageroles[IMAGE_ROLE_COUNT];
// Sub-icons of a node: 0 VmFlag, 1 BlockFlag, 2 TurboFlag, 3 DeviceCount.
constexpr int MAP_IMAGE_COUNT = 4;
extern const char *const mapimages[MAP_IMAGE_COUNT];
// Range-extender models that have pictures of their own.
constexpr int EXTENDER_MODEL_COUNT = 6;
extern const char *const extenderModels[EXTENDER_MODEL_COUNT];

// A type's image name: its display name without blanks.
QString getDeviceTypeImageName(int type);

QString getDeviceTypeImagePath(int type, int role, const QString &ext);
QString getLocalHostImagePath(int role, const QString &ext);
QString getExtenderImagePath(const QString &model, int role, const QString &ext);
QString getWirelessSignalImagePath(int level, const QString &ext);
QString getImagePath(int flag, const QString &ext);
QString getPLDevTypeImagePath(QString model, int role, const QString &ext);
QString getDeviceTypeText(int type);
void setButtonIco(QPushButton *button, const QString &imagePath);
QString getCentralRouterImagePath(int role, const QString &ext);

// Left from an older product; nothing in the client calls them.
QString getConfigurationDir();
QString getCustomDataStoreFilePath();
QString getCloudDataStoreFilePath();
QString getExtenderDataStoreFilePath();
QStringList getWindowsLocalOSVersionStringList();
QStringList getWindowsLocalOSStringList();
QString getWindowsLocalOSVersionCompositedString();

#endif // IMAGEPATH_H
