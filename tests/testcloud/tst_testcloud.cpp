// The local test cloud itself: the answers other tests rely on (shapes that
// the client's readers expect, codes, the world's changes), its transport
// (Apikey check, state and record files) and the zelq-testcloud program.

#include "core/installsettings.h"
#include "core/updatesignature.h"
#include "testcloud.h"
#include "testcloudfixture.h"
#include "testcloudworld.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

namespace {
// The key init() gives the in-memory world and call() sends. The tests that go over TLS read the
// installation's key instead.
const QByteArray kKey = "k3y";
const QString kLogin = QStringLiteral("/zelq/auth/client/login");
const QString kList = QStringLiteral("/zelq/api/v2/group/owner/get_list");
const QString kById = QStringLiteral("/zelq/api/v2/group/owner/get_by_id");
const QString kJoin = QStringLiteral("/zelq/api/v2/group/member/owner/join");
const QString kKeyReport = QStringLiteral("/zelq/api/v2/client/keyreport");
const QString kResetIp = QStringLiteral("/zelq/api/v2/client/owner/reset_ip_by_mac");
const QString kRelease = QStringLiteral("/zelq/release/get");

// One answer, in the same form whether it came from call() or fetch(). When the body is no JSON
// object, json stays empty and code() reads 0, so a comparison with an expected code fails rather
// than crashes.
struct Reply {
    int status = 0;
    QByteArray contentType;
    QByteArray raw;
    QJsonObject json;
    int code() const { return json.value(QStringLiteral("code")).toInt(); }
    QJsonValue data() const { return json.value(QStringLiteral("data")); }
};

QByteArray body(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A file that cannot be opened reads as empty, the same as an empty file; the callers notice
// through the JSON they then miss.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A TLS request that trusts only the test CA, for the transport tests.
Reply fetch(const QByteArray &verb, const QString &url, const QByteArray &payload,
            const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // The manager lives for one request, so no connection is carried over to the next call. It
    // owns the reply, which goes with it when the function returns; everything needed is copied
    // into the Reply first.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the system's authorities rather than adding to them. A server certificate from
    // another issuer ends the handshake, and the request then has no HTTP status, which reads as
    // 0.
    tls.setCaCertificates(QSslCertificate::fromPath(TestCloudFixture::testCaDir() + QStringLiteral("/ca.pem")));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    QNetworkReply *reply = manager.sendCustomRequest(request, verb, payload);
    QSignalSpy done(reply, &QNetworkReply::finished);
    // The request moves on while wait() runs the event loop. Without an answer in 30 seconds the
    // status attribute is not set, status becomes 0 and the caller's comparison fails.
    done.wait(30000);
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.raw = reply->readAll();
    out.json = QJsonDocument::fromJson(out.raw).object();
    return out;
}
} // namespace

// Most tests here hand requests straight to a TestCloudWorld through call(), without a socket, and
// then look at the answer or at the world itself. transport() and program() go over TLS with
// fetch() and have worlds of their own, so `world` plays no part in what they check. Each test
// starts from the demo world again, so ids, addresses and member positions in the expectations
// count from that file.
class TestTestCloud : public QObject
{
    Q_OBJECT

    TestCloudWorld world;

    // Builds the request by hand and lets the world answer it directly, so a test sees the HTTP
    // status and the body's code apart. The payload is sent for POST alone; with another verb it
    // is dropped.
    Reply call(const char *verb, const QString &path, const QJsonObject &payload = QJsonObject(),
               const QString &token = QString(), const QString &query = QString())
    {
        TestCloudRequest r;
        r.method = verb;
        r.path = path;
        r.query = query;
        if (qstrcmp(verb, "POST") == 0)
            r.body = body(payload);
        // The Host value is the address releasesAndPackages() expects in a download location. The
        // key's name is in lower case here and capitalised in gates(); both are accepted, so
        // header names match whatever their case.
        r.headers = {{"Host", "127.0.0.1:4443"}, {"apikey", kKey}};
        // An empty token means no Token header at all, which is how gates() asks as somebody who
        // never signed in.
        if (!token.isEmpty())
            r.headers.append({"Token", token.toUtf8()});
        const TestCloudAnswer a = world.handle(r);
        Reply out;
        out.status = a.httpStatus;
        out.contentType = a.contentType;
        out.raw = a.body;
        out.json = QJsonDocument::fromJson(a.body).object();
        return out;
    }

    // Returns the new token, or an empty string when the login is refused, because the answer then
    // has no token to read. A later call() with that empty string goes out unsigned and gets 401,
    // so a failed sign-in shows at the next check.
    QString signIn(const QString &user = QStringLiteral("demo@zelq.test"),
                   const QString &password = QStringLiteral("demo-pass-1"))
    {
        return call("POST", kLogin, {{"clientid", "mac/0a1b2c3d"}, {"username", user}, {"password", password}})
            .data()
            .toObject()
            .value(QStringLiteral("token"))
            .toString();
    }

