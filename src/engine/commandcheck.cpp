/*
 * Vets values before they go into a daemon command. A path must be absolute and free of double
 * quotes and control characters; an address is judged by QUtils::isStrictIPv4. Refusals are logged
 * with their control characters escaped and come back as false or an empty string.
 */
#include "engine/commandcheck.h"

#include "core/qutils.h"
#include "core/simpleqtlogger.h"

#include <QStringList>

namespace {
// Unicode's line and paragraph separators count too, since they can break a line as a newline
// does.
bool isControl(QChar c)
{
    const QChar::Category cat = c.category();
    return c.unicode() < 0x20 || c.unicode() == 0x7f || cat == QChar::Other_Control || cat == QChar::Separator_Line ||
           cat == QChar::Separator_Paragraph;
}

// Keeps a refused value readable in the log without letting it forge lines.
QString printable(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (isControl(c) && c.unicode() > 0xff)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else if (isControl(c))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
} // namespace

bool CommandCheck::isSafePath(const QString &path)
{
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : path) {
        // A double quote would end the quoting that quotedPath adds.
        if (c == QLatin1Char('"') || isControl(c))
            return false;
    }
    return true;
}

bool CommandCheck::checkPath(const QString &path, const QString &what)
{
    if (isSafePath(path))
        return true;
    QTLOG_ERROR(QStringLiteral("refused %1 for a daemon command: \"%2\" is not a plain absolute path")
                    .arg(what, printable(path)));
    return false;
}

bool CommandCheck::checkIPv4(const QString &address, const QString &what)
{
    if (QUtils::isStrictIPv4(address))
        return true;
    QTLOG_ERROR(QStringLiteral("refused %1 for a daemon command: \"%2\" is not a dotted IPv4 address")
                    .arg(what, printable(address)));
    return false;
}

QString CommandCheck::quotedPath(const QString &path, const QString &what)
{
    // Empty is unambiguous as a refusal: even "/" yields three characters with its quotes.
    if (!checkPath(path, what))
        return QString();
    return QLatin1Char('"') + path + QLatin1Char('"');
}
