// zelqcli stand-in: only "init client" does something. It prepares the
// configuration folder the client reads (zelq.conf with Name and C2pkh, the
// own host file, the up script, zelq.connect) and must stay fast, because the
// client reads C2pkh again one second after starting it.

#include "standin.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>

static QString sanitizedName(const QString &text)
{
    QString name;
    for (const QChar c : text) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            c == QLatin1Char('_'))
            name += c;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            name += c.toLower();
        else if (c == QLatin1Char('-') || c == QLatin1Char('.'))
            name += QLatin1Char('_');
    }
    return name.left(40);
}

static quint32 fnv1a(const QByteArray &bytes)
{
    quint32 hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<quint8>(c);
        hash *= 16777619u;
    }
    return hash;
}

static QString newNodeName(const QString &mac, const QString &worldLabel)
{
    const QString label = sanitizedName(worldLabel);
    if (!label.isEmpty())
        return label;
    QString host = sanitizedName(QHostInfo::localHostName());
    if (host.isEmpty())
        host = QStringLiteral("node");
    const quint32 tag = mac.isEmpty() ? QRandomGenerator::system()->generate() : fnv1a(mac.toUtf8());
    return QStringLiteral("%1_%2").arg(host).arg(tag, 8, 16, QLatin1Char('0'));
}

// An address inside 10.255.0.0/16 that stays the same for a name, for
// machines the world does not know yet.
static QString fallbackVip(const QString &name)
{
    const quint32 hash = fnv1a(name.toUtf8());
    return QStringLiteral("10.255.%1.%2").arg((hash >> 8) & 0xff).arg(1 + (hash & 0xff) % 254);
}

static QByteArray linesWithout(const QString &path, const QStringList &keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray kept;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        bool drop = false;
        for (const QString &key : keys)
            drop = drop || line.startsWith(key.toUtf8());
        if (!drop)
            kept += line + '\n';
    }
    return kept;
}

// This line marks an up script the stand-in wrote, which it may write
// again; any other script in the folder is someone else's and stays.
static const char upScriptMark[] = "# Stand-in up script: records each run so that tests can see it ran.\n";

// The up script a real group's engine leaves: the interface up with the
// machine's address in each of its groups, a host route to every other
// member online, and each other online gateway's networks through it (the
// forms the client turns into its daemon lines). A machine the world does
// not know gets only the trace of each run.
static QByteArray upScript(const StandIn::World &world, const QString &mac)
{
    QByteArray up = QByteArray("#!/bin/sh\n") + upScriptMark;
    QByteArray addresses;
    QByteArray routes;
    for (const QString &id : world.groupsOf(mac)) {
        const QJsonObject group = world.group(id);
        const QString own = StandIn::World::member(group, mac).value(QStringLiteral("ip")).toString();
        if (!own.isEmpty())
            addresses += "ip addr add " + own.toUtf8() + "/32 dev feth0\n";
        for (const QJsonValue &value : group.value(QStringLiteral("members")).toArray()) {
            const QJsonObject m = value.toObject();
            const QString ip = m.value(QStringLiteral("ip")).toString();
            if (m.value(QStringLiteral("mac")).toString() == mac || ip.isEmpty() ||
                m.value(QStringLiteral("status")).toInt() != 1)
                continue;
            routes += "ip route add " + ip.toUtf8() + "/32 dev feth0\n";
            if (m.value(QStringLiteral("memberType")).toInt() != 0)
                continue;
            for (const QJsonValue &lan : m.value(QStringLiteral("lan_info")).toArray()) {
                const QString subnet = lan.toObject().value(QStringLiteral("lan_subnet")).toString();
                if (subnet.contains(QLatin1Char('/')))
                    routes += "ip route add " + subnet.toUtf8() + " via " + ip.toUtf8() + " dev feth0\n";
            }
        }
    }
    if (!addresses.isEmpty())
        up += "ip link set feth0 up\n" + addresses + routes;
    return up + "date '+%Y-%m-%dT%H:%M:%S' >> \"$(dirname \"$0\")/zelq-up.ran\"\n";
}

