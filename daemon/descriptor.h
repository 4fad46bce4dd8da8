#ifndef DESCRIPTOR_H
#define DESCRIPTOR_H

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

#endif // DESCRIPTOR_H
