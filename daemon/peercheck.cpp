/*
 * Traces a loopback TCP connection back to the socket at the peer's end, then to that socket's
 * user and to the processes holding it, and compares the programs they run with the client's file.
 * On Linux the path goes from diagLookup, or the /proc socket tables when that gives no answer, to
 * an inode, from the inode to the holders, and from there to judgeHolders. The lsof path gets the
 * same facts by parsing two text listings and ends in the same judgeHolders. Addresses and ports
 * come in as host order values and are turned into each source's own notation before comparing. No
 * state is kept between calls, so each answer describes the system at the moment of asking.
 */
#include "peercheck.h"

#include <QFile>
#include <QPair>
#include <QProcess>
#include <QStringList>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#endif

namespace PeerCheck {

namespace {

// QByteArray::number gives lower case without leading zeros, while the table column is eight upper
// case digits: 0x0100007F comes out as "100007f" and has to become "0100007F".
QByteArray hex32(quint32 nativeWord)
{
    return QByteArray::number(nativeWord, 16).toUpper().rightJustified(8, '0');
}

// Splits "ADDR:PORT" and compares both halves.
bool endpointIs(const QByteArray &field, const QByteArray &hexAddr, quint16 port)
{
    // This turns away both a field without a colon and one with nothing before it.
    const int colon = field.indexOf(':');
    if (colon <= 0)
        return false;
    bool ok = false;
    // The port column is hexadecimal, so "1F90" is 8080. It is parsed into a wider type than
    // quint16, so an oversized number fails the comparison instead of wrapping round to a valid
    // port.
    const uint p = field.mid(colon + 1).toUInt(&ok, 16);
    return ok && p == port && field.left(colon).toUpper() == hexAddr.toUpper();
}

// Serves both the descriptor links of socketHolders and the exe links of procHolders. A link that
// cannot be read gives an empty array, which neither caller takes for a result.
QByteArray readLink(const QByteArray &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
    if (n < 0)
        return QByteArray();
    // readlink writes no terminating zero, so the length has to come from its return value.
    return QByteArray(buf, int(n));
}

// Picks the process folders out of /proc and the descriptors out of an fd folder; "." and ".."
// fail the digit test as well.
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
    // The ten zero bytes and two 0xff bytes are the IPv4-mapped prefix; the address fills the last
    // four.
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

namespace {

// The row of the established socket localHex:localPort -> remoteHex:remotePort.
QList<QByteArray> establishedRow(const QByteArray &table, const QByteArray &localHex, quint16 localPort,
                                 const QByteArray &remoteHex, quint16 remotePort)
{
    const QList<QByteArray> lines = table.split('\n');
    for (int i = 1; i < lines.size(); ++i) { // the first line is the header
        // The table pads its columns with runs of spaces. simplified() reduces each run to one,
        // which keeps the column numbers used below fixed.
        const QList<QByteArray> cols = lines.at(i).simplified().split(' ');
        // Callers read columns 7 (uid) and 9 (inode) without a check of their own, so a returned
        // row must have at least ten.
        if (cols.size() < 10)
            continue;
        if (cols.at(3) != "01") // TCP_ESTABLISHED
            continue;
        if (!endpointIs(cols.at(1), localHex, localPort) || !endpointIs(cols.at(2), remoteHex, remotePort))
            continue;
        return cols;
    }
    return {};
}

} // namespace

quint64 findEstablishedInode(const QByteArray &table, const QByteArray &localHex, quint16 localPort,
                             const QByteArray &remoteHex, quint16 remotePort)
{
    const QList<QByteArray> cols = establishedRow(table, localHex, localPort, remoteHex, remotePort);
    if (cols.isEmpty())
        return 0;
    bool ok = false;
    const quint64 inode = cols.at(9).toULongLong(&ok);
    // An inode column that does not parse gives the same 0 as a missing row.
    return ok ? inode : 0;
}

qint64 findEstablishedUid(const QByteArray &table, const QByteArray &localHex, quint16 localPort,
                          const QByteArray &remoteHex, quint16 remotePort)
{
    const QList<QByteArray> cols = establishedRow(table, localHex, localPort, remoteHex, remotePort);
    if (cols.isEmpty())
        return -1;
    bool ok = false;
    const qint64 uid = cols.at(7).toLongLong(&ok);
    // User id 0 is a valid answer (root), which is why failure is -1 here and not 0 as for the
    // inode.
    return ok && uid >= 0 ? uid : -1;
}

// Walks the descriptor folder of each process in /proc and compares the link targets with the name
// the kernel gives the socket. For inode 48213 that name is "socket:[48213]".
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
        // A process can end between the listing of /proc and this open; it is passed over and the
        // walk goes on.
        if (!fds)
            continue;
        bool holds = false;
        while (struct dirent *fe = ::readdir(fds)) {
            if (!isNumeric(fe->d_name))
                continue;
            if (readLink(fdDir + QByteArray("/") + QByteArray(fe->d_name)) == wanted) {
                holds = true;
                // One matching descriptor is enough. Stopping here also keeps a process with
                // several copies of the socket from being listed twice.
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

bool judgeHolders(const QList<Holder> &holders, const QString &clientPath, QString *reason)
{
    // Lets each check below refuse in a single return; reason may be null.
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (holders.isEmpty())
        return refuse(QStringLiteral("no process holds the connection"));

    // The comparison is between files, not path texts. stat follows links, so clientPath may
    // itself be a link to the program. This is read once, and all holders are measured against the
    // same file.
    struct stat want;
    const QByteArray clientFile = QFile::encodeName(clientPath);
    if (::stat(clientFile.constData(), &want) != 0 || !S_ISREG(want.st_mode))
        return refuse(QStringLiteral("no client program at %1").arg(clientPath));

    for (const Holder &h : holders) {
        // A program that could not be identified counts against the connection, so one unknown
        // holder among several good ones is enough to refuse.
        if (!h.known)
            return refuse(QStringLiteral("executable of process %1 unknown").arg(h.pid));
        // Linux appends this to the exe link's text once the file's name is gone. stat through the
        // link still reaches the old file, so known is true for such a holder and the text has to
        // be checked.
        if (h.program.endsWith(" (deleted)"))
            return refuse(QStringLiteral("process %1 runs a deleted file").arg(h.pid));
        if (h.device != quint64(want.st_dev) || h.inode != quint64(want.st_ino))
            return refuse(QStringLiteral("process %1 runs %2").arg(h.pid).arg(QFile::decodeName(h.program)));
    }
    return true;
}

// Returns one entry for each pid given, in the same order. A process that ended or whose link
// cannot be read stays in the list with known false, so judgeHolders refuses it instead of never
// hearing of it.
QList<Holder> procHolders(const QList<qint64> &pids)
{
    QList<Holder> holders;
    for (qint64 pid : pids) {
        Holder h;
        h.pid = pid;
        const QByteArray exeLink = "/proc/" + QByteArray::number(pid) + "/exe";
        h.program = readLink(exeLink);
        struct stat have;
        // stat goes through the /proc link itself and not through the path read from it. The
        // kernel leads it to the file being executed, even when another file now lies at that
        // path.
        if (!h.program.isEmpty() && ::stat(exeLink.constData(), &have) == 0) {
            h.known = true;
            h.device = quint64(have.st_dev);
            h.inode = quint64(have.st_ino);
        }
        holders.append(h);
    }
    return holders;
}

bool isClientConnectionProc(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort,
                            const QString &clientPath, QString *reason)
{
    // The peer's own row: its local end is the peer's port, its remote end is ours.
    SocketRow row;
    quint64 inode = 0;
    const DiagResult diag = diagLookup(peerIpv4, peerPort, localIpv4, localPort, &row);
    // Found and NotFound are both final answers; only Unavailable goes on to the table files,
    // first tcp and then tcp6.
    if (diag == DiagResult::Found)
        inode = row.inode;
    else if (diag == DiagResult::NotFound)
        inode = 0;
    else if (scanTableFile("/proc/net/tcp", tcp4Hex(peerIpv4), peerPort, tcp4Hex(localIpv4), localPort, &row))
        inode = row.inode;
    else if (scanTableFile("/proc/net/tcp6", tcp6MappedHex(peerIpv4), peerPort, tcp6MappedHex(localIpv4), localPort,
                           &row)) // a dual-stack socket lists IPv4 peers as mapped IPv6 addresses
        inode = row.inode;
    // Inode 0 names no socket, whether it stands for a failed lookup or came from the row itself,
    // so no search for holders is started with it.
    if (inode == 0) {
        if (reason)
            *reason = QStringLiteral("no socket for peer port %1").arg(peerPort);
        return false;
    }
    return judgeHolders(procHolders(socketHolders(inode)), clientPath, reason);
}

// Takes the same lookup steps as isClientConnectionProc but needs only the row's uid, so no
// process folders are walked.
qint64 peerUidProc(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort, QString *reason)
{
    SocketRow row;
    qint64 uid = -1;
    const DiagResult diag = diagLookup(peerIpv4, peerPort, localIpv4, localPort, &row);
    if (diag == DiagResult::Found)
        uid = row.uid;
    // The table is read only where the kernel cannot be asked; a socket the
    // kernel does not know is not in the table either.
    else if (diag == DiagResult::NotFound)
        uid = -1;
    else if (scanTableFile("/proc/net/tcp", tcp4Hex(peerIpv4), peerPort, tcp4Hex(localIpv4), localPort, &row))
        uid = row.uid;
    else if (scanTableFile("/proc/net/tcp6", tcp6MappedHex(peerIpv4), peerPort, tcp6MappedHex(localIpv4), localPort,
                           &row))
        uid = row.uid;
    // uid still being -1 covers both a socket the kernel does not know and table files without a
    // matching row.
    if (uid < 0 && reason)
        *reason = QStringLiteral("no socket for peer port %1").arg(peerPort);
    return uid;
}

namespace {

// Tests a single line, so that scanTable can stop early without holding the whole table. The line
// must be an established socket with both ends matching.
bool rowOf(const QByteArray &line, const QByteArray &localHex, quint16 localPort, const QByteArray &remoteHex,
           quint16 remotePort, SocketRow *row)
{
    const QList<QByteArray> cols = line.simplified().split(' ');
    if (cols.size() < 10 || cols.at(3) != "01")
        return false;
    if (!endpointIs(cols.at(1), localHex, localPort) || !endpointIs(cols.at(2), remoteHex, remotePort))
        return false;
    bool okUid = false, okInode = false;
    // row is written before the verdict, so its contents mean something only when the result is
    // true.
    row->uid = cols.at(7).toLongLong(&okUid);
    row->inode = cols.at(9).toULongLong(&okInode);
    return okUid && okInode && row->uid >= 0;
}

} // namespace

bool scanTable(QIODevice &table, const QByteArray &localHex, quint16 localPort, const QByteArray &remoteHex,
               quint16 remotePort, SocketRow *row, qint64 maxRows)
{
    // Line by line, and no further than the row: the table can hold a great
    // many sockets of other users.
    bool header = true;
    // The bound is inclusive because the header uses up one turn: with maxRows 2, three lines are
    // read, the header and two rows.
    for (qint64 n = 0; n <= maxRows; ++n) {
        const QByteArray line = table.readLine(4096);
        // A blank line would still hold its newline, so an empty result means the end of the table
        // or a failed read.
        if (line.isEmpty())
            return false;
        if (header) {
            header = false;
            continue;
        }
        if (rowOf(line, localHex, localPort, remoteHex, remotePort, row))
            return true;
    }
    return false;
}

// A file that cannot be opened gives the same false as a table without the row, which lets the
// callers move on to the next table.
bool scanTableFile(const char *path, const QByteArray &localHex, quint16 localPort, const QByteArray &remoteHex,
                   quint16 remotePort, SocketRow *row)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return scanTable(f, localHex, localPort, remoteHex, remotePort, row, kMaxTableRows);
}

// Sends one request per address family over a single netlink socket and stops at the first
// definite result. row is filled only when the answer is Found. Unavailable means that the
// question could not be answered, which callers must keep apart from NotFound, since only the
// former makes them read the tables.
DiagResult diagLookup(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort, SocketRow *row)
{
#ifdef Q_OS_LINUX
    // The kernel looks the one socket up by its four-tuple: the peer's end,
    // whose source is the peer's port and whose destination is ours.
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return DiagResult::Unavailable;
    // Without a limit, recv would block for as long as no reply came. After one second it fails
    // instead, and the result becomes Unavailable.
    struct timeval tv = {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    // This value survives only if both families were asked and neither had the socket.
    DiagResult result = DiagResult::NotFound;
    // A dual-stack socket shows an IPv4 peer as a mapped IPv6 address.
    for (int family : {AF_INET, AF_INET6}) {
        struct {
            struct nlmsghdr nlh;
            struct inet_diag_req_v2 req;
        } msg;
        // Fields not set below must be zero, among them the interface index and the first two
        // address words of the mapped IPv6 form.
        std::memset(&msg, 0, sizeof msg);
        msg.nlh.nlmsg_len = sizeof msg;
        msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        msg.nlh.nlmsg_flags = NLM_F_REQUEST;
        msg.nlh.nlmsg_seq = quint32(family);
        msg.req.sdiag_family = quint8(family);
        msg.req.sdiag_protocol = IPPROTO_TCP;
        msg.req.idiag_states = 1u << TCP_ESTABLISHED;
        msg.req.id.idiag_sport = htons(peerPort);
        msg.req.id.idiag_dport = htons(localPort);
        // The cookie would tie the request to one known socket; this value asks the kernel to
        // match without it.
        msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        if (family == AF_INET) {
            msg.req.id.idiag_src[0] = htonl(peerIpv4);
            msg.req.id.idiag_dst[0] = htonl(localIpv4);
        } else {
            // Words 2 and 3 form ::ffff:a.b.c.d: 0x0000ffff, then the IPv4 address, each in
            // network byte order.
            msg.req.id.idiag_src[2] = htonl(0xffff);
            msg.req.id.idiag_src[3] = htonl(peerIpv4);
            msg.req.id.idiag_dst[2] = htonl(0xffff);
            msg.req.id.idiag_dst[3] = htonl(localIpv4);
        }
        struct sockaddr_nl kernel;
        std::memset(&kernel, 0, sizeof kernel);
        // The port id stays 0 from the memset, which in netlink addresses the kernel.
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<struct sockaddr *>(&kernel), sizeof kernel) !=
            ssize_t(sizeof msg)) {
            result = DiagResult::Unavailable;
            break;
        }
        // The buffer is read through nlmsghdr pointers, so it needs that type's alignment.
        alignas(struct nlmsghdr) char buf[8192];
        ssize_t n;
        do {
            n = ::recv(fd, buf, sizeof buf, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            result = DiagResult::Unavailable;
            break;
        }
        bool found = false;
        int left = int(n);
        for (auto *h = reinterpret_cast<struct nlmsghdr *>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            // An ENOENT reply leaves result at NotFound, and this break ends only the message
            // loop, so the IPv6 form is still tried after IPv4.
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto *e = static_cast<const struct nlmsgerr *>(NLMSG_DATA(h));
                // ENOENT: no such socket. Anything else: the kernel cannot answer.
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof *e) && e->error != -ENOENT)
                    result = DiagResult::Unavailable;
                break;
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(struct inet_diag_msg)))
                continue;
            const auto *d = static_cast<const struct inet_diag_msg *>(NLMSG_DATA(h));
            // The reply is checked against the question: only an established socket with the same
            // two ports, compared in host order, is accepted.
            if (d->idiag_state != TCP_ESTABLISHED || ntohs(d->id.idiag_sport) != peerPort ||
                ntohs(d->id.idiag_dport) != localPort)
                continue;
            row->uid = qint64(d->idiag_uid);
            row->inode = quint64(d->idiag_inode);
            found = true;
            break;
        }
        if (found) {
            result = DiagResult::Found;
            break;
        }
        // Leaves the family loop without returning, so that the descriptor is closed below.
        if (result == DiagResult::Unavailable)
            break;
    }
    ::close(fd);
    return result;
