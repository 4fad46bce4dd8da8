/*
 * Decides whether a record may pass a sink and turns it into one line of text. The gate is
 * accepts, which asks the level switches first and the text filters second. A line can be built in
 * two ways: appendCompiledLine joins the pieces that compileFormat cut from the format, and
 * whenever it declines, formatLine replaces the tokens one by one. The result of formatLine is the
 * yardstick, so a change to its tokens or their rules has to be made in the other two as well.
 */
#include "core/sink.h"

namespace simpleqtlogger {

// The compiled forms are made from m_logFormat and m_logFormatInt, so those two must stay declared
// ahead of them in the class: members are initialised in the order of declaration.
Sink::Sink(QObject *parent)
    : QObject(parent), m_logFormat(QString::fromLatin1(DEFAULT_LOG_FORMAT)),
      m_logFormatInt(QString::fromLatin1(DEFAULT_LOG_FORMAT_INTERNAL)),
      m_compiledFormat(compileFormat(m_logFormat, false)), m_compiledFormatInt(compileFormat(m_logFormatInt, true))
{
}

Sink::~Sink() = default;

void Sink::setLogFormat(const QString &logFormat, const QString &logFormatInt)
{
    m_logFormat = logFormat;
    m_logFormatInt = logFormatInt;
    // Both pieces lists are rebuilt with the strings; otherwise buildLineInto would go on writing
    // lines in the old format.
    m_compiledFormat = compileFormat(m_logFormat, false);
    m_compiledFormatInt = compileFormat(m_logFormatInt, true);
}

bool Sink::addLogFilter(const QRegularExpression &rx)
{
    if (!rx.isValid())
        return false;
    // One matching filter is enough, so the first filter narrows what passes and each further one
    // can only widen it.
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
    // An internal record skips the text filters but not the level switch, so a filter meant for
    // message texts does not swallow the sink's own notes.
    return logLevel == LogLevel_INTERNAL || checkFilter(text);
}

QString Sink::formatLine(const QString &format, const QString &ts, const QString &tid, const QString &text,
                         LogLevel logLevel, const QString &functionName, const QString &fileName,
                         unsigned int lineNumber, bool trimText)
{
    QString line = format;
    line.replace(QLatin1String("<TS>"), ts);
    line.replace(QLatin1String("<TID>"), tid);
    // The last eight characters of the id, or the whole id when it is shorter: "0123456789ab"
    // gives "456789ab".
    line.replace(QLatin1String("<TID32>"), tid.right(8));
    const int levelIndex = int(logLevel);
    // A level outside 0 to 7 leaves this field empty. Such records do end up here, because
    // appendCompiledLine refuses them.
    line.replace(QLatin1String("<LL>"),
                 levelIndex >= 0 && levelIndex <= 7 ? QString(QLatin1Char(LOG_LEVEL_CHAR[levelIndex])) : QString());
    if (logLevel != LogLevel_INTERNAL) {
        line.replace(QLatin1String("<FUNC>"), functionName);
        line.replace(QLatin1String("<FILE>"), fileName);
        line.replace(QLatin1String("<LINE>"), QString::number(lineNumber));
    }
    QString field;
    // Emptiness is tested before trimming: a text of three blanks is not empty, so with trimText
    // it gives an empty field and not "?".
    if (text.isEmpty())
        field = logLevel == LogLevel_FUNCTION ? QStringLiteral("-") : QStringLiteral("?");
    else
        field = trimText ? text.trimmed() : text;
    line.replace(QLatin1String("<TEXT>"), field);
    return line;
}

// formatLine replaces one token after the other in the line built so far,
// so a value put in early is searched again by the later replacements. The
// pieces give the same line as long as every "<" in the line starts one of
// the format's own tokens: then no search can match anywhere else. That holds
// when each "<" of the format starts a token and no value put in before the
// text holds a "<". The text goes in last and is never searched again.
Sink::CompiledFormat Sink::compileFormat(const QString &format, bool internal)
{
    static const struct {
        QLatin1String name;
        FormatPiece::Kind kind;
    } tokens[] = {
        {QLatin1String("<TS>"), FormatPiece::Ts},       {QLatin1String("<TID>"), FormatPiece::Tid},
        {QLatin1String("<TID32>"), FormatPiece::Tid32}, {QLatin1String("<LL>"), FormatPiece::Level},
        {QLatin1String("<FUNC>"), FormatPiece::Func},   {QLatin1String("<FILE>"), FormatPiece::File},
        {QLatin1String("<LINE>"), FormatPiece::Line},   {QLatin1String("<TEXT>"), FormatPiece::Text},
    };
    CompiledFormat compiled;
    QString literal;
    auto endLiteral = [&compiled, &literal]() {
        if (!literal.isEmpty())
            compiled.pieces.append({FormatPiece::Literal, literal});
        literal.clear();
    };
    int i = 0;
    // Plain characters gather in literal until a token ends them. For example "<TS> [<LL>] <TEXT>"
    // is cut into Ts, " [", Level, "] " and Text.
    while (i < format.size()) {
        if (format.at(i) != QLatin1Char('<')) {
            literal += format.at(i++);
            continue;
        }
        const QStringRef rest = format.midRef(i);
        bool found = false;
        // The order of the table does not matter: each name ends in ">", so none is the beginning
        // of another, and "<TID>" does not match "<TID32>".
        for (const auto &token : tokens) {
            if (!rest.startsWith(token.name))
                continue;
            found = true;
            const bool kept = internal && (token.kind == FormatPiece::Func || token.kind == FormatPiece::File ||
                                           token.kind == FormatPiece::Line);
            if (kept) {
                // An internal record leaves the call tokens standing.
                literal += token.name;
            } else {
                endLiteral();
                compiled.pieces.append({token.kind, QString()});
            }
            i += token.name.size();
            break;
        }
        // The pieces found so far are thrown away and usable stays false, which sends every record
        // of this format to formatLine.
        if (!found)
            return CompiledFormat();
    }
    // Plain text behind the last token is still waiting in literal.
    endLiteral();
    compiled.usable = true;
    return compiled;
}

bool Sink::appendCompiledLine(QString &out, const CompiledFormat &format, const QString &ts, const QString &tid,
                              const QString &text, LogLevel logLevel, const QString &functionName,
                              const QString &fileName, unsigned int lineNumber)
{
    const int levelIndex = int(logLevel);
    // All refusals come before the first append, so the caller finds out unchanged and can fall
    // back.
    if (!format.usable || levelIndex < 0 || levelIndex > 7)
        return false;
    const QLatin1Char lt('<');
    if (ts.contains(lt) || tid.contains(lt))
        return false;
    // A name such as "run<LINE>" would have its inner token filled by formatLine's later search,
    // which pieces cannot imitate. Any "<" is refused, even a harmless one as in "QList<int>".
    // Internal records do not use these names and need no test.
    if (logLevel != LogLevel_INTERNAL && (functionName.contains(lt) || fileName.contains(lt)))
        return false;
    for (const FormatPiece &piece : format.pieces) {
        switch (piece.kind) {
        case FormatPiece::Literal:
            out += piece.literal;
            break;
        case FormatPiece::Ts:
            out += ts;
            break;
        case FormatPiece::Tid:
            out += tid;
            break;
        case FormatPiece::Tid32:
            out += tid.rightRef(8);
            break;
        case FormatPiece::Level:
            out += QLatin1Char(LOG_LEVEL_CHAR[levelIndex]);
            break;
        case FormatPiece::Func:
            out += functionName;
            break;
        case FormatPiece::File:
            out += fileName;
            break;
        case FormatPiece::Line: {
            // Ten digits hold the largest 32-bit value, 4294967295. They are produced lowest
            // first, so 305 is stored as 5, 0, 3 and read back from the end; the do loop makes 0
            // give one digit.
            char digits[10];
            int n = 0;
            unsigned int value = lineNumber;
            do {
                digits[n++] = char('0' + value % 10);
                value /= 10;
            } while (value != 0);
            while (n > 0)
                out += QLatin1Char(digits[--n]);
            break;
        }
        case FormatPiece::Text:
            if (text.isEmpty()) {
                out += logLevel == LogLevel_FUNCTION ? QLatin1Char('-') : QLatin1Char('?');
            } else {
                // As QString::trimmed() does, without a copy of the text.
                const QChar *begin = text.constData();
                const QChar *end = begin + text.size();
                // With nothing but blanks, begin runs up to end, the second loop has nothing to do
                // and zero characters are appended.
                while (begin < end && begin->isSpace())
                    ++begin;
                while (end > begin && (end - 1)->isSpace())
                    --end;
                out.append(begin, int(end - begin));
            }
            break;
        }
    }
    return true;
}

QString Sink::buildLine(const QString &ts, const QString &tid, const QString &text, LogLevel logLevel,
                        const QString &functionName, const QString &fileName, unsigned int lineNumber) const
{
    QString line;
    buildLineInto(line, ts, tid, text, logLevel, functionName, fileName, lineNumber);
    return line;
}

void Sink::buildLineInto(QString &line, const QString &ts, const QString &tid, const QString &text, LogLevel logLevel,
                         const QString &functionName, const QString &fileName, unsigned int lineNumber) const
{
    const bool internal = logLevel == LogLevel_INTERNAL;
    // Not clear(), which would give up the buffer that the caller keeps for the next record.
    line.resize(0);
    // The fallback passes true for trimText because the pieces trim the text too; both ways must
    // give the same line.
    if (!appendCompiledLine(line, internal ? m_compiledFormatInt : m_compiledFormat, ts, tid, text, logLevel,
                            functionName, fileName, lineNumber))
        line = formatLine(internal ? m_logFormatInt : m_logFormat, ts, tid, text, logLevel, functionName, fileName,
                          lineNumber, true);
}

} // namespace simpleqtlogger
