/*
 * Plays the cloud service from a JSON document in memory: it signs accounts in, answers client
 * queries and serves packages with their signatures. handle() is the entry; it sends downloads to
 * servePackage(), looks the rest up in routes(), checks key, method, body and token, and calls one
 * handler with a Context. A handler that changes the world edits copies, inserts them back into
 * m_world and sets c.changed, which tells the caller to save. Tokens and signing keys live outside
 * the document, so the state file does not hold them. Nothing here locks; callers on several
 * threads must hold the shared mutex.
 */
#include "testcloudworld.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// The service reports its results in this code, apart from the HTTP status: a handler's 433 or 900
// changes only the body, while handle() sets the HTTP status as well for an unknown path, a wrong
// API key and a wrong method.
QJsonObject answer(int code, const QString &message)
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

QJsonObject success(const QJsonValue &data = QJsonValue())
{
    QJsonObject a = answer(200, QStringLiteral("success"));
    if (!data.isUndefined() && !data.isNull())
        a.insert(QStringLiteral("data"), data);
    return a;
}

// The raw 64-byte Ed25519 signature of data with a PEM private key; empty
// when the key cannot be used.
QByteArray signEd25519(const QByteArray &pem, const QByteArray &data)
{
    std::unique_ptr<BIO, int (*)(BIO *)> bio(BIO_new_mem_buf(pem.constData(), pem.size()), BIO_free);
    if (!bio)
        return QByteArray();
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 hashes the message itself, so the digest argument has to be null. The test of the
    // key type turns away other kinds, such as RSA, that PEM_read_bio_PrivateKey() would load just
    // as well.
    if (!key || !ctx || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519 ||
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return QByteArray();
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    // Ed25519 signs only in one call; OpenSSL offers no update and final steps for it. length goes
    // in as the room in the buffer and comes back as the bytes written.
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) != 1 ||
        length != 64)
        return QByteArray();
    return signature;
}

// The kind a statement names: "engine" or "installer" as text, or a
// release's kind number (0 the installer, anything else an engine package).
QString statementKind(const QJsonValue &kind)
{
    if (kind.isString())
        return kind.toString();
    // A missing kind reads as 0 and so counts as the installer.
    return kind.toInt() == 0 ? QStringLiteral("installer") : QStringLiteral("engine");
}

// What the publisher signs for a package: its kind, its version and the
// SHA-256 of its bytes, four lines.
QByteArray updateStatement(const QString &kind, const QString &version, const QByteArray &content)
{
    // The signature covers these exact bytes, so the order of the lines, the lower-case hex and
    // the newline at the end must match what the verifying side builds.
    return "zelq-update/1\nkind=" + kind.toUtf8() + "\nversion=" + version.toUtf8() +
           "\nsha256=" + QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "\n";
}

QJsonObject parameterError()
{
    return answer(900, QStringLiteral("Parameter error."));
}

QByteArray toBytes(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Strict dotted quad; false for anything else.
bool parseIp(const QString &text, quint32 *value)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    // Built up in a local, so *value stays as it was when the text is refused.
    quint32 v = 0;
    for (const QString &p : parts) {
        // Three digits at most keep toInt() far from overflow; leading zeros are read as decimal,
        // "010" as 10.
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (const QChar ch : p)
            if (!ch.isDigit())
                return false;
        const int n = p.toInt();
        if (n > 255)
            return false;
        v = (v << 8) | quint32(n);
    }
    *value = v;
    return true;
}

QString ipText(quint32 v)
{
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 255).arg((v >> 8) & 255).arg(v & 255);
}

// "a.b.c.d/n" into the first and last host address; false when malformed.
bool subnetHosts(const QString &subnet, quint32 *first, quint32 *last)
{
    const int slash = subnet.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    quint32 base = 0;
    bool ok = false;
    const int bits = subnet.mid(slash + 1).toInt(&ok);
    // A /30 is the smallest net let through; it has two host addresses, while /31 and /32 would
    // leave none between network and broadcast address.
    if (!ok || bits < 8 || bits > 30 || !parseIp(subnet.left(slash), &base))
        return false;
    const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
    const quint32 network = base & mask;
    *first = network + 1;
    *last = (network | ~mask) - 1;
    return true;
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A missing member or one that is no array gives an empty array, so loops over it simply do not
// run. The result is a value: an edit reaches the world only when the array is inserted back.
QJsonArray arrayAt(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toArray();
}

} // namespace

bool TestCloudWorld::load(const QString &file, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1 is no JSON object: %2").arg(file, pe.errorString());
        return false;
    }
    // Reached only after the whole file has parsed, so a bad file leaves the current world in
    // place. A relative packagesDir then starts from the folder of the world file.
    setWorld(doc.object(), QFileInfo(file).absolutePath());
    return true;
}

// Replaces the document only; tokens, the API key and the signing keys keep their values. A
// signed-in user therefore stays signed in, even when the new world has no such account.
void TestCloudWorld::setWorld(const QJsonObject &world, const QString &baseDir)
{
    m_world = world;
    m_baseDir = baseDir;
}

bool TestCloudWorld::save(const QString &file) const
{
    // QSaveFile writes to a temporary file and renames it in commit(), so a reader of the state
    // file sees the old or the new document, not half of one. An earlier write error makes
    // commit() fail.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(m_world).toJson(QJsonDocument::Indented));
    return f.commit();
}

