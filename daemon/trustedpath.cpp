#include "trustedpath.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace TrustedPath {

bool checkResolved(const QByteArray &resolved, bool expectFile, QString *reason)
{
    if (!resolved.startsWith('/')) {
        *reason = QStringLiteral("not an absolute path");
        return false;
    }
    QByteArray part = resolved;
    bool first = true;
    for (;;) {
        struct stat st;
        if (::lstat(part.constData(), &st) != 0) {
            *reason =
                QStringLiteral("%1: %2").arg(QFile::decodeName(part), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        const QString shown = QFile::decodeName(part);
        if (S_ISLNK(st.st_mode)) {
            *reason = QStringLiteral("%1 is a link").arg(shown);
            return false;
        }
        if (first && expectFile ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) {
            *reason = QStringLiteral("%1 is no %2")
                          .arg(shown, first && expectFile ? QStringLiteral("regular file") : QStringLiteral("folder"));
            return false;
        }
        // Root, or the daemon's own user where it does not run as root (it
        // can then give no one more than that user has).
        if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
            *reason = QStringLiteral("%1 is not owned by root").arg(shown);
            return false;
        }
        // A folder above that others may write is still safe when it is
        // root's and sticky (as /tmp is): no one but root can then rename or
        // remove the entry below it, which was checked already.
        const bool stickyAbove = !first && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && st.st_uid == 0;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !stickyAbove) {
            *reason = QStringLiteral("%1 is writable by group or others").arg(shown);
            return false;
        }
        if (part == "/")
            return true;
        const int slash = part.lastIndexOf('/');
        part = slash <= 0 ? QByteArray("/") : part.left(slash);
        first = false;
    }
}

bool check(const QString &path, QString *resolved, QString *reason)
{
    char buf[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buf)) {
        *reason = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray real(buf);
    if (!checkResolved(real, true, reason))
        return false;
    *resolved = QFile::decodeName(real);
    return true;
}

} // namespace TrustedPath
