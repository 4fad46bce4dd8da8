/*
 * Turns log calls into records and sends them to the sinks. A statement that passes its level test
 * reaches logStatement, which finds the logger through the atomic instance pointer; log() adds
 * time and thread id and emits signalLog, to which the sinks are connected. Function tracing takes
 * the same path, with a nesting depth per thread kept under a mutex. The setters and getters
 * forward to one sink, file sinks being looked up by role. setUpClientLogger sets the process-wide
 * switches first, because the sinks are then given copies of the levels.
 */
#include "core/simpleqtlogger.h"

#include "core/qutils.h"
#include "core/sinkconsolelog.h"
#include "core/sinkfilelog.h"
#include "core/sinkqdebuglog.h"
#include "core/sinksignallog.h"

#include <QMutexLocker>
#include <QThread>

#include <cstdio>
#include <ctime>

namespace simpleqtlogger {

// The position is the level's value: 0 FATAL is "!", 1 ERROR is "E", 6 FUNCTION is "F" and 7
// INTERNAL is "-". A new or moved level needs the same change here.
const char LOG_LEVEL_CHAR[] = "!EWNIDF-";

const char DEFAULT_LOG_FORMAT[] = "<TS> [<TID>] [<LL>] <TEXT> (<FUNC>@<FILE>:<LINE>)";
const char DEFAULT_LOG_FORMAT_INTERNAL[] = "<TS> [<TID>] [<LL>] <TEXT>";
const char DEFAULT_LOG_FORMAT_CONSOLE[] = "<TEXT>";
const char DEFAULT_LOG_FORMAT_CONSOLE_FUNCTION_SUFFIX[] = " (<FUNC>)";
const char DEFAULT_LOG_FORMAT_SYSLOG[] = "<TEXT>";

// The logging macros test this set before a text is built, so a level switched off here reaches no
// sink through them, whatever a sink's own set says.
EnableLogLevels ENABLE_LOG_LEVELS;
LogSwitch ENABLE_LOG_SINK_FILE{true};
LogSwitch ENABLE_LOG_SINK_CONSOLE{false};
LogSwitch ENABLE_LOG_SINK_QDEBUG{false};
LogSwitch ENABLE_LOG_SINK_SIGNAL{false};
LogSwitch ENABLE_LOG_SINK_SYSLOG{false};
LogSwitch ENABLE_FUNCTION_STACK_TRACE{true};
LogSwitch ENABLE_CONSOLE_COLOR{true};
LogSwitch ENABLE_CONSOLE_TRIMMED{true};
LogSwitch ENABLE_CONSOLE_LOG_FILE_STATE{true};

// Read by logging threads without a lock; createInstance sets it and the destructor clears it.
std::atomic<SimpleQtLogger *> SimpleQtLogger::instance{nullptr};

static const char MAIN_ROLE[] = "main";

// Goes through enabled() for each value from FATAL to INTERNAL, so those two must stay the first
// and last levels. The switches are read one by one, not as one snapshot.
bool operator==(const EnableLogLevels &a, const EnableLogLevels &b)
{
    for (int level = LogLevel_FATAL; level <= LogLevel_INTERNAL; ++level) {
        if (a.enabled(LogLevel(level)) != b.enabled(LogLevel(level)))
            return false;
    }
    return true;
}

SimpleQtLogger::SimpleQtLogger(QObject *parent) : QObject(parent)
{
    // Records from other threads reach the sinks through queued calls, which
    // look the level's type up under both spellings.
    qRegisterMetaType<simpleqtlogger::LogLevel>("LogLevel");
    qRegisterMetaType<simpleqtlogger::LogLevel>("simpleqtlogger::LogLevel");

    m_sinkConsoleLog = new SinkConsoleLog(this);
    m_sinkQDebugLog = new SinkQDebugLog(this);
    m_sinkSignalLog = new SinkSignalLog(this);
    m_sinkConsoleLog->setLogFormat(QString::fromLatin1(DEFAULT_LOG_FORMAT_CONSOLE),
                                   QString::fromLatin1(DEFAULT_LOG_FORMAT_INTERNAL));
    // The default connection type calls the slot directly when the record is emitted in the sink's
    // own thread and queues it otherwise.
    connect(this, &SimpleQtLogger::signalLog, m_sinkConsoleLog, &SinkConsoleLog::slotLog);
    connect(this, &SimpleQtLogger::signalLog, m_sinkSignalLog, &SinkSignalLog::slotLog);
    addSinkFileLog(QString::fromLatin1(MAIN_ROLE));
}

// Clears the pointer only if it still names this logger, so the end of an older logger cannot
// unregister a newer one. The exchange overwrites its first argument on failure, hence the local
// copy of this.
SimpleQtLogger::~SimpleQtLogger()
{
    SimpleQtLogger *self = this;
    instance.compare_exchange_strong(self, nullptr);
}

SimpleQtLogger *SimpleQtLogger::createInstance(QObject *parent)
{
    // The old logger is unregistered before it is deleted. Until the new one is stored,
    // getInstance returns null and logStatement writes to standard error.
    delete instance.exchange(nullptr);
    SimpleQtLogger *logger = new SimpleQtLogger(parent);
    instance.store(logger);
    return logger;
}

SimpleQtLogger *SimpleQtLogger::getInstance()
{
    return instance.load();
}

// Local time as "2024-03-05 07:08:09.042", always 23 characters for four-digit years: 17 digits
// and 6 separators.
QString SimpleQtLogger::timeStamp()
{
    // Every passing log call takes one, in its own thread; the C library's
    // local time is several times cheaper than a QDateTime and its format.
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    ::localtime_r(&now.tv_sec, &local);
    // The C library counts years from 1900 and months from 0. Nanoseconds are cut to milliseconds,
    // not rounded: 42999999 gives 42.
    const int fields[] = {local.tm_year + 1900, local.tm_mon + 1,          local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec,         int(now.tv_nsec / 1000000)};
    const int widths[] = {4, 2, 2, 2, 2, 2, 3};
    const char separators[] = "-- ::.";
    QString ts(23, Qt::Uninitialized);
    QChar *out = ts.data();
    for (int f = 0; f < 7; ++f) {
        int value = fields[f];
        // Fills the field from its right end, which gives the leading zeros: 7 in width 2 writes
        // "7" and then "0" before it.
        for (int w = widths[f] - 1; w >= 0; --w) {
            out[w] = QLatin1Char(char('0' + value % 10));
            value /= 10;
        }
        out += widths[f];
        // The last field has no separator after it; writing one would run past the 23 characters.
        if (f < 6)
            *out++ = QLatin1Char(separators[f]);
    }
    return ts;
}

// The calling thread's id as 16 hexadecimal digits with leading zeros, lowest four bits written
// last: 0x1f ends in "001f".
QString SimpleQtLogger::threadId()
{
    static const char digits[] = "0123456789abcdef";
    quint64 id = quint64(quintptr(QThread::currentThreadId()));
    QString tid(16, Qt::Uninitialized);
    QChar *out = tid.data();
    for (int i = 15; i >= 0; --i, id >>= 4)
        out[i] = QLatin1Char(digits[id & 0xf]);
    return tid;
}

void SimpleQtLogger::log(const QString &text, LogLevel logLevel, const QString &functionName, const char *fileName,
                         unsigned int lineNumber)
{
    // Time and thread id are taken before the emit, since a queued slot runs later and in another
    // thread. The file name becomes a QString so that the record does not depend on the caller's
    // pointer. No level is tested here.
    const QString ts = timeStamp();
    const QString tid = threadId();
    emit signalLog(ts, tid, text, logLevel, functionName, fileName ? QString::fromUtf8(fileName) : QString(),
                   lineNumber);
}

// Writes the entry line of a scope, indented by one dot for each scope already open in this
// thread. An outer scope gives "\" and one inside it ".\"; the matching exits from logFuncEnd are
// "./" and then "/".
void SimpleQtLogger::logFuncBegin(const QString &text, const QString &functionName, const QString &fileName,
                                  unsigned int lineNumber)
{
    const QByteArray file = fileName.toUtf8();
    // With the stack trace off, the text is logged without a mark and the depth stays untouched;
    // logFuncEnd then logs nothing.
    if (!ENABLE_FUNCTION_STACK_TRACE) {
        log(text, LogLevel_FUNCTION, functionName, file.constData(), lineNumber);
        return;
    }
    const quint64 tid = quint64(quintptr(QThread::currentThreadId()));
    quint32 depth;
    {
        // The lock covers only the depth table and is released before log(), since a directly
        // called slot may itself log a traced function and would block on this non-recursive
        // mutex. The depth is copied out because another thread's insert can move the table's
        // entries.
        QMutexLocker lock(&m_mutex);
        quint32 &entry = m_stackDepth[tid];
        depth = entry;
        ++entry;
    }
    const QString mark(int(depth), QLatin1Char('.'));
    // The two-argument arg() replaces both places in one pass, so a "%1" inside the text is left
    // as it is.
    const QString line = text.isEmpty() ? QStringLiteral("%1\\").arg(mark) : QStringLiteral("%1\\ %2").arg(mark, text);
    log(line, LogLevel_FUNCTION, functionName, file.constData(), lineNumber);
}

void SimpleQtLogger::logFuncEnd(const QString &text, const QString &functionName, const QString &fileName,
                                unsigned int lineNumber)
{
    if (!ENABLE_FUNCTION_STACK_TRACE)
        return;
    const quint64 tid = quint64(quintptr(QThread::currentThreadId()));
    quint32 depth;
    {
        QMutexLocker lock(&m_mutex);
        // Lowered before use, where logFuncBegin raises after use, so that entry and exit of one
        // scope carry the same number of dots: entry at 1 leaves 2, exit brings it back to 1.
        quint32 &entry = m_stackDepth[tid];
        // An exit without its entry (the FUNCTION switch flipped while a
        // scope was open) stays at the outermost depth instead of wrapping.
        if (entry > 0)
            --entry;
        depth = entry;
    }
    const QString mark(int(depth), QLatin1Char('.'));
    const QString line = text.isEmpty() ? QStringLiteral("%1/").arg(mark) : QStringLiteral("%1/ %2").arg(mark, text);
    log(line, LogLevel_FUNCTION, functionName, fileName.toUtf8().constData(), lineNumber);
}

// Null for a role that was never added; the file functions below test for it.
SinkFileLog *SimpleQtLogger::sinkFileLog(const QString &role) const
{
    return m_sinkFileLogMap.value(role, nullptr);
}

void SimpleQtLogger::addSinkFileLog(const QString &role)
{
    // A second sink for the same role would replace the first in the map while the first stayed
    // connected and kept receiving records.
    if (m_sinkFileLogMap.contains(role))
        return;
    SinkFileLog *sink = new SinkFileLog(role, this);
    m_sinkFileLogMap.insert(role, sink);
    connect(this, &SimpleQtLogger::signalLog, sink, &SinkFileLog::slotLog);
}

void SimpleQtLogger::setLogFormat_file(const QString &logFormat, const QString &logFormatInt)
{
    setLogFormat_file(QString::fromLatin1(MAIN_ROLE), logFormat, logFormatInt);
}

// An unknown role is ignored without a message; call addSinkFileLog first.
void SimpleQtLogger::setLogFormat_file(const QString &role, const QString &logFormat, const QString &logFormatInt)
{
    if (SinkFileLog *sink = sinkFileLog(role))
        sink->setLogFormat(logFormat, logFormatInt);
}

void SimpleQtLogger::setLogLevels_file(const EnableLogLevels &enableLogLevels)
{
    setLogLevels_file(QString::fromLatin1(MAIN_ROLE), enableLogLevels);
}

void SimpleQtLogger::setLogLevels_file(const QString &role, const EnableLogLevels &enableLogLevels)
{
    if (SinkFileLog *sink = sinkFileLog(role))
        sink->setLogLevels(enableLogLevels);
}

EnableLogLevels SimpleQtLogger::getLogLevels_file() const
{
    return getLogLevels_file(QString::fromLatin1(MAIN_ROLE));
}

EnableLogLevels SimpleQtLogger::getLogLevels_file(const QString &role) const
{
    if (SinkFileLog *sink = sinkFileLog(role))
        return sink->getLogLevels();
    // An unknown role yields the process-wide levels, so the result does not tell whether the sink
    // exists.
    return ENABLE_LOG_LEVELS;
}

bool SimpleQtLogger::addLogFilter_file(const QRegularExpression &rx)
{
    return addLogFilter_file(QString::fromLatin1(MAIN_ROLE), rx);
}

// False when the role has no sink, as well as when the sink refuses the filter.
bool SimpleQtLogger::addLogFilter_file(const QString &role, const QRegularExpression &rx)
{
    SinkFileLog *sink = sinkFileLog(role);
    return sink && sink->addLogFilter(rx);
}

bool SimpleQtLogger::setLogFileName(const QString &logFileName, quint32 logFileRotationSize, quint32 logFileMaxNumber)
{
    return setLogFileName(QString::fromLatin1(MAIN_ROLE), logFileName, logFileRotationSize, logFileMaxNumber);
}

// Needs an existing role; this does not create the sink, and false may mean that it is missing.
bool SimpleQtLogger::setLogFileName(const QString &role, const QString &logFileName, quint32 logFileRotationSize,
                                    quint32 logFileMaxNumber)
{
    SinkFileLog *sink = sinkFileLog(role);
    return sink && sink->setLogFileName(logFileName, logFileRotationSize, logFileMaxNumber);
}

void SimpleQtLogger::setLogFormat_console(const QString &logFormat, const QString &logFormatInt)
{
    m_sinkConsoleLog->setLogFormat(logFormat, logFormatInt);
}

void SimpleQtLogger::setLogLevels_console(const EnableLogLevels &enableLogLevels)
{
    m_sinkConsoleLog->setLogLevels(enableLogLevels);
}

EnableLogLevels SimpleQtLogger::getLogLevels_console() const
{
    return m_sinkConsoleLog->getLogLevels();
}

bool SimpleQtLogger::addLogFilter_console(const QRegularExpression &rx)
{
    return m_sinkConsoleLog->addLogFilter(rx);
}

void SimpleQtLogger::setLogFormat_qDebug(const QString &logFormat, const QString &logFormatInt)
{
    m_sinkQDebugLog->setLogFormat(logFormat, logFormatInt);
}

void SimpleQtLogger::setLogLevels_qDebug(const EnableLogLevels &enableLogLevels)
{
    m_sinkQDebugLog->setLogLevels(enableLogLevels);
}

EnableLogLevels SimpleQtLogger::getLogLevels_qDebug() const
{
    return m_sinkQDebugLog->getLogLevels();
}

bool SimpleQtLogger::addLogFilter_qDebug(const QRegularExpression &rx)
{
    return m_sinkQDebugLog->addLogFilter(rx);
}

void SimpleQtLogger::setLogFormat_signal(const QString &logFormat, const QString &logFormatInt)
{
    m_sinkSignalLog->setLogFormat(logFormat, logFormatInt);
}

void SimpleQtLogger::setLogLevels_signal(const EnableLogLevels &enableLogLevels)
{
    m_sinkSignalLog->setLogLevels(enableLogLevels);
}

EnableLogLevels SimpleQtLogger::getLogLevels_signal() const
{
    return m_sinkSignalLog->getLogLevels();
}

bool SimpleQtLogger::addLogFilter_signal(const QRegularExpression &rx)
{
    return m_sinkSignalLog->addLogFilter(rx);
}

// Connects by signature text, so member must come from the SLOT or SIGNAL macro and its parameters
// must fit the signal's. A mismatch shows only at run time, as false. The level type keeps its
// namespace here because the text must match the signal's declaration.
bool SimpleQtLogger::connectSinkSignalLog(const QObject *receiver, const char *member, Qt::ConnectionType type)
{
    return bool(QObject::connect(m_sinkSignalLog, SIGNAL(signalLogMessage(simpleqtlogger::LogLevel, QString)), receiver,
                                 member, type));
}

void SimpleQtLogger::setLogFormat_syslog(const QString &, const QString &) {}

void SimpleQtLogger::setLogLevels_syslog(const EnableLogLevels &) {}

// Gives the process-wide levels, whatever was passed to setLogLevels_syslog.
EnableLogLevels SimpleQtLogger::getLogLevels_syslog() const
{
    return ENABLE_LOG_LEVELS;
}

bool SimpleQtLogger::addLogFilter_syslog(const QRegularExpression &)
{
    return false;
}

SimpleQtLogger *setUpClientLogger(QObject *parent)
{
    ENABLE_LOG_SINK_FILE = false;
    ENABLE_LOG_SINK_CONSOLE = true;
    ENABLE_LOG_SINK_QDEBUG = false;
    ENABLE_LOG_SINK_SIGNAL = false;
    ENABLE_FUNCTION_STACK_TRACE = true;
    ENABLE_CONSOLE_COLOR = true;
    ENABLE_CONSOLE_TRIMMED = true;
    ENABLE_CONSOLE_LOG_FILE_STATE = true;
    // DEBUG and FUNCTION are off by default. They are switched on before the sets below are
    // copied; a later change here would not reach the sinks' own sets.
    ENABLE_LOG_LEVELS.logLevel_DEBUG = true;
    ENABLE_LOG_LEVELS.logLevel_FUNCTION = true;

    SimpleQtLogger *logger = SimpleQtLogger::createInstance(parent);
    // A separate copy, so that dropping FUNCTION for the console leaves the process-wide set, and
    // with it the trace in the other sinks' sets, as it is.
    EnableLogLevels withoutFunction = ENABLE_LOG_LEVELS;
    withoutFunction.logLevel_FUNCTION = false;
    // The file sink gets its levels now although ENABLE_LOG_SINK_FILE is off.
    logger->setLogLevels_file(ENABLE_LOG_LEVELS);
    // The data folder is made (or its failure logged) once the logger exists.
    // Without a file the client runs on; the sink has said why.
    (void)logger->setLogFileName(QUtils::getUserDataDir() + QStringLiteral("/Zelqnet.log"), 20971520, 0);
    logger->setLogLevels_console(withoutFunction);
    logger->setLogLevels_qDebug(ENABLE_LOG_LEVELS);
    logger->setLogLevels_signal(ENABLE_LOG_LEVELS);
    logger->setLogLevels_syslog(withoutFunction);
    return logger;
}

void logStatement(const QString &text, LogLevel logLevel, const char *functionName, const char *fileName,
                  unsigned int lineNumber)
{
    if (SimpleQtLogger *logger = SimpleQtLogger::getInstance()) {
        logger->log(text, logLevel, QString::fromLatin1(functionName), fileName, lineNumber);
        return;
    }
    // A value outside 0 to 7 would read past the level characters, so it is shown as 7, "-".
    const int levelIndex = int(logLevel) >= 0 && int(logLevel) <= 7 ? int(logLevel) : 7;
    // Null names are replaced by empty text, since printing a null pointer with %s is undefined.
    std::fprintf(stderr, "[%c] %s (%s@%s:%u)\n", LOG_LEVEL_CHAR[levelIndex], text.toLocal8Bit().constData(),
                 functionName ? functionName : "", fileName ? fileName : "", lineNumber);
    std::fflush(stderr);
}

} // namespace simpleqtlogger
