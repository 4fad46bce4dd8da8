// QHttpClient against the local test cloud over verified HTTPS: headers, the
// one answer channel, token renewal and its fallbacks, time-outs, error
// numbers, nested exchanges on the worker thread and what reaches the log.

#include "cloud/qhttpclient.h"
#include "core/installsettings.h"
#include "core/simpleqtlogger.h"
#include "logcapture.h"
#include "testcloudfixture.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
// The queue helpers turn these paths into full addresses, while the cloud records the bare path,
// so the same constants serve for sending, for rules and for comparing what arrived.
const QString kLogin = QStringLiteral("/zelq/auth/client/login");
const QString kGroupList = QStringLiteral("/zelq/api/v2/group/owner/get_list");
const QString kJoin = QStringLiteral("/zelq/api/v2/group/member/owner/join");
const QString kInfo = QStringLiteral("/zelq/info");
const QString kMqtt = QStringLiteral("/qorp/api/v1/client/mqttnodes");
const QString kHeartBeat = QStringLiteral("/zelq/api/v2/client/owner/heartbeat");
// The password in here is repeated as a literal in loginLogLineHidesPasswordAndToken(). If it
// changed here alone, that test would search the log for a text that was never sent and would pass
// for nothing.
const QByteArray kLoginBody = R"({"clientid":"mac/0a1b2c3d","username":"demo@zelq.test","password":"demo-pass-1"})";
const QByteArray kGroupListBody = R"({"id":"","groupname":"","mac":"mac/0a1b2c3d","expandMembers":false})";

// Each step that meets a missing or differently typed value converts it to an empty object or
// string, so an answer without data.token gives an empty token. The callers of signIn() treat that
// as a failed sign-in.
QString tokenOf(const CloudAnswerSpy::Answer &a)
{
    return a.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
}

// Keeps the order and the duplicates, so one comparison checks which requests were made, in what
// sequence and how often.
QStringList pathsOf(const QList<TestCloudRequest> &requests)
{
    QStringList out;
    for (const TestCloudRequest &r : requests)
        out << r.path;
    return out;
}

} // namespace