// Each entry gives the HTTP method, whether a token is needed, and the handler. Paths match
// exactly. The table is built at the first call and reused from then on; a new endpoint needs a
// handler and an entry here, and handle() does the common checks for it.
const QHash<QString, TestCloudWorld::Route> &TestCloudWorld::routes()
{
    static const QHash<QString, Route> table{
        {QStringLiteral("/zelq/auth/client/login"), {"POST", false, &TestCloudWorld::auth}},
        {QStringLiteral("/zelq/api/v2/client/keyreport"), {"POST", true, &TestCloudWorld::keyReport}},
        {QStringLiteral("/zelq/api/v2/group/owner/get_list"), {"POST", true, &TestCloudWorld::groupList}},
        {QStringLiteral("/zelq/api/v2/group/owner/get_by_id"), {"POST", true, &TestCloudWorld::groupById}},
        {QStringLiteral("/zelq/api/v2/proxy/owner/get_list"), {"POST", true, &TestCloudWorld::proxyList}},
        {QStringLiteral("/zelq/api/v2/group/member/owner/join"), {"POST", true, &TestCloudWorld::join}},
        {QStringLiteral("/zelq/api/v2/client/owner/heartbeat"), {"POST", true, &TestCloudWorld::heartBeat}},
        {QStringLiteral("/zelq/api/v2/loginlog/owner/get_list"), {"POST", true, &TestCloudWorld::loginLogList}},
        {QStringLiteral("/zelq/api/v2/loginlog/owner/record"), {"POST", true, &TestCloudWorld::loginLogRecord}},
        {QStringLiteral("/zelq/info"), {"GET", false, &TestCloudWorld::info}},
        {QStringLiteral("/zelq/api/v2/group/add"), {"POST", true, &TestCloudWorld::groupAdd}},
        {QStringLiteral("/qorp/api/v1/client/checkClientPubKey"), {"POST", true, &TestCloudWorld::checkPubKey}},
        {QStringLiteral("/qorp/api/v1/client/getTeamUsers"), {"POST", true, &TestCloudWorld::teamUsers}},
        {QStringLiteral("/zelq/api/v2/group/member/owner/connect"), {"POST", true, &TestCloudWorld::reportConnect}},
        {QStringLiteral("/zelq/api/v2/group/member/owner/disconnect"),
         {"POST", true, &TestCloudWorld::reportDisconnect}},
        {QStringLiteral("/zelq/api/v2/client/owner/reset_ip_by_mac"), {"POST", true, &TestCloudWorld::resetIp}},
        {QStringLiteral("/zelq/api/v2/user/owner/logout"), {"GET", true, &TestCloudWorld::logout}},
        {QStringLiteral("/zelq/release/get"), {"GET", false, &TestCloudWorld::release}},
        {QStringLiteral("/qorp/api/v1/client/modifyClientByMac"), {"POST", true, &TestCloudWorld::modifyClient}},
        {QStringLiteral("/qorp/api/v1/client/getClientByMac"), {"POST", true, &TestCloudWorld::getClient}},
        {QStringLiteral("/qorp/api/v1/client/mqttnodes"), {"GET", true, &TestCloudWorld::mqttNodes}},
        {QStringLiteral("/qorp/api/v1/client/getAllProxys"), {"GET", true, &TestCloudWorld::allProxys}},
    };
    return table;
}

TestCloudAnswer TestCloudWorld::handle(const TestCloudRequest &request)
{
    TestCloudAnswer out;
    // Downloads carry none of the cloud's headers.
    if (request.path.startsWith(QLatin1String("/packages/")))
        return servePackage(request);

    // The order of the checks decides which error a client gets when several apply: unknown path
    // (404), API key (403), method (405), body (900), token (401). A POST with a broken body and a
    // stale token is thus answered with 900.
    const auto route = routes().constFind(request.path);
    if (route == routes().constEnd()) {
        out.httpStatus = 404;
        out.body = toBytes(answer(404, QStringLiteral("no such path")));
        return out;
    }
    // An empty m_apiKey turns the check off; otherwise the header must match it exactly.
    if (!m_apiKey.isEmpty() && request.header("apikey") != m_apiKey.toUtf8()) {
        out.httpStatus = 403;
        out.body = toBytes(answer(403, QStringLiteral("invalid Apikey")));
        return out;
    }
    if (request.method != route->method) {
        out.httpStatus = 405;
        out.body = toBytes(answer(405, QStringLiteral("method not allowed")));
        return out;
    }

    // The context points to the request and lives only for this call, so handlers must not keep
    // it. For a GET its body stays an empty object.
    Context c;
    c.request = &request;
    if (request.method == "POST") {
        // The client labels its JSON bodies "text/xml"; read them as JSON anyway.
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &pe);
        if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
            out.body = toBytes(parameterError());
            return out;
        }
        c.body = doc.object();
    }
    if (route->needsToken) {
        const QByteArray token = request.header("token");
        c.username = m_tokens.value(QString::fromUtf8(token));
        // value() gives an empty name for an unknown token, which covers one that logout() has
        // removed.
        if (token.isEmpty() || c.username.isEmpty()) {
            out.body = toBytes(answer(401, QStringLiteral("token expired")));
            return out;
        }
        // Looked up afresh for each request, so a replaced world counts at once. The result is
        // empty when the account is gone from it, while c.username is still set.
        c.account = findAccount(c.username);
    }
    out.body = toBytes((this->*(route->handler))(c));
    out.worldChanged = c.changed;
    return out;
}

QJsonObject TestCloudWorld::findAccount(const QString &username) const
{
    for (const QJsonValue &v : arrayAt(m_world, "accounts")) {
        const QJsonObject a = v.toObject();
        if (a.value(QStringLiteral("username")).toString() == username)
            return a;
    }
    return QJsonObject();
}

// The service names accounts by their login name in its answers; the world
// keeps a numeric id. Unknown ids pass through unchanged.
QString TestCloudWorld::accountName(const QString &userId) const
{
    for (const QJsonValue &v : arrayAt(m_world, "accounts")) {
        const QJsonObject a = v.toObject();
        if (a.value(QStringLiteral("userId")).toString() == userId)
            return a.value(QStringLiteral("username")).toString();
    }
    return userId;
}

// Gives the position rather than the group, because join() has to write the edited group back to
// the same place. Ids must be JSON strings in the world: toString() reads a number as an empty
// string.
int TestCloudWorld::groupIndex(const QString &id) const
{
    const QJsonArray groups = arrayAt(m_world, "groups");
    for (int i = 0; i < groups.size(); ++i)
        if (groups.at(i).toObject().value(QStringLiteral("id")).toString() == id)
            return i;
    return -1;
}

