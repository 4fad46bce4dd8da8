/*
 * Holds the device type and operating-system tables and derives from a device's numbered
 * properties what the map shows: its effective type, its detail rows with labels and texts, and
 * its menu entries. The tables are tied together by index, so a row moved in one must move in the
 * others and in the numeric codes used below. A detail view asks for the property list first and
 * then for the label and content of each number in it. Users' own choices live in properties
 * beside the reported ones, and the parse methods decide which of the two counts.
 */
#include "device.h"

#include "imagepath.h"

#include <QCoreApplication>

// Rows 48, 49, 55, 56 and 57 are range-extender models and 58 a mesh satellite.
// The extender names are upper case without blanks, so that the extender image
// lookup (which upper-cases the model) finds the same images as the type.
// The kinds the engine's systems and the members' kinds give are translated
// where they are shown; product and model names stay as they are.
const char *const devicetypes[DEVICE_TYPE_COUNT] = {
    QT_TRANSLATE_NOOP("Device", "Internet"),
    "Amazonkindle",
    QT_TRANSLATE_NOOP("Device", "Android Device"),
    QT_TRANSLATE_NOOP("Device", "Android Phone"),
    "Android Tablet",
    "Apple Airport Express",
    "Blu-ray Player",
    "Bridge",
    "Cable STB",
    "Camera",
    QT_TRANSLATE_NOOP("Device", "Router"),
    "DVR",
    "Gaming Console",
    "iMac",
    "iPad",
    "iPadmini",
    "iPhone5",
    "iPhone",
    "iPodTouch",
    QT_TRANSLATE_NOOP("Device", "Linux PC"),
    "Mac Mini",
    "Mac Pro",
    "MacBook",
    "Media Device",
    QT_TRANSLATE_NOOP("Device", "Network Device"),
    "Other STB",
    "Powerline",
    "Printer",
    "Repeater",
    "Satellite STB",
    "Scanner",
    "SlingBox",
    "Smart Phone",
    "Storage",
    "Switch",
    "TV",
    "Tablet",
    "Unix PC",
    QT_TRANSLATE_NOOP("Device", "Windows PC"),
    "Microsoft Surface",
    "WiFi Extender",
    "Apple TV",
    "AV Receiver",
    "Chromecast",
    "Google Nexus 5",
    "Google Nexus 7",
    "Google Nexus 10",
    "Other",
    "ZX1200",
    "ZX1600",
    "VoIP",
    "iPhone6",
    "Harvo",
    "Amazon Fire TV",
    "Smart Watch",
    "ZX2200",
    "ZX3000",
    "ZX3600",
    "Mesh Satellite",
};

// Shares its index with ostype_devicetype: "WINDOWS" is row 2 here and row 2 there holds 38, the
// "Windows PC" row of devicetypes.
const char *const ostype_name[OS_TYPE_COUNT] = {
    "UNKNOWN_OS", "LINUX", "WINDOWS", "MACOS", "OPENWRT", "ANDROID", "IOS", "LAST",
};

