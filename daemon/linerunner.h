#ifndef LINERUNNER_H
#define LINERUNNER_H

#include "lineforms.h"

#include <QList>
#include <QString>

// Runs a line that passed LineForms, as root. Programs are started only from
// root-owned paths (TrustedPath), found on the PATH when named bare; the
// engine is only the program folder's own zelqd file and works only in the
// folder the daemon keeps for the served user
// (EngineFolder), into which only checked configuration is copied; the
// engine's files are changed by the daemon itself on open descriptors, never
// through a link or a second name planted in their place; the engine update
// is EngineInstall's.
namespace LineRunner {

struct Context {
    QString programDir;    // the daemon's own folder
    qint64 clientUid = -1; // the served user; -1 when unknown
    // Where the engine's start tells its process id and program; may be null.
    qint64 *enginePid = nullptr;
    QString *engineProgram = nullptr;
};

// The processes whose executable is exactly program (a running program
// replaced on disk included) and whose owner is uid, from /proc; on macOS
// from ps, where the process's effective and real user are both uid and the
// path it was started by is program (PsCheck).
QList<qint64> processesOf(const QString &program, qint64 uid);
// Whether process pid runs program (as above) and belongs to uid.
bool processRuns(qint64 pid, const QString &program, qint64 uid);

// False (and reason) when the line was refused here; true when it was
// started or done.
bool run(const LineForms::Decision &decision, const Context &context, QString *reason);

// The first program of that name on the PATH that passes TrustedPath (its
// resolved path), or an empty text. Untrusted ones are skipped and named in
// reason.
QString findTrustedProgram(const QString &name, QString *reason);

// The uid column of the TCP table (/proc/net/tcp text) for the connection
// whose local end is 127.0.0.1:localPort and remote end 127.0.0.1:remotePort;
// -1 when there is none.
qint64 tcpTableUid(const QByteArray &table, quint16 localPort, quint16 remotePort);

// The user of the process at the other end of our loopback connection
// (ourPort: the daemon's end); -1 when it cannot be found (no /proc).
qint64 loopbackPeerUid(quint16 ourPort, quint16 peerPort);

} // namespace LineRunner

#endif // LINERUNNER_H
