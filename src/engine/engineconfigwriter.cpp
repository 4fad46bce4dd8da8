/*
 * Turns a group object and a relay list into the engine's files on disk, and separately works out
 * the one route command that brings a routing table in line with a request. write() keeps a fixed
 * order: it checks the own name, group id and virtual IP, empties the hosts folder, writes the
 * relay host files, then zelq.conf and the own host file, and last the two scripts built up while
 * walking the members. The static checks decide which values get into those texts, and shown()
 * prepares refused ones for the log. No state is kept between calls; callers learn the outcome
 * from the Result or the appended commands.
 */
#include "engine/engineconfigwriter.h"

#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "engine/commandcheck.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QJsonValue>

namespace {

// Both zelq.conf and the up script take the name from here, so the device the engine is told to
// use and the one ifconfig sets up agree.
const char *const kInterface = "feth0";
// Search range of choosePort(). The limit itself is not probed; it is the answer when all 10000
// ports below it are taken.
const int kFirstPort = 50069;
const int kPortLimit = 60069;

// Compares with ASCII ranges, because QChar's own letter test would also accept letters such as an
// accented e.
bool isNameChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
}

bool isPlainName(const QString &text)
{
    // Needs its own test: the loop would pass an empty text without looking at a single character.
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!isNameChar(c))
            return false;
    return true;
}

// A refused value is logged without its control characters, so it cannot
// forge log lines, and cut short, since a key can be long.
QString shown(const QString &value)
{
    QString out;
    for (const QChar c : value.left(80))
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f) ? QLatin1Char('?') : c;
    if (value.size() > 80)
        out += QStringLiteral("...");
    return out;
}

// A port given as a number or as a text of decimal digits; 0 otherwise.
int portValue(const QJsonValue &value)
{
    if (value.isDouble()) {
        // toInt() gives 0 for a number that is not whole or does not fit an int, so 655.5 compares
        // unequal and ends as 0. The range is not judged here: 70000 comes back unchanged and is
        // left to isPort().
        const double d = value.toDouble();
        const int i = value.toInt();
        return double(i) == d ? i : 0;
    }
    // toString() yields an empty text for a missing field, null or any other type, which then
    // counts as 0. Five digits at most keep toInt() below from overflowing; "99999" passes here
    // and fails in isPort().
    const QString text = value.toString();
    if (text.isEmpty() || text.size() > 5)
        return 0;
    // Tested by hand because toInt() alone would also take a sign or surrounding blanks, as in
    // "+80".
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    return text.toInt();
}

// Checks characters and length only. A '=' in the wrong place passes here and is caught when
// isPemPublicKey() decodes the joined lines.
bool isBase64Line(const QString &line)
{
    if (line.isEmpty() || line.size() > 76)
        return false;
    for (const QChar c : line) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                        c == QLatin1Char('/') || c == QLatin1Char('=');
        if (!ok)
            return false;
    }
    return true;
}

// Common form of a relay from either source, filled before any check, so its fields can still be
// empty or out of range.
struct RelaySource {
    QString address;
    int port = 0;
    QString pubKey;
};

// The node goes into the path as it is. Callers pass a name that met isNodeName() or was made from
// a checked address, which leaves no '/' or '.' to lead out of the hosts folder.
QString hostFile(const QString &configDir, const QString &node)
{
    return configDir + QStringLiteral("/hosts/") + node;
}

} // namespace

// The name stands on a line of its own in zelq.conf and is also a file name. A line feed in it
// would start another setting, and a '/' would change the path.
bool EngineConfigWriter::isNodeName(const QString &name)
{
    return isPlainName(name);
}

bool EngineConfigWriter::isGroupId(const QString &id)
{
    return isPlainName(id);
}

bool EngineConfigWriter::isPort(int port)
{
    // Zero is outside the range, so portValue()'s answer for unreadable input is refused here.
    return port >= 1 && port <= 65535;
}

bool EngineConfigWriter::isSubnet(const QString &subnet)
{
    const int slash = subnet.indexOf(QLatin1Char('/'));
    if (slash < 0 || !QUtils::isStrictIPv4(subnet.left(slash)))
        return false;
    // The helper daemon takes a prefix only in its plain decimal form: "08"
    // or "00" would be written here and then refused there, and the route
    // would silently never be set.
    const QString prefix = subnet.mid(slash + 1);
    if (prefix.isEmpty() || prefix.size() > 2 || (prefix.size() > 1 && prefix.at(0) == QLatin1Char('0')))
        return false;
    for (const QChar c : prefix)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return prefix.toInt() <= 32;
}

