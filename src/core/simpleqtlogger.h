#ifndef SIMPLEQTLOGGER_H
#define SIMPLEQTLOGGER_H

// The process-wide logger. A log call builds one record (time stamp, thread
// id, text, level, function, file, line) in the calling thread and hands it
// through signalLog to the sinks, which live in the GUI thread and do all the
// formatting there.

#include <QHash>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QRegularExpression>
#include <QString>

#include <atomic>

namespace simpleqtlogger {

enum LogLevel {
    LogLevel_FATAL = 0,
    LogLevel_ERROR,
    LogLevel_WARNING,
    LogLevel_NOTE,
    LogLevel_INFO,
    LogLevel_DEBUG,
    LogLevel_FUNCTION,
    LogLevel_INTERNAL,
};

// One character per level, indexed by the level's value.
extern const char LOG_LEVEL_CHAR[];

// A switch that every thread may read while the GUI thread flips it. It reads
// and assigns like a plain bool; a reader may see a change a little late,
// which costs at most one line logged or skipped.
class LogSwitch
{
public:
    constexpr LogSwitch(bool on = false) noexcept : m_on(on) {}
    LogSwitch(const LogSwitch &other) noexcept : m_on(bool(other)) {}
    LogSwitch &operator=(const LogSwitch &other) noexcept { return *this = bool(other); }
    LogSwitch &operator=(bool on) noexcept
    {
        m_on.store(on, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const noexcept { return m_on.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_on;
};

// The eight level switches, in the order of LogLevel. Copied by value: every
// sink holds its own set.
struct EnableLogLevels {
    LogSwitch logLevel_FATAL{true};
    LogSwitch logLevel_ERROR{true};
    LogSwitch logLevel_WARNING{true};
    LogSwitch logLevel_NOTE{true};
    LogSwitch logLevel_INFO{true};
    LogSwitch logLevel_DEBUG{false};
    LogSwitch logLevel_FUNCTION{false};
    LogSwitch logLevel_INTERNAL{true};

    bool enabled(LogLevel level) const
    {
        switch (level) {
        case LogLevel_FATAL:
            return logLevel_FATAL;
        case LogLevel_ERROR:
            return logLevel_ERROR;
        case LogLevel_WARNING:
            return logLevel_WARNING;
        case LogLevel_NOTE:
            return logLevel_NOTE;
        case LogLevel_INFO:
            return logLevel_INFO;
        case LogLevel_DEBUG:
            return logLevel_DEBUG;
        case LogLevel_FUNCTION:
            return logLevel_FUNCTION;
        case LogLevel_INTERNAL:
            return logLevel_INTERNAL;
        }
        return false;
    }
};

bool operator==(const EnableLogLevels &a, const EnableLogLevels &b);
inline bool operator!=(const EnableLogLevels &a, const EnableLogLevels &b)
{
    return !(a == b);
}

// Process-wide switches, read by the logging statements and the sinks.
extern EnableLogLevels ENABLE_LOG_LEVELS;
extern LogSwitch ENABLE_LOG_SINK_FILE;
extern LogSwitch ENABLE_LOG_SINK_CONSOLE;
extern LogSwitch ENABLE_LOG_SINK_QDEBUG;
extern LogSwitch ENABLE_LOG_SINK_SIGNAL;
extern LogSwitch ENABLE_LOG_SINK_SYSLOG;
extern LogSwitch ENABLE_FUNCTION_STACK_TRACE;
extern LogSwitch ENABLE_CONSOLE_COLOR;
extern LogSwitch ENABLE_CONSOLE_TRIMMED;
extern LogSwitch ENABLE_CONSOLE_LOG_FILE_STATE;

// Line formats; the sinks replace the tokens <TS>, <TID>, <TID32>, <LL>,
// <FUNC>, <FILE>, <LINE> and, last, <TEXT>.
extern const char DEFAULT_LOG_FORMAT[];
extern const char DEFAULT_LOG_FORMAT_INTERNAL[];
extern const char DEFAULT_LOG_FORMAT_CONSOLE[];
extern const char DEFAULT_LOG_FORMAT_CONSOLE_FUNCTION_SUFFIX[];
extern const char DEFAULT_LOG_FORMAT_SYSLOG[];

class SinkConsoleLog;
class SinkQDebugLog;
class SinkSignalLog;
class SinkFileLog;

class SimpleQtLogger : public QObject
{
    Q_OBJECT
public:
    // Deletes a logger that exists (with its sinks) and builds a new one.
    static SimpleQtLogger *createInstance(QObject *parent);
    // The logger, or null before createInstance.
    static SimpleQtLogger *getInstance();
    ~SimpleQtLogger() override;

    static QString timeStamp();
    static QString threadId();

    void log(const QString &text, LogLevel logLevel, const QString &functionName, const char *fileName,
             unsigned int lineNumber);
    void logFuncBegin(const QString &text, const QString &functionName, const QString &fileName,
                      unsigned int lineNumber);
    void logFuncEnd(const QString &text, const QString &functionName, const QString &fileName, unsigned int lineNumber);

    // File sinks: the forms without a role act on the role "main".
    void setLogFormat_file(const QString &logFormat, const QString &logFormatInt);
    void setLogFormat_file(const QString &role, const QString &logFormat, const QString &logFormatInt);
    void setLogLevels_file(const EnableLogLevels &enableLogLevels);
    void setLogLevels_file(const QString &role, const EnableLogLevels &enableLogLevels);
    EnableLogLevels getLogLevels_file() const;
    EnableLogLevels getLogLevels_file(const QString &role) const;
    bool addLogFilter_file(const QRegularExpression &rx);
    bool addLogFilter_file(const QString &role, const QRegularExpression &rx);
    bool setLogFileName(const QString &logFileName, quint32 logFileRotationSize, quint32 logFileMaxNumber);
    bool setLogFileName(const QString &role, const QString &logFileName, quint32 logFileRotationSize,
                        quint32 logFileMaxNumber);
    void addSinkFileLog(const QString &role);

    void setLogFormat_console(const QString &logFormat, const QString &logFormatInt);
    void setLogLevels_console(const EnableLogLevels &enableLogLevels);
    EnableLogLevels getLogLevels_console() const;
    bool addLogFilter_console(const QRegularExpression &rx);

    void setLogFormat_qDebug(const QString &logFormat, const QString &logFormatInt);
    void setLogLevels_qDebug(const EnableLogLevels &enableLogLevels);
    EnableLogLevels getLogLevels_qDebug() const;
    bool addLogFilter_qDebug(const QRegularExpression &rx);

    void setLogFormat_signal(const QString &logFormat, const QString &logFormatInt);
    void setLogLevels_signal(const EnableLogLevels &enableLogLevels);
    EnableLogLevels getLogLevels_signal() const;
    bool addLogFilter_signal(const QRegularExpression &rx);
    bool connectSinkSignalLog(const QObject *receiver, const char *member,
                              Qt::ConnectionType type = Qt::AutoConnection);

    // There is no system-log sink; these keep the interface complete.
    void setLogFormat_syslog(const QString &logFormat, const QString &logFormatInt);
    void setLogLevels_syslog(const EnableLogLevels &enableLogLevels);
    EnableLogLevels getLogLevels_syslog() const;
    bool addLogFilter_syslog(const QRegularExpression &rx);

    // The sinks themselves, for tools and tests that need to reach one.
    SinkConsoleLog *sinkConsoleLog() const { return m_sinkConsoleLog; }
    SinkQDebugLog *sinkQDebugLog() const { return m_sinkQDebugLog; }
    SinkSignalLog *sinkSignalLog() const { return m_sinkSignalLog; }
    SinkFileLog *sinkFileLog(const QString &role = QStringLiteral("main")) const;

signals:
    void signalLog(const QString &ts, const QString &tid, const QString &text, simpleqtlogger::LogLevel logLevel,
                   const QString &functionName, const QString &fileName, unsigned int lineNumber);

private:
    explicit SimpleQtLogger(QObject *parent);

    SinkConsoleLog *m_sinkConsoleLog = nullptr;
    SinkQDebugLog *m_sinkQDebugLog = nullptr;
    SinkSignalLog *m_sinkSignalLog = nullptr;
    QMap<QString, SinkFileLog *> m_sinkFileLogMap;

    QMutex m_mutex;
    QHash<quint64, quint32> m_stackDepth;

    static std::atomic<SimpleQtLogger *> instance;
};

// The client's logger as the program entry sets it up, before anything else
// logs: console on for every level but the function trace, the file sink
// opened on Zelqnet.log in the user data folder (20 MiB, one backup) but
// silent until the file log is switched on, the signal and debug-output sinks
// off. Returns the new logger, a child of parent.
SimpleQtLogger *setUpClientLogger(QObject *parent);

// Behind the logging statements: hands the record to the logger, or writes it
// to standard error when no logger exists yet (tools and tests that never
// build one still see what the code reports).
void logStatement(const QString &text, LogLevel logLevel, const char *functionName, const char *fileName,
                  unsigned int lineNumber);

} // namespace simpleqtlogger

Q_DECLARE_METATYPE(simpleqtlogger::LogLevel)

#include "core/simpleqtloggerfunc.h"

// Each statement tests its level first, so a switched-off level costs one flag
// test and the text is never built.
#define QTLOG_AT_LEVEL_(level, text)                                                                                   \
    do {                                                                                                               \
        if (simpleqtlogger::ENABLE_LOG_LEVELS.enabled(level))                                                          \
            simpleqtlogger::logStatement((text), (level), __func__, __FILE__, __LINE__);                               \
    } while (0)

#define QTLOG_FATAL(text) QTLOG_AT_LEVEL_(simpleqtlogger::LogLevel_FATAL, text)
#define QTLOG_ERROR(text) QTLOG_AT_LEVEL_(simpleqtlogger::LogLevel_ERROR, text)
#define QTLOG_WARNING(text) QTLOG_AT_LEVEL_(simpleqtlogger::LogLevel_WARNING, text)
#define QTLOG_NOTE(text) QTLOG_AT_LEVEL_(simpleqtlogger::LogLevel_NOTE, text)
#define QTLOG_INFO(text) QTLOG_AT_LEVEL_(simpleqtlogger::LogLevel_INFO, text)
#define QTLOG_DEBUG(text) QTLOG_AT_LEVEL_(simpleqtlogger::LogLevel_DEBUG, text)

// Traces entry and exit of the enclosing scope.
#define QTLOG_FUNCTION                                                                                                 \
    simpleqtlogger::SimpleQtLoggerFunc zelqFunctionTrace_(QString(), QString::fromLatin1(__func__),                    \
                                                          QString::fromLatin1(__FILE__), __LINE__)

#endif // SIMPLEQTLOGGER_H
