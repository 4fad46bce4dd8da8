#include "engine/pidfileaccess.h"

#include "engine/commandcheck.h"

#include <QFile>

#include <sys/stat.h>

namespace PidFileAccess {

QStringList lines(const QString &pidFile, uint uid, Os os)
{
    return fileLines(pidFile, uid, QStringLiteral("600"), QStringLiteral("engine pid file"),
                     QStringLiteral("zelq-pidfile"), os);
}

QStringList fileLines(const QString &file, uint uid, const QString &mode, const QString &what,
                      const QString &scriptName, Os os)
{
    const QString quoted = CommandCheck::quotedPath(file, what);
    if (quoted.isEmpty())
        return {};
    const QString chown = QStringLiteral("chown -h %1 %2").arg(uid).arg(quoted);
    if (os == Os::MacOS)
        return {chown, QStringLiteral("chmod -h %1 %2").arg(mode, quoted)};
    // The daemon splits the line itself: three double quotes in a row stand
    // for one inside the quoted script, so the shell sees "$1".
    return {chown, QStringLiteral("/bin/sh -c \"test -f \"\"\"$1\"\"\" && test ! -h \"\"\"$1\"\"\" && exec chmod %1 "
                                  "\"\"\"$1\"\"\"\" %2 %3")
                       .arg(mode, scriptName, quoted)};
}

bool isRegularFile(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace PidFileAccess