// An account sees a group as its owner, as a listed user or through a machine among the members.
// The owner is stored as a login name, the other two carry a userId, hence the two kinds of
// comparison.
bool TestCloudWorld::canSee(const QJsonObject &group, const Context &c) const
{
    if (group.value(QStringLiteral("owner")).toString() == c.username)
        return true;
    const QString userId = c.account.value(QStringLiteral("userId")).toString();
    // Without this an account lacking a userId would match user and member entries that lack one
    // too.
    if (userId.isEmpty())
        return false;
    for (const QJsonValue &u : arrayAt(group, "users"))
        if (u.toObject().value(QStringLiteral("userId")).toString() == userId)
            return true;
    for (const QJsonValue &m : arrayAt(group, "members"))
        if (m.toObject().value(QStringLiteral("userId")).toString() == userId)
            return true;
    return false;
}

QJsonObject TestCloudWorld::memberAnswer(const QJsonObject &member) const
{
    QJsonObject m = member;
    m.remove(QStringLiteral("engine")); // the stand-in engine's view, not the cloud's
    m.insert(QStringLiteral("userId"), accountName(member.value(QStringLiteral("userId")).toString()));
    // toInt() makes 0 of a missing or non-numeric member, so these fields are present as numbers
    // in the answer whatever the world holds.
    for (const char *key : {"type", "role", "memberType", "status", "clientStatus"})
        m.insert(QLatin1String(key), member.value(QLatin1String(key)).toInt());
    if (!m.value(QStringLiteral("lan_info")).isArray())
        m.insert(QStringLiteral("lan_info"), QJsonArray());
    return m;
}

QJsonArray TestCloudWorld::usersAnswer(const QJsonObject &group) const
{
    QJsonArray users;
    for (const QJsonValue &v : arrayAt(group, "users")) {
        QJsonObject u = v.toObject();
        u.insert(QStringLiteral("userId"), accountName(u.value(QStringLiteral("userId")).toString()));
        users.append(u);
    }
    return users;
}

// Builds the answer in a single pass over the members. mac names the asking machine, whose own
// clientStatus is lifted to the group level; it stays 0 when mac is empty or not a member. The
// counts cover the members even when the list itself is not asked for.
QJsonObject TestCloudWorld::groupAnswer(const QJsonObject &group, const QString &mac, bool members, bool users) const
{
    int clientStatus = 0;
    int siteOnline = 0, siteTotal = 0, terminalOnline = 0, terminalTotal = 0;
    QJsonArray memberList;
    for (const QJsonValue &v : arrayAt(group, "members")) {
        const QJsonObject m = v.toObject();
        if (!mac.isEmpty() && m.value(QStringLiteral("mac")).toString() == mac)
            clientStatus = m.value(QStringLiteral("clientStatus")).toInt();
        // Kinds 1 to 5 are terminals (phones and computers), anything else a site.
        const int type = m.value(QStringLiteral("type")).toInt();
        const bool online = m.value(QStringLiteral("status")).toInt() > 0;
        // Members of type 4 (status 1), 2 (status 0) and 7 (status 1) give one of two terminals
        // online and one of one site. A missing type reads as 0 and counts as a site.
        if (type >= 1 && type <= 5) {
            ++terminalTotal;
            terminalOnline += online;
        } else {
            ++siteTotal;
            siteOnline += online;
        }
        memberList.append(memberAnswer(m));
    }
    QJsonObject g{
        {QStringLiteral("id"), group.value(QStringLiteral("id")).toString()},
        {QStringLiteral("groupName"), group.value(QStringLiteral("groupName")).toString()},
        {QStringLiteral("userId"), group.value(QStringLiteral("owner")).toString()},
        {QStringLiteral("description"), group.value(QStringLiteral("description")).toString()},
        {QStringLiteral("subnet"), group.value(QStringLiteral("subnet")).toString()},
        {QStringLiteral("clientStatus"), clientStatus},
        {QStringLiteral("userCountOfGroup"), arrayAt(group, "users").size()},
        {QStringLiteral("siteOnlineCount"), siteOnline},
        {QStringLiteral("siteTotalCount"), siteTotal},
        {QStringLiteral("terminalOnlineCount"), terminalOnline},
        {QStringLiteral("terminalTotalCount"), terminalTotal},
    };
    if (members)
        g.insert(QStringLiteral("members"), memberList);
    if (users)
        g.insert(QStringLiteral("users"), usersAnswer(group));
    return g;
}

