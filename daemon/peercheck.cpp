#include "peercheck.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PeerCheck {

namespace {

QByteArray hex32(quint32 nativeWord)
{
    return QByteArray::number(nativeWord, 16).toUpper().rightJustified(8, '0');
}

// Splits "ADDR:PORT" and compares both halves.
bool endpointIs(const QByteArray &field, const QByteArray &hexAddr, quint16 port)
{
    const int colon = field.indexOf(':');
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint p = field.mid(colon + 1).toUInt(&ok, 16);
    return ok && p == port && field.left(colon).toUpper() == hexAddr.toUpper();
}

QByteArray readProcFile(const char *path)
{
    // /proc files report size 0; read until the end instead.
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QByteArray readLink(const QByteArray &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
    if (n < 0)
        return QByteArray();
    return QByteArray(buf, int(n));
}

bool isNumeric(const char *s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

} // namespace

QByteArray tcp4Hex(quint32 ipv4)
{
    // The kernel prints the address as it lies in memory, in network byte
    // order, read as a native 32-bit word.
    return hex32(qToBigEndian(ipv4));
}

QByteArray tcp6MappedHex(quint32 ipv4)
{
    unsigned char bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
    const quint32 be = qToBigEndian(ipv4);
    std::memcpy(bytes + 12, &be, 4);
    QByteArray out;
    for (int i = 0; i < 4; ++i) {
        quint32 word;
        std::memcpy(&word, bytes + 4 * i, 4);
        out += hex32(word);
    }
    return out;
}

quint64 findEstablishedInode(const QByteArray &table, const QByteArray &localHex, quint16 localPort,
                             const QByteArray &remoteHex, quint16 remotePort)
{
    const QList<QByteArray> lines = table.split('\n');
    for (int i = 1; i < lines.size(); ++i) { // the first line is the header
        const QList<QByteArray> cols = lines.at(i).simplified().split(' ');
        if (cols.size() < 10)
            continue;
        if (cols.at(3) != "01") // TCP_ESTABLISHED
            continue;
        if (!endpointIs(cols.at(1), localHex, localPort) || !endpointIs(cols.at(2), remoteHex, remotePort))
            continue;
        bool ok = false;
        const quint64 inode = cols.at(9).toULongLong(&ok);
        return ok ? inode : 0;
    }
    return 0;
}

QList<qint64> socketHolders(quint64 inode)
{
    QList<qint64> pids;
    const QByteArray wanted = "socket:[" + QByteArray::number(inode) + "]";
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (struct dirent *pe = ::readdir(proc)) {
        if (!isNumeric(pe->d_name))
            continue;
        const QByteArray fdDir = QByteArray("/proc/") + QByteArray(pe->d_name) + QByteArray("/fd");
        DIR *fds = ::opendir(fdDir.constData());
        if (!fds)
            continue;
        bool holds = false;
        while (struct dirent *fe = ::readdir(fds)) {
            if (!isNumeric(fe->d_name))
                continue;
            if (readLink(fdDir + QByteArray("/") + QByteArray(fe->d_name)) == wanted) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds)
            pids.append(QByteArray(pe->d_name).toLongLong());
    }
    ::closedir(proc);
    return pids;
}

bool isClientConnection(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort,
                        const QString &clientPath, QString *reason)
{
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };

    // The peer's own row: its local end is the peer's port, its remote end is ours.
    quint64 inode =
        findEstablishedInode(readProcFile("/proc/net/tcp"), tcp4Hex(peerIpv4), peerPort, tcp4Hex(localIpv4), localPort);
    if (inode == 0) // a dual-stack socket lists IPv4 peers as mapped IPv6 addresses
        inode = findEstablishedInode(readProcFile("/proc/net/tcp6"), tcp6MappedHex(peerIpv4), peerPort,
                                     tcp6MappedHex(localIpv4), localPort);
    if (inode == 0)
        return refuse(QStringLiteral("no socket for peer port %1").arg(peerPort));

    const QList<qint64> pids = socketHolders(inode);
    if (pids.isEmpty())
        return refuse(QStringLiteral("no process holds socket %1").arg(inode));

    struct stat want;
    const QByteArray clientFile = QFile::encodeName(clientPath);
    if (::stat(clientFile.constData(), &want) != 0 || !S_ISREG(want.st_mode))
        return refuse(QStringLiteral("no client program at %1").arg(clientPath));

    // Every holder must be the client: a descriptor passed on to (or
    // inherited by) another program would let that one speak for it.
    for (qint64 pid : pids) {
        const QByteArray exeLink = "/proc/" + QByteArray::number(pid) + "/exe";
        const QByteArray target = readLink(exeLink);
        if (target.isEmpty())
            return refuse(QStringLiteral("executable of process %1 unknown").arg(pid));
        if (target.endsWith(" (deleted)"))
            return refuse(QStringLiteral("process %1 runs a deleted file").arg(pid));
        struct stat have;
        if (::stat(exeLink.constData(), &have) != 0)
            return refuse(QStringLiteral("executable of process %1 unknown").arg(pid));
        if (have.st_dev != want.st_dev || have.st_ino != want.st_ino)
            return refuse(QStringLiteral("process %1 runs %2").arg(pid).arg(QFile::decodeName(target)));
    }
    return true;
}

} // namespace PeerCheck
