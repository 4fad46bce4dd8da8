#ifndef WEBCONSOLELINKS_H
#define WEBCONSOLELINKS_H

#include <QString>
#include <QUrl>

#include <functional>

// The links into the service's web console that the main window opens in the
// browser. Three of them carry the login token in their path, so the browser
// arrives signed in; the token therefore only goes to a "web_server" that is
// a bare host name or IPv4 address with an optional port, always over https,
// percent-encoded so it stays one path segment, and a built link is never
// written to the log.
class WebConsoleLinks
{
public:
    enum Link { DeviceList, ConsoleHome, InviteMembers, CreateAccount, Login };

    // A host name (letters, digits, '-' and '.') or IPv4 address, optionally
    // followed by ':' and a port from 1 to 65535; nothing else.
    static bool isBareHost(const QString &server);

    // The link, or an invalid QUrl when server is not a bare host. token is
    // left out of CreateAccount and Login (the console's sign-in page, where
    // a device bound to another account is released), groupId is used by
    // InviteMembers only.
    static QUrl build(Link link, const QString &server, const QString &token = QString(),
                      const QString &groupId = QString());

    // Builds the link and hands it to the desktop's URL opener; false (and a
    // log line that names the refused host, not the link) when the host is
    // refused.
    static bool open(Link link, const QString &server, const QString &token = QString(),
                     const QString &groupId = QString());

    // Tests take the links instead of a browser; an empty opener restores
    // QDesktopServices::openUrl.
    using Opener = std::function<bool(const QUrl &url)>;
    static void setOpener(const Opener &opener);
};

#endif // WEBCONSOLELINKS_H
