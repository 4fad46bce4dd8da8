#ifndef STANDIN_H
#define STANDIN_H

// Helpers shared by the stand-in engine and its tool: the files of the
// configuration folder and the shared test world. Not part of the product.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace StandIn {

// Reads a file that must hold one JSON object. A missing file gives an empty
// object and no error; unreadable or malformed text sets *error.
QJsonObject readJsonObject(const QString &path, QString *error = nullptr);

// The stand-in's own installation settings: standin.json beside the
// programs, in the form of sim.json (world relative to the programs' folder),
// plus "machine", the client id of the world's machine this engine stands
// for. The engine and its tool read them when the configuration folder holds
// no sim.json, so that a demo can name its world without putting a file the
// client does not write into the client's folders. A missing file gives an
// empty object.
QJsonObject installedSettings(QString *error = nullptr);

// Value of the first line of zelq.conf that begins with key, split at "=",
// second part trimmed: the same reading the client does.
QString confValue(const QString &confDir, const QString &key);

// The client id the client left in user_info.conf, or empty.
QString ownMac(const QString &confDir);

// The first "Subnet" value of hosts/<name>, or empty.
QString hostSubnet(const QString &confDir, const QString &name);

// Writes text through a temporary file and a rename, so that a reader never
// sees half a file. mode < 0 keeps the default permissions.
bool writeFileAtomic(const QString &path, const QByteArray &text, int mode = -1);

// Compact JSON without any literal blank: the control lines are split at
// blanks, so blanks inside strings travel as \u0020.
QByteArray compactJson(const QJsonArray &array);
QByteArray compactJson(const QJsonObject &object);

// A word that fits a blank-separated control line: no white space, never
// empty.
QString lineWord(const QString &text);

// The shared test world (tools/world/FORMAT.md), as the test cloud last
// wrote it.
class World
{
public:
    // Reads the world named by "world" in sim.json of the folder. Without one
    // the world is empty and valid.
    static World load(const QString &confDir, const QJsonObject &sim, QString *error = nullptr);

    bool isEmpty() const { return m_root.isEmpty(); }
    QJsonArray relays() const { return m_root.value(QStringLiteral("relays")).toArray(); }
    QJsonArray groups() const { return m_root.value(QStringLiteral("groups")).toArray(); }
    QJsonObject group(const QString &id) const;
    // The member of the group whose machine is mac, or an empty object.
    static QJsonObject member(const QJsonObject &group, const QString &mac);
    // Ids of the groups the machine is a member of, in world order.
    QStringList groupsOf(const QString &mac) const;
    // The machine's virtual address in the group, or in its first group
    // when groupId is empty.
    QString vipOf(const QString &mac, const QString &groupId = QString()) const;
    // The node name the world knows for the machine, or empty.
    QString labelOf(const QString &mac) const;

private:
    QJsonObject m_root;
};

} // namespace StandIn

#endif // STANDIN_H
