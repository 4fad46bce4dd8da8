/*
 * Joins group members with engine nodes by name and sorts the rows into an online and an offline
 * list. build first parses the node list and indexes it, then walks the members in order. Before a
 * member is rated, the own nodes that a search for its name would pass are replayed, and these may
 * flip the connection state. That state lives in the result and its disconnectFlag decides where
 * the following rows go, so the order of nodes and members affects the outcome.
 */
#include "ui/road/devicerowbuilder.h"

#include <QHash>
#include <QJsonValue>

namespace {
// A factor to multiply by, not a divisor: 5242880 bytes times kMiB is 5.
const double kMiB = 1.0 / (1024.0 * 1024.0);

struct Node {
    QString name;
    QString ip;
    QString unexthop;
    QString nexthop;
    int reachable = 0;
    int onlineStatus = 0;
    qint64 rtt = 0;
    int udpConfirmed = 0;
    double inBytes = 0;
    double outBytes = 0;
};

// A key that is missing or of another type reads as an empty string or 0, so an incomplete entry
// still gives a usable Node. With reachable at 0 it then rates as disconnected.
Node readNode(const QJsonObject &o)
{
    Node n;
    n.name = o.value(QLatin1String("name")).toString();
    n.ip = o.value(QLatin1String("ip")).toString();
    n.unexthop = o.value(QLatin1String("unexthop")).toString();
    n.nexthop = o.value(QLatin1String("nexthop")).toString();
    n.reachable = o.value(QLatin1String("reachable")).toInt();
    n.onlineStatus = o.value(QLatin1String("online_status")).toInt();
    n.rtt = o.value(QLatin1String("rtt")).toInt();
    n.udpConfirmed = o.value(QLatin1String("udp_confirmed")).toInt();
    // Read as doubles because toInt gives 0 for a number beyond the int range, which a byte
    // counter passes at 2 GiB.
    n.inBytes = o.value(QLatin1String("in_bytes")).toDouble();
    n.outBytes = o.value(QLatin1String("out_bytes")).toDouble();
    return n;
}
} // namespace

int DeviceRowBuilder::rowLatency(qint64 rttUs, int reachable)
{
    // Negative times are handled like a missing one.
    if (rttUs <= 0)
        return reachable == 2 ? 1 : 0;
    if (rttUs <= 1000)
        return 1;
    // The division drops the fraction: 1999 us gives 1 and 2500 us gives 2.
    return int(rttUs / 1000);
}

// The tests run from strongest to weakest and the first that holds decides, so their order
// matters. For example, a reachable 1 node with matching IP, online status 1, no hops and no UDP
// confirmation gives 1 when latency is 1, and 3 when latency is 0.
int DeviceRowBuilder::rowStatus(const QString &memberIp, const QString &labelName, int reachable, const QString &nodeIp,
                                int onlineStatus, const QString &unexthop, const QString &nexthop, int udpConfirmed,
                                int latency)
{
    if (reachable == 0)
        return 0;
    // The caller matched the node by name only; a node whose IP differs from the member's does not
    // count as this member's connection.
    if (memberIp != nodeIp || onlineStatus != 1)
        return 0;
    if (reachable == 2 || unexthop == labelName || udpConfirmed > 0)
        return 2;
    // No direct sign was found above, so any hop or any measured latency means that traffic gets
    // through by relay.
    if (!unexthop.isEmpty() || !nexthop.isEmpty() || latency != 0)
        return 1;
    return 3;
}

