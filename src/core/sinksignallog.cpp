/*
 * Filters each message and emits the accepted ones as finished lines; the switch and accepts()
 * come first, so a refused message costs no line building and emits nothing.
 */
#include "core/sinksignallog.h"

namespace simpleqtlogger {

SinkSignalLog::SinkSignalLog(QObject *parent) : Sink(parent) {}

SinkSignalLog::~SinkSignalLog() = default;

void SinkSignalLog::slotLog(const QString &ts, const QString &tid, const QString &text, LogLevel logLevel,
                            const QString &functionName, const QString &fileName, unsigned int lineNumber)
{
    if (!ENABLE_LOG_SINK_SIGNAL || !accepts(logLevel, text))
        return;
    emit signalLogMessage(logLevel, buildLine(ts, tid, text, logLevel, functionName, fileName, lineNumber));
}

} // namespace simpleqtlogger
