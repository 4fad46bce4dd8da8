#ifndef DESCRIPTOR_H
#define DESCRIPTOR_H

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstring>

#include <unistd.h>

// An open file descriptor that closes with its owner: the daemon does its
// file work on descriptors (opened without following links), never on a
// path looked at a second time.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// The system's text for the last error, for the log.
inline QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Reads an open file to its end a piece at a time, handing each piece to
// take(const char *, int), and refuses it once more than maxBytes were read:
// the count is kept while reading, so a file that grows after it was looked
// at cannot make the read go on. `shown` names the file in the reason.
template <typename Take> bool readPieces(int fd, qint64 maxBytes, const QString &shown, QString *reason, Take take)
{
    char buf[65536];
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *reason = QStringLiteral("%1: %2").arg(shown, errorText());
            return false;
        }
        if (n == 0)
            return true;
        total += n;
        if (total > maxBytes) {
            *reason = QStringLiteral("%1 is larger than %2 bytes").arg(shown).arg(maxBytes);
            return false;
        }
        take(buf, int(n));
    }
}

// Reads an open file to its end into *out, refusing it once it holds more
// than maxBytes; *out is left empty when the read fails.
inline bool readBounded(int fd, qint64 maxBytes, const QString &shown, QByteArray *out, QString *reason)
{
    out->clear();
    if (readPieces(fd, maxBytes, shown, reason, [out](const char *piece, int n) { out->append(piece, n); }))
        return true;
    out->clear();
    return false;
}

#endif // DESCRIPTOR_H
