/*
 * Builds the console links and passes them to the browser or to a function set in its place. The
 * path runs from open to build, which has isBareHost check the server text before a token is put
 * into a link. A refusal travels back as an invalid QUrl, which open logs and reports as false.
 * The replacement opener is one static object shared by open and setOpener.
 */
#include "ui/window/webconsolelinks.h"

#include "core/simpleqtlogger.h"

#include <QDesktopServices>

namespace {

// Returns a reference so that setOpener can assign to the same object open calls; it is created on
// first use.
WebConsoleLinks::Opener &openerSlot()
{
    static WebConsoleLinks::Opener opener;
    return opener;
}

// Compares ASCII ranges because QChar's own letter test would also accept letters of other
// scripts.
bool isHostChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// Everything but the unreserved characters, so a token can neither end the
// path segment nor start a query or another fragment.
QString segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Keeps a refused value on one short log line: at most 80 characters, with control characters
// replaced, so a line break between a and b gives "a?b".
QString printableHost(const QString &server)
{
    QString out;
    for (const QChar c : server.left(80))
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f) ? QLatin1Char('?') : c;
    return out;
}

} // namespace

bool WebConsoleLinks::isBareHost(const QString &server)
{
    QString host = server;
    const int colon = server.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = server.left(colon);
        // The split is at the first colon, so "a:1:2" leaves "1:2" as the port, which the digit
        // test refuses.
        const QString port = server.mid(colon + 1);
        if (port.isEmpty() || port.size() > 5)
            return false;
        // Digits are tested one by one because toInt alone would also take "+80". With at most
        // five digits the number fits an int, and "99999" is left to the range check.
        for (const QChar c : port)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        const int value = port.toInt();
        if (value < 1 || value > 65535)
            return false;
    }
    if (host.isEmpty() || host.size() > 253 || host.startsWith(QLatin1Char('.')) || host.startsWith(QLatin1Char('-')) ||
        host.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : host)
        if (!isHostChar(c))
            return false;
    return true;
}

QUrl WebConsoleLinks::build(Link link, const QString &server, const QString &token, const QString &groupId)
{
    if (!isBareHost(server))
        return QUrl();
    const QString base = QStringLiteral("https://") + server;
    QString text;
    switch (link) {
    case DeviceList:
        // The arg call with several strings fills the markers in one pass. Chained calls could
        // take the "%20" of an encoded token for a marker.
        text = QStringLiteral("%1/#/redirect/zelq/%2/mydevices/list/none").arg(base, segment(token));
        break;
    case ConsoleHome:
        text = QStringLiteral("%1/#/redirect/zelq/%2/home/none/none").arg(base, segment(token));
        break;
    case InviteMembers:
        text = QStringLiteral("%1/#/redirect/zelq/%2/zelqmember/invite_user/groupId=%3")
                   .arg(base, segment(token), segment(groupId));
        break;
    case CreateAccount:
        text = base + QStringLiteral("/#/register");
        break;
    case Login:
        text = base + QStringLiteral("/#/login");
        break;
    }
    // The text is already encoded; StrictMode keeps it byte for byte.
    return QUrl(text, QUrl::StrictMode);
}

bool WebConsoleLinks::open(Link link, const QString &server, const QString &token, const QString &groupId)
{
    const QUrl url = build(link, server, token, groupId);
    if (!url.isValid()) {
        QTLOG_WARNING(QStringLiteral("web console link not opened: \"%1\" is not a bare host with an optional port")
                          .arg(printableHost(server)));
        return false;
    }
    if (openerSlot())
        return openerSlot()(url);
    QDesktopServices::openUrl(url);
    return true;
}

void WebConsoleLinks::setOpener(const Opener &opener)
{
    openerSlot() = opener;
}
