/*
 * Answers questions about the host (machine identity, routes, processes, interfaces, the file
 * creation mask, the owner of a loopback connection) and opens files with the desktop's handler.
 * Many probes have two halves: one fetches text from /proc or a command, the other parses whatever
 * text it is given. On Linux the machine id and the route table are first rendered in the macOS
 * layout, so one parser serves both systems. Probe paths, program folder and file opener are
 * shared settings, read and written under mutexes. Commands whose output is parsed go through
 * runProcess, which bounds the wait.
 */
#include "core/platform.h"

#include "core/simpleqtlogger.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <net/if.h>

#ifdef Q_OS_LINUX
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Linux route flags of /proc/net/route (linux/route.h).
constexpr unsigned kRtfUp = 0x0001;
constexpr unsigned kRtfGateway = 0x0002;
constexpr unsigned kRtfHost = 0x0004;
constexpr unsigned kRtfDynamic = 0x0010;
constexpr unsigned kRtfModified = 0x0020;
constexpr unsigned kRtfReject = 0x0200;

// Guards the probe paths and gExtraSocketTables below. An empty path stands for the system's own
// location.
QMutex gProbeMutex;
QString gMachineIdPath;
QString gProcNetRoutePath;
QString gProcRoot;
// Socket tables read before the system's own, for benchmarks that need a
// large table; none by default.
QStringList gExtraSocketTables;

// The setting comes in by reference so that it is read only after the lock is taken. A by-value
// parameter would be copied by the caller, outside the lock, while setProbePath may be writing it.
QString probePath(const QString &configured, const char *systemPath)
{
    QMutexLocker lock(&gProbeMutex);
    return configured.isEmpty() ? QString::fromLatin1(systemPath) : configured;
}

void setProbePath(QString &configured, const QString &path)
{
    QMutexLocker lock(&gProbeMutex);
    configured = path;
}

// Reads a whole file with plain read(2): files under /proc report a size of
// 0, so anything that trusts the size reads nothing.
QByteArray readWhole(const QString &path, bool *ok = nullptr)
{
    // The result is empty when the file cannot be opened. A read error ends the loop and returns
    // what was read so far, so *ok tells only whether the open succeeded.
    QByteArray data;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (ok)
        *ok = fd >= 0;
    if (fd < 0)
        return data;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            data.append(chunk, int(n));
            continue;
        }
        // A signal can interrupt read before it delivers anything. That is no end of file, so the
        // read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(fd);
    return data;
}

// Target of a symbolic link, however long; empty when it cannot be read.
QByteArray readLink(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = ::readlink(native.constData(), buf.data(), buf.size());
        if (n < 0)
            return QByteArray();
        // readlink cuts a long target without an error and adds no terminator, so a completely
        // filled buffer may hold only part of it. Only a result shorter than the buffer is
        // accepted: a target of exactly 256 bytes is read again with 512.
        if (size_t(n) < buf.size())
            return QByteArray(buf.data(), int(n));
        buf.resize(buf.size() * 2);
    }
}

// The part after the last slash: "/usr/bin/ps" gives "ps", a path without a slash is returned
// whole, and one that ends in a slash gives an empty name.
QByteArray baseName(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

bool isZombie(const QString &pidDir)
{
    // "pid (comm) S ...": the state follows the last ')', since comm may
    // itself hold parentheses and blanks.
    const QByteArray stat = readWhole(pidDir + QStringLiteral("/stat"));
    const int close = stat.lastIndexOf(')');
    // The state letter stands two places after the parenthesis. In "12 (a) b) Z 1" the last ')' is
    // at index 8 and the 'Z' at 10. A text too short for that, such as the empty one of a process
    // that has just ended, does not count as a zombie.
    if (close < 0 || close + 2 >= stat.size())
        return false;
    return stat.at(close + 2) == 'Z';
}

// Whether the real and the effective user of the process of pidDir are both
// root, from its status file (which anyone may read, and which a process
// cannot make say other than what the kernel holds).
bool runsAsRoot(const QString &pidDir)
{
    const QByteArray status = readWhole(pidDir + QStringLiteral("/status"));
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The line holds the real, effective, saved and file system user ids in that order,
        // separated by tabs, which simplified() turns into single blanks. Only the first two are
        // compared.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        return ids.size() >= 2 && ids.at(0) == "0" && ids.at(1) == "0";
    }
    return false;
}

// Whether the process of pidDir is root's and runs exactly the file
// folder/name (a file replaced on disk while it runs, as an engine update
// does, included). Only a client running as root may read the executable of
// root's processes; for any other client the command line of a process that
// runs as root in every respect stands for it, since only root can start
// one and choose what it says. The name any other process gives itself
// (argv[0], comm) is no proof of anything.
bool processMatches(const QString &pidDir, const QByteArray &folder, const QByteArray &name)
{
    struct stat st;
    // The owner of the process's folder is checked first, which settles the processes of other
    // users before any link or file in it is read. A process that has already ended fails here
    // too.
    if (::stat(QFile::encodeName(pidDir).constData(), &st) != 0 || st.st_uid != 0)
        return false;
    const QByteArray wanted = folder + '/' + name;
    QByteArray exe = readLink(pidDir + QStringLiteral("/exe"));
    // The kernel appends this 10-character suffix to the link's target once the running file has
    // been unlinked. It is cut so that the rest can be compared with the wanted path.
    if (exe.endsWith(" (deleted)"))
        exe.chop(10);
    if (!exe.isEmpty())
        return exe == wanted;
    // errno still holds readlink's failure here, so no call that could change it may be put in
    // between. Only a denied read leads on to the command line; any other failure, such as a
    // process that has gone, means no match.
    if (errno != EACCES && errno != EPERM)
        return false;
    if (!runsAsRoot(pidDir))
        return false;
    const QByteArray cmdline = readWhole(pidDir + QStringLiteral("/cmdline"));
    // Arguments in cmdline are separated by null bytes, so the text up to the first one is
    // argv[0]: "/opt/a/engine\0-d\0" gives "/opt/a/engine". It has to equal the full path, not
    // just the name.
    const int end = cmdline.indexOf('\0');
    return (end < 0 ? cmdline : cmdline.left(end)) == wanted;
}

