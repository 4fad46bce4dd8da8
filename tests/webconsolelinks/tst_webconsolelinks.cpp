// Links into the web console: the token only to a bare https host, encoded
// as one path segment, and never in the log.
#include "ui/window/webconsolelinks.h"

#include "logtexts.h"

#include <QtTest>

// Pins down which server strings pass as a bare host, the exact bytes of the URL built for each
// kind of link, and what opening a link leaves behind. The two table-driven tests call the check
// and the builder directly and compare return values. The last two go through open() instead, with
// a recording opener in place of the real one, and read the recorded URLs together with the
// captured log. Those two lists are the only shared state, and both are emptied before each test.
class TestWebConsoleLinks : public QObject
{
    Q_OBJECT

    LogTexts m_capture;
    // An alias, not a copy: lines captured later, and the clearing in init(), show through it. It
    // is declared after m_capture because members are initialised in that order.
    const QStringList &m_log = m_capture.texts;
    QList<QUrl> m_opened;

private slots:
    void initTestCase()
    {
        // Set once for the whole run, so no test here starts a browser. Returning true reports the
        // URL as opened, which openedLinkIsNeverLogged() expects back from open().
        WebConsoleLinks::setOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }

    // Qt Test runs this before every data row too, so the exact counts in the last two tests don't
    // depend on what ran earlier.
    void init()
    {
        m_capture.clear();
        m_opened.clear();
    }

