#include "startsecret.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StartSecret {

namespace {

const int kMinDigits = 32;
const int kMaxDigits = 256;

bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Closes a descriptor on every way out.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool parseUid(const QByteArray &text, uid_t *uid)
{
    if (text.isEmpty() || text.size() > 10)
        return false;
    quint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + quint64(c - '0');
    }
    // (uid_t)-1 means "no change" to the system calls; it is nobody's id.
    if (value >= quint64(uid_t(-1)))
        return false;
    *uid = uid_t(value);
    return true;
}

bool take(const QByteArray &path, uid_t uid, QByteArray *secret, QString *why)
{
    const QString shown = QString::fromLocal8Bit(path);
    if (!path.startsWith('/') || path.contains('\0'))
        return fail(why, QStringLiteral("secret file path %1 is not absolute").arg(shown));
    const int slash = path.lastIndexOf('/');
    const QByteArray dirPath = slash == 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return fail(why, QStringLiteral("secret file path %1 names no file").arg(shown));

    // Links on the way to the folder are the user's own business; what
    // counts is the folder reached, and every later step goes through its
    // descriptor, so nothing can be swapped in behind our back.
    Fd dir;
    dir.fd = ::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0)
        return fail(why, QStringLiteral("cannot open the folder of %1: %2").arg(shown, errnoText()));
    struct stat ds;
    if (::fstat(dir.fd, &ds) != 0 || !S_ISDIR(ds.st_mode))
        return fail(why, QStringLiteral("the folder of %1 cannot be read").arg(shown));
    if (ds.st_uid != uid || (ds.st_mode & 077) != 0)
        return fail(why, QStringLiteral("the folder of %1 is not private to user %2").arg(shown).arg(uid));

    Fd file;
    file.fd = ::openat(dir.fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0)
        return fail(why, QStringLiteral("cannot open %1: %2").arg(shown, errnoText()));
    struct stat fs;
    if (::fstat(file.fd, &fs) != 0 || !S_ISREG(fs.st_mode))
        return fail(why, QStringLiteral("%1 is not a regular file").arg(shown));
    if (fs.st_uid != uid)
        return fail(why, QStringLiteral("%1 does not belong to user %2").arg(shown).arg(uid));
    if (fs.st_nlink != 1)
        return fail(why, QStringLiteral("%1 has more than one link").arg(shown));
    if ((fs.st_mode & 077) != 0)
        return fail(why, QStringLiteral("%1 can be read by other accounts").arg(shown));

    // It is the user's file in the user's folder: it goes, whatever it holds.
    // Only the entry we opened is removed (the same file, looked at again
    // through the folder's descriptor).
    struct stat now;
    if (::fstatat(dir.fd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == fs.st_dev &&
        now.st_ino == fs.st_ino)
        ::unlinkat(dir.fd, name.constData(), 0);

    char buf[kMaxDigits + 2];
    ssize_t got = 0;
    for (;;) {
        const ssize_t n = ::read(file.fd, buf + got, sizeof buf - size_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(why, QStringLiteral("cannot read %1: %2").arg(shown, errnoText()));
        if (n == 0)
            break;
        got += n;
        if (got == ssize_t(sizeof buf))
            break;
    }
    QByteArray text(buf, int(got));
    std::memset(buf, 0, sizeof buf);
    if (text.endsWith('\n'))
        text.chop(1);
    bool hex = text.size() >= kMinDigits && text.size() <= kMaxDigits;
    for (char c : text)
        hex = hex && isHex(c);
    if (!hex)
        return fail(why, QStringLiteral("%1 does not hold a start secret").arg(shown));
    *secret = text;
    return true;
}

bool matches(const QByteArray &line, const QByteArray &secret)
{
    // The length is no secret (the client always sends the same number of
    // digits); the digits are compared without an early way out.
    if (secret.isEmpty() || line.size() != secret.size())
        return false;
    volatile unsigned char diff = 0;
    for (int i = 0; i < secret.size(); ++i)
        diff = diff | (static_cast<unsigned char>(line.at(i)) ^ static_cast<unsigned char>(secret.at(i)));
    return diff == 0;
}

} // namespace StartSecret