    // Reads the live world, not an answer, so a test can check what a request really changed and
    // see members that answers leave out, such as "engine". An unknown id gives an empty object.
    QJsonObject group(const QString &id)
    {
        for (const QJsonValue &g : world.world().value(QStringLiteral("groups")).toArray())
            if (g.toObject().value(QStringLiteral("id")).toString() == id)
                return g.toObject();
        return QJsonObject();
    }

private slots:
    void init()
    {
        // QtTest runs init() before every test function and every data row. The fresh object drops
        // tokens and changes of the row before, and it drops the key too, so the key is set again
        // after it.
        world = TestCloudWorld();
        world.setApiKey(QString::fromLatin1(kKey));
        QString error;
        QVERIFY2(world.load(TestCloudFixture::demoWorldFile(), &error), qPrintable(error));
    }

    void loginOutcomes_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<int>("code");
        QTest::newRow("right password") << "demo@zelq.test"
                                        << "demo-pass-1"
                                        << "mac/0a1b2c3d" << 200;
        QTest::newRow("wrong password") << "demo@zelq.test"
                                        << "demo-pass-2"
                                        << "mac/0a1b2c3d" << 401;
        QTest::newRow("unknown account") << "who@zelq.test"
                                         << "demo-pass-1"
                                         << "mac/0a1b2c3d" << 401;
        QTest::newRow("machine bound to another account") << "demo@zelq.test"
                                                          << "demo-pass-1"
                                                          << "mac/b0b0b0b0" << 492;
        QTest::newRow("machine bound to this account") << "ops@zelq.test"
                                                       << "ops-pass-2"
                                                       << "mac/b0b0b0b0" << 200;
    }
    void loginOutcomes()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, clientId);
        QFETCH(int, code);
        // Qt's JSON classes are values, so ops, accounts and w are copies. Each changed copy has
        // to be put back into the one around it and the whole handed to setWorld(); leaving out
        // one step would lose the binding silently and the 492 row would get 200.
        QJsonObject w = world.world();
        QJsonArray accounts = w.value(QStringLiteral("accounts")).toArray();
        QJsonObject ops = accounts.at(1).toObject();
        ops.insert(QStringLiteral("boundMacs"), QJsonArray{QStringLiteral("mac/b0b0b0b0")});
        accounts.replace(1, ops);
        w.insert(QStringLiteral("accounts"), accounts);
        world.setWorld(w, world.baseDir());

        const Reply r = call("POST", kLogin, {{"clientid", clientId}, {"username", user}, {"password", password}});
        // A refused login is still HTTP 200; the outcome is in the body's code.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.code(), code);
        const QJsonObject data = r.data().toObject();
        if (code == 200) {
            // The token's value is not known beforehand, so its length is checked and that it is
            // the one token the world holds. The refused rows must leave no token behind.
            QVERIFY(data.value(QStringLiteral("token")).toString().size() >= 32);
            QCOMPARE(world.tokens(), QStringList{data.value(QStringLiteral("token")).toString()});
        } else {
            QVERIFY(world.tokens().isEmpty());
        }
        // With 492 the answer names the machine and the account that holds it, here ops and not
        // the demo account that tried.
        if (code == 492) {
            QCOMPARE(data.value(QStringLiteral("nodeId")).toString(), clientId);
            QCOMPARE(data.value(QStringLiteral("userId")).toString(), QStringLiteral("ops@zelq.test"));
        }
    }

    // Which requests need what: the Apikey always (downloads excepted), a
    // token for the account's own data; logout and expiry end tokens.
    void gates()
    {
        // A missing token and an invented one give the same code, so a caller cannot tell them
        // apart.
        QCOMPARE(call("POST", kList, {{"mac", "m"}}).code(), 401);
        QCOMPARE(call("POST", kList, {{"mac", "m"}}, QStringLiteral("made-up")).code(), 401);
        const QString token = signIn();
        QCOMPARE(call("POST", kList, {{"mac", "m"}}, token).code(), 200);
        QCOMPARE(call("GET", QStringLiteral("/zelq/api/v2/user/owner/logout"), {}, token).code(), 200);
        QCOMPARE(call("POST", kList, {{"mac", "m"}}, token).code(), 401);
        // The first token ended by logout, so expiry needs a live one of its own; otherwise the
        // 401 below would prove nothing about expireTokens().
        const QString second = signIn();
        world.expireTokens();
        QCOMPARE(call("POST", kList, {{"mac", "m"}}, second).code(), 401);
        // The server information and the release query are answered with the key alone.
        QCOMPARE(call("GET", QStringLiteral("/zelq/info")).code(), 200);
        QCOMPARE(call("GET", kRelease, {}, QString(), QStringLiteral("type=4")).code(), 200);
        // A wrong method and an unknown path are told by the HTTP status, unlike the 401 codes
        // above, which come in the body.
        QCOMPARE(call("GET", kList).status, 405);
        QCOMPARE(call("POST", QStringLiteral("/no/such")).status, 404);
        // A body that is no JSON object is a parameter error.
        TestCloudRequest raw;
        // Put together by hand because call() sends well-formed JSON and the right key each time.
        raw.method = "POST";
        raw.path = kLogin;
        raw.body = "not json";
        raw.headers = {{"Apikey", kKey}};
        QCOMPARE(QJsonDocument::fromJson(world.handle(raw).body).object().value(QStringLiteral("code")).toInt(), 900);
        // The body is still "not json", yet the answer is 403 and not 900: the key is checked
        // before the body is looked at.
        raw.headers = {{"Apikey", "wrong"}};
        QCOMPARE(world.handle(raw).httpStatus, 403);
    }

    // The group list and details as the tiles, the device table, the user
    // table and the route check read them.
    void groupAnswers()
    {
        const QString token = signIn();
        // The machine asked about decides clientStatus: mac/5e6f7a8b is connected in Office, hence
        // 3, and is no member of the second group, hence 0. membership() shows the step between, 1
        // for joined but not connected.
        const Reply list = call(
            "POST", kList, {{"id", ""}, {"groupname", ""}, {"mac", "mac/5e6f7a8b"}, {"expandMembers", false}}, token);
        QCOMPARE(list.code(), 200);
        const QJsonArray groups = list.data().toArray();
        QCOMPARE(groups.size(), 2);
        const QJsonObject office = groups.at(0).toObject();
        // The type is checked apart from the value, since the id has to arrive as a string;
        // toString() on a JSON number would give an empty one.
        QVERIFY(office.value(QStringLiteral("id")).isString());
        QCOMPARE(office.value(QStringLiteral("id")).toString(), QStringLiteral("880001"));
        QCOMPARE(office.value(QStringLiteral("groupName")).toString(), QStringLiteral("Office"));
        QCOMPARE(office.value(QStringLiteral("userId")).toString(), QStringLiteral("demo@zelq.test"));
        QCOMPARE(office.value(QStringLiteral("clientStatus")).toInt(), 3); // that machine's own status
        QCOMPARE(office.value(QStringLiteral("userCountOfGroup")).toInt(), 2);
        // Sites and terminals are counted apart, online and in total. The totals 1 and 2 add up to
        // the three members the details list below.
        QCOMPARE(office.value(QStringLiteral("siteOnlineCount")).toInt(), 1);
        QCOMPARE(office.value(QStringLiteral("siteTotalCount")).toInt(), 1);
        QCOMPARE(office.value(QStringLiteral("terminalOnlineCount")).toInt(), 1);
        QCOMPARE(office.value(QStringLiteral("terminalTotalCount")).toInt(), 2);
        // Follows from expandMembers being false in the request; the details request below sets it
        // and gets the members.
        QVERIFY(!office.contains(QStringLiteral("members")));
        QCOMPARE(groups.at(1).toObject().value(QStringLiteral("clientStatus")).toInt(), 0);

        const Reply details = call("POST", kById,
                                   {{"id", "880001"},
                                    {"mac", "mac/0a1b2c3d"},
                                    {"expandMembers", true},
                                    {"expandUsers", true},
                                    {"expandOvrs", true}},
                                   token);
        QCOMPARE(details.code(), 200);
        const QJsonObject data = details.data().toObject();
        const QJsonArray members = data.value(QStringLiteral("members")).toArray();
        QCOMPARE(members.size(), 3);
        const QJsonObject laptop = members.at(1).toObject();
        // QJsonValue converts nothing: a number read with toString() is empty and a string read
        // with toInt() is 0. A field of the wrong type would therefore pass unnoticed as a
        // default, so the types are checked for themselves.
        for (const char *key : {"ip", "userId", "labelName", "alias", "mac"})
            QVERIFY2(laptop.value(QLatin1String(key)).isString(), key);
        for (const char *key : {"type", "role", "memberType", "status", "clientStatus"})
            QVERIFY2(laptop.value(QLatin1String(key)).isDouble(), key);
        QCOMPARE(laptop.value(QStringLiteral("userId")).toString(), QStringLiteral("ops@zelq.test"));
        QCOMPARE(laptop.value(QStringLiteral("labelName")).toString(), QStringLiteral("opslaptop"));
        // "engine" is the world's own record of the member's engine, which membership() reads
        // through group(); it must not appear in an answer.
        QVERIFY(!laptop.contains(QStringLiteral("engine")));
        QCOMPARE(members.at(0).toObject().value(QStringLiteral("role")).toInt(), 1);
        const QJsonArray users = data.value(QStringLiteral("users")).toArray();
        QCOMPARE(users.size(), 2);
        QCOMPARE(users.at(1).toObject().value(QStringLiteral("userId")).toString(), QStringLiteral("ops@zelq.test"));
        QCOMPARE(users.at(1).toObject().value(QStringLiteral("joinDateTime")).toString(),
                 QStringLiteral("2026-04-12 14:05:41"));
        QCOMPARE(data.value(QStringLiteral("ovrs")).toArray().size(), 2);
        // The members are sent twice, inside data and at the top level of the answer, and both
        // have to agree.
        QCOMPARE(details.json.value(QStringLiteral("members")).toArray(), members);

        // Another account sees only the groups it belongs to.
        const QString ops = signIn(QStringLiteral("ops@zelq.test"), QStringLiteral("ops-pass-2"));
        QCOMPARE(call("POST", kList, {{"mac", "m"}}, ops).data().toArray().size(), 1);
        // A group that exists but is not the account's gets the same 433 as an id that does not
        // exist, so the answer does not give the group away.
        QCOMPARE(call("POST", kById, {{"id", "880002"}}, ops).code(), 433);
        QCOMPARE(call("POST", kById, {{"id", "999"}}, token).code(), 433);

        const Reply relays = call("POST", QStringLiteral("/zelq/api/v2/proxy/owner/get_list"), {{"role", -1}}, token);
        // The request asked for role -1 and this relay has role 3, so -1 is not matched as a role.
        const QJsonObject relay = relays.data().toArray().first().toObject();
        QCOMPARE(relay.value(QStringLiteral("labelName")).toString(), QStringLiteral("ovr_east_01"));
        QCOMPARE(relay.value(QStringLiteral("status")).toInt(), 1);
        QCOMPARE(relay.value(QStringLiteral("role")).toInt(), 3);
        QCOMPARE(relay.value(QStringLiteral("area")).toString(), QStringLiteral("East"));

        const Reply log = call("POST", QStringLiteral("/zelq/api/v2/loginlog/owner/get_list"), {{"mac", "m"}}, token);
        const QJsonObject entry = log.data().toArray().first().toObject();
        for (const char *key : {"deviceName", "city", "region", "country", "ipAddress"})
            QVERIFY2(entry.value(QLatin1String(key)).isString(), key);
        QCOMPARE(entry.value(QStringLiteral("memberType")).toInt(), 1);
        QCOMPARE(entry.value(QStringLiteral("intervalSeconds")).toInt(), 3600);
    }

    // Joining, the key report, connect reports and heartbeats change the world.
    void membership()
    {
        // The order of the steps matters: the key report stores the label that the join copies
        // into the member, the join has to come before the connect report, and the heartbeat ends
        // the connection that report made.
        const QString token = signIn();
        QCOMPARE(call("POST", kKeyReport,
                      {{"mac", "mac/0a1b2c3d"},
                       {"address", "c2"},
                       {"labelName", "qa_node"},
                       {"version", "1.1.0"},
                       {"role", 0},
                       {"alias", "QA"},
                       {"oldmac", "mac/x"}},
                      token)
                     .code(),
                 200);
        // An empty address is refused, and the refusal must not touch the stored record: the label
        // read below is still the one from the first report.
        QCOMPARE(call("POST", kKeyReport, {{"mac", "mac/0a1b2c3d"}, {"address", ""}}, token).code(), 900);
        const QJsonObject client =
            world.world().value(QStringLiteral("clients")).toObject().value(QStringLiteral("mac/0a1b2c3d")).toObject();
        QCOMPARE(client.value(QStringLiteral("labelName")).toString(), QStringLiteral("qa_node"));
        QCOMPARE(client.value(QStringLiteral("userId")).toString(), QStringLiteral("10001"));

        const Reply joined = call("POST", kJoin, {{"groupId", "880002"}, {"mac", "mac/0a1b2c3d"}}, token);
        QCOMPARE(joined.code(), 200);
        // Joining twice is refused with 931. The member count of 2 further down, after one more
        // machine joined, shows that the repeat added nothing.
        QCOMPARE(call("POST", kJoin, {{"groupId", "880002"}, {"mac", "mac/0a1b2c3d"}}, token).code(), 931);
        // This machine sent no key report in this test and may join all the same.
        QCOMPARE(call("POST", kJoin, {{"groupId", "880002"}, {"mac", "mac/11111111"}}, token).code(), 200);
        QCOMPARE(call("POST", kJoin, {{"groupId", "404"}, {"mac", "mac/11111111"}}, token).code(), 433);
        QJsonArray members = group(QStringLiteral("880002")).value(QStringLiteral("members")).toArray();
        QCOMPARE(members.size(), 2);
        QJsonObject own = members.at(0).toObject();
        // Addresses go out in the order of joining and start at .2; .1 is not given to a member.
        // The refused joins in between used none up, so the second machine gets .3.
        QCOMPARE(own.value(QStringLiteral("ip")).toString(), QStringLiteral("10.27.0.2"));
        QCOMPARE(members.at(1).toObject().value(QStringLiteral("ip")).toString(), QStringLiteral("10.27.0.3"));
        QCOMPARE(own.value(QStringLiteral("labelName")).toString(), QStringLiteral("qa_node"));
        QCOMPARE(own.value(QStringLiteral("clientStatus")).toInt(), 1);
        // A machine that joins gets an engine record in the world, and it starts out online.
        QVERIFY(own.value(QStringLiteral("engine")).toObject().value(QStringLiteral("online")).toBool());

        const QJsonObject connectBody{{"groupId", "880002"}, {"mac", "mac/0a1b2c3d"}};
        QCOMPARE(call("POST", QStringLiteral("/zelq/api/v2/group/member/owner/connect"), connectBody, token).code(),
                 200);
        // Asks the cloud anew on each call, so it shows the state at that moment. Index 1 is group
        // 880002, the second in the demo world's order.
        auto statusInList = [&] {
            const QJsonArray list = call("POST", kList, {{"mac", "mac/0a1b2c3d"}}, token).data().toArray();
            return list.at(1).toObject().value(QStringLiteral("clientStatus")).toInt();
        };
        // Joining alone gave 1; the connect report raises it to 3.
        QCOMPARE(statusInList(), 3);
        QCOMPARE(call("POST", QStringLiteral("/zelq/api/v2/client/owner/heartbeat"),
                      {{"mac", "mac/0a1b2c3d"}, {"status", 0}}, token)
                     .code(),
                 200);
        // A heartbeat with status 0 takes the connection back, not the membership: the machine is
        // at 1 again, and its member record, checked next, has status 0.
        QCOMPARE(statusInList(), 1);
        QCOMPARE(group(QStringLiteral("880002"))
                     .value(QStringLiteral("members"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("status"))
                     .toInt(),
                 0);
        // The group exists but the machine is not in it, which has a code of its own, 473,
        // different from the 433 for an unknown group.
        QCOMPARE(call("POST", QStringLiteral("/zelq/api/v2/group/member/owner/disconnect"),
                      {{"groupId", "880002"}, {"mac", "mac/99999999"}}, token)
                     .code(),
                 473);

        // A full subnet has no address left.
        QJsonObject w = world.world();
        QJsonArray groups = w.value(QStringLiteral("groups")).toArray();
        QJsonObject tiny = groups.at(1).toObject();
        // A /30 has four addresses, .0 to .3. Without the network address, the broadcast address
        // and .1, which members do not get, just .2 remains: the first join takes it and the
        // second gets 591. The member list is emptied because the earlier members had addresses of
        // the old subnet.
        tiny.insert(QStringLiteral("subnet"), QStringLiteral("10.40.0.0/30"));
        tiny.insert(QStringLiteral("members"), QJsonArray());
        groups.replace(1, tiny);
        w.insert(QStringLiteral("groups"), groups);
        // Replacing the world keeps the sessions: the token from the start of the test is still
        // accepted below.
        world.setWorld(w, world.baseDir());
        QCOMPARE(call("POST", kJoin, {{"groupId", "880002"}, {"mac", "mac/a"}}, token).code(), 200);
        QCOMPARE(call("POST", kJoin, {{"groupId", "880002"}, {"mac", "mac/b"}}, token).code(), 591);
    }

    // mac/5e6f7a8b is Office's second member and holds 10.26.0.3. Asking for the address it
    // already has succeeds, so a machine does not collide with itself, while the neighbour's .2
    // gives 592. An address outside the subnet and a malformed one share 900. The last row uses an
    // address that is free, so the missing membership is what gives 493.
    void virtualIpChange_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("code");
        QTest::newRow("free address") << "mac/5e6f7a8b"
                                      << "10.26.0.77" << 200;
        QTest::newRow("own address") << "mac/5e6f7a8b"
                                     << "10.26.0.3" << 200;
        QTest::newRow("used by another") << "mac/5e6f7a8b"
                                         << "10.26.0.2" << 592;
        QTest::newRow("outside the subnet") << "mac/5e6f7a8b"
                                            << "10.99.0.1" << 900;
        QTest::newRow("no address") << "mac/5e6f7a8b"
                                    << "10.26.0" << 900;
        QTest::newRow("not a member") << "mac/00000000"
                                      << "10.26.0.77" << 493;
    }
    void virtualIpChange()
    {
        QFETCH(QString, mac);
        QFETCH(QString, ip);
        QFETCH(int, code);
        const QString token = signIn();
        QCOMPARE(call("POST", kResetIp, {{"ip", ip}, {"mac", mac}}, token).code(), code);
        // Reads Office's second member in every row, also where the request named another machine,
        // so a refused change that moved somebody's address would show.
        const QString now = group(QStringLiteral("880001"))
                                .value(QStringLiteral("members"))
                                .toArray()
                                .at(1)
                                .toObject()
                                .value(QStringLiteral("ip"))
                                .toString();
        QCOMPARE(now, code == 200 ? ip : QStringLiteral("10.26.0.3"));
    }

    void groupCreation()
    {
        const QString token = signIn();
        // A name of blanks counts as no name.
        QCOMPARE(call("POST", QStringLiteral("/zelq/api/v2/group/add"), {{"groupName", "  "}, {"groupDes", ""}}, token)
                     .code(),
                 900);
        // The quotes in the name have to come through the JSON of the request, the world and the
        // answer unchanged.
        const Reply made = call("POST", QStringLiteral("/zelq/api/v2/group/add"),
                                {{"groupName", "Lab \"3\""}, {"groupDes", "d"}}, token);
        QCOMPARE(made.code(), 200);
        // The demo world ends at 880002, so the next id is 880003. The refused attempt above used
        // no number up.
        QCOMPARE(made.data().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("880003"));
        const QJsonObject g = group(QStringLiteral("880003"));
        QCOMPARE(g.value(QStringLiteral("groupName")).toString(), QStringLiteral("Lab \"3\""));
        // The owner comes from the token; the request does not name one.
        QCOMPARE(g.value(QStringLiteral("owner")).toString(), QStringLiteral("demo@zelq.test"));
        QCOMPARE(g.value(QStringLiteral("subnet")).toString(), QStringLiteral("10.30.0.0/24"));
        QCOMPARE(call("POST", kList, {{"mac", "m"}}, token).data().toArray().size(), 3);
    }

    // Releases point at the cloud's own package downloads, checksums included.
    void releasesAndPackages()
    {
        const QString dir = TestEnv::scratchDir(QStringLiteral("testcloud-packages"));
        const QByteArray bytes = "PK\x03\x04 engine package";
        QFile f(dir + QStringLiteral("/engine-134.zip"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closed before any request, so that the whole content is on disk when the world reads the
        // file for its checksum.
        f.close();
        QJsonObject w = world.world();
        w.insert(QStringLiteral("packagesDir"), dir);
        QJsonArray releases = w.value(QStringLiteral("releases")).toArray();
        // The checksum is left empty on purpose of the check below, which expects the world to
        // fill in the MD5 of the file's bytes.
        releases.append(QJsonObject{{"kind", 1},
                                    {"version", "134_gabcdef12"},
                                    {"file", "engine-134.zip"},
                                    {"checksum", ""},
                                    {"dependVersion", "1.1.0.10"}});
        // Removed after the append, so index 1 still means the demo world's own second release.
        // The kind=1 query must then find the appended one.
        releases.removeAt(1);
        w.insert(QStringLiteral("releases"), releases);
        world.setWorld(w, world.baseDir());

        // Without a kind the answer is the release of kind 0, and its location is empty.
        const QJsonObject any = call("GET", kRelease, {}, QString(), QStringLiteral("type=4")).data().toObject();
        QCOMPARE(any.value(QStringLiteral("kind")).toInt(), 0);
        QCOMPARE(any.value(QStringLiteral("location")).toString(), QString());
        const QJsonObject engine =
            call("GET", kRelease, {}, QString(), QStringLiteral("type=4&kind=1")).data().toObject();
        QCOMPARE(engine.value(QStringLiteral("version")).toString(), QStringLiteral("134_gabcdef12"));
        // Made of the host the request was sent to, the /packages/ path and the release's file
        // name.
        QCOMPARE(engine.value(QStringLiteral("location")).toString(),
                 QStringLiteral("https://127.0.0.1:4443/packages/engine-134.zip"));
        QCOMPARE(engine.value(QStringLiteral("checksum")).toString(),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
        QCOMPARE(engine.value(QStringLiteral("dependVersion")).toString(), QStringLiteral("1.1.0.10"));
        // This 404 is the code in the body, while the refused downloads below have it as the HTTP
        // status.
        QCOMPARE(call("GET", kRelease, {}, QString(), QStringLiteral("type=4&kind=7")).code(), 404);

        TestCloudRequest download;
        download.method = "GET";
        download.path = QStringLiteral("/packages/engine-134.zip"); // no Apikey: downloads carry none
        QCOMPARE(world.handle(download).body, bytes);
        // A path that climbs out of the folder, a hidden name and a file that does not exist all
        // get the same 404.
        for (const char *bad : {"/packages/../tst_testcloud", "/packages/.hidden", "/packages/none.zip"}) {
            download.path = QString::fromLatin1(bad);
            QCOMPARE(world.handle(download).httpStatus, 404);
        }
    }

    // Each package has its signature beside it, made with the build's test
    // key, which the build's installation trusts; a release can have it
    // served wrong, foreign, truncated, in base64 or not at all.
    void packageSignatures_data()
    {
        // status is the HTTP status of the signature download and reason a part of the text the
        // client's check gives. Signatures of the right form that do not fit are "not valid";
        // those cut short or encoded are "malformed", followed by a number.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QJsonObject>("extra"); // more members of the release
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason"); // empty: a valid signature
        // What the served signature does verify for (replays): kind and version.
        QTest::addColumn<QString>("signedKind");
        QTest::addColumn<QString>("signedVersion");
        const QJsonObject none;
        QTest::newRow("good") << "good" << 1 << none << 200 << ""
                              << ""
                              << "";
        QTest::newRow("default") << "" << 1 << none << 200 << ""
                                 << ""
                                 << "";
        // The version in extra replaces the test's usual one, so this row also shows a signature
        // that follows the release's own version.
        QTest::newRow("installer") << "good" << 0 << QJsonObject{{"version", "1.1.0.15"}} << 200 << ""
                                   << ""
                                   << "";
        QTest::newRow("wrong") << "wrong" << 1 << none << 200 << "not valid"
                               << ""
                               << "";
        QTest::newRow("foreign") << "foreign" << 1 << none << 200 << "not valid"
                                 << ""
                                 << "";
        QTest::newRow("truncated") << "truncated" << 1 << none << 200 << "malformed: 40"
                                   << ""
                                   << "";
        QTest::newRow("base64") << "base64" << 1 << none << 200 << "malformed: 88"
                                << ""
                                << "";
        QTest::newRow("missing") << "missing" << 1 << none << 404 << ""
                                 << ""
                                 << "";
        // A replay serves a signature made for another statement: signed_version and signed_kind
        // say which, and what is not named stays as in the release. Here the kind stays engine and
        // the version changes to 120_g01dc0de1.
        QTest::newRow("replay of another version")
            << "replay" << 1 << QJsonObject{{"signed_version", "120_g01dc0de1"}} << 200 << "not valid"
            << "engine"
            << "120_g01dc0de1";
        // The release is an installer, kind 0, and the signature is for kind 1, the engine, of the
        // same version. The next row goes the other way round and gives the kind by its name, so
        // both spellings are covered.
        QTest::newRow("replay of the other kind, by number")
            << "replay" << 0 << QJsonObject{{"signed_kind", 1}} << 200 << "not valid"
            << "engine"
            << "135_gabcdef12";
        QTest::newRow("replay of the other kind, by name")
            << "replay" << 1 << QJsonObject{{"signed_kind", "installer"}} << 200 << "not valid"
            << "installer"
            << "135_gabcdef12";
        // With neither member named, the replayed statement is the release's own, so the signature
        // is valid.
        QTest::newRow("replay naming nothing else") << "replay" << 1 << none << 200 << ""
                                                    << ""
                                                    << "";
    }
    void packageSignatures()
    {
        QFETCH(QString, how);
        QFETCH(int, kind);
        QFETCH(QJsonObject, extra);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QString, signedKind);
        QFETCH(QString, signedVersion);
        const QString dir = TestEnv::scratchDir(QStringLiteral("testcloud-signatures"));
        const QByteArray bytes = "PK\x03\x04 signed engine package";
        QFile f(dir + QStringLiteral("/engine-135.zip"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // Made for its two key file paths alone; no cloud is started with these options.
        TestCloudOptions defaults;
        QString error;
        QVERIFY2(world.setSigningKeys(defaults.signingKeyFile, defaults.foreignKeyFile, &error), qPrintable(error));
        QJsonObject release{{"kind", kind}, {"version", "135_gabcdef12"}, {"file", "engine-135.zip"}};
        // The "default" row leaves the member out altogether, and must behave like "good".
        if (!how.isEmpty())
            release.insert(QStringLiteral("signature"), how);
        // Laid over last, so a row can replace what the release started with, as the installer row
        // does with its version.
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            release.insert(it.key(), it.value());
        QJsonObject w = world.world();
        w.insert(QStringLiteral("packagesDir"), dir);
        // The release under test is the only one, so the .sig path can belong to no other.
        w.insert(QStringLiteral("releases"), QJsonArray{release});
        world.setWorld(w, world.baseDir());

        TestCloudRequest get;
        get.method = "GET";
        get.path = QStringLiteral("/packages/engine-135.zip.sig");
        const TestCloudAnswer answer = world.handle(get);
        QCOMPARE(answer.httpStatus, status);
        // In the "missing" row the 404 is the whole result; there are no bytes to verify.
        if (status != 200)
            return;
        // The settings path is shared by the whole program. It is put back before the next check,
        // because a failing QCOMPARE or QVERIFY2 returns at once and would leave the build's file
        // set for the tests after it.
        const QString settingsWere = InstallSettings::filePath();
        InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini"));
        const QList<QByteArray> keys = InstallSettings::updateKeys();
        InstallSettings::setFilePath(settingsWere);
        // The client's check: the statement of the release as the answer
        // names it, over the bytes it would download.
        const QByteArray sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        const QString version = release.value(QStringLiteral("version")).toString();
        // The statement ties kind, version and content hash together. In the replay rows the bytes
        // are the same and the signature is genuine, so the differing kind or version alone has to
        // make the check fail.
        const QString why =
            UpdateSignature::checkStatement(UpdateSignature::kindOfRelease(kind), version, sha256, answer.body, keys);
        if (reason.isEmpty())
            QCOMPARE(why, QString());
        else
            QVERIFY2(why.contains(reason), qPrintable(why));
        // A replay is the publisher's genuine signature, of another statement.
        if (!signedKind.isEmpty())
            QCOMPARE(UpdateSignature::checkStatement(signedKind, signedVersion, sha256, answer.body, keys), QString());
        // No signature for a file that is not there.
        get.path = QStringLiteral("/packages/none.zip.sig");
        QCOMPARE(world.handle(get).httpStatus, 404);
    }

    // Over TLS: the Apikey from the installation settings, every request
    // recorded, the live world in the state file and the record file.
    void transport()
    {
        // Starts a cloud with its own world, folder and installation settings, apart from the
        // `world` the other tests use.
        TestCloudFixture fixture(QStringLiteral("testcloud-transport"));
        QVERIFY(fixture.start());
        const QByteArray key = QSettings(fixture.installSettingsFile(), QSettings::IniFormat)
                                   .value(QStringLiteral("installation/apikey"))
                                   .toByteArray();
        // A missing entry would read as an empty key; stopping here tells that apart from a key
        // the cloud refuses.
        QVERIFY(key.size() == 57);
        QCOMPARE(fetch("GET", fixture.url(QStringLiteral("/zelq/info")), {}, {{"Apikey", "nope"}}).status, 403);
        // The body is JSON under a text/xml content type and the path carries a query. Neither may
        // disturb the login: the type is recorded as sent and the query is kept apart from the
        // path.
        const Reply login = fetch("POST", fixture.url(kLogin) + QStringLiteral("?x=1"),
                                  R"({"clientid":"mac/0a1b2c3d","username":"demo@zelq.test","password":"demo-pass-1"})",
                                  {{"Apikey", key}, {"Content-Type", "text/xml;charset=UTF-8"}});
        QCOMPARE(login.status, 200);
        QCOMPARE(login.code(), 200);
        QCOMPARE(login.contentType, QByteArray("application/json;charset=UTF-8"));
        const QByteArray token = login.data().toObject().value(QStringLiteral("token")).toString().toUtf8();
        QCOMPARE(fetch("POST", fixture.url(kJoin), R"({"groupId":"880002","mac":"mac/0a1b2c3d"})",
                       {{"Apikey", key}, {"Token", token}})
                     .code(),
                 200);

        const QList<TestCloudRequest> seen = fixture.cloud().requests();
        // The request refused with 403 is in the log too, so the login is the second entry.
        // Sequence numbers start at 1, which gives it 2.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(1).seq, 2);
        QCOMPARE(seen.at(1).path, kLogin);
        QCOMPARE(seen.at(1).query, QStringLiteral("x=1"));
        QCOMPARE(seen.at(1).header("content-type"), QByteArray("text/xml;charset=UTF-8"));
        // The header went out as "Token" and is looked up as "TOKEN": the lookup ignores case, as
        // HTTP does.
        QCOMPARE(seen.at(2).header("TOKEN"), token);

        const QJsonObject state = QJsonDocument::fromJson(readFile(fixture.stateFile())).object();
        const QJsonArray groups = state.value(QStringLiteral("groups")).toArray();
        // Group 880002 is empty in the demo world, so the one member is the join made above, and
        // the file was written again after it.
        QCOMPARE(groups.at(1).toObject().value(QStringLiteral("members")).toArray().size(), 1);
        QCOMPARE(state, fixture.cloud().world());
        // Written through a temporary file and a rename: nothing left over.
        QStringList left = QDir(fixture.dir()).entryList(QDir::Files | QDir::Hidden);
        // The fixture's own settings file belongs in the folder. Hidden files are listed as well,
        // so a temporary file with a leading dot would be noticed.
        left.removeAll(QStringLiteral("installation.ini"));
        QCOMPARE(left, QStringList{QStringLiteral("world-state.json")});
    }

    // The program serves the demo world, takes fault rules from a file,
    // records requests and ends cleanly on SIGTERM.
    void program()
    {
        const QString dir = TestEnv::scratchDir(QStringLiteral("testcloud-program"));
        QFile faults(dir + QStringLiteral("/faults.json"));
        QVERIFY(faults.open(QIODevice::WriteOnly));
        // One rule that answers /zelq/info with code 929. It is used up by a single request: the
        // first call below gets 929 and the second 200.
        faults.write(R"([{"path":"/zelq/info","code":929}])");
        faults.close();
        QProcess p;
        p.setProgram(TestEnv::binDir() + QStringLiteral("/zelq-testcloud"));
        // Port 0 lets the system choose a free port, so runs side by side do not clash; the
        // program prints the port it got.
        p.setArguments({QStringLiteral("--world"), TestCloudFixture::demoWorldFile(), QStringLiteral("--state"),
                        dir + QStringLiteral("/state.json"), QStringLiteral("--port"), QStringLiteral("0"),
                        QStringLiteral("--faults"), faults.fileName(), QStringLiteral("--record"),
                        dir + QStringLiteral("/requests.jsonl")});
        p.start();
        QVERIFY(p.waitForStarted(30000));
        // Waits for a whole line, so that a port number is not read while half of it has arrived.
        // The line also tells that the program is ready for the requests below.
        QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine(), 30000);
        bool ok = false;
        const int port = p.readLine().trimmed().toInt(&ok);
        QVERIFY(ok && port > 0);
        // The program got no key among its arguments; the one it accepts is that of the
        // installation settings in the build's folder.
        const QByteArray key = QSettings(TestEnv::binDir() + QStringLiteral("/installation.ini"), QSettings::IniFormat)
                                   .value(QStringLiteral("installation/apikey"))
                                   .toByteArray();
        const QString base = QStringLiteral("https://127.0.0.1:%1").arg(port);
        QCOMPARE(fetch("GET", base + QStringLiteral("/zelq/info"), {}, {{"Apikey", key}}).code(), 929);
        QCOMPARE(fetch("GET", base + QStringLiteral("/zelq/info"), {}, {{"Apikey", key}}).code(), 200);
        const Reply login = fetch("POST", base + kLogin,
                                  R"({"clientid":"mac/0a1b2c3d","username":"ops@zelq.test","password":"ops-pass-2"})",
                                  {{"Apikey", key}});
        QCOMPARE(login.code(), 200);
        // On Unix terminate() sends SIGTERM. A process that does not handle it is killed by the
        // signal and reported as CrashExit, so NormalExit with code 0 shows that the program shut
        // down by itself.
        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QJsonDocument::fromJson(readFile(dir + QStringLiteral("/state.json")))
                    .object()
                    .contains(QStringLiteral("groups")));
        // Read after the program ended, when all its records are written. Each line is one JSON
        // object; trimmed() takes off the last newline, which would otherwise add an empty fourth
        // element to the split.
        const QList<QByteArray> lines = readFile(dir + QStringLiteral("/requests.jsonl")).trimmed().split('\n');
        // Two information requests, the one answered by the fault rule included, and the login, in
        // the order they were sent.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(QJsonDocument::fromJson(lines.at(2)).object().value(QStringLiteral("path")).toString(), kLogin);
    }
};

// Gives the tests an application object and event loop, which the network requests need, without
// asking for a display.
QTEST_GUILESS_MAIN(TestTestCloud)
#include "tst_testcloud.moc"
