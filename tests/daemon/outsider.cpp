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
//   zelq-outsider listen
//       listens on 127.0.0.1 at a free port, prints "@port N", then "@got HEX"
//       for whatever any connection sends, until standard input ends.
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
    if (argc == 2 && std::strcmp(argv[1], "listen") == 0)
        return listenMode();
    std::fprintf(stderr, "usage: %s connect PORT HEX [PROGRAM ARGS...] | flood PORT | listen\n", argv[0]);
    return 2;
}
