#ifndef DEVICEROWBUILDER_H
#define DEVICEROWBUILDER_H

#include "ui/tables/modelitem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVector>

// Builds the device table's rows of the open group: each member of the
// cloud's group answer joined with the engine node of the same name, split
// into an online and an offline list. It also reads what the engine's list
// says of this machine (its own node's online status drives the connection
// state) and what the member list says of it (its virtual IP and alias).
// It touches no widget: the window applies the result.
class DeviceRowBuilder
{
public:
    // The window's state that the rows depend on and that the scan changes.
    struct State {
        int connectionState = 0;
        bool disconnectFlag = true;
        int viewMode = 0;
        QString myVip;
        QString myAlias;
    };

    // One change the own node's online status made while the members were
    // scanned, in order. The window repaints the bar and switches the view at
    // each; onlineCount and offlineCount are how many rows of each list stood
    // at that moment (the lists only grow, so they are prefixes of the final
    // ones).
    struct StateChange {
        int connectionState = 0;
        bool disconnectFlag = true;
        int viewMode = 0;
        int onlineCount = 0;
        int offlineCount = 0;
    };

    struct Result {
        int memberCount = 0; // the group's "userCountOfGroup"
        QList<ModelItem> onlineDevices;
        QList<ModelItem> offlineDevices;
        QVector<StateChange> stateChanges;
        State state; // the state after the scan
        // The own member's virtual IP differed from the one known: state.myVip
        // holds the new one.
        bool vipChanged = false;
        // The own member's alias differed from state.myAlias: show it and
        // store it in the setting "alias".
        bool aliasChanged = false;
        QString alias;
    };

    // currentGroup: the cloud's group answer ("userCountOfGroup", "members").
    // nodes: the engine's node list of its last traffic reply. clientId: this
    // machine's client id, which marks its own member by "mac".
    static Result build(const QJsonObject &currentGroup, const QJsonArray &nodes, const QString &clientId,
                        const State &state);

    // Latency in milliseconds of a node's round-trip time in microseconds:
    // up to 1000 us is 1 ms, beyond whole milliseconds; no time is 1 ms for
    // the own node (reachable 2) and 0 for any other.
    static int rowLatency(qint64 rttUs, int reachable);

    // Connection state of a member's matching node: 0 disconnected, 1 relay,
    // 2 direct, 3 connecting.
    static int rowStatus(const QString &memberIp, const QString &labelName, int reachable, const QString &nodeIp,
                         int onlineStatus, const QString &unexthop, const QString &nexthop, int udpConfirmed,
                         int latency);
};

#endif // DEVICEROWBUILDER_H