// Walks the numeric folders under procRoot() and keeps the processes that run folder/name. The ids
// come in the order of the directory listing, and a process that ends during the walk simply fails
// to match.
QList<qint64> procProcessIds(const QString &folder, const QString &name)
{
    QList<qint64> pids;
    const QByteArray wanted = QFile::encodeName(name);
    QByteArray dir = QFile::encodeName(folder);
    // processMatches joins folder and name with a slash and compares whole paths, so "/opt/app//"
    // has to become "/opt/app". A lone "/" is left as it is.
    while (dir.size() > 1 && dir.endsWith('/'))
        dir.chop(1);
    const QString root = Platform::procRoot();
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        // /proc also holds folders that are no processes, such as "net" or "sys". Their names do
        // not convert to a number and are skipped.
        const uint pid = entry.toUInt(&numeric);
        if (!numeric || pid == 0)
            continue;
        const QString pidDir = root + QLatin1Char('/') + entry;
        if (processMatches(pidDir, dir, wanted) && !isZombie(pidDir))
            pids << qint64(pid);
    }
    return pids;
}

// Looks for the word in the whole command line of every other process, whoever owns it. Unlike
// procProcessIds it checks neither the user nor the executable, so a hit tells only that the word
// is there.
bool procProcessWithWord(const QByteArray &word)
{
    const QString root = Platform::procRoot();
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toUInt(&numeric);
        // This program's own arguments may contain the word, and without this test it would find
        // itself.
        if (!numeric || entry == self)
            continue;
        const QString pidDir = root + QLatin1Char('/') + entry;
        QByteArray cmdline = readWhole(pidDir + QStringLiteral("/cmdline"));
        // Null bytes become blanks so that the arguments read as one line with a blank between
        // neighbours.
        cmdline.replace('\0', ' ');
        if (Platform::lineHasWord(cmdline, word) && !isZombie(pidDir))
            return true;
    }
    return false;
}

// The counterpart of procProcessWithWord that reads the list from ps. The equals signs after the
// column names suppress the header, so each line is a process id, a blank and the command line.
[[maybe_unused]] bool psProcessWithWord(const QByteArray &word)
{
    const QByteArray out = Platform::runCommand(QStringLiteral("/bin/ps"),
                                                {QStringLiteral("-axo"), QStringLiteral("pid=,command=")}, 30000);
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QByteArray &line : out.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const int blank = trimmed.indexOf(' ');
        // Lines without a blank after the id have no command to search. The line with this
        // program's own id is left out, as its arguments may hold the word.
        if (blank <= 0 || trimmed.left(blank) == self)
            continue;
        if (Platform::lineHasWord(trimmed.mid(blank + 1), word))
            return true;
    }
    return false;
}

// Guards gFileOpener, which replaces the desktop's opener in openFile while it is set.
QMutex gOpenerMutex;
Platform::FileOpener gFileOpener;

// Asks ps for the effective user, the real user and the program path along with the id, in the
// column order psOutputProcessIds expects. Changing one of the two means changing the other.
[[maybe_unused]] QList<qint64> psProcessIds(const QString &folder, const QString &name)
{
    return Platform::psOutputProcessIds(
        Platform::runCommand(QStringLiteral("/bin/ps"),
                             {QStringLiteral("-axo"), QStringLiteral("pid=,uid=,ruid=,comm=")}, 30000),
        folder, name);
}

// Guards gProgramFolder, where an empty value means the folder of the running executable.
QMutex gProgramFolderMutex;
QString gProgramFolder;

[[maybe_unused]] QByteArray ioregUuidText()
{
    return Platform::runCommand(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("ioreg -rd1 -c IOPlatformExpertDevice | grep IOPlatformUUID")}, 30000);
}

[[maybe_unused]] QByteArray netstatRouteText()
{
    return Platform::runCommand(QStringLiteral("netstat"), {QStringLiteral("-nr")}, 30000);
}

// A network-order address as the kernel prints it in /proc/net/route: the
// 32-bit value in host byte order, so its bytes in memory are the address.
bool parseProcAddress(const QByteArray &hex, quint32 &networkValue, QByteArray &dotted)
{
    bool ok = false;
    const quint32 v = hex.toUInt(&ok, 16);
    // Exactly eight digits are required, since toUInt would also accept a shorter field.
    if (!ok || hex.size() != 8)
        return false;
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    networkValue = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    dotted = QByteArray::number(b[0]) + '.' + QByteArray::number(b[1]) + '.' + QByteArray::number(b[2]) + '.' +
             QByteArray::number(b[3]);
    return true;
}

