#include "engine/pidfileaccess.h"

#include "engine/commandcheck.h"

#include <QFile>

#include <sys/stat.h>

namespace PidFileAccess {

QStringList lines(const QString &pidFile, uint uid, Os os)
{
    const QString quoted = CommandCheck::quotedPath(pidFile, QStringLiteral("engine pid file"));
    if (quoted.isEmpty())
        return {};
    const QString chown = QStringLiteral("chown -h %1 %2").arg(uid).arg(quoted);
    if (os == Os::MacOS)
        return {chown, QStringLiteral("chmod -h 600 %1").arg(quoted)};
    // The daemon splits the line itself: three double quotes in a row stand
    // for one inside the quoted script, so the shell sees "$1".
    return {chown, QStringLiteral("/bin/sh -c \"test -f \"\"\"$1\"\"\" && test ! -h \"\"\"$1\"\"\" && exec chmod 600 "
                                  "\"\"\"$1\"\"\"\" zelq-pidfile %1")
                       .arg(quoted)};
}

bool isRegularFile(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace PidFileAccess