// One fixture with its cloud serves the whole run, while client and spy are made anew around each
// test function and data row. What a test leaves in a client, such as a token or a remembered
// login, therefore cannot reach the next one, but what it leaves in the cloud can.
class TestHttpClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCloudFixture> fixture;
    std::unique_ptr<QHttpClient> client;
    std::unique_ptr<CloudAnswerSpy> spy;

    // Needs the fixture made in initTestCase(): the pointer is followed unchecked.
    TestCloud &cloud() { return fixture->cloud(); }

    // Picks the overload that takes a method name and reports through the signal the spy collects.
    // The one with a result string, used directly elsewhere, answers its caller instead. The call
    // returns at once, so a test has to wait on the spy before it looks at anything.
    void queuePost(const QString &path, const QByteArray &body, const QString &method)
    {
        // Pointer and address are taken now and copied into the lambda, so that it depends on no
        // member when it runs. The client is also the context object: Qt drops the queued call if
        // the client is destroyed first.
        QHttpClient *c = client.get();
        const QString url = fixture->url(path);
        QMetaObject::invokeMethod(
            c, [=] { c->post(url, body, method); }, Qt::QueuedConnection);
    }
    // The GET counterpart of queuePost(), with the same rule: wait on the spy before checking the
    // outcome.
    void queueGet(const QString &path, const QString &method)
    {
        QHttpClient *c = client.get();
        const QString url = fixture->url(path);
        QMetaObject::invokeMethod(
            c, [=] { c->get(url, method); }, Qt::QueuedConnection);
    }
    // Signs in through the slot, as the product does; returns the token.
    QString signIn()
    {
        // Counting from the answers already there lets a test sign in at any point. No other
        // exchange may be under way, because the next answer to arrive is taken for the login's.
        const int before = spy->count();
        queuePost(kLogin, kLoginBody, QStringLiteral("auth"));
        if (!spy->waitFor(before + 1))
            return QString();
        return tokenOf(spy->answers.last());
    }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("httpclient"));
        // A failure in here makes Qt Test skip the test functions, so none of them has to check
        // whether the cloud is running.
        fixture = std::make_unique<TestCloudFixture>(QStringLiteral("httpclient"));
        QString error;
        QVERIFY2(fixture->start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, &error),
                 qPrintable(error));
    }

    void init()
    {
        // Request counts in the tests start from zero because of this. The cloud's tokens are not
        // reset here: a test that depends on which ones are valid calls expireTokens() itself.
        cloud().clearRules();
        cloud().clearRequests();
        client = std::make_unique<QHttpClient>();
        spy = std::make_unique<CloudAnswerSpy>(client.get());
    }

    // Runs after a failed test too. The spy goes before the client it watches, and a client that
    // the test has already destroyed does no harm, since resetting an empty pointer does nothing.
    void cleanup()
    {
        spy.reset();
        client.reset();
    }

    void cleanupTestCase() { fixture.reset(); }

    // What goes on the wire, and that the answer comes back under its method.
    void requestsCarryTheirHeaders_data()
    {
        QTest::addColumn<bool>("isPost");
        QTest::addColumn<QString>("token");
        QTest::newRow("post before any token") << true << QString();
        QTest::newRow("post with a token") << true << QStringLiteral("tok-1");
        QTest::newRow("get before any token") << false << QString();
        QTest::newRow("get with a token") << false << QStringLiteral("tok-2");
    }
    void requestsCarryTheirHeaders()
    {
        QFETCH(bool, isPost);
        QFETCH(QString, token);
        // The token is put in directly, without a login. The client thus has a token to send but
        // no successful login that it could replay.
        client->setUserClientId(QStringLiteral("demo@zelq.test"), QStringLiteral("mac/0a1b2c3d"), token);
        if (isPost)
            queuePost(kGroupList, kGroupListBody, QStringLiteral("searchTeam"));
        else
            queueGet(kInfo, QStringLiteral("version"));
        QVERIFY(spy->waitFor(1));
        QVERIFY2(spy->answers.first().ok, qPrintable(spy->answers.first().data));

        // Still one request for the POST with its 401 answer: with no login to replay there is
        // neither a renewal nor a second send.
        QCOMPARE(cloud().requestCount(), 1);
        const TestCloudRequest r = cloud().requests().first();
        QCOMPARE(r.method, isPost ? QByteArray("POST") : QByteArray("GET"));
        QCOMPARE(r.path, isPost ? kGroupList : kInfo);
        QCOMPARE(QString::fromLatin1(r.header("Host")), fixture->hostAndPort());
        QCOMPARE(r.body, isPost ? kGroupListBody : QByteArray());
        // The type follows from the HTTP method, not from the content: the JSON body of the POST
        // travels as text/xml, and the GET names a form type although its body is empty.
        QCOMPARE(r.header("Content-Type"),
                 isPost ? QByteArray("text/xml;charset=UTF-8") : QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(r.header("Apikey"), InstallSettings::apiKey().toUtf8());
        // Two empty values would compare equal, so the length shows that the header comparison
        // above had a real key to compare.
        QCOMPARE(InstallSettings::apiKey().size(), 57);
        // An empty token must leave the header out altogether. The comparison of the values alone
        // would also accept a header that is present but empty.
        QCOMPARE(r.hasHeader("Token"), !token.isEmpty());
        QCOMPARE(QString::fromUtf8(r.header("Token")), token);

        const CloudAnswerSpy::Answer a = spy->answers.first();
        QCOMPARE(a.method, isPost ? QStringLiteral("searchTeam") : QStringLiteral("version"));
        QVERIFY(a.ok);
        // A made-up token is turned down; the info request needs none.
        QCOMPARE(a.code(), isPost ? 401 : 200);
    }

    // An expired token: the last successful login is replayed, the request
    // goes once more with the new token, and one answer comes back.
    void expiredTokenIsRenewed_data()
    {
        QTest::addColumn<bool>("isPost");
        QTest::newRow("post") << true;
        QTest::newRow("get") << false;
    }
    void expiredTokenIsRenewed()
    {
        QFETCH(bool, isPost);
        const QString first = signIn();
        QVERIFY(!first.isEmpty());
        QCOMPARE(client->getAuthToken(), first);
        // The client still holds its token and learns of the expiry from the next answer. The
        // sign-in's own request is cleared away, so the list below starts with the request that is
        // turned down.
        cloud().expireTokens();
        cloud().clearRequests();

        // The GET goes to the nodes address because the info request needs no token and would
        // never meet an expired one.
        const QString path = isPost ? kGroupList : kMqtt;
        if (isPost)
            queuePost(path, kGroupListBody, QStringLiteral("searchTeam"));
        else
            queueGet(path, QStringLiteral("mqttnodes"));
        QVERIFY(spy->waitFor(2));
        // One answer for the sign-in and one for the request. The 401 and the answer to the
        // replayed login are kept inside the client; signalling them would make this 3 or 4.
        QCOMPARE(spy->count(), 2);
        const CloudAnswerSpy::Answer a = spy->answers.last();
        QCOMPARE(a.method, isPost ? QStringLiteral("searchTeam") : QStringLiteral("mqttnodes"));
        QVERIFY(a.ok);
        QCOMPARE(a.code(), 200);

        const QList<TestCloudRequest> seen = cloud().requests();
        // For the POST row: the list request with the old token, the login, then the list request
        // with the new token.
        QCOMPARE(pathsOf(seen), (QStringList{path, kLogin, path}));
        QCOMPARE(QString::fromUtf8(seen.at(0).header("Token")), first);
        QCOMPARE(seen.at(1).method, QByteArray("POST"));
        // The replay must repeat the login byte for byte, as the client has nothing else to sign
        // in with.
        QCOMPARE(seen.at(1).body, kLoginBody);
        const QString renewed = QString::fromUtf8(seen.at(2).header("Token"));
        QVERIFY(!renewed.isEmpty());
        QVERIFY(renewed != first);
        // All older tokens were expired above, so a single valid one shows that the login was
        // replayed just once.
        QCOMPARE(cloud().validTokens(), QStringList{renewed});
        QCOMPARE(client->getAuthToken(), renewed);
        QCOMPARE(seen.at(2).method, seen.at(0).method);
        QCOMPARE(seen.at(2).body, seen.at(0).body);
    }

    // When the renewal brings no new token, the first answer goes on as it
    // came; when the replay fails in transport, the request failed.
    void renewalWithoutNewToken_data()
    {
        // The loginRule is meant for the replay, and one with an empty path is not installed. With
        // firstAnswer set, the cloud's 401 is expected and data is ignored; otherwise data is the
        // exact text of the failure. An empty paths list stands for a number of sends that cannot
        // be foretold.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<TestCloudRule>("loginRule");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("firstAnswer");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("paths");

        // There is no third entry, because without a new token the request itself is not repeated.
        const QStringList withReplay{kGroupList, kLogin};
        QTest::newRow("no login has succeeded")
            << false << TestCloudRule() << 60000 << true << QString() << true << QStringList{kGroupList};
        QTest::newRow("replay refused") << true << TestCloudRule::answerCode(kLogin, 401) << 60000 << true << QString()
                                        << true << withReplay;
        QTest::newRow("replay answer has no token")
            << true << TestCloudRule::answerCode(kLogin, 200) << 60000 << true << QString() << true << withReplay;
        // The 401 expected here is Qt's network error number for an internal server error, which
        // happens to equal the cloud's code for an expired token. The ok flag tells them apart:
        // false here, true when the cloud's own answer is passed on.
        QTest::newRow("replay answered HTTP 500") << true << TestCloudRule::answerStatus(kLogin, 500) << 60000 << false
                                                  << QStringLiteral("401") << false << withReplay;
        // Qt sends again by itself on a closed connection: drop every send.
        QTest::newRow("replay connection dropped") << true << TestCloudRule::dropConnection(kLogin, -1) << 60000
                                                   << false << QStringLiteral("2") << false << QStringList();
        // The 300 ms apply to both tries of the login. The failure text is empty, as for any
        // request that times out twice, and the list request is not sent again.
        QTest::newRow("replay timed out twice") << true << TestCloudRule::noAnswer(kLogin, 2) << 300 << false
                                                << QString() << false << QStringList{kGroupList, kLogin, kLogin};
    }
    void renewalWithoutNewToken()
    {
        QFETCH(bool, signedIn);
        QFETCH(TestCloudRule, loginRule);
        QFETCH(int, timeout);
        QFETCH(bool, firstAnswer);
        QFETCH(QString, data);
        QFETCH(bool, ok);
        QFETCH(QStringList, paths);

        if (signedIn) {
            QVERIFY(!signIn().isEmpty());
            cloud().expireTokens();
        } else {
            // A token without a login behind it: the cloud refuses it, and the client has nothing
            // to replay.
            client->setUserClientId(QStringLiteral("demo@zelq.test"), QStringLiteral("mac/0a1b2c3d"),
                                    QStringLiteral("stale"));
        }
        const int before = spy->count();
        cloud().clearRequests();
        // Rule and time-out are set after the sign-in on purpose. Set earlier, they would hit the
        // first login, and no renewal could be tried at all.
        if (!loginRule.path.isEmpty())
            cloud().addRule(loginRule);
        client->setRequestTimeout(timeout);

        queuePost(kGroupList, kGroupListBody, QStringLiteral("searchTeam"));
        QVERIFY(spy->waitFor(before + 1, 30000));
        const CloudAnswerSpy::Answer a = spy->answers.last();
        QCOMPARE(a.method, QStringLiteral("searchTeam"));
        QCOMPARE(a.ok, ok);
        if (firstAnswer) {
            // The cloud's own answer to the request, not a login answer.
            QCOMPARE(a.code(), 401);
            QCOMPARE(a.json().value(QStringLiteral("message")).toString(), QStringLiteral("token expired"));
        } else {
            QCOMPARE(a.data, data);
        }
        const QStringList seen = pathsOf(cloud().requests());
        // Qt may repeat a send on a dropped connection, so the number of logins is open. What is
        // certain is that the list request came first and went once, and that at least one login
        // followed.
        if (paths.isEmpty()) {
            QCOMPARE(seen.first(), kGroupList);
            QVERIFY(seen.size() >= 2);
            QCOMPARE(seen.count(kGroupList), 1);
        } else {
            QCOMPARE(seen, paths);
        }
        // The replay must not show up as an answer of its own, whether it succeeded, was refused
        // or failed.
        QCOMPARE(spy->count(), before + 1);
    }

    // The login's own 401 is passed on without a replay.
    void refusedLoginIsNotReplayed()
    {
        // The successful sign-in gives the client a login that it could replay. Without it the
        // single request counted below would prove nothing.
        QVERIFY(!signIn().isEmpty());
        cloud().clearRequests();
        queuePost(kLogin, R"({"clientid":"mac/0a1b2c3d","username":"demo@zelq.test","password":"wrong"})",
                  QStringLiteral("auth"));
        QVERIFY(spy->waitFor(2));
        QCOMPARE(spy->answers.last().code(), 401);
        QVERIFY(spy->answers.last().ok);
        QCOMPARE(cloud().requestCount(), 1);
    }

    // After sign-out an expired session stays expired: nothing replays the
    // login, and later requests carry no token.
    void forgottenLoginIsNotReplayed()
    {
        const QString token = signIn();
        QVERIFY(!token.isEmpty());
        QHttpClient *c = client.get();
        // Invoked by name and queued, so it takes effect some time after this line. The loop below
        // waits for the token to vanish before the cloud's tokens are expired; otherwise the
        // request could still go out with the old login in place.
        QMetaObject::invokeMethod(c, "forgetLogin", Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(client->getAuthToken().isEmpty(), 30000);
        cloud().expireTokens();
        cloud().clearRequests();

        queuePost(kGroupList, kGroupListBody, QStringLiteral("searchTeam"));
        QVERIFY(spy->waitFor(2));
        QCOMPARE(spy->answers.last().code(), 401);
        const QList<TestCloudRequest> seen = cloud().requests();
        QCOMPARE(pathsOf(seen), QStringList{kGroupList});
        QVERIFY(seen.first().header("Token").isEmpty());
    }

    // An HTTP 401 status: a POST sees the body, a GET fails; neither renews.
    void httpStatus401_data()
    {
        QTest::addColumn<bool>("isPost");
        QTest::newRow("post") << true;
        QTest::newRow("get") << false;
    }
    void httpStatus401()
    {
        QFETCH(bool, isPost);
        // A rule with an empty path applies whatever the request's path is, so one rule serves
        // both rows.
        cloud().addRule(TestCloudRule::answerStatus(QString(), 401));
        if (isPost)
            queuePost(kHeartBeat, R"({"mac":"mac/0a1b2c3d","status":1})", QStringLiteral("heartBeat"));
        else
            queueGet(kInfo, QStringLiteral("version"));
        QVERIFY(spy->waitFor(1));
        const CloudAnswerSpy::Answer a = spy->answers.first();
        QCOMPARE(a.ok, isPost);
        // The failed GET carries no text at all, not even an error number. A POST that fails on a
        // network error does give the number, see errorNumbers().
        QCOMPARE(a.data, isPost ? QStringLiteral("{\"code\":401}") : QString());
        QCOMPARE(cloud().requestCount(), 1);
    }

    // Two time-outs: nothing comes back but the failure, after both attempts
    // and the pause that follows each; each time-out is logged with the
    // time-out as given and the attempt's number.
    void twoTimeoutsGiveEmptyFailure_data()
    {
        QTest::addColumn<bool>("throughSlot");
        QTest::newRow("json post slot") << true;
        QTest::newRow("synchronous get") << false;
    }
    void twoTimeoutsGiveEmptyFailure()
    {
        QFETCH(bool, throughSlot);
        const int timeout = 300;
        client->setRequestTimeout(timeout);
        // The rule covers exactly the two attempts. A third would get an answer and turn the
        // expected failure into a success.
        cloud().addRule(TestCloudRule::noAnswer(QString(), 2));
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        if (throughSlot) {
            queuePost(kHeartBeat, R"({"mac":"mac/0a1b2c3d","status":0})", QStringLiteral("heartBeat"));
            QVERIFY(spy->waitFor(1, 30000));
            QCOMPARE(spy->answers.first().data, QString());
            QVERIFY(!spy->answers.first().ok);
            QCOMPARE(spy->answers.first().method, QStringLiteral("heartBeat"));
        } else {
            // A recognisable text shows any write to the result, even one that would merely empty
            // it.
            QString result = QStringLiteral("untouched");
            QVERIFY(!client->get(fixture->url(kInfo), result, timeout));
            QCOMPARE(result, QStringLiteral("untouched"));
        }
        // Two time-outs of 300 ms and two pauses of 1 s make 2600 ms. The 50 ms taken off allow
        // for timers that fire a little early, so the bound is 2550 ms.
        QVERIFY2(clock.elapsed() >= 2 * timeout + 2000 - 50, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(cloud().requestCount(), 2);

        const QString url = fixture->url(throughSlot ? kHeartBeat : kInfo);
        const QString lead = throughSlot ? QStringLiteral("post to url:") : QStringLiteral("get url:");
        // The log may lag behind the answer. Attempts count from 0, so number 1 marks the second
        // and last, and once its line is there the first one's is expected too.
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral(" post times:1")), 30000);
        const QString text = log.text();
        for (int attempt = 0; attempt < 2; ++attempt) {
            // For the first POST attempt this ends in "over time, time = 300 , post times:0 (".
            // The bracket closes off the number, so that 0 cannot match the start of a longer one.
            const QString line =
                QStringLiteral("%1%2 over time, time = %3 , post times:%4 (").arg(lead, url).arg(timeout).arg(attempt);
            QVERIFY2(text.contains(line), qPrintable(text));
        }
    }

    // Destroying the client while an exchange waits for an answer that never
    // comes ends the exchange instead of waiting out both of its attempts.
    void destroyedWhileAnExchangeWaits()
    {
        client->setRequestTimeout(60000);
        cloud().addRule(TestCloudRule::noAnswer(QString(), 2));
        queuePost(kHeartBeat, R"({"mac":"mac/0a1b2c3d","status":0})", QStringLiteral("heartBeat"));
        // The request has to reach the cloud first. Only then is the exchange surely in the middle
        // of its wait when the client goes.
        QTRY_COMPARE_WITH_TIMEOUT(cloud().requestCount(), 1, 30000);
        QElapsedTimer clock;
        clock.start();
        client.reset();
        // Two unanswered attempts would take 122 s.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        // Ending the wait must not count as a time-out, which would start the second attempt.
        QCOMPARE(cloud().requestCount(), 1);
    }

    // A time-out of 0 or below stands for the default of 40 s, not for none.
    void nonPositiveTimeoutWaitsTheDefault_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("isPost");
        QTest::newRow("post, 0") << 0 << true;
        QTest::newRow("get, -1") << -1 << false;
    }
    void nonPositiveTimeoutWaitsTheDefault()
    {
        QFETCH(int, timeout);
        QFETCH(bool, isPost);
        // Taken literally, a time-out of 0 would end long before the 700 ms are over. It would
        // show as a failure or as a second request, and both are checked below.
        cloud().addRule(TestCloudRule::delay(QString(), 700));
        QString result;
        const bool ok = isPost ? client->post(fixture->url(kLogin), kLoginBody, result, timeout)
                               : client->get(fixture->url(kInfo), result, timeout);
        QVERIFY2(ok, qPrintable(result));
        QCOMPARE(QJsonDocument::fromJson(result.toUtf8()).object().value(QStringLiteral("code")).toInt(), 200);
        QCOMPARE(cloud().requestCount(), 1);
    }

    // Failures come back as the number of the network error.
    void errorNumbers_data()
    {
        // The enum travels as an int, which needs no metatype declaration, and is cast back in the
        // test.
        QTest::addColumn<int>("certificate");
        // Three forms: a full address is used as it stands, one with a leading slash is completed
        // with the target cloud's address, and the word "refused" is replaced by a local address
        // on a port nobody listens on.
        QTest::addColumn<QString>("url");
        QTest::addColumn<TestCloudRule>("rule");
        // These are values of QNetworkReply::NetworkError: 6 is a failed TLS handshake, 3 an
        // unknown host, 99 an unknown network error, 1 a refused connection, 2 a connection closed
        // by the other side, 401 an internal server error and 203 content not found.
        QTest::addColumn<QString>("number");

        const int trusted = int(TestCloudFixture::Certificate::Trusted);
        QTest::newRow("untrusted certificate")
            << int(TestCloudFixture::Certificate::Untrusted) << kInfo << TestCloudRule() << QStringLiteral("6");
        QTest::newRow("certificate for another name")
            << int(TestCloudFixture::Certificate::LocalhostOnly) << kInfo << TestCloudRule() << QStringLiteral("6");
        QTest::newRow("unknown host") << trusted << QStringLiteral("https://no-such-host.invalid/zelq/info")
                                      << TestCloudRule() << QStringLiteral("3");
        QTest::newRow("unreachable network") << trusted << QStringLiteral("https://255.255.255.255/zelq/info")
                                             << TestCloudRule() << QStringLiteral("99");
        QTest::newRow("connection refused")
            << trusted << QStringLiteral("refused") << TestCloudRule() << QStringLiteral("1");
        QTest::newRow("connection dropped")
            << trusted << kInfo << TestCloudRule::dropConnection(QString(), -1) << QStringLiteral("2");
        // The count of -1 keeps the rule in force for both requests of the test, the POST and the
        // GET after it.
        QTest::newRow("HTTP 500") << trusted << kInfo << TestCloudRule::answerStatus(QString(), 500, -1)
                                  << QStringLiteral("401");
        QTest::newRow("HTTP 404") << trusted << QStringLiteral("/no/such/path") << TestCloudRule()
                                  << QStringLiteral("203");
    }
    void errorNumbers()
    {
        QFETCH(int, certificate);
        QFETCH(QString, url);
        QFETCH(TestCloudRule, rule);
        QFETCH(QString, number);

        // Declared at function level because its cloud has to outlive both requests below.
        std::unique_ptr<TestCloudFixture> other;
        TestCloudFixture *target = fixture.get();
        if (certificate != int(TestCloudFixture::Certificate::Trusted)) {
            other = std::make_unique<TestCloudFixture>(QStringLiteral("httpclient-cert"));
            QVERIFY(other->start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate(certificate)));
            target = other.get();
        }
        // A default rule has none of the three set and is not installed. The path alone would not
        // do as a test, since the drop and status rules here leave it empty.
        if (!rule.path.isEmpty() || rule.drop || rule.httpStatus)
            target->cloud().addRule(rule);
        if (url == QLatin1String("refused")) {
            // Listening gets a free port from the system, and leaving this block closes the
            // listener again. The address must be built before that, while the port number is
            // still known.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url = QStringLiteral("https://127.0.0.1:%1/zelq/info").arg(probe.serverPort());
        } else if (url.startsWith(QLatin1Char('/'))) {
            url = target->url(url);
        }

        QString result;
        QVERIFY(!client->post(url, "{}", result, 10000));
        QCOMPARE(result, number);
        // A GET fails the same way but leaves the result alone.
        QString getResult = QStringLiteral("untouched");
        QVERIFY(!client->get(url, getResult, 10000));
        QCOMPARE(getResult, QStringLiteral("untouched"));
        if (number == QLatin1String("6"))
            QCOMPARE(target->cloud().requestCount(), 0); // nothing passed the handshake
    }

    // Requests queued together start inside each other's waits and finish
    // innermost first.
    void nestedExchangesFinishInnermostFirst()
    {
        // The delay covers all three requests, so each is still waiting when the next one starts.
        // A's wait lets B in and B's wait lets C in. C returns first, then B, then A.
        cloud().addRule(TestCloudRule::delay(kInfo, 300, 3));
        for (const char *m : {"A", "B", "C"})
            queueGet(kInfo, QString::fromLatin1(m));
        QVERIFY(spy->waitFor(3));
        QStringList order;
        for (const auto &a : spy->answers) {
            order << a.method;
            QVERIFY(a.ok);
            QCOMPARE(a.code(), 200);
        }
        QCOMPARE(order, (QStringList{"C", "B", "A"}));
        QCOMPARE(cloud().requestCount(), 3);
    }

    // An exchange answered while a nested one still waits is not sent again
    // when its own timer runs out in the meantime: the join happens once.
    void answeredOuterExchangeIsNotSentAgain()
    {
        // This answer takes index 0 in the spy, so the two exchanges under test are at 1 and 2.
        QVERIFY(!signIn().isEmpty());
        cloud().clearRequests();
        client->setRequestTimeout(2000);
        // The join is answered at about 1100 ms, while the info request that
        // started at 1000 ms inside its wait goes on until 2500 ms; the
        // join's own timer ends at 2000 ms.
        cloud().addRule(TestCloudRule::delay(kJoin, 1100));
        queuePost(kJoin, R"({"groupId":"880002","mac":"mac/77665544"})", QStringLiteral("joinTeam"));
        // Fires while waitFor() below runs this thread's event loop. The client can take up the
        // GET because its wait for the join processes queued calls.
        QTimer::singleShot(1000, this, [this] {
            cloud().addRule(TestCloudRule::delay(kInfo, 1500));
            queueGet(kInfo, QStringLiteral("version"));
        });
        QVERIFY(spy->waitFor(3, 30000));
        // The join was answered first but is reported last: its wait sits beneath the nested one
        // and can return only when that has ended.
        QCOMPARE(spy->answers.at(1).method, QStringLiteral("version"));
        QCOMPARE(spy->answers.at(2).method, QStringLiteral("joinTeam"));
        QVERIFY(spy->answers.at(2).ok);
        QCOMPARE(spy->answers.at(2).code(), 200);
        QCOMPARE(cloud().requestsTo(kJoin).size(), 1);
        QCOMPARE(cloud().requestsTo(kInfo).size(), 1);
    }

    // An answer that is no JSON is passed on as text; it renews nothing.
    void malformedAnswerPassesAsText()
    {
        cloud().addRule(TestCloudRule::malformedJson(kInfo));
        queueGet(kInfo, QStringLiteral("version"));
        QVERIFY(spy->waitFor(1));
        QVERIFY(spy->answers.first().ok);
        // The code is -1 when the text cannot be read as JSON. The exchange still counts as
        // successful, as the transport was in order.
        QCOMPARE(spy->answers.first().code(), -1);
        QVERIFY(spy->answers.first().data.startsWith(QLatin1String("{\"code\":200,\"data\":[")));
        QCOMPARE(cloud().requestCount(), 1);
    }

    // The login's log line names the address and the answer, without the
    // password of the body or the token of the answer.
    void loginLogLineHidesPasswordAndToken()
    {
        using namespace simpleqtlogger;
        SimpleQtLogger *logger = SimpleQtLogger::createInstance(nullptr);
        // Levels and sink switch are global to the process, so their old values are kept to be put
        // back.
        const EnableLogLevels levelsWere = ENABLE_LOG_LEVELS;
        const bool signalWas = ENABLE_LOG_SINK_SIGNAL;
        ENABLE_LOG_LEVELS.logLevel_DEBUG = true;
        ENABLE_LOG_SINK_SIGNAL = true;
        EnableLogLevels all = ENABLE_LOG_LEVELS;
        logger->setLogLevels_signal(all);
        QSignalSpy lines(logger->sinkSignalLog(), &simpleqtlogger::SinkSignalLog::signalLogMessage);

        const QString token = signIn();
        queuePost(kHeartBeat, R"({"mac":"mac/0a1b2c3d","status":1})", QStringLiteral("heartBeat"));
        // Kept in a variable instead of checked at once: a failing QVERIFY returns from the
        // function and would skip the clean-up below.
        const bool answered = spy->waitFor(2);
        // Built afresh at each call, because the spy goes on collecting while the wait below runs.
        // Argument 1 of the signal is the log line.
        auto text = [&] {
            QString all;
            for (const QList<QVariant> &line : qAsConst(lines))
                all += line.at(1).toString() + QLatin1Char('\n');
            return all;
        };
        // The heartbeat is sent after the login was answered, so its line serves as the mark that
        // the login's line should be there too. The lower-case word matches the path, not the
        // method name "heartBeat".
        const bool logged = QTest::qWaitFor([&] { return text().contains(QLatin1String("heartbeat")); }, 30000);
        const QString log = text();
        // Everything is put back before the first check that can leave the function.
        ENABLE_LOG_LEVELS = levelsWere;
        ENABLE_LOG_SINK_SIGNAL = signalWas;
        delete logger;

        QVERIFY(answered);
        QVERIFY(!token.isEmpty());
        QVERIFY(logged);
        // The address is followed directly by the result, so there is no room for the body. The
        // token's key stays in the logged answer with its value emptied.
        QVERIFY2(log.contains(fixture->url(kLogin) + QStringLiteral(" \nResult:\n")), qPrintable(log));
        QVERIFY(log.contains(QLatin1String("\"token\":\"\"")));
        QVERIFY(!log.contains(QLatin1String("demo-pass-1")));
        QVERIFY(!log.contains(token));
        // Other requests log their body.
        QVERIFY(log.contains(QLatin1String(R"({"mac":"mac/0a1b2c3d","status":1} Result:)")));
    }

    // The form slots: entries in key order, no cloud headers, empty method.
    void formSlots_data()
    {
        QTest::addColumn<bool>("multipart");
        QTest::newRow("url-encoded") << false;
        QTest::newRow("multipart") << true;
    }
    void formSlots()
    {
        QFETCH(bool, multipart);
        // A token is set so that its absence from the request means something.
        client->setUserClientId(QString(), QString(), QStringLiteral("tok-3"));
        // Listed with b first: QMap sorts by key, so a must come first on the wire.
        const QMap<QString, QByteArray> form{{QStringLiteral("b"), "x y"}, {QStringLiteral("a"), "1"}};
        QHttpClient *c = client.get();
        const QString url = fixture->url(QStringLiteral("/form/target"));
        QMetaObject::invokeMethod(
            c, [=] { multipart ? c->post(url, form) : c->post2(url, form); }, Qt::QueuedConnection);
        QVERIFY(spy->waitFor(1));
        QCOMPARE(spy->answers.first().method, QString());
        QVERIFY(!spy->answers.first().ok); // the cloud has no such path
        QCOMPARE(cloud().requestCount(), 1);
        const TestCloudRequest r = cloud().requests().first();
        QVERIFY(!r.hasHeader("Apikey"));
        QVERIFY(!r.hasHeader("Token"));
        if (!multipart) {
            // The value goes out as given, blank included. The length is 3 for "a=1", 1 for "&"
            // and 5 for "b=x y", which makes 9.
            QCOMPARE(r.body, QByteArray("a=1&b=x y"));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
            QCOMPARE(r.header("Content-Length"), QByteArray("9"));
        } else {
            const QByteArray type = r.header("Content-Type");
            QVERIFY2(type.startsWith("multipart/form-data;boundary="), type.constData());
            const int a = r.body.indexOf("Content-Disposition: form-data; name=\"a\"");
            const int b = r.body.indexOf("Content-Disposition: form-data; name=\"b\"");
            // Above 0 rules out "not found", which is -1, and also asks for something ahead of the
            // first part's header, where the boundary line belongs.
            QVERIFY(a > 0 && b > a);
            // The boundary announced in the header must be the one that separates the parts, or no
            // receiver could split the body.
            QVERIFY(r.body.contains(type.mid(int(qstrlen("multipart/form-data;boundary=")))));
        }
    }

    // The synchronous exchanges answer in the caller's thread and signal nothing.
    void synchronousExchangesDoNotSignal()
    {
        QString posted, fetched;
        QVERIFY(client->post(fixture->url(kLogin), kLoginBody, posted, 60000));
        QVERIFY(client->get(fixture->url(kInfo), fetched, 60000));
        QCOMPARE(QJsonDocument::fromJson(posted.toUtf8()).object().value(QStringLiteral("code")).toInt(), 200);
        QCOMPARE(QJsonDocument::fromJson(fetched.toUtf8()).object().value(QStringLiteral("code")).toInt(), 200);
        // No renewal state either: the token stays the caller's business.
        QCOMPARE(client->getAuthToken(), QString());
        // Success here means that the wait runs out: 300 ms pass without a signal.
        QVERIFY(!spy->waitFor(1, 300));
    }
};

// Gives the tests a QCoreApplication, and with it an event loop, without a GUI. The moc file has
// to be included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