#else
    // Without netlink the answer is Unavailable in each case, which sends the /proc callers to the
    // table files.
    Q_UNUSED(peerIpv4)
    Q_UNUSED(peerPort)
    Q_UNUSED(localIpv4)
    Q_UNUSED(localPort)
    Q_UNUSED(row)
    return DiagResult::Unavailable;
#endif
}

namespace {

QByteArray dotted(quint32 ipv4)
{
    return QByteArray::number(ipv4 >> 24) + '.' + QByteArray::number((ipv4 >> 16) & 0xff) + '.' +
           QByteArray::number((ipv4 >> 8) & 0xff) + '.' + QByteArray::number(ipv4 & 0xff);
}

// Field-mode output as (field letter, value) pairs, one per line.
QList<QPair<char, QByteArray>> lsofFields(const QByteArray &output)
{
    // A line such as "p812" becomes ('p', "812"). Empty lines are dropped because there is no
    // first character to take.
    QList<QPair<char, QByteArray>> fields;
    for (const QByteArray &line : output.split('\n')) {
        if (!line.isEmpty())
            fields.append(qMakePair(line.at(0), line.mid(1)));
    }
    return fields;
}

// ran tells whether lsof started and ended in time; when it is false, the returned text must not
// be used. The exit status is not looked at, so a run that finds nothing shows up as empty output
// with ran true.
QByteArray runLsof(const QStringList &arguments, bool *ran)
{
    QProcess lsof;
    lsof.setProgram(lsofProgram());
    lsof.setArguments(arguments);
    lsof.setStandardInputFile(QProcess::nullDevice());
    lsof.setStandardErrorFile(QProcess::nullDevice());
    lsof.start();
    *ran = lsof.waitForStarted(5000);
    // After the kill a short wait lets the process be collected before the QProcess object goes
    // out of scope.
    if (*ran && !lsof.waitForFinished(15000)) {
        lsof.kill();
        lsof.waitForFinished(1000);
        *ran = false;
    }
    return lsof.readAllStandardOutput();
}

} // namespace

