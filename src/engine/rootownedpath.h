#ifndef ROOTOWNEDPATH_H
#define ROOTOWNEDPATH_H

#include <QString>

// Whether a program may be handed to the helper daemon to run as root: only
// when no one but root can have changed it or put it where it is. The path
// is resolved (links included); the file and every folder up to "/" must be
// owned by root and writable by neither group nor others (the check sudo and
// OpenSSH make). The daemon checks again before it starts anything; the
// client checks first so that it can tell the user why the engine did not
// start.
namespace RootOwnedPath {

bool check(const QString &path, QString *reason);

} // namespace RootOwnedPath

#endif // ROOTOWNEDPATH_H
