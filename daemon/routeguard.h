#ifndef ROUTEGUARD_H
#define ROUTEGUARD_H

#include "lineforms.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Routes and addresses the client has put on the engine's interface are the
// virtual network's: its members' addresses and the networks behind them.
// They must never take traffic away from the machine's other interfaces, or
// the user could send every account's traffic to peers of its choosing or
// cut the machine off. So, before a route or address line runs, the machine's
// table is read as it is then: a route that is, or lies inside, a prefix that
// another interface holds is refused (replacing it would move that network
// onto the engine's interface, and on Linux even an added route with a lower
// metric would win over it), and so is an address that another interface
// holds or whose network it routes. Prefixes shorter than kShortestPrefix
// (the default route and the like) are routed through other interfaces on
// nearly every machine and are left out of that comparison: the line forms
// never let such a prefix onto the engine's interface anyway.
namespace RouteGuard {

// One prefix the machine routes or holds, and the interface it is on ("*"
// where the route names none, as an unreachable route).
struct Prefix {
    quint32 network = 0; // host order, masked to length
    int length = 0;
    QString interface;
};

// The routes of a /proc/net/route text (the main table).
QList<Prefix> parseRouteTable(const QByteArray &text);

// The IPv4 addresses of the machine's interfaces (length 32) and the networks
// they are on, from the interfaces themselves.
QList<Prefix> interfaceAddresses();
QList<Prefix> interfaceNetworks();

// Pure checks against what the machine holds. subnet is "a.b.c.d/n", address
// "a.b.c.d".
bool checkRoute(const QString &subnet, const QList<Prefix> &held, QString *reason);
bool checkAddress(const QString &address, const QList<Prefix> &addresses, const QList<Prefix> &held, QString *reason);

// For a line that passed LineForms: true when it puts no route or address on
// the engine's interface, or one the machine's table (read now) allows.
bool allows(const LineForms::Decision &decision, QString *reason);

} // namespace RouteGuard

#endif // ROUTEGUARD_H
