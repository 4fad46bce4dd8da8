#include "pscheck.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PsCheck {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A decimal number of at most 18 digits starting at `at`; moves `at` past it.
bool readNumber(const std::string &text, size_t &at, long long &value)
{
    const size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (at - start >= 18)
            return false;
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    // The caller wants a blank after it, so "12x" reads as no number.
    return at > start;
}

void skipBlanks(const std::string &text, size_t &at)
{
    while (at < text.size() && isBlank(text[at]))
        ++at;
}

std::string withoutTrailingBlanks(std::string text)
{
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Reads the numbers of `count` columns and the command after them.
bool parseColumns(const std::string &line, int count, long long *numbers, std::string &comm)
{
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        skipBlanks(line, at);
        if (!readNumber(line, at, numbers[i]))
            return false;
    }
    if (at >= line.size() || !isBlank(line[at]))
        return false;
    skipBlanks(line, at);
    comm = withoutTrailingBlanks(line.substr(at));
    return !comm.empty();
}

std::vector<std::string> lines(const std::string &output)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= output.size()) {
        const size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!withoutTrailingBlanks(line).empty())
            out.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// Runs /bin/ps with args and returns what it printed, or false when it could
// not be run, ended otherwise than with 0 or took longer than timeoutMs.
bool runPs(const std::vector<std::string> &args, int timeoutMs, std::string &output)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("ps"));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execv("/bin/ps", argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        struct pollfd p = {fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = true; // also for a poll that fails: ps is not waited on then
            break;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buf, size_t(n));
    }
    ::close(fds[0]);
    if (timedOut)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

Owner parseLine(const std::string &line)
{
    Owner owner;
    long long numbers[2];
    if (!parseColumns(line, 2, numbers, owner.comm)) {
        owner.comm.clear();
        return owner;
    }
    owner.uid = numbers[0];
    owner.ruid = numbers[1];
    owner.ok = true;
    return owner;
}

Owner parseOwner(const std::string &output)
{
    const std::vector<std::string> found = lines(output);
    return found.size() == 1 ? parseLine(found.front()) : Owner();
}

std::vector<std::pair<long long, Owner>> parseTable(const std::string &output)
{
    std::vector<std::pair<long long, Owner>> rows;
    for (const std::string &line : lines(output)) {
        long long numbers[3];
        Owner owner;
        if (!parseColumns(line, 3, numbers, owner.comm) || numbers[0] <= 0)
            continue;
        owner.uid = numbers[1];
        owner.ruid = numbers[2];
        owner.ok = true;
        rows.emplace_back(numbers[0], owner);
    }
    return rows;
}

bool runs(const Owner &owner, long long uid, const std::string &program)
{
    return owner.ok && uid >= 0 && owner.uid == uid && owner.ruid == uid && !program.empty() &&
           program.front() == '/' && owner.comm == program;
}

Owner query(pid_t pid, int timeoutMs)
{
    if (pid <= 0)
        return Owner();
    std::string output;
    if (!runPs({"-o", "uid=,ruid=,comm=", "-p", std::to_string(static_cast<long long>(pid))}, timeoutMs, output))
        return Owner();
    return parseOwner(output);
}

std::vector<std::pair<long long, Owner>> queryAll(int timeoutMs)
{
    std::string output;
    if (!runPs({"-ax", "-o", "pid=,uid=,ruid=,comm="}, timeoutMs, output))
        return {};
    return parseTable(output);
}

} // namespace PsCheck
