/*
 * Asks the logger for one line at the start of an object's life and one at its end, both with the
 * same text, function, file and line number.
 */
#include "core/simpleqtloggerfunc.h"

#include "core/simpleqtlogger.h"

namespace simpleqtlogger {

SimpleQtLoggerFunc::SimpleQtLoggerFunc(const QString &text, const QString &functionName, const QString &fileName,
                                       unsigned int lineNumber)
    : m_text(text), m_functionName(functionName), m_fileName(fileName), m_lineNumber(lineNumber)
{
    if (!ENABLE_LOG_LEVELS.logLevel_FUNCTION)
        return;
    if (SimpleQtLogger *logger = SimpleQtLogger::getInstance())
        logger->logFuncBegin(m_text, m_functionName, m_fileName, m_lineNumber);
}

SimpleQtLoggerFunc::~SimpleQtLoggerFunc()
{
    if (!ENABLE_LOG_LEVELS.logLevel_FUNCTION)
        return;
    // The logger is fetched anew, not kept from the constructor, and a null one means no exit
    // line.
    if (SimpleQtLogger *logger = SimpleQtLogger::getInstance())
        logger->logFuncEnd(m_text, m_functionName, m_fileName, m_lineNumber);
}

} // namespace simpleqtlogger
