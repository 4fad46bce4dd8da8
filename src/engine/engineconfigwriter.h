#ifndef ENGINECONFIGWRITER_H
#define ENGINECONFIGWRITER_H

#include "core/qutils.h"
#include "engine/diagnosisplatform.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Writes a complete engine configuration (zelq.conf, the host files and the
// interface up and down scripts) from a cloud group object, and checks a
// single route for the helper daemon.
//
// Everything taken from the cloud ends up in files that the engine reads
// with administrator rights, so each value is checked before it is written:
// node names and group ids of letters, digits, '_' and '-', ports 1-65535,
// addresses as strict dotted IPv4, public keys as one PEM block. A relay or
// member that fails is left out and logged; when the own node name, the
// group id or the own virtual IP fails, nothing is written at all, so the
// configuration already there stays as it is.
class EngineConfigWriter
{
public:
    // Tells whether a local port is taken (ZelqControl::checkLocalPortUsed).
    using PortInUse = std::function<bool(int port)>;

    struct Input {
        QString configDir;          // engine configuration folder
        QJsonObject group;          // the cloud's group object
        QJsonArray relays;          // the window's relay list; may be empty
        QString userId;             // the signed-in account
        QString labelName;          // this device's label name
        QString myVip;              // this device's virtual IP
        bool engineRunning = false; // a zelqd process runs
    };

    // One element of the group's "members", as the device table needs it.
    struct Member {
        QString ip;
        QString userId;
        QString labelName;
        int memberType = 0;
        int status = 0;
    };

    struct Result {
        bool written = false; // false: refused, nothing was touched
        QString nodeName;     // the own node name
        QStringList relayNames;
        int port = 0;
        int memberCount = 0;
        QList<Member> onlineMembers; // "status" above 0
        QList<Member> offlineMembers;
    };

    static Result write(const Input &input, const PortInUse &portInUse);

    // The value checks.
    static bool isNodeName(const QString &name);
    static bool isGroupId(const QString &id);
    static bool isPort(int port);
    // "a.b.c.d/n" with a strict address and n from 0 to 32, neither with a
    // leading zero: the one form the helper daemon runs. The writer and the
    // up-script reader both go by it.
    static bool isSubnet(const QString &subnet);
    // One PEM block of a public key: BEGIN and END lines with the same label
    // ending in "PUBLIC KEY", and between them only lines of base64.
    static bool isPemPublicKey(const QString &key);

    // The own node name: the account, '_' and the device's label name. An
    // account is an e-mail address, whose '@', '.' and '+' the engine does
    // not take in a node name; each becomes '_'. Any other character
    // outside the node-name rule stays, so such a name is still refused.
    static QString ownNodeName(const QString &userId, const QString &labelName);
    // "ovr_" and the relay address with '.' replaced by '_'.
    static QString relayNodeName(const QString &address);
    // The own port: 50069 while the engine runs, else the first free one
    // from 50069 below 60069, else 60069.
    static int choosePort(bool engineRunning, const PortInUse &portInUse);

    // Looks the destination (a host address, or a subnet with '/') up in
    // routes and returns 1 when found, else 0. A positive add asks for a
    // missing route, 0 deletes a present one, a negative value does nothing;
    // the daemon command lines for that are appended to commands. The own
    // virtual IP never gets a host route nor loses one.
    static int checkRouting(const QList<ROUTE_INFO> &routes, const QString &destination, const QString &gateway,
                            int add, const QString &myVip, QStringList *commands,
                            DiagnosisPlatform::Os os = DiagnosisPlatform::currentOs());
};

#endif // ENGINECONFIGWRITER_H
