#ifndef LOGTESTSUPPORT_H
#define LOGTESTSUPPORT_H

// Shared by the logging tests: a receiver that keeps every record the logger
// emits, and the global switches put back to their process-start values.

#include "core/simpleqtlogger.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct LogRecord {
    QString ts;
    QString tid;
    QString text;
    simpleqtlogger::LogLevel level;
    QString functionName;
    QString fileName;
    unsigned int lineNumber;
};

class LogRecorder : public QObject
{
    Q_OBJECT
public:
    QList<LogRecord> records;

    QStringList texts() const
    {
        QStringList list;
        for (const LogRecord &r : records)
            list << r.text;
        return list;
    }
    QList<LogRecord> ofThread(const QString &tid) const
    {
        QList<LogRecord> list;
        for (const LogRecord &r : records) {
            if (r.tid == tid)
                list << r;
        }
        return list;
    }

public slots:
    void slotLog(const QString &ts, const QString &tid, const QString &text, simpleqtlogger::LogLevel logLevel,
                 const QString &functionName, const QString &fileName, unsigned int lineNumber)
    {
        records.append({ts, tid, text, logLevel, functionName, fileName, lineNumber});
    }
};

// Takes the finished lines of the signal sink.
class LogLineReceiver : public QObject
{
    Q_OBJECT
public:
    QList<simpleqtlogger::LogLevel> levels;
    QStringList lines;

public slots:
    void take(simpleqtlogger::LogLevel level, const QString &line)
    {
        levels << level;
        lines << line;
    }
};

inline void resetLogSwitches()
{
    using namespace simpleqtlogger;
    ENABLE_LOG_LEVELS = EnableLogLevels();
    ENABLE_LOG_SINK_FILE = true;
    ENABLE_LOG_SINK_CONSOLE = false;
    ENABLE_LOG_SINK_QDEBUG = false;
    ENABLE_LOG_SINK_SIGNAL = false;
    ENABLE_LOG_SINK_SYSLOG = false;
    ENABLE_FUNCTION_STACK_TRACE = true;
    ENABLE_CONSOLE_COLOR = true;
    ENABLE_CONSOLE_TRIMMED = true;
    ENABLE_CONSOLE_LOG_FILE_STATE = true;
}

inline simpleqtlogger::EnableLogLevels allLevels(bool on)
{
    simpleqtlogger::EnableLogLevels levels;
    levels.logLevel_FATAL = on;
    levels.logLevel_ERROR = on;
    levels.logLevel_WARNING = on;
    levels.logLevel_NOTE = on;
    levels.logLevel_INFO = on;
    levels.logLevel_DEBUG = on;
    levels.logLevel_FUNCTION = on;
    levels.logLevel_INTERNAL = on;
    return levels;
}

// The debug-output lines the sinks write about the log file, collected while
// captureDebug is the message handler; other messages go to the previous one.
inline QStringList debugMessages;
inline QtMessageHandler previousHandler = nullptr;

inline void captureDebug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg)
        debugMessages << message;
    else
        previousHandler(type, context, message);
}

#endif // LOGTESTSUPPORT_H
