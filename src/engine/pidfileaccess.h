#ifndef PIDFILEACCESS_H
#define PIDFILEACCESS_H

#include <QString>
#include <QStringList>

// The helper daemon's line that hands one of the engine's files to the
// client's user. It runs as root in a folder that user can write, so the
// daemon does it itself on a descriptor it opened without following a link,
// and only on a regular file with one name: never on what a link or a second
// name planted in its place points to.
namespace PidFileAccess {

// "zelq-own <uid> 600 "<pidFile>"": owner uid, mode 0600 (the cookie in it
// controls the engine). Empty when the path cannot stand in a daemon command
// line (logged).
QStringList lines(const QString &pidFile, uint uid);

// The same line for the reconnect file zelq.connect, mode 0644; what names
// the file in the log.
QStringList fileLines(const QString &file, uint uid, const QString &mode, const QString &what);

// A regular file that is not a link (the link itself is looked at).
bool isRegularFile(const QString &path);

} // namespace PidFileAccess

#endif // PIDFILEACCESS_H
