#ifndef PEERCHECK_H
#define PEERCHECK_H

#include <QByteArray>
#include <QList>
#include <QString>

// Finds the local process at the other end of a loopback TCP connection and
// decides whether it runs the client program. TCP sockets carry no peer
// credentials, so the answer comes from the kernel's socket table
// (/proc/net/tcp, /proc/net/tcp6) and the processes' descriptor tables.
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

// The ids of the processes that hold a descriptor on socket:[inode].
QList<qint64> socketHolders(quint64 inode);

// True when every process holding the peer's end of the connection
// peer:peerPort -> local:localPort runs exactly the file clientPath (same
// device and inode, not a deleted or replaced file). reason tells why not.
bool isClientConnection(quint32 peerIpv4, quint16 peerPort, quint32 localIpv4, quint16 localPort,
                        const QString &clientPath, QString *reason);

} // namespace PeerCheck

#endif // PEERCHECK_H