    void hosts_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("bare");
        QTest::newRow("name") << "console.zelq.example" << true;
        QTest::newRow("name and port") << "console.zelq.example:8443" << true;
        QTest::newRow("address and port") << "127.0.0.1:4443" << true;
        QTest::newRow("single label") << "localhost" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("scheme") << "https://console.zelq.example" << false;
        QTest::newRow("path") << "console.zelq.example/x" << false;
        QTest::newRow("user info") << "console.zelq.example@evil.example" << false;
        // Text appended after this would land in the query instead of the path; the "#" in the
        // next row would likewise start the fragment early.
        QTest::newRow("query") << "evil.example?x=" << false;
        QTest::newRow("fragment") << "evil.example#" << false;
        QTest::newRow("blank") << "evil.example " << false;
        // A trailing line feed has its own row because a regular expression ending in "$" can
        // match just before it.
        QTest::newRow("line feed") << "evil.example\n" << false;
        // With the next row this marks both ends of the valid port range, 1 to 65535.
        QTest::newRow("port 0") << "evil.example:0" << false;
        QTest::newRow("port too big") << "evil.example:65536" << false;
        QTest::newRow("empty port") << "evil.example:" << false;
        QTest::newRow("two ports") << "evil.example:1:2" << false;
        QTest::newRow("backslash") << "evil.example\\x" << false;
        QTest::newRow("leading dot") << ".example" << false;
        QTest::newRow("empty label") << "a..example" << false;
        QTest::newRow("percent") << "evil%2eexample" << false;
    }

    void hosts()
    {
        QFETCH(QString, server);
        QFETCH(bool, bare);
        QCOMPARE(WebConsoleLinks::isBareHost(server), bare);
        const QUrl url = WebConsoleLinks::build(WebConsoleLinks::DeviceList, server, QStringLiteral("tok"));
        // A refused server yields an invalid QUrl, so build() gives its callers the same verdict
        // as isBareHost().
        QCOMPARE(url.isValid(), bare);
        if (bare) {
            QCOMPARE(url.scheme(), QStringLiteral("https"));
            QCOMPARE(url.authority(), server);
        }
    }

    void links_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QByteArray>("encoded");
        // Holds characters that have a meaning in URLs, plus a space and a percent sign. Encoded
        // as one segment, "a/b" becomes "a%2Fb" and "e%f" becomes "e%25f".
        const QString tricky = QStringLiteral("a/b?c#d e%f&g=h");
        QTest::newRow("device list") << int(WebConsoleLinks::DeviceList) << "T0k-en_1.x~"
                                     << ""
                                     << QByteArray(
                                            "https://c.example:8443/#/redirect/zelq/T0k-en_1.x~/mydevices/list/none");
        QTest::newRow("console home") << int(WebConsoleLinks::ConsoleHome) << "tok"
                                      << "" << QByteArray("https://c.example:8443/#/redirect/zelq/tok/home/none/none");
        QTest::newRow("invite members")
            << int(WebConsoleLinks::InviteMembers) << "tok"
            << "g-17" << QByteArray("https://c.example:8443/#/redirect/zelq/tok/zelqmember/invite_user/groupId=g-17");
        // A token is passed here and for the login page, yet the expected URLs don't contain it.
        QTest::newRow("create account") << int(WebConsoleLinks::CreateAccount) << "tok"
                                        << "" << QByteArray("https://c.example:8443/#/register");
        QTest::newRow("login page") << int(WebConsoleLinks::Login) << "tok"
                                    << "" << QByteArray("https://c.example:8443/#/login");
        // An empty token leaves an empty segment, hence the double slash; the parts after it keep
        // their positions.
        QTest::newRow("signed out") << int(WebConsoleLinks::ConsoleHome) << ""
                                    << "" << QByteArray("https://c.example:8443/#/redirect/zelq//home/none/none");
        QTest::newRow("token with separators")
            << int(WebConsoleLinks::DeviceList) << tricky << ""
            << QByteArray("https://c.example:8443/#/redirect/zelq/a%2Fb%3Fc%23d%20e%25f%26g%3Dh/mydevices/list/none");
        // Each link that carries the token encodes it, not only the device list.
        QTest::newRow("console home, token with separators")
            << int(WebConsoleLinks::ConsoleHome) << tricky << ""
            << QByteArray("https://c.example:8443/#/redirect/zelq/a%2Fb%3Fc%23d%20e%25f%26g%3Dh/home/none/none");
        QTest::newRow("invite members, token with separators")
            << int(WebConsoleLinks::InviteMembers) << tricky << "g-17"
            << QByteArray("https://c.example:8443/#/redirect/zelq/a%2Fb%3Fc%23d%20e%25f%26g%3Dh/zelqmember/invite_user/"
                          "groupId=g-17");
        // With its slashes encoded, ".." stays part of the group id and can't act as a step up the
        // path.
        QTest::newRow("group id with separators")
            << int(WebConsoleLinks::InviteMembers) << "tok"
            << "1/../x#y"
            << QByteArray("https://c.example:8443/#/redirect/zelq/tok/zelqmember/invite_user/groupId=1%2F..%2Fx%23y");
        // The two UTF-8 bytes of the accented letter are escaped one by one, as %C3%A9.
        QTest::newRow("non-ASCII token") << int(WebConsoleLinks::ConsoleHome) << QString::fromUtf8("t\xc3\xa9") << ""
                                         << QByteArray("https://c.example:8443/#/redirect/zelq/t%C3%A9/home/none/none");
    }

    void links()
    {
        QFETCH(int, link);
        QFETCH(QString, token);
        QFETCH(QString, group);
        QFETCH(QByteArray, encoded);
        const QUrl url =
            WebConsoleLinks::build(WebConsoleLinks::Link(link), QStringLiteral("c.example:8443"), token, group);
        QVERIFY(url.isValid());
        // Compared in encoded form, since a decoded string could hide a missing or doubled escape.
        QCOMPARE(url.toEncoded(), encoded);
        QCOMPARE(url.host(), QStringLiteral("c.example"));
        // The route and token sit behind "#", and browsers don't send the fragment to the server;
        // a query would be sent.
        QVERIFY(url.query().isEmpty());
    }

    void openedLinkIsNeverLogged()
    {
        const QString token = QStringLiteral("SECRET-token-4711");
        QVERIFY(WebConsoleLinks::open(WebConsoleLinks::InviteMembers, QStringLiteral("c.example"), token,
                                      QStringLiteral("g1")));
        QCOMPARE(m_opened.size(), 1);
        // Shows the token really was in the opened link; without this the log check below could
        // pass for a link that never carried it.
        QVERIFY(m_opened.first().toString().contains(token));
        for (const QString &line : qAsConst(m_log))
            QVERIFY2(!line.contains(token), qPrintable(line));
    }

    void refusedHostOpensNothing()
    {
        const QString token = QStringLiteral("SECRET-token-4711");
        QVERIFY(!WebConsoleLinks::open(WebConsoleLinks::DeviceList, QStringLiteral("evil.example/steal?"), token));
        QVERIFY(m_opened.isEmpty());
        // Exactly one line: the refusal is reported, naming the server but not the token.
        QCOMPARE(m_log.size(), 1);
        QVERIFY(m_log.first().contains(QStringLiteral("\"evil.example/steal?\" is not a bare host")));
        QVERIFY(!m_log.first().contains(token));
    }
};

QTEST_MAIN(TestWebConsoleLinks)
#include "tst_webconsolelinks.moc"