DeviceRowBuilder::Result DeviceRowBuilder::build(const QJsonObject &currentGroup, const QJsonArray &nodeList,
                                                 const QString &clientId, const State &initial)
{
    Result result;
    result.state = initial;
    // An alias of the returned state: every change made through it reaches the caller, while
    // initial stays as it was.
    State &state = result.state;
    result.memberCount = currentGroup.value(QLatin1String("userCountOfGroup")).toInt();

    // The node list is read once: each member is then matched by a hash look-up
    // instead of a walk through the whole list, which keeps a traffic tick of a
    // large group linear. The walk's side effect, that every own node (reachable
    // 2) met before the match drives the connection state, is kept by visiting
    // the own nodes up to the match's position.
    QVector<Node> nodes;
    nodes.reserve(nodeList.size());
    QHash<QString, int> firstByName;
    firstByName.reserve(nodeList.size());
    QVector<int> ownNodes;
    for (const QJsonValue &v : nodeList) {
        nodes.append(readNode(v.toObject()));
        const Node &n = nodes.constLast();
        const int at = nodes.size() - 1;
        // insert would replace an earlier index, so the check keeps the first of several nodes
        // with one name. Names a, b, a leave a at 0.
        if (!firstByName.contains(n.name))
            firstByName.insert(n.name, at);
        // Indexes are appended in ascending order, which the early break in the member loop relies
        // on.
        if (n.reachable == 2)
            ownNodes.append(at);
    }

    // Applies one own node to the state and records a change only when connectionState really
    // moves, so repeated visits for later members are normally silent. If an online own node
    // precedes an offline one and both are visited for each member, the state goes to 1 and back
    // to 0 every time, adding two changes per member.
    const auto seeOwnNode = [&](const Node &own) {
        bool changed = false;
        if (own.onlineStatus == 1) {
            if (state.connectionState != 1) {
                state.connectionState = 1;
                state.disconnectFlag = false;
                state.viewMode = 1;
                changed = true;
            }
        } else if (state.connectionState != 0) {
            state.connectionState = 0;
            state.disconnectFlag = true;
            state.viewMode = 0;
            changed = true;
        }
        if (changed) {
            StateChange c;
            c.connectionState = state.connectionState;
            c.disconnectFlag = state.disconnectFlag;
            c.viewMode = state.viewMode;
            // The current member's row is not yet in either list here, so the counts cover only
            // the members before it.
            c.onlineCount = result.onlineDevices.size();
            c.offlineCount = result.offlineDevices.size();
            result.stateChanges.append(c);
        }
    };

    // Without members the loop never runs, so own nodes are not visited and the state stays as
    // passed in.
    const QJsonArray members = currentGroup.value(QLatin1String("members")).toArray();
    for (const QJsonValue &mv : members) {
        const QJsonObject member = mv.toObject();
        ModelItem row;
        row.ip = member.value(QLatin1String("ip")).toString();
        row.labelName = member.value(QLatin1String("labelName")).toString();
        row.alias = member.value(QLatin1String("alias")).toString();
        const QString mac = member.value(QLatin1String("mac")).toString();

        if (mac == clientId) {
            if (row.ip != state.myVip) {
                state.myVip = row.ip;
                result.vipChanged = true;
            }
            // Unlike the virtual IP, the new alias is not written to the state; it is handed over
            // in result.alias alone.
            if (row.alias != state.myAlias) {
                result.aliasChanged = true;
                result.alias = row.alias;
            }
        }

        row.userId = member.value(QLatin1String("userId")).toString();
        row.type = member.value(QLatin1String("type")).toInt();
        row.role = member.value(QLatin1String("role")).toInt();

        const int match = firstByName.value(row.labelName, -1);
        // Without a match the search would have passed the whole list. With own nodes at 0 and 5,
        // a match at 3 visits only the first, and no match visits both.
        const int lastLooked = match >= 0 ? match : nodes.size() - 1;
        // Must run before the row is placed, since it can change the disconnectFlag tested below.
        for (int own : qAsConst(ownNodes)) {
            if (own > lastLooked)
                break;
            seeOwnNode(nodes.at(own));
        }

        if (match < 0) {
            row.status = 0;
            row.latency = 0;
            result.offlineDevices.append(row);
            continue;
        }

        const Node &node = nodes.at(match);
        row.latency = rowLatency(node.rtt, node.reachable);
        row.inMB = node.inBytes * kMiB;
        row.outMB = node.outBytes * kMiB;
        row.status = rowStatus(row.ip, row.labelName, node.reachable, node.ip, node.onlineStatus, node.unexthop,
                               node.nexthop, node.udpConfirmed, row.latency);
        // While disconnected, even a row rated 2 goes to the offline list; it keeps that status
        // and loses only its latency. The latency is cleared after rowStatus has used it.
        if (row.status == 0 || state.disconnectFlag) {
            row.latency = 0;
            result.offlineDevices.append(row);
        } else {
            result.onlineDevices.append(row);
        }
    }
    return result;
}
