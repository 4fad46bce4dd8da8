#ifndef SINKQDEBUGLOG_H
#define SINKQDEBUGLOG_H

#include "core/sink.h"

namespace simpleqtlogger {

// Writes every line to Qt's debug message output.
class SinkQDebugLog : public Sink
{
    Q_OBJECT
public:
    explicit SinkQDebugLog(QObject *parent);
    ~SinkQDebugLog() override;

public slots:
    void slotLog(const QString &ts, const QString &tid, const QString &text, simpleqtlogger::LogLevel logLevel,
                 const QString &functionName, const QString &fileName, unsigned int lineNumber);
};

} // namespace simpleqtlogger

#endif // SINKQDEBUGLOG_H
