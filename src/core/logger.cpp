/*
 * Formats printf-style messages and sends each one to the output picked by a shared mode: standard
 * error, a log file, the system log or nothing. openlogger stores the identity and mode and opens
 * the stream that logger then writes to, so setLogDir has to come before it when the file mode is
 * wanted. reopenlogger swaps that stream for a fresh one and closelogger ends it.
 */
#include "core/logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

const int MESSAGE_BUFFER_SIZE = 8192;
const int PATH_BUFFER_SIZE = 512;
const char LOG_FILE_NAME[] = "vpnclient.log";

int debug_level = 9;
logmode_t logmode = LOGMODE_STDERR;
const char *logident = nullptr;
const char *logDirPath = nullptr;
FILE *logfile = nullptr;

// The file path of the file mode, or false when it cannot be built (no
// folder set, or a path too long for the buffer).
bool logFilePath(char *path)
{
    if (!logDirPath)
        return false;
    // snprintf returns the length it needed, so 512 or more means the path was cut and is refused.
    const int n = std::snprintf(path, PATH_BUFFER_SIZE, "%s/%s", logDirPath, LOG_FILE_NAME);
    return n > 0 && n < PATH_BUFFER_SIZE;
}

FILE *openLogFile(char *path)
{
    if (!logFilePath(path))
        return nullptr;
    return std::fopen(path, "a");
}

} // namespace

void logger(int level, int priority, const char *format, ...)
{
    char message[MESSAGE_BUFFER_SIZE];
    va_list ap;
    va_start(ap, format);
    int len = std::vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    if (len < 0) {
        message[0] = '\0';
        len = 0;
    }
    message[sizeof message - 1] = '\0';
    // The length can exceed the buffer when the text was cut, so the upper bound keeps the index
    // inside it. For "ready\n" the length is 6 and index 5 becomes the terminator.
    if (len >= 1 && len <= MESSAGE_BUFFER_SIZE - 2 && message[len - 1] == '\n')
        message[len - 1] = '\0';

    if (level > debug_level)
        return;

    switch (logmode) {
    case LOGMODE_STDERR:
        std::fprintf(stderr, "%s\n", message);
        std::fflush(stderr);
        break;
    case LOGMODE_FILE: {
        if (!logfile)
            break;
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        std::fprintf(logfile, "%s %s[%ld]: %s\n", stamp, logident ? logident : "", long(getpid()), message);
        std::fflush(logfile);
        break;
    }
    case LOGMODE_SYSLOG:
        syslog(priority, "%s", message);
        break;
    case LOGMODE_NULL:
        break;
    }
}

void openlogger(const char *ident, logmode_t mode)
{
    logident = ident;
    logmode = mode;
    switch (mode) {
    case LOGMODE_SYSLOG:
        openlog(ident, LOG_CONS | LOG_PID, LOG_DAEMON);
        break;
    case LOGMODE_FILE: {
        char path[PATH_BUFFER_SIZE];
        logfile = openLogFile(path);
        if (!logfile) {
            // Without a folder, path was never written, so only the bare file name may be printed.
            std::fprintf(stderr, "Could not open log file %s\n", logDirPath ? path : LOG_FILE_NAME);
            logmode = LOGMODE_NULL;
        }
        break;
    }
    case LOGMODE_NULL:
    case LOGMODE_STDERR:
        break;
    }
}

void reopenlogger(void)
{
    if (logmode != LOGMODE_FILE)
        return;
    std::fflush(logfile);
    char path[PATH_BUFFER_SIZE];
    // The new stream is opened before the old one is closed. If that fails, the old file stays in
    // use and receives the error message.
    FILE *newfile = openLogFile(path);
    if (!newfile) {
        logger(9, LOG_ERR, "Unable to reopen log file %s", logDirPath ? path : LOG_FILE_NAME);
        return;
    }
    if (logfile)
        std::fclose(logfile);
    logfile = newfile;
}

void closelogger(void)
{
    switch (logmode) {
    case LOGMODE_SYSLOG:
        closelog();
        break;
    case LOGMODE_FILE:
        if (logfile) {
            std::fclose(logfile);
            logfile = nullptr;
        }
        break;
    case LOGMODE_NULL:
    case LOGMODE_STDERR:
        break;
    }
}

void setLogDir(const char *path)
{
    logDirPath = path;
}
