/*
 * Reads and writes the configuration folder's files and answers queries about a shared test world
 * held as JSON. Lookups build on two readers: readJsonObject for whole JSON files and firstValue
 * for "key = value" text files. World::load keeps the parsed root, and the World queries walk its
 * groups in file order, going through member() to find a machine. Absent data comes back as an
 * empty object or string, so callers test for emptiness. The text helpers at the end of the
 * writing half shape strings for a protocol split at blanks.
 */
#include "standin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTextStream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StandIn {

QJsonObject readJsonObject(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.exists())
        return QJsonObject();
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return QJsonObject();
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A top-level array parses without an error, so the object test is needed besides the error
    // code.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1 is no JSON object: %2").arg(path, parseError.errorString());
        return QJsonObject();
    }
    return doc.object();
}

static QString firstValue(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.startsWith(key))
            continue;
        const QStringList parts = line.split(QLatin1Char('='));
        return parts.size() < 2 ? QString() : parts.at(1).trimmed();
    }
    return QString();
}

QString confValue(const QString &confDir, const QString &key)
{
    return firstValue(confDir + QStringLiteral("/zelq.conf"), key);
}

QJsonObject installedSettings(QString *error)
{
    const QString dir = QCoreApplication::applicationDirPath();
    QJsonObject settings = readJsonObject(dir + QStringLiteral("/standin.json"), error);
    const QString world = settings.value(QStringLiteral("world")).toString();
    // Made absolute here because World::load resolves a relative name against the configuration
    // folder, not the programs' folder.
    if (!world.isEmpty() && !QFileInfo(world).isAbsolute())
        settings.insert(QStringLiteral("world"), QDir(dir).filePath(world));
    return settings;
}

QString ownMac(const QString &confDir)
{
    return readJsonObject(confDir + QStringLiteral("/user_info.conf")).value(QStringLiteral("mac")).toString();
}

QString hostSubnet(const QString &confDir, const QString &name)
{
    // The name becomes one path component below hosts/, so a slash or a leading dot, as in "../x",
    // is answered like a missing file.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return QString();
    return firstValue(confDir + QStringLiteral("/hosts/") + name, QStringLiteral("Subnet"));
}

bool writeFileAtomic(const QString &path, const QByteArray &text, int mode)
{
    // The temporary file lies beside the target because rename() replaces a file atomically only
    // within one file system. The process id in its name keeps two writing processes apart.
    const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".tmp-%1").arg(::getpid()));
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode < 0 ? 0666 : mode);
    if (fd < 0)
        return false;
    // The mode given to open() is reduced by the umask; a pid file must end
    // up exactly owner-only whatever the umask says.
    bool ok = mode < 0 || ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    qint64 done = 0;
    // write() may take fewer bytes than offered, so each round continues at the first byte not yet
    // written.
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n < 0) {
            ok = false;
            break;
        }
        done += n;
    }
    // close() stands first in the expression so that the descriptor is closed even after a failed
    // write. Its own failure counts too, since some write errors surface only here.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tmp.constData(), QFile::encodeName(path).constData()) == 0;
    // On failure the target keeps its previous content and just the temporary file goes.
    if (!ok)
        ::unlink(tmp.constData());
    return ok;
}

static QByteArray withoutBlanks(QByteArray json)
{
    // Compact JSON has blanks only inside strings, where \u0020 means the same.
    return json.replace(' ', "\\u0020");
}

QByteArray compactJson(const QJsonArray &array)
{
    return withoutBlanks(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QByteArray compactJson(const QJsonObject &object)
{
    return withoutBlanks(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A run of white space becomes one underscore: "a  b" gives "a_b". Empty text gives "-", so the
// word still holds its place in the line.
QString lineWord(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString word = text;
    word.replace(space, QStringLiteral("_"));
    return word.isEmpty() ? QStringLiteral("-") : word;
}

World World::load(const QString &confDir, const QJsonObject &sim, QString *error)
{
    World world;
    const QString name = sim.value(QStringLiteral("world")).toString();
    if (name.isEmpty())
        return world;
    const QString path = QFileInfo(name).isAbsolute() ? name : QDir(confDir).filePath(name);
    world.m_root = readJsonObject(path, error);
    return world;
}

QJsonObject World::group(const QString &id) const
{
    for (const QJsonValue &value : groups()) {
        const QJsonObject group = value.toObject();
        // Without the empty-id test, a group lacking an "id" would match an empty request, since
        // both read as "".
        if (!id.isEmpty() && group.value(QStringLiteral("id")).toString() == id)
            return group;
    }
    return QJsonObject();
}

QJsonObject World::member(const QJsonObject &group, const QString &mac)
{
    if (mac.isEmpty())
        return QJsonObject();
    for (const QJsonValue &value : group.value(QStringLiteral("members")).toArray()) {
        const QJsonObject member = value.toObject();
        if (member.value(QStringLiteral("mac")).toString() == mac)
            return member;
    }
    return QJsonObject();
}

QStringList World::groupsOf(const QString &mac) const
{
    QStringList ids;
    for (const QJsonValue &value : groups()) {
        const QJsonObject group = value.toObject();
        if (!member(group, mac).isEmpty())
            ids << group.value(QStringLiteral("id")).toString();
    }
    return ids;
}

QString World::vipOf(const QString &mac, const QString &groupId) const
{
    // A named group is final: no other group is tried. Without a name, memberships that carry no
    // address are passed over until one has it.
    if (!groupId.isEmpty())
        return member(group(groupId), mac).value(QStringLiteral("ip")).toString();
    for (const QJsonValue &value : groups()) {
        const QString ip = member(value.toObject(), mac).value(QStringLiteral("ip")).toString();
        if (!ip.isEmpty())
            return ip;
    }
    return QString();
}

QString World::labelOf(const QString &mac) const
{
    for (const QJsonValue &value : groups()) {
        const QString label = member(value.toObject(), mac).value(QStringLiteral("labelName")).toString();
        if (!label.isEmpty())
            return label;
    }
    return QString();
}

} // namespace StandIn