// Counts the leading one bits: 0xFFFFFF00 gives 24 and 0 gives 0. Counting stops at the first zero
// bit, so later ones in a mask with gaps are ignored. The test of n comes first because shifting a
// 32-bit value by 32 is undefined.
int prefixLength(quint32 mask)
{
    int n = 0;
    while (n < 32 && (mask & (0x80000000u >> n)))
        ++n;
    return n;
}

// Text that fills or exceeds its column still gets one blank. Otherwise it would run into the next
// column, and parseRouteTable, which splits at blanks, would see a single token.
QByteArray padded(const QByteArray &text, int width)
{
    return text.size() >= width ? text + ' ' : text.leftJustified(width, ' ');
}

// Accepts an optional sign followed by at least one digit, so "-" alone and the empty text are
// refused. There is no limit on the length, as the value itself is never converted.
bool isDecimal(const QByteArray &token)
{
    int i = (token.startsWith('-') || token.startsWith('+')) ? 1 : 0;
    if (i >= token.size())
        return false;
    for (; i < token.size(); ++i)
        if (token.at(i) < '0' || token.at(i) > '9')
            return false;
    return true;
}

} // namespace

QString Platform::userDataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zelqnet");
}

// Both branches give a line of the same shape, so parseMachineUuid needs to know only one format.
// On Linux the text is empty when the id file cannot be read or does not hold a valid id.
QByteArray Platform::machineUuidText()
{
#ifdef Q_OS_MACOS
    return ioregUuidText();
#else
    return renderMachineUuidLine(readWhole(machineIdPath()));
#endif
}

