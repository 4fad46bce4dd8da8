#include "routeguard.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace RouteGuard {

namespace {

const char kInterface[] = "feth0";
// No route table is anywhere near this; a longer text is not read further.
const qint64 kMaxTableBytes = 4 * 1024 * 1024;

quint32 maskOf(int length)
{
    return length <= 0 ? 0 : length >= 32 ? 0xffffffffu : ~(0xffffffffu >> length);
}

// a.b.c.d in host order; the text passed LineForms already.
quint32 addressValue(const QString &text)
{
    quint32 value = 0;
    for (const QString &part : text.split(QLatin1Char('.')))
        value = (value << 8) | (part.toUInt() & 0xff);
    return value;
}

bool parseSubnet(const QString &text, quint32 *network, int *length)
{
    if (!LineForms::isSubnet(text))
        return false;
    const int slash = text.indexOf(QLatin1Char('/'));
    *length = text.mid(slash + 1).toInt();
    *network = addressValue(text.left(slash)) & maskOf(*length);
    return true;
}

// The kernel prints an address as the 32-bit value in memory, that is in
// network order read as a number of this machine.
bool tableValue(const QByteArray &hex, quint32 *value)
{
    bool ok = false;
    const quint32 raw = hex.toUInt(&ok, 16);
    if (!ok || hex.size() != 8)
        return false;
    uchar bytes[4];
    std::memcpy(bytes, &raw, sizeof bytes);
    *value = qFromBigEndian<quint32>(bytes);
    return true;
}

// The length of a contiguous mask; -1 for any other.
int lengthOf(quint32 mask)
{
    int length = 0;
    while (length < 32 && (mask & (0x80000000u >> length)))
        ++length;
    return mask == maskOf(length) ? length : -1;
}

bool inside(quint32 network, int length, const Prefix &outer)
{
    return length >= outer.length && (network & maskOf(outer.length)) == outer.network;
}

QString text(quint32 network, int length)
{
    return QStringLiteral("%1.%2.%3.%4/%5")
        .arg(network >> 24)
        .arg((network >> 16) & 0xff)
        .arg((network >> 8) & 0xff)
        .arg(network & 0xff)
        .arg(length);
}

// The first prefix of another interface, at least kShortestPrefix long, that
// holds network/length; null when there is none.
const Prefix *takenFrom(quint32 network, int length, const QList<Prefix> &held)
{
    for (const Prefix &p : held)
        if (p.interface != QLatin1String(kInterface) && p.length >= LineForms::kShortestPrefix &&
            inside(network, length, p))
            return &p;
    return nullptr;
}

QList<Prefix> interfacePrefixes(bool networks)
{
    QList<Prefix> out;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (const ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name)
            continue;
        sockaddr_in address;
        std::memcpy(&address, a->ifa_addr, sizeof address);
        Prefix p;
        p.interface = QString::fromLocal8Bit(a->ifa_name);
        p.network = ntohl(address.sin_addr.s_addr);
        p.length = 32;
        if (networks) {
            if (!a->ifa_netmask)
                continue;
            sockaddr_in mask;
            std::memcpy(&mask, a->ifa_netmask, sizeof mask);
            p.length = lengthOf(ntohl(mask.sin_addr.s_addr));
            if (p.length < 0)
                continue;
            p.network &= maskOf(p.length);
        }
        out << p;
    }
    ::freeifaddrs(list);
    return out;
}

// What other interfaces hold now: their networks and, where the system shows
// its table, every route of the main table.
QList<Prefix> heldPrefixes(bool *complete)
{
    QList<Prefix> held = interfaceNetworks();
    *complete = true;
#ifndef Q_OS_MACOS
    QFile table(QStringLiteral("/proc/net/route"));
    if (!table.open(QIODevice::ReadOnly)) {
        *complete = false;
        return held;
    }
    held += parseRouteTable(table.read(kMaxTableBytes));
#endif
    return held;
}

} // namespace