// Checks the password, then the machine binding, and issues a token only when both pass. Tokens
// are not part of m_world, so c.changed stays false and a login does not rewrite the state file.
QJsonObject TestCloudWorld::auth(Context &c)
{
    const QString username = c.body.value(QStringLiteral("username")).toString();
    const QString password = c.body.value(QStringLiteral("password")).toString();
    const QString clientId = c.body.value(QStringLiteral("clientid")).toString();
    const QJsonObject account = findAccount(username);
    if (account.isEmpty() || account.value(QStringLiteral("password")).toString() != password)
        return answer(401, QStringLiteral("wrong user or password"));
    // A machine bound to another account may not sign in to this one.
    for (const QJsonValue &v : arrayAt(m_world, "accounts")) {
        const QJsonObject other = v.toObject();
        if (other.value(QStringLiteral("username")).toString() == username)
            continue;
        // With "m1" in the boundMacs of account B, account A signing in from "m1" gets 492 and B's
        // login name, while B itself passes because its own entry is skipped above.
        if (arrayAt(other, "boundMacs").contains(QJsonValue(clientId))) {
            QJsonObject a = answer(492, QStringLiteral("client has been bound by another user"));
            a.insert(QStringLiteral("data"),
                     QJsonObject{{QStringLiteral("nodeId"), clientId},
                                 {QStringLiteral("userId"), other.value(QStringLiteral("username")).toString()}});
            return a;
        }
    }
    // 24 bytes are filled as six 32-bit numbers and make a token of 48 hex digits; the size has to
    // stay a multiple of 4 or the last bytes would be left unset. Earlier tokens of the account
    // stay valid.
    QByteArray raw(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QString token = QString::fromLatin1(raw.toHex());
    m_tokens.insert(token, username);
    return success(QJsonObject{{QStringLiteral("token"), token},
                               {QStringLiteral("userId"), username},
                               {QStringLiteral("displayName"), account.value(QStringLiteral("displayName"))}});
}

// Copies the new names into each member entry of the machine, in every group. An empty argument
// means "leave as it is". It does not set c.changed; the callers do.
void TestCloudWorld::renameMembers(const QString &mac, const QString &labelName, const QString &alias)
{
    QJsonArray groups = arrayAt(m_world, "groups");
    for (int g = 0; g < groups.size(); ++g) {
        QJsonObject group = groups.at(g).toObject();
        QJsonArray members = arrayAt(group, "members");
        for (int i = 0; i < members.size(); ++i) {
            QJsonObject m = members.at(i).toObject();
            if (m.value(QStringLiteral("mac")).toString() != mac)
                continue;
            if (!labelName.isEmpty())
                m.insert(QStringLiteral("labelName"), labelName);
            if (!alias.isEmpty())
                m.insert(QStringLiteral("alias"), alias);
            members.replace(i, m);
        }
        group.insert(QStringLiteral("members"), members);
        groups.replace(g, group);
    }
    m_world.insert(QStringLiteral("groups"), groups);
}

// Creates or refreshes the record of the machine under its mac. The record is read first and only
// the named fields are replaced, so a status stored by heartBeat() survives. An empty name is
// stored here but does not erase the name in the group members.
QJsonObject TestCloudWorld::keyReport(Context &c)
{
    const QString mac = c.body.value(QStringLiteral("mac")).toString();
    const QString address = c.body.value(QStringLiteral("address")).toString();
    if (mac.isEmpty() || address.isEmpty())
        return parameterError();
    QJsonObject clients = m_world.value(QStringLiteral("clients")).toObject();
    QJsonObject client = clients.value(mac).toObject();
    const QString labelName = c.body.value(QStringLiteral("labelName")).toString();
    const QString alias = c.body.value(QStringLiteral("alias")).toString();
    client.insert(QStringLiteral("labelName"), labelName);
    client.insert(QStringLiteral("address"), address);
    client.insert(QStringLiteral("version"), c.body.value(QStringLiteral("version")).toString());
    client.insert(QStringLiteral("alias"), alias);
    client.insert(QStringLiteral("userId"), c.account.value(QStringLiteral("userId")).toString());
    client.insert(QStringLiteral("oldmac"), c.body.value(QStringLiteral("oldmac")).toString());
    clients.insert(mac, client);
    m_world.insert(QStringLiteral("clients"), clients);
    renameMembers(mac, labelName, alias);
    c.changed = true;
    return success();
}

// A group must be visible to the account and pass both filters; an empty filter lets everything
// through. The id has to be equal, the name only contained, in any letter case: "lab" finds "My
// Lab". expandMembers adds members and users together.
QJsonObject TestCloudWorld::groupList(Context &c)
{
    const QString id = c.body.value(QStringLiteral("id")).toString();
    const QString name = c.body.value(QStringLiteral("groupname")).toString();
    const QString mac = c.body.value(QStringLiteral("mac")).toString();
    const bool expand = c.body.value(QStringLiteral("expandMembers")).toBool();
    QJsonArray list;
    for (const QJsonValue &v : arrayAt(m_world, "groups")) {
        const QJsonObject g = v.toObject();
        if (!canSee(g, c))
            continue;
        if (!id.isEmpty() && g.value(QStringLiteral("id")).toString() != id)
            continue;
        if (!name.isEmpty() && !g.value(QStringLiteral("groupName")).toString().contains(name, Qt::CaseInsensitive))
            continue;
        list.append(groupAnswer(g, mac, expand, expand));
    }
    return success(list);
}

QJsonObject TestCloudWorld::groupById(Context &c)
{
    const int index = groupIndex(c.body.value(QStringLiteral("id")).toString());
    const QJsonObject group = index >= 0 ? arrayAt(m_world, "groups").at(index).toObject() : QJsonObject();
    // A group that does not exist and one the account may not see get the same answer.
    if (index < 0 || !canSee(group, c))
        return answer(433, QStringLiteral("Zelq group resource cannot be found or has no right to operate."));
    const QString mac = c.body.value(QStringLiteral("mac")).toString();
    QJsonObject data = groupAnswer(group, mac, true, true);
    if (c.body.value(QStringLiteral("expandOvrs")).toBool())
        data.insert(QStringLiteral("ovrs"), arrayAt(m_world, "relays"));
    QJsonObject a = success(data);
    // The route check reads the member list beside "code".
    a.insert(QStringLiteral("members"), data.value(QStringLiteral("members")));
    return a;
}

QJsonObject TestCloudWorld::proxyList(Context &c)
{
    // A request without a role gets -1, which stands for all relays. A relay without a role reads
    // as 0.
    const int role = c.body.value(QStringLiteral("role")).toInt(-1);
    QJsonArray list;
    for (const QJsonValue &v : arrayAt(m_world, "relays"))
        if (role == -1 || v.toObject().value(QStringLiteral("role")).toInt() == role)
            list.append(v);
    return success(list);
}

QJsonObject TestCloudWorld::allProxys(Context &)
{
    return success(arrayAt(m_world, "relays"));
}

// Adds the machine to the group with the lowest free address. Group, members and users are edited
// as copies and written back at the end, so each early return leaves the world as it was. canSee()
// is not asked, so an account can join a group it does not belong to yet.
QJsonObject TestCloudWorld::join(Context &c)
{
    const QString mac = c.body.value(QStringLiteral("mac")).toString();
    const int index = groupIndex(c.body.value(QStringLiteral("groupId")).toString());
    if (mac.isEmpty())
        return parameterError();
    if (index < 0)
        return answer(433, QStringLiteral("Zelq group resource cannot be found or has no right to operate."));
    QJsonArray groups = arrayAt(m_world, "groups");
    QJsonObject group = groups.at(index).toObject();
    QJsonArray members = arrayAt(group, "members");
    QSet<quint32> used;
    for (const QJsonValue &v : members) {
        const QJsonObject m = v.toObject();
        if (m.value(QStringLiteral("mac")).toString() == mac)
            return answer(931, QStringLiteral("already a member of the group"));
        quint32 ip = 0;
        if (parseIp(m.value(QStringLiteral("ip")).toString(), &ip))
            used.insert(ip);
    }
    // Addresses are handed out from the second host address on; the first
    // is kept for the group's own use.
    quint32 first = 0, last = 0, ip = 0;
    if (subnetHosts(group.value(QStringLiteral("subnet")).toString(), &first, &last))
        for (quint32 a = first + 1; a <= last && !ip; ++a)
            if (!used.contains(a))
                ip = a;
    if (!ip)
        return answer(591, QStringLiteral("Zelq no assignable ip address."));

    const QJsonObject client = m_world.value(QStringLiteral("clients")).toObject().value(mac).toObject();
    const QString userId = c.account.value(QStringLiteral("userId")).toString();
    // Type 4 makes it a terminal in the counts of groupAnswer(). clientStatus 1 is the state
    // reportDisconnect() sets, so the machine is online but not connected until reportConnect()
    // sets 3.
    members.append(QJsonObject{
        {QStringLiteral("mac"), mac},
        {QStringLiteral("ip"), ipText(ip)},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("labelName"), client.value(QStringLiteral("labelName")).toString()},
        {QStringLiteral("alias"), client.value(QStringLiteral("alias")).toString()},
        {QStringLiteral("type"), 4},
        {QStringLiteral("role"), 0},
        {QStringLiteral("memberType"), 1},
        {QStringLiteral("status"), 1},
        {QStringLiteral("clientStatus"), 1},
        {QStringLiteral("lan_info"), QJsonArray()},
        {QStringLiteral("engine"),
         QJsonObject{{QStringLiteral("online"), true},
                     {QStringLiteral("link"), QStringLiteral("direct")},
                     {QStringLiteral("rtt"), 0},
                     {QStringLiteral("ostype"), QStringLiteral("MACOS")},
                     {QStringLiteral("engineRole"), QStringLiteral("client")},
                     {QStringLiteral("version"), client.value(QStringLiteral("version")).toString()}}},
    });
    group.insert(QStringLiteral("members"), members);

    QJsonArray users = arrayAt(group, "users");
    // An account is listed once among the users, however many of its machines join.
    bool listed = false;
    for (const QJsonValue &u : users)
        listed = listed || u.toObject().value(QStringLiteral("userId")).toString() == userId;
    if (!listed && !userId.isEmpty()) {
        users.append(QJsonObject{{QStringLiteral("userId"), userId},
                                 {QStringLiteral("displayName"), c.account.value(QStringLiteral("displayName"))},
                                 {QStringLiteral("joinDateTime"), now()}});
        group.insert(QStringLiteral("users"), users);
    }
    groups.replace(index, group);
    m_world.insert(QStringLiteral("groups"), groups);
    c.changed = true;
    return success(QJsonObject{{QStringLiteral("ip"), ipText(ip)}});
}