QString Platform::parseMachineUuid(const QByteArray &output)
{
    // Anything after a null byte is ignored. The quotes are then removed and the text between the
    // first and the second equals sign is the result, so a line of the form "IOPlatformUUID" = "X"
    // gives X. Without a value the result is null.
    const int nul = output.indexOf('\0');
    QString text = QString::fromUtf8(nul < 0 ? output : output.left(nul));
    text.remove(QLatin1Char('"'));
    text = text.simplified();
    const QStringList parts = text.split(QLatin1Char('='), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return QString();
    return parts.at(1).trimmed();
}

// Writes a machine id in the form of ioreg's output. The 32 hexadecimal digits are trimmed, put in
// upper case and grouped as 8-4-4-4-12. Any other length or character gives an empty text, from
// which parseMachineUuid then gets no value.
QByteArray Platform::renderMachineUuidLine(const QByteArray &machineId)
{
    const QByteArray id = machineId.trimmed().toUpper();
    if (id.size() != 32)
        return QByteArray();
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return QByteArray();
    const QByteArray uuid =
        id.mid(0, 8) + '-' + id.mid(8, 4) + '-' + id.mid(12, 4) + '-' + id.mid(16, 4) + '-' + id.mid(20, 12);
    return QByteArrayLiteral("    \"IOPlatformUUID\" = \"") + uuid + "\"\n";
}

QByteArray Platform::routeTableText()
{
#ifdef Q_OS_MACOS
    return netstatRouteText();
#else
    return renderRouteTable(readWhole(procNetRoutePath()));
#endif
}

// Extracts the IPv4 routes of the interface feth0 from text in the layout of netstat -nr. Rows of
// other interfaces are dropped, and an empty list can mean either no such route or a text without
// the expected sections.
QList<ROUTE_INFO> Platform::parseRouteTable(const QByteArray &text)
{
    QList<ROUTE_INFO> routes;
    if (text.isEmpty())
        return routes;

    int start = text.indexOf("Internet:\n");
    // The search begins at the IPv4 title, so an Internet6 title above it is not mistaken for the
    // end. The two line breaks are part of the marker, which keeps the blank line between the
    // sections out of the rows.
    int end = text.indexOf("\n\nInternet6:", start < 0 ? 0 : start);
    if (start < 0 && end < 0)
        return routes;
    // With only the IPv6 title found, everything before it is taken as the IPv4 section. With only
    // the IPv4 title found, the section runs to the end of the text.
    if (start < 0)
        start = 0;
    const QByteArray section = end < 0 ? text.mid(start) : text.mid(start, end - start);

    const QList<QByteArray> lines = section.split('\n');
    if (lines.size() <= 2)
        return routes;
    // The first two lines are the section's title and the column header.
    for (int i = 2; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        QTLOG_DEBUG(QString::fromUtf8(line));
        if (!line.contains("feth0"))
            continue;

        // Columns: destination, gateway, flags, references, use, interface.
        // Reading stops at the first column that does not fit, as in the
        // five-column layout where the interface stands in the fourth.
        const QByteArray simple = line.simplified();
        const QList<QByteArray> tokens = simple.isEmpty() ? QList<QByteArray>() : simple.split(' ');
        const QByteArray dest = tokens.value(0);
        const QByteArray gateway = tokens.value(1);
        QByteArray netif;
        // In "10.1/16 link#5 U 3 0 feth0" the tokens 3 and 4 are decimal, so token 5 is the
        // interface. A row that does not fit keeps an empty interface but is still returned.
        if (tokens.size() >= 6 && isDecimal(tokens.at(3)) && isDecimal(tokens.at(4)))
            netif = tokens.at(5);

        ROUTE_INFO route;
        const QList<QByteArray> destParts = dest.split('/');
        // A destination such as "10.1/16" is split into the address "10.1" and the mask text "16",
        // a prefix length. Without a slash, as in "default" or a host address, the mask is not
        // set.
        if (destParts.size() < 2) {
            route.destination = QUtils::formatNetworkAddr(QString::fromLatin1(dest)).toLatin1();
        } else {
            route.destination = QUtils::formatNetworkAddr(QString::fromLatin1(destParts.first())).toLatin1();
            route.mask = destParts.last();
        }
        route.gateway = gateway;
        route.netif = netif;
        // The layout parsed here has no metric column, so -1 marks the value as not known.
        route.metric = -1;
        routes.append(route);
    }
    return routes;
}

// Turns the text of /proc/net/route into the layout that parseRouteTable reads. A given ifIndex
// takes the place of the system's lookup of interface numbers. Rows that are short or do not parse
// are left out without stopping the rest.
QByteArray Platform::renderRouteTable(const QByteArray &procNetRoute,
                                      const std::function<unsigned(const QByteArray &)> &ifIndex)
{
    QByteArray out = QByteArrayLiteral("Routing tables\n\nInternet:\n");
    out += "Destination        Gateway            Flags        Refs      Use   Netif Expire\n";

    const QList<QByteArray> lines = procNetRoute.split('\n');
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray simple = lines.at(i).simplified();
        if (simple.isEmpty())
            continue;
        const QList<QByteArray> f = simple.split(' ');
        // The mask is field 7, so a row needs at least eight fields.
        if (f.size() < 8)
            continue;
        quint32 dest = 0, gateway = 0, mask = 0;
        QByteArray destText, gatewayText, maskText;
        bool flagsOk = false;
        const unsigned flags = f.at(3).toUInt(&flagsOk, 16);
        if (!flagsOk || !parseProcAddress(f.at(1), dest, destText) ||
            !parseProcAddress(f.at(2), gateway, gatewayText) || !parseProcAddress(f.at(7), mask, maskText))
            continue;

        QByteArray destination;
        if (dest == 0 && mask == 0)
            destination = "default";
        else if (mask == 0xffffffffu)
            destination = destText;
        else
            destination = destText + '/' + QByteArray::number(prefixLength(mask));

        // A route without the gateway flag leads straight to the interface, and netstat shows a
        // link number in that place. if_nametoindex returns 0 for a name it does not know, which
        // gives "link#0".
        if (!(flags & kRtfGateway)) {
            const unsigned index = ifIndex ? ifIndex(f.at(0)) : ::if_nametoindex(f.at(0).constData());
            gatewayText = "link#" + QByteArray::number(index);
        }

        // One letter for each flag that is set, in a fixed order: flags of 0003 give "UG".
        QByteArray letters;
        if (flags & kRtfUp)
            letters += 'U';
        if (flags & kRtfGateway)
            letters += 'G';
        if (flags & kRtfHost)
            letters += 'H';
        if (flags & kRtfReject)
            letters += 'R';
        if (flags & kRtfDynamic)
            letters += 'D';
        if (flags & kRtfModified)
            letters += 'M';

        out += padded(destination, 19) + padded(gatewayText, 19) + padded(letters, 13) + padded(f.at(4), 10) +
               padded(f.at(5), 6) + f.at(0) + '\n';
    }
    // The last row's line break and the one that opens this text form the "\n\nInternet6:" marker
    // at which parseRouteTable stops. No IPv6 routes are listed.
    out += "\nInternet6:\nDestination                             Gateway                         Flags         Netif "
           "Expire\n";
    return out;
}

// The executable's own folder is the default, and setting an empty path brings it back.
QString Platform::programFolder()
{
    QMutexLocker lock(&gProgramFolderMutex);
    return gProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : gProgramFolder;
}

void Platform::setProgramFolder(const QString &path)
{
    QMutexLocker lock(&gProgramFolderMutex);
    gProgramFolder = path;
}

// Finds the processes that run folder/name as root, by the means of each system. An empty folder
// or name gives no ids, since the two could not form the path of a program.
QList<qint64> Platform::installedProcessIds(const QString &folder, const QString &name)
{
    if (name.isEmpty() || folder.isEmpty())
        return {};
#ifdef Q_OS_MACOS
    return psProcessIds(folder, name);
#else
    return procProcessIds(folder, name);
#endif
}

bool Platform::processRunning(const QString &name)
{
    return !installedProcessIds(programFolder(), name).isEmpty();
}

// The first id found when several processes match, and 0 when none does. Real ids start at 1, so 0
// is free for that meaning.
qint64 Platform::processId(const QString &name)
{
    const QList<qint64> pids = installedProcessIds(programFolder(), name);
    return pids.isEmpty() ? 0 : pids.first();
}