QList<Owner> parseLsofConnectionOwners(const QByteArray &output, quint32 peerIpv4, quint16 peerPort, quint32 localIpv4,
                                       quint16 localPort)
{
    const QByteArray peer = dotted(peerIpv4);
    const QByteArray local = dotted(localIpv4);
    const QByteArray plain =
        peer + ':' + QByteArray::number(peerPort) + "->" + local + ':' + QByteArray::number(localPort);
    const QByteArray mapped = "[::ffff:" + peer + "]:" + QByteArray::number(peerPort) + "->[::ffff:" + local +
                              "]:" + QByteArray::number(localPort);
    QList<Owner> owners;
    // pid, uid and listed describe the process whose fields are being read; pid 0 means that there
    // is none.
    qint64 pid = 0;
    qint64 uid = -1;
    bool listed = false;
    for (const auto &field : lsofFields(output)) {
        // A p field opens a new process, so what was known of the last one is cleared. If the
        // number is bad, pid stays 0 and the fields up to the next p are ignored.
        if (field.first == 'p') {
            bool ok = false;
            pid = field.second.toLongLong(&ok);
            if (!ok || pid <= 0)
                pid = 0;
            uid = -1;
            listed = false;
        } else if (field.first == 'u' && pid > 0) {
            bool ok = false;
            const qint64 u = field.second.toLongLong(&ok);
            uid = ok && u >= 0 ? u : -1;
            // The owner was already added before its u field came, so the uid is filled in
            // afterwards.
            if (listed)
                owners.last().uid = uid;
        } else if (field.first == 'n' && pid > 0 && !listed && (field.second == plain || field.second == mapped)) {
            Owner o;
            o.pid = pid;
            o.uid = uid;
            owners.append(o);
            listed = true;
        }
    }
    return owners;
}

