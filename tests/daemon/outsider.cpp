// zelq-outsider: what another account could do to the daemon's port, for the
// security tests (run through setpriv as nobody). Plain POSIX, no Qt, so that
// nothing but this code touches the socket.
//   zelq-outsider connect PORT HEX [PROGRAM ARGS...]
//       connects to 127.0.0.1:PORT, writes the hex-decoded bytes, prints
//       "@sent"; then execs PROGRAM with the socket open (inherited), or
//       stays until standard input ends, printing "@closed" when the other
//       side closes.
//   zelq-outsider flood PORT
//       connects to 127.0.0.1:PORT and closes again, over and over, in a few
//       processes at once, printing "@flooding" after the first connection
//       and "@flooded N" (this process's count) when standard input ends.
//   zelq-outsider hold PORT N
//       keeps N connections to 127.0.0.1:PORT open at all times: each one the
//       other side closes or refuses, or that does not come up at once, is
//       replaced by a new one.
//       Prints "@holding" once N have been replaced, and "@held N" (the
//       replacements) when standard input ends.
//   zelq-outsider listen
//       listens on 127.0.0.1 at a free port, prints "@port N", then "@got HEX"
//       for whatever any connection sends, until standard input ends.
//   zelq-outsider lock PATH read|write
//       opens PATH (for reading, or reading and writing) and takes that
//       advisory lock on the whole file without waiting; prints "@locked" or
//       "@failed <error text>", then holds it until standard input ends.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

void say(const std::string &text)
{
    const std::string line = text + "\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

std::string hex(const char *data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[(unsigned char)data[i] >> 4];
        out += digits[(unsigned char)data[i] & 15];
    }
    return out;
}

std::string unhex(const char *text)
{
    std::string out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        out += char(std::strtol(pair, nullptr, 16));
    }
    return out;
}

sockaddr_in loopback(int port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int connectMode(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0); // no close-on-exec: the program after exec keeps it
    sockaddr_in a = loopback(std::atoi(argv[2]));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        say("@failed");
        return 1;
    }
    const std::string bytes = unhex(argv[3]);
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        say("@failed");
        return 1;
    }
    say("@sent");
    if (argc > 4) {
        ::execv(argv[4], argv + 4);
        say("@exec-failed");
        return 1;
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}};
    bool open = true;
    for (;;) {
        if (::poll(fds, open ? 2 : 1, -1) < 0 && errno != EINTR)
            return 1;
        char buf[4096];
        if (fds[0].revents) {
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
                return 0;
        }
        if (open && fds[1].revents) {
            if (::read(fd, buf, sizeof buf) <= 0) {
                say("@closed");
                open = false;
            }
        }
    }
}

// One loop of the flood; the first process reports, the others are quiet.
long floodLoop(const sockaddr_in &a, bool report)
{
    long made = 0;
    for (;;) {
        if (report) {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            if (::poll(&in, 1, 0) > 0)
                return made;
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return made;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0 && ++made == 1 && report)
            say("@flooding");
        ::close(fd);
    }
}

int floodMode(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const sockaddr_in a = loopback(std::atoi(argv[2]));
    // Several loops at once: one alone waits now and then for a connection
    // the system is slow to take.
    std::vector<pid_t> loops;
    for (int i = 0; i < 7; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() == 1)
                ::_exit(0);
            floodLoop(a, false);
            ::_exit(0);
        }
        if (pid > 0)
            loops.push_back(pid);
    }
    const long made = floodLoop(a, true);
    for (pid_t pid : loops) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    say("@flooded " + std::to_string(made));
    return 0;
}

// A connection under way or open, made without waiting.
int openNonBlocking(const sockaddr_in &a)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

long long nowMs()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int holdMode(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const sockaddr_in a = loopback(std::atoi(argv[2]));
    const long n = std::atol(argv[3]);
    if (n < 1 || n > 4096)
        return 2;
    // Slot 0 is standard input; the others are the held connections, first
    // waiting for their connect (POLLOUT), then open (POLLIN). A connect the
    // system does not complete at once (its queue is full and the SYN was
    // dropped) is given up after a moment and made again, rather than left
    // to the system's slow retries: the queue gets a new one as soon as it
    // has room. A slot whose socket could not be made is tried again at the
    // next round.
    const long long kGiveUpMs = 50;
    std::vector<pollfd> fds(size_t(n) + 1, pollfd{-1, POLLOUT, 0});
    std::vector<long long> since(fds.size(), 0);
    fds[0] = {STDIN_FILENO, POLLIN, 0};
    const auto open = [&](size_t i) {
        fds[i] = {openNonBlocking(a), POLLOUT, 0};
        since[i] = nowMs();
    };
    for (size_t i = 1; i < fds.size(); ++i)
        open(i);
    long replaced = 0;
    bool told = false;
    for (;;) {
        if (::poll(fds.data(), fds.size(), 10) < 0 && errno != EINTR)
            return 1;
        char buf[4096];
        if (fds[0].revents && ::read(STDIN_FILENO, buf, sizeof buf) <= 0)
            break;
        const long long now = nowMs();
        for (size_t i = 1; i < fds.size(); ++i) {
            pollfd &p = fds[i];
            if (p.fd >= 0 && p.events == POLLOUT) {
                if (p.revents == 0 && now - since[i] < kGiveUpMs)
                    continue;
                int error = 0;
                socklen_t length = sizeof error;
                if (p.revents != 0 && ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
                    !(p.revents & (POLLERR | POLLHUP))) {
                    p.events = POLLIN; // open: held until the other side ends it
                    p.revents = 0;
                    continue;
                }
            } else if (p.fd >= 0) {
                if (p.revents == 0)
                    continue;
                // Data is only read away; an end or an error is a connection
                // the other side closed or refused.
                const ssize_t got = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR)))
                    continue;
            }
            if (p.fd >= 0) {
                ::close(p.fd);
                ++replaced;
            }
            open(i);
        }
        if (!told && replaced >= n) {
            told = true;
            say("@holding");
        }
    }
    say("@held " + std::to_string(replaced));
    return 0;
}

int lockMode(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const bool write = std::strcmp(argv[3], "write") == 0;
    const int fd = ::open(argv[2], (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = write ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) {
        say(std::string("@failed ") + std::strerror(errno));
        return 1;
    }
    say("@locked");
    char buf[64];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    return 0;
}

int listenMode()
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(server, 8) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        say("@failed");
        return 1;
    }
    say("@port " + std::to_string(ntohs(a.sin_port)));
    std::vector<pollfd> fds = {{STDIN_FILENO, POLLIN, 0}, {server, POLLIN, 0}};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return 1;
        char buf[4096];
        if (fds[0].revents && ::read(STDIN_FILENO, buf, sizeof buf) <= 0)
            return 0;
        if (fds[1].revents) {
            const int c = ::accept(server, nullptr, nullptr);
            if (c >= 0) {
                fds.push_back({c, POLLIN, 0});
                say("@accepted");
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                say("@got " + hex(buf, size_t(n)));
            } else {
                ::close(fds[i].fd);
                fds.erase(fds.begin() + long(i));
                --i;
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "connect") == 0)
        return connectMode(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "flood") == 0)
        return floodMode(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "hold") == 0)
        return holdMode(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "listen") == 0)
        return listenMode();
    if (argc >= 2 && std::strcmp(argv[1], "lock") == 0)
        return lockMode(argc, argv);
    std::fprintf(stderr,
                 "usage: %s connect PORT HEX [PROGRAM ARGS...] | flood PORT | hold PORT N | listen | "
                 "lock PATH read|write\n",
                 argv[0]);
    return 2;
}
