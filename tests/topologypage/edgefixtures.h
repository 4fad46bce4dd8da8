/*
 * Builds sample engine answers in the two shapes that the page has to understand. edge() and
 * node() each make one JSON object with defaults for a reachable client, group() strings edges
 * together into a whole network, and text() turns an array into the compact string form. The two
 * shapes differ in more than key names: the system is a number in an edge and a word in a node,
 * and confirmation is a bool in one and an integer in the other.
 */
#ifndef EDGEFIXTURES_H
#define EDGEFIXTURES_H

// Engine answers as the topology page receives them: the edge list as JSON
// text, the online nodes as an array.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariant>

namespace EdgeFixtures {

inline QJsonObject edge(const QString &name, const QString &ip, int reachable = 1, int ostype = 2,
                        const QString &role = QStringLiteral("client"), bool confirmed = true, int rtt = 23)
{
    return QJsonObject{{"to_name", name},
                       {"to_ip", ip},
                       {"reachable", reachable},
                       {"ostype", ostype},
                       {"role", role},
                       {"confirmed", confirmed},
                       {"rtt", rtt},
                       {"subnet", "192.168.8.0/24"},
                       {"version", "133_g08c40084"}};
}

inline QJsonObject node(const QString &name, const QString &ip, int reachable = 1,
                        const QString &ostype = QStringLiteral("WINDOWS"),
                        const QString &role = QStringLiteral("client"), int confirmed = 1, int rtt = 23000)
{
    return QJsonObject{{"name", name},
                       {"ip", ip},
                       {"reachable", reachable},
                       {"online_status", 1},
                       {"ostype", ostype},
                       {"role", role},
                       {"udp_confirmed", confirmed},
                       {"rtt", rtt},
                       {"sub_net", "192.168.9.0/24"},
                       {"version", "133_g08c40084"}};
}

inline QString text(const QJsonArray &edges)
{
    // Compact output puts the array on one line without padding.
    return QString::fromUtf8(QJsonDocument(edges).toJson(QJsonDocument::Compact));
}

// The own node and `peers` devices peer1.. with addresses 10.26.0.<n+1>.
inline QJsonArray group(int peers, bool withOwn = true)
{
    QJsonArray edges;
    if (withOwn)
        edges.append(edge(QStringLiteral("own"), QStringLiteral("10.26.0.1"), 2, 3));
    for (int i = 1; i <= peers; ++i)
        edges.append(edge(QStringLiteral("peer%1").arg(i), QStringLiteral("10.26.0.%1").arg(i + 1)));
    return edges;
}

} // namespace EdgeFixtures

#endif // EDGEFIXTURES_H