// Keeps the ids of lines whose effective and real user are both 0 and whose path equals
// folder/name exactly. From "  812     0     0 /opt/a/engine" it reads 812, 0 and 0 and compares
// the rest of the line.
QList<qint64> Platform::psOutputProcessIds(const QByteArray &psOutput, const QString &folder, const QString &name)
{
    QList<qint64> pids;
    if (name.isEmpty())
        return pids;
    QByteArray dir = folder.toUtf8();
    while (dir.size() > 1 && dir.endsWith('/'))
        dir.chop(1);
    const QByteArray wanted = dir + '/' + name.toUtf8();
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    for (const QByteArray &line : psOutput.split('\n')) {
        // "  PID   UID  RUID PATH": three numbers, then the path to the end of
        // the line, which may itself hold blanks.
        qint64 numbers[3] = {0, 0, 0};
        int at = 0;
        bool ok = true;
        for (qint64 &number : numbers) {
            while (at < line.size() && isBlank(line.at(at)))
                ++at;
            const int begin = at;
            while (at < line.size() && line.at(at) >= '0' && line.at(at) <= '9')
                ++at;
            // A line with too few numbers leaves an empty slice, whose conversion fails, so blank
            // lines are dropped here as well. Each number must also be followed by a blank, which
            // refuses "12x" and a line that ends without a path.
            number = line.mid(begin, at - begin).toLongLong(&ok);
            if (!ok || at >= line.size() || !isBlank(line.at(at))) {
                ok = false;
                break;
            }
        }
        if (!ok)
            continue;
        QByteArray path = line.mid(at);
        while (!path.isEmpty() && isBlank(path.at(0)))
            path.remove(0, 1);
        while (!path.isEmpty() && (isBlank(path.back()) || path.back() == '\r'))
            path.chop(1);
        // The path is the one the program was started by, which its starter
        // chose: it tells who the program is only for a process that nobody
        // but root started and runs (a set-uid program of a user does not
        // count).
        if (numbers[0] > 0 && numbers[1] == 0 && numbers[2] == 0 && path == wanted)
            pids << numbers[0];
    }
    return pids;
}

// Compares only the last part of the path and returns the first hit, or 0. Folder and user are not
// looked at, unlike in psOutputProcessIds, so the result says that a program of this name runs,
// not which one.
qint64 Platform::psOutputProcessId(const QByteArray &psOutput, const QString &name)
{
    if (name.isEmpty())
        return 0;
    const QByteArray wanted = name.toUtf8();
    for (const QByteArray &line : psOutput.split('\n')) {
        // "  PID PATH": the path may hold blanks, the pid never does.
        const QByteArray trimmed = line.trimmed();
        const int blank = trimmed.indexOf(' ');
        if (blank <= 0)
            continue;
        bool ok = false;
        const qint64 pid = trimmed.left(blank).toLongLong(&ok);
        if (ok && pid > 0 && baseName(trimmed.mid(blank + 1).trimmed()) == wanted)
            return pid;
    }
    return 0;
}

// Expects lines that hold only a path, without an id before it. As in psOutputProcessId, only the
// last part of the path has to match.
bool Platform::psOutputHasProcess(const QByteArray &psOutput, const QString &name)
{
    if (name.isEmpty())
        return false;
    const QByteArray wanted = name.toUtf8();
    for (const QByteArray &line : psOutput.split('\n')) {
        const QByteArray path = line.trimmed();
        if (!path.isEmpty() && baseName(path) == wanted)
            return true;
    }
    return false;
}

// Finds the word where it is not part of a longer one; letters, digits and the underscore count as
// word characters. In "tunnel tun" the word "tun" is refused at 0, because an 'n' follows, and
// accepted at 7, between a blank and the end of the line. The search resumes one character further
// on, so overlapping occurrences are tried too.
bool Platform::lineHasWord(const QByteArray &line, const QByteArray &word)
{
    if (word.isEmpty())
        return false;
    // isalnum is defined only for values of an unsigned char, so bytes above 127 must not reach it
    // as negative numbers.
    const auto isWordChar = [](char c) { return std::isalnum(uchar(c)) || c == '_'; };
    for (int at = line.indexOf(word); at >= 0; at = line.indexOf(word, at + 1)) {
        const int after = at + word.size();
        if ((at == 0 || !isWordChar(line.at(at - 1))) && (after >= line.size() || !isWordChar(line.at(after))))
            return true;
    }
    return false;
}

bool Platform::processWithWordRunning(const QString &word)
{
    if (word.isEmpty())
        return false;
#ifdef Q_OS_MACOS
    return psProcessWithWord(word.toUtf8());
#else
    return procProcessWithWord(QFile::encodeName(word));
#endif
}

