/*
 * Sends the client's requests to the cloud service over HTTPS, in two ways. The fire-and-forget
 * requests build a body with OrderedJson where they need one, emit a signal that the HTTP client's
 * slot receives together with a tag naming the request, and return 0 at once; their answers are
 * not handled here. The lookups wait for the answer instead and return its code, or -1 when there
 * is no usable one. Both take the host from seedServer, and the account and client id they send
 * are those stored by setLogin, so that call comes first. A session counter lets a delayed key
 * report notice that its sign-in has ended.
 */
#include "cloud/cloudapi.h"

#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "engine/zelqcontrol.h"

#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Timeout handed to the HTTP client with the requests that wait for their answer; the
// signal-driven ones pass none.
const int kLookupTimeout = 60000;

// The paths start with a slash because address() joins them to the host without adding one.
const char kPathGroupList[] = "/zelq/api/v2/group/owner/get_list";
const char kPathGroupById[] = "/zelq/api/v2/group/owner/get_by_id";
const char kPathJoin[] = "/zelq/api/v2/group/member/owner/join";
const char kPathKeyReport[] = "/zelq/api/v2/client/keyreport";
const char kPathHeartBeat[] = "/zelq/api/v2/client/owner/heartbeat";
const char kPathLoginLogList[] = "/zelq/api/v2/loginlog/owner/get_list";
const char kPathLoginLogRecord[] = "/zelq/api/v2/loginlog/owner/record";
const char kPathProxyList[] = "/zelq/api/v2/proxy/owner/get_list";
const char kPathInfo[] = "/zelq/info";
const char kPathGroupAdd[] = "/zelq/api/v2/group/add";
const char kPathCheckPubKey[] = "/qorp/api/v1/client/checkClientPubKey";
const char kPathTeamUsers[] = "/qorp/api/v1/client/getTeamUsers";
const char kPathLogin[] = "/zelq/auth/client/login";
const char kPathConnect[] = "/zelq/api/v2/group/member/owner/connect";
const char kPathDisconnect[] = "/zelq/api/v2/group/member/owner/disconnect";
const char kPathResetIp[] = "/zelq/api/v2/client/owner/reset_ip_by_mac";
const char kPathLogout[] = "/zelq/api/v2/user/owner/logout";
// This path already carries a query, so further parameters are appended with "&", not "?".
const char kPathRelease[] = "/zelq/release/get?type=4";
const char kPathModifyClient[] = "/qorp/api/v1/client/modifyClientByMac";
const char kPathGetClient[] = "/qorp/api/v1/client/getClientByMac";
const char kPathMqttNodes[] = "/qorp/api/v1/client/mqttnodes";
const char kPathAllProxys[] = "/qorp/api/v1/client/getAllProxys";

// The controller is looked up anew on each call and not kept, because it can be null; callers test
// the result before using it.
ZelqControl *engine()
{
    return Singleton<ZelqControl>::msSingleton;
}

// An empty text, broken JSON and valid JSON that is not an object (such as a list) all give an
// empty object with isObject false. The flag is what tells these apart from a genuine "{}".
QJsonObject parseObject(const QString &text, bool *isObject)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    *isObject = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// Accepts a value sent either as text or as a number: "8883" and 8883 both give "8883". Any other
// kind, a missing member included, goes through toInt() and gives "0".
QString jsonText(const QJsonValue &v)
{
    return v.isString() ? v.toString() : QString::number(v.toInt());
}
} // namespace

// ---------------------------------------------------------------------------

OrderedJson &OrderedJson::text(const char *name, const QString &value)
{
    // Members are stored as finished JSON text, name and value already quoted, so the two writers
    // only join them. They keep the order of the calls, and a name added twice is written twice.
    m_members.append({quote(QString::fromUtf8(name)), quote(value)});
    return *this;
}

OrderedJson &OrderedJson::number(const char *name, qint64 value)
{
    // The digits go in without quotes, which makes the value a JSON number; the 64-bit type keeps
    // large values exact.
    m_members.append({quote(QString::fromUtf8(name)), QByteArray::number(value)});
    return *this;
}

OrderedJson &OrderedJson::boolean(const char *name, bool value)
{
    m_members.append({quote(QString::fromUtf8(name)), value ? QByteArray("true") : QByteArray("false")});
    return *this;
}

