#ifndef CLOUDAPI_H
#define CLOUDAPI_H

#include "core/singleton.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class ClientConfig;
class QHttpClient;

// A JSON object written with its members in the order they were added; the
// cloud's request bodies have a fixed member order, which QJsonObject (it
// sorts its keys) cannot keep.
class OrderedJson
{
public:
    OrderedJson &text(const char *name, const QString &value);
    OrderedJson &number(const char *name, qint64 value);
    OrderedJson &boolean(const char *name, bool value);

    // {"a":"b","c":1} without blanks or line breaks, as UTF-8.
    QByteArray compact() const;
    // One member a line, four blanks in, "name": value; closing brace and a
    // line break at the end.
    QByteArray indented() const;

    // A JSON string literal: quotation mark, reverse solidus and control
    // characters escaped, everything else as UTF-8.
    static QByteArray quote(const QString &value);

private:
    QList<QPair<QByteArray, QByteArray>> m_members; // name, value already in JSON form
};

// Turns each operation of the cloud service into one HTTPS request on the
// configured API host. The asynchronous requests are queued to the HTTP
// client's thread and answered through QHttpClient::finished under their
// method name; the synchronous lookups run in the calling thread and return
// the answer's code. Also holds the sign-in state and writes the engine's
// account file.
class CloudApi : public QObject, public Singleton<CloudApi>
{
    Q_OBJECT
public:
    explicit CloudApi(QObject *parent = nullptr);
    ~CloudApi() override;

    // Sign-in state and accessors.
    void setLogin(const QString &userName, const QString &password, const QString &clientId);
    bool auth();
    void unlockAuth();
    bool getAuthLock();
    void setLoginState(bool state);
    bool getLoginState();
    void setCurrentTeamId(const QString &id);
    QString getCurrentTeamId();
    void setLabelName(QString name);
    QString getLabelName();
    void setMyVIP(const QString &ip);
    QString getMyVIP();
    void setSeedServer(const QString &host);
    QString getSeedServer();
    void setConductorServer(const QString &server);
    QString getConductorServer();
    QString getCounductorPort();
    QString getWebServer();
    // Brings user_info.conf in the engine configuration folder up to date.
    void checkAndSaveUserInfo();

    // Asynchronous requests; their answers come through QHttpClient::finished.
    int searchTeam();
    int joinTeam(const QString &groupId);
    int keyReport();
    int heartBeat(int status);
    int getloginlog();
    int getAllProxys2(int role);
    int getCloudVersion();
    int creatTeam(const QString &groupName, const QString &groupDes);
    int checkClientPubKey(const QString &proxyIp);
    int searchTeamById(const QString &groupId);
    int getTeamUsers(const QString &groupId);
    int report_connect(const QString &groupId);
    int report_disconnect(const QString &groupId);
    int reset_ip_by_mac(const QString &ip);
    int userLogout();
    int getAppRelease(int kind);
    int getMqttNode();
    int loginlog();
    int getAllProxys();
    int report_node_status(const QString &body);
    int getZelqdRelease();

    // Synchronous lookups in the calling thread: the answer's code, or -1
    // when the exchange failed or the answer is no JSON object.
    int searchTeamById(const QString &groupId, QJsonObject &answer);
    int modifyClientByMac(QString mac, QString labelName);
    int getClientByMac(const QString &mac, QJsonObject &answer);
    int getMqttNode(QStringList &nodes);

    // The key report's "alias": the host name with each run of separator
    // characters turned into one "_", or the login name when that is not a
    // plain name of 1 to 32 letters, digits and "_".
    static QString aliasFor(const QString &hostName, const QString &loginName);

    // The key report's pause before it looks for the engine's key address
    // once more, after asking the engine tool to make it.
    static constexpr int kKeyReportPauseMs = 1000;

signals:
    void sig_postData(QString url, const QByteArray &jsonData, const QString &method);
    void sig_getData(QString url, const QString &method);

private:
    QString address(const QString &path) const;
    int postJson(const QString &path, const OrderedJson &body, const QString &method);
    int getPath(const QString &path, const QString &method);
    int lookup(const QString &path, const OrderedJson &body, QJsonObject *answer);
    QString configText(const char *key);
    // The key report once its address is known: waits for the engine's
    // version, then posts, unless the sign-in state changed meanwhile.
    void sendKeyReport(const QString &address, const QString &label, quint64 session);

    QString conductorServer;
    QString conductorPort;
    QHttpClient *http = nullptr;
    QString currentTeamId;
    QString myVIP;
    QString labelName;
    QString seedServer;
    QString clientMac;
    QString userName;
    QString userPassword;
    ClientConfig *config = nullptr;
    bool loginState = false;
    bool authLock = false;
    // Counts the changes of loginState: a key report still waiting belongs
    // to the sign-in it was started in.
    quint64 m_session = 0;
};

#endif // CLOUDAPI_H