namespace {

// Device type code of each ostype_name row; -1 leaves the type unset.
const int ostype_devicetype[OS_TYPE_COUNT] = {-1, 19, 38, 22, 10, 2, 17, -1};

// The order of the numbers is the order of the rows on screen. Each list must end in
// DEVICE_PROPERTY_END, because getDetailPropertyList walks it without a length.
const int ddv_localhost_entries[] = {0, 27, 6, 11, 19, 20, 7, 13, DEVICE_PROPERTY_END};
const int ddv_defaultgateway_entries[] = {0, 1, 6, 11, 13, DEVICE_PROPERTY_END};
const int ddv_extender_entries[] = {0, 33, 34, 6, 11, 19, 20, 5, DEVICE_PROPERTY_END};
const int ddv_mediadevice_entries[] = {0, 1, 12, 27, 6, 11, 19, 20, 13, 15, 16, 17, 18, DEVICE_PROPERTY_END};
const int ddv_gateway_entries[] = {0, 1, 12, 27, 6, 11, 19, 20, 21, 13, DEVICE_PROPERTY_END};
const int ddv_networkdev_entries[] = {0, 1, 12, 27, 6, 11, 19, 20, 13, DEVICE_PROPERTY_END};
const int ddv_windowspc_entries[] = {0, 1, 12, 27, 6, 11, 19, 20, 13, DEVICE_PROPERTY_END};

// The detail list of each device type code 0..59; null rows take the
// network-device list.
constexpr const int *MEDIA = ddv_mediadevice_entries;
constexpr const int *GATEWAY = ddv_gateway_entries;
constexpr const int *NETDEV = ddv_networkdev_entries;
constexpr const int *WINPC = ddv_windowspc_entries;

// clang-format off
const int *const ddv_device_details[DEVICE_TYPE_COUNT + 1] = {
    /*  0 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, MEDIA,
    /* 10 */ GATEWAY, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 20 */ nullptr, nullptr, nullptr, MEDIA, NETDEV, nullptr, nullptr, MEDIA, nullptr, nullptr,
    /* 30 */ MEDIA, nullptr, nullptr, MEDIA, nullptr, nullptr, nullptr, nullptr, WINPC, nullptr,
    /* 40 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 50 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
// clang-format on
static_assert(sizeof(ddv_device_details) / sizeof(ddv_device_details[0]) == 60, "one row per type code 0..59");

// The labels exist for the properties 0..21.
constexpr int DETAIL_LABEL_COUNT = 22;

// Both the fallback type 24 and the "no type set" code 59 count as no choice by the user, so the
// reported type in property 1 is taken instead.
bool isNoCustomType(int type)
{
    return type == DEVICE_TYPE_NETWORK_DEVICE || type == DEVICE_TYPE_COUNT;
}

void registerDeviceMetaTypes()
{
    qRegisterMetaType<Device>("Device");
    qRegisterMetaType<Device *>("Device*");
    qRegisterMetaType<QList<Device *>>("QList<Device*>");
}
// Runs during static initialisation, so the types are known by name before queued connections or
// QVariant need them.
Q_CONSTRUCTOR_FUNCTION(registerDeviceMetaTypes)

} // namespace

int osTypeDeviceType(int osNumber)
{
    // Out of range falls to row 0, whose type is -1, so callers have one value to test for "no
    // type".
    if (osNumber < 0 || osNumber >= OS_TYPE_COUNT)
        osNumber = 0;
    return ostype_devicetype[osNumber];
}

int osNameDeviceType(const QString &osName)
{
    for (int i = 0; i < OS_TYPE_COUNT; ++i) {
        if (osName.compare(QLatin1String(ostype_name[i]), Qt::CaseInsensitive) == 0)
            return ostype_devicetype[i];
    }
    return -1;
}

QString osTypeName(int osNumber)
{
    if (osNumber < 0 || osNumber >= OS_TYPE_COUNT)
        osNumber = 0;
    return QString::fromLatin1(ostype_name[osNumber]);
}

// A copy is a new object without parent; only the properties travel.
Device::Device(const Device &other) : QObject(nullptr), m_properties(other.m_properties) {}

// The QObject part is left alone: parent, object name and connections stay those of the
// assigned-to object.
Device &Device::operator=(const Device &other)
{
    m_properties = other.m_properties;
    return *this;
}

// A missing property reads as an invalid QVariant and is not added, unlike in the non-const
// overload.
QVariant Device::operator[](int property) const
{
    return m_properties.value(property);
}

// Inserts an invalid value when the property is missing, so even a mere read through this overload
// raises propertyCount(). The reference stays good only until the entry is removed or the map is
// replaced.
QVariant &Device::operator[](int property)
{
    return m_properties[property];
}

// The user's type in property 3 wins over the reported one in property 1, unless it is missing, no
// number, or 24 or 59. With 3 = 17 and 1 = 10 the result is 17; with 3 = 24 and 1 = 10 it is 10.
int Device::parseType() const
{
    const QVariant custom = m_properties.value(3);
    bool ok = false;
    const int customType = custom.toInt(&ok);
    if (custom.isValid() && ok && !isNoCustomType(customType))
        return customType;
    return m_properties.value(1).toInt();
}

// 0 is wired, 1 wireless, and 2 means that the user made no choice. These are the data values of
// the connection selector in the detail view.
int Device::parseWiredInCB() const
{
    const auto it = m_properties.constFind(4);
    if (it != m_properties.constEnd()) {
        const int wired = it->toInt();
        if (wired == 0 || wired == 1)
            return wired;
    }
    return 2;
}

int Device::parseWiredInShowing() const
{
    const int choice = parseWiredInCB();
    if (choice == 0 || choice == 1)
        return choice;
    // Without a choice by the user, property 12 decides: true gives 0, false or missing gives 1.
    return m_properties.value(12).toBool() ? 0 : 1;
}

int Device::paresQoSPriorityIndex() const
{
    const auto it = m_properties.constFind(27);
    if (it != m_properties.constEnd()) {
        const int index = it->toInt();
        if (index >= 0 && index <= 4)
            return index;
    }
    return 0;
}

// The role tests come before the type table, and the first that holds wins: local host, default
// gateway, then reported type 28. That last one looks at property 1, not at the type passed in, so
// a previewed type does not change an extender's rows.
QList<int> Device::getDetailPropertyList(int type) const
{
    const int *entries = nullptr;
    if (m_properties.value(8).toBool())
        entries = ddv_localhost_entries;
    else if (m_properties.value(9).toBool())
        entries = ddv_defaultgateway_entries;
    else if (m_properties.value(1).toInt() == 28)
        entries = ddv_extender_entries;
    else if (type >= 0 && type <= DEVICE_TYPE_COUNT)
        entries = ddv_device_details[type];
    // Covers null table rows as well as types outside 0..59.
    if (!entries)
        entries = ddv_networkdev_entries;

    QList<int> list;
    for (; *entries != DEVICE_PROPERTY_END; ++entries) {
        const int property = *entries;
        // A continue inside this switch goes on with the for loop and so drops the property; a
        // break keeps it.
        switch (property) {
        case 19:
            // -1 stands for an unmeasured latency and hides the row just as a missing value does.
            if (!m_properties.contains(19) || m_properties.value(19).toInt() == -1)
                continue;
            break;
        case 20:
            // The link rate is listed just when property 12 is false and a rate is known.
            if (m_properties.value(12).toBool() || m_properties.value(20).toString().isEmpty())
                continue;
            break;
        case 33:
        case 34:
            if (m_properties.value(property).toString().isEmpty())
                continue;
            break;
        default:
            break;
        }
        list.append(property);
    }
    return list;
}

// Decides whether property 6 may become a link in the details, and whether menu item 0 is offered.
bool Device::deviceIpShouldLink(int type) const
{
    switch (type) {
    case 7:
    case 8:
    case 9:
    case 10:
    case 23:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 33:
    case 34:
        return true;
    default:
        return false;
    }
}

QString Device::getDetailPropertyLabel(int property) const
{
    // Built on each call so that tr() follows the current language. Properties such as 33 and 34
    // lie beyond the table and get "Undefine:", so the view supplies its own labels for those.
    const QString labels[DETAIL_LABEL_COUNT] = {
        tr("Node ID:"),
        tr("Type:"),
        tr("CustomName:"),
        tr("CustomType:"),
        tr("CustomWired:"),
        tr("Node ID:"),
        tr("Virtual IP:"),
        tr("OS:"),
        tr("Local Host:"),
        tr("Default Gateway:"),
        tr("Virtual Machine:"),
        tr("Role:"),
        tr("Is Wired:"),
        tr("Version:"),
        tr("Upnp Device Type:"),
        tr("Upnp Description:"),
        tr("Upnp Model:"),
        tr("Upnp Manufacturer:"),
        tr("Upnp Manufacturer URL:"),
        tr("Latency (ms):"),
        tr("Link Rate:"),
        tr("Subnet:"),
    };
    if (property < 0 || property >= DETAIL_LABEL_COUNT || labels[property].isEmpty())
        return QStringLiteral("Undefine:");
    return labels[property];
}

QString Device::getDetailPropertyContent(int property) const
{
    const QVariant value = m_properties.value(property);
    switch (property) {
    case 1:
    case 3:
        return getDeviceTypeText(value.toInt());
    case 11: {
        // The engine's role words a person reads in the details.
        const QString role = value.toString();
        if (role == QLatin1String("client"))
            return tr("client");
        if (role.compare(QLatin1String("gateway"), Qt::CaseInsensitive) == 0)
            return tr("gateway");
        return role;
    }
    case 20: {
        const QString rate = value.toString();
        return rate.isEmpty() ? QString() : rate + QStringLiteral("Mbps");
    }
    default:
        return value.toString();
    }
}

// The numbers are menu item codes in display order. With property 3 = 24 and property 1 = 10, the
// type is 10 and the result is 0, 1, 7, 6.
QList<int> Device::getDeviceMenuItems() const
{
    int type = m_properties.value(3).toInt();
    if (isNoCustomType(type))
        type = m_properties.value(1).toInt();

    QList<int> items;
    if (deviceIpShouldLink(type))
        items << 0;
    if (type != 0)
        items << 1 << 7;
    if (type == 10)
        items << 6;
    // Routers and the local host get neither of these two items. Property 22 picks one for the
    // others: 0, also when missing, gives item 3 and 1 gives item 2; another value gives none.
    if (type != 10 && !m_properties.value(8).toBool()) {
        const int blocked = m_properties.value(22).toInt();
        if (blocked == 0)
            items << 3;
        else if (blocked == 1)
            items << 2;
    }
    return items;
}

// Not const, because the lookup uses the inserting operator: asking adds an invalid property 6 if
// there was none.
bool Device::isDevice(QString ip)
{
    return (*this)[6].toString() == ip;
}

void Device::clear()
{
    m_properties.clear();
}