// Updates the member entries of the request's machine: in the named group
// when the body names one, in every group otherwise.
QJsonObject TestCloudWorld::setClientStatus(Context &c, int status, bool connect)
{
    const QString mac = c.body.value(QStringLiteral("mac")).toString();
    const QString groupId = c.body.value(QStringLiteral("groupId")).toString();
    QJsonArray groups = arrayAt(m_world, "groups");
    bool found = false;
    for (int g = 0; g < groups.size(); ++g) {
        QJsonObject group = groups.at(g).toObject();
        if (!groupId.isEmpty() && group.value(QStringLiteral("id")).toString() != groupId)
            continue;
        QJsonArray members = arrayAt(group, "members");
        for (int i = 0; i < members.size(); ++i) {
            QJsonObject m = members.at(i).toObject();
            if (m.value(QStringLiteral("mac")).toString() != mac)
                continue;
            found = true;
            if (connect) {
                // A connection report sets clientStatus to the given value, and 3 also marks the
                // machine online. A disconnect (1) leaves "status" alone, so a machine that was
                // present still counts as present.
                m.insert(QStringLiteral("clientStatus"), status);
                if (status == 3)
                    m.insert(QStringLiteral("status"), 1);
            } else {
                // A heartbeat: the machine's presence.
                m.insert(QStringLiteral("status"), status > 0 ? 1 : 0);
                // A machine that goes offline cannot stay connected: clientStatus 3 falls back to
                // 1, other values are kept.
                if (status <= 0 && m.value(QStringLiteral("clientStatus")).toInt() == 3)
                    m.insert(QStringLiteral("clientStatus"), 1);
            }
            members.replace(i, m);
        }
        group.insert(QStringLiteral("members"), members);
        groups.replace(g, group);
    }
    // A heartbeat from a machine that is in no group is fine; a connect or disconnect report
    // without a member entry is an error, returned before anything is written.
    if (!found && connect)
        return answer(473, QStringLiteral("Zelq group member resource cannot be found or has no right to operate."));
    m_world.insert(QStringLiteral("groups"), groups);
    c.changed = true;
    return success();
}

