#ifndef SINK_H
#define SINK_H

#include "core/simpleqtlogger.h"

#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QVector>

namespace simpleqtlogger {

// What every sink holds: its two formats, its own level switches and its
// text filters.
class Sink : public QObject
{
    Q_OBJECT
public:
    explicit Sink(QObject *parent);
    ~Sink() override;

    void setLogFormat(const QString &logFormat, const QString &logFormatInt);
    QString getLogFormat() const { return m_logFormat; }
    QString getLogFormatInt() const { return m_logFormatInt; }
    void setLogLevels(const EnableLogLevels &enableLogLevels) { m_enableLogLevels = enableLogLevels; }
    EnableLogLevels getLogLevels() const { return m_enableLogLevels; }
    // Appends only a valid expression; returns whether it did.
    bool addLogFilter(const QRegularExpression &rx);
    bool checkLogLevelsEnabled(LogLevel logLevel) const { return m_enableLogLevels.enabled(logLevel); }
    // True without filters, otherwise as soon as one filter matches anywhere
    // in the text.
    bool checkFilter(const QString &text) const;

    // Fills a format with one record. The text goes in last, so tokens that
    // a message happens to contain stay as they are. An empty text becomes
    // "?" ("-" for a FUNCTION record); a text is trimmed when trimText is set.
    static QString formatLine(const QString &format, const QString &ts, const QString &tid, const QString &text,
                              LogLevel logLevel, const QString &functionName, const QString &fileName,
                              unsigned int lineNumber, bool trimText);

protected:
    // The level, switches and filters of this sink let the record through.
    bool accepts(LogLevel logLevel, const QString &text) const;
    // The line as the file, signal and debug-output sinks write it.
    QString buildLine(const QString &ts, const QString &tid, const QString &text, LogLevel logLevel,
                      const QString &functionName, const QString &fileName, unsigned int lineNumber) const;
    // The same line written into line, whose capacity is kept from one record
    // to the next.
    void buildLineInto(QString &line, const QString &ts, const QString &tid, const QString &text, LogLevel logLevel,
                       const QString &functionName, const QString &fileName, unsigned int lineNumber) const;

private:
    // A format cut once, when it is set, into literal pieces and tokens, so
    // that a line is put together in one pass instead of one search and
    // replace of the whole line per token.
    struct FormatPiece {
        enum Kind : quint8 { Literal, Ts, Tid, Tid32, Level, Func, File, Line, Text };
        Kind kind;
        QString literal;
    };
    struct CompiledFormat {
        QVector<FormatPiece> pieces;
        // False when the format holds a "<" that starts no token: only
        // formatLine knows what its replacements make of that.
        bool usable = false;
    };
    static CompiledFormat compileFormat(const QString &format, bool internal);
    // Appends the line to out and returns true when the pieces give exactly
    // what formatLine gives; false (out untouched) when formatLine must do it.
    static bool appendCompiledLine(QString &out, const CompiledFormat &format, const QString &ts, const QString &tid,
                                   const QString &text, LogLevel logLevel, const QString &functionName,
                                   const QString &fileName, unsigned int lineNumber);

    QString m_logFormat;
    QString m_logFormatInt;
    CompiledFormat m_compiledFormat;
    CompiledFormat m_compiledFormatInt;
    EnableLogLevels m_enableLogLevels;
    QList<QRegularExpression> m_logFilters;
};

} // namespace simpleqtlogger

#endif // SINK_H