bool EngineConfigWriter::isPemPublicKey(const QString &key)
{
    // Lines must end in a plain line feed: a carriage return would stay on the BEGIN line and fail
    // the test for closing dashes. A second empty line at the end is not removed and fails as the
    // END line.
    QStringList lines = key.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // one final line feed
    if (lines.size() < 3)
        return false;
    const QString begin = lines.first();
    const QString end = lines.last();
    const QString beginMark = QStringLiteral("-----BEGIN ");
    const QString dashes = QStringLiteral("-----");
    // The marks take 11 and 5 characters, so a line of 16 or fewer has no label between them and
    // mid() would get a length of zero or less.
    if (!begin.startsWith(beginMark) || !begin.endsWith(dashes) || begin.size() <= beginMark.size() + dashes.size())
        return false;
    const QString label = begin.mid(beginMark.size(), begin.size() - beginMark.size() - dashes.size());
    // Testing only the ending admits "RSA PUBLIC KEY" as well as "PUBLIC KEY", while a private
    // key's label is refused.
    if (!label.endsWith(QLatin1String("PUBLIC KEY")))
        return false;
    for (const QChar c : label)
        if (!(c >= QLatin1Char('A') && c <= QLatin1Char('Z')) && c != QLatin1Char(' '))
            return false;
    if (end != QStringLiteral("-----END ") + label + dashes)
        return false;
    QByteArray body;
    // The first and last lines are the marks. Blank lines and header lines with a ':' fail as
    // base64, so nothing but key data can stand between them.
    for (int i = 1; i < lines.size() - 1; ++i) {
        if (!isBase64Line(lines.at(i)))
            return false;
        body += lines.at(i).toLatin1();
    }
    // Without the abort option the decoder would skip bad characters instead of reporting them.
    // The length test asks for complete padding: "QQ==" passes, "QQ" does not. The decoded bytes
    // are not parsed as a key.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(body, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded && !decoded.decoded.isEmpty() && body.size() % 4 == 0;
}

QString EngineConfigWriter::ownNodeName(const QString &userId, const QString &labelName)
{
    // The replacement runs over the joined text, so it changes the label too: "a.b@c" with label
    // "pc.1" gives "a_b_c_pc_1".
    QString name = userId + QLatin1Char('_') + labelName;
    for (QChar &c : name) {
        if (c == QLatin1Char('@') || c == QLatin1Char('.') || c == QLatin1Char('+'))
            c = QLatin1Char('_');
    }
    return name;
}

// For a checked IPv4 address the result consists of the prefix, digits and '_', so it meets the
// node-name rule without a further test.
QString EngineConfigWriter::relayNodeName(const QString &address)
{
    QString name = address;
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("ovr_") + name;
}

int EngineConfigWriter::choosePort(bool engineRunning, const PortInUse &portInUse)
{
    // No probe while the engine runs, since the port may then be held by the engine itself.
    if (engineRunning)
        return kFirstPort;
    for (int port = kFirstPort; port < kPortLimit; ++port)
        if (!portInUse || !portInUse(port))
            return port;
    return kPortLimit;
}