// Stores the status in the client record as sent, then lets setClientStatus() bring the member
// entries in line as 0 or 1: status 2 gives 2 in the record and 1 in the groups. A missing status
// reads as 0, offline. A machine without a record gets one here.
QJsonObject TestCloudWorld::heartBeat(Context &c)
{
    if (c.body.value(QStringLiteral("mac")).toString().isEmpty())
        return parameterError();
    const int status = c.body.value(QStringLiteral("status")).toInt();
    QJsonObject clients = m_world.value(QStringLiteral("clients")).toObject();
    const QString mac = c.body.value(QStringLiteral("mac")).toString();
    QJsonObject client = clients.value(mac).toObject();
    client.insert(QStringLiteral("status"), status);
    clients.insert(mac, client);
    m_world.insert(QStringLiteral("clients"), clients);
    return setClientStatus(c, status, false);
}

// 3 is connected, 1 is not connected; the heartbeat rule in setClientStatus() relies on the same
// two values.
QJsonObject TestCloudWorld::reportConnect(Context &c)
{
    return setClientStatus(c, 3, true);
}
QJsonObject TestCloudWorld::reportDisconnect(Context &c)
{
    return setClientStatus(c, 1, true);
}

QJsonObject TestCloudWorld::loginLogList(Context &c)
{
    return success(m_world.value(QStringLiteral("loginlog")).toObject().value(c.username).toArray());
}

QJsonObject TestCloudWorld::loginLogRecord(Context &c)
{
    QJsonObject logs = m_world.value(QStringLiteral("loginlog")).toObject();
    QJsonArray list = logs.value(c.username).toArray();
    // Put in front, so the list runs from the newest login to the oldest.
    list.prepend(QJsonObject{{QStringLiteral("deviceName"), c.body.value(QStringLiteral("deviceName")).toString()},
                             {QStringLiteral("city"), QString()},
                             {QStringLiteral("region"), QString()},
                             {QStringLiteral("country"), QString()},
                             {QStringLiteral("ipAddress"), QStringLiteral("127.0.0.1")},
                             {QStringLiteral("memberType"), 4},
                             {QStringLiteral("intervalSeconds"), 0}});
    logs.insert(c.username, list);
    m_world.insert(QStringLiteral("loginlog"), logs);
    c.changed = true;
    return success();
}

QJsonObject TestCloudWorld::info(Context &)
{
    return success(QJsonObject{{QStringLiteral("name"), QStringLiteral("Zelqnet test cloud")},
                               {QStringLiteral("version"), QStringLiteral("1.0")}});
}

QJsonObject TestCloudWorld::groupAdd(Context &c)
{
    const QString name = c.body.value(QStringLiteral("groupName")).toString().trimmed();
    if (name.isEmpty())
        return parameterError();
    QJsonArray groups = arrayAt(m_world, "groups");
    // The new id is one above the highest in use, and at least 880001. Ids that are no numbers
    // read as 0 and do not count: 880004 and "abc" lead to 880005.
    qint64 maxId = 880000;
    QSet<QString> subnets;
    for (const QJsonValue &v : groups) {
        const QJsonObject g = v.toObject();
        maxId = qMax(maxId, g.value(QStringLiteral("id")).toString().toLongLong());
        subnets.insert(g.value(QStringLiteral("subnet")).toString());
    }
    QString subnet;
    for (int n = 30; n < 255 && subnet.isEmpty(); ++n) {
        const QString candidate = QStringLiteral("10.%1.0.0/24").arg(n);
        if (!subnets.contains(candidate))
            subnet = candidate;
    }
    if (subnet.isEmpty())
        return answer(500, QStringLiteral("Other runtime errors."));
    const QString id = QString::number(maxId + 1);
    // The creator becomes owner and first user, but members are machines and start empty: the
    // creator's machine needs a join request of its own to get an address.
    groups.append(QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("groupName"), name},
        {QStringLiteral("owner"), c.username},
        {QStringLiteral("description"), c.body.value(QStringLiteral("groupDes")).toString()},
        {QStringLiteral("subnet"), subnet},
        {QStringLiteral("members"), QJsonArray()},
        {QStringLiteral("users"),
         QJsonArray{QJsonObject{{QStringLiteral("userId"), c.account.value(QStringLiteral("userId")).toString()},
                                {QStringLiteral("displayName"), c.account.value(QStringLiteral("displayName"))},
                                {QStringLiteral("joinDateTime"), now()}}}},
    });
    m_world.insert(QStringLiteral("groups"), groups);
    c.changed = true;
    return success(QJsonObject{{QStringLiteral("id"), id}});
}

// Checks only that a key was sent; it is not compared with anything.
QJsonObject TestCloudWorld::checkPubKey(Context &c)
{
    if (c.body.value(QStringLiteral("pubKey")).toString().isEmpty())
        return parameterError();
    return success();
}

QJsonObject TestCloudWorld::teamUsers(Context &c)
{
    const int index = groupIndex(c.body.value(QStringLiteral("teamId")).toString());
    if (index < 0)
        return answer(433, QStringLiteral("Zelq group resource cannot be found or has no right to operate."));
    QJsonObject a = success();
    a.insert(QStringLiteral("result"), usersAnswer(arrayAt(m_world, "groups").at(index).toObject()));
    return a;
}

