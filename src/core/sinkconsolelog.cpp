/*
 * Writes each accepted record as one line to standard output or to a device set in its place.
 * styleOf maps the level to a label and colour codes, and slotLog puts label, formatted record and
 * newline together in one string before writing it. It calls formatLine directly instead of the
 * compiled formats of the base class, because the format can get a suffix here and trimming can be
 * switched off.
 */
#include "core/sinkconsolelog.h"

#include <QIODevice>

#include <cstdio>

namespace simpleqtlogger {

const char CONSOLE_LOG_LEVEL_LABEL_FATAL[] = "FATAL";
const char CONSOLE_LOG_LEVEL_LABEL_ERROR[] = "ERROR";
const char CONSOLE_LOG_LEVEL_LABEL_WARNING[] = "WARNING";
const char CONSOLE_LOG_LEVEL_LABEL_NOTE[] = "NOTE";
const char CONSOLE_LOG_LEVEL_LABEL_DEBUG[] = "DEBUG";

// Each code begins with 0, which clears what was set before, so the plain colour that follows a
// label also removes the label's background and bold type.
const char CONSOLE_COLOR_ANSI_ESC_CODES_FATAL[] = "\033[0;33m";
const char CONSOLE_COLOR_ANSI_ESC_CODES_FATAL_I[] = "\033[0;40;33;1m";
const char CONSOLE_COLOR_ANSI_ESC_CODES_ERROR[] = "\033[0;31m";
const char CONSOLE_COLOR_ANSI_ESC_CODES_ERROR_I[] = "\033[0;47;31;1m";
const char CONSOLE_COLOR_ANSI_ESC_CODES_WARNING[] = "\033[0;36m";
const char CONSOLE_COLOR_ANSI_ESC_CODES_WARNING_I[] = "\033[0;40;36;1m";
const char CONSOLE_COLOR_ANSI_ESC_CODES_NOTE_I[] = "\033[0;40;37;1m";
const char CONSOLE_COLOR_ANSI_ESC_CODES_DEBUG[] = "\033[0;35m";
const char CONSOLE_COLOR_ANSI_ESC_CODES_DEBUG_I[] = "\033[0;47;35;1m";
const char CONSOLE_COLOR_ANSI_ESC_CODES_FUNCTION[] = "\033[0;32m";
const char CONSOLE_COLOR_ANSI_ESC_CODES_RESET[] = "\033[0m";

namespace {

struct ConsoleStyle {
    const char *label;   // null: no label
    const char *inverse; // painted label
    const char *plain;   // after the label: the text's colour
    bool resetAfter;     // the line ends with the reset code
};

ConsoleStyle styleOf(LogLevel logLevel)
{
    switch (logLevel) {
    case LogLevel_FATAL:
        return {CONSOLE_LOG_LEVEL_LABEL_FATAL, CONSOLE_COLOR_ANSI_ESC_CODES_FATAL_I, CONSOLE_COLOR_ANSI_ESC_CODES_FATAL,
                true};
    case LogLevel_ERROR:
        return {CONSOLE_LOG_LEVEL_LABEL_ERROR, CONSOLE_COLOR_ANSI_ESC_CODES_ERROR_I, CONSOLE_COLOR_ANSI_ESC_CODES_ERROR,
                true};
    case LogLevel_WARNING:
        return {CONSOLE_LOG_LEVEL_LABEL_WARNING, CONSOLE_COLOR_ANSI_ESC_CODES_WARNING_I,
                CONSOLE_COLOR_ANSI_ESC_CODES_WARNING, true};
    case LogLevel_NOTE:
        // NOTE has no plain colour: its text is written uncoloured.
        return {CONSOLE_LOG_LEVEL_LABEL_NOTE, CONSOLE_COLOR_ANSI_ESC_CODES_NOTE_I, CONSOLE_COLOR_ANSI_ESC_CODES_RESET,
                false};
    case LogLevel_DEBUG:
        return {CONSOLE_LOG_LEVEL_LABEL_DEBUG, CONSOLE_COLOR_ANSI_ESC_CODES_DEBUG_I, CONSOLE_COLOR_ANSI_ESC_CODES_DEBUG,
                true};
    case LogLevel_FUNCTION:
        return {nullptr, nullptr, CONSOLE_COLOR_ANSI_ESC_CODES_FUNCTION, true};
    case LogLevel_INFO:
    case LogLevel_INTERNAL:
        break;
    }
    // INFO, INTERNAL and values without a case get neither label nor colour; slotLog tests each
    // pointer before using it.
    return {nullptr, nullptr, nullptr, false};
}

} // namespace

SinkConsoleLog::SinkConsoleLog(QObject *parent) : Sink(parent) {}

SinkConsoleLog::~SinkConsoleLog() = default;

void SinkConsoleLog::slotLog(const QString &ts, const QString &tid, const QString &text, LogLevel logLevel,
                             const QString &functionName, const QString &fileName, unsigned int lineNumber)
{
    if (!ENABLE_LOG_SINK_CONSOLE || !accepts(logLevel, text))
        return;

    const bool color = ENABLE_CONSOLE_COLOR;
    const ConsoleStyle style = styleOf(logLevel);
    QString out;
    if (color) {
        // The plain code goes between label and colon, so the painted background ends with the
        // label: inverse code, "ERROR", plain code, ": ", then the record.
        if (style.inverse)
            out += QLatin1String(style.inverse);
        if (style.label)
            out += QLatin1String(style.label);
        if (style.plain)
            out += QLatin1String(style.plain);
        if (style.label)
            out += QLatin1String(": ");
    } else if (style.label) {
        out += QLatin1String(style.label) + QLatin1String(": ");
    }

    QString format;
    // FUNCTION and INTERNAL records are trimmed in any case; the switch applies to the other
    // levels only.
    bool trim = true;
    if (logLevel == LogLevel_INTERNAL) {
        format = getLogFormatInt();
    } else if (logLevel == LogLevel_FUNCTION) {
        // The suffix is added to a copy for this one record, and the stored format stays as it was
        // set.
        format = getLogFormat() + QLatin1String(DEFAULT_LOG_FORMAT_CONSOLE_FUNCTION_SUFFIX);
    } else {
        format = getLogFormat();
        trim = ENABLE_CONSOLE_TRIMMED;
    }
    out += formatLine(format, ts, tid, text, logLevel, functionName, fileName, lineNumber, trim);

    // Without the reset, the colour would run on into whatever the terminal shows next.
    if (color && style.resetAfter)
        out += QLatin1String(CONSOLE_COLOR_ANSI_ESC_CODES_RESET);
    out += QLatin1Char('\n');

    // Every line is on the terminal when the slot returns.
    const QByteArray bytes = out.toLocal8Bit();
    // The sink does not own the device. The QPointer turns null when the device is destroyed, and
    // from then on lines go to standard output again.
    if (m_device) {
        m_device->write(bytes);
    } else {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
}

} // namespace simpleqtlogger
