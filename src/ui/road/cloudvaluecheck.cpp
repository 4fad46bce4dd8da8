/*
 * Tests and escapes single strings without keeping state; the message builder passes each of its
 * values through the escape before filling the template.
 */
#include "ui/road/cloudvaluecheck.h"

namespace CloudValueCheck {

bool isEngineWord(const QString &value)
{
    if (value.isEmpty())
        return false;
    for (const QChar c : value) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

QString htmlEscaped(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    // Qt's escape leaves the single quote alone. It is replaced second because escaping afterwards
    // would turn the ampersand of "&#39;" into "&amp;".
    escaped.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return escaped;
}

QString boundDeviceMessage(const QString &translatedTemplate, const QString &nodeId, const QString &userId,
                           const QString &webServer)
{
    return translatedTemplate.arg(htmlEscaped(nodeId), htmlEscaped(userId), htmlEscaped(webServer));
}

} // namespace CloudValueCheck
