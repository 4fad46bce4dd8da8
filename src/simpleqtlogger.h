/*
 * Declares the logger and the macros the rest of the program logs with. A QTLOG_ macro checks its
 * level in ENABLE_LOG_LEVELS and, when that is on, passes the text with the calling function, file
 * and line to the single SimpleQtLogger. QTLOG_FUNCTION takes another path: it places a
 * SimpleQtLoggerFunc object in the calling scope, which stores its arguments and prints nothing.
 */
#ifndef SIMPLEQTLOGGER_H
#define SIMPLEQTLOGGER_H

// Interim logger: the statements and their names are final, the sinks come
// with the logging core.
#include <QObject>
#include <QString>

namespace simpleqtlogger {

// The values run from 0 to 7 and index the letter string in SimpleQtLogger::log, so a new or moved
// level needs the same change there and in EnableLogLevels::enabled.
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

// Debug and function levels start switched off; main turns both on at startup.
struct EnableLogLevels {
    bool logLevel_FATAL = true;
    bool logLevel_ERROR = true;
    bool logLevel_WARNING = true;
    bool logLevel_NOTE = true;
    bool logLevel_INFO = true;
    bool logLevel_DEBUG = false;
    bool logLevel_FUNCTION = false;
    bool logLevel_INTERNAL = true;
    bool enabled(LogLevel level) const;
};

// Read at every log statement, so a change takes effect from the next one on.
extern EnableLogLevels ENABLE_LOG_LEVELS;

class SimpleQtLogger : public QObject
{
    Q_OBJECT
public:
    static SimpleQtLogger *createInstance(QObject *parent);
    static SimpleQtLogger *getInstance();
    void log(const QString &text, LogLevel level, const QString &functionName, const char *fileName,
             unsigned int lineNumber);

private:
    explicit SimpleQtLogger(QObject *parent);
    static SimpleQtLogger *instance;
};

class SimpleQtLoggerFunc
{
public:
    SimpleQtLoggerFunc(const QString &text, const QString &functionName, const QString &fileName,
                       unsigned int lineNumber);
    virtual ~SimpleQtLoggerFunc();

private:
    QString m_text, m_functionName, m_fileName;
    unsigned int m_lineNumber;
};

} // namespace simpleqtlogger

// The text expression is evaluated only when the level is on, so it must have no side effects the
// program relies on. The do-while form makes the macro a single statement, usable in an if without
// braces before an else.
#define ZELQ_LOG_AT(level, text)                                                                                      \
    do {                                                                                                               \
        if (simpleqtlogger::ENABLE_LOG_LEVELS.enabled(level))                                                         \
            simpleqtlogger::SimpleQtLogger::getInstance()->log((text), (level), QString::fromLatin1(__func__),         \
                                                               __FILE__, __LINE__);                                    \
    } while (0)

#define QTLOG_FATAL(text) ZELQ_LOG_AT(simpleqtlogger::LogLevel_FATAL, text)
#define QTLOG_ERROR(text) ZELQ_LOG_AT(simpleqtlogger::LogLevel_ERROR, text)
#define QTLOG_WARNING(text) ZELQ_LOG_AT(simpleqtlogger::LogLevel_WARNING, text)
#define QTLOG_NOTE(text) ZELQ_LOG_AT(simpleqtlogger::LogLevel_NOTE, text)
#define QTLOG_INFO(text) ZELQ_LOG_AT(simpleqtlogger::LogLevel_INFO, text)
#define QTLOG_DEBUG(text) ZELQ_LOG_AT(simpleqtlogger::LogLevel_DEBUG, text)
// Declares a local variable of a fixed name, so it can stand only once in a scope and needs a
// block around it.
#define QTLOG_FUNCTION                                                                                                 \
    simpleqtlogger::SimpleQtLoggerFunc _zelqFuncTrace(QString(), QString::fromLatin1(__func__),                       \
                                                      QString::fromLatin1(__FILE__), __LINE__)

#endif // SIMPLEQTLOGGER_H
