/*
 * Builds the helper-daemon line that changes a file's owner and mode, and offers a separate test
 * for a regular file that callers make themselves.
 */
#include "engine/pidfileaccess.h"

#include "engine/commandcheck.h"

#include <QFile>

#include <sys/stat.h>

namespace PidFileAccess {

QStringList lines(const QString &pidFile, uint uid)
{
    return fileLines(pidFile, uid, QStringLiteral("600"), QStringLiteral("engine pid file"));
}

QStringList fileLines(const QString &file, uint uid, const QString &mode, const QString &what)
{
    const QString quoted = CommandCheck::quotedPath(file, what);
    if (quoted.isEmpty())
        return {};
    // Mode and path are filled in together, so a "%2" inside the path stays as it is.
    return {QStringLiteral("zelq-own %1 %2 %3").arg(uid).arg(mode, quoted)};
}

bool isRegularFile(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace PidFileAccess