EngineConfigWriter::Result EngineConfigWriter::write(const Input &input, const PortInUse &portInUse)
{
    Result result;
    const QJsonObject &group = input.group;
    const QString nodeName = ownNodeName(input.userId, input.labelName);
    // A missing id, or one that is not a text, becomes an empty string, which isGroupId() refuses.
    const QString teamId = group.value(QStringLiteral("teamId")).toString();

    // The values every file depends on come first: with any of them refused
    // the old configuration is left alone rather than half replaced.
    if (!isNodeName(nodeName)) {
        QTLOG_ERROR(QStringLiteral("engine configuration not written: own node name \"%1\" is not of letters, "
                                   "digits, '_' and '-'")
                        .arg(shown(nodeName)));
        return result;
    }
    if (!isGroupId(teamId)) {
        QTLOG_ERROR(QStringLiteral("engine configuration not written: group id \"%1\" is not of letters, digits, "
                                   "'_' and '-'")
                        .arg(shown(teamId)));
        return result;
    }
    if (!QUtils::isStrictIPv4(input.myVip)) {
        QTLOG_ERROR(QStringLiteral("engine configuration not written: own virtual IP \"%1\" is not a dotted IPv4 "
                                   "address")
                        .arg(shown(input.myVip)));
        return result;
    }

    const QString dir = input.configDir;
    // Creates the configuration folder too, where zelq.conf and the scripts go. The hosts folder
    // is then emptied so that host files of an earlier group do not stay beside the new ones.
    QDir().mkpath(dir + QStringLiteral("/hosts"));
    QUtils::removeFolderContent(dir + QStringLiteral("/hosts"));

    // Relay host files: from the relay list, or from the group itself when
    // the list is empty.
    QList<RelaySource> sources;
    // The list replaces the group's own relay rather than adding to it. When every entry in it
    // fails the checks, there is no return to the group's relay, and zelq.conf is written without
    // a ConnectTo line.
    if (!input.relays.isEmpty()) {
        for (const QJsonValue &value : input.relays) {
            const QJsonObject relay = value.toObject();
            sources.append({relay.value(QStringLiteral("proxyIp")).toString(),
                            portValue(relay.value(QStringLiteral("proxyPort"))),
                            relay.value(QStringLiteral("pubKey")).toString()});
        }
    } else {
        sources.append({group.value(QStringLiteral("proxyIp")).toString(),
                        portValue(group.value(QStringLiteral("proxyPort"))),
                        group.value(QStringLiteral("pubKey")).toString()});
    }
    QString connectLines;
    for (const RelaySource &relay : qAsConst(sources)) {
        // The address is checked first because the two later warnings print it without shown(),
        // and the node name is derived from it.
        if (!QUtils::isStrictIPv4(relay.address)) {
            QTLOG_WARNING(
                QStringLiteral("relay skipped: address \"%1\" is not a dotted IPv4 address").arg(shown(relay.address)));
            continue;
        }
        if (!isPort(relay.port)) {
            QTLOG_WARNING(QStringLiteral("relay %1 skipped: its port is not from 1 to 65535").arg(relay.address));
            continue;
        }
        if (!isPemPublicKey(relay.pubKey)) {
            QTLOG_WARNING(QStringLiteral("relay %1 skipped: its public key is not a PEM block").arg(relay.address));
            continue;
        }
        const QString node = relayNodeName(relay.address);
        // Reached only after all three checks, so each ConnectTo line and each name in relayNames
        // belongs to a relay that was given a host file.
        QUtils::writeFile(hostFile(dir, node),
                          QStringLiteral("Address = %1 %2\n%3").arg(relay.address).arg(relay.port).arg(relay.pubKey));
        connectLines += QStringLiteral("ConnectTo = %1\n").arg(node);
        result.relayNames.append(node);
    }

    // Set after the refusals above, so a refused Result keeps port 0 and an empty name.
    result.port = choosePort(input.engineRunning, portInUse);
    result.nodeName = nodeName;

    const QString iface = QLatin1String(kInterface);
    // connectLines comes last and brings its own line feeds, so it can be empty without leaving a
    // gap.
    const QString conf = QStringLiteral("Name = ") + nodeName + QStringLiteral("\nInterface = ") + iface +
                         QStringLiteral("\nDeviceType = feth\nMode= switch\nLocalDiscovery = yes\nAddressFamily = "
                                        "ipv4\nZelq = ") +
                         teamId + QStringLiteral("\n") + connectLines;
    QUtils::writeFile(dir + QStringLiteral("/zelq.conf"), conf);
    QTLOG_INFO(QStringLiteral("zelq.conf:%1").arg(conf));

    // The file name and the Name line in zelq.conf both come from nodeName and must stay equal.
    QUtils::writeFile(hostFile(dir, nodeName), QStringLiteral("Subnet = ") + input.myVip + QStringLiteral("\nPort = ") +
                                                   QString::number(result.port));

    // The mask covers just the own address, so every other member needs a route of its own, added
    // below. Route lines start with a line feed instead of ending in one, so the script can end
    // without one.
    QString up = QStringLiteral("#!/bin/sh\nifconfig ") + iface + QLatin1Char(' ') + input.myVip +
                 QStringLiteral(" netmask 255.255.255.255\n") + QStringLiteral("ifconfig ") + iface +
                 QStringLiteral(" up\n");
    QString down = QStringLiteral("#!/bin/sh\n");

    result.memberCount = group.value(QStringLiteral("memberCount")).toInt();
    const QJsonArray members = group.value(QStringLiteral("members")).toArray();
    for (const QJsonValue &value : members) {
        const QJsonObject object = value.toObject();
        Member member;
        // Missing fields read as 0 or an empty text: no status means offline, and no memberType
        // means gateway.
        member.memberType = object.value(QStringLiteral("memberType")).toInt();
        member.ip = object.value(QStringLiteral("ip")).toString();
        member.status = object.value(QStringLiteral("status")).toInt();
        member.userId = object.value(QStringLiteral("userId")).toString();
        member.labelName = object.value(QStringLiteral("labelName")).toString();
        if (member.status > 0)
            result.onlineMembers.append(member);
        else
            result.offlineMembers.append(member);

        // Stricter than the list split above: a member with status 2 is listed as online but gets
        // no route.
        if (member.status != 1 || member.ip.isEmpty())
            continue;
        if (!QUtils::isStrictIPv4(member.ip)) {
            QTLOG_WARNING(QStringLiteral("member route skipped: address \"%1\" is not a dotted IPv4 address")
                              .arg(shown(member.ip)));
            continue;
        }
        const bool gateway = member.memberType == 0;
        // An ordinary member with the own virtual IP is this device and gets no route to itself; a
        // gateway gets one in any case. Each added route has its delete line in the same branch,
        // so the scripts stay in step.
        if (gateway || member.ip != input.myVip) {
            up += QStringLiteral("\nroute add -net ") + member.ip +
                  QStringLiteral(" -netmask 255.255.255.255 -interface ") + iface + QStringLiteral(" -iface -cloning");
            down += QStringLiteral("\nroute -nv delete -net ") + member.ip;
        }
        if (!gateway)
            continue;
        // Networks behind a gateway are routed through its address, so these lines must follow the
        // host route to that address in the up script.
        const QJsonArray lans = object.value(QStringLiteral("lan_info")).toArray();
        for (const QJsonValue &lanValue : lans) {
            const QString subnet = lanValue.toObject().value(QStringLiteral("lan_subnet")).toString();
            // Entries without a '/' are passed over silently, a missing lan_subnet among them;
            // only malformed subnets are logged.
            if (!subnet.contains(QLatin1Char('/')))
                continue;
            if (!isSubnet(subnet)) {
                QTLOG_WARNING(
                    QStringLiteral("member network skipped: \"%1\" is not an a.b.c.d/n subnet").arg(shown(subnet)));
                continue;
            }
            up += QStringLiteral("\nroute -nv add ") + subnet + QStringLiteral(" -gateway ") + member.ip;
            down += QStringLiteral("\nroute -nv delete -net ") + subnet + QStringLiteral("\n");
        }
    }

    QUtils::writeFile(dir + QStringLiteral("/zelq-up"), up);
    QUtils::writeFile(dir + QStringLiteral("/zelq-down"), down);
    result.written = true;
    return result;
}

