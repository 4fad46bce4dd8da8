#ifndef PIDFILEACCESS_H
#define PIDFILEACCESS_H

#include "engine/diagnosisplatform.h"

#include <QString>
#include <QStringList>

// The helper daemon's lines that hand the engine's pid file to the client's
// user. They run as root in a folder that user can write, so they change the
// pid file itself and never what a link planted in its place points to.
namespace PidFileAccess {

using Os = DiagnosisPlatform::Os;

// Owner uid, mode 0600. macOS: chown -h and chmod -h. Linux: chown -h, and
// chmod (which has no -h there) behind a link test in the same shell line;
// the path reaches that shell as an argument, never as script text. Empty
// when the path cannot stand in a daemon command line (logged).
QStringList lines(const QString &pidFile, uint uid, Os os = DiagnosisPlatform::currentOs());

// The same two lines for another file of the engine's folder: owner uid and
// mode (octal digits, "644"); what names the file in the log, scriptName is
// the name the Linux shell line runs under.
QStringList fileLines(const QString &file, uint uid, const QString &mode, const QString &what,
                      const QString &scriptName, Os os = DiagnosisPlatform::currentOs());

// A regular file that is not a link (the link itself is looked at).
bool isRegularFile(const QString &path);

} // namespace PidFileAccess

#endif // PIDFILEACCESS_H
