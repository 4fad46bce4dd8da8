#ifndef TRUSTEDPATH_H
#define TRUSTEDPATH_H

#include <QString>

// Whether root may run a program file: only when no one but root can have
// changed it or put it there. The path is resolved first (links included),
// then the file and every folder up to "/" must be owned by root (or by the
// daemon's own user, where it does not run as root) and writable by neither
// group nor others, and none of them may have become a
// link since. The check sudo and OpenSSH make of their own files.
namespace TrustedPath {

// resolved gets the path to run (links resolved); reason says why not.
bool check(const QString &path, QString *resolved, QString *reason);

// The same check for the parts of a resolved path, from the file up to "/";
// expectFile: the first part has to be a regular file (else a folder).
bool checkResolved(const QByteArray &resolved, bool expectFile, QString *reason);

} // namespace TrustedPath

#endif // TRUSTEDPATH_H
