// CloudApi against the local test cloud: the exact bytes of every request,
// the addresses, the synchronous lookups' codes and the engine's account file.

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/qutils.h"
#include "engine/daemonclient.h"
#include "engine/zelqcontrol.h"
#include "logtexts.h"
#include "testcloudfixture.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {
// These values must match what the test cloud's demo world accepts, and they reappear as literals
// in the expected request bodies and in user_info.conf. A change here has to be carried over to
// those literals.
const QString kUser = QStringLiteral("demo@zelq.test");
const QString kPassword = QStringLiteral("demo-pass-1");
const QString kMac = QStringLiteral("mac/0a1b2c3d");
const QString kPubKey = QStringLiteral("-----BEGIN RSA PUBLIC KEY-----\nMIIBCgKCAQEA\n-----END RSA PUBLIC KEY-----\n");

// A name with every kind of character a JSON string must treat with care.
const QString kAwkward = QStringLiteral("q\"b\\s/t\tn\nc\u0001\u001f \u00e9\u6f22\U0001F600");
// The expected form of the name above: quotation mark and reverse solidus get a backslash, tab and
// newline their short escapes, U+0001 and U+001F the four-digit form. The solidus stays bare, and
// the three non-ASCII characters are raw UTF-8 of two, three and four bytes.
const QByteArray kAwkwardJson = "\"q\\\"b\\\\s/t\\tn\\nc\\u0001\\u001f \xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\"";

// Gives 0 when stat fails, which cannot pass for the 0600 the account file tests expect.
mode_t modeOf(const QString &path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncating an existing file keeps its permission bits, which accountFileRewrite relies on. A
// failed open is silent here and shows up in the checks of the test that needed the file.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}
} // namespace

// One cloud, one engine controller and one CloudApi are shared by all tests of the class, so a
// test that changes the login, the host, the settings or the engine's files has to put them back.
// init() clears just the cloud's rules and its recorded requests. The answers gathered by the spy
// keep growing, which is why tests note spy->count() before a call.
class TestCloudApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCloudFixture> fixture;
    // The members from here down are listed in the order in which initTestCase() creates them;
    // cleanupTestCase() releases them in reverse.
    std::unique_ptr<ClientConfig> config;
    std::unique_ptr<DaemonClient> daemon;
    std::unique_ptr<ZelqControl> engine;
    std::unique_ptr<QHttpClient> http;
    std::unique_ptr<CloudApi> api;
    std::unique_ptr<CloudAnswerSpy> spy;
    QString confDir;

    TestCloud &cloud() { return fixture->cloud(); }
    QString userInfoFile() const { return confDir + QStringLiteral("/user_info.conf"); }

    // The C2pkh value is what a key report sends as "address", and Name is what it sends as
    // "labelName". Leaving the address out puts the key report into its waiting path.
    void writeEngineConf(bool withAddress)
    {
        writeAll(confDir + QStringLiteral("/zelq.conf"),
                 withAddress ? "Name = qa_node\nC2pkh = 1c0ffee5\n" : "Name = qa_node\n");
    }

    // Signs in afresh; the HTTP client keeps the new token.
    bool signIn()
    {
        // Taken before the request goes out, so an answer that arrives quickly is still counted as
        // new.
        const int before = spy->count();
        api->auth();
        CloudAnswerSpy::Answer a;
        // A login that is sent sets the lock, as loginNeedsBothFields() checks, so it is cleared
        // here for the next caller.
        api->unlockAuth();
        // Three things must hold: an answer came, its code is 200, and the token the client now
        // holds is one the cloud regards as valid. The last one catches a client that kept its old
        // token.
        return waitAnswer(before, &a) && a.code() == 200 && cloud().validTokens().contains(http->getAuthToken());
    }

    // Waits for the answer to the next asynchronous call and returns it.
    bool waitAnswer(int before, CloudAnswerSpy::Answer *out, int timeoutMs = 30000)
    {
        // "before" is the answer count noted ahead of the call and so also the index of the answer
        // awaited: with 4 answers so far it waits for the fifth and reads answers.at(4). On a
        // timeout *out is left unchanged.
        if (!spy->waitFor(before + 1, timeoutMs))
            return false;
        *out = spy->answers.at(before);
        return true;
    }