int EngineConfigWriter::checkRouting(const QList<ROUTE_INFO> &routes, const QString &destination,
                                     const QString &gateway, int add, const QString &myVip, QStringList *commands,
                                     DiagnosisPlatform::Os os)
{
    const QStringList parts = destination.split(QLatin1Char('/'));
    const bool subnet = parts.size() >= 2;
    const QString key = subnet ? parts.first() : destination;

    int found = 0;
    for (const ROUTE_INFO &route : routes) {
        if (QString::fromUtf8(route.destination) == key) {
            found = 1;
            break;
        }
    }
    // Two cases go on: found with add 0, which deletes, and not found with add above 0, which
    // adds. The value returned is the state before the command, not after it.
    if (add < 0 || (found && add != 0) || (!found && add == 0))
        return found;

    // Only checked values enter a daemon command.
    if (subnet ? !isSubnet(destination) : !QUtils::isStrictIPv4(destination)) {
        QTLOG_ERROR(QStringLiteral("route check: destination \"%1\" is neither a dotted IPv4 address nor a subnet")
                        .arg(shown(destination)));
        return found;
    }
    // Host routes are set without a gateway, so an unusable one matters just for subnets.
    if (subnet && !CommandCheck::checkIPv4(gateway, QStringLiteral("a route's gateway")))
        return found;
    if (!subnet && destination == myVip)
        return found;

    const bool mac = os == DiagnosisPlatform::Os::MacOS;
    const QString iface = DiagnosisPlatform::engineInterface();
    QString command;
    if (found) {
        // Delete commands are put together here, while additions come from DiagnosisPlatform. A
        // change to the form of one has to be matched in the other, or a route could be added that
        // the delete does not fit.
        if (subnet)
            command = mac ? QStringLiteral("route -nv delete ") + destination + QStringLiteral(" -gateway ") + gateway
                          : QStringLiteral("ip route del %1 via %2 dev %3").arg(destination, gateway, iface);
        else
            command = mac ? QStringLiteral("route -nv delete -net ") + destination
                          : QStringLiteral("ip route del %1/32 dev %2").arg(destination, iface);
    } else {
        command = subnet ? DiagnosisPlatform::networkRouteCommand(destination, gateway, os)
                         : DiagnosisPlatform::hostRouteCommand(destination, os);
    }
    // With a null list the call is a plain lookup.
    if (commands)
        commands->append(command);
    return found;
}
