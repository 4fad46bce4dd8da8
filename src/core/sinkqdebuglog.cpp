/*
 * Passes each accepted message to qDebug as one finished line.
 */
#include "core/sinkqdebuglog.h"

#include <QtGlobal>

namespace simpleqtlogger {

SinkQDebugLog::SinkQDebugLog(QObject *parent) : Sink(parent) {}

SinkQDebugLog::~SinkQDebugLog() = default;

void SinkQDebugLog::slotLog(const QString &ts, const QString &tid, const QString &text, LogLevel logLevel,
                            const QString &functionName, const QString &fileName, unsigned int lineNumber)
{
    if (!ENABLE_LOG_SINK_QDEBUG || !accepts(logLevel, text))
        return;
    // The line goes in as an argument, so percent signs in it are not read as format directives.
    qDebug("%s", buildLine(ts, tid, text, logLevel, functionName, fileName, lineNumber).toUtf8().constData());
}

} // namespace simpleqtlogger