namespace {

// The desktop's opener for one file, waited for on the calling thread.
bool runFileOpener(const QString &path)
{
#ifdef Q_OS_MACOS
    const QString program = QStringLiteral("/usr/bin/open");
#else
    const QString program = QStringLiteral("xdg-open");
#endif
    QProcess process;
    process.setProgram(program);
    process.setArguments({path});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    // The start has 5 seconds and the run 30. A program that outlasts this is killed and reported
    // as not opened, and only a normal exit with code 0 counts as success.
    if (!process.waitForStarted(5000)) {
        QTLOG_ERROR(QStringLiteral("%1 did not start: %2").arg(program, process.errorString()));
        return false;
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

void Platform::openFile(const QString &path, QObject *context, std::function<void(bool opened)> then)
{
    // The opener is copied under the lock and called after the lock is released. It may take long
    // or call setFileOpener itself, which would deadlock if the mutex were still held.
    FileOpener opener;
    {
        QMutexLocker lock(&gOpenerMutex);
        opener = gFileOpener;
    }
    if (opener) {
        const bool opened = opener(path);
        // Queued, so that then runs from the event loop of context's thread after openFile has
        // returned, just as on the path below. Callers can rely on one order of events in both
        // cases.
        QMetaObject::invokeMethod(
            context,
            [then, opened] {
                if (then)
                    then(opened);
            },
            Qt::QueuedConnection);
        return;
    }
    // The opener may take its time to start or to return (a desktop that
    // asks, a handler that hangs): the caller's thread is the window's.
    auto *watcher = new QFutureWatcher<bool>(context);
    // The connection is made before setFuture, so an early finish cannot be missed. With context
    // as the receiver, then runs on its thread, and not at all once context is gone. The watcher
    // deletes itself after delivering, or goes with context, its parent.
    QObject::connect(watcher, &QFutureWatcher<bool>::finished, context, [watcher, then] {
        const bool opened = watcher->result();
        watcher->deleteLater();
        if (then)
            then(opened);
    });
    // The path is captured by value because the worker may still be using it after openFile has
    // returned.
    watcher->setFuture(QtConcurrent::run([path] { return runFileOpener(path); }));
}

void Platform::setFileOpener(FileOpener opener)
{
    QMutexLocker lock(&gOpenerMutex);
    gFileOpener = std::move(opener);
}

// Returns the position in the list of the usable interface with the given rank, or -1. Interfaces
// that are down, not running, loopback or named as virtual are not counted. If positions 1 and 4
// are usable, index 0 gives 1, index 1 gives 4 and index 2 gives -1. A negative index acts like 0.
int Platform::selectInterface(const QList<NetInterface> &interfaces, int index)
{
    int count = 0;
    for (int i = 0; i < interfaces.size(); ++i) {
        const NetInterface &iface = interfaces.at(i);
        if (!iface.up || !iface.running || iface.loopback ||
            iface.humanReadableName.contains(QLatin1String("Virtual"), Qt::CaseInsensitive))
            continue;
        if (count >= index)
            return i;
        ++count;
    }
    return -1;
}

unsigned Platform::fileCreationMask()
{
    // Linux shows the mask in /proc/self/status. Elsewhere it can only be
    // read by setting it; the stand-in value is the strictest one, so a file
    // another thread creates in that moment is never more open than meant.
    const QByteArray status = readWhole(QStringLiteral("/proc/self/status"));
    // The marker is 7 characters long including its line break, so the value starts at at + 7. It
    // is octal: "0022" gives 18, the mask 022. A kernel that does not show the line, or a value
    // that does not parse, leads to the way below.
    const int at = status.indexOf("\nUmask:");
    if (at >= 0) {
        const int eol = status.indexOf('\n', at + 1);
        bool ok = false;
        const unsigned mask = status.mid(at + 7, eol < 0 ? -1 : eol - at - 7).trimmed().toUInt(&ok, 8);
        if (ok)
            return mask & 0777;
    }
    // Two overlapping calls could otherwise both swap the mask: the second would read 077 as the
    // current one and put it back last, leaving it in force for the whole process.
    static QMutex maskMutex;
    QMutexLocker lock(&maskMutex);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return unsigned(mask) & 0777;
}

// An empty result can mean that the program did not start or that it printed nothing. Callers that
// need to tell these apart can use runProcess and look at their own QProcess afterwards.
QByteArray Platform::runCommand(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    return runProcess(process, program, arguments, timeoutMs);
}

// Runs the program to its end on the calling thread and returns its standard output. The caller
// owns process and can inspect its exit state after the call. A negative timeout waits without
// limit.
QByteArray Platform::runProcess(QProcess &process, const QString &program, const QStringList &arguments, int timeoutMs)
{
    // One bound for the whole call: a slow start leaves less time for the
    // program to end, so a caller never waits twice its bound.
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    // Error messages stay out of the returned text, which callers go on to parse.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments, QIODevice::ReadOnly);
    // For a deadline without end remainingTime() is -1, which QProcess also takes as no limit.
    if (!process.waitForStarted(int(deadline.remainingTime()))) {
        process.kill();
        process.waitForFinished(1000);
        return QByteArray();
    }
    // On a timeout the program is killed and given a second to end. What it had printed by then is
    // still returned, so the output may stop in the middle of a line.
    if (!process.waitForFinished(int(deadline.remainingTime()))) {
        process.kill();
        process.waitForFinished(1000);
    }
    return process.readAllStandardOutput();
}

QString Platform::machineIdPath()
{
    return probePath(gMachineIdPath, "/etc/machine-id");
}
void Platform::setMachineIdPath(const QString &path)
{
    setProbePath(gMachineIdPath, path);
}
QString Platform::procNetRoutePath()
{
    return probePath(gProcNetRoutePath, "/proc/net/route");
}
void Platform::setProcNetRoutePath(const QString &path)
{
    setProbePath(gProcNetRoutePath, path);
}
QString Platform::procRoot()
{
    return probePath(gProcRoot, "/proc");
}
void Platform::setProcRoot(const QString &path)
{
    setProbePath(gProcRoot, path);
}
// Takes the same mutex as the probe paths, since loopbackPeerOwner may be copying the list on
// another thread.
void Platform::setExtraSocketTables(const QStringList &paths)
{
    QMutexLocker lock(&gProbeMutex);
    gExtraSocketTables = paths;
}

namespace {

// "ADDR:PORT" of a socket table row.
bool tableEndpointIs(const QByteArray &field, const QByteArray &hexAddr, quint16 port)
{
    // For "0100007F:1F90" the address part is compared as text and the port is read as
    // hexadecimal, 8080 here. The address passed in must be in upper case, as loopbackHex returns
    // it.
    const int colon = field.indexOf(':');
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint p = field.mid(colon + 1).toUInt(&ok, 16);
    return ok && p == port && field.left(colon).toUpper() == hexAddr;
}

// 127.0.0.1 as the socket tables print it: the address's bytes read as
// native 32-bit words; in tcp6 as an IPv4-mapped address.
QByteArray loopbackHex(bool v6)
{
    // On a little-endian machine the short form is "0100007F" and the mapped one
    // "0000000000000000FFFF00000100007F".
    static const unsigned char v4[4] = {127, 0, 0, 1};
    static const unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    const unsigned char *bytes = v6 ? mapped : v4;
    QByteArray out;
    for (int i = 0; i < (v6 ? 4 : 1); ++i) {
        quint32 word;
        std::memcpy(&word, bytes + 4 * i, 4);
        // number() leaves out leading zeros, so each word is filled up to eight digits: 0x0100007F
        // comes out as "100007F" first.
        out += QByteArray::number(word, 16).toUpper().rightJustified(8, '0');
    }
    return out;
}

// Kept apart from -1, the answer that there is no such socket, so that loopbackPeerOwner knows
// when to fall back on the tables.
const qint64 kDiagUnavailable = -2;

// The owner of the established TCP socket 127.0.0.1:src -> 127.0.0.1:dst
// from the kernel's socket diagnostics over netlink: -1 when there is no
// such socket, kDiagUnavailable when the kernel cannot be asked.
qint64 diagSocketOwner(quint16 src, quint16 dst)
{
#ifdef Q_OS_LINUX
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return kDiagUnavailable;
    // The wait for an answer is limited to one second, since the caller is blocked meanwhile.
    // Running into it makes recv fail and counts as unavailable.
    struct timeval tv = {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    qint64 owner = -1;
    // A program using an IPv6 socket can hold the same connection under the mapped address, so the
    // second family is asked when the first has no such socket.
    for (int family : {AF_INET, AF_INET6}) {
        struct {
            struct nlmsghdr nlh;
            struct inet_diag_req_v2 req;
        } msg;
        // Clearing the whole request leaves the address words and the interface that are not set
        // below at zero.
        std::memset(&msg, 0, sizeof msg);
        msg.nlh.nlmsg_len = sizeof msg;
        msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        msg.nlh.nlmsg_flags = NLM_F_REQUEST;
        msg.req.sdiag_family = quint8(family);
        msg.req.sdiag_protocol = IPPROTO_TCP;
        msg.req.idiag_states = 1u << TCP_ESTABLISHED;
        // Ports and addresses go into the request in network byte order. The request names both
        // ends completely and carries no dump flag, so it asks for one socket, not a list.
        msg.req.id.idiag_sport = htons(src);
        msg.req.id.idiag_dport = htons(dst);
        // This value asks for the socket by its addresses alone, whatever its cookie is.
        msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        const quint32 loopback = htonl(INADDR_LOOPBACK);
        if (family == AF_INET) {
            msg.req.id.idiag_src[0] = loopback;
            msg.req.id.idiag_dst[0] = loopback;
        } else {
            // Words 2 and 3 of the IPv6 address hold ::ffff: and the IPv4 address, so the result
            // is ::ffff:127.0.0.1.
            msg.req.id.idiag_src[2] = msg.req.id.idiag_dst[2] = htonl(0xffff);
            msg.req.id.idiag_src[3] = msg.req.id.idiag_dst[3] = loopback;
        }
        struct sockaddr_nl kernel;
        std::memset(&kernel, 0, sizeof kernel);
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<struct sockaddr *>(&kernel), sizeof kernel) !=
            ssize_t(sizeof msg)) {
            owner = kDiagUnavailable;
            break;
        }
        alignas(struct nlmsghdr) char buf[8192];
        ssize_t n;
        do {
            n = ::recv(fd, buf, sizeof buf, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            owner = kDiagUnavailable;
            break;
        }
        int left = int(n);
        // NLMSG_OK checks that a whole message lies within the bytes left, and NLMSG_NEXT lowers
        // left as it moves on.
        for (auto *h = reinterpret_cast<struct nlmsghdr *>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto *e = static_cast<const struct nlmsgerr *>(NLMSG_DATA(h));
                // ENOENT is the kernel's answer for a socket that does not exist. It leaves owner
                // at -1, so the next family is tried, while any other error makes the whole answer
                // unavailable.
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof *e) && e->error != -ENOENT)
                    owner = kDiagUnavailable;
                break;
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(struct inet_diag_msg)))
                continue;
            const auto *d = static_cast<const struct inet_diag_msg *>(NLMSG_DATA(h));
            // The state and both ports of the answer are compared again, so a socket in another
            // state, such as a listening one, is not taken for the connection.
            if (d->idiag_state == TCP_ESTABLISHED && ntohs(d->id.idiag_sport) == src &&
                ntohs(d->id.idiag_dport) == dst) {
                // The user id is an unsigned 32-bit value. In 64 bits even the largest stays
                // positive and cannot be confused with -1 or kDiagUnavailable.
                owner = qint64(d->idiag_uid);
                break;
            }
        }
        // Either an owner was found or the kernel could not be asked. In both cases the second
        // family has nothing to add.
        if (owner != -1)
            break;
    }
    ::close(fd);
    return owner;
#else
    Q_UNUSED(src)
    Q_UNUSED(dst)
    return kDiagUnavailable;
#endif
}

} // namespace