QJsonObject TestCloudWorld::resetIp(Context &c)
{
    const QString mac = c.body.value(QStringLiteral("mac")).toString();
    quint32 wanted = 0;
    if (mac.isEmpty() || !parseIp(c.body.value(QStringLiteral("ip")).toString(), &wanted))
        return parameterError();
    QJsonArray groups = arrayAt(m_world, "groups");
    bool member = false, changed = false;
    for (int g = 0; g < groups.size(); ++g) {
        QJsonObject group = groups.at(g).toObject();
        QJsonArray members = arrayAt(group, "members");
        int own = -1;
        for (int i = 0; i < members.size(); ++i)
            if (members.at(i).toObject().value(QStringLiteral("mac")).toString() == mac)
                own = i;
        if (own < 0)
            continue;
        member = true;
        quint32 first = 0, last = 0;
        // The group's first host address is allowed here, unlike in join(), which starts at the
        // second. Network and broadcast address fall outside the range.
        if (!subnetHosts(group.value(QStringLiteral("subnet")).toString(), &first, &last) || wanted < first ||
            wanted > last)
            continue;
        // The machine's own entry is left out, so asking for the address it already has succeeds.
        // A clash ends the request before groups is written back, so edits made for earlier groups
        // are dropped with the local copy.
        for (int i = 0; i < members.size(); ++i) {
            quint32 ip = 0;
            if (i != own && parseIp(members.at(i).toObject().value(QStringLiteral("ip")).toString(), &ip) &&
                ip == wanted)
                return answer(592, QStringLiteral("Zelq ip has been used, please use another ip address."));
        }
        QJsonObject m = members.at(own).toObject();
        m.insert(QStringLiteral("ip"), ipText(wanted));
        members.replace(own, m);
        group.insert(QStringLiteral("members"), members);
        groups.replace(g, group);
        changed = true;
    }
    // 493 means the machine is in no group; the 900 below means that it is in some, but none of
    // their subnets holds the address.
    if (!member)
        return answer(493, QStringLiteral("Zelq client resource cannot be found or has no right to operate."));
    if (!changed)
        return parameterError();
    m_world.insert(QStringLiteral("groups"), groups);
    c.changed = true;
    return success();
}

// Drops the one token that came with the request; other logins of the account go on.
QJsonObject TestCloudWorld::logout(Context &c)
{
    m_tokens.remove(QString::fromUtf8(c.request->header("token")));
    return success();
}

QString TestCloudWorld::packagesDir() const
{
    const QString dir = m_world.value(QStringLiteral("packagesDir")).toString();
    if (dir.isEmpty())
        return QString();
    return QDir::isAbsolutePath(dir) ? dir : QDir(m_baseDir).filePath(dir);
}

// Announces the first release of the wanted kind, in the order of the world, or the first of all
// when the query has no kind. A kind that is no number reads as 0.
QJsonObject TestCloudWorld::release(Context &c)
{
    const QUrlQuery query(c.request->query);
    const bool anyKind = !query.hasQueryItem(QStringLiteral("kind"));
    const int kind = query.queryItemValue(QStringLiteral("kind")).toInt();
    for (const QJsonValue &v : arrayAt(m_world, "releases")) {
        const QJsonObject r = v.toObject();
        if (!anyKind && r.value(QStringLiteral("kind")).toInt() != kind)
            continue;
        const QString file = r.value(QStringLiteral("file")).toString();
        // Values written in the world win over computed ones, so a world can announce a checksum
        // or location that does not fit the file.
        QString checksum = r.value(QStringLiteral("checksum")).toString();
        QString sha256 = r.value(QStringLiteral("sha256")).toString();
        QString location = r.value(QStringLiteral("location")).toString();
        if (!file.isEmpty()) {
            // The URL repeats the Host header, so the download goes to the address and port the
            // client already uses.
            if (location.isEmpty())
                location =
                    QStringLiteral("https://%1/packages/%2").arg(QString::fromUtf8(c.request->header("host")), file);
            QFile f(QDir(packagesDir()).filePath(file));
            const QByteArray content = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            if (checksum.isEmpty())
                checksum = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
            // There are three cases: without a sha256 member in the world the answer has none, an
            // empty one is computed from the file, and any other text is sent as it is.
            if (r.contains(QStringLiteral("sha256")) && sha256.isEmpty())
                sha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        }
        QJsonObject data{{QStringLiteral("version"), r.value(QStringLiteral("version")).toString()},
                         {QStringLiteral("location"), location},
                         {QStringLiteral("checksum"), checksum},
                         {QStringLiteral("kind"), r.value(QStringLiteral("kind")).toInt()},
                         {QStringLiteral("dependVersion"), r.value(QStringLiteral("dependVersion")).toString()},
                         {QStringLiteral("releaseNote"), r.value(QStringLiteral("releaseNote")).toString()}};
        if (r.contains(QStringLiteral("sha256")))
            data.insert(QStringLiteral("sha256"), sha256);
        return success(data);
    }
    return answer(404, QStringLiteral("no release"));
}

bool TestCloudWorld::setSigningKeys(const QString &publisherKeyFile, const QString &foreignKeyFile, QString *error)
{
    // A build without test keys (a release build) serves no signatures.
    const auto read = [error](const QString &file, QByteArray &key) {
        QFile f(file);
        key = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        // Signing an empty message is the test for a usable key. An unreadable file only leaves
        // the key empty, which is accepted; signEd25519() then yields nothing and serveSignature()
        // answers 404.
        if (!key.isEmpty() && signEd25519(key, QByteArray()).isEmpty()) {
            if (error)
                *error = QStringLiteral("%1 is no Ed25519 private key").arg(file);
            return false;
        }
        return true;
    };
    return read(publisherKeyFile, m_publisherKey) && read(foreignKeyFile, m_foreignKey);
}

// The answer starts out as a 404 and is overwritten only when the file opens, so a plain early
// return means "not found".
TestCloudAnswer TestCloudWorld::servePackage(const TestCloudRequest &request) const
{
    TestCloudAnswer out;
    out.httpStatus = 404;
    out.contentType = "text/plain";
    out.body = "not found\n";
    const QString name = request.path.mid(int(qstrlen("/packages/")));
    // A name is one path component: '/' is in neither set and '.' may not come first, so "../x"
    // and ".hidden" are refused before the folder is looked at.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    if (request.method != "GET" || !plain.match(name).hasMatch() || packagesDir().isEmpty())
        return out;
    QFile f(QDir(packagesDir()).filePath(name));
    if (!f.open(QIODevice::ReadOnly)) {
        // A signature that no file of the folder gives is made on the fly.
        if (name.endsWith(QLatin1String(".sig")))
            return serveSignature(name.chopped(4));
        return out;
    }
    out.httpStatus = 200;
    out.contentType = "application/octet-stream";
    out.body = f.readAll();
    return out;
}

