// zelq-swapper A B: exchanges the two names A and B (renameat2 with
// RENAME_EXCHANGE) over and over, as a process of the user that keeps
// trading its folder for a link while the daemon works on it. It reports
// "@swapping" once it runs and ends when its standard input closes or after
// a bound of exchanges, leaving both names as they were.
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

static int exchange(const char *a, const char *b)
{
    return int(::syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE));
}

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelq-swapper A B\n");
        return 2;
    }
    if (exchange(argv[1], argv[2]) != 0 || exchange(argv[1], argv[2]) != 0) {
        std::perror("renameat2");
        return 1;
    }
    std::printf("@swapping\n");
    std::fflush(stdout);
    long swaps = 0;
    for (long i = 0; i < 50000000L; ++i) {
        if (exchange(argv[1], argv[2]) == 0)
            ++swaps;
        if (i % 256 == 0) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0)
                break;
        }
    }
    // An even number of exchanges leaves the names as they were.
    if (swaps % 2 != 0)
        exchange(argv[1], argv[2]);
    std::printf("@done %ld\n", swaps);
    return 0;
}