QList<Prefix> parseRouteTable(const QByteArray &text)
{
    QList<Prefix> out;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).simplified().split(' ');
        if (f.size() < 8)
            continue;
        Prefix p;
        quint32 mask = 0;
        if (!tableValue(f.at(1), &p.network) || !tableValue(f.at(7), &mask))
            continue;
        p.length = lengthOf(mask);
        if (p.length < 0)
            continue;
        p.network &= mask;
        p.interface = QString::fromLocal8Bit(f.at(0));
        out << p;
    }
    return out;
}

QList<Prefix> interfaceAddresses()
{
    return interfacePrefixes(false);
}

QList<Prefix> interfaceNetworks()
{
    return interfacePrefixes(true);
}

bool checkRoute(const QString &subnet, const QList<Prefix> &held, QString *reason)
{
    quint32 network = 0;
    int length = 0;
    if (!parseSubnet(subnet, &network, &length)) {
        *reason = QStringLiteral("%1 is no subnet").arg(subnet);
        return false;
    }
    if (length < LineForms::kShortestPrefix) {
        *reason = QStringLiteral("route %1 is shorter than /%2").arg(subnet).arg(LineForms::kShortestPrefix);
        return false;
    }
    if (const Prefix *p = takenFrom(network, length, held)) {
        *reason = QStringLiteral("route %1 would take %2 from %3")
                      .arg(text(network, length), text(p->network, p->length), p->interface);
        return false;
    }
    return true;
}

bool checkAddress(const QString &address, const QList<Prefix> &addresses, const QList<Prefix> &held, QString *reason)
{
    if (!LineForms::isAddress(address)) {
        *reason = QStringLiteral("%1 is no address").arg(address);
        return false;
    }
    const quint32 value = addressValue(address);
    for (const Prefix &a : addresses) {
        if (a.interface != QLatin1String(kInterface) && a.network == value) {
            *reason = QStringLiteral("address %1 is held by %2").arg(address, a.interface);
            return false;
        }
    }
    // An address of the engine's interface is a host route of the machine's
    // own, ahead of every other: the host of that address on another
    // interface's network could no longer be reached.
    if (const Prefix *p = takenFrom(value, 32, held)) {
        *reason = QStringLiteral("address %1 lies in %2 of %3").arg(address, text(p->network, p->length), p->interface);
        return false;
    }
    return true;
}

bool allows(const LineForms::Decision &d, QString *reason)
{
    // The forms that put a route or an address on the engine's interface,
    // by their words after the program (LineForms has checked them).
    const QStringList &a = d.args;
    QString subnet, address;
    if (d.form == QLatin1String("host route") || d.form == QLatin1String("network route")) {
        if (a.size() >= 3 && a.at(0) == QLatin1String("route") && a.at(1) == QLatin1String("replace"))
            subnet = a.at(2); // ip route replace S|A/32 ...
        else if (a.size() >= 3 && a.at(0) == QLatin1String("add") && a.at(1) == QLatin1String("-net"))
            subnet = a.at(2) + QStringLiteral("/32"); // route add -net A ... -interface feth0
        else if (a.size() >= 3 && a.at(0) == QLatin1String("-nv") && a.at(1) == QLatin1String("add"))
            subnet = a.at(2); // route -nv add S -gateway A
    } else if (d.form == QLatin1String("interface address")) {
        if (a.size() >= 3 && a.at(0) == QLatin1String("addr") && a.at(1) == QLatin1String("replace"))
            address = a.at(2).chopped(3); // ip addr replace A/32 dev feth0
        else if (a.size() >= 2 && a.at(0) == QLatin1String(kInterface))
            address = a.at(1); // ifconfig feth0 A netmask 255.255.255.255
    }
    if (subnet.isEmpty() && address.isEmpty())
        return true;
    bool complete = false;
    const QList<Prefix> held = heldPrefixes(&complete);
    if (!complete) {
        *reason = QStringLiteral("the machine's route table cannot be read");
        return false;
    }
    if (!subnet.isEmpty())
        return checkRoute(subnet, held, reason);
    return checkAddress(address, interfaceAddresses(), held, reason);
}

} // namespace RouteGuard