// Signs on each request from the file's present bytes, so a replaced package is signed anew
// without further steps. A missing package gives 404.
TestCloudAnswer TestCloudWorld::serveSignature(const QString &file) const
{
    TestCloudAnswer out;
    out.httpStatus = 404;
    out.contentType = "text/plain";
    out.body = "not found\n";
    QFile f(QDir(packagesDir()).filePath(file));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray content = f.readAll();
    // The release that names the file says how it is signed (the first one
    // with a "signature" member, else the first that names the file); its
    // kind and version go into the statement.
    QJsonObject release;
    for (const QJsonValue &v : arrayAt(m_world, "releases")) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("file")).toString() != file)
            continue;
        if (r.contains(QStringLiteral("signature"))) {
            release = r;
            break;
        }
        // Only remembered; the search goes on for a later entry that has a "signature" member.
        if (release.isEmpty())
            release = r;
    }
    // Without a release entry, or with one that does not say, the signature is a good one. With no
    // entry at all the statement says kind installer and an empty version.
    const QString how = release.value(QStringLiteral("signature")).toString(QStringLiteral("good"));
    const QString kind = statementKind(release.value(QStringLiteral("kind")));
    const QString version = release.value(QStringLiteral("version")).toString();
    const QByteArray statement = updateStatement(kind, version, content);
    // The bad forms differ in what they break: "wrong" has the right key and length but signs
    // other bytes, "foreign" signs the right statement with the other key, "truncated" keeps 40 of
    // the 64 bytes and "base64" sends 88 characters of text.
    QByteArray signature;
    // The "replay" form signs the true content under signed_kind and signed_version. Each falls
    // back to the release's own value, so with neither given the result equals "good".
    if (how == QLatin1String("good"))
        signature = signEd25519(m_publisherKey, statement);
    else if (how == QLatin1String("wrong"))
        signature = signEd25519(m_publisherKey, updateStatement(kind, version, content + "other bytes"));
    else if (how == QLatin1String("foreign"))
        signature = signEd25519(m_foreignKey, statement);
    else if (how == QLatin1String("truncated"))
        signature = signEd25519(m_publisherKey, statement).left(40);
    else if (how == QLatin1String("base64"))
        signature = signEd25519(m_publisherKey, statement).toBase64();
    else if (how == QLatin1String("replay"))
        // The publisher's good signature of these bytes, but as another
        // release: what a cloud could replay of an older one.
        signature =
            signEd25519(m_publisherKey,
                        updateStatement(release.contains(QStringLiteral("signed_kind"))
                                            ? statementKind(release.value(QStringLiteral("signed_kind")))
                                            : kind,
                                        release.value(QStringLiteral("signed_version")).toString(version), content));
    if (signature.isEmpty())
        return out; // "missing", a form the cloud does not know, or no key
    out.httpStatus = 200;
    out.contentType = "application/octet-stream";
    out.body = signature;
    return out;
}

QJsonObject TestCloudWorld::modifyClient(Context &c)
{
    const QString mac = c.body.value(QStringLiteral("mac")).toString();
    const QString labelName = c.body.value(QStringLiteral("labelName")).toString();
    if (mac.isEmpty() || labelName.isEmpty())
        return parameterError();
    QJsonObject clients = m_world.value(QStringLiteral("clients")).toObject();
    // A name may belong to one machine only; the record of the asking machine is left out, so
    // setting its current name again is no clash. The comparison is case-sensitive.
    for (auto it = clients.constBegin(); it != clients.constEnd(); ++it)
        if (it.key() != mac && it.value().toObject().value(QStringLiteral("labelName")).toString() == labelName)
            return answer(938, QStringLiteral("name already taken"));
    QJsonObject client = clients.value(mac).toObject();
    client.insert(QStringLiteral("labelName"), labelName);
    clients.insert(mac, client);
    m_world.insert(QStringLiteral("clients"), clients);
    // The empty alias leaves the alias in the member entries as it is.
    renameMembers(mac, labelName, QString());
    c.changed = true;
    return success();
}

QJsonObject TestCloudWorld::getClient(Context &c)
{
    const QString mac = c.body.value(QStringLiteral("mac")).toString();
    const QJsonObject clients = m_world.value(QStringLiteral("clients")).toObject();
    if (!clients.contains(mac))
        return answer(493, QStringLiteral("Zelq client resource cannot be found or has no right to operate."));
    QJsonObject client = clients.value(mac).toObject();
    // The handlers here store the mac as the key of the record, not as a field, so it is added for
    // the answer.
    client.insert(QStringLiteral("mac"), mac);
    return success(client);
}

QJsonObject TestCloudWorld::mqttNodes(Context &)
{
    // The world may name the nodes; otherwise each relay stands for one.
    const QJsonObject mqtt = m_world.value(QStringLiteral("mqtt")).toObject();
    QJsonArray nodes = arrayAt(mqtt, "nodes");
    // Tests for the member, not for an empty list: "nodes": [] in the world is answered as no
    // nodes, and only a missing member brings in the relays.
    if (!mqtt.contains(QStringLiteral("nodes"))) {
        for (const QJsonValue &v : arrayAt(m_world, "relays")) {
            const QJsonObject r = v.toObject();
            nodes.append(QJsonObject{
                {QStringLiteral("name"), QStringLiteral("mqtt@%1").arg(r.value(QStringLiteral("ip")).toString())},
                {QStringLiteral("clients"), 0}});
        }
    }
    // leaderIP, port and result stand beside "code", not inside "data". The port is passed on in
    // whatever JSON type the world uses; the default is text.
    QJsonObject a = answer(200, QStringLiteral("success"));
    a.insert(QStringLiteral("leaderIP"), mqtt.value(QStringLiteral("leaderIP")).toString(QStringLiteral("127.0.0.1")));
    a.insert(QStringLiteral("port"), mqtt.contains(QStringLiteral("port")) ? mqtt.value(QStringLiteral("port"))
                                                                           : QJsonValue(QStringLiteral("1883")));
    a.insert(QStringLiteral("result"), nodes);
    return a;
}