QList<qint64> parseLsofConnection(const QByteArray &output, quint32 peerIpv4, quint16 peerPort, quint32 localIpv4,
                                  quint16 localPort)
{
    QList<qint64> pids;
    for (const Owner &o : parseLsofConnectionOwners(output, peerIpv4, peerPort, localIpv4, localPort))
        pids.append(o.pid);
    return pids;
}

qint64 ownersUid(const QList<Owner> &owners)
{
    if (owners.isEmpty())
        return -1;
    const qint64 uid = owners.first().uid;
    // The first owner is compared as well, which catches an unknown uid there. Owners 501 and 501
    // give 501; 501 and 0 give -1.
    for (const Owner &o : owners)
        if (o.uid < 0 || o.uid != uid)
            return -1;
    return uid;
}

// Collects fields into the last holder of the list until the next p field. known is settled only
// when a process is complete, because device, inode and name arrive as separate fields.
QList<Holder> parseLsofPrograms(const QByteArray &output)
{
    QList<Holder> holders;
    int files = 0; // of the current process; each begins with its descriptor field
    bool haveDevice = false;
    bool haveInode = false;
    // Has to run before a new holder is appended, while last() is still the process just read, and
    // once more after the loop for the final one.
    auto finish = [&] {
        if (!holders.isEmpty())
            holders.last().known = haveDevice && haveInode && !holders.last().program.isEmpty();
    };
    for (const auto &field : lsofFields(output)) {
        const char key = field.first;
        const QByteArray &value = field.second;
        if (key == 'p') {
            finish();
            Holder h;
            h.pid = value.toLongLong();
            holders.append(h);
            files = 0;
            haveDevice = haveInode = false;
            continue;
        }
        if (holders.isEmpty())
            continue;
        if (key == 'f') {
            ++files;
            continue;
        }
        // Later txt entries are other mapped files, such as libraries. Their device and inode must
        // not fill in for a value that the first file lacked.
        if (files > 1) // only the first txt file is the program
            continue;
        Holder &h = holders.last();
        bool ok = false;
        if (key == 'D' && !haveDevice) {
            // The device may be printed in hexadecimal with a prefix, so "0x1000004" is read as
            // 16777220. A value that does not parse leaves haveDevice false, and with it the
            // holder unknown.
            const quint64 d = value.startsWith("0x") ? value.mid(2).toULongLong(&ok, 16) : value.toULongLong(&ok);
            if (ok) {
                h.device = d;
                haveDevice = true;
            }
        } else if (key == 'i' && !haveInode) {
            const quint64 n = value.toULongLong(&ok);
            if (ok) {
                h.inode = n;
                haveInode = true;
            }
        } else if (key == 'n' && h.program.isEmpty()) {
            h.program = value;
        }
    }
    finish();
    return holders;
}

