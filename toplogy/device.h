#ifndef DEVICE_H
#define DEVICE_H

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QVariant>

// Number of rows of devicetypes; one past the last row (59) means "no type set".
constexpr int DEVICE_TYPE_COUNT = 59;
// The fallback type everywhere: "Network Device".
constexpr int DEVICE_TYPE_NETWORK_DEVICE = 24;
// Rows of ostype_name, indexed by the engine's operating-system number.
constexpr int OS_TYPE_COUNT = 8;
// Ends every detail property list; it is no property.
constexpr int DEVICE_PROPERTY_END = 40;

// Display names of the device types, indexed by type code; with blanks removed
// each is also the type's image name.
extern const char *const devicetypes[DEVICE_TYPE_COUNT];
// The engine's operating-system names, indexed by its number.
extern const char *const ostype_name[OS_TYPE_COUNT];

// The device type the map gives a device of this engine operating-system
// number; -1 when the number gives none (unknown, LAST, or out of range).
int osTypeDeviceType(int osNumber);
// The same for an operating-system name, compared without regard to case.
int osNameDeviceType(const QString &osName);
// The name of an operating-system number; a number outside the table reads as 0.
QString osTypeName(int osNumber);

// One device (engine node) of the topology map: a bag of numbered properties,
// so that producers and consumers of map data agree on numbers, not on a struct.
class Device : public QObject
{
    Q_OBJECT
public:
    Device() = default;
    Device(const Device &other);
    Device &operator=(const Device &other);

    QVariant operator[](int property) const;
    QVariant &operator[](int property);

    int parseType() const;
    int parseWiredInCB() const;
    int parseWiredInShowing() const;
    int paresQoSPriorityIndex() const;
    QList<int> getDetailPropertyList(int type) const;
    bool deviceIpShouldLink(int type) const;
    QString getDetailPropertyLabel(int property) const;
    QString getDetailPropertyContent(int property) const;
    QList<int> getDeviceMenuItems() const;
    bool isDevice(QString ip);
    void clear();

    // The number of properties held, for callers that must tell "absent" from "set".
    int propertyCount() const { return m_properties.size(); }

private:
    QMap<int, QVariant> m_properties;
};

Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(Device *)
Q_DECLARE_METATYPE(QList<Device *>)

#endif // DEVICE_H