// Finds the row of an established loopback connection in the text of /proc/net/tcp or tcp6 and
// returns its user id, or -1. A connection within one machine has a row for each end, so the order
// of the ports decides whose owner is returned.
qint64 Platform::tcpTableOwner(const QByteArray &table, quint16 rowLocal, quint16 rowRemote)
{
    const QList<QByteArray> lines = table.split('\n');
    for (int i = 1; i < lines.size(); ++i) { // the first line is the header
        const QList<QByteArray> cols = lines.at(i).simplified().split(' ');
        if (cols.size() < 10 || cols.at(3) != "01") // established only
            continue;
        // An IPv4 address has 8 digits, which puts the colon at index 8. An IPv6 address has 32,
        // so a later colon tells the two tables apart.
        const bool v6 = cols.at(1).indexOf(':') > 8;
        const QByteArray lo = loopbackHex(v6);
        if (!tableEndpointIs(cols.at(1), lo, rowLocal) || !tableEndpointIs(cols.at(2), lo, rowRemote))
            continue;
        bool ok = false;
        const qint64 uid = cols.at(7).toLongLong(&ok);
        return ok && uid >= 0 ? uid : -1;
    }
    return -1;
}

// Reads lsof's field output, where the first character of a line names the field: 'p' starts a
// process, 'u' is its user id and 'n' the name of a connection. "p70", "u501" and a matching 'n'
// line give 501. Other fields are passed over.
qint64 Platform::lsofSocketOwner(const QByteArray &output, quint16 rowLocal, quint16 rowRemote)
{
    const QByteArray plain =
        "127.0.0.1:" + QByteArray::number(rowLocal) + "->127.0.0.1:" + QByteArray::number(rowRemote);
    // The same connection as shown for a socket that uses IPv6 with mapped addresses.
    const QByteArray mapped =
        "[::ffff:127.0.0.1]:" + QByteArray::number(rowLocal) + "->[::ffff:127.0.0.1]:" + QByteArray::number(rowRemote);
    qint64 owner = -1;
    bool any = false;
    bool havePid = false;
    qint64 uid = -1;
    bool counted = false;
    for (const QByteArray &line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        const char key = line.at(0);
        const QByteArray value = line.mid(1);
        if (key == 'p') {
            bool ok = false;
            // A new process clears the user id, so that one without a 'u' line does not inherit
            // the id of the process before it. Until a valid process id has been seen, the other
            // fields are ignored.
            havePid = value.toLongLong(&ok) > 0 && ok;
            uid = -1;
            counted = false;
        } else if (key == 'u' && havePid) {
            bool ok = false;
            const qint64 u = value.toLongLong(&ok);
            uid = ok && u >= 0 ? u : -1;
        } else if (key == 'n' && havePid && !counted && (value == plain || value == mapped)) {
            // One process can list the connection under several descriptors, and only the first is
            // looked at. Several processes may share the socket if they have the same user; with
            // different users, or a missing id, there is no single owner and the result is -1.
            counted = true;
            if (uid < 0 || (any && uid != owner))
                return -1;
            owner = uid;
            any = true;
        }
    }
    return any ? owner : -1;
}

