#include "singleinstance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace SingleInstance {

namespace {
int lockWhole(int fd)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0; // to the end, however long the file grows
    return fcntl(fd, F_SETLK, &fl);
}
} // namespace

int lockfile(int fd)
{
    return lockWhole(fd);
}

int already_running(const char *lockPath)
{
    // Close-on-exec: the commands the daemon starts must not carry the
    // descriptor (the lock itself is per process and is not inherited).
    const int fd = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "can't open %s: %s", lockPath, std::strerror(errno));
        std::exit(1);
    }
    if (lockWhole(fd) < 0) {
        if (errno == EACCES || errno == EAGAIN) {
            close(fd);
            return 1;
        }
        syslog(LOG_ERR, "can't lock %s: %s", lockPath, std::strerror(errno));
        std::exit(1);
    }
    if (ftruncate(fd, 0) < 0) {
        syslog(LOG_ERR, "can't truncate %s: %s", lockPath, std::strerror(errno));
        std::exit(1);
    }
    char buf[32];
    const int len = std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(getpid()));
    // The terminating NUL belongs to the content; there is no line end.
    const ssize_t want = len + 1;
    ssize_t done = 0;
    while (done < want) {
        const ssize_t n = pwrite(fd, buf + done, want - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            syslog(LOG_ERR, "can't write %s: %s", lockPath, std::strerror(errno));
            std::exit(1);
        }
        done += n;
    }
    // The descriptor stays open on purpose: the lock lasts until the process ends.
    return 0;
}

} // namespace SingleInstance