static int initClient(const QString &dataDir)
{
    const QString conf = QDir(dataDir).filePath(QStringLiteral("zelq"));
    if (!QDir().mkpath(conf + QStringLiteral("/hosts"))) {
        std::fprintf(stderr, "zelqcli: cannot create %s\n", qPrintable(conf));
        return 1;
    }
    QString error;
    // The knobs lie in the engine's folder; where that is the daemon's
    // (root's) folder, a test names them for the tool it cannot reach.
    // Without either, the stand-in's own installation settings name them.
    QString simPath = conf + QStringLiteral("/sim.json");
    const QString named = qEnvironmentVariable("ZELQ_STANDIN_SIM");
    if (!QFileInfo::exists(simPath) && !named.isEmpty() && QFileInfo::exists(named))
        simPath = named;
    const QJsonObject sim =
        QFileInfo::exists(simPath) ? StandIn::readJsonObject(simPath, &error) : StandIn::installedSettings(&error);
    const StandIn::World world = StandIn::World::load(conf, sim, &error);
    if (!error.isEmpty())
        std::fprintf(stderr, "zelqcli: %s\n", qPrintable(error));
    // The client names its machine in the account file at sign-in; before
    // that the installation's machine stands for it.
    QString mac = StandIn::ownMac(conf);
    if (mac.isEmpty())
        mac = sim.value(QStringLiteral("machine")).toString();

    QString name = sanitizedName(StandIn::confValue(conf, QStringLiteral("Name")));
    if (name.isEmpty())
        name = newNodeName(mac, world.labelOf(mac));

    // The key address follows the current public key, because the client
    // regenerates the keys and runs init again.
    QFile pub(conf + QStringLiteral("/rsa_key.pub"));
    const QByteArray keyText =
        pub.open(QIODevice::ReadOnly) ? pub.readAll() : QByteArray("zelq-node-without-key:") + name.toUtf8();
    const QByteArray c2pkh = QCryptographicHash::hash(keyText, QCryptographicHash::Sha1).toHex();

    const QString confPath = conf + QStringLiteral("/zelq.conf");
    const QByteArray confText = "Name = " + name.toUtf8() + "\nC2pkh = " + c2pkh + "\n" +
                                linesWithout(confPath, {QStringLiteral("Name"), QStringLiteral("C2pkh")});
    if (!StandIn::writeFileAtomic(confPath, confText)) {
        std::fprintf(stderr, "zelqcli: cannot write %s\n", qPrintable(confPath));
        return 1;
    }

    const QString hostPath = conf + QStringLiteral("/hosts/") + name;
    QString vip = world.vipOf(mac);
    if (vip.isEmpty())
        vip = StandIn::hostSubnet(conf, name);
    if (vip.isEmpty())
        vip = fallbackVip(name);
    const QByteArray hostText = "Subnet = " + vip.toUtf8() + "\n" + linesWithout(hostPath, {QStringLiteral("Subnet")});
    QFile currentHost(hostPath);
    if (!currentHost.open(QIODevice::ReadOnly) || currentHost.readAll() != hostText) {
        if (!StandIn::writeFileAtomic(hostPath, hostText)) {
            std::fprintf(stderr, "zelqcli: cannot write %s\n", qPrintable(hostPath));
            return 1;
        }
    }

    const QString upPath = conf + QStringLiteral("/zelq-up");
    QFile currentUp(upPath);
    const bool ours = !currentUp.exists() || (currentUp.open(QIODevice::ReadOnly) &&
                                              currentUp.readAll().contains(QByteArray("\n") + upScriptMark));
    const QByteArray upText = upScript(world, mac);
    currentUp.close();
    if (ours && !(currentUp.open(QIODevice::ReadOnly) && currentUp.readAll() == upText))
        StandIn::writeFileAtomic(upPath, upText, 0755);
    const QString connectPath = conf + QStringLiteral("/zelq.connect");
    if (!QFileInfo::exists(connectPath))
        StandIn::writeFileAtomic(connectPath, QByteArray());
    return 0;
}

static void usage()
{
    std::printf("zelqcli (stand-in) - configuration tool of the stand-in engine\n"
                "usage: zelqcli -d DATA_DIR init client\n"
                "       the configuration lives in DATA_DIR/zelq\n");
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString dataDir;
    QStringList words;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("-d") && i + 1 < args.size())
            dataDir = args.at(++i);
        else
            words << args.at(i);
    }
    if (!dataDir.isEmpty() && words == QStringList{QStringLiteral("init"), QStringLiteral("client")})
        return initClient(dataDir);
    usage();
    return 0;
}
