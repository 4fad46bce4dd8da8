// zelq-adminprompt: stand-in for the administrator prompt; a test tool, not
// part of the product. See README.md.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Keeps each record on one line with fields that can be split at spaces: a space becomes %20 and a
// line feed %0A. The loop variable is unsigned because a negative char would give a negative index
// into hex.
std::string percentEncode(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Without the variable nothing is logged, and a failure to open or write is ignored, so logging
// cannot change the result of the prompt.
void logRecord(const std::string &record)
{
    const char *path = std::getenv("ZELQ_ADMINPROMPT_LOG");
    if (!path || !*path)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string line = record + "\n";
    // One write per record, so records of prompts running side by side do not mix.
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

// Reads until end of file and appends to out without clearing it. After a failure, out still holds
// what had arrived before.
bool readAll(int fd, std::string &out)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, size_t(n));
    }
}

// A write may take only part of the data, so the loop goes on from the first byte not yet written.
bool writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Moves pos only on a match, which lets a caller try an optional clause and then look for the next
// one at the same place. At the end of the text the comparison fails normally; pos must not lie
// beyond it, or compare() throws.
bool take(const std::string &s, size_t &pos, const char *literal)
{
    const size_t len = std::strlen(literal);
    if (s.compare(pos, len, literal) != 0)
        return false;
    pos += len;
    return true;
}

// Reads an AppleScript string body up to its closing quote. Only the two
// escapes a correct caller produces are accepted, so a caller that forgets to
// escape (or escapes twice) is caught here instead of running something else.
bool takeString(const std::string &s, size_t &pos, std::string &out, std::string &why)
{
    out.clear();
    while (pos < s.size()) {
        // On success pos is left just behind the closing quote. The text a\"b" with gives a"b and
        // leaves pos at the space before "with".
        const char c = s[pos++];
        if (c == '"')
            return true;
        if (c == '\\') {
            if (pos >= s.size()) {
                why = "backslash at the end";
                return false;
            }
            const char e = s[pos++];
            if (e != '\\' && e != '"') {
                why = std::string("unexpected escape \\") + e;
                return false;
            }
            out += e;
            continue;
        }
        out += c;
    }
    why = "string not closed";
    return false;
}

// The prompt clause is optional: the client's older runner asks without a
// prompt text of its own.
bool parseScript(const std::string &script, std::string &command, bool &hasPrompt, std::string &prompt,
                 std::string &why)
{
    // The script do shell script "id" with administrator privileges gives the command id and
    // hasPrompt false. On failure why holds the reason, and command may already be filled.
    size_t pos = 0;
    if (!take(script, pos, "do shell script \"")) {
        why = "not a do shell script";
        return false;
    }
    if (!takeString(script, pos, command, why))
        return false;
    hasPrompt = take(script, pos, " with prompt \"");
    if (hasPrompt && !takeString(script, pos, prompt, why))
        return false;
    if (!take(script, pos, " with administrator privileges")) {
        why = "no administrator privileges clause";
        return false;
    }
    // The script must match to its last byte, so even a line feed at the end is refused.
    if (pos != script.size()) {
        why = "text after the script";
        return false;
    }
    return true;
}

void sleepMs(long ms)
{
    struct timespec ts;
    // 1500 ms become 1 s and 500000000 ns, since tv_nsec must stay below one second. An
    // interrupted nanosleep stores the remaining time in ts, so the loop sleeps only for the rest.
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (ms % 1000) * 1000000L;
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int runShell(const std::string &command)
{
    int out[2];
    // Both ends close themselves on exec. The copy that dup2 makes on standard output lacks that
    // flag, so the shell keeps just that one.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return 1;
    const pid_t pid = ::fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        // The child gets an empty standard input and keeps the standard error of this program. If
        // the shell cannot be run it leaves through _exit, which skips the exit handlers and
        // buffers copied from the parent.
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            ::dup2(devnull, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // Like the real prompt, return only when the command has ended and
    // nothing holds its output open any more.
    std::string output;
    // The parent's own write end must be closed by now, or end of file would never come. Reading
    // before waitpid matters too: a command with more output than the pipe holds would block, and
    // neither side would go on.
    readAll(out[0], output);
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    writeAll(STDOUT_FILENO, output);
    // Any outcome but a normal exit with 0 becomes 1: an exit code of 7, a signal, or 127 for a
    // missing shell.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3 || std::strcmp(argv[1], "-l") != 0 || std::strcmp(argv[2], "AppleScript") != 0) {
        std::fprintf(stderr, "usage: %s -l AppleScript < script\n", argc > 0 ? argv[0] : "zelq-adminprompt");
        logRecord("rejected=usage");
        return 1;
    }
    std::string script;
    if (!readAll(STDIN_FILENO, script)) {
        logRecord("rejected=unreadable");
        return 1;
    }
    std::string command, prompt, why;
    bool hasPrompt = false;
    if (!parseScript(script, command, hasPrompt, prompt, why)) {
        std::fprintf(stderr, "syntax error: %s\n", why.c_str());
        logRecord("rejected=" + percentEncode(why) + " script=" + percentEncode(script));
        return 1;
    }

    const char *modeEnv = std::getenv("ZELQ_ADMINPROMPT_MODE");
    // An unset and an empty variable both mean accept.
    const std::string mode = modeEnv && *modeEnv ? modeEnv : "accept";
    if (mode != "accept" && mode != "cancel") {
        std::fprintf(stderr, "unknown ZELQ_ADMINPROMPT_MODE %s\n", mode.c_str());
        logRecord("rejected=mode");
        return 1;
    }
    const char *delayEnv = std::getenv("ZELQ_ADMINPROMPT_DELAY_MS");
    // Text that is no number gives 0, and a negative value is skipped below, so both mean no
    // delay.
    const long delay = delayEnv ? std::strtol(delayEnv, nullptr, 10) : 0;

    // Logged before the delay, so a prompt is on record while it is still open, including one that
    // will be cancelled.
    logRecord("mode=" + mode + (hasPrompt ? " prompt=" + percentEncode(prompt) : std::string()) +
              " command=" + percentEncode(command));
    if (delay > 0)
        sleepMs(delay);
    // Checked after the delay, as a user also takes time to cancel. The command is not run.
    if (mode == "cancel") {
        std::fprintf(stderr, "execution error: User canceled. (-128)\n");
        return 1;
    }
    return runShell(command);
}
