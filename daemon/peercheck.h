#ifndef PEERCHECK_H
#define PEERCHECK_H

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

// Finds the local process at the other end of a loopback TCP connection and
// decides whether it runs the client program. TCP sockets carry no peer
// credentials, so the answer comes from the system's socket and process
// tables: on Linux /proc (/proc/net/tcp, /proc/net/tcp6 and the processes'
// descriptor tables), on macOS the text that lsof prints.
namespace PeerCheck {

// The address column of /proc/net/tcp for an IPv4 address given as a host
// order value (127.0.0.1 reads "0100007F" on a little-endian machine).
QByteArray tcp4Hex(quint32 ipv4);
// The same address as an IPv4-mapped IPv6 address in /proc/net/tcp6.
QByteArray tcp6MappedHex(quint32 ipv4);

// The inode of the established socket whose local end is localHex:localPort
// and whose remote end is remoteHex:remotePort, in the text of a socket
// table; 0 when there is none.
quint64 findEstablishedInode(const QByteArray &table, const QByteArray &localHex, quint16 localPort,
                             const QByteArray &remoteHex, quint16 remotePort);
// The same row's owner: the uid column, the user whose process made the
// socket (it stays so when the socket is inherited or passed on); -1 when
// there is no such row.
qint64 findEstablishedUid(const QByteArray &table, const QByteArray &localHex, quint16 localPort,
                          const QByteArray &remoteHex, quint16 remotePort);

// One established socket of a table: its owner and inode.
struct SocketRow {
    qint64 uid = -1;
    quint64 inode = 0;
};
// The row localHex:localPort -> remoteHex:remotePort read from a table
// (/proc/net/tcp text) line by line, stopping at that row and after at most
// maxRows rows.
static constexpr qint64 kMaxTableRows = 1000000;
bool scanTable(QIODevice &table, const QByteArray &localHex, quint16 localPort, const QByteArray &remoteHex,
               quint16 remotePort, SocketRow *row, qint64 maxRows = kMaxTableRows);
bool scanTableFile(const char *path, const QByteArray &localHex, quint16 localPort, const QByteArray &remoteHex,
                   quint16 remotePort, SocketRow *row);
// The peer's socket (peer:peerPort -> local:localPort) asked of the kernel's
// socket diagnostics over netlink, for that one socket (Linux).
enum class DiagResult { Found, NotFound, Unavailable };
DiagResult diagLookup(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort, SocketRow *row);

// The ids of the processes that hold a descriptor on socket:[inode].
QList<qint64> socketHolders(quint64 inode);

// One process holding the peer's end of the connection, and the program file
// it runs as the system reports it.
struct Holder {
    qint64 pid = 0;
    bool known = false; // the program file's device and inode could be read
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray program; // its path as reported, for the log
};

// The verdict both forms share: there is at least one holder, and every one
// runs exactly the regular file clientPath (same device and inode; a deleted
// or replaced file is not it). A descriptor passed on to, or inherited by,
// another program would let that one speak for the client. reason tells why
// not.
bool judgeHolders(const QList<Holder> &holders, const QString &clientPath, QString *reason);

// The /proc form: the holders of socket:[inode] with /proc/PID/exe.
QList<Holder> procHolders(const QList<qint64> &pids);
bool isClientConnectionProc(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort,
                            const QString &clientPath, QString *reason);

// The user of the peer's end of the connection, -1 when it cannot be told.
// On Linux from the kernel's socket diagnostics; where they cannot answer,
// from /proc/net/tcp (or tcp6), read up to the row.
qint64 peerUidProc(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort, QString *reason);

// The lsof form, for systems without /proc (macOS). Two runs of lsof in
// field mode (-F): "-iTCP:PORT -F pun" lists the processes with a TCP file on
// the peer's port and each file's name "A:P->B:L"; "-a -p PIDS -d txt -F pfDin"
// gives each process's program file (its first txt file) with device and
// inode.
// The pids whose file is the connection peer:peerPort -> local:localPort,
// seen from the peer's side (plain or IPv4-mapped IPv6 addresses).
QList<qint64> parseLsofConnection(const QByteArray &output, quint32 peerIpv4, quint16 peerPort, quint32 localIpv4,
                                  quint16 localPort);
// The same processes with their owners (the u field; -1 where it is
// missing).
struct Owner {
    qint64 pid = 0;
    qint64 uid = -1;
    bool operator==(const Owner &o) const { return pid == o.pid && uid == o.uid; }
};
QList<Owner> parseLsofConnectionOwners(const QByteArray &output, quint32 peerIpv4, quint16 peerPort, quint32 localIpv4,
                                       quint16 localPort);
// The one user that owns every holder; -1 when there is none, when one is
// unknown or when they differ. lsof has no socket owner, so the processes
// that hold the socket stand for it.
qint64 ownersUid(const QList<Owner> &owners);
qint64 peerUidLsof(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort, QString *reason);
// One holder per process of the output, from its first file (each file
// begins with its descriptor field f).
QList<Holder> parseLsofPrograms(const QByteArray &output);
// Where lsof is: a fixed path, never a search of PATH, since the daemon runs
// as root. The Linux path serves the tests here.
QString lsofProgram();
bool isClientConnectionLsof(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort,
                            const QString &clientPath, QString *reason);

// The forms of this system: lsof on macOS, /proc elsewhere.
qint64 peerUid(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort, QString *reason);
bool isClientConnection(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort,
                        const QString &clientPath, QString *reason);

} // namespace PeerCheck

#endif // PEERCHECK_H
