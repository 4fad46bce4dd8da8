#ifndef SINKSIGNALLOG_H
#define SINKSIGNALLOG_H

#include "core/sink.h"

namespace simpleqtlogger {

// Hands every finished line (without line feed) to whoever connects to
// signalLogMessage.
class SinkSignalLog : public Sink
{
    Q_OBJECT
public:
    explicit SinkSignalLog(QObject *parent);
    ~SinkSignalLog() override;

signals:
    void signalLogMessage(simpleqtlogger::LogLevel logLevel, const QString &logMessage);

public slots:
    void slotLog(const QString &ts, const QString &tid, const QString &text, simpleqtlogger::LogLevel logLevel,
                 const QString &functionName, const QString &fileName, unsigned int lineNumber);
};

} // namespace simpleqtlogger

#endif // SINKSIGNALLOG_H
