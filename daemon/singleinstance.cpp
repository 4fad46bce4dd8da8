#include "singleinstance.h"
#include "pscheck.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <csignal>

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
    // Root's alone: whoever can open the file can hold a lock on it, and a
    // read lock of any account would keep every daemon from starting.
    const int fd = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        syslog(LOG_ERR, "can't open %s: %s", lockPath, std::strerror(errno));
        std::exit(1);
    }
    // A file left open to others (by an older daemon) is closed to them now.
    struct stat st;
    if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0)
        fchmod(fd, st.st_mode & 0700);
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

namespace {

// Whether pid runs the same executable file as this process, as our user.
bool isOurProgram(pid_t pid)
{
#ifdef Q_OS_MACOS
    // No /proc: ps tells both users and the path each was started by; ours
    // is read the same way, so the two compare as like with like.
    const PsCheck::Owner ours = PsCheck::query(getpid());
    return ours.ok && PsCheck::runs(PsCheck::query(pid), static_cast<long long>(geteuid()), ours.comm);
#else
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld", static_cast<long>(pid));
    struct stat proc;
    if (stat(path, &proc) != 0 || proc.st_uid != geteuid())
        return false;
    std::snprintf(path, sizeof path, "/proc/%ld/exe", static_cast<long>(pid));
    struct stat theirs, ours;
    if (stat(path, &theirs) != 0)
        return false;
    if (stat("/proc/self/exe", &ours) != 0)
        return false;
    return theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
#endif
}

} // namespace

int take_over(const char *lockPath, int timeoutMs)
{
    const int fd = open(lockPath, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // The holder as the system knows it, not what the file says.
    if (fcntl(fd, F_GETLK, &fl) != 0) {
        close(fd);
        return -1;
    }
    close(fd);
    if (fl.l_type == F_UNLCK)
        return already_running(lockPath) == 0 ? 0 : -1;
    const pid_t holder = fl.l_pid;
    if (holder <= 0 || holder == getpid() || !isOurProgram(holder)) {
        syslog(LOG_ERR, "%s is held by process %ld, which is no daemon of ours", lockPath, static_cast<long>(holder));
        return -1;
    }
    kill(holder, SIGTERM);
    bool killed = false;
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        // already_running() leaves the file as it was while the lock is held.
        if (already_running(lockPath) == 0)
            return 0;
        if (!killed && waited >= timeoutMs / 2 && isOurProgram(holder)) {
            kill(holder, SIGKILL);
            killed = true;
        }
        usleep(20000);
    }
    return -1;
}

} // namespace SingleInstance
