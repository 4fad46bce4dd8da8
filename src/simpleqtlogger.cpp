/*
 * Prints log statements to standard output and holds the one logger object together with the
 * process-wide level switches. The logging macros ask enabled() first and then call log() on
 * getInstance(), so log() itself filters nothing.
 */
#include "simpleqtlogger.h"

#include <cstdio>

namespace simpleqtlogger {

EnableLogLevels ENABLE_LOG_LEVELS;
SimpleQtLogger *SimpleQtLogger::instance = nullptr;

bool EnableLogLevels::enabled(LogLevel level) const
{
    switch (level) {
    case LogLevel_FATAL: return logLevel_FATAL;
    case LogLevel_ERROR: return logLevel_ERROR;
    case LogLevel_WARNING: return logLevel_WARNING;
    case LogLevel_NOTE: return logLevel_NOTE;
    case LogLevel_INFO: return logLevel_INFO;
    case LogLevel_DEBUG: return logLevel_DEBUG;
    case LogLevel_FUNCTION: return logLevel_FUNCTION;
    case LogLevel_INTERNAL: return logLevel_INTERNAL;
    }
    // Reached only by a value outside the enumeration.
    return false;
}

SimpleQtLogger::SimpleQtLogger(QObject *parent) : QObject(parent) {}

SimpleQtLogger *SimpleQtLogger::createInstance(QObject *parent)
{
    // Replaces an existing logger, so a pointer obtained earlier is invalid after this call.
    delete instance;
    instance = new SimpleQtLogger(parent);
    return instance;
}

SimpleQtLogger *SimpleQtLogger::getInstance()
{
    // Lets a statement log before createInstance has run.
    if (!instance)
        instance = new SimpleQtLogger(nullptr);
    return instance;
}

void SimpleQtLogger::log(const QString &text, LogLevel level, const QString &functionName, const char *fileName,
                         unsigned int lineNumber)
{
    // The level indexes the letter string: LogLevel_WARNING is 2 and prints W. The mask keeps the
    // index within its eight letters.
    std::fprintf(stdout, "[%c] %s (%s@%s:%u)\n", "!EWNIDF-"[level & 7], text.toLocal8Bit().constData(),
                 functionName.toLocal8Bit().constData(), fileName ? fileName : "", lineNumber);
    // Flushed per line, so the output is not held back in the buffer if the process dies.
    std::fflush(stdout);
}

SimpleQtLoggerFunc::SimpleQtLoggerFunc(const QString &text, const QString &functionName, const QString &fileName,
                                       unsigned int lineNumber)
    : m_text(text), m_functionName(functionName), m_fileName(fileName), m_lineNumber(lineNumber)
{
}

SimpleQtLoggerFunc::~SimpleQtLoggerFunc() = default;

} // namespace simpleqtlogger
