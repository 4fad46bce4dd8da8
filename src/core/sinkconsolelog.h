#ifndef SINKCONSOLELOG_H
#define SINKCONSOLELOG_H

#include "core/sink.h"

#include <QPointer>

class QIODevice;

namespace simpleqtlogger {

extern const char CONSOLE_LOG_LEVEL_LABEL_FATAL[];
extern const char CONSOLE_LOG_LEVEL_LABEL_ERROR[];
extern const char CONSOLE_LOG_LEVEL_LABEL_WARNING[];
extern const char CONSOLE_LOG_LEVEL_LABEL_NOTE[];
extern const char CONSOLE_LOG_LEVEL_LABEL_DEBUG[];

extern const char CONSOLE_COLOR_ANSI_ESC_CODES_FATAL[];
extern const char CONSOLE_COLOR_ANSI_ESC_CODES_FATAL_I[];
extern const char CONSOLE_COLOR_ANSI_ESC_CODES_ERROR[];
extern const char CONSOLE_COLOR_ANSI_ESC_CODES_ERROR_I[];
extern const char CONSOLE_COLOR_ANSI_ESC_CODES_WARNING[];
extern const char CONSOLE_COLOR_ANSI_ESC_CODES_WARNING_I[];
extern const char CONSOLE_COLOR_ANSI_ESC_CODES_NOTE_I[];
extern const char CONSOLE_COLOR_ANSI_ESC_CODES_DEBUG[];
extern const char CONSOLE_COLOR_ANSI_ESC_CODES_DEBUG_I[];
extern const char CONSOLE_COLOR_ANSI_ESC_CODES_FUNCTION[];
extern const char CONSOLE_COLOR_ANSI_ESC_CODES_RESET[];

// Writes records to standard output, the level's label painted in its inverse
// colour and the text in its plain colour.
class SinkConsoleLog : public Sink
{
    Q_OBJECT
public:
    explicit SinkConsoleLog(QObject *parent);
    ~SinkConsoleLog() override;

    // Where the lines go instead of standard output; null restores it.
    void setOutputDevice(QIODevice *device) { m_device = device; }

public slots:
    void slotLog(const QString &ts, const QString &tid, const QString &text, simpleqtlogger::LogLevel logLevel,
                 const QString &functionName, const QString &fileName, unsigned int lineNumber);

private:
    QPointer<QIODevice> m_device;
};

} // namespace simpleqtlogger

#endif // SINKCONSOLELOG_H