// Gives the user id of the program at the other end of a loopback connection, or -1 when it cannot
// be found.
qint64 Platform::loopbackPeerOwner(quint16 ownPort, quint16 peerPort)
{
#ifdef Q_OS_MACOS
    const QByteArray out =
        runCommand(QStringLiteral("/usr/sbin/lsof"),
                   {QStringLiteral("-nP"), QStringLiteral("-w"), QStringLiteral("-iTCP:%1").arg(peerPort),
                    QStringLiteral("-F"), QStringLiteral("pun")},
                   15000);
    // The wanted row is the peer's end of the connection, so its port is passed as the local one
    // and the own port as the remote one. Swapped, the lookup would return the owner of this side.
    return lsofSocketOwner(out, peerPort, ownPort);
#else
    // The kernel answers for the one socket; the tables are read only where
    // it cannot be asked. The process view of procRoot() (which tests narrow
    // to their own programs) has no say over who owns a socket.
    const qint64 diag = diagSocketOwner(peerPort, ownPort);
    if (diag != kDiagUnavailable)
        return diag;
    QStringList tables;
    {
        // The list is copied under the lock, and the files are read after it is released.
        QMutexLocker lock(&gProbeMutex);
        tables = gExtraSocketTables;
    }
    tables << QStringLiteral("/proc/net/tcp") << QStringLiteral("/proc/net/tcp6");
    for (const QString &table : qAsConst(tables)) {
        QFile f(table);
        // /proc files report size 0; read to the end instead.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // A table without a matching row gives -1 and the next one is tried, so the first table
        // that has the connection decides. Tables that cannot be opened are skipped.
        const qint64 uid = tcpTableOwner(f.readAll(), peerPort, ownPort);
        if (uid >= 0)
            return uid;
    }
    return -1;
#endif
}
