#ifndef LOGGER_H
#define LOGGER_H

// A small message logger of free functions with printf-style formatting, kept
// apart from the process-wide logger so that code close to the system (key
// generation) can report without Qt. Until it is opened it writes to standard
// error. The priorities are those of the system log.

#include <syslog.h>

typedef enum {
    LOGMODE_NULL = 0,
    LOGMODE_STDERR = 1,
    LOGMODE_FILE = 2,
    LOGMODE_SYSLOG = 3,
} logmode_t;

// Formats one message and writes it to the current output. Messages whose
// level is above the threshold (9) are dropped.
void logger(int level, int priority, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Stores the identity and the mode and opens the mode's output. Both the
// identity and the folder of setLogDir are borrowed: the caller keeps them
// alive for as long as the logger uses them.
void openlogger(const char *ident, logmode_t mode);
void reopenlogger(void);
void closelogger(void);
// Folder of the log file "vpnclient.log" used by the file mode.
void setLogDir(const char *path);

#endif // LOGGER_H