QString lsofProgram()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/usr/sbin/lsof");
#else
    return QStringLiteral("/usr/bin/lsof");
#endif
}

// The first run finds who holds the peer's socket, the second which program each of them runs. Two
// runs are needed because the port filter lists network files and the program is a txt file.
bool isClientConnectionLsof(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort,
                            const QString &clientPath, QString *reason)
{
    bool ran = false;
    const QByteArray connection =
        runLsof({QStringLiteral("-nP"), QStringLiteral("-w"), QStringLiteral("-iTCP:%1").arg(peerPort),
                 QStringLiteral("-F"), QStringLiteral("pun")},
                &ran);
    if (!ran) {
        if (reason)
            *reason = QStringLiteral("cannot run %1").arg(lsofProgram());
        return false;
    }
    const QList<qint64> pids = parseLsofConnection(connection, peerIpv4, peerPort, localIpv4, localPort);
    if (pids.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("no socket for peer port %1").arg(peerPort);
        return false;
    }
    QStringList list;
    for (qint64 pid : pids)
        list.append(QString::number(pid));
    // The -a option joins the conditions: only txt files of the listed pids, not all files
    // matching either one. The pids go in as one argument such as "812,907".
    const QByteArray programs = runLsof({QStringLiteral("-nP"), QStringLiteral("-w"), QStringLiteral("-a"),
                                         QStringLiteral("-p"), list.join(QLatin1Char(',')), QStringLiteral("-d"),
                                         QStringLiteral("txt"), QStringLiteral("-F"), QStringLiteral("pfDin")},
                                        &ran);
    // If the second run fails, the list starts empty and the loop below adds every pid as unknown,
    // so judgeHolders refuses.
    QList<Holder> holders = ran ? parseLsofPrograms(programs) : QList<Holder>();
    // A holder that lsof did not list is one whose program is unknown.
    for (qint64 pid : pids) {
        bool listed = false;
        for (const Holder &h : qAsConst(holders))
            listed = listed || h.pid == pid;
        if (!listed) {
            Holder h;
            h.pid = pid;
            holders.append(h);
        }
    }
    return judgeHolders(holders, clientPath, reason);
}

