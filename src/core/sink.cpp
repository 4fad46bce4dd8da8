#include "core/sink.h"

namespace simpleqtlogger {

Sink::Sink(QObject *parent)
    : QObject(parent), m_logFormat(QString::fromLatin1(DEFAULT_LOG_FORMAT)),
      m_logFormatInt(QString::fromLatin1(DEFAULT_LOG_FORMAT_INTERNAL))
{
}

Sink::~Sink() = default;

void Sink::setLogFormat(const QString &logFormat, const QString &logFormatInt)
{
    m_logFormat = logFormat;
    m_logFormatInt = logFormatInt;
}

bool Sink::addLogFilter(const QRegularExpression &rx)
{
    if (!rx.isValid())
        return false;
    m_logFilters.append(rx);
    return true;
}

bool Sink::checkFilter(const QString &text) const
{
    if (m_logFilters.isEmpty())
        return true;
    for (const QRegularExpression &rx : m_logFilters) {
        if (rx.match(text).hasMatch())
            return true;
    }
    return false;
}

bool Sink::accepts(LogLevel logLevel, const QString &text) const
{
    if (!checkLogLevelsEnabled(logLevel))
        return false;
    return logLevel == LogLevel_INTERNAL || checkFilter(text);
}

QString Sink::formatLine(const QString &format, const QString &ts, const QString &tid, const QString &text,
                         LogLevel logLevel, const QString &functionName, const QString &fileName,
                         unsigned int lineNumber, bool trimText)
{
    QString line = format;
    line.replace(QLatin1String("<TS>"), ts);
    line.replace(QLatin1String("<TID>"), tid);
    line.replace(QLatin1String("<TID32>"), tid.right(8));
    const int levelIndex = int(logLevel);
    line.replace(QLatin1String("<LL>"),
                 levelIndex >= 0 && levelIndex <= 7 ? QString(QLatin1Char(LOG_LEVEL_CHAR[levelIndex])) : QString());
    if (logLevel != LogLevel_INTERNAL) {
        line.replace(QLatin1String("<FUNC>"), functionName);
        line.replace(QLatin1String("<FILE>"), fileName);
        line.replace(QLatin1String("<LINE>"), QString::number(lineNumber));
    }
    QString field;
    if (text.isEmpty())
        field = logLevel == LogLevel_FUNCTION ? QStringLiteral("-") : QStringLiteral("?");
    else
        field = trimText ? text.trimmed() : text;
    line.replace(QLatin1String("<TEXT>"), field);
    return line;
}

QString Sink::buildLine(const QString &ts, const QString &tid, const QString &text, LogLevel logLevel,
                        const QString &functionName, const QString &fileName, unsigned int lineNumber) const
{
    return formatLine(logLevel == LogLevel_INTERNAL ? m_logFormatInt : m_logFormat, ts, tid, text, logLevel,
                      functionName, fileName, lineNumber, true);
}

} // namespace simpleqtlogger
