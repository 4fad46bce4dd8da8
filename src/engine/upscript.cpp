/*
 * Turns the text of an up script into command lines for the helper daemon. daemonLinesOfFile()
 * reads the file up to a size limit and passes its text to daemonLines(), which splits it into
 * lines and words and gives each candidate to translate(). That function matches the words against
 * a fixed set of forms and builds a new command from the checked values, so no script line is
 * passed on as it was written. An empty string from translate() means "no known form" and leads to
 * a logged skip.
 */
#include "engine/upscript.h"

#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "engine/engineconfigwriter.h"

#include <QFile>

namespace UpScript {

namespace {

const qint64 kMaxScriptBytes = 256 * 1024;
const char kHostMask[] = "255.255.255.255";

bool isHost32(const QString &text)
{
    return text.endsWith(QLatin1String("/32")) && QUtils::isStrictIPv4(text.chopped(3));
}

QString addressLine(const QString &address, DiagnosisPlatform::Os os)
{
    const QString iface = DiagnosisPlatform::engineInterface();
    if (os == DiagnosisPlatform::Os::MacOS)
        return QStringLiteral("ifconfig %1 %2 netmask %3").arg(iface, address, QLatin1String(kHostMask));
    // With "replace", an address the interface already has is no error, so the line can run again.
    return QStringLiteral("ip addr replace %1/32 dev %2").arg(address, iface);
}

QString upLine(DiagnosisPlatform::Os os)
{
    const QString iface = DiagnosisPlatform::engineInterface();
    if (os == DiagnosisPlatform::Os::MacOS)
        return QStringLiteral("ifconfig %1 up").arg(iface);
    return QStringLiteral("ip link set %1 up").arg(iface);
}

// One script line in either system's form, as this system's daemon line;
// empty when it is none of the forms.
QString translate(const QStringList &w, DiagnosisPlatform::Os os)
{
    // Each form below fixes the number of words as well as their places. An extra word at the end
    // therefore makes a line fail, and the size test has to come first because at() needs a valid
    // index.
    const QString iface = DiagnosisPlatform::engineInterface();
    // route add -net A -netmask 255.255.255.255 -interface feth0 -iface -cloning
    if (w.size() == 10 && w.at(0) == QLatin1String("route") && w.at(1) == QLatin1String("add") &&
        w.at(2) == QLatin1String("-net") && QUtils::isStrictIPv4(w.at(3)) && w.at(4) == QLatin1String("-netmask") &&
        w.at(5) == QLatin1String(kHostMask) && w.at(6) == QLatin1String("-interface") && w.at(7) == iface &&
        w.at(8) == QLatin1String("-iface") && w.at(9) == QLatin1String("-cloning"))
        return DiagnosisPlatform::hostRouteCommand(w.at(3), os);
    // route -nv add S -gateway A
    if (w.size() == 6 && w.at(0) == QLatin1String("route") && w.at(1) == QLatin1String("-nv") &&
        w.at(2) == QLatin1String("add") && EngineConfigWriter::isSubnet(w.at(3)) &&
        w.at(4) == QLatin1String("-gateway") && QUtils::isStrictIPv4(w.at(5)))
        return DiagnosisPlatform::networkRouteCommand(w.at(3), w.at(5), os);
    // ifconfig feth0 A netmask 255.255.255.255, ifconfig feth0 up
    if (w.size() == 5 && w.at(0) == QLatin1String("ifconfig") && w.at(1) == iface && QUtils::isStrictIPv4(w.at(2)) &&
        w.at(3) == QLatin1String("netmask") && w.at(4) == QLatin1String(kHostMask))
        return addressLine(w.at(2), os);
    if (w.size() == 3 && w.at(0) == QLatin1String("ifconfig") && w.at(1) == iface && w.at(2) == QLatin1String("up"))
        return upLine(os);
    // From here on only the "ip" forms are left; the size tests below rely on the order of their
    // conditions too.
    if (w.isEmpty() || w.at(0) != QLatin1String("ip"))
        return QString();
    // ip route add|replace A/32 dev feth0, ip route add|replace S via A dev feth0
    if (w.size() >= 6 && w.at(1) == QLatin1String("route") &&
        (w.at(2) == QLatin1String("add") || w.at(2) == QLatin1String("replace"))) {
        if (w.size() == 6 && isHost32(w.at(3)) && w.at(4) == QLatin1String("dev") && w.at(5) == iface)
            return DiagnosisPlatform::hostRouteCommand(w.at(3).chopped(3), os);
        if (w.size() == 8 && EngineConfigWriter::isSubnet(w.at(3)) && w.at(4) == QLatin1String("via") &&
            QUtils::isStrictIPv4(w.at(5)) && w.at(6) == QLatin1String("dev") && w.at(7) == iface)
            return DiagnosisPlatform::networkRouteCommand(w.at(3), w.at(5), os);
    }
    // ip addr add|replace A/32 dev feth0, ip link set feth0 up
    if (w.size() == 6 && w.at(1) == QLatin1String("addr") &&
        (w.at(2) == QLatin1String("add") || w.at(2) == QLatin1String("replace")) && isHost32(w.at(3)) &&
        w.at(4) == QLatin1String("dev") && w.at(5) == iface)
        return addressLine(w.at(3).chopped(3), os);
    if (w.size() == 5 && w.at(1) == QLatin1String("link") && w.at(2) == QLatin1String("set") && w.at(3) == iface &&
        w.at(4) == QLatin1String("up"))
        return upLine(os);
    return QString();
}

} // namespace

QStringList daemonLines(const QString &script, DiagnosisPlatform::Os os)
{
    QStringList lines;
    int skipped = 0;
    for (const QString &raw : script.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // simplified() turns tabs and runs of blanks into single blanks, so the split yields no
        // empty words that would shift the positions translate() tests.
        const QString daemonLine = translate(line.simplified().split(QLatin1Char(' ')), os);
        if (daemonLine.isEmpty()) {
            ++skipped;
            QTLOG_WARNING(
                QStringLiteral("up script line left out, it is no interface or route line: %1").arg(line.left(200)));
        } else if (!lines.contains(daemonLine)) {
            // Duplicates are found after translation, so "ifconfig feth0 up" and "ip link set
            // feth0 up" give one line. The first keeps its place, the script's order is kept, and
            // a repeat does not count as left out.
            lines << daemonLine;
        }
    }
    if (skipped)
        QTLOG_INFO(QStringLiteral("up script: %1 lines sent, %2 left out").arg(lines.size()).arg(skipped));
    return lines;
}

QStringList daemonLinesOfFile(const QString &path, DiagnosisPlatform::Os os)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QTLOG_WARNING(QStringLiteral("up script [%1] not read: %2").arg(path, file.errorString()));
        return {};
    }
    // One byte more than the limit is enough to tell: 262144 bytes are accepted, 262145 are
    // refused, and a huge file is never read whole.
    const QByteArray text = file.read(kMaxScriptBytes + 1);
    if (text.size() > kMaxScriptBytes) {
        QTLOG_ERROR(QStringLiteral("up script [%1] is larger than %2 bytes; none of it is sent")
                        .arg(path)
                        .arg(kMaxScriptBytes));
        return {};
    }
    return daemonLines(QString::fromUtf8(text), os);
}

} // namespace UpScript