qint64 peerUidLsof(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort, QString *reason)
{
    bool ran = false;
    const QByteArray connection =
        runLsof({QStringLiteral("-nP"), QStringLiteral("-w"), QStringLiteral("-iTCP:%1").arg(peerPort),
                 QStringLiteral("-F"), QStringLiteral("pun")},
                &ran);
    if (!ran) {
        if (reason)
            *reason = QStringLiteral("cannot run %1").arg(lsofProgram());
        return -1;
    }
    // No matching process, an unknown owner and differing owners all arrive here as -1 and share
    // one message.
    const qint64 uid = ownersUid(parseLsofConnectionOwners(connection, peerIpv4, peerPort, localIpv4, localPort));
    if (uid < 0 && reason)
        *reason = QStringLiteral("no single owner for peer port %1").arg(peerPort);
    return uid;
}

// Addresses and ports are in host order, with the peer's end first. reason may be null and is
// written only when the result is -1.
qint64 peerUid(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort, QString *reason)
{
#ifdef Q_OS_MACOS
    return peerUidLsof(peerIpv4, peerPort, localIpv4, localPort, reason);
#else
    return peerUidProc(peerIpv4, peerPort, localIpv4, localPort, reason);
#endif
}

// Takes the ends in the same order as peerUid. Unlike that function it needs the holders' programs
// to be readable, so it can refuse a connection whose user is known.
bool isClientConnection(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort,
                        const QString &clientPath, QString *reason)
{
#ifdef Q_OS_MACOS
    return isClientConnectionLsof(peerIpv4, peerPort, localIpv4, localPort, clientPath, reason);
#else
    return isClientConnectionProc(peerIpv4, peerPort, localIpv4, localPort, clientPath, reason);
#endif
}

} // namespace PeerCheck