private slots:
    void initTestCase()
    {
        // Comes first because ClientConfig picks its default file from the data folder, and the
        // tests must not touch the settings of the user who runs them.
        TestEnv::isolateDataHome(QStringLiteral("cloudapi"));
        fixture = std::make_unique<TestCloudFixture>(QStringLiteral("cloudapi"));
        QString error;
        QVERIFY2(fixture->start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, &error),
                 qPrintable(error));
        // The order of the main window: settings, daemon client, engine
        // controller, HTTP client, cloud API.
        config = std::make_unique<ClientConfig>();
        // Written before CloudApi is created, so that its requests go to the local cloud and not
        // to the built-in host.
        config->setConfig(QStringLiteral("seed_server"), fixture->hostAndPort());
        daemon = std::make_unique<DaemonClient>();
        engine = std::make_unique<ZelqControl>();
        http = std::make_unique<QHttpClient>();
        api = std::make_unique<CloudApi>();
        spy = std::make_unique<CloudAnswerSpy>(http.get());

        // The folder is asked from the engine controller, so the files below land where the code
        // under test looks for them; hence this can be done only after the controller exists.
        confDir = engine->getZelqConfigPath();
        QVERIFY(QDir().mkpath(confDir));
        writeEngineConf(true);
        writeAll(confDir + QStringLiteral("/rsa_key.pub"), kPubKey.toUtf8());

        // The tests that follow start from a signed-in client. Those that may have lost the token
        // call signIn() again.
        QVERIFY2(TestCloudFixture::signIn(api.get(), http.get(), kMac, &error), qPrintable(error));
    }

    void init()
    {
        // Runs before each data row too, so requestCount() and requestsTo() show only what the
        // current row has sent.
        cloud().clearRules();
        cloud().clearRequests();
    }

    void cleanupTestCase()
    {
        // Reverse order of creation: the spy watches the HTTP client, and the API works with the
        // client, the engine and the settings, so each is released before the objects it may still
        // use.
        spy.reset();
        api.reset();
        http.reset();
        engine.reset();
        daemon.reset();
        config.reset();
        fixture.reset();
    }

    // The json column is the complete literal with its quotation marks, compared byte for byte
    // with what OrderedJson::quote() returns.
    void jsonStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("plain") << QStringLiteral("abc") << QByteArray("\"abc\"");
        QTest::newRow("empty") << QString() << QByteArray("\"\"");
        QTest::newRow("quotation mark") << QStringLiteral("a\"b") << QByteArray("\"a\\\"b\"");
        QTest::newRow("reverse solidus") << QStringLiteral("a\\b") << QByteArray("\"a\\\\b\"");
        QTest::newRow("short escapes") << QStringLiteral("\b\f\n\r\t") << QByteArray("\"\\b\\f\\n\\r\\t\"");
        // The text holds a real NUL in its first place, so a quoting routine that stops at a
        // terminator would return an empty literal. The expected bytes spell it as six plain
        // characters.
        QTest::newRow("other controls") << QStringLiteral("\u0000\u0001\u001f")
                                        << QByteArray("\"\\u0000\\u0001\\u001f\"");
        // Both are legal unescaped in JSON, and the exact body comparisons in requests() depend on
        // their staying as they are.
        QTest::newRow("solidus and DEL stay") << QStringLiteral("/\u007f") << QByteArray("\"/\x7f\"");
        QTest::newRow("non-ASCII as UTF-8")
            << QStringLiteral("\u00e9\u6f22\U0001F600") << QByteArray("\"\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\"");
        QTest::newRow("half a surrogate pair")
            << QString(QChar(0xd83d)) + QLatin1Char('x') << QByteArray("\"\\ud83dx\"");
    }
    void jsonStrings()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        QCOMPARE(OrderedJson::quote(text), json);
        // The body around it stays valid JSON with the text intact.
        const QByteArray body = OrderedJson().text("k", text).number("n", -1).boolean("b", true).compact();
        QCOMPARE(body, "{\"k\":" + json + ",\"n\":-1,\"b\":true}");
        QJsonParseError pe;
        const QJsonObject back = QJsonDocument::fromJson(body, &pe).object();
        QCOMPARE(pe.error, QJsonParseError::NoError);
        // The lone surrogate is left out of this comparison, as how a parser hands back half a
        // pair is not part of what is checked. For that row the exact bytes above and the absence
        // of a parse error have to do.
        if (!QTest::currentDataTag() || qstrcmp(QTest::currentDataTag(), "half a surrogate pair") != 0)
            QCOMPARE(back.value(QStringLiteral("k")).toString(), text);
    }

    // Every request: verb, path and query on the configured host, the body
    // byte for byte with its members in order, and the answer under its
    // method name. The cloud serves each one.
    void requests_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("code");

        const QByteArray mac = "\"" + kMac.toUtf8() + "\"";
        // Version and alias depend on the machine and the engine, so the expected body computes
        // them with the same functions the product offers; what the row checks is their place and
        // quoting in the request.
        const QString version = ZelqControl::msSingleton->getZelqdVersion();
        const QString alias = CloudApi::aliasFor(QHostInfo::localHostName(), kUser);
        // The first argument serves both as the row's name in the output and as the key into the
        // table of calls in requests(), so the two spellings must stay equal.
        auto row = [](const char *op, const char *verb, const char *path, const QByteArray &body, const char *method,
                      int code, const char *query = "") {
            QTest::newRow(op) << QString::fromLatin1(op) << QByteArray(verb) << QString::fromLatin1(path)
                              << QString::fromLatin1(query) << body << QString::fromLatin1(method) << code;
        };
        // Empty search fields are still sent as empty strings instead of being left out.
        row("searchTeam", "POST", "/zelq/api/v2/group/owner/get_list",
            "{\"id\":\"\",\"groupname\":\"\",\"mac\":" + mac + ",\"expandMembers\":false}", "searchTeam", 200);
        row("joinTeam", "POST", "/zelq/api/v2/group/member/owner/join", "{\"groupId\":\"880002\",\"mac\":" + mac + "}",
            "joinTeam", 200);
        // Address and label come from the zelq.conf that initTestCase() wrote. With an address
        // present the report goes out without the pause that keyReportWithoutAddress() tests.
        row("keyReport", "POST", "/zelq/api/v2/client/keyreport",
            "{\"mac\":" + mac + ",\"address\":\"1c0ffee5\",\"labelName\":\"qa_node\",\"version\":" +
                OrderedJson::quote(version) + ",\"role\":0,\"alias\":" + OrderedJson::quote(alias) +
                ",\"oldmac\":" + OrderedJson::quote(QUtils::getOldClientID(0)) + "}",
            "keyreport", 200);
        row("heartBeat", "POST", "/zelq/api/v2/client/owner/heartbeat", "{\"mac\":" + mac + ",\"status\":1}",
            "heartBeat", 200);
        row("getloginlog", "POST", "/zelq/api/v2/loginlog/owner/get_list", "{\"mac\":" + mac + "}", "getloginlog", 200);
        row("getAllProxys2", "POST", "/zelq/api/v2/proxy/owner/get_list", "{\"role\":-1}", "getAllProxys2", 200);
        // The answer's method name need not equal the function's: this one is reported as
        // "version", and creatTeam below as "createTeam". Whoever handles the answers has to match
        // the reported name.
        row("getCloudVersion", "GET", "/zelq/info", QByteArray(), "version", 200);
        row("creatTeam", "POST", "/zelq/api/v2/group/add",
            "{\"groupName\":" + kAwkwardJson + ",\"groupDes\":\"say \\\"hi\\\"\\\\\\n\"}", "createTeam", 200);
        // The key file's line breaks become \n escapes, the last one included, so the key is sent
        // untrimmed.
        row("checkClientPubKey", "POST", "/qorp/api/v1/client/checkClientPubKey",
            "{\"userId\":\"demo@zelq.test\",\"labelName\":\"\",\"pubKey\":\"-----BEGIN RSA PUBLIC KEY-----\\n"
            "MIIBCgKCAQEA\\n-----END RSA PUBLIC KEY-----\\n\",\"proxyIp\":\"10.250.0.1\"}",
            "checkClientPubKey", 200);
        row("searchTeamById", "POST", "/zelq/api/v2/group/owner/get_by_id",
            "{\"id\":\"880001\",\"mac\":" + mac + ",\"expandMembers\":true,\"expandUsers\":true,\"expandOvrs\":true}",
            "searchTeamById", 200);
        row("getTeamUsers", "POST", "/qorp/api/v1/client/getTeamUsers", "{\"teamId\":\"880001\"}", "getTeamUsers", 200);
        row("report_connect", "POST", "/zelq/api/v2/group/member/owner/connect",
            "{\"groupId\":\"880002\",\"mac\":" + mac + "}", "report_connect", 200);
        row("report_disconnect", "POST", "/zelq/api/v2/group/member/owner/disconnect",
            "{\"groupId\":\"880002\",\"mac\":" + mac + "}", "report_disconnect", 200);
        row("reset_ip_by_mac", "POST", "/zelq/api/v2/client/owner/reset_ip_by_mac",
            "{\"ip\":\"10.27.0.77\",\"mac\":" + mac + "}", "reset_ip_by_mac", 200);
        // A kind of -1 means that no kind is sent, while 0 is a real value and appears in the
        // query. A test for "greater than zero" in the product would break the next row.
        row("getAppRelease any kind", "GET", "/zelq/release/get", QByteArray(), "getAppRelease", 200, "type=4");
        row("getAppRelease installer", "GET", "/zelq/release/get", QByteArray(), "getAppRelease", 200, "type=4&kind=0");
        row("getZelqdRelease", "GET", "/zelq/release/get", QByteArray(), "getZelqdRelease", 200, "type=4&kind=1");
        row("getMqttNode", "GET", "/qorp/api/v1/client/mqttnodes", QByteArray(), "mqttnodes", 200);
        row("loginlog", "POST", "/zelq/api/v2/loginlog/owner/record",
            "{\"deviceName\":" + OrderedJson::quote(QHostInfo::localHostName()) + ",\"mac\":" + mac + "}", "loginlog",
            200);
        row("getAllProxys", "GET", "/qorp/api/v1/client/getAllProxys", QByteArray(), "getAllProxys", 200);
        // Posts to the same path as getTeamUsers, so the two answers can be told apart by method
        // name alone. The body is passed through exactly as the caller gave it.
        row("report_node_status", "POST", "/qorp/api/v1/client/getTeamUsers", "{\"teamId\":\"880001\",\"x\":[1]}",
            "report_node_status", 200);
        // These credentials are wrong on purpose: the row checks how all three fields are quoted,
        // and the cloud's refusal with 401 is still an answer to a completed exchange.
        row("auth", "POST", "/zelq/auth/client/login",
            "{\"clientid\":" + kAwkwardJson + ",\"username\":" + kAwkwardJson + ",\"password\":" + kAwkwardJson + "}",
            "auth", 401);
        // Last: the sign-out ends the token.
        row("userLogout", "GET", "/zelq/api/v2/user/owner/logout", QByteArray(), "logout", 200);
    }
    void requests()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(QString, method);
        QFETCH(int, code);

        // Data columns cannot conveniently hold calls, so each row names one and this table
        // supplies it. The lambdas capture nothing and receive the API object as an argument.
        const QHash<QString, std::function<void(CloudApi *)>> ops{
            {QStringLiteral("searchTeam"), [](CloudApi *a) { a->searchTeam(); }},
            {QStringLiteral("joinTeam"), [](CloudApi *a) { a->joinTeam(QStringLiteral("880002")); }},
            {QStringLiteral("keyReport"), [](CloudApi *a) { a->keyReport(); }},
            {QStringLiteral("heartBeat"), [](CloudApi *a) { a->heartBeat(1); }},
            {QStringLiteral("getloginlog"), [](CloudApi *a) { a->getloginlog(); }},
            {QStringLiteral("getAllProxys2"), [](CloudApi *a) { a->getAllProxys2(-1); }},
            {QStringLiteral("getCloudVersion"), [](CloudApi *a) { a->getCloudVersion(); }},
            {QStringLiteral("creatTeam"),
             [](CloudApi *a) { a->creatTeam(kAwkward, QStringLiteral("say \"hi\"\\\n")); }},
            {QStringLiteral("checkClientPubKey"),
             [](CloudApi *a) { a->checkClientPubKey(QStringLiteral("10.250.0.1")); }},
            {QStringLiteral("searchTeamById"), [](CloudApi *a) { a->searchTeamById(QStringLiteral("880001")); }},
            {QStringLiteral("getTeamUsers"), [](CloudApi *a) { a->getTeamUsers(QStringLiteral("880001")); }},
            {QStringLiteral("report_connect"), [](CloudApi *a) { a->report_connect(QStringLiteral("880002")); }},
            {QStringLiteral("report_disconnect"), [](CloudApi *a) { a->report_disconnect(QStringLiteral("880002")); }},
            {QStringLiteral("reset_ip_by_mac"), [](CloudApi *a) { a->reset_ip_by_mac(QStringLiteral("10.27.0.77")); }},
            {QStringLiteral("getAppRelease any kind"), [](CloudApi *a) { a->getAppRelease(-1); }},
            {QStringLiteral("getAppRelease installer"), [](CloudApi *a) { a->getAppRelease(0); }},
            {QStringLiteral("getZelqdRelease"), [](CloudApi *a) { a->getZelqdRelease(); }},
            {QStringLiteral("getMqttNode"), [](CloudApi *a) { a->getMqttNode(); }},
            {QStringLiteral("loginlog"), [](CloudApi *a) { a->loginlog(); }},
            {QStringLiteral("getAllProxys"), [](CloudApi *a) { a->getAllProxys(); }},
            {QStringLiteral("report_node_status"),
             [](CloudApi *a) { a->report_node_status(QStringLiteral("{\"teamId\":\"880001\",\"x\":[1]}")); }},
            {QStringLiteral("auth"),
             [](CloudApi *a) {
                 // The real login is put back as soon as auth() returns, without waiting for the
                 // answer. The row still expects the awkward texts in the body, so the body has to
                 // be complete before auth() returns.
                 a->setLogin(kAwkward, kAwkward, kAwkward);
                 a->auth();
                 a->setLogin(kUser, kPassword, kMac);
             }},
            {QStringLiteral("userLogout"), [](CloudApi *a) { a->userLogout(); }},
        };
        // Without this check a misspelt row would yield an empty std::function, and calling that
        // throws std::bad_function_call.
        QVERIFY(ops.contains(op));
        const int before = spy->count();
        ops.value(op)(api.get());
        CloudAnswerSpy::Answer a;
        QVERIFY(waitAnswer(before, &a));
        QCOMPARE(a.method, method);
        // "ok" is about the exchange and code() about the cloud's verdict: the auth row has ok
        // true together with code 401.
        QVERIFY(a.ok);
        QCOMPARE(a.code(), code);

        const QList<TestCloudRequest> seen = cloud().requestsTo(path);
        QVERIFY(!seen.isEmpty());
        // The list was emptied before this row, so its first entry is the request this call sent,
        // even if a later one went to the same path.
        const TestCloudRequest &r = seen.first();
        QCOMPARE(r.method, verb);
        QCOMPARE(r.query, query);
        QCOMPARE(r.body, body);
        // Shows that the request was addressed to the configured host and port, which the path
        // alone would not reveal.
        QCOMPARE(QString::fromLatin1(r.header("Host")), fixture->hostAndPort());
    }

    // The API host and the other settings, with their defaults.
    void hostsAndPort()
    {
        QVERIFY(api->getSeedServer() == fixture->hostAndPort());
        // An empty setting has to behave like an absent one and bring back the default, instead of
        // giving an empty host or port.
        config->setConfig(QStringLiteral("seed_server"), QString());
        config->setConfig(QStringLiteral("port"), QString());
        config->setConfig(QStringLiteral("web_server"), QString());
        {
            // Built after the settings were emptied and ended with its scope. Constructing a
            // second CloudApi moves the singleton pointer, so it is aimed at the shared object
            // again after each temporary one.
            CloudApi fresh;
            QCOMPARE(fresh.getSeedServer(), InstallSettings::apiHost());
            QCOMPARE(fresh.getConductorServer(), InstallSettings::apiHost());
            QCOMPARE(fresh.getCounductorPort(), QStringLiteral("443"));
            QCOMPARE(fresh.getWebServer(), InstallSettings::webHost());
            // The web host is read anew on every call.
            config->setConfig(QStringLiteral("web_server"), QStringLiteral("console.test:8443"));
            QCOMPARE(fresh.getWebServer(), QStringLiteral("console.test:8443"));
        }
        Singleton<CloudApi>::msSingleton = api.get();
        config->setConfig(QStringLiteral("seed_server"), fixture->hostAndPort());
        config->setConfig(QStringLiteral("port"), QStringLiteral("8443"));
        // The temporary is gone at the end of this statement, so the pointer has to be set once
        // more on the next line.
        QCOMPARE(CloudApi().getCounductorPort(), QStringLiteral("8443"));
        Singleton<CloudApi>::msSingleton = api.get();
        config->setConfig(QStringLiteral("port"), QString());

        // A new host holds for the next request; the certificate also names localhost.
        api->setSeedServer(QStringLiteral("localhost:%1").arg(cloud().port()));
        // Shows the host change in a real request: the cloud must answer with 200, and the Host
        // header must carry the new name.
        const int before = spy->count();
        api->getCloudVersion();
        CloudAnswerSpy::Answer a;
        QVERIFY(waitAnswer(before, &a));
        QCOMPARE(a.code(), 200);
        QCOMPARE(cloud().requests().last().header("Host"), QStringLiteral("localhost:%1").arg(cloud().port()).toUtf8());
        // The later tests compare with fixture->hostAndPort() and need the original name back.
        api->setSeedServer(fixture->hostAndPort());
    }

    // The login goes out only with both fields filled; the result is true anyway.
    void loginNeedsBothFields_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty password") << kUser << QString() << false;
        QTest::newRow("empty login name") << QString() << kPassword << false;
        QTest::newRow("both") << kUser << kPassword << true;
    }
    void loginNeedsBothFields()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, sent);
        // Clears a lock left by an earlier login, so that the state read after auth() comes from
        // this call.
        api->unlockAuth();
        api->setLogin(user, password, kMac);
        const int before = spy->count();
        // True does not mean that a login was sent; the lock and the request count tell that.
        QVERIFY(api->auth());
        QCOMPARE(api->getAuthLock(), sent);
        // For a login that must not go out the wait has to run to its end to show silence, hence
        // the short 300 ms. The 30 seconds of the other case are just an upper limit.
        QCOMPARE(spy->waitFor(before + 1, sent ? 30000 : 300), sent);
        QCOMPARE(cloud().requestCount(), sent ? 1 : 0);
        api->unlockAuth();
        // The real login is needed again by later requests and by the account file tests.
        api->setLogin(kUser, kPassword, kMac);
    }

    void aliasFromHostName_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("alias");
        QTest::newRow("dots and hyphens") << QStringLiteral("build-box.local") << QStringLiteral("build_box_local");
        // Each run of separators turns into a single underscore even when it is mixed: "c-.-d"
        // gives "c_d", not "c___d".
        QTest::newRow("runs become one") << QStringLiteral("a--b..c-.-d") << QStringLiteral("a_b_c_d");
        QTest::newRow("every separator") << QStringLiteral("a b*c$d@e/f&g<h>i") << QStringLiteral("a_b_c_d_e_f_g_h_i");
        // Together with the next row this fixes the limit: 32 characters are kept, 33 make the
        // whole name unusable and the login name is taken instead, with no shortening.
        QTest::newRow("32 characters") << QString(32, QLatin1Char('x')) << QString(32, QLatin1Char('x'));
        QTest::newRow("33 characters") << QString(33, QLatin1Char('x')) << kUser;
        // A single character outside the accepted set rejects the entire host name; it is neither
        // dropped nor replaced the way separators are.
        QTest::newRow("non-ASCII letter") << QStringLiteral("h\u00f6st") << kUser;
        QTest::newRow("other punctuation") << QStringLiteral("host#1") << kUser;
        QTest::newRow("empty") << QString() << kUser;
        // Once its separators are replaced, the name is "_" and not empty, so the login name does
        // not step in.
        QTest::newRow("only separators") << QStringLiteral("-.-") << QStringLiteral("_");
    }
    void aliasFromHostName()
    {
        QFETCH(QString, host);
        QFETCH(QString, alias);
        QCOMPARE(CloudApi::aliasFor(host, kUser), alias);
    }

    // Without a key address the report asks the engine tool for its
    // configuration, pauses a second and sends whatever it then finds: the
    // address the tool wrote meanwhile, or none. The pause holds the report,
    // not the caller, so what the tool writes after the call has returned
    // is what goes out.
    void keyReportWithoutAddress_data()
    {
        QTest::addColumn<bool>("toolWrites");
        QTest::newRow("the tool writes the address") << true;
        QTest::newRow("the tool writes nothing") << false;
    }
    void keyReportWithoutAddress()
    {
        QFETCH(bool, toolWrites);
        // Removes the address before the call, which is what sends keyReport() down the waiting
        // path.
        writeEngineConf(false);
        const int before = spy->count();
        QElapsedTimer clock;
        clock.start();
        api->keyReport();
        // Runs after keyReport() has returned and before the pause is over. The address can
        // therefore reach the request only if the file is read again once the pause ends.
        if (toolWrites)
            writeEngineConf(true);
        CloudAnswerSpy::Answer a;
        const bool answered = waitAnswer(before, &a);
        const qint64 took = clock.elapsed();
        // Put back before the first check, because a failing QVERIFY leaves the function at once
        // and later tests need the address.
        writeEngineConf(true);
        QVERIFY(answered);
        // A lower bound only: the time includes the exchange with the cloud, so an upper one would
        // depend on the machine.
        QVERIFY(took >= CloudApi::kKeyReportPauseMs);
        QCOMPARE(a.method, QStringLiteral("keyreport"));
        const QJsonObject sent = cloud().requestsTo(QStringLiteral("/zelq/api/v2/client/keyreport")).first().json();
        // In the row where nothing is written the member is still sent, with an empty text, and
        // the label is read from the file as usual.
        QCOMPARE(sent.value(QStringLiteral("address")).toString(), toolWrites ? QStringLiteral("1c0ffee5") : QString());
        QCOMPARE(sent.value(QStringLiteral("labelName")).toString(), QStringLiteral("qa_node"));
        QCOMPARE(a.code(), toolWrites ? 200 : 900); // the test cloud wants an address
    }

    // A report still waiting when its sign-in ends is not sent: its answer
    // would belong to nobody. It may be waiting in the pause for the key
    // address or for a slow engine's version.
    void keyReportOfAnEndedSignIn_data()
    {
        QTest::addColumn<bool>("withAddress");
        QTest::newRow("in the pause") << false;
        QTest::newRow("waiting for the version") << true;
    }
    void keyReportOfAnEndedSignIn()
    {
        QFETCH(bool, withAddress);
        // Chooses where the report waits: without an address it is held by the pause, with one it
        // goes on to ask the engine for its version.
        writeEngineConf(withAddress);
        const QString slowApp = TestEnv::scratchDir(QStringLiteral("cloudapi-slow-engine"));
        // Stands in for the engine program: it sleeps a second before it prints a version line,
        // which leaves the report time to be overtaken by the end of the sign-in.
        writeAll(slowApp + QStringLiteral("/zelqd"), "#!/bin/sh\nsleep 1\necho zelqd version 1.1.0 133_g08c40084\n");
        // writeAll() creates a file without the execute bit, so the script could not be started
        // without this.
        QVERIFY(QFile::setPermissions(slowApp + QStringLiteral("/zelqd"), QFile::ReadOwner | QFile::ExeOwner));
        const QString appWas = engine->applicationDir();
        const bool was = api->getLoginState();
        // Runs on every way out of the function, a failed check included, so the slow engine and
        // the changed login state do not reach the tests that follow.
        const auto restore = qScopeGuard([&] {
            writeEngineConf(true);
            engine->setApplicationDir(appWas);
            api->setLoginState(was);
        });
        engine->setApplicationDir(slowApp);
        QSignalSpy posted(api.get(), &CloudApi::sig_postData);
        // Set up before the call, so that the message is caught whenever it is written.
        LogTexts log;
        // The state goes on and off around the call with no event loop turn between, so the report
        // has begun but cannot have finished when the sign-in ends.
        api->setLoginState(true);
        api->keyReport();
        api->setLoginState(false);
        QTRY_VERIFY_WITH_TIMEOUT(log.has(QStringLiteral("key report not sent: the sign-in it was for has ended")),
                                 30000);
        // Counted after the log message has appeared, which is when the report has been given up.
        // Checked right after the call, a count of 0 would prove nothing, since the report would
        // still be waiting.
        QCOMPARE(posted.count(), 0);
    }

    // Without the engine's public key file the check still goes out, with an
    // empty key.
    void pubKeyCheckWithoutKeyFile()
    {
        const QString keyFile = confDir + QStringLiteral("/rsa_key.pub");
        // Fails if the key file is missing already, for instance because an earlier test did not
        // restore it.
        QVERIFY(QFile::remove(keyFile));
        const int before = spy->count();
        api->checkClientPubKey(QString());
        CloudAnswerSpy::Answer a;
        const bool answered = waitAnswer(before, &a);
        // Written back before the checks, so a failure here does not take the key away from later
        // tests.
        writeAll(keyFile, kPubKey.toUtf8());
        QVERIFY(answered);
        QCOMPARE(a.method, QStringLiteral("checkClientPubKey"));
        const QList<TestCloudRequest> seen =
            cloud().requestsTo(QStringLiteral("/qorp/api/v1/client/checkClientPubKey"));
        QVERIFY(!seen.isEmpty());
        // Members without a value stay in the body as empty strings, in the usual order, so the
        // cloud sees the same shape with and without a key.
        QCOMPARE(seen.first().body,
                 QByteArray(R"({"userId":"demo@zelq.test","labelName":"","pubKey":"","proxyIp":""})"));
    }

    // The synchronous lookups: the answer's code, -1 for a failed exchange or
    // an answer that is no object; the out argument only from an object; no
    // renewal and no answer on the channel.
    void synchronousLookups_data()
    {
        // The op text holds the kind of lookup and its argument, separated by the first blank:
        // "group 880001" looks up group 880001.
        QTest::addColumn<QString>("op");
        QTest::addColumn<TestCloudRule>("rule");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("group found") << QStringLiteral("group 880001") << TestCloudRule() << 200
                                     << QByteArray("{\"id\":\"880001\"}");
        // A refusal by the cloud keeps its own code, here 433, and differs from the -1 of a failed
        // exchange, so callers can tell "does not exist" from "could not ask".
        QTest::newRow("group unknown") << QStringLiteral("group 999999") << TestCloudRule() << 433
                                       << QByteArray("{\"id\":\"999999\"}");
        QTest::newRow("answer is no JSON") << QStringLiteral("group 880001") << TestCloudRule::malformedJson(QString())
                                           << -1 << QByteArray("{\"id\":\"880001\"}");
        QTest::newRow("HTTP failure") << QStringLiteral("group 880001") << TestCloudRule::answerStatus(QString(), 500)
                                      << -1 << QByteArray("{\"id\":\"880001\"}");
        // The 401 is handed to the caller as it is. The single request counted in the test shows
        // that no new sign-in and no second try follow.
        QTest::newRow("token expired") << QStringLiteral("group 880001") << TestCloudRule::expire(QString()) << 401
                                       << QByteArray("{\"id\":\"880001\"}");
        QTest::newRow("rename") << QStringLiteral("rename qa_node_2") << TestCloudRule() << 200
                                << QByteArray("{\"mac\":\"mac/0a1b2c3d\",\"labelName\":\"qa_node_2\"}");
        QTest::newRow("rename to a taken name")
            << QStringLiteral("rename taken_name") << TestCloudRule() << 938
            << QByteArray("{\"mac\":\"mac/0a1b2c3d\",\"labelName\":\"taken_name\"}");
        QTest::newRow("client known") << QStringLiteral("client mac/0a1b2c3d") << TestCloudRule() << 200
                                      << QByteArray("{\"mac\":\"mac/0a1b2c3d\"}");
        QTest::newRow("client unknown") << QStringLiteral("client mac/00000000") << TestCloudRule() << 493
                                        << QByteArray("{\"mac\":\"mac/00000000\"}");
    }
    void synchronousLookups()
    {
        QFETCH(QString, op);
        QFETCH(TestCloudRule, rule);
        QFETCH(int, code);
        QFETCH(QByteArray, body);

        // A fresh sign-in, and a second machine whose name is taken.
        QVERIFY(signIn());
        QJsonObject world = cloud().world();
        QJsonObject clients = world.value(QStringLiteral("clients")).toObject();
        // Adds another client that holds the name "taken_name", so that renaming kMac to it
        // collides and gives 938.
        clients.insert(QStringLiteral("mac/99999999"),
                       QJsonObject{{QStringLiteral("labelName"), QStringLiteral("taken_name")}});
        world.insert(QStringLiteral("clients"), clients);
        cloud().setWorld(world);
        // Drops the login request that signIn() just made, so the lookup alone is counted below.
        cloud().clearRequests();
        // A default rule stands for "no rule" in the table, so one is added only when it asks for
        // a malformed answer, an HTTP status or an expiry. It comes after signIn(), whose own
        // login it would otherwise hit.
        if (rule.malformed || rule.httpStatus || rule.expireTokens)
            cloud().addRule(rule);

        const int answersBefore = spy->count();
        // A recognisable content, so that an out argument left alone can be told from one that was
        // cleared or filled.
        const QJsonObject marker{{QStringLiteral("untouched"), true}};
        QJsonObject out = marker;
        int got = 0;
        // Takes everything after the first blank: "client mac/0a1b2c3d" gives "mac/0a1b2c3d".
        const QString arg = op.section(QLatin1Char(' '), 1);
        if (op.startsWith(QLatin1String("group")))
            got = api->searchTeamById(arg, out);
        else if (op.startsWith(QLatin1String("rename")))
            got = api->modifyClientByMac(kMac, arg);
        else
            got = api->getClientByMac(arg, out);
        QCOMPARE(got, code);
        // Exactly one request is expected in each row, the failing ones included, so a retry
        // inside a lookup would show here.
        QCOMPARE(cloud().requestCount(), 1);
        QCOMPARE(cloud().requests().first().body, body);
        // The rename has no out argument, so the marker stays for it in any case. For -1 it shows
        // that a failed lookup does not overwrite what the caller had.
        if (code == -1 || op.startsWith(QLatin1String("rename"))) {
            QCOMPARE(out, marker);
        } else {
            // The out argument holds the whole answer, "code" included, also when that code is a
            // refusal such as 433.
            QCOMPARE(out.value(QStringLiteral("code")).toInt(), code);
        }
        if (op == QLatin1String("group 880001") && code == 200) {
            // The route check reads the members beside "code".
            const QJsonArray members = out.value(QStringLiteral("members")).toArray();
            QCOMPARE(members.size(), 3);
            const QJsonObject gateway = members.first().toObject();
            QCOMPARE(gateway.value(QStringLiteral("ip")).toString(), QStringLiteral("10.26.0.2"));
            QCOMPARE(gateway.value(QStringLiteral("memberType")).toInt(), 0);
            QCOMPARE(gateway.value(QStringLiteral("status")).toInt(), 1);
            QCOMPARE(gateway.value(QStringLiteral("lan_info"))
                         .toArray()
                         .first()
                         .toObject()
                         .value(QStringLiteral("lan_subnet"))
                         .toString(),
                     QStringLiteral("192.168.50.0/24"));
        }
        // A short wait for silence: the lookup's answer must go to its caller alone and not also
        // to the listeners of the asynchronous calls.
        QVERIFY(!spy->waitFor(answersBefore + 1, 200));
    }

    // The synchronous node list puts the least loaded node first.
    void nodeList()
    {
        QJsonObject world = cloud().world();
        // The load figures are out of order on purpose, and the port differs from the default, so
        // neither the input order nor a default can pass for the right result.
        world.insert(QStringLiteral("mqtt"),
                     QJsonObject{{QStringLiteral("leaderIP"), QStringLiteral("10.9.9.9")},
                                 {QStringLiteral("port"), 1884},
                                 {QStringLiteral("nodes"), QJsonArray{QJsonObject{{"name", "a@n1"}, {"clients", 5}},
                                                                      QJsonObject{{"name", "b@n2"}, {"clients", 3}},
                                                                      QJsonObject{{"name", "c@n3"}, {"clients", 7}},
                                                                      QJsonObject{{"name", "d@n4"}, {"clients", 1}}}}});
        cloud().setWorld(world);
        QVERIFY(signIn());
        // The old entry shows that the list is replaced and not appended to.
        QStringList nodes{QStringLiteral("stale")};
        QCOMPARE(api->getMqttNode(nodes), 200);
        // Sorted by client count 1, 3, 5, 7, which gives n4, n2, n1, n3. Of a name such as "d@n4"
        // just the part behind the @ is kept.
        QCOMPARE(nodes, (QStringList{"n4", "n2", "n1", "n3"}));
        // The lookup has a side effect: the leader's address and port become the API object's
        // conductor server and port.
        QCOMPARE(api->getConductorServer(), QStringLiteral("10.9.9.9"));
        QCOMPARE(api->getCounductorPort(), QStringLiteral("1884"));
        world.remove(QStringLiteral("mqtt"));
        cloud().setWorld(world);
    }

    // user_info.conf: its bytes, owner-only mode, and a new file only when a
    // value changed.
    void accountFileContent()
    {
        // Starts without a file, so the bytes and the mode below belong to a newly created one.
        QFile::remove(userInfoFile());
        api->setLogin(kUser, QStringLiteral("p\u00e4ss\"w"), kMac);
        api->setSeedServer(QStringLiteral("127.0.0.1:4443"));
        api->checkAndSaveUserInfo();
        const QByteArray expected = "{\n"
                                    "    \"mac\": \"mac/0a1b2c3d\",\n"
                                    "    \"password\": \"cMOkc3Midw==\",\n"
                                    "    \"serverurl\": \"https://127.0.0.1:4443\",\n"
                                    "    \"username\": \"demo@zelq.test\"\n"
                                    "}\n";
        QCOMPARE(readAll(userInfoFile()), expected);
        QCOMPARE(modeOf(userInfoFile()), mode_t(0600));
        // The shared API object gets its usual login and host back for the next test.
        api->setLogin(kUser, kPassword, kMac);
        api->setSeedServer(fixture->hostAndPort());
    }

    void accountFileRewrite_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("nothing changed") << QString() << false;
        QTest::newRow("API host changed") << QStringLiteral("host") << true;
        QTest::newRow("password changed") << QStringLiteral("password") << true;
        QTest::newRow("client id changed") << QStringLiteral("mac") << true;
        // An empty login name counts as a change on each call, even if the file already holds the
        // same values; the end of the test repeats the call to show it.
        QTest::newRow("empty login name") << QStringLiteral("no user") << true;
        QTest::newRow("file is no JSON") << QStringLiteral("garbage") << true;
        QTest::newRow("member missing") << QStringLiteral("partial") << true;
        QTest::newRow("older world-readable file") << QStringLiteral("0644") << true;
        // While signed out the file is left alone even though the login name differs from the one
        // stored in it.
        QTest::newRow("signed out, file stale") << QStringLiteral("signed out") << false;
    }
    void accountFileRewrite()
    {
        QFETCH(QString, change);
        QFETCH(bool, rewritten);
        api->setLogin(kUser, kPassword, kMac);
        api->setSeedServer(fixture->hostAndPort());
        api->setLoginState(true);
        // Writes a file that matches the current values; the variations below start from its
        // content.
        api->checkAndSaveUserInfo();

        // The same values in another layout: a rewrite brings the indented
        // layout back.
        QJsonObject values = QJsonDocument::fromJson(readAll(userInfoFile())).object();
        QVERIFY(!values.isEmpty());
        // Equal values in compact form differ in bytes from what the product writes. A rewrite is
        // thus visible even when the values are the same, and an untouched file stays exactly as
        // planted.
        QByteArray planted = QJsonDocument(values).toJson(QJsonDocument::Compact);
        if (change == QLatin1String("host"))
            api->setSeedServer(QStringLiteral("127.0.0.1:1"));
        else if (change == QLatin1String("password"))
            api->setLogin(kUser, QStringLiteral("other"), kMac);
        else if (change == QLatin1String("mac"))
            api->setLogin(kUser, kPassword, QStringLiteral("mac/ffffffff"));
        else if (change == QLatin1String("no user"))
            api->setLogin(QString(), kPassword, kMac);
        else if (change == QLatin1String("garbage"))
            planted = "not json";
        else if (change == QLatin1String("partial")) {
            // The remaining members are still correct, so the missing one alone has to cause the
            // rewrite.
            values.remove(QStringLiteral("mac"));
            planted = QJsonDocument(values).toJson(QJsonDocument::Compact);
        } else if (change == QLatin1String("signed out")) {
            // Both steps are needed: the changed name would cause a rewrite if the client were
            // signed in, so the signed-out state is what holds it back.
            api->setLoginState(false);
            api->setLogin(QStringLiteral("someone@else"), kPassword, kMac);
        }
        // Written after the API object was changed, so the file is the older side in the
        // comparison that follows.
        writeAll(userInfoFile(), planted);
        if (change == QLatin1String("0644")) {
            // The password changes too, so a rewrite is due on account of the value. What this row
            // adds is that the new file must not take over the wider permissions of the old one.
            api->setLogin(kUser, QStringLiteral("other"), kMac);
            QFile::setPermissions(userInfoFile(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }

        api->checkAndSaveUserInfo();
        const QByteArray after = readAll(userInfoFile());
        // A plain byte comparison in both directions: changed where a rewrite is due, identical
        // where it is not.
        QCOMPARE(after != planted, rewritten);
        if (rewritten) {
            // The indented first member shows that the product wrote the file, as the planted
            // variants are compact or no JSON at all.
            QVERIFY(after.startsWith("{\n    \"mac\": "));
            QCOMPARE(modeOf(userInfoFile()), mode_t(0600));
        }
        if (change == QLatin1String("host"))
            QVERIFY(after.contains("\"serverurl\": \"https://127.0.0.1:1\""));
        if (change == QLatin1String("no user")) {
            // Rewritten on every call while the name is empty.
            writeAll(userInfoFile(), planted);
            api->checkAndSaveUserInfo();
            QVERIFY(readAll(userInfoFile()) != planted);
        }
        // Login, host and sign-in state are put back because the next row uses the same API
        // object.
        api->setLogin(kUser, kPassword, kMac);
        api->setSeedServer(fixture->hostAndPort());
        api->setLoginState(true);
    }
};

// Provides a main() with a QCoreApplication, so the tests have an event loop for network answers
// and need no display.
QTEST_GUILESS_MAIN(TestCloudApi)
#include "tst_cloudapi.moc"