// Writes the form used for request bodies, without white space: text("a", "x") followed by
// number("b", 1) gives {"a":"x","b":1}. With no members the result is {}.
QByteArray OrderedJson::compact() const
{
    QByteArray out = "{";
    for (int i = 0; i < m_members.size(); ++i) {
        if (i)
            out += ',';
        out += m_members.at(i).first + ':' + m_members.at(i).second;
    }
    return out + '}';
}

// Writes the form used for user_info.conf: one member to a line, indented by four spaces, with a
// comma after all but the last and a newline at the end.
QByteArray OrderedJson::indented() const
{
    QByteArray out = "{\n";
    for (int i = 0; i < m_members.size(); ++i) {
        out += "    " + m_members.at(i).first + ": " + m_members.at(i).second;
        out += i + 1 < m_members.size() ? ",\n" : "\n";
    }
    return out + "}\n";
}

// Turns a string into a JSON string literal in UTF-8, quotes included. Characters with a short
// escape are handled by the switch, whose "continue" moves on to the next character; the rest fall
// through to the surrogate and control character checks below it.
QByteArray OrderedJson::quote(const QString &value)
{
    QString out;
    // Room for the two quotes and the unescaped text; escapes make the string grow beyond this,
    // which QString handles itself.
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (int i = 0; i < value.size(); ++i) {
        const QChar ch = value.at(i);
        const ushort u = ch.unicode();
        switch (u) {
        case '"':
            out += QLatin1String("\\\"");
            continue;
        case '\\':
            out += QLatin1String("\\\\");
            continue;
        case '\b':
            out += QLatin1String("\\b");
            continue;
        case '\f':
            out += QLatin1String("\\f");
            continue;
        case '\n':
            out += QLatin1String("\\n");
            continue;
        case '\r':
            out += QLatin1String("\\r");
            continue;
        case '\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        // A complete surrogate pair is one character outside the 16-bit range and is copied whole.
        // The ++i consumes the second half, which would otherwise be seen alone in the next round
        // and escaped. This test has to precede the one for lone halves.
        if (ch.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            out += ch;
            out += value.at(++i);
            continue;
        }
        if (u < 0x20 || ch.isSurrogate()) {
            // Control characters, and half a surrogate pair, which has no
            // UTF-8 form of its own.
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            continue;
        }
        out += ch;
    }
    out += QLatin1Char('"');
    return out.toUtf8();
}

// ---------------------------------------------------------------------------

CloudApi::CloudApi(QObject *parent) : QObject(parent)
{
    // The HTTP client and the settings object must exist before this constructor runs, since both
    // pointers are taken once here and not looked up again.
    msSingleton = this;
    http = Singleton<QHttpClient>::msSingleton;
    if (http) {
        // The connections are made by signature text, so a changed parameter list in either class
        // shows up as a warning at run time and not as a compile error.
        connect(this, SIGNAL(sig_postData(QString, QByteArray, QString)), http,
                SLOT(post(QString, QByteArray, QString)));
        connect(this, SIGNAL(sig_getData(QString, QString)), http, SLOT(get(QString, QString)));
    } else {
        QTLOG_ERROR(QStringLiteral("CloudApi built before the HTTP client: cloud requests go nowhere"));
    }
    // Must be set before the configText() calls that follow, which give an empty string while
    // config is null and would so select the built-in defaults.
    config = Singleton<ClientConfig>::msSingleton;
    seedServer = configText("seed_server");
    if (seedServer.isEmpty())
        seedServer = InstallSettings::apiHost();
    // Until a node lookup succeeds or setConductorServer() is called, the conductor is taken to be
    // the seed server itself, with port 443 when the settings name none.
    conductorServer = seedServer;
    conductorPort = configText("port");
    if (conductorPort.isEmpty())
        conductorPort = QStringLiteral("443");
    loginState = false;
}

CloudApi::~CloudApi() = default;

QString CloudApi::configText(const char *key)
{
    return config ? config->getConfig(QString::fromLatin1(key)).toString() : QString();
}

// The client id is kept as clientMac: auth() sends it as "clientid", the other requests as "mac".
// Nothing is sent here.
void CloudApi::setLogin(const QString &userName, const QString &password, const QString &clientId)
{
    this->userName = userName;
    userPassword = password;
    clientMac = clientId;
}

// Returns true whether or not a request went out: with an empty user name or password it leaves
// the lock alone and sends nothing.
bool CloudApi::auth()
{
    if (userName.isEmpty() || userPassword.isEmpty())
        return true;
    // Set before the request is emitted, so that an answer handled at once can already clear it
    // through unlockAuth(). auth() does not test the lock itself; callers ask getAuthLock().
    authLock = true;
    postJson(QLatin1String(kPathLogin),
             OrderedJson().text("clientid", clientMac).text("username", userName).text("password", userPassword),
             QStringLiteral("auth"));
    return true;
}

void CloudApi::unlockAuth()
{
    authLock = false;
}

bool CloudApi::getAuthLock()
{
    return authLock;
}

// Only a real change starts a new session number. If sign-in moved it from 4 to 5, a repeated
// setLoginState(true) keeps 5 and pending key reports stay valid, while signing out makes it 6 and
// a report that carries 5 is dropped.
void CloudApi::setLoginState(bool state)
{
    if (state != loginState)
        ++m_session;
    loginState = state;
}

bool CloudApi::getLoginState()
{
    return loginState;
}

void CloudApi::setCurrentTeamId(const QString &id)
{
    currentTeamId = id;
}

QString CloudApi::getCurrentTeamId()
{
    return currentTeamId;
}

void CloudApi::setLabelName(QString name)
{
    labelName = name;
}

QString CloudApi::getLabelName()
{
    return labelName;
}

void CloudApi::setMyVIP(const QString &ip)
{
    myVIP = ip;
}

QString CloudApi::getMyVIP()
{
    return myVIP;
}

// Takes effect from the next request, because address() reads the host each time. The value is not
// written to the settings, and getMqttNode(nodes) replaces it with the configured host.
void CloudApi::setSeedServer(const QString &host)
{
    seedServer = host;
}

QString CloudApi::getSeedServer()
{
    return seedServer;
}

void CloudApi::setConductorServer(const QString &server)
{
    conductorServer = server;
}

QString CloudApi::getConductorServer()
{
    return conductorServer;
}

QString CloudApi::getCounductorPort()
{
    return conductorPort;
}

// Reads the settings on every call, so a changed entry counts at once, unlike the seed server,
// which is held in a member.
QString CloudApi::getWebServer()
{
    const QString host = configText("web_server");
    return host.isEmpty() ? InstallSettings::webHost() : host;
}

// The host is inserted as it stands, so seedServer must hold no scheme and no trailing slash.
QString CloudApi::address(const QString &path) const
{
    return QStringLiteral("https://") + seedServer + path;
}

// The 0 returned here and by the callers that pass it on only means that the signal was emitted;
// it says nothing about delivery or the server's answer. The method text travels along as the tag
// of the request, and need not equal the name of the C++ method: creatTeam() uses "createTeam".
int CloudApi::postJson(const QString &path, const OrderedJson &body, const QString &method)
{
    emit sig_postData(address(path), body.compact(), method);
    return 0;
}

int CloudApi::getPath(const QString &path, const QString &method)
{
    emit sig_getData(address(path), method);
    return 0;
}

// Waits for the answer and returns its "code" member, 0 if that is missing or no number. Without
// an HTTP client, or when the reply is no JSON object, it returns -1 and leaves *answer untouched.
// With any other result *answer is filled, even if the code reports an error, so callers check the
// code first.
int CloudApi::lookup(const QString &path, const OrderedJson &body, QJsonObject *answer)
{
    if (!http)
        return -1;
    QString result;
    http->post(address(path), body.compact(), result, kLookupTimeout);
    bool isObject = false;
    const QJsonObject o = parseObject(result, &isObject);
    if (!isObject)
        return -1;
    if (answer)
        *answer = o;
    return o.value(QStringLiteral("code")).toInt();
}

// ---------------------------------------------------------------------------

int CloudApi::searchTeam()
{
    return postJson(QLatin1String(kPathGroupList),
                    OrderedJson()
                        .text("id", QString())
                        .text("groupname", QString())
                        .text("mac", clientMac)
                        .boolean("expandMembers", false),
                    QStringLiteral("searchTeam"));
}

int CloudApi::joinTeam(const QString &groupId)
{
    return postJson(QLatin1String(kPathJoin), OrderedJson().text("groupId", groupId).text("mac", clientMac),
                    QStringLiteral("joinTeam"));
}

// Each run of separators becomes one underscore, so "build--box.local" turns into
// "build_box_local". If the result is empty, longer than 32 characters or still holds anything but
// ASCII letters, digits and underscores, as "büro-pc" does, the login name is used unchanged.
QString CloudApi::aliasFor(const QString &hostName, const QString &loginName)
{
    static const QRegularExpression separators(QStringLiteral("[-.*$@/&<> ]+"));
    static const QRegularExpression plain(QStringLiteral("^[a-zA-Z0-9_]{1,32}$"));
    QString alias = hostName;
    alias.replace(separators, QStringLiteral("_"));
    return plain.match(alias).hasMatch() ? alias : loginName;
}

int CloudApi::keyReport()
{
    ZelqControl *zc = engine();
    const QString address = zc ? zc->getConfValue(QStringLiteral("C2pkh")) : QString();
    const QString label = zc ? zc->getConfValue(QStringLiteral("Name")) : QString();
    // Remembered before anything is delayed, so that the report belongs to the sign-in during
    // which it was asked for.
    const quint64 session = m_session;
    if (address.isEmpty() && zc) {
        // The engine tool makes the client configuration; look again after a
        // moment, with the window's events going on meanwhile.
        zc->initZelqConf();
        // Passing this as the context object cancels the call if the CloudApi is destroyed during
        // the pause. The engine is looked up again inside, as the earlier pointer may no longer be
        // valid by then. There is one retry only: an address that is still empty is sent empty.
        QTimer::singleShot(kKeyReportPauseMs, this, [this, label, session] {
            ZelqControl *engineNow = engine();
            sendKeyReport(engineNow ? engineNow->getConfValue(QStringLiteral("C2pkh")) : QString(), label, session);
        });
        return 0;
    }
    sendKeyReport(address, label, session);
    return 0;
}

void CloudApi::sendKeyReport(const QString &address, const QString &label, quint64 session)
{
    // Catches a sign-out, or a sign-out and new sign-in, during the pause in keyReport().
    // Comparing numbers and not loginState matters in the second case, where the state is true
    // again but the account may be another.
    if (session != m_session) {
        QTLOG_INFO(QStringLiteral("key report not sent: the sign-in it was for has ended"));
        return;
    }
    const QString alias = aliasFor(QHostInfo::localHostName(), userName);
    // Runs when the version is known, possibly much later, so it tests the session a second time.
    // Address, label and alias are captured by value because the references passed to
    // sendKeyReport() are gone by then.
    auto post = [this, address, label, alias, session](const QString &version) {
        if (session != m_session) {
            QTLOG_INFO(QStringLiteral("key report not sent: the sign-in it was for has ended"));
            return;
        }
        postJson(QLatin1String(kPathKeyReport),
                 OrderedJson()
                     .text("mac", clientMac)
                     .text("address", address)
                     .text("labelName", label)
                     .text("version", version)
                     .number("role", 0)
                     .text("alias", alias)
                     .text("oldmac", QUtils::getOldClientID(0)),
                 QStringLiteral("keyreport"));
    };
    ZelqControl *zc = engine();
    // With no engine there is no version to wait for; the report goes out at once with an empty
    // one.
    if (!zc) {
        post(QString());
        return;
    }
    // The engine may take long to answer --version (a hung new engine does);
    // the report waits for it, the window does not.
    zc->zelqdVersionLater(this, post);
}

int CloudApi::heartBeat(int status)
{
    return postJson(QLatin1String(kPathHeartBeat), OrderedJson().text("mac", clientMac).number("status", status),
                    QStringLiteral("heartBeat"));
}

int CloudApi::getloginlog()
{
    return postJson(QLatin1String(kPathLoginLogList), OrderedJson().text("mac", clientMac),
                    QStringLiteral("getloginlog"));
}

int CloudApi::getAllProxys2(int role)
{
    return postJson(QLatin1String(kPathProxyList), OrderedJson().number("role", role), QStringLiteral("getAllProxys2"));
}

int CloudApi::getCloudVersion()
{
    return getPath(QLatin1String(kPathInfo), QStringLiteral("version"));
}

int CloudApi::creatTeam(const QString &groupName, const QString &groupDes)
{
    return postJson(QLatin1String(kPathGroupAdd), OrderedJson().text("groupName", groupName).text("groupDes", groupDes),
                    QStringLiteral("createTeam"));
}

// Without an engine controller the key file is not read, and the request still goes out with an
// empty pubKey.
int CloudApi::checkClientPubKey(const QString &proxyIp)
{
    QString pubKey;
    if (ZelqControl *zc = engine())
        QUtils::readFile(zc->getZelqConfigPath() + QStringLiteral("/rsa_key.pub"), pubKey);
    return postJson(QLatin1String(kPathCheckPubKey),
                    OrderedJson()
                        .text("userId", userName)
                        .text("labelName", labelName)
                        .text("pubKey", pubKey)
                        .text("proxyIp", proxyIp),
                    QStringLiteral("checkClientPubKey"));
}

int CloudApi::searchTeamById(const QString &groupId)
{
    return postJson(QLatin1String(kPathGroupById),
                    OrderedJson()
                        .text("id", groupId)
                        .text("mac", clientMac)
                        .boolean("expandMembers", true)
                        .boolean("expandUsers", true)
                        .boolean("expandOvrs", true),
                    QStringLiteral("searchTeamById"));
}

int CloudApi::getTeamUsers(const QString &groupId)
{
    return postJson(QLatin1String(kPathTeamUsers), OrderedJson().text("teamId", groupId),
                    QStringLiteral("getTeamUsers"));
}

int CloudApi::report_connect(const QString &groupId)
{
    return postJson(QLatin1String(kPathConnect), OrderedJson().text("groupId", groupId).text("mac", clientMac),
                    QStringLiteral("report_connect"));
}

int CloudApi::report_disconnect(const QString &groupId)
{
    return postJson(QLatin1String(kPathDisconnect), OrderedJson().text("groupId", groupId).text("mac", clientMac),
                    QStringLiteral("report_disconnect"));
}

int CloudApi::reset_ip_by_mac(const QString &ip)
{
    return postJson(QLatin1String(kPathResetIp), OrderedJson().text("ip", ip).text("mac", clientMac),
                    QStringLiteral("reset_ip_by_mac"));
}

// Only sends the request; loginState and the session number change when setLoginState() is called.
int CloudApi::userLogout()
{
    return getPath(QLatin1String(kPathLogout), QStringLiteral("logout"));
}

// A kind of -1 leaves the parameter out; 2, for instance, appends "&kind=2" to the release path.
int CloudApi::getAppRelease(int kind)
{
    QString path = QLatin1String(kPathRelease);
    if (kind != -1)
        path += QStringLiteral("&kind=%1").arg(kind);
    return getPath(path, QStringLiteral("getAppRelease"));
}

int CloudApi::getMqttNode()
{
    return getPath(QLatin1String(kPathMqttNodes), QStringLiteral("mqttnodes"));
}

int CloudApi::loginlog()
{
    return postJson(QLatin1String(kPathLoginLogRecord),
                    OrderedJson().text("deviceName", QHostInfo::localHostName()).text("mac", clientMac),
                    QStringLiteral("loginlog"));
}

int CloudApi::getAllProxys()
{
    return getPath(QLatin1String(kPathAllProxys), QStringLiteral("getAllProxys"));
}

// The body is the caller's finished JSON text, sent without being parsed or checked here.
int CloudApi::report_node_status(const QString &body)
{
    emit sig_postData(address(QLatin1String(kPathTeamUsers)), body.toUtf8(), QStringLiteral("report_node_status"));
    return 0;
}

// Asks for the same address as getAppRelease(1), but under its own tag, so the two answers can be
// told apart.
int CloudApi::getZelqdRelease()
{
    return getPath(QLatin1String(kPathRelease) + QStringLiteral("&kind=1"), QStringLiteral("getZelqdRelease"));
}

// ---------------------------------------------------------------------------

int CloudApi::searchTeamById(const QString &groupId, QJsonObject &answer)
{
    // Unlike the overload without an answer parameter, this one waits for the reply, and it sends
    // the id alone, without the client's mac or the expand flags.
    return lookup(QLatin1String(kPathGroupById), OrderedJson().text("id", groupId), &answer);
}

// The parameter labelName hides the member of that name, which stays as it was. Only the returned
// code matters to this call, so the answer object is discarded.
int CloudApi::modifyClientByMac(QString mac, QString labelName)
{
    return lookup(QLatin1String(kPathModifyClient), OrderedJson().text("mac", mac).text("labelName", labelName),
                  nullptr);
}

int CloudApi::getClientByMac(const QString &mac, QJsonObject &answer)
{
    return lookup(QLatin1String(kPathGetClient), OrderedJson().text("mac", mac), &answer);
}

int CloudApi::getMqttNode(QStringList &nodes)
{
    // The host is read from the settings again, which undoes an earlier setSeedServer(), and this
    // happens even if the request then fails.
    seedServer = configText("seed_server");
    if (seedServer.isEmpty())
        seedServer = InstallSettings::apiHost();
    if (!http)
        return -1;
    QString result;
    http->get(address(QLatin1String(kPathMqttNodes)), result, kLookupTimeout);
    bool isObject = false;
    const QJsonObject o = parseObject(result, &isObject);
    if (!isObject)
        return -1;
    const int code = o.value(QStringLiteral("code")).toInt();
    // nodes, conductorServer and conductorPort are changed only below this point, so a failed
    // lookup leaves the previous values usable.
    if (code != 200)
        return code;
    nodes.clear();
    conductorServer = jsonText(o.value(QStringLiteral("leaderIP")));
    conductorPort = jsonText(o.value(QStringLiteral("port")));
    // The least loaded node so far goes to the front.
    bool first = true;
    int lowest = 0;
    for (const QJsonValue &v : o.value(QStringLiteral("result")).toArray()) {
        const QJsonObject node = v.toObject();
        const QString name = node.value(QStringLiteral("name")).toString().section(QLatin1Char('@'), 1);
        const int clients = node.value(QStringLiteral("clients")).toInt();
        // Loads of 5, 3 and 4 for A, B and C give B, A, C: the front is the minimum, but the rest
        // is not sorted. On a tie the earlier node keeps the front. The first flag is needed
        // because lowest starts at 0, which no load could undercut.
        if (first || clients < lowest) {
            nodes.prepend(name);
            lowest = clients;
        } else {
            nodes.append(name);
        }
        first = false;
    }
    return code;
}

// ---------------------------------------------------------------------------

void CloudApi::checkAndSaveUserInfo()
{
    // Nothing is written before sign-in has succeeded, so untested credentials do not replace
    // those in the file.
    if (!loginState)
        return;
    ZelqControl *zc = engine();
    if (!zc) {
        QTLOG_ERROR(QStringLiteral("no engine controller: user_info.conf not written"));
        return;
    }
    const QString path = zc->getZelqConfigPath() + QStringLiteral("/user_info.conf");
    QString text;
    QUtils::readFile(path, text);
    // The file stores the password in base64 ("abc" becomes "YWJj"), so the comparison below is
    // made on the encoded form.
    const QString password = QString::fromLatin1(userPassword.toUtf8().toBase64());
    const QString serverUrl = QStringLiteral("https://") + seedServer;

    bool isObject = false;
    const QJsonObject current = parseObject(text, &isObject);
    const bool upToDate = isObject && current.value(QStringLiteral("username")).toString() == userName &&
                          current.value(QStringLiteral("password")).toString() == password &&
                          current.value(QStringLiteral("mac")).toString() == clientMac &&
                          current.value(QStringLiteral("serverurl")).toString() == serverUrl;
    // An unchanged file is not rewritten. With an empty user name or password it is written again
    // even if it matches.
    if (upToDate && !userName.isEmpty() && !password.isEmpty())
        return;

    // The file holds the password: it is readable by its owner only from the
    // moment it exists, and an older file gets that mode back.
    const QByteArray native = QFile::encodeName(path);
    // The mode given here counts only when the call creates the file, hence the fchmod() after it.
    // O_NOFOLLOW makes the open fail if the path is a symbolic link, and the function then stops
    // before writing. Without O_TRUNC the old content stays in place at this step.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        QTLOG_WARNING(QStringLiteral("cannot create %1").arg(path));
        return;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    const QByteArray content = OrderedJson()
                                   .text("mac", clientMac)
                                   .text("password", password)
                                   .text("serverurl", serverUrl)
                                   .text("username", userName)
                                   .indented();
    QUtils::writeFile(path, QString::fromUtf8(content));
}
